/*
 * Checks names and paths before they are used in a folder. The two staysInFolder functions judge
 * text alone and do not look at the disk, so they cannot notice a link; liesInside() resolves
 * links first, and makePrivateFolder() inspects or creates a real directory.
 */
#include "FolderNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace FolderNames {

bool staysInFolder(const QString& name)
{
    // ".." is refused anywhere, so "a..b" fails too. A single "." passes here and is caught in
    // staysInFolderPath().
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

bool staysInFolderPath(const QString& relPath)
{
    if (relPath.isEmpty() || relPath.startsWith(QLatin1Char('/')))
        return false;
    // "a//b" and "a/" produce empty parts, which staysInFolder() rejects.
    const QStringList parts = relPath.split(QLatin1Char('/'));
    for (const QString& p : parts)
        if (!staysInFolder(p) || p == QLatin1String("."))
            return false;
    return true;
}

namespace {

// The canonical form of the longest existing head of path, with the rest
// appended, so a link anywhere on the way is seen.
QString resolved(const QString& path)
{
    QString head = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString tail;
    // Moves missing parts from head to tail until something exists. If /a/link points to /b and
    // new/x is missing, "/a/link/new/x" becomes "/b/new/x".
    while (!head.isEmpty()) {
        const QFileInfo fi(head);
        if (fi.exists()) {
            const QString canonical = fi.canonicalFilePath();
            return QDir::cleanPath(tail.isEmpty() ? canonical : canonical + QLatin1Char('/') + tail);
        }
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + QLatin1Char('/') + tail;
        head = head.left(slash);
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool liesInside(const QString& path, const QString& folder)
{
    const QString f = resolved(folder);
    const QString p = resolved(path);
    // The added slash keeps "/data/ab" from counting as inside "/data/a"; the folder itself does
    // not count either.
    return p.startsWith(f + QLatin1Char('/')) && p.size() > f.size() + 1;
}

bool makePrivateFolder(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st;
    // lstat does not follow a link, so a link to a directory fails the S_ISDIR test below.
    if (::lstat(path.constData(), &st) != 0) {
        if (::mkdir(path.constData(), 0700) != 0 || ::lstat(path.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The owner is checked first. The mask includes the setuid, setgid and sticky bits; 0755, for
    // example, is narrowed to 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace FolderNames
