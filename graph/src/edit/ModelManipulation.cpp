/*
 * Turns cursor drags into move, rotate and scale commands for the picked models or the cut plane,
 * and shows arrows, rings, a box and text while the drag runs. beginDrag() creates a command with
 * no effect, each drag() cancels it, writes the new total and starts it again, and endDrag() hands
 * it to the command manager or deletes it. The mode number selects the path: 1 moves, 2 rotates, 3
 * scales, while 4 and 5 rotate if a ring was picked and move otherwise, 5 acting on the cut plane.
 * For those two, pickRotateAxis() has to run before beginDrag().
 */
#include "graph/ModelManipulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bvmesh/Math.h"
#include "graph/ColorManager.h"
#include "graph/Command.h"
#include "graph/EditCommand.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }
bool nothingPicked() { return picks()->getModel().empty(); }

bool finite(const bvmesh::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

const Color kAxisColors[3] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
const char* const kAxisTexts[3] = {"X = %1mm", "Y = %1mm", "Z = %1mm"};

void setText(TextInfo& info, const bvmesh::Vector3& viewport, const QString& text, const Color& colour)
{
    info.x = static_cast<int>(viewport.x);
    info.y = static_cast<int>(viewport.y);
    info.text = text;
    info.color[0] = colour.r;
    info.color[1] = colour.g;
    info.color[2] = colour.b;
}

// Formats with two decimals: axis 0 and 12.5 give "X = 12.50mm".
QString millimetres(int axis, float value) { return QString(kAxisTexts[axis]).arg(value, 0, 'f', 2); }

}  // namespace

ModelManipulation::ModelManipulation(Scene* scene) : m_mainScene(scene)
{
    m_rotateCircle.hide();
    m_scaleBox.setVisible(false);
}

// A command is still held here only if its drag never ended; committed ones belong to the command
// manager and their pointers are null.
ModelManipulation::~ModelManipulation()
{
    delete m_moveCommand;
    delete m_rotateCommand;
    delete m_scaleCommand;
}

bool ModelManipulation::hasView() const { return m_mainScene && m_mainScene->camera(); }

bool ModelManipulation::ringsApply() const { return m_draggingMode == 2 || m_draggingMode == 4 || m_draggingMode == 5; }

void ModelManipulation::setDraggingMode(const DraggingMode& mode)
{
    m_draggingMode = mode;
    if (!ringsApply())
        hideRotateCircle();
    else if (!nothingPicked())
        showRotateCircle();
}

void ModelManipulation::setCutPlane(const std::shared_ptr<CutPlane>& plane, CutPlaneType type)
{
    if (plane == m_cutPlane)
        return;
    m_cutPlane = plane;
    m_cutPlaneType = type;
}

void ModelManipulation::update()
{
    if (ringsApply())
        showRotateCircle();
}

void ModelManipulation::showRotateCircle()
{
    if (!ringsApply())
        return;
    const auto& models = picks()->getModel();
    const bvmesh::AABB box =
        m_draggingMode == 5 && m_cutPlane ? m_cutPlane->aabb() : picks()->getModelAABB();
    int mask = 0;
    // A single slice model among the picked ones is enough to limit the rings to the Z ring.
    for (const auto& m : models)
        if (PublicFunc::isSlcModel(m))
            mask = RotateCircle::AxisZRing;
    Scene* s = m_mainScene ? m_mainScene : Scene::instance();
    const bvmesh::Vector3 platform = s->baseFrame().getFrameSize();
    const float ball = ColorManager::instance()->m_rotationBallRadius;
    const float diagonal = box.isValid() ? box.getSize().length() : 0.0f;
    // The rings clear the box by the ball radius but never get smaller than a sixth of the longer
    // platform side. With a 192 x 120 platform and a ball of 5, a diagonal of 100 gives max(32,
    // 55) = 55, and a diagonal of 40 gives max(32, 25) = 32.
    const float radius = std::max(std::max(platform.x, platform.y) / 6.0f, diagonal / 2.0f + ball);
    m_rotateCircle.setRadius(radius);
    m_rotateCircle.setCenter(box.isValid() ? box.getCenter() : bvmesh::Vector3(0.0f, 0.0f, 0.0f));
    m_rotateCircle.show(mask);
}

void ModelManipulation::hideRotateCircle() { m_rotateCircle.hide(); }

