#pragma once

#include "ScenePorts.h"
#include "TaskBase.h"

#include <QImage>

#include <atomic>

// Saves the project to its own path, or (save-as) a project or mesh file to
// a new path chosen by its suffix. Every writer replaces its file only when
// complete, so a cancelled save keeps the file that was there.
class TaskSaveFile : public TaskBase {
    Q_OBJECT
public:
    TaskSaveFile();
    // The image is exchanged with the caller's, not copied.
    void setFileName(QImage& thumbnail, const QString& path, bool saveAs);
    QString description() override;
    void run() override;
    bool canAbort() override { return true; }
    // The writer stops at its next progress report and drops what it wrote;
    // the last report comes just before the old file is replaced, and a
    // cancel after it is told as too late.
    void abort() override { m_cancelled = true; }
    // The writers' progress callback; it stops the writer (by an exception
    // they let pass) once the save is cancelled.
    static void progress(int percent, void* task);
    const QString& path() const { return m_path; }

private:
    void report(int percent);
    bool save();

    QString m_path;
    QImage m_thumbnail;
    bool m_saveAs = false;
    std::atomic<bool> m_cancelled{false};
};
