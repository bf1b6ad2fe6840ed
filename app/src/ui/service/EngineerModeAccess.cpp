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

Expiry readExpiry(const QVariant& stored, const QDate& today)
{
    if (!stored.isValid())
        return Expiry::None;
    // A hand-edited value with a comma comes back as a list, one in the
    // settings' own @-syntax as some other type: neither is a stored date.
    if (stored.userType() != QMetaType::QString)
        return Expiry::Invalid;
    const QString text = stored.toString();
    if (text.isEmpty())
        return Expiry::None;
    // Strict decoding: the lenient one skips stray characters and would
    // accept "date,garbage". A text that decodes to nothing at all (a
    // hand-edited "!!") is as unusable as one that decodes to no date.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return Expiry::Invalid;
    const QString day = QString::fromLocal8Bit(decoded.decoded);
    if (!QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid())
        return Expiry::Invalid;
    return day < today.toString(QStringLiteral("yyyy-MM-dd")) ? Expiry::Passed : Expiry::Valid;
}

Expiry readStoredExpiry(const QDate& today)
{
    QSettings* s = ConfigMgr::instance()->settings.get();
    const QString key = QStringLiteral("engineerMode/engineerModeExpireTime");
    if (!s || !s->contains(key))
        return Expiry::None;
    const QVariant stored = s->value(key);
    // "@Invalid()" is there but holds nothing usable.
    return stored.isValid() ? readExpiry(stored, today) : Expiry::Invalid;
}

} // namespace EngineerModeAccess
