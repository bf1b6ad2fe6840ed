/*
 * Runs the scene's support preparation with parameters cut down from the full support settings,
 * and passes its progress on to the task.
 */
#include "TaskPrepareSupport.h"

#include "GraphMgr.h"
#include "TaskGenSupport.h"
#include "TextMgr.h"

namespace {

void progress(int percent, void* task)
{
    auto* t = static_cast<TaskBase*>(task);
    t->emitUpdated(TaskStatus{percent, t->description()});
}

}  // namespace

QString TaskPrepareSupport::description()
{
    return TextMgr::text(108);
}

graph::SupportParam TaskPrepareSupport::supportParam(const SupportPref& pref)
{
    graph::SupportParam full = TaskGenSupport::supportParam(pref);
    graph::SupportParam p;
    p.param = full.param;
    // Fixed at 0.2 whatever the preference gives; members of p other than param keep their
    // defaults.
    p.param.value1 = 0.2f;
    return p;
}

void TaskPrepareSupport::run()
{
    progress(0, this);
    const int result = GraphMgr::instance()->prepareSupport(&progress, this, supportParam(m_pref));
    if (result != 0)
        emitFailed(8, TextMgr::text(458));
}
