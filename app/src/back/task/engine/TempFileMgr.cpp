#include "TempFileMgr.h"

#include "EngineUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

QString pidText()
{
    return QString::number(QCoreApplication::applicationPid());
}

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
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return false;
    return true;
}

bool makePrivateFolder(const QString& folder, QString& why)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) {
        why = QStringLiteral("cannot create ") + parent;
        return false;
    }
    if (!isTrustedParent(parent)) {
        why = parent + QStringLiteral(" may be rearranged by other users");
        return false;
    }
    if (::mkdir(local(folder).constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("cannot create ") + folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int fd = ::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = folder + QStringLiteral(" is no folder of its own (or a link)");
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (!ok)
        why = folder + QStringLiteral(" belongs to another user");
    else if ((st.st_mode & 077) && ::fchmod(fd, 0700) != 0) {
        why = QStringLiteral("cannot make ") + folder + QStringLiteral(" private");
        ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace

TempFileMgr::TempFileMgr() = default;

TempFileMgr::~TempFileMgr()
{
    for (const auto& m : m_markers) {
        ::unlink(local(m.first + QStringLiteral("/KV_") + pidText()).constData());
        ::close(m.second);
    }
}

TempFileMgr* TempFileMgr::instance()
{
    return Singleton<TempFileMgr>::getInstance();
}

bool TempFileMgr::setPath(const QString& folder)
{
    const QString abs = QDir::cleanPath(QDir(folder).absolutePath());
    QString why;
    if (!makePrivateFolder(abs, why)) {
        std::printf("work folder refused: %s\n", why.toLocal8Bit().constData());
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_path = abs;
    }
    lock();
    return true;
}

QString TempFileMgr::path() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_path;
}

QString TempFileMgr::getTempFile(const QString& name) const
{
    const int dot = name.indexOf(QLatin1Char('.'));
    QString file = path() + QLatin1Char('/') + (dot < 0 ? name : name.left(dot)) + QLatin1Char('_') + pidText();
    if (dot >= 0)
        file += QLatin1Char('.') + name.mid(dot + 1);
    return file;
}

void TempFileMgr::removeTempFiles(const QString& prefix)
{
    const QString folder = path();
    QDir dir(folder);
    const QStringList entries =
        dir.entryList(QStringList{prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const QString base = entry.left(entry.indexOf(QLatin1Char('.')));
        const int underscore = base.lastIndexOf(QLatin1Char('_'));
        const QString owner = underscore < 0 ? base : base.mid(underscore + 1);
        if (!isLock(owner))
            dir.remove(entry);
    }
    // Markers of instances that ended are no longer locked.
    const QStringList markers = dir.entryList(QStringList{QStringLiteral("KV_*")}, QDir::Files | QDir::Hidden);
    for (const QString& marker : markers)
        if (!isLock(marker.mid(3)))
            dir.remove(marker);
}

bool TempFileMgr::isLock(const QString& pid) const
{
    if (pid.isEmpty() || pid.contains(QLatin1Char('/')))
        return false;
    const QString marker = path() + QStringLiteral("/KV_") + pid;
    const int fd = ::open(local(marker).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Our own marker is locked through another open file description, so
    // this instance sees itself as running too.
    const bool running = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return running;
}

void TempFileMgr::lock()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_markers.count(m_path))
        return;
    const QByteArray marker = local(m_path + QStringLiteral("/KV_") + pidText());
    // Another instance may remove the marker as stale between its creation
    // and the lock; then the lock is on a file nobody can find: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(marker.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        struct stat locked {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return;
        }
        if (::fstat(fd, &locked) == 0 && ::lstat(marker.constData(), &named) == 0 && locked.st_ino == named.st_ino
            && locked.st_dev == named.st_dev) {
            m_markers[m_path] = fd;
            return;
        }
        ::close(fd);
    }
}

QString TempFileMgr::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/engine");
}

} // namespace engine
