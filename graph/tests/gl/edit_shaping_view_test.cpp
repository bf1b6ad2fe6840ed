// Shaping operations that take screen points, in the real 3D view: the
// orientation click, the cut plane through a screen line and the eraser
// placed and dragged with the cursor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSurfaceFormat>
#include <QTest>
#include <cmath>
#include <memory>

#include "support/GlApplication.h"
#include "../support/GraphFixtures.h"
#include "EditViewHost.h"
#include "bvmesh/Math.h"
#include "graph/Command.h"
#include "graph/CutPlane.h"
#include "graph/Eraser.h"
#include "graph/PickContainer.h"
#include "graph/Singleton.h"
#include "graph/Support.h"

using namespace graph;
using bvmesh::Vector3;
using graphtest::EditViewHost;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

// Shows a real view over one cube of edge 20 at the origin. Unlike a test driven by mouse events,
// these tests hand viewport points straight to the edit manager, so they make the context current
// themselves where they change the camera.
class ShapingInView : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::ensureGlApplication();
        graphtest::resetScene();
        commands()->clearAllCommand();
        // The eraser hangs on the scene singleton and could otherwise be left over from an earlier
        // test.
        Scene::instance()->setEraser(nullptr);
        testing::internal::CaptureStdout();
        host = std::make_unique<EditViewHost>(scene, edit);
        host->resize(kWidth, kHeight);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        host->grabFramebuffer();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(host->isReady());
        cube = graphtest::cubeModel(20);
        Scene::instance()->addModel(cube);
    }
    void TearDown() override
    {
        if (host) {
            // The host owns the OpenGL context, so the plane and the eraser are taken away while
            // that context still exists and is current.
            host->makeCurrent();
            edit.removeCutPlane();
            Scene::instance()->setEraser(nullptr);
            host.reset();
        }
        graphtest::resetScene();
        commands()->clearAllCommand();
    }
    void view(ViewMode mode)
    {
        host->makeCurrent();
        scene.setViewMode(mode);
        host->grabFramebuffer();
    }
    // Viewport point (origin bottom-left) of a scene point.
    bvmesh::Vector2 screen(const Vector3& p)
    {
        const Vector3 s = Scene::instance()->sceneToViewport(p);
        // Rounded to whole pixels, as a cursor would report them. The y is not flipped as in the
        // host's toWidget: in a view 300 high, viewport row 0 is widget row 299.
        return bvmesh::Vector2(std::round(s.x), std::round(s.y));
    }

    SceneManagerImpl scene;
    EditManagerImpl edit;
    std::unique_ptr<EditViewHost> host;
    std::shared_ptr<MeshModel> cube;
};

}  // namespace

TEST_F(ShapingInView, ClickOnTheTopFaceTurnsTheCubeUpsideDown)
{
    view(FrontView);
    // Slightly from above, so the top face is visible.
    host->makeCurrent();
    scene.mouseRotate(0, 30);
    host->grabFramebuffer();
    // Starts as true so that the check after the call proves that the call wrote it.
    bool hasSupport = true;
    const bvmesh::Vector2 top = screen(Vector3(0, 0, 20));
    ASSERT_TRUE(edit.orientModel(top.x, top.y + 2, hasSupport));
    EXPECT_FALSE(hasSupport);
    // Turned by pi about x: the former top now faces down, on z = 0.
    const bvmesh::Matrix4 full = cube->fullTransformedMatrix();
    // A half turn about x has the diagonal 1, -1, -1, so these three elements tell it from a half
    // turn about y or z.
    EXPECT_NEAR(full[2][2], -1.0f, 1e-4f);
    EXPECT_NEAR(full[1][1], -1.0f, 1e-4f);
    EXPECT_NEAR(full[0][0], 1.0f, 1e-4f);
    EXPECT_NEAR(cube->aabb().min.z, 0.0f, 1e-3f);
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);

    // A miss: false, nothing changes.
    EXPECT_FALSE(edit.orientModel(2, 2, hasSupport));

    // A model with supports is refused and says why.
    auto s = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{}, graph::support::SupportData(),
                                       graph::support::SupportStructureParam());
    cube->addSupport(s);
    // The upside-down cube fills the same box as before, so the middle of its front face is still
    // at (0, -10, 10) and the click does hit the model.
    const bvmesh::Vector2 side = screen(Vector3(0, -10, 10));
    EXPECT_FALSE(edit.orientModel(side.x, side.y, hasSupport));
    EXPECT_TRUE(hasSupport);
    cube->removeSupport(s);
}

