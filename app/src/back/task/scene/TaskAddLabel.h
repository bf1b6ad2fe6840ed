#pragma once

#include "ModelListTask.h"

// Merges the text labels into their models; code 11 on failure.
class TaskAddLabel : public ModelListTask {
    Q_OBJECT
public:
    void setArgs(const ModelPtrs& models) { m_models = models; }
    QString description() override;
    void run() override;
};
