#pragma once

#include "ModelListTask.h"

struct CfgDentalBase;

// Builds dental bases under models; code 14 on failure. Reports no progress
// before its call.
class TaskMakeDentalBase : public ModelListTask {
    Q_OBJECT
public:
    void setArgs(const ModelPtrs& models, const CfgDentalBase& config);
    QString description() override;
    void run() override;
    const DentalBaseParam& param() const { return m_param; }

private:
    DentalBaseParam m_param;
};