TEST_F(ShapingInView, ClickOnADownwardFaceOnlyLowers)
{
    // Lifts the cube so that its underside is at z = 8; lowering it onto the platform is then a
    // visible change.
    cube->translate(Vector3(0, 0, 8), true);
    view(BottomView);
    bool hasSupport = false;
    const bvmesh::Vector2 under = screen(Vector3(0, 0, 8));
    // Only the 3x3 part is kept, because the translation is expected to change. The clicked face
    // already looks down, so no turn is needed.
    const bvmesh::Matrix3 turn = cube->fullTransformedMatrix().extract3x3Matrix();
    ASSERT_TRUE(edit.orientModel(under.x, under.y, hasSupport));
    EXPECT_NEAR(cube->aabb().min.z, 0.0f, 1e-3f);
    const bvmesh::Matrix3 after = cube->fullTransformedMatrix().extract3x3Matrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(after[r][c], turn[r][c], 1e-4f);
}

TEST_F(ShapingInView, ACutPlaneInFrontTakesTheClick)
{
    view(FrontView);
    picks()->setPickMode(PickMode::Add);
    picks()->addModel(cube);
    picks()->setPickMode(PickMode::Single);
    // A plane y = -15 stands between the camera and the cube.
    edit.addCutPlane(CPT_AXIS_Y);
    // The cube's front face is at y = -10, so a ray from the front camera towards it passes the
    // plane at y = -15 first.
    edit.translateCutPlane(0, -15, 0);
    host->grabFramebuffer();
    const bvmesh::Matrix4 before = cube->fullTransformedMatrix();
    bool hasSupport = true;
    const bvmesh::Vector2 centre = screen(Vector3(0, -10, 10));
    // The click counts as handled although no model is turned: it picks the plane instead.
    EXPECT_TRUE(edit.orientModel(centre.x, centre.y, hasSupport));
    EXPECT_FALSE(hasSupport);
    EXPECT_TRUE(edit.cutPlane()->isPicked());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(cube->fullTransformedMatrix()[r][c], before[r][c]);
    EXPECT_FALSE(commands()->canUndo());
    // The press on the picked plane starts a plane drag.
    EXPECT_TRUE(edit.beginDragCutPlane(centre.x, centre.y));
}

TEST_F(ShapingInView, AScreenLinePlaneHoldsTheLineAndTheViewDirection)
{
    view(TopView);
    const float x1 = 120, y1 = 80, x2 = 260, y2 = 210;
    // False is returned here even though the plane is created, as the checks below show, so the
    // result alone does not tell whether there is a plane.
    EXPECT_FALSE(edit.addCutPlane(x1, y1, x2, y2));
    EXPECT_EQ(edit.cutPlaneType(), CPT_NONE);
    const bvmesh::Plane plane = edit.cutPlane()->plane();
    EXPECT_NEAR(plane.normal.length(), 1.0f, 1e-4f);
    EXPECT_GE(plane.normal.x, 0.0f);
    Scene* s = Scene::instance();
    // Both ends of the line are taken back into the scene at three depths. Points at different
    // depths under one pixel lie along its view ray, so a plane through all six holds the line as
    // well as the view direction.
    for (float depth : {0.0f, 0.3f, 0.9f}) {
        for (const auto& p : {bvmesh::Vector2(x1, y1), bvmesh::Vector2(x2, y2)}) {
            const Vector3 q = s->viewportToScene(int(p.x), int(p.y), depth);
            EXPECT_NEAR(plane.normal.dotProduct(q) + plane.d, 0.0f, 0.05f) << depth;
        }
    }
    EXPECT_EQ(s->cutPlane(), edit.cutPlane().get());

    // Outside model editing nothing happens.
    edit.removeCutPlane();
    // The render mode belongs to the scene singleton and is set back to 0 below. As the return
    // value was false in the successful case too, the null plane is what proves the refusal.
    s->setRenderMode(2, true);
    EXPECT_FALSE(edit.addCutPlane(x1, y1, x2, y2 + 40));
    EXPECT_EQ(s->cutPlane(), nullptr);
    s->setRenderMode(0, true);
}

