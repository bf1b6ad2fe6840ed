// The input rules of the 3D view: the drag ladder by render mode and editing
// state, the camera table, support clicks and hovers, the vertical flag, the
// wheel zoom factor and the spreading of overlapping read-outs.

#include "ViewInputRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace viewInput;

namespace {

DragInput drag(Qt::MouseButtons buttons, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    DragInput in;
    in.buttons = buttons;
    in.modifiers = m;
    return in;
}

}  // namespace

TEST(ViewInputRules, CameraTableByButtonsAndModifiers)
{
    struct Case {
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
        bool pressHit;
        int editMode;
        Camera move;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, false, 0, Camera::Pan},
        {Qt::LeftButton, Qt::NoModifier, true, 0, Camera::NotConsumed},
        {Qt::LeftButton, Qt::NoModifier, false, 4, Camera::NotConsumed},
        {Qt::LeftButton, Qt::ControlModifier, false, 0, Camera::Pan},
        {Qt::LeftButton, Qt::ShiftModifier, false, 0, Camera::Orbit},
        {Qt::LeftButton, Qt::ShiftModifier, true, 0, Camera::NotConsumed},
        // Shift together with Control is not "Shift".
        {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, false, 0, Camera::Pan},
        {Qt::MiddleButton, Qt::ShiftModifier, true, 4, Camera::Pan},
        {Qt::RightButton, Qt::NoModifier, true, 4, Camera::Orbit},
        {Qt::RightButton, Qt::ShiftModifier, false, 0, Camera::Pan},
        {Qt::LeftButton | Qt::RightButton, Qt::NoModifier, false, 0, Camera::NotConsumed},
        {Qt::NoButton, Qt::NoModifier, false, 0, Camera::NotConsumed},
    };
    int i = 0;
    for (const Case &c : cases)
        EXPECT_EQ(cameraMove(c.buttons, c.mods, c.pressHit, c.editMode), c.move) << "case " << i++;
}

TEST(ViewInputRules, DragLadderTakesTheFirstMatchingRung)
{
    // Drags in progress win over everything, in ladder order.
    DragInput in = drag(Qt::RightButton);
    in.draggingModel = in.drawingPickRect = in.draggingCutPlane = true;
    EXPECT_EQ(dragRung(in), DragRung::DragModel);
    in.draggingModel = false;
    EXPECT_EQ(dragRung(in), DragRung::MovePickRect);
    in.drawingPickRect = false;
    EXPECT_EQ(dragRung(in), DragRung::DragCutPlane);

    // Control + left starts the rectangle in mode 0; in mode 2 only off the
    // model, and the hover pick is asked only there.
    int asked = 0;
    in = drag(Qt::LeftButton, Qt::ControlModifier);
    in.hoverHit = [&] { ++asked; return true; };
    EXPECT_EQ(dragRung(in), DragRung::BeginPickRect);
    EXPECT_EQ(asked, 0);
    in.renderMode = 2;
    EXPECT_EQ(dragRung(in), DragRung::Pan);  // over a model: falls to the camera
    EXPECT_EQ(asked, 1);
    in.hoverHit = [] { return false; };
    EXPECT_EQ(dragRung(in), DragRung::BeginPickRect);
    in.renderMode = 3;
    EXPECT_EQ(dragRung(in), DragRung::Pan);

    // A model drag needs a handle tool, mode 0, picked models, no face
    // picking, an axis or a model under the press, and an idle task thread.
    DragInput model = drag(Qt::LeftButton);
    model.editMode = 1;
    model.pickedCount = 1;
    model.pressHit = true;
    EXPECT_EQ(dragRung(model), DragRung::BeginModelDrag);
    DragInput m = model;
    m.busy = true;
    EXPECT_EQ(dragRung(m), DragRung::NotConsumed);  // the press hit blocks the pan as well
    m = model;
    m.rotateMode = 1;
    EXPECT_EQ(dragRung(m), DragRung::NotConsumed);
    m = model;
    m.pressHit = false;
    EXPECT_EQ(dragRung(m), DragRung::Pan);
    m.selAxis = true;
    EXPECT_EQ(dragRung(m), DragRung::BeginModelDrag);
    m = model;
    m.editMode = 5;
    EXPECT_EQ(dragRung(m), DragRung::NotConsumed);
    m = model;
    m.renderMode = 2;
    EXPECT_EQ(dragRung(m), DragRung::NotConsumed);

    // The cut tool drags its plane while a model is picked.
    m = model;
    m.editMode = 4;
    EXPECT_EQ(dragRung(m), DragRung::BeginCutPlaneDrag);
    m.pickedCount = 0;
    EXPECT_EQ(dragRung(m), DragRung::NotConsumed);
    m.buttons = Qt::RightButton;
    EXPECT_EQ(dragRung(m), DragRung::Orbit);
}

