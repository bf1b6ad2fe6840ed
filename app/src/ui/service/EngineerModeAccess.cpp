#include "EngineerModeAccess.h"

#include "BuiltInSecrets.h"
#include "ConfigMgr.h"

#include <QSettings>

namespace EngineerModeAccess {

QString password()
{
    ConfigMgr* cfg = ConfigMgr::instance();
    if (!cfg->settings)
        return BuiltInSecrets::engineerModePassword();
    return cfg->settings
        ->value(QStringLiteral("engineerMode/engineerModePassword"), BuiltInSecrets::engineerModePassword())
        .toString();
}

bool matches(const QString& entered)
{
    const QString expected = password();
    if (entered.size() != expected.size())
        return false;
    ushort diff = 0;
    for (int i = 0; i < entered.size(); ++i)
        diff |= ushort(entered[i].unicode() ^ expected[i].unicode());
    return diff == 0;
}

QString expiryFor(const QDateTime& now)
{
    const QString day = now.addMonths(1).date().toString(QStringLiteral("yyyy-MM-dd"));
    return QString::fromLatin1(day.toLocal8Bit().toBase64());
}

Expiry readExpiry(const QString& stored, const QDate& today)
{
    if (stored.isEmpty())
        return Expiry::None;
    // A stored text that decodes to nothing at all (a hand-edited "!!") is
    // as unusable as one that decodes to no date: it goes too.
    const QString text = QString::fromLocal8Bit(QByteArray::fromBase64(stored.toLatin1()));
    if (text.isEmpty() || !QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid())
        return Expiry::Invalid;
    return text < today.toString(QStringLiteral("yyyy-MM-dd")) ? Expiry::Passed : Expiry::Valid;
}

} // namespace EngineerModeAccess
