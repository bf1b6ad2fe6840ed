#pragma once

#include "ScenePorts.h"
#include "TaskBase.h"

// Places the scene's models automatically; code 17 on failure.
class TaskLayout : public TaskBase {
    Q_OBJECT
public:
    TaskLayout();
    void setArgs(graph::LayoutType type, float spacing, const float offsets[4]);
    QString description() override;
    void run() override;
    static void progress(int percent, void* task);

private:
    LayoutParam m_param;
};
