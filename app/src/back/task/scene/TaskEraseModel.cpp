/*
 * Keeps the eraser's arguments as members until run() passes them to eraseModel through runCall,
 * with code 15 for failure.
 */
#include "TaskEraseModel.h"

#include "GraphMgr.h"
#include "TextMgr.h"

void TaskEraseModel::setArgs(const EraserParam& param, const ModelPtrs& models, const EraserBody& body)
{
    m_param = param;
    m_models = models;
    m_body = body;
}

QString TaskEraseModel::description()
{
    return TextMgr::text(114);
}

void TaskEraseModel::run()
{
    runCall(
        [](ModelListTask* t) {
            auto* self = static_cast<TaskEraseModel*>(t);
            // The body comes before the parameters here, the reverse of their order in setArgs.
            return GraphMgr::instance()->eraseModel(self->m_models, self->m_body, self->m_param,
                                                    &ModelListTask::progress, self);
        },
        15, TextMgr::text(473));
}
