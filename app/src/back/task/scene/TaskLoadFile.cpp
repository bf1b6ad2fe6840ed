#include "TaskLoadFile.h"

#include "GraphMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"

#include "graph/ModelManager.h"
#include "graph/_3mfParser.h"

#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace {

// Why a 3MF reader was stopped, in _3mfParser::ReaderStop's order from
// TimedOut on.
constexpr int kReaderStopTexts = 512;
// A 3MF reader ended by a signal from outside, not a crash.
constexpr int kReaderSignalledText = 521;

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// Thrown from the progress callback to leave a loader at once; the model
// manager turns it into a failed load, which the task then takes for the
// cancel it is.
struct LoadCancelled : std::exception {
    const char* what() const noexcept override { return "load cancelled"; }
};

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
    m_skipped.clear();
}

void TaskLoadFile::setSkipped(const QStringList& files)
{
    m_skipped = files;
}

QString TaskLoadFile::description()
{
    return TextMgr::text(107);
}

void TaskLoadFile::abort()
{
    m_cancelledFile = m_current.load();
    m_cancel = true;
    // A 3MF package is read by a process of its own, which may say nothing
    // for a long time: it is ended rather than waited for.
    graph::_3mfParser::cancelRunningLoads();
}

void TaskLoadFile::progress(int percent, void* task)
{
    auto* t = static_cast<TaskLoadFile*>(task);
    const int current = t->m_current;
    const QString path = current < t->m_files.size() ? t->m_files.at(current) : QString();
    t->emitUpdated(TaskStatus{percent, t->description() + ' ' + path});
    if (t->m_cancel)
        throw LoadCancelled();
}

void TaskLoadFile::refuse(const QString& path, ImportOutcome::Kind kind, const QString& reason)
{
    // Whatever a reader makes of 0 bytes, the user learns the file is empty.
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0)
        m_outcomes.append({ImportOutcome::Empty, path, QString(), 0, 0});
    else
        m_outcomes.append({kind, path, reason, 0, 0});
}

void TaskLoadFile::run()
{
    m_cancel = false;
    m_outcomes.clear();
    for (const QString& file : m_skipped)
        m_outcomes.append({ImportOutcome::NotModel, file, QString(), 0, 0});
    GraphMgr* g = GraphMgr::instance();
    const QStringList projects = g->getProjExtListR();
    const QStringList models = g->getModelExtList() + g->getSlcExtList();
    const QStringList previews = g->getXSvgExtList();
    try {
        for (m_current = 0; m_current < m_files.size() && !m_cancel; ++m_current) {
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
            if (code != 0 && !m_cancel)
                refuse(path, ImportOutcome::Failed);
        }
    } catch (const LoadCancelled&) {
        // Thrown where no loader was there to take it.
    }
    if (m_cancel) {
        emit aborted();
        return;
    }
    if (!m_outcomes.isEmpty())
        emitFailed(5, importReportText(m_outcomes));
}

bool TaskLoadFile::stillWanted(int index) const
{
    return !m_cancel || m_cancelledFile > index;
}

void TaskLoadFile::loadModel(const QString& path)
{
    GraphMgr* g = GraphMgr::instance();
    // The model manager looks at the cancel after every step of the load;
    // the scene's thread looks once more before the models join the scene,
    // where the cancel itself is taken.
    QPointer<TaskLoadFile> self(this);
    const int index = m_current;
    const int code =
        g->loadModel(path, &TaskLoadFile::progress, this, [self, index] { return self && self->stillWanted(index); });
    if (m_cancel)
        return;
    const graph::LoadNote note = g->lastLoadNote();
    if (code == kNoUsableMesh) {
        refuse(path, ImportOutcome::NoValidTriangle);
        return;
    }
    if (code != 0) {
        // A reader that was stopped is told in the user's language, with the
        // loader's own words after it for the limit and the number; any
        // other refusal in the loader's own words.
        QString why = QString::fromStdString(note.reason);
        const auto stop = static_cast<graph::_3mfParser::ReaderStop>(note.readerStop);
        if (stop >= graph::_3mfParser::ReaderStop::TimedOut) {
            const QString told = stop == graph::_3mfParser::ReaderStop::Signalled
                                     ? TextMgr::text(kReaderSignalledText)
                                     : TextMgr::text(kReaderStopTexts + static_cast<int>(stop) -
                                                     static_cast<int>(graph::_3mfParser::ReaderStop::TimedOut));
            why = why.isEmpty() ? told : told + QLatin1Char('\n') + why;
        }
        refuse(path, ImportOutcome::Failed, why);
        return;
    }
    // The triangles that were there are loaded; the user learns that the
    // file promised more.
    if (note.isCutShort())
        m_outcomes.append({ImportOutcome::CutShort, path, QString(), note.readTriangles, note.announcedTriangles});
    if (note.leftOutObjects > 0)
        m_outcomes.append({ImportOutcome::LeftOut, path, QString(), note.leftOutObjects, 0});
}
