/*
 * Sets up the folder for a job's work files. setPath must succeed first; then beginJob makes the
 * folder, getTempFile names files in it and endJob removes it. The path is read and written under
 * the mutex.
 */
#include "TempFileMgr.h"

#include "EngineUtils.h"
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <sys/stat.h>

namespace engine {

namespace {

QString pidText()
{
    return QString::number(QCoreApplication::applicationPid());
}

} // namespace

TempFileMgr::TempFileMgr() = default;

TempFileMgr::~TempFileMgr() = default;

TempFileMgr* TempFileMgr::instance()
{
    return Singleton<TempFileMgr>::getInstance();
}

bool TempFileMgr::setPath(const QString& root)
{
    const QString abs = QDir::cleanPath(QDir(root).absolutePath());
    QString why;
    // mkpath makes just the parents; the last folder is left to makePrivate. On a refusal m_path
    // keeps its old value.
    if (!QDir().mkpath(QFileInfo(abs).absolutePath()) || !workfolder::makePrivate(abs, &why)) {
        std::printf("work folder refused: %s\n", why.toLocal8Bit().constData());
        return false;
    }
    const QString own = workfolder::processFolder(abs);
    if (own.isEmpty()) {
        std::printf("work folder refused: no folder of this instance can be made in %s\n", abs.toLocal8Bit().constData());
        return false;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_path = own + QStringLiteral("/slice");
    return true;
}

QString TempFileMgr::path() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_path;
}

bool TempFileMgr::beginJob()
{
    // Leftovers of an earlier job go first, since mkdir fails on a folder that exists.
    endJob();
    return ::mkdir(QFile::encodeName(path()).constData(), 0700) == 0;
}

void TempFileMgr::endJob()
{
    const QString folder = path();
    // Before setPath the path is ".", and removing that would wipe the current directory.
    if (folder != QLatin1String("."))
        QDir(folder).removeRecursively();
}

QString TempFileMgr::getTempFile(const QString& name) const
{
    const int dot = name.indexOf(QLatin1Char('.'));
    // With process id 42, "part.slc.tmp" becomes "part_42.slc.tmp", and a name without a dot just
    // gains "_42".
    QString file = path() + QLatin1Char('/') + (dot < 0 ? name : name.left(dot)) + QLatin1Char('_') + pidText();
    if (dot >= 0)
        file += QLatin1Char('.') + name.mid(dot + 1);
    return file;
}

QString TempFileMgr::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/engine");
}

} // namespace engine
