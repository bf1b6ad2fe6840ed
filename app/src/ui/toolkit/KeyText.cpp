/*
 * Joins a command and its shortcut in a single substitution, so a "%2" inside the command stays
 * literal.
 */
#include "KeyText.h"

QString shortcutToolTip(const QString& command, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(command, keys.toString(QKeySequence::NativeText));
}
