#include "TaskSaveFile.h"

#include "GraphMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"

#include <QFileInfo>

namespace {

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

}  // namespace

TaskSaveFile::TaskSaveFile()
{
    moveToThread(TaskMgr::instance());
}

void TaskSaveFile::setFileName(QImage& thumbnail, const QString& path, bool saveAs)
{
    m_thumbnail.swap(thumbnail);
    m_path = path;
    m_saveAs = saveAs;
}

QString TaskSaveFile::description()
{
    return TextMgr::text(111);
}

void TaskSaveFile::progress(int percent, void* task)
{
    auto* t = static_cast<TaskSaveFile*>(task);
    t->emitUpdated(TaskStatus{percent, t->description() + ' ' + t->m_path});
}

void TaskSaveFile::run()
{
    GraphMgr* g = GraphMgr::instance();
    progress(-1, this);
    if (!m_saveAs) {
        if (!g->saveProj(m_thumbnail, &TaskSaveFile::progress, this))
            emitFailed(7, TextMgr::text(462) + ' ' + g->getProjectName());
        return;
    }
    const QString suffix = suffixOf(m_path);
    // A suffix no writer knows saves nothing, and the user must hear so
    // instead of seeing the save end as if it had worked.
    bool ok = false;
    if (g->getModelExtList().contains(suffix))
        ok = g->saveModel(m_path, &TaskSaveFile::progress, this);
    else if (g->getProjExtList().contains(suffix))
        ok = g->saveProj(m_path, m_thumbnail, &TaskSaveFile::progress, this);
    if (!ok)
        emitFailed(7, TextMgr::text(462) + ' ' + m_path);
}