void ModelManipulation::render()
{
    if (nothingPicked())
        return;
    m_axisArrow.render();
    m_rotateCircle.setSize(ColorManager::instance()->m_rotationBallRadius);
    m_rotateCircle.render();
}

int ModelManipulation::pickRotateAxis(const bvmesh::Vector2& cursor)
{
    if (!m_rotateCircle.isShown() || !hasView())
        return 0;
    int viewport[4];
    m_mainScene->getViewport(viewport);
    // Kept as well as returned, because in modes 4 and 5 beginDrag() and drag() choose between
    // turning and moving by this value.
    m_pickedAxis = m_rotateCircle.pointPick(cursor, m_mainScene->getFullViewMatrix(),
                                            m_mainScene->projectionMatrix(), viewport);
    return m_pickedAxis;
}

// ---- the drag ----------------------------------------------------------------

void ModelManipulation::beginDrag(const bvmesh::Vector2& cursor, bool platform)
{
    if (nothingPicked())
        return;
    m_lastCursor = cursor;
    m_dragStart = cursor;
    m_dragging = true;
    // Fixed for the whole drag, so that begin, drag and end agree on whether the plane or the
    // models are being moved.
    m_cutPlaneDrag = m_draggingMode == 5;
    switch (m_draggingMode) {
    case 1:
        beginTranslating(cursor);
        break;
    case 2:
        beginRotating(cursor, platform);
        break;
    case 3:
        beginScaling(cursor);
        break;
    case 4:
    case 5:
        beginRotating(cursor, platform);
        if (m_pickedAxis == 0)
            beginTranslating(cursor);
        break;
    default:
        break;
    }
}

void ModelManipulation::drag(const bvmesh::Vector2& cursor, bool vertical)
{
    if (nothingPicked())
        return;
    switch (m_draggingMode) {
    case 1:
        dragTranslating(cursor, vertical);
        break;
    case 2:
        dragRotating(cursor);
        break;
    case 3:
        dragScaling(cursor);
        break;
    case 4:
    case 5:
        if (m_pickedAxis != 0)
            dragRotating(cursor);
        else
            dragTranslating(cursor, vertical);
        break;
    default:
        break;
    }
}

void ModelManipulation::endDrag(bool commit)
{
    if (nothingPicked())
        return;
    switch (m_draggingMode) {
    case 1:
        endTranslating(commit);
        break;
    case 2:
        endRotating(commit);
        break;
    case 3:
        endScaling(commit);
        break;
    case 4:
    case 5:
        // Only one of the two has a command to finish. The other finds a null pointer and just
        // resets its display, so there is no need to ask which kind of drag it was.
        endTranslating(commit);
        endRotating(commit);
        break;
    default:
        break;
    }
    clearDragText();
    m_dragging = false;
}

void ModelManipulation::clearDragText()
{
    for (TextInfo& t : m_textInfo)
        t = TextInfo();
}

// ---- move --------------------------------------------------------------------

bvmesh::Vector3 ModelManipulation::get3DPositionOnXYPlane(const bvmesh::Vector2& cursor) const
{
    // Without a view (no camera yet) no cursor meets the plane.
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (!hasView())
        return bvmesh::Vector3(none, none, none);
    // A view ray along the floor never meets the drag plane; the plane
    // projection would answer with the far end of the ray, a jump to the
    // platform's edge.
    bvmesh::Vector3 direction = m_mainScene->getSceneRay(cursor).direction;
    const float length = direction.length();
    // Dividing by the length makes the limit an angle, whatever the scale of the ray. The negated
    // comparison also catches a NaN length, which a plain "length <= 0" would let through.
    if (!(length > 0.0f) || std::fabs(direction.z / length) < 1e-4f)
        return bvmesh::Vector3(none, none, none);
    return m_mainScene->getPointOnXYPlane(cursor, picks()->getModelAABB().min.z, true);
}

bvmesh::Vector3 ModelManipulation::get3DPositionOnXZPlane(const bvmesh::Vector2& cursor) const
{
    if (!hasView()) {
        const float none = std::numeric_limits<float>::quiet_NaN();
        return bvmesh::Vector3(none, none, none);
    }
    // Gives the scene point under the cursor at the view depth of the picked box's centre, not a
    // true intersection with a plane. dragTranslating() uses only its z. The cursor is cut to
    // whole pixels.
    const float depth = m_mainScene->sceneToViewport(picks()->getModelAABB().getCenter()).z;
    return m_mainScene->viewportToScene(static_cast<int>(cursor.x), static_cast<int>(cursor.y), depth);
}

