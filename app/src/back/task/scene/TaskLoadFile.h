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
    bool m_temp = false;
    QString m_name;
    QStringList m_files;
    int m_current = 0;
};
