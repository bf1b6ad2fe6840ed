#include "TaskCut.h"

#include "GraphMgr.h"
#include "TextMgr.h"

void TaskCut::setArgs(const ModelPtrs& models, bool keepPos, bool discardLower, bool moveToBase)
{
    m_models = models;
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
            auto* self = static_cast<TaskCut*>(t);
            return GraphMgr::instance()->cutModel(self->m_models, self->m_flags[0], self->m_flags[1],
                                                  self->m_flags[2], &ModelListTask::progress, self);
        },
        13, TextMgr::text(440));
}