void ModelManipulation::beginTranslating(const bvmesh::Vector2& cursor)
{
    const bvmesh::Vector3 q = get3DPositionOnXYPlane(cursor);
    // A view ray that never meets the drag plane gives no start: the drag
    // then does nothing rather than moving by an undefined amount.
    if (!finite(q))
        return;
    const bvmesh::Vector3 zero(0.0f, 0.0f, 0.0f);
    delete m_moveCommand;
    if (m_cutPlaneDrag)
        m_moveCommand = m_cutPlane ? new MoveCommand(m_cutPlane, zero) : nullptr;
    else
        m_moveCommand = new MoveCommand(picks()->getModel(), zero);
    // The start height is 0 and not the height of the plane, since only differences from the start
    // count. The first vertical step replaces it with a real reading.
    m_startPoint = m_lastPoint = bvmesh::Vector3(q.x, q.y, 0.0f);
    m_verticalStarted = false;
    bvmesh::Vector3 origin;
    if (m_cutPlaneDrag && m_cutPlane) {
        origin = m_cutPlane->aabb().getCenter();
    } else {
        const bvmesh::AABB box = picks()->getModelAABB();
        const bvmesh::Vector3 c = box.getCenter();
        origin = bvmesh::Vector3(c.x, c.y, box.min.z);
    }
    m_axisArrow.setOrigin(origin);
    m_axisArrow.setExtents(zero);
    m_axisArrow.setVisible(true);
}

// Works out the total offset since the drag began, not the step since the last call. A horizontal
// step takes x and y from the cursor and keeps the height reached so far; a vertical step keeps x
// and y and changes the height, so both kinds can be mixed in one drag.
void ModelManipulation::dragTranslating(const bvmesh::Vector2& cursor, bool vertical)
{
    bvmesh::Vector3 start = m_startPoint;
    bvmesh::Vector3 last = m_lastPoint;
    bvmesh::Vector3 next;
    bvmesh::Vector3 offset;
    if (!vertical) {
        const bvmesh::Vector3 q = get3DPositionOnXYPlane(cursor);
        if (!finite(q))
            return;
        next = bvmesh::Vector3(q.x, q.y, last.z);
        offset = bvmesh::Vector3(q.x - start.x, q.y - start.y, last.z - start.z);
    } else {
        const bvmesh::Vector3 q = get3DPositionOnXZPlane(cursor);
        if (!finite(q))
            return;
        // The first vertical step only sets the reference height, so its rise is 0 and the model
        // does not jump. It is done on local copies, and an unusable reading leaves the members as
        // they were.
        if (!m_verticalStarted) {
            start.z = last.z = q.z;
        }
        next = bvmesh::Vector3(last.x, last.y, q.z);
        const float rise = std::fabs(q.z - last.z);
        // The size of the step comes from the scene and its sign from the cursor, with growing y
        // meaning up. With start.z = 5, last.z = 8 and q.z = 10, a growing y gives 3 + 2 = 5.
        const float dz = cursor.y - m_lastCursor.y > 0.001f ? rise : -rise;
        offset = bvmesh::Vector3(last.x - start.x, last.y - start.y, (last.z - start.z) + dz);
        if (!finite(offset))
            return;
        m_verticalStarted = true;
        m_startPoint = start;
    }
    // A plane across one axis moves only along that axis: with CPT_AXIS_Y an offset of (3, 4, 5)
    // becomes (0, 4, 0).
    if (m_cutPlane) {
        switch (m_cutPlaneType) {
        case CPT_AXIS_X:
            offset = bvmesh::Vector3(offset.x, 0.0f, 0.0f);
            break;
        case CPT_AXIS_Y:
            offset = bvmesh::Vector3(0.0f, offset.y, 0.0f);
            break;
        case CPT_AXIS_Z:
            offset = bvmesh::Vector3(0.0f, 0.0f, offset.z);
            break;
        default:
            break;
        }
    }
    // The plane projection reports a miss with the zero vector.
    if (m_moveCommand && next.length() > 0.001f) {
        // cancel() has to come before the new offset is written, so that it takes back the same
        // offset the last start() applied. Otherwise the steps would add up.
        m_moveCommand->cancel();
        m_moveCommand->m_offset = offset;
        m_moveCommand->start();
        updateTranslateText(offset);
    }
    m_lastPoint = next;
    m_lastCursor = cursor;
    m_axisArrow.setExtents(offset);
    hideRotateCircle();
}

