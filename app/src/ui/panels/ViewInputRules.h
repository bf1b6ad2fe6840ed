#pragma once

#include <QRect>
#include <QString>
#include <QVector>
#include <Qt>

#include <functional>

// The rules by which the 3D view turns mouse, wheel and key input into scene
// operations, kept free of widgets so every rung can be checked in a table.
namespace viewInput {

// Control and Shift count only when they are the whole modifier set.
bool isControl(Qt::KeyboardModifiers m);
bool isShift(Qt::KeyboardModifiers m);

// Pick mode set at a left press: 1 toggles (Control), 0 replaces.
int pressPickMode(Qt::KeyboardModifiers m);

// What a left press does in the support-editing mode (render mode 2).
enum class SupportPress { Nothing, AddSupport, DeleteSupport, PickOnly };
SupportPress supportPress(bool busy, bool control, bool hit);

// What a hover does in the support-editing mode; hit is only asked for
// when Control is not held.
enum class SupportHover { Nothing, ResetPreview, PreviewWithSupport, PreviewBandOnly };
SupportHover supportHover(bool control, bool busy, const std::function<bool()> &hit);

// Camera move of the last drag rung.
enum class Camera { NotConsumed, Pan, Orbit };
Camera cameraMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers m, bool pressHit, int editMode);

// Inputs of the drag ladder, read at one mouse move.
struct DragInput {
    bool draggingModel = false;
    bool drawingPickRect = false;
    bool draggingCutPlane = false;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int renderMode = 0;
    bool busy = false;
    int editMode = 0;
    int rotateMode = 0;
    int pickedCount = 0;
    bool selAxis = false;
    bool pressHit = false;
    // A hover pick at the cursor; asked only where the ladder needs it.
    std::function<bool()> hoverHit;
};

enum class DragRung {
    NotConsumed,
    DragModel,          // continue a model drag
    MovePickRect,       // continue the pick rectangle
    DragCutPlane,       // continue a cut-plane drag
    BeginPickRect,      // Control + left: start the pick rectangle
    BeginModelDrag,     // start dragging the picked models
    BeginCutPlaneDrag,  // start dragging the cut plane
    Pan,
    Orbit,
};
DragRung dragRung(const DragInput &in);

// Whether a model or cut-plane drag is held to the vertical.
bool verticalDrag(Qt::KeyboardModifiers m, int pickedSupportCount, int editMode, int cutDir);

// Zoom factor of one wheel turn: 1.1 per notch of 120, fractions for the
// finer steps of smooth wheels and touch pads.
float wheelFactor(int delta);

// A drag read-out of the 3D view: y is the baseline in GL pixels (origin at
// the bottom); box is the text's bounding rectangle at y 0.
struct ReadOut {
    int y = 0;
    QRect box;
};
// Moves the read-outs apart so their boxes do not overlap vertically; the
// items end sorted by ascending y.
void adjustReadOuts(QVector<ReadOut> &items);

// Why a click while placing drain holes (render mode 3) or labels (4) placed
// nothing: the text-table id of the note to show, or -1 when something was
// placed or the mode places nothing.
int placementNote(int renderMode, bool placed, bool emptyLabelText);

}  // namespace viewInput
