#pragma once

#include "TaskTypes.h"

#include "DblEvent.h"
#include "WaitEvent.h"

#include <QAtomicPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class QOffscreenSurface;
class QOpenGLContext;
class TaskBase;

// The task thread: runs one task at a time, with no queue (a task handed over
// while another runs is refused). Start, progress, outcome and end of every
// task are reported as signals emitted on the task thread, so receivers on the
// GUI thread get them queued, in order. For one task a receiver sees
// taskStarted, any number of taskUpdated, exactly one of taskAborted,
// taskErrored or taskFinished, then taskStoped.
//
// The thread owns an OpenGL context sharing its objects with the 3D view's
// context, so tasks may build display lists and buffers for the scene.
class TaskMgr : public QThread {
    Q_OBJECT
public:
    TaskMgr();
    ~TaskMgr() override;

    static TaskMgr* instance();

    // Once, on the GUI thread, before any task. viewContext may be null (or
    // unusable): the thread then runs its tasks without an OpenGL context.
    void init(QOpenGLContext* viewContext);

    // GUI thread only: false (and nothing changes) while a task runs.
    bool doTask(TaskBase* task);
    bool isBusy() const;
    // One wait of at most ms milliseconds for the thread to become idle;
    // ULONG_MAX waits without a time-out.
    void waitTask(unsigned long ms);
    // Whether the thread may still touch task: handed over and not yet
    // picked up, running, or still reporting its end. False once the thread
    // has ended. Any thread; whoever deletes a task waits for this to turn
    // false, since the end reports of a closing program may be cut.
    bool holds(const TaskBase* task) const;
    // Calls abort() of the running task when it can abort.
    void abortTask();
    // Ends the thread after the running task; ms -1 waits without limit.
    // Afterwards the manager stays busy and refuses every task.
    bool exit(int ms);

    // Whether the thread made its OpenGL context current.
    bool hasContext() const { return m_hasContext; }

    // Runs on the task thread after taskStarted, before each task's work;
    // the program leaves it empty. Tests hold a task there, so that it is
    // still running when they need it to be. Set it while the thread is idle.
    using StartGate = std::function<void(TaskBase*)>;
    void setStartGate(StartGate gate) { m_startGate = std::move(gate); }

signals:
    void taskAborted(TaskBase* task);
    void taskErrored(TaskBase* task, TaskError error);
    void taskFinished(TaskBase* task);
    void taskStarted(TaskBase* task);
    void taskStoped(TaskBase* task);
    void taskUpdated(TaskBase* task, TaskStatus status);

public slots:
    void onTaskAborted();
    void onTaskErrored(TaskError error);
    void onTaskUpdated(TaskStatus status);

protected:
    void run() override;

private:
    void runTask(TaskBase* task);

    QOpenGLContext* m_context = nullptr;
    QOffscreenSurface* m_surface = nullptr;
    WaitEvent m_ready{false};
    DblEvent m_busy{false};
    QAtomicPointer<TaskBase> m_task;
    // The task between the start of its run and the last of its end reports.
    QAtomicPointer<TaskBase> m_current;
    bool m_aborted = false;
    int m_errorCode = 0;
    QString m_errorMessage;
    QString m_errorDetail;
    std::atomic<bool> m_exit{false};
    std::atomic<bool> m_hasContext{false};
    StartGate m_startGate;
};