void ModelManipulation::updateTranslateText(const bvmesh::Vector3& offset)
{
    if (!hasView())
        return;
    const float c[3] = {offset.x, offset.y, offset.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(c[axis]) <= 0.001f)
            continue;
        // Each label sits at the tip of its own axis arrow, measured from the arrow's origin.
        bvmesh::Vector3 end = m_axisArrow.m_origin;
        if (axis == 0)
            end.x += c[axis];
        else if (axis == 1)
            end.y += c[axis];
        else
            end.z += c[axis];
        setText(m_textInfo[axis], m_mainScene->sceneToViewport(end), millimetres(axis, c[axis]), kAxisColors[axis]);
    }
}

void ModelManipulation::endTranslating(bool commit)
{
    if (m_moveCommand) {
        // The manager takes over the command, so the pointer is only cleared. The flag is false
        // because the move is already applied. Without commit the command is deleted with no
        // cancel(), which leaves the models where they were dragged but records nothing.
        if (commit)
            commands()->callCommand(m_moveCommand, false);
        else
            delete m_moveCommand;
        m_moveCommand = nullptr;
    }
    m_axisArrow.setVisible(false);
    showRotateCircle();
}

// ---- rotate ------------------------------------------------------------------

void ModelManipulation::beginRotating(const bvmesh::Vector2& cursor, bool platform)
{
    const int axis = m_rotateCircle.axis();
    Circle* ring = m_rotateCircle.activeCircle();
    if (axis == 0 || !ring)
        return;
    bvmesh::Vector3 point;
    float angle = 0.0f;
    // A ring seen edge-on gives no angle to start from.
    if (!ring->getIntersectPointAndDegree(cursor, point, angle) || !std::isfinite(angle))
        return;
    m_rotateCircle.showAngleArc();
    m_rotateCircle.setBeginAngleArc(angle);
    m_beginAngle = angle;
    bvmesh::Vector3 vector(0.0f, 0.0f, 1.0f);
    if (axis == RotateCircle::AxisXRing)
        vector = bvmesh::Vector3(-1.0f, 0.0f, 0.0f);
    else if (axis == RotateCircle::AxisYRing)
        vector = bvmesh::Vector3(0.0f, 1.0f, 0.0f);
    delete m_rotateCommand;
    m_rotateCommand = nullptr;
    if (m_cutPlaneDrag) {
        if (m_cutPlane)
            m_rotateCommand = new RotateCommand(m_cutPlane, vector, 0.0f);
    } else {
        m_rotateCommand = new RotateCommand(picks()->getModel(), vector, 0.0f);
        // Dropping to the platform during the drag would shift the models at every step. The wish
        // is kept in m_platformAfterRotate and put back by endRotating().
        if (platform)
            m_rotateCommand->m_toPlatform = false;
        m_platformAfterRotate = platform;
    }
}

void ModelManipulation::dragRotating(const bvmesh::Vector2& cursor)
{
    Circle* ring = m_rotateCircle.activeCircle();
    if (!m_rotateCommand || !ring)
        return;
    bvmesh::Vector3 point;
    float reading = 0.0f;
    // Edge-on ring: no reading, so this step turns nothing.
    if (!ring->getIntersectPointAndDegree(cursor, point, reading) || !std::isfinite(reading) || !finite(point))
        return;
    const double end = m_rotateCircle.advanceEndAngle(reading);
    // The turn since the start, in degrees, brought back by one full circle if it passes 360
    // either way: from 10 to an end angle of 380 is 370, which becomes 10. Exactly 360 is kept.
    float angle = static_cast<float>(end - m_beginAngle);
    if (angle > 360.0f)
        angle -= 360.0f;
    else if (angle < -360.0f)
        angle += 360.0f;
    if (!m_cutPlaneDrag && !m_platformAfterRotate)
        m_rotateCommand->m_toPlatform = false;
    m_rotateCommand->cancel();
    // The command works in radians, while the ring readings and the text use degrees.
    m_rotateCommand->m_angle = angle * bvmesh::Math::deg2Rad;
    m_rotateCommand->start();
    updateRotateText(point, angle);
}

