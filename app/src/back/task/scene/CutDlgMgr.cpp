/*
 * Checks that a cut or erase may start, hands the picked models and settings to a task object and
 * passes that to the task manager. There is one task object per kind, reused for each run, so its
 * arguments may be set only while no task is running.
 */
#include "CutDlgMgr.h"

#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "SceneSettings.h"
#include "TaskCut.h"
#include "TaskEraseModel.h"
#include "Singleton.h"
#include "TaskMgr.h"
#include "TextMgr.h"

CutDlgMgr* CutDlgMgr::instance()
{
    return Singleton<CutDlgMgr>::instance();
}

TaskCut& CutDlgMgr::cutTask()
{
    static TaskCut* task = new TaskCut();
    return *task;
}

TaskEraseModel& CutDlgMgr::eraseTask()
{
    static TaskEraseModel* task = new TaskEraseModel();
    return *task;
}

void CutDlgMgr::resetCutPlane()
{
    GraphMgr::instance()->removeCutPlane();
    m_planeReady = false;
}

void CutDlgMgr::processStartCut()
{
    SceneUiState* state = SceneUiState::instance();
    // Direction 0 needs a plane drawn by hand first; other directions go ahead without one.
    if (state->cutDirection() == 0 && !m_planeReady) {
        MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(449));
        return;
    }
    if (TaskMgr::instance()->isBusy()) {
        MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(471));
        return;
    }
    const bool discardLower = sceneSettings::discardZLowerPart();
    const bool moveToBase = sceneSettings::moveToBaseAfterCut();
    ModelPtrs models;
    GraphMgr::instance()->getPickedModelList(models);
    cutTask().setArgs(models, state->cutKeepPartsPos(), discardLower, moveToBase);
    TaskMgr::instance()->doTask(&cutTask());
    // Also clears the ready flag, so the next cut in direction 0 needs a new plane.
    resetCutPlane();
}

void CutDlgMgr::processStartErase()
{
    // Must come before setArgs, which would otherwise change the arguments of a running erase.
    if (TaskMgr::instance()->isBusy()) {
        MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(471));
        return;
    }
    GraphMgr* g = GraphMgr::instance();
    ModelPtrs models;
    g->getPickedModelList(models);
    eraseTask().setArgs(g->getEraserParam(), models, g->getEraserMeshInfo());
    TaskMgr::instance()->doTask(&eraseTask());
}
