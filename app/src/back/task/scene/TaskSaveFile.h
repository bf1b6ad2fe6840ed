#pragma once

#include "ScenePorts.h"
#include "TaskBase.h"

#include <QImage>

// Saves the project to its own path, or (save-as) a project or mesh file to
// a new path chosen by its suffix.
class TaskSaveFile : public TaskBase {
    Q_OBJECT
public:
    TaskSaveFile();
    // The image is exchanged with the caller's, not copied.
    void setFileName(QImage& thumbnail, const QString& path, bool saveAs);
    QString description() override;
    void run() override;
    static void progress(int percent, void* task);
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QImage m_thumbnail;
    bool m_saveAs = false;
};
