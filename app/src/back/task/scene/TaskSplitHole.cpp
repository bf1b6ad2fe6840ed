#include "TaskSplitHole.h"

#include "GraphMgr.h"
#include "TextMgr.h"

namespace {

void fail(TaskBase* task, int code, const QString& message)
{
    task->emitErrored(TaskError{code, message, QString()});
}

}  // namespace

QString TaskSplitHole::description()
{
    return TextMgr::text(103);
}

void TaskSplitHole::run()
{
    progress(0, this);
    const int result = GraphMgr::instance()->splitModelHole(m_models, &ModelListTask::progress, this);
    m_models.clear();
    if (result != 0) {
        fail(this, 10, TextMgr::text(446));
        GraphMgr::instance()->removeModelHoles(true);
    }
}
