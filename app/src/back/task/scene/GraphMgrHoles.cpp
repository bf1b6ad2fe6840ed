// The façade's drain-hole and label operations on the GUI thread: each
// hands one call to the edit manager and announces what changed.
#include "GraphMgr.h"

#include "graph/EditManager.h"
#include "graph/ModelManager.h"

// A nonzero result means the scene did not change, so nothing is announced. The cut plane and
// support calls of the edit manager report success the other way round, as true.
void GraphMgr::addHole(int x, int y, const graph::HoleParam& param, bool preview)
{
    if (m_edit->addHole(x, y, param, preview) != 0)
        return;
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
    emit holeCntChanged();
}

void GraphMgr::removeHole(int x, int y)
{
    if (m_edit->removeHole(x, y) != 0)
        return;
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit holeCntChanged();
}

void GraphMgr::resetPreviewedHole()
{
    // Dropping a preview only redraws; no project signal goes out.
    m_edit->resetPreviewHole();
    emit sceneUpdated();
}

int GraphMgr::getPickedModelHoleCnt() { return m_edit->getPickedModelHoleCount(); }

void GraphMgr::addFontModel(int x, int y, const graph::FontModelParam& param, bool preview)
{
    if (param.text.isEmpty())
        return;
    m_edit->addFontModel(x, y, param, preview);
    emit sceneUpdated();
    // A preview is only drawn. The project state and the label count are announced once the label
    // is placed for good.
    if (preview)
        return;
    emit projStateUpdated();
    emit projEdited();
    emit fontModelCntChanged();
}

void GraphMgr::removeFontModels()
{
    // Passes the whole model list, not just the picked models; a nonzero result ends the call
    // without any signal.
    if (m_edit->removeFontModels(m_model->getModels()) != 0)
        return;
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
}
