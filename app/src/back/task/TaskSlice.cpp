#include "TaskSlice.h"

#include "SliceMgr.h"
#include "TaskMgr.h"
#include "engine/Caller.h"

#include "TextMgr.h"

#include <utility>

namespace {
constexpr TextId kSlicing = 113;
constexpr TextId kSlicingError = 466;
constexpr TextId kFileMissing = 451;
constexpr TextId kEngineEndedBySignal = 530;
}

TaskSlice::TaskSlice()
{
    moveToThread(TaskMgr::instance());
}

void TaskSlice::setArgs(const graph::ModelPtrs& models, const engine::SliceProfile& profile,
                        const QString& outputPath, QImage& thumbnail, QImage& secondThumbnail)
{
    m_models = models;
    m_profile = profile;
    m_outputPath = outputPath;
    std::swap(m_thumbnail, thumbnail);
    std::swap(m_secondThumbnail, secondThumbnail);
}

void TaskSlice::abort()
{
    SliceMgr::instance()->abortSlice();
}

QString TaskSlice::description()
{
    return TextMgr::text(kSlicing);
}

void TaskSlice::progress(int percent, void* task)
{
    TaskStatus status;
    status.percent = percent;
    status.text = TextMgr::text(kSlicing);
    static_cast<TaskSlice*>(task)->emitUpdated(status);
}

void TaskSlice::run()
{
    progress(0, this);
    const int result =
        SliceMgr::instance()->slice(m_models, m_profile, m_thumbnail, m_secondThumbnail, m_outputPath, &progress, this);
    // Released before the outcome is reported, whatever it is.
    m_models.clear();
    if (result == 1) {
        emit aborted();
    } else if (result != 0) {
        TaskError error;
        error.code = 8;
        error.message = TextMgr::text(kSlicingError);
        // A program folder without its engine says which file it lacks.
        const QString missing = SliceMgr::instance()->missingFile();
        if (!missing.isEmpty())
            error.message += '\n' + TextMgr::text(kFileMissing).arg(missing);
        // An engine killed from outside (out of memory, a user's kill) or
        // crashed says so, with the signal.
        if (const int signal = SliceMgr::instance()->endSignal())
            error.message += '\n' + TextMgr::text(kEngineEndedBySignal).arg(engine::signalName(signal));
        error.detail = m_outputPath;
        emitErrored(error);
    }
}
