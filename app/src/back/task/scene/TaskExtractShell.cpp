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
    progress(0, this);
    const int result = GraphMgr::instance()->extractShellModel(m_models, m_param, &ModelListTask::progress, this);
    // A wall too thick for the model is the user's to change, not an error
    // of the program: say so.
    if (result == kShellNoCavity)
        emitFailed(16, TextMgr::text(502));
    else if (result != 0)
        emitFailed(16, TextMgr::text(459));
    m_models.clear();
}
