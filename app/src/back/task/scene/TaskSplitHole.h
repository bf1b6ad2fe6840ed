#pragma once

#include "ModelListTask.h"

// Cuts the drain holes into their models; code 10 on failure, after which
// the unfinished holes are taken away.
class TaskSplitHole : public ModelListTask {
    Q_OBJECT
public:
    void setArgs(const ModelPtrs& models) { m_models = models; }
    QString description() override;
    void run() override;
};
