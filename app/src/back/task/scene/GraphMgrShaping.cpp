// The façade's cut-plane and eraser operations: each hands one call to the
// edit manager and announces what the view must show again.
#include "GraphMgr.h"

#include "graph/EditManager.h"

void GraphMgr::addCutPlane(graph::CutPlaneType type)
{
    m_edit->addCutPlane(type);
    emit cutPosChanged();
    emit sceneUpdated();
}

bool GraphMgr::getCutPlanePos(float& x, float& y, float& z) { return m_edit->getCutPlaneInfo(x, y, z); }

void GraphMgr::moveCutPlane(float dx, float dy, float dz)
{
    // False means the plane did not move, so neither the position display nor the view is
    // refreshed.
    if (!m_edit->translateCutPlane(dx, dy, dz))
        return;
    emit cutPosChanged();
    emit sceneUpdated();
}

void GraphMgr::rotateCutPlane(float ax, float ay, float az, float degrees)
{
    if (!m_edit->rotateCutPlane(ax, ay, az, degrees))
        return;
    emit cutPosChanged();
    emit sceneUpdated();
}

bool GraphMgr::beginDragCutPlane(float x, float y) { return m_edit->beginDragCutPlane(x, y); }

void GraphMgr::dragCutPlane(float x, float y, bool vertical)
{
    // No result is checked here, so every drag step announces the position and redraws, unlike
    // moveCutPlane and rotateCutPlane.
    m_edit->dragCutPlane(x, y, vertical);
    emit cutPosChanged();
    emit sceneUpdated();
}

void GraphMgr::endDragCutPlane()
{
    // Only a redraw follows, since each dragCutPlane step has already announced the position it
    // reached.
    m_edit->endDragCutPlane();
    emit sceneUpdated();
}

// Starting a drag announces nothing; the redraws come from dragEraser and endDragEraser.
void GraphMgr::beginDragEraser(int x, int y) { m_edit->beginDragEraser(x, y); }

void GraphMgr::dragEraser(int x, int y, bool vertical)
{
    m_edit->dragEraser(x, y, vertical);
    emit sceneUpdated();
}

void GraphMgr::endDragEraser()
{
    m_edit->endDragEraser();
    emit sceneUpdated();
}
