/*
 * Decides what a press, hover, drag or wheel turn means from plain arguments, keeping no state
 * between calls. dragRung() tests its rungs from top to bottom, the first match wins, and what is
 * left goes to cameraMove(). Modifiers are compared as a whole set, so Control with Shift counts
 * as neither.
 */
#include "ViewInputRules.h"

#include <algorithm>
#include <cmath>

namespace viewInput {

bool isControl(Qt::KeyboardModifiers m)
{
    return m == Qt::ControlModifier;
}

bool isShift(Qt::KeyboardModifiers m)
{
    return m == Qt::ShiftModifier;
}

int pressPickMode(Qt::KeyboardModifiers m)
{
    return isControl(m) ? 1 : 0;
}

SupportPress supportPress(bool busy, bool control, bool hit)
{
    if (busy)
        return SupportPress::Nothing;
    if (control)
        return SupportPress::PickOnly;
    return hit ? SupportPress::DeleteSupport : SupportPress::AddSupport;
}

// The hit is asked before busy is looked at, so a support preview is reset even while busy. An
// empty function counts as a miss.
SupportHover supportHover(bool control, bool busy, const std::function<bool()> &hit)
{
    if (control)
        return busy ? SupportHover::Nothing : SupportHover::PreviewBandOnly;
    if (hit && hit())
        return SupportHover::ResetPreview;
    return busy ? SupportHover::Nothing : SupportHover::PreviewWithSupport;
}

Camera cameraMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers m, bool pressHit, int editMode)
{
    const bool shift = isShift(m);
    // A left drag moves the camera only if the press hit nothing and edit mode 4 is off; the other
    // buttons ignore both.
    const bool free = !pressHit && editMode != 4;
    if (buttons == Qt::LeftButton)
        return free ? (shift ? Camera::Orbit : Camera::Pan) : Camera::NotConsumed;
    if (buttons == Qt::MiddleButton)
        return Camera::Pan;
    if (buttons == Qt::RightButton)
        return shift ? Camera::Pan : Camera::Orbit;
    return Camera::NotConsumed;
}

DragRung dragRung(const DragInput &in)
{
    if (in.draggingModel)
        return DragRung::DragModel;
    if (in.drawingPickRect)
        return DragRung::MovePickRect;
    if (in.draggingCutPlane)
        return DragRung::DragCutPlane;
    const bool left = in.buttons == Qt::LeftButton;
    // When no rectangle starts, control falls through to the rungs below, down to the camera.
    if (isControl(in.modifiers) && left) {
        if (in.renderMode == 0 || (in.renderMode == 2 && !(in.hoverHit && in.hoverHit())))
            return DragRung::BeginPickRect;
    }
    // If this fails only because of busy, a press on a model yields NotConsumed, while a press on
    // an axis alone pans.
    if (!in.busy && left && in.editMode >= 1 && in.editMode <= 3 && in.renderMode == 0 && in.pickedCount > 0
        && in.rotateMode == 0 && (in.selAxis || in.pressHit))
        return DragRung::BeginModelDrag;
    if (left && in.editMode == 4 && in.pickedCount > 0)
        return DragRung::BeginCutPlaneDrag;
    switch (cameraMove(in.buttons, in.modifiers, in.pressHit, in.editMode)) {
    case Camera::Pan:
        return DragRung::Pan;
    case Camera::Orbit:
        return DragRung::Orbit;
    default:
        return DragRung::NotConsumed;
    }
}

bool verticalDrag(Qt::KeyboardModifiers m, int pickedSupportCount, int editMode, int cutDir)
{
    return (isShift(m) && pickedSupportCount <= 0) || (editMode == 4 && cutDir == 3);
}

// Powers make steps add up: two turns of 60 multiply to 1.1, and -120 undoes 120.
float wheelFactor(int delta)
{
    return std::pow(1.1f, float(delta) / 120.0f);
}

void adjustReadOuts(QVector<ReadOut> &items)
{
    if (items.size() < 2)
        return;
    std::stable_sort(items.begin(), items.end(), [](const ReadOut &a, const ReadOut &b) { return a.y < b.y; });
    auto boxOf = [](const ReadOut &r) { return r.box.translated(0, r.y); };
    const QRect b0 = boxOf(items[0]);
    const QRect b1 = boxOf(items[1]);
    if (items.size() == 2) {
        if (b0.intersects(b1)) {
            // Each box takes half the overlap, in whole pixels: boxes 75..94 and 85..104 give (94
            // - 85) / 2 = 4, so baselines 90 and 100 become 86 and 104.
            const int d = (b0.bottom() - b1.top()) / 2;
            items[0].y -= d;
            items[1].y += d;
        }
        return;
    }
    const QRect b2 = boxOf(items[2]);
    // The middle item stays put: baselines 90, 100 and 110 with such boxes become 81, 100 and 119.
    if (b0.intersects(b1))
        items[0].y += b1.top() - b0.bottom();
    if (b2.intersects(b1))
        items[2].y += b1.bottom() - b2.top();
}

int placementNote(int renderMode, bool placed, bool emptyLabelText)
{
    if (placed || (renderMode != 3 && renderMode != 4))
        return -1;
    if (renderMode == 4 && emptyLabelText)
        return 504;  // the label text is empty
    return 503;      // the click missed every model
}

}  // namespace viewInput
