/*
 * Passes the task's model list to mergeFontModel through runCall, along with failure code 11 and
 * its text.
 */
#include "TaskAddLabel.h"

#include "GraphMgr.h"
#include "TextMgr.h"

QString TaskAddLabel::description()
{
    return TextMgr::text(104);
}

void TaskAddLabel::run()
{
    runCall(
        [](ModelListTask* t) {
            return GraphMgr::instance()->mergeFontModel(t->models(), &ModelListTask::progress, t);
        },
        11, TextMgr::text(447));
}
