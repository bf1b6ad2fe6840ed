#include "TaskCut.h"

#include "GraphMgr.h"
#include "TextMgr.h"
#include "graph/EditManager.h"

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
    progress(0, this);
    const int result =
        GraphMgr::instance()->cutModel(m_models, m_flags[0], m_flags[1], m_flags[2], &ModelListTask::progress, this);
    // A model whose coordinates are not all finite numbers needs repair, not another try.
    if (result == graph::EditManager::kCutNotFinite)
        emitFailed(13, TextMgr::text(510));
    else if (result != 0)
        emitFailed(13, TextMgr::text(440));
    m_models.clear();
}
