#pragma once

#include "ModelListTask.h"

// Cuts models along the cut plane on the task thread; code 13 on failure.
// The three flags pass to the façade unchanged: keep the parts' positions,
// discard the part below z = 0, move the parts down to the platform.
class TaskCut : public ModelListTask {
    Q_OBJECT
public:
    void setArgs(const ModelPtrs& models, bool keepPos, bool discardLower, bool moveToBase);
    QString description() override;
    void run() override;

private:
    bool m_flags[3] = {false, false, false};
};
