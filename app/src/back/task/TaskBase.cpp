/*
 * Sends task records out as signals; emitFailed builds a TaskError with an empty detail and goes
 * through emitErrored.
 */
#include "TaskBase.h"

TaskBase::TaskBase(QObject* parent)
    : QObject(parent)
{
}

void TaskBase::emitErrored(const TaskError& error)
{
    emit errored(error);
}

void TaskBase::emitFailed(int code, const QString& message)
{
    emitErrored(TaskError{code, message, QString()});
}

void TaskBase::emitUpdated(const TaskStatus& status)
{
    emit updated(status);
}
