#include "TaskLoadFile.h"

#include "GraphMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"

#include "graph/ModelManager.h"
#include "graph/_3mfParser.h"

#include <QFileInfo>

namespace {

// Why a 3MF reader was stopped, in _3mfParser::ReaderStop's order from
// TimedOut on.
constexpr int kReaderStopTexts = 512;

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

}  // namespace

TaskLoadFile::TaskLoadFile()
{
    moveToThread(TaskMgr::instance());
}

void TaskLoadFile::setArgs(const QStringList& files, const QString& name, bool temporary)
{
    m_files = files;
    m_name = name;
    m_temp = temporary;
    m_current = 0;
}

QString TaskLoadFile::description()
{
    return TextMgr::text(107);
}

void TaskLoadFile::progress(int percent, void* task)
{
    auto* t = static_cast<TaskLoadFile*>(task);
    const QString path = t->m_current < t->m_files.size() ? t->m_files.at(t->m_current) : QString();
    t->emitUpdated(TaskStatus{percent, t->description() + ' ' + path});
}

void TaskLoadFile::run()
{
    GraphMgr* g = GraphMgr::instance();
    const QStringList projects = g->getProjExtListR();
    const QStringList models = g->getModelExtList() + g->getSlcExtList();
    const QStringList previews = g->getXSvgExtList();
    for (m_current = 0; m_current < m_files.size(); ++m_current) {
        const QString path = m_files.at(m_current);
        progress(-1, this);
        const QString suffix = suffixOf(path);
        int code = 0;
        if (projects.contains(suffix))
            code = g->loadProj(path, &TaskLoadFile::progress, this);
        else if (models.contains(suffix))
            loadModel(path);
        else if (previews.contains(suffix))
            code = g->loadGcode(path, m_name, &TaskLoadFile::progress, this);
        else
            continue;
        if (code != 0)
            emitFailed(5, TextMgr::text(443) + ' ' + path);
    }
}

void TaskLoadFile::loadModel(const QString& path)
{
    GraphMgr* g = GraphMgr::instance();
    const int code = g->loadModel(path, &TaskLoadFile::progress, this);
    if (code == kNoUsableMesh) {
        emitFailed(5, TextMgr::text(443) + ' ' + path + '\n' + TextMgr::text(507));
        return;
    }
    if (code != 0) {
        QString why;
        const auto stop = static_cast<graph::_3mfParser::ReaderStop>(g->lastLoadNote().readerStop);
        if (stop >= graph::_3mfParser::ReaderStop::TimedOut)
            why = '\n' + TextMgr::text(kReaderStopTexts + static_cast<int>(stop) -
                                       static_cast<int>(graph::_3mfParser::ReaderStop::TimedOut));
        emitFailed(5, TextMgr::text(443) + ' ' + path + why);
        return;
    }
    // The triangles that were there are loaded; the user learns that the
    // file promised more.
    const graph::LoadNote note = g->lastLoadNote();
    if (note.isCutShort())
        emitFailed(5, TextMgr::text(508).arg(note.readTriangles).arg(note.announcedTriangles) + ' ' + path);
    if (note.leftOutObjects > 0)
        emitFailed(5, TextMgr::text(511).arg(note.leftOutObjects) + ' ' + path);
}
