#include "TaskSaveFile.h"

#include "GraphMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "bvmesh/AtomicFile.h"

#include <QFileInfo>

#include <exception>

namespace {

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// Shown when the cancel came after the old file was replaced: the save
// cannot be taken back, and the user must not believe it was.
constexpr int kSaveReplacedBeforeCancel = 529;

// Thrown from the progress callback through the writer, whose temporary file
// goes with the unwinding.
struct SaveCancelled : std::exception {
    const char* what() const noexcept override { return "save cancelled"; }
};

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
    m_cancelled = false;
}

QString TaskSaveFile::description()
{
    return TextMgr::text(111);
}

void TaskSaveFile::report(int percent)
{
    emitUpdated(TaskStatus{percent, description() + ' ' + m_path});
}

void TaskSaveFile::progress(int percent, void* task)
{
    auto* t = static_cast<TaskSaveFile*>(task);
    if (t->m_cancelled)
        throw SaveCancelled();
    t->report(percent);
}

void TaskSaveFile::run()
{
    report(-1);
    bvmesh::AtomicFile::clearLastError();
    bool ok = false;
    try {
        ok = !m_cancelled && save();
    } catch (const SaveCancelled&) {
        // A writer let the cancel through; the old file is in place.
    }
    // A writer that catches exceptions turns the cancel into a failure code.
    if (m_cancelled && !ok) {
        emit aborted();
        return;
    }
    const QString name = m_saveAs ? m_path : GraphMgr::instance()->getProjectName();
    // The writer's reason (a folder that may not be written, a full disk)
    // follows on a line of its own.
    const QString reason = QString::fromStdString(bvmesh::AtomicFile::lastError());
    if (!ok)
        emitFailed(7, TextMgr::text(462) + ' ' + name + (reason.isEmpty() ? QString() : '\n' + reason));
    else if (m_cancelled)
        emitFailed(8, TextMgr::text(kSaveReplacedBeforeCancel).arg(name));
}

bool TaskSaveFile::save()
{
    GraphMgr* g = GraphMgr::instance();
    if (!m_saveAs)
        return g->saveProj(m_thumbnail, &TaskSaveFile::progress, this);
    const QString suffix = suffixOf(m_path);
    // A suffix no writer knows saves nothing, and the user must hear so
    // instead of seeing the save end as if it had worked.
    if (g->getModelExtList().contains(suffix))
        return g->saveModel(m_path, &TaskSaveFile::progress, this);
    if (g->getProjExtList().contains(suffix))
        return g->saveProj(m_path, m_thumbnail, &TaskSaveFile::progress, this);
    return false;
}
