/*
 * Runs one façade call for a task, reporting progress first and at most one failure afterwards.
 */
#include "ModelListTask.h"

#include "GraphMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"

ModelListTask::ModelListTask()
{
    moveToThread(TaskMgr::instance());
}

// A plain function pointer carries no object, so the task travels as the void pointer and must
// point to a TaskBase.
void ModelListTask::progress(int percent, void* task)
{
    auto* t = static_cast<TaskBase*>(task);
    t->emitUpdated(TaskStatus{percent, t->description()});
}

void ModelListTask::runCall(int (*call)(ModelListTask*), int code, const QString& message)
{
    runCall(call, code, [&message](int) { return message; });
}

void ModelListTask::runCall(int (*call)(ModelListTask*), int code, const std::function<QString(int)>& message)
{
    progress(0, this);
    const int result = call(this);
    if (result != 0)
        emitFailed(code, message(result));
    // Emptied after a failure too, so the task does not keep the models alive.
    m_models.clear();
}
