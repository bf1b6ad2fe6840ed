#pragma once

#include "TaskTypes.h"

#include <QWidget>

class ImgPushBtn;
class QLabel;
class QProgressBar;
class TaskBase;

// Progress of the running task and of a file being sent to several printers,
// with an abort button; shows every task failure once as a message box.
// A task and a send share the bar and the label: whichever reports last wins.
class StatusBar : public QWidget {
public:
    explicit StatusBar(QWidget *parent);

    // Connected to the task thread and the multi-printer sender (queued).
    void onTaskStarted(TaskBase *task);
    void onTaskUpdated(TaskBase *task, TaskStatus status);
    void onTaskStoped(TaskBase *task);
    void onTaskErrored(TaskBase *task, TaskError error);
    void onMultiSendStart();
    void onMultiSendPrecentChanged(int id, int percent, float value);
    void onMultiSendDone();
    void onAbort();
    void onFontSizeChanged(int level);
    void translate() {}

    QProgressBar *progressBar() const { return m_progress; }
    QLabel *messageLabel() const { return m_message; }
    ImgPushBtn *abortButton() const { return m_abort; }

private:
    // Shown while a part is; repainted.
    void showParts();
    void showPendingUpdate();
    QProgressBar *m_progress;
    QLabel *m_message;
    ImgPushBtn *m_abort;
    // The newest task report not yet shown (none: null).
    TaskBase *m_pendingTask = nullptr;
    TaskStatus m_pendingStatus;
};
