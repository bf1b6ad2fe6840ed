#include "TaskExtractShell.h"

#include "CfgRecords.h"
#include "GraphMgr.h"
#include "TextMgr.h"

void TaskExtractShell::setArgs(const ModelPtrs& models, const CfgExtractShell& config)
{
    m_models = models;
    m_param.step = float(config.precision);
    m_param.wall = float(config.shellThickness);
}

QString TaskExtractShell::description()
{
    return TextMgr::text(109);
}

void TaskExtractShell::run()
{
    runCall(
        [](ModelListTask* t) {
            auto* self = static_cast<TaskExtractShell*>(t);
            return GraphMgr::instance()->extractShellModel(self->m_models, self->m_param, &ModelListTask::progress,
                                                           self);
        },
        16, TextMgr::text(459));
}
