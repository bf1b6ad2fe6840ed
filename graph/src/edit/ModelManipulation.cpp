#include "graph/ModelManipulation.h"

namespace graph {

void ModelManipulation::setCutPlane(const std::shared_ptr<CutPlane>& plane, CutPlaneType type)
{
    if (plane == m_cutPlane)
        return;
    m_cutPlane = plane;
    m_cutPlaneType = type;
}

void ModelManipulation::beginDrag(const bvmesh::Vector2& cursor, bool)
{
    m_dragging = true;
    m_dragStart = cursor;
    m_dragSteps = 0;
}

void ModelManipulation::drag(const bvmesh::Vector2&, bool)
{
    if (m_dragging)
        ++m_dragSteps;
}

void ModelManipulation::endDrag(bool) { m_dragging = false; }

void ModelManipulation::clearDragText()
{
    for (TextInfo& t : m_textInfo)
        t = TextInfo();
}

}  // namespace graph
