#pragma once

#include "ModelListTask.h"

struct CfgExtractShell;

// Hollows models; code 16 on failure, with its own message when the wall
// leaves no cavity.
class TaskExtractShell : public ModelListTask {
    Q_OBJECT
public:
    void setArgs(const ModelPtrs& models, const CfgExtractShell& config);
    QString description() override;
    void run() override;

private:
    HollowParam m_param;
};
