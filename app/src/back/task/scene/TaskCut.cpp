/*
 * Stores the models and three cut options in setArgs, then run() hands them to cutModel through
 * runCall.
 */
#include "TaskCut.h"

#include "GraphMgr.h"
#include "TextMgr.h"
#include "graph/EditManager.h"

void TaskCut::setArgs(const ModelPtrs& models, bool keepPos, bool discardLower, bool moveToBase)
{
    m_models = models;
    // The index order must match the order in which run() passes the flags to cutModel.
    m_flags[0] = keepPos;
    m_flags[1] = discardLower;
    m_flags[2] = moveToBase;
}

QString TaskCut::description()
{
    return TextMgr::text(102);
}

void TaskCut::run()
{
    runCall(
        [](ModelListTask* t) {
            // The lambda captures nothing, so the flags are reached through the task pointer,
            // which must be this TaskCut.
            auto* self = static_cast<TaskCut*>(t);
            return GraphMgr::instance()->cutModel(self->m_models, self->m_flags[0], self->m_flags[1],
                                                  self->m_flags[2], &ModelListTask::progress, self);
        },
        13,
        // A model whose coordinates are not all finite numbers needs repair,
        // not another try.
        [](int result) { return TextMgr::text(result == graph::EditManager::kCutNotFinite ? 510 : 440); });
}
