#include "EditModeLease.h"

#include "GraphMgr.h"
#include "UiStateMgr.h"

void EditModeLease::take(QObject *panel)
{
    UiStateMgr *state = UiStateMgr::instance();
    m_saved = state->m_modelEditMode;
    state->setModelEditMode(5, panel);
}

void EditModeLease::giveBack(QObject *panel) const
{
    UiStateMgr::instance()->setModelEditMode(m_saved, panel);
}

void beginPlacement(int renderMode)
{
    GraphMgr *g = GraphMgr::instance();
    const int picked = g->getPickedModelCnt();
    if (picked > 0 && picked < g->getModelCnt())
        g->hideUnpickedModels();
    g->setRenderMode(graph::RenderMode(renderMode));
}