TEST(ViewInputRules, SupportClicksAndHovers)
{
    EXPECT_EQ(supportPress(true, false, false), SupportPress::Nothing);
    EXPECT_EQ(supportPress(false, false, false), SupportPress::AddSupport);
    EXPECT_EQ(supportPress(false, false, true), SupportPress::DeleteSupport);
    EXPECT_EQ(supportPress(false, true, true), SupportPress::PickOnly);

    int asked = 0;
    auto hit = [&] { ++asked; return true; };
    auto miss = [&] { ++asked; return false; };
    EXPECT_EQ(supportHover(false, false, hit), SupportHover::ResetPreview);
    EXPECT_EQ(supportHover(false, true, hit), SupportHover::ResetPreview);
    EXPECT_EQ(supportHover(false, false, miss), SupportHover::PreviewWithSupport);
    EXPECT_EQ(supportHover(false, true, miss), SupportHover::Nothing);
    asked = 0;
    EXPECT_EQ(supportHover(true, false, hit), SupportHover::PreviewBandOnly);
    EXPECT_EQ(supportHover(true, true, hit), SupportHover::Nothing);
    EXPECT_EQ(asked, 0);

    EXPECT_EQ(pressPickMode(Qt::ControlModifier), 1);
    EXPECT_EQ(pressPickMode(Qt::ControlModifier | Qt::ShiftModifier), 0);
    EXPECT_EQ(pressPickMode(Qt::NoModifier), 0);
}

TEST(ViewInputRules, VerticalDragAndWheelFactor)
{
    EXPECT_TRUE(verticalDrag(Qt::ShiftModifier, 0, 1, 0));
    EXPECT_FALSE(verticalDrag(Qt::ShiftModifier, 3, 1, 0));  // supported models stay on their supports
    EXPECT_FALSE(verticalDrag(Qt::NoModifier, 0, 1, 0));
    EXPECT_TRUE(verticalDrag(Qt::NoModifier, 5, 4, 3));
    EXPECT_FALSE(verticalDrag(Qt::NoModifier, 0, 4, 1));

    EXPECT_FLOAT_EQ(wheelFactor(120), 1.1f);
    EXPECT_FLOAT_EQ(wheelFactor(-120), 1.0f / 1.1f);
    EXPECT_FLOAT_EQ(wheelFactor(240), 1.21f);
    EXPECT_FLOAT_EQ(wheelFactor(0), 1.0f);
    EXPECT_NEAR(wheelFactor(60), std::sqrt(1.1f), 1e-6);
}

TEST(ViewInputRules, OverlappingReadOutsMoveApart)
{
    // Two boxes overlapping by 9: each moves 4 away from the other.
    QVector<ReadOut> two = {{100, QRect(0, -15, 80, 20)}, {90, QRect(0, -15, 80, 20)}};
    // After sorting: y 90 (box 75..94), y 100 (box 85..104): bottom0 − top1 = 9.
    adjustReadOuts(two);
    EXPECT_EQ(two[0].y, 86);
    EXPECT_EQ(two[1].y, 104);

    // Apart already: unchanged.
    QVector<ReadOut> apart = {{0, QRect(0, -15, 80, 20)}, {50, QRect(0, -15, 80, 20)}};
    adjustReadOuts(apart);
    EXPECT_EQ(apart[0].y, 0);
    EXPECT_EQ(apart[1].y, 50);

    // Three: the first and the third move off the middle one.
    QVector<ReadOut> three = {{110, QRect(0, -15, 80, 20)}, {100, QRect(0, -15, 80, 20)},
                              {90, QRect(0, -15, 80, 20)}};
    adjustReadOuts(three);
    EXPECT_EQ(three[0].y, 90 + (85 - 94));
    EXPECT_EQ(three[1].y, 100);
    EXPECT_EQ(three[2].y, 110 + (104 - 95));
}

TEST(PlacementNote, SaysWhyAClickPlacedNothing)
{
    const struct {
        int mode;
        bool placed, emptyText;
        int note;
    } cases[] = {
        {3, true, false, -1},  {3, false, false, 503}, {3, false, true, 503},  // holes have no text
        {4, true, false, -1},  {4, false, false, 503}, {4, false, true, 504},
        {0, false, false, -1}, {2, false, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placementNote(c.mode, c.placed, c.emptyText), c.note) << c.mode << c.placed << c.emptyText;
}
