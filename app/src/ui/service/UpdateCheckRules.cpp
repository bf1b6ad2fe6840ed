/*
 * Compares versions, reads the two kinds of service answer and filters links for the update check.
 * The functions share no state; the parsers return false for an answer they cannot use.
 */
#include "UpdateCheckRules.h"

#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>

namespace UpdateCheckRules {

QString appVersion() { return QStringLiteral("1.2.1"); }

bool isNewVersion(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList pb = b.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pa.isEmpty())
        return false;
    for (int i = 0; i < pa.size(); ++i) {
        // Reached when all of b's parts matched: "1.2.0" counts as newer than "1.2".
        if (i >= pb.size())
            return true;
        const qlonglong x = pa[i].toLongLong();
        const qlonglong y = pb[i].toLongLong();
        if (x > y)
            return true;
        if (x < y)
            return false;
    }
    // Also reached when b has more parts: "1.2" is not newer than "1.2.1".
    return false;
}

bool parseAppInfo(const QByteArray& body, AppInfo& info)
{
    // QSettings reads INI text from a file only, so the body takes a detour through a temporary
    // one.
    QTemporaryFile file;
    if (!file.open() || file.write(body) != body.size())
        return false;
    // Flushes the data before QSettings opens the file by name.
    file.close();
    QSettings ini(file.fileName(), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    // Filled in before the check for missing keys, so the version is known even when the result is
    // false.
    if (ini.contains(QStringLiteral("mac64Ver")))
        info.version = ini.value(QStringLiteral("mac64Ver")).toString();
    if (!ini.contains(QStringLiteral("mac64Ver")) || !ini.contains(QStringLiteral("mac64Url"))
        || !ini.contains(QStringLiteral("introUrl")))
        return false;
    info.downloadUrl = ini.value(QStringLiteral("mac64Url")).toString();
    info.introUrls = ini.value(QStringLiteral("introUrl")).toStringList();
    return true;
}

// The literal is split because the A of "APP" is a hex digit and would be drawn into the \xBF
// escape. 3 + 10 bytes make 13.
QByteArray introMarker() { return QByteArray("\xEF\xBB\xBF" "APP_INTRO:", 13); }

bool parseIntro(const QByteArray& body, QString& text)
{
    if (!body.startsWith(introMarker()))
        return false;
    QByteArray rest = body.mid(introMarker().size());
    const int zero = rest.indexOf('\0');
    if (zero >= 0)
        rest.truncate(zero);
    text = QString::fromUtf8(rest);
    return true;
}

bool isOpenableLink(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace UpdateCheckRules
