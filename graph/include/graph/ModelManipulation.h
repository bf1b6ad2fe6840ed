#pragma once

#include <memory>

#include <QString>

#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/AxisArrow.h"
#include "graph/CutPlane.h"
#include "graph/RotateCircle.h"
#include "graph/ScaleBox.h"
#include "graph/Types.h"

namespace graph {

class MoveCommand;
class RotateCommand;
class ScaleCommand;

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

// The move, rotate and scale handles: turns cursor drags into live edits of
// the selected models (or, in mode 5, of the cut plane), draws the arrows and
// rings, keeps the three read-out texts and at the end of a drag records the
// edit or keeps it without an undo step. Cursor positions are viewport pixels
// with the origin at the bottom left; lengths mm, angles degrees.
class ModelManipulation {
public:
    explicit ModelManipulation(Scene* scene = nullptr);
    ~ModelManipulation();
    ModelManipulation(const ModelManipulation&) = delete;
    ModelManipulation& operator=(const ModelManipulation&) = delete;

    void setScene(Scene* scene) { m_mainScene = scene; }
    Scene* scene() const { return m_mainScene; }
    void setDraggingMode(const DraggingMode& mode);
    DraggingMode getDraggingMode() const { return m_draggingMode; }
    void setCutPlane(const std::shared_ptr<CutPlane>& plane, CutPlaneType type);
    const std::shared_ptr<CutPlane>& cutPlane() const { return m_cutPlane; }
    CutPlaneType cutPlaneType() const { return m_cutPlaneType; }

    // Places the rings again so they follow the selection after an edit.
    void update();
    void showRotateCircle();
    void hideRotateCircle();
    bool isRotateCircleShown() const { return m_rotateCircle.isShown(); }
    bool needRerenderRotateCircle() const { return m_rotateCircle.needRerender(); }
    // The ring under the cursor (0 none, 1 x, 2 y, 4 z); remembered as the
    // axis of the next rotation.
    int pickRotateAxis(const bvmesh::Vector2& cursor);
    bool isSelAxis() const { return m_pickedAxis != 0; }
    int pickedAxis() const { return m_pickedAxis; }

    void beginDrag(const bvmesh::Vector2& cursor, bool platform);
    void drag(const bvmesh::Vector2& cursor, bool vertical);
    void endDrag(bool commit);
    bool isDragging() const { return m_dragging; }
    const bvmesh::Vector2& dragStart() const { return m_dragStart; }

    void render();

    const TextInfo& textInfo(int index) const { return m_textInfo[index]; }
    void clearDragText();

    const RotateCircle& rotateCircle() const { return m_rotateCircle; }
    const AxisArrow& axisArrow() const { return m_axisArrow; }
    const ScaleBox& scaleBox() const { return m_scaleBox; }

    // Uniform factor of a scale drag whose cursor moved dy pixels up (down
    // when negative): 100 up doubles, 100 down halves, never below 0.001.
    static float scaleFactorFor(float dy);

private:
    void beginTranslating(const bvmesh::Vector2& cursor);
    void dragTranslating(const bvmesh::Vector2& cursor, bool vertical);
    void endTranslating(bool commit);
    void beginRotating(const bvmesh::Vector2& cursor, bool platform);
    void dragRotating(const bvmesh::Vector2& cursor);
    void endRotating(bool commit);
    void beginScaling(const bvmesh::Vector2& cursor);
    void dragScaling(const bvmesh::Vector2& cursor);
    void endScaling(bool commit);
    void updateTranslateText(const bvmesh::Vector3& offset);
    void updateRotateText(const bvmesh::Vector3& point, float angle);
    void updateScalingText();
    bvmesh::Vector3 get3DPositionOnXYPlane(const bvmesh::Vector2& cursor) const;
    bvmesh::Vector3 get3DPositionOnXZPlane(const bvmesh::Vector2& cursor) const;
    bool ringsApply() const;
    bool hasView() const;

    Scene* m_mainScene = nullptr;
    DraggingMode m_draggingMode = 0;
    AxisArrow m_axisArrow;
    RotateCircle m_rotateCircle{0.0f};
    ScaleBox m_scaleBox;
    bvmesh::Vector2 m_lastCursor;
    MoveCommand* m_moveCommand = nullptr;
    RotateCommand* m_rotateCommand = nullptr;
    ScaleCommand* m_scaleCommand = nullptr;
    TextInfo m_textInfo[3];
    bool m_verticalStarted = false;
    bvmesh::Vector3 m_startPoint{0.0f, 0.0f, 0.0f};
    bvmesh::Vector3 m_lastPoint{0.0f, 0.0f, 0.0f};
    int m_pickedAxis = 0;
    double m_beginAngle = 0.0;
    bool m_platformAfterRotate = true;
    bool m_cutPlaneDrag = false;
    std::shared_ptr<CutPlane> m_cutPlane;
    CutPlaneType m_cutPlaneType = CPT_NONE;
    bool m_dragging = false;
    bvmesh::Vector2 m_dragStart;
};

}  // namespace graph
