#pragma once

#include "ModelListTask.h"

// Trims models with the eraser body on the task thread; code 15 on failure.
class TaskEraseModel : public ModelListTask {
    Q_OBJECT
public:
    // The body's mesh is shared, not copied.
    void setArgs(const EraserParam& param, const ModelPtrs& models, const EraserBody& body);
    QString description() override;
    void run() override;

private:
    EraserParam m_param;
    EraserBody m_body;
};
