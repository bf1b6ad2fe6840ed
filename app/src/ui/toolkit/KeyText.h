#pragma once

#include <QKeySequence>
#include <QString>

// A tool tip that names a command and the keys that run it, the keys in the
// form this platform writes them ("Import (Ctrl+O)" on Linux).
QString shortcutToolTip(const QString& command, const QKeySequence& keys);
