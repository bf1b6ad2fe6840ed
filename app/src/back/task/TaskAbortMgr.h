#pragma once

#include <QObject>
#include <QString>

class TaskBase;

// Asks the user before a running save or slicing job is abandoned (window
// close, the status bar's abort button); a running load is ended without a
// question. Lives on the GUI thread.
class TaskAbortMgr : public QObject {
    Q_OBJECT
public:
    TaskAbortMgr();

    static TaskAbortMgr* instance();

    TaskBase* currentTask() const { return m_task; }

public slots:
    // True when the caller may go on (close the window, drop the work).
    bool abortAll();
    // True without asking; the printer connection calls it before it drops a
    // connection.
    bool abortCom();
    void onTaskStarted(TaskBase* task);
    void onTaskStoped();

private:
    bool questionAbort(const QString& text);

    TaskBase* m_task = nullptr;
};
