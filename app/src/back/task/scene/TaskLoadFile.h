#pragma once

#include "ScenePorts.h"
#include "TaskBase.h"

#include <QStringList>

// Loads files one after the other; a failure reports code 5 with the path
// and loading goes on with the next file.
class TaskLoadFile : public TaskBase {
    Q_OBJECT
public:
    TaskLoadFile();
    void setArgs(const QStringList& files, const QString& name, bool temporary);
    bool isTemp() const { return m_temp; }
    QStringList fileList() const { return m_files; }
    QString description() override;
    void run() override;
    static void progress(int percent, void* task);

private:
    // A mesh file whose content cannot be a model (the model manager's code).
    static constexpr int kNoUsableMesh = 5;
    // Loads one model file; reports a failed, refused or cut-short file.
    void loadModel(const QString& path);

    bool m_temp = false;
    QString m_name;
    QStringList m_files;
    int m_current = 0;
};
