#pragma once

#include "ScenePorts.h"
#include "TaskBase.h"

#include <functional>

// The model and file tasks store the arguments of their last setter, call
// one façade operation on the task thread with their progress callback and
// turn a failure into one error report. None can abort; setters run on the
// GUI thread while the task thread is idle.
//
// Base of the tasks that hold a model list and call one façade operation.
class ModelListTask : public TaskBase {
    Q_OBJECT
public:
    const ModelPtrs& models() const { return m_models; }
    static void progress(int percent, void* task);

protected:
    ModelListTask();
    // Common run: progress 0, the call, a failure report, the list emptied.
    void runCall(int (*call)(ModelListTask*), int code, const QString& message);
    // The same, with the failure's text chosen by the call's result.
    void runCall(int (*call)(ModelListTask*), int code, const std::function<QString(int)>& message);

    ModelPtrs m_models;
};
