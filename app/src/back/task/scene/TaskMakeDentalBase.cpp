/*
 * Turns the dental base settings into build parameters, runs the build over the task's models and
 * reports a nonzero result as a failure.
 */
#include "TaskMakeDentalBase.h"

#include "CfgRecords.h"
#include "GraphMgr.h"
#include "TextMgr.h"

void TaskMakeDentalBase::setArgs(const ModelPtrs& models, const CfgDentalBase& config)
{
    m_models = models;
    m_param.height = float(config.height);
    m_param.direction = config.holePosition;
    m_param.optimise = config.smooth;
}

QString TaskMakeDentalBase::description()
{
    return TextMgr::text(105);
}

void TaskMakeDentalBase::run()
{
    const int result = GraphMgr::instance()->generateBase(m_models, m_param, &ModelListTask::progress, this);
    if (result != 0)
        emitFailed(14, TextMgr::text(441));
    // Reached after a failure too, so another run needs setArgs first.
    m_models.clear();
}
