#pragma once
// Sends one print file to the printer of the single-printer manager (and
// optionally starts it), on the task thread: the upload command goes into
// the manager's queue and the task waits until the command has stopped,
// reporting the upload's progress as it goes.
#include "TaskBase.h"

#include <QString>

class TaskStartPrint : public TaskBase {
    Q_OBJECT
public:
    void setArgs(const QString& localFile, const QString& fileName, bool startPrint);

    QString description() override;
    bool canAbort() override { return true; }
    // Makes the running upload end as cancelled.
    void abort() override;
    void run() override;

    // Result code of the last run's command (a com_errno; -1 when the
    // manager had no printer and the command never ran).
    int resultCode() const { return m_code; }

    // The command's progress callback, on the printer's thread: percentage,
    // rate in KB/s, the task.
    static void updateCall(int percent, float kbPerSecond, void* task);
    // "Sending print file..." and, with a known rate, "(<rate>KB/S)".
    static QString progressText(float kbPerSecond);

private:
    QString m_localFile;
    QString m_fileName;
    bool m_startPrint = true;
    int m_code = 0;
};