TEST_F(ShapingInView, TheEraserIsClampedToTheFrameAndFollowsTheCursorByDifferences)
{
    view(TopView);
    EraserParam param;
    param.shape = 0;
    param.size = 4;
    edit.showEraser(param);
    auto eraser = Scene::instance()->eraser();
    ASSERT_NE(eraser, nullptr);
    const float z = eraser->position().z;

    // A point far outside the platform: x and y clamped to twice the
    // platform's half extent.
    host->makeCurrent();
    // Zooming out about the middle of the 400 by 300 view puts the pixel (2, 2) far beyond the
    // platform.
    scene.mouseScale(200, 150, 0.2f);
    host->grabFramebuffer();
    EXPECT_EQ(edit.setEraser(2, 2, false), 0);
    const Vector3 frame = Scene::instance()->baseFrame().getFrameSize();
    // The full frame size equals twice the half extent. The pixel is near the lower left corner,
    // so both coordinates stop at the negative limit.
    EXPECT_NEAR(eraser->position().x, -frame.x, 1e-3f);
    EXPECT_NEAR(eraser->position().y, -frame.y, 1e-3f);
    EXPECT_NEAR(eraser->position().z, z, 1e-5f);
    EXPECT_EQ(Scene::instance()->eraser(), eraser);

    // Horizontal drag by differences.
    view(TopView);
    // Brings the eraser back from the clamped corner, so that the drag starts under the cursor and
    // stays within the limits.
    eraser->setPosition(Vector3(0, 0, z));
    const bvmesh::Vector2 a = screen(Vector3(0, 0, z)), b = screen(Vector3(10, 5, z));
    edit.beginDragEraser(int(a.x), int(a.y));
    edit.dragEraser(int(b.x), int(b.y), false);
    edit.endDragEraser();
    EXPECT_NEAR(eraser->position().x, 10.0f, 0.6f);
    EXPECT_NEAR(eraser->position().y, 5.0f, 0.6f);

    // Front view: the first vertical event after a horizontal one moves
    // nothing; the next moves by the difference in z.
    view(FrontView);
    const Vector3 p0 = eraser->position();
    const bvmesh::Vector2 c = screen(p0);
    edit.beginDragEraser(int(c.x), int(c.y));
    edit.dragEraser(int(c.x) + 5, int(c.y), false);
    const Vector3 p1 = eraser->position();
    edit.dragEraser(int(c.x) + 5, int(c.y) + 20, true);
    // The switch from horizontal to vertical only takes a new reference height, so the 20 pixels
    // of this event are not applied.
    EXPECT_EQ(eraser->position().z, p1.z);
    // The expected rise is the scene distance between the heights of 20 and 40 pixels, both taken
    // at the eraser's own depth, because in perspective a pixel's size depends on the depth.
    const Vector3 up = Scene::instance()->viewportToScene(int(c.x) + 5, int(c.y) + 40,
                                                           Scene::instance()->sceneToViewport(p1).z);
    const Vector3 mid = Scene::instance()->viewportToScene(int(c.x) + 5, int(c.y) + 20,
                                                            Scene::instance()->sceneToViewport(p1).z);
    edit.dragEraser(int(c.x) + 5, int(c.y) + 40, true);
    EXPECT_NEAR(eraser->position().z - p1.z, up.z - mid.z, 0.05f);
    EXPECT_GT(eraser->position().z, p1.z);
    edit.endDragEraser();
}

TEST_F(ShapingInView, DraggingThePlaneMovesItAlongItsNormalWithoutAnUndoStep)
{
    view(FrontView);
    host->makeCurrent();
    scene.mouseRotate(0, 30);
    picks()->setPickMode(PickMode::Add);
    picks()->addModel(cube);
    picks()->setPickMode(PickMode::Single);
    edit.addCutPlane(CPT_AXIS_Z);
    edit.setDraggingMode(5);
    host->grabFramebuffer();
    const float d0 = edit.cutPlane()->plane().d;

    // A point of the disc in front of the cube takes the click.
    const bvmesh::Vector2 p = screen(Vector3(0, -20, 10.1f));
    bool hasSupport = false;
    // This click picks the plane, and beginDragCutPlane is then called on the picked plane.
    ASSERT_TRUE(edit.orientModel(p.x, p.y, hasSupport));
    ASSERT_TRUE(edit.beginDragCutPlane(p.x, p.y));
    EXPECT_TRUE(edit.dragCutPlane(p.x, p.y + 10, true));
    EXPECT_TRUE(edit.dragCutPlane(p.x, p.y + 30, true));
    EXPECT_TRUE(edit.endDragCutPlane());
    const bvmesh::Plane moved = edit.cutPlane()->plane();
    EXPECT_NEAR(moved.normal.z, 1.0f, 1e-5f);
    // A plane at height h with its normal along +z has d = -h, so d must fall by more than 1 when
    // the plane rises by more than 1.
    EXPECT_LT(moved.d, d0 - 1.0f);  // the plane went up
    EXPECT_FALSE(commands()->canUndo());
    edit.setDraggingMode(0);
}
