#pragma once

#include "TaskTypes.h"

#include <QObject>
#include <QString>

// One long scene operation run on the task thread. Task objects are made once,
// moved to the task thread (TaskMgr) right after construction and reused for
// every run; the task manager never owns them.
class TaskBase : public QObject {
    Q_OBJECT
public:
    explicit TaskBase(QObject* parent = nullptr);

    // Asks the running operation to stop; called on the GUI thread while run()
    // is busy on the task thread.
    virtual void abort() {}
    virtual bool canAbort() { return false; }
    // Short text of the task, such as "Slicing...".
    virtual QString description() = 0;
    // The work, on the task thread.
    virtual void run() = 0;

    // Emit copies of the records; the static progress callbacks use them.
    void emitErrored(const TaskError& error);
    // A failure with its code and message (no file path).
    void emitFailed(int code, const QString& message);
    void emitUpdated(const TaskStatus& status);

signals:
    void aborted();
    void errored(TaskError error);
    void updated(TaskStatus status);
};
