#pragma once

#include <memory>

#include <QString>

#include "bvmesh/Vector2.h"
#include "graph/CutPlane.h"
#include "graph/Types.h"

namespace graph {

// Handle mode: 0 none, 1 move, 2 rotate, 3 scale, 4 rotate on a ring else
// move, 5 as 4 on the cut plane.
typedef int DraggingMode;

// One read-out text of a drag, anchored at a viewport point; an empty text
// is not shown.
struct TextInfo {
    int x = 0;
    int y = 0;
    QString text;
    float color[3] = {0.0f, 0.0f, 0.0f};
};

// The move, rotate and scale handles as the edit manager drives them: the
// mode, the drag protocol and the read-outs. This form keeps the protocol's
// state; the screen geometry of the drags (rings, arrows, drag planes) comes
// with the handles' drawing.
class ModelManipulation {
public:
    explicit ModelManipulation(Scene* scene = nullptr) : m_mainScene(scene) {}
    ModelManipulation(const ModelManipulation&) = delete;
    ModelManipulation& operator=(const ModelManipulation&) = delete;

    void setScene(Scene* scene) { m_mainScene = scene; }
    Scene* scene() const { return m_mainScene; }
    void setDraggingMode(const DraggingMode& mode) { m_draggingMode = mode; }
    DraggingMode getDraggingMode() const { return m_draggingMode; }
    void setCutPlane(const std::shared_ptr<CutPlane>& plane, CutPlaneType type);
    const std::shared_ptr<CutPlane>& cutPlane() const { return m_cutPlane; }
    CutPlaneType cutPlaneType() const { return m_cutPlaneType; }

    // Follows the selection after an edit.
    void update() { ++m_updateCount; }
    int updateCount() const { return m_updateCount; }
    bool isSelAxis() const { return m_pickedAxis != 0; }

    void beginDrag(const bvmesh::Vector2& cursor, bool platform);
    void drag(const bvmesh::Vector2& cursor, bool vertical);
    void endDrag(bool commit);
    bool isDragging() const { return m_dragging; }
    const bvmesh::Vector2& dragStart() const { return m_dragStart; }
    int dragSteps() const { return m_dragSteps; }

    // Drawing and ring picks; the rings are not shown in this form.
    void render() {}
    void showRotateCircle() {}
    void hideRotateCircle() {}
    bool isRotateCircleShown() const { return false; }
    bool needRerenderRotateCircle() const { return false; }
    int pickRotateAxis(const bvmesh::Vector2&) { return m_pickedAxis; }

    const TextInfo& textInfo(int index) const { return m_textInfo[index]; }
    void clearDragText();

private:
    Scene* m_mainScene = nullptr;
    DraggingMode m_draggingMode = 0;
    int m_pickedAxis = 0;
    std::shared_ptr<CutPlane> m_cutPlane;
    CutPlaneType m_cutPlaneType = CPT_NONE;
    TextInfo m_textInfo[3];
    bool m_dragging = false;
    bvmesh::Vector2 m_dragStart;
    int m_dragSteps = 0;
    int m_updateCount = 0;
};

}  // namespace graph
