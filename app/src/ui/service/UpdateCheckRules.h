#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The rules of the program's own update check, free of threads and widgets.
namespace UpdateCheckRules {

// The program's own version.
QString appVersion();

// True when dotted version a is newer than b: parts compared as integers
// from the left (a part that is no number counts as 0); a part a has and b
// lacks makes a newer; equal prefixes are not newer.
bool isNewVersion(const QString& a, const QString& b);

// The keys of the service's "appInfo" answer.
struct AppInfo {
    QString version;     // "mac64Ver"
    QString downloadUrl; // "mac64Url"
    QStringList introUrls; // "introUrl"
};
// Reads the INI answer; false when one of the three keys is missing. The
// version is set whenever it was present.
bool parseAppInfo(const QByteArray& body, AppInfo& info);

// The 13-byte marker that begins an introduction file.
QByteArray introMarker();
// The text of an introduction file: after the marker, up to the first zero
// byte, as UTF-8. False when the marker is missing.
bool parseIntro(const QByteArray& body, QString& text);

// True for an absolute http or https address with a host: the only kind of
// address from the service the program opens in the browser.
bool isOpenableLink(const QString& address);

} // namespace UpdateCheckRules