void ModelManipulation::updateRotateText(const bvmesh::Vector3& point, float angle)
{
    if (!hasView())
        return;
    int index = -1;
    switch (m_rotateCircle.axis()) {
    case RotateCircle::AxisXRing:
        index = 0;
        break;
    case RotateCircle::AxisYRing:
        index = 1;
        break;
    case RotateCircle::AxisZRing:
        index = 2;
        break;
    default:
        return;
    }
    const QString text = QString("%1").arg(angle, 0, 'f', 2) + QChar(0x00B0);
    // The point on the ring is relative to its centre, so the centre is added before projecting.
    setText(m_textInfo[index], m_mainScene->sceneToViewport(m_rotateCircle.center() + point), text,
            m_rotateCircle.getRotateAxisColor());
}

void ModelManipulation::endRotating(bool commit)
{
    if (m_rotateCommand) {
        // The turn is taken back so that it can be done once more with the final platform setting.
        // On commit this happens through callCommand(), with true because the command is undone at
        // this moment; without commit, start() restores the turn and the command is dropped
        // unrecorded.
        m_rotateCommand->cancel();
        if (!m_cutPlaneDrag)
            m_rotateCommand->m_toPlatform = m_platformAfterRotate;
        if (commit) {
            commands()->callCommand(m_rotateCommand, true);
        } else {
            m_rotateCommand->start();
            delete m_rotateCommand;
        }
        m_rotateCommand = nullptr;
    }
    const int axis = m_rotateCircle.axis();
    if (axis == RotateCircle::AxisXRing || axis == RotateCircle::AxisYRing || axis == RotateCircle::AxisZRing)
        m_rotateCircle.hideAngleArc();
}

// ---- scale -------------------------------------------------------------------

float ModelManipulation::scaleFactorFor(float dy)
{
    // Equal distances up and down cancel out: dy = 50 gives 1.5, and dy = -50 gives 1 / 1.5, about
    // 0.667. A linear formula would reach 0 at -100 and turn negative below it, whereas this one
    // only approaches 0 and is held at 0.001.
    const float f = dy >= -0.001f ? 1.0f + 0.01f * dy : 1.0f / (1.0f - 0.01f * dy);
    return std::max(f, 0.001f);
}

void ModelManipulation::beginScaling(const bvmesh::Vector2&)
{
    m_scaleBox.setBox(picks()->getModelAABB());
    m_scaleBox.setVisible(true);
    delete m_scaleCommand;
    m_scaleCommand = new ScaleCommand(picks()->getModel(), bvmesh::Vector3(1.0f, 1.0f, 1.0f));
}

void ModelManipulation::dragScaling(const bvmesh::Vector2& cursor)
{
    if (!m_scaleCommand)
        return;
    // Measured from the start of the drag, because scaling never updates m_lastCursor. The factor
    // is therefore a total one, and cancel() must restore the original size before it is applied.
    const float dy = cursor.y - m_lastCursor.y;
    if (!std::isfinite(dy))
        return;
    m_scaleCommand->cancel();
    const float f = scaleFactorFor(dy);
    m_scaleCommand->m_factors = bvmesh::Vector3(f, f, f);
    m_scaleCommand->start();
    // Read again after start(), since both the box and the lengths in the text are to show the
    // scaled size.
    m_scaleBox.setBox(picks()->getModelAABB());
    updateScalingText();
}

void ModelManipulation::updateScalingText()
{
    if (!hasView())
        return;
    const bvmesh::AABB& b = m_scaleBox.box();
    const bvmesh::Vector3 lo = b.min, hi = b.max;
    // Each length is written at the middle of a box edge that runs along its axis.
    setText(m_textInfo[0], m_mainScene->sceneToViewport(bvmesh::Vector3((lo.x + hi.x) / 2, lo.y, hi.z)),
            millimetres(0, hi.x - lo.x), kAxisColors[0]);
    setText(m_textInfo[1], m_mainScene->sceneToViewport(bvmesh::Vector3(lo.x, (lo.y + hi.y) / 2, hi.z)),
            millimetres(1, hi.y - lo.y), kAxisColors[1]);
    setText(m_textInfo[2], m_mainScene->sceneToViewport(bvmesh::Vector3(lo.x, lo.y, (lo.z + hi.z) / 2)),
            millimetres(2, hi.z - lo.z), kAxisColors[2]);
}

void ModelManipulation::endScaling(bool commit)
{
    if (m_scaleCommand) {
        // As with a move, the scale is already in effect, so the manager gets the command with
        // false and owns it from then on.
        if (commit)
            commands()->callCommand(m_scaleCommand, false);
        else
            delete m_scaleCommand;
        m_scaleCommand = nullptr;
    }
    m_scaleBox.setVisible(false);
}

}  // namespace graph
