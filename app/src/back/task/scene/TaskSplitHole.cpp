/*
 * Cuts the holes of the task's models; on failure it takes the reason from the models before the
 * holes are removed.
 */
#include "TaskSplitHole.h"

#include "GraphMgr.h"
#include "HoleFailure.h"
#include "TextMgr.h"

QString TaskSplitHole::description()
{
    return TextMgr::text(103);
}

void TaskSplitHole::run()
{
    progress(0, this);
    const int result = GraphMgr::instance()->splitModelHole(m_models, &ModelListTask::progress, this);
    const ModelPtrs models = std::move(m_models);
    // The content of a moved-from list is not promised, so it is emptied explicitly.
    m_models.clear();
    if (result != 0) {
        emitFailed(10, TextMgr::text(446) + QLatin1Char(' ') + drainHoleFailureReason(models));
        GraphMgr::instance()->removeModelHoles(true);
    }
}
