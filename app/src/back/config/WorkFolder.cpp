/*
 * Gives a process its own private work folder below a per-user root and clears folders left by
 * processes that ended without tidying up. userTempRoot chooses the root, makePrivate creates or
 * checks it, and processFolder makes a "work-" folder in it whose lock file stays locked as long
 * as the process keeps it open. removeAbandoned deletes folders whose lock it can take, while
 * removeOwn, also run at exit, deletes this process's own. A map guarded by one mutex remembers
 * the folder made for each root.
 */
#include "WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workfolder {

namespace {

constexpr const char* kLockName = "lock";

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// A folder others may write into is only safe to hold ours when it has the
// sticky bit (as /tmp): then nobody but us can rename or remove our entry.
bool isTrustedParent(const QString& parent)
{
    struct stat st {};
    if (::stat(local(parent).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The owner of a folder can rename its entries or change its mode, so the parent has to belong
    // to root or to us.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    // Mode 1777 passes through the sticky bit and 0755 because others cannot write; 0775 is
    // refused.
    return !(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX);
}

// The open descriptor is what keeps the lock, so it must stay open as long as the folder is in
// use. An empty folder marks failure.
struct Own {
    QString folder;
    int lockFd = -1;
};

std::mutex& ownMutex()
{
    static std::mutex m;
    return m;
}

// root -> this instance's work folder there.
std::map<QString, Own>& owned()
{
    static std::map<QString, Own> folders;
    return folders;
}

// The lock held and the lock file still in the folder: a start that found
// the folder abandoned between our creation and our lock removed it.
bool lockHeld(int fd, const QByteArray& lockPath)
{
    // A deleted file that is still open has no links left, and comparing inode and device shows
    // whether the path now names a different file.
    struct stat locked {}, named {};
    return ::fstat(fd, &locked) == 0 && locked.st_nlink > 0 && ::lstat(lockPath.constData(), &named) == 0
           && locked.st_ino == named.st_ino && locked.st_dev == named.st_dev;
}

Own makeOwn(const QString& root)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        QByteArray pattern = local(root + QStringLiteral("/work-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            return {};
        const QByteArray lockPath = pattern + '/' + kLockName;
        // O_CLOEXEC keeps programs started by this process from inheriting the descriptor, which
        // would hold the lock after we are gone.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && lockHeld(fd, lockPath))
            return {QFile::decodeName(pattern), fd};
        if (fd >= 0)
            ::close(fd);
    }
    return {};
}

void removeAtExit()
{
    removeOwn();
}

}  // namespace

bool makePrivate(const QString& folder, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // The parent is checked first, because findings about the folder mean little if someone else
    // could swap it afterwards.
    const QString parent = QFileInfo(folder).absolutePath();
    if (!isTrustedParent(parent))
        return fail(parent + QStringLiteral(" is missing or may be rearranged by other users"));
    const QByteArray path = local(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot create ") + folder + QStringLiteral(": ")
                    + QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    // lstat does not follow links, so a link to a folder is refused. This also vets a folder that
    // existed before, as EEXIST is accepted above.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(folder + QStringLiteral(" is no folder (or a link)"));
    if (st.st_uid != ::geteuid())
        return fail(folder + QStringLiteral(" belongs to another user"));
    if ((st.st_mode & 07777) == 0700)
        return true;
    // Others could have put entries into a folder they may write.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail(folder + QStringLiteral(" may be written by other users"));
    // The mode is changed through a descriptor opened without following links, so it applies to a
    // real folder and not to a link's target. A folder with mode 0755 is narrowed to 0700 this
    // way.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool narrowed = fd >= 0 && ::fchmod(fd, 0700) == 0;
    if (fd >= 0)
        ::close(fd);
    return narrowed || fail(QStringLiteral("cannot make ") + folder + QStringLiteral(" private"));
}

QString userTempRoot(const QString& productName)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative value is ignored, and a folder that makePrivate refuses leads on to the system's
    // temporary folder.
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute()) {
        const QString folder = QDir::cleanPath(runtime) + QLatin1Char('/') + productName;
        if (makePrivate(folder))
            return folder;
    }
    const QString system = QDir::cleanPath(QDir::tempPath());
    const QString named = system + QStringLiteral("/.") + productName;
    const QString withUser = named + QLatin1Char('-') + QString::number(::geteuid());
    // For uid 1000 and product "App" under /tmp this tries "/tmp/.App", then "/tmp/.App-1000" if
    // the first cannot be used, for instance because another user owns it. The last resort below
    // adds random characters and so differs on each call.
    for (const QString& folder : {named, withUser})
        if (makePrivate(folder))
            return folder;
    QByteArray pattern = local(withUser + QStringLiteral("-XXXXXX"));
    if (isTrustedParent(system) && ::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    return QString();
}

QString processFolder(const QString& root)
{
    if (root.isEmpty())
        return QString();
    // Normalised so that "/tmp/x/" and "/tmp/x" share one entry.
    const QString key = QDir::cleanPath(QDir(root).absolutePath());
    // Held until the entry is stored, so two threads asking for the same root get the same folder.
    std::lock_guard<std::mutex> guard(ownMutex());
    auto it = owned().find(key);
    if (it != owned().end())
        return it->second.folder;
    if (!makePrivate(key))
        return QString();
    Own own = makeOwn(key);
    if (own.folder.isEmpty())
        return QString();
    // The map already exists when the handler is registered, so at exit the handler runs before
    // the map is destroyed. Registering again after removeOwn has emptied the map does no harm, as
    // a second run finds nothing to delete.
    if (owned().empty())
        std::atexit(removeAtExit);
    owned()[key] = own;
    return own.folder;
}

void removeAbandoned(const QString& root)
{
    QDir dir(root);
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : folders) {
        const QString folder = dir.filePath(name);
        struct stat st {};
        if (::lstat(local(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const QByteArray lockPath = local(folder + QLatin1Char('/') + QLatin1String(kLockName));
        const int fd = ::open(lockPath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // A folder without a lock file is left alone: it may be in the middle of being made, or be
        // something else entirely.
        if (fd < 0)
            continue;
        // Held while the folder goes, so an instance that is just making it
        // sees its lock taken and makes another.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(folder).removeRecursively();
        ::close(fd);
    }
}

void removeOwn()
{
    // The mutex is not recursive, so this must not be called while holding it. Paths that
    // processFolder returned earlier are gone afterwards.
    std::lock_guard<std::mutex> guard(ownMutex());
    for (auto& entry : owned()) {
        // The folder goes before its lock is released, so removeAbandoned in another process does
        // not start on it meanwhile.
        QDir(entry.second.folder).removeRecursively();
        ::close(entry.second.lockFd);
    }
    owned().clear();
}

}  // namespace workfolder
