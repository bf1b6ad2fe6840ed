/*
 * Checks the handles with which a selection is dragged: the scale factor, the rotation rings and
 * the drags that must have no effect. The handles read the selection from the shared PickContainer
 * and the platform size from the Scene, so the fixture sets up both. The dragging mode decides
 * whether the rings are shown. Drags that hit no handle or have no selection must leave both the
 * placements and the command history as they were.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "edit/EditFixtures.h"
#include "graph/EditCommand.h"
#include "graph/ModelManipulation.h"
#include "graph/PickContainer.h"
#include "graph/SlcModel.h"

using namespace graph;
using namespace edittest;

namespace {

PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* manager() { return Singleton<CommandManager>::instance(); }

class Handles : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        // Fixes the platform at 200 x 120, because the smallest ring radius is derived from its
        // width.
        Scene::instance()->baseFrame().setFrameSize(Vector3(200, 120, 150), bvmesh::Vector2(200, 120));
        Scene::instance()->setModelManipulation(&handles);
    }
    void TearDown() override
    {
        // The scene holds the address of a fixture member, so it is cleared before that member is
        // destroyed.
        Scene::instance()->setModelManipulation(nullptr);
        EditTest::TearDown();
    }
    // Add mode lets several models be selected together. What was selected before is not cleared
    // here.
    void select(const EditModels& models)
    {
        picks()->setPickMode(PickMode::Add);
        for (auto& m : models)
            picks()->addModel(m);
        picks()->setPickMode(PickMode::Single);
    }

    ModelManipulation handles;
};

}  // namespace

// Upwards the factor is 1 + dy / 100, downwards 1 / (1 + |dy| / 100). So 50 gives 1.5 and -150
// gives 1 / 2.5 = 0.4, while -1e7 would give about 0.00001 and is held at 0.001.
TEST(ScaleDrag, FactorFollowsTheCursorHeight)
{
    const struct {
        float dy;
        float factor;
    } cases[] = {
        {0.0f, 1.0f}, {100.0f, 2.0f}, {50.0f, 1.5f}, {-100.0f, 0.5f}, {-150.0f, 0.4f}, {-10000.0f, 1.0f / 101.0f},
        {-1.0e7f, 0.001f},  // never below a thousandth
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ModelManipulation::scaleFactorFor(c.dy), c.factor, 1e-6f) << c.dy;
}

TEST_F(Handles, RingsSurroundTheSelectionInRingModesOnly)
{
    auto small = sceneCubeAt(4, Vector3(10, 20, 0));
    select({small});
    handles.setDraggingMode(1);
    EXPECT_FALSE(handles.isRotateCircleShown());
    handles.setDraggingMode(2);
    ASSERT_TRUE(handles.isRotateCircleShown());
    // A reference, so the later checks read the rings as each change leaves them.
    const RotateCircle& rings = handles.rotateCircle();
    // A small selection on a 200 x 120 platform: a sixth of the width.
    EXPECT_NEAR(rings.m_radius, 200.0f / 6.0f, 1e-4f);
    // The centre of the cube of side 4 whose lowest corner is (10, 20, 0).
    EXPECT_TRUE(vectorNear(rings.center(), Vector3(12, 22, 2)));
    EXPECT_TRUE(rings.m_circleX.m_visible && rings.m_circleY.m_visible && rings.m_circleZ.m_visible);

    // A big selection: half its diagonal plus the ring width of 2.
    auto big = sceneCubeAt(80, Vector3(-40, -40, 0));
    select({big});
    // The mode stays the same while the selection changes, so the rings are brought up to date by
    // this call. The small cube lies inside the big one and does not alter the common box.
    handles.update();
    EXPECT_NEAR(rings.m_radius, std::sqrt(3.0f) * 40.0f + 2.0f, 1e-3f);

    // A contour stack among the selection: only the z ring.
    auto stack = std::make_shared<SlcModel>();
    Scene::instance()->addModel(stack);
    select({stack});
    // Mode 4 shows rings just as mode 2 does, whereas modes 1 and 3 show none.
    handles.setDraggingMode(4);
    EXPECT_FALSE(rings.m_circleX.m_visible);
    EXPECT_FALSE(rings.m_circleY.m_visible);
    EXPECT_TRUE(rings.m_circleZ.m_visible);

    handles.setDraggingMode(3);
    EXPECT_FALSE(handles.isRotateCircleShown());
}

TEST_F(Handles, RotateModeOffTheRingsDoesNothing)
{
    auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
    select({cube});
    handles.setDraggingMode(2);
    const Placement before = placementOf(cube);
    // The press at (10, 10) hits no ring, so the moves that follow have no axis to turn about.
    handles.beginDrag(bvmesh::Vector2(10, 10), true);
    handles.drag(bvmesh::Vector2(60, 40), false);
    handles.drag(bvmesh::Vector2(90, 80), false);
    handles.endDrag(true);
    EXPECT_TRUE(samePlacement(before, placementOf(cube)));
    EXPECT_FALSE(manager()->canUndo());
    // The value labels must stay empty too, since no angle is being dragged.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(handles.textInfo(i).text.isEmpty());
}

TEST_F(Handles, NothingSelectedNothingHappens)
{
    auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
    handles.setDraggingMode(1);
    const Placement before = placementOf(cube);
    handles.beginDrag(bvmesh::Vector2(10, 10), true);
    // Without a selection the drag is refused at the press, and the later calls have to cope with
    // a drag that never began.
    EXPECT_FALSE(handles.isDragging());
    handles.drag(bvmesh::Vector2(60, 40), false);
    handles.endDrag(true);
    EXPECT_TRUE(samePlacement(before, placementOf(cube)));
    EXPECT_FALSE(manager()->canUndo());
}
