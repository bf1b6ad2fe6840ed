/*
 * Drives the editing handles through real mouse events in a shown widget and checks where the
 * models end up, what the read-outs say, how many undo steps arise and which colours are drawn.
 * Presses, moves and releases reach the view host, which turns them into begin, drag and end calls
 * on the edit manager; some tests make those calls directly. Picks, commands and the scene are
 * singletons shared by the tests, so the fixture resets them on both sides of a test. Scene points
 * become pixels through the current camera, so the view has to be set and drawn before a path is
 * computed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QSurfaceFormat>
#include <QTest>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "support/GlApplication.h"
#include "../support/GraphFixtures.h"
#include "../support/SceneSnapshot.h"
#include "EditViewHost.h"
#include "bvmesh/Math.h"
#include "graph/ColorManager.h"
#include "graph/Command.h"
#include "graph/EditCommand.h"
#include "graph/PickContainer.h"
#include "graph/Singleton.h"

using namespace graph;
using bvmesh::Vector3;
using graphtest::EditViewHost;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

// Moves the model directly instead of through the edit manager, so that placing it adds no undo
// step and the tests can count from zero.
std::shared_ptr<MeshModel> cubeAt(float edge, float x, float y)
{
    auto m = graphtest::cubeModel(edge);
    m->translate(Vector3(x, y, 0), true);
    Scene::instance()->addModel(m);
    return m;
}

// Looks at all sixteen elements, because a NaN in the rotation part need not show in the
// translation that the tests compare.
bool finiteMatrix(const bvmesh::Matrix4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

// Turn of a model about +z, degrees, from its placement.
float turnAboutZ(const std::shared_ptr<Model>& m)
{
    const bvmesh::Matrix4& t = m->transformedMatrix();
    // For a turn by a about z, element [1][0] holds sin a and [0][0] holds cos a, and a uniform
    // scale cancels in atan2. A turn of 20 degrees gives atan2(0.342, 0.940), which is 20 again.
    // The result lies between -180 and 180.
    return std::atan2(t.m[1][0], t.m[0][0]) * 180.0f / bvmesh::Math::pi;
}

// Number in a read-out such as "X = 12.34mm" or "20.00°"; NaN when the text
// does not have exactly two decimals.
double readOut(const QString& text)
{
    // Anchored at the end only, so a prefix such as "X = " is skipped. "X = 12.34mm" yields 12.34,
    // while "12.345mm" has no match, and the NaN returned then fails any EXPECT_NEAR.
    static const QRegularExpression number("(-?\\d+\\.\\d\\d)(mm|\u00B0)$");
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
}

// Shows a real view over one cube of edge 20 and offers helpers that speak in scene points and
// ring angles rather than pixels. The helpers read the live camera and ring geometry, so their
// results hold only until the view, the selection or the zoom changes.
class HandlesInView : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::ensureGlApplication();
        graphtest::resetScene();
        commands()->clearAllCommand();
        // Whatever the start of the view prints to stdout is collected here and dropped by
        // GetCapturedStdout below, which keeps it out of the test log.
        testing::internal::CaptureStdout();
        host = std::make_unique<EditViewHost>(scene, edit);
        host->resize(kWidth, kHeight);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // Grabbing a frame makes Qt run initializeGL and paintGL at once, so isReady can be
        // checked without waiting for a paint event.
        host->grabFramebuffer();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(host->isReady());
        // A window system may give a window another size than the one asked for, and the pixel
        // positions used by the tests rely on this one.
        ASSERT_EQ(host->width(), kWidth);
        cube = cubeAt(20, 0, 0);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp failed, so the host may not have been created.
        if (host) {
            host->makeCurrent();
            edit.setDraggingMode(0);
            // The scene singleton outlives the test, and two tests switch it to the orthographic
            // projection.
            Scene::instance()->setProjectionMode(Perspective);
            host.reset();
        }
        graphtest::resetScene();
        commands()->clearAllCommand();
    }

    // Ends with a drawn frame, so that points converted or hovered next belong to the new camera.
    void view(ViewMode mode)
    {
        host->makeCurrent();
        scene.setViewMode(mode);
        frame();
    }
    QImage frame() { return host->grabFramebuffer(); }
    // Replaces the selection. The picks are made in Add mode so that several models can be held
    // together, and Single is put back before any mouse event. The pick container is changed
    // directly here, so the manipulation is told to update before the next frame is drawn.
    void select(const std::vector<std::shared_ptr<Model>>& models)
    {
        picks()->clearModel();
        picks()->setPickMode(PickMode::Add);
        for (const auto& m : models)
            picks()->addModel(m);
        picks()->setPickMode(PickMode::Single);
        edit.manipulation().update();
        frame();
    }
    // The host has no parent, so its widget pixels are window pixels too, and events sent to this
    // window take Qt's normal route to the widget.
    QWindow* window() { return host->windowHandle(); }
    void hover(const QPoint& p) { QTest::mouseMove(window(), p); }
    // Press at the first point, move through the others, release at the last.
    void drag(const std::vector<QPoint>& path, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The path must not be empty. With a single point the press and the release fall on the
        // same pixel, with no move sent between them.
        QTest::mousePress(window(), Qt::LeftButton, keys, path.front());
        // QTest::mouseMove takes no modifiers, so the moves are sent through mouseEvent; otherwise
        // the host would see a Shift drag as a plain one.
        for (size_t i = 1; i < path.size(); ++i)
            QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, keys, path[i]);
        QTest::mouseRelease(window(), Qt::LeftButton, keys, path.back());
    }
    // Millimetres per pixel near a scene point, along x.
    float pixelSize(const Vector3& at)
    {
        // Projects two points one millimetre apart: if they land 4 pixels apart, a pixel is 0.25
        // mm. The x axis must not point along the view direction, or the distance would be zero.
        // The tests use the result as tolerance, since rounding to whole pixels can cost half a
        // pixel at either end of a drag.
        const Vector3 a = Scene::instance()->sceneToViewport(at);
        const Vector3 b = Scene::instance()->sceneToViewport(at + Vector3(1, 0, 0));
        return 1.0f / std::fabs(b.x - a.x);
    }
    // Widget point on the z ring at the given ring angle (degrees).
    QPoint onZRing(float degrees)
    {
        const RotateCircle& rings = edit.manipulation().rotateCircle();
        // Half of m_size beyond m_radius is the middle of the ring's band, so rounding to a whole
        // pixel does not push the point off the ring.
        const float r = rings.m_radius + rings.m_size / 2.0f;
        const float a = degrees * bvmesh::Math::deg2Rad;
        return host->toWidget(rings.center() + Vector3(r * std::cos(a), r * std::sin(a), 0.0f));
    }
    std::vector<QPoint> zRingPath(float from, float to, float step = 5.0f)
    {
        std::vector<QPoint> path;
        const float dir = to >= from ? 1.0f : -1.0f;
        // Walks in either direction and then adds the exact end, so the last step may be shorter.
        // From 10 to -3 with step 5 the angles are 10, 5, 0 and -3; equal ends give a single
        // point.
        for (float a = from; dir * (to - a) > 0.0f; a += dir * step)
            path.push_back(onZRing(a));
        path.push_back(onZRing(to));
        return path;
    }
    int undoSteps() { return commands()->commandStack()->undoCount(); }

    // The host keeps references to scene and edit. Declared after them, it is destroyed before
    // them even if TearDown has not released it.
    SceneManagerImpl scene;
    EditManagerImpl edit;
    std::unique_ptr<EditViewHost> host;
    std::shared_ptr<MeshModel> cube;
};

}  // namespace

TEST_F(HandlesInView, TopViewMoveFollowsTheCursorAndIsOneUndoStep)
{
    view(TopView);
    select({cube});
    edit.setDraggingMode(1);
    const Vector3 start(0, 0, 0), target(30, 15, 0);
    // Taken before the drag, at its start point, as the tolerance for the pixel rounding of the
    // path.
    const float px = pixelSize(start);
    drag({host->toWidget(start), host->toWidget(Vector3(10, 5, 0)), host->toWidget(target)});
    const Vector3 moved = cube->translation();
    EXPECT_NEAR(moved.x, 30.0f, px);
    EXPECT_NEAR(moved.y, 15.0f, px);
    EXPECT_NEAR(moved.z, 0.0f, 1e-4f);

    // Read-outs at the arrow ends, two decimals, the arrow colours.
    const TextInfo& x = host->texts[0];
    // Two decimals can differ from the true value by 0.005; the rest of the tolerance is for float
    // noise.
    EXPECT_NEAR(readOut(x.text), moved.x, 0.006) << x.text.toStdString();
    EXPECT_TRUE(x.text.startsWith("X = ")) << x.text.toStdString();
    // The x read-out belongs at (moved.x, 0, 0), the end of an arrow that runs from the start
    // along x, not at the model, which has moved in y as well.
    const Vector3 xEnd = Scene::instance()->sceneToViewport(Vector3(moved.x, 0, 0));
    EXPECT_NEAR(x.x, xEnd.x, 1.0f);
    EXPECT_NEAR(x.y, xEnd.y, 1.0f);
    EXPECT_EQ(x.color[0], 1.0f);
    EXPECT_EQ(x.color[1], 0.0f);
    EXPECT_TRUE(host->texts[1].text.startsWith("Y = "));
    EXPECT_TRUE(host->texts[2].text.isEmpty());
    // The host copied the texts at the last drag step, so its copies survive the release while the
    // manipulation's own text is gone.
    EXPECT_TRUE(edit.manipulation().textInfo(0).text.isEmpty());  // emptied at the end

    // Two moves still make one step, because the host ends the drag without a record and pushes
    // the marked state once at the release.
    EXPECT_EQ(undoSteps(), 1);
    ASSERT_TRUE(edit.undo());
    EXPECT_NEAR(cube->translation().length(), 0.0f, 1e-5f);
    EXPECT_FALSE(edit.canUndo());
}

// With the rings shown, hover moves over the picked model that change
// neither its highlight nor the ring under the cursor ask for no frame:
// each frame draws the whole scene again.
TEST_F(HandlesInView, HoverMovesThatChangeNothingAskForNoFrame)
{
    view(HomeView);
    select({cube});
    edit.setDraggingMode(4);
    frame();
    host->makeCurrent();
    const QPoint on = host->toWidget(Vector3(0, 0, 20));
    UpdateType update = UpdateNone;
    // Picks through the scene manager directly, because the host drops the update value that this
    // test is about.
    scene.pointPickModel(update, on.x(), host->viewY(on), true);
    EXPECT_TRUE(cube->isHovered());
    EXPECT_NE(update, UpdateNone) << "the highlight is drawn";
    // Without a ring under the cursor, the update above can come only from the model's highlight.
    ASSERT_EQ(edit.manipulation().pickedAxis(), 0);
    frame();
    host->makeCurrent();
    for (int i = 1; i <= 4; ++i) {
        scene.pointPickModel(update, on.x() + i, host->viewY(on), true);
        // The same variable held another value after the first pick, so UpdateNone here was
        // written by this call and is not left over.
        EXPECT_EQ(update, UpdateNone) << "move " << i;
    }
    const QPoint off = host->toWidget(Vector3(-60, -60, 0));
    scene.pointPickModel(update, off.x(), host->viewY(off), true);
    EXPECT_FALSE(cube->isHovered());
    EXPECT_NE(update, UpdateNone) << "the highlight's end is drawn";
}

TEST_F(HandlesInView, ShiftDragChangesOnlyHeight)
{
    view(FrontView);
    select({cube});
    edit.setDraggingMode(1);
    const QPoint p = host->toWidget(Vector3(0, 0, 10));
    // Widget y grows downwards, so subtracting moves the cursor up. The host treats a drag as
    // vertical when Shift is the sole modifier held.
    drag({p, p - QPoint(0, 10), p - QPoint(0, 25), p - QPoint(0, 40)}, Qt::ShiftModifier);
    const Vector3 moved = cube->translation();
    EXPECT_NEAR(moved.x, 0.0f, 1e-4f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-4f);
    EXPECT_GT(moved.z, 5.0f);
    EXPECT_TRUE(host->texts[2].text.startsWith("Z = ")) << host->texts[2].text.toStdString();
    EXPECT_EQ(undoSteps(), 1);
}

// Looking straight along the floor, no cursor ray meets the drag plane: the
// drag changes and records nothing instead of throwing the model to the
// platform's edge.
TEST_F(HandlesInView, DragAlongTheFloorLineChangesNothing)
{
    host->makeCurrent();
    // In perspective the rays spread out, and those below the horizon would still reach the floor.
    // With the parallel rays of the orthographic front view none does.
    scene.setProjectionMode(Orthographic);
    view(FrontView);
    select({cube});
    edit.setDraggingMode(1);
    const QPoint p = host->toWidget(Vector3(0, 0, 10));
    drag({p, p + QPoint(20, -10), p + QPoint(40, -20)});
    EXPECT_TRUE(finiteMatrix(cube->transformedMatrix()));
    EXPECT_NEAR(cube->translation().length(), 0.0f, 1e-5f);
    // The host pushes the marked state at the release in any case, so this also shows that an
    // unchanged state adds no step.
    EXPECT_FALSE(edit.canUndo());
}

TEST_F(HandlesInView, RingDragTurnsContinuouslyAcrossTheSeam)
{
    view(TopView);
    select({cube});
    edit.setDraggingMode(4);
    frame();
    const RotateCircle& rings = edit.manipulation().rotateCircle();
    // 200 / 6 is about 33.3, while half the cube's space diagonal is about 17.3, so this lower
    // limit does not come from the size of the model.
    EXPECT_GE(rings.m_radius, 200.0f / 6.0f);
    // The ring is chosen by hovering; the press that follows starts a turn because an axis is
    // already picked.
    hover(onZRing(350));
    ASSERT_EQ(edit.manipulation().pickedAxis(), RotateCircle::AxisZRing);
    // One pixel in millimetres divided by the radius is an angle in radians, turned into degrees
    // here. It is the tolerance for the angles below.
    EXPECT_TRUE(edit.isSelAxis());
    // A pixel seen from the ring centre, in degrees.
    const float pixelAngle = pixelSize(rings.center()) / rings.m_radius * 180.0f / bvmesh::Math::pi;
    const QPoint from = onZRing(350), to = onZRing(10);
    drag({from, onZRing(355), to});
    // The ring angles of the two pixels themselves, read off the ring plane.
    auto ringAngle = [&](const QPoint& p) {
        const bvmesh::Ray ray = Scene::instance()->getSceneRay(
            bvmesh::Vector2(static_cast<float>(p.x()), static_cast<float>(host->viewY(p))));
        // Solves origin.z + t * direction.z = centre.z for the ring's plane. This needs a ray that
        // is not parallel to the plane, which the top view ensures.
        const float t = (rings.center().z - ray.origin.z) / ray.direction.z;
        const Vector3 hit = ray.origin + ray.direction * t - rings.center();
        return std::atan2(hit.y, hit.x) * 180.0f / bvmesh::Math::pi;
    };
    float swept = ringAngle(to) - ringAngle(from);
    // Brings the difference into the half turn around zero. Angles of -10 and 10 give 20 at once;
    // a raw difference of -340 would round to -1 turn and become 20 as well.
    swept -= 360.0f * std::round(swept / 360.0f);
    EXPECT_NEAR(swept, 20.0f, pixelAngle);
    EXPECT_NEAR(turnAboutZ(cube), swept, pixelAngle);
    EXPECT_NEAR(readOut(host->texts[2].text), turnAboutZ(cube), 0.006) << host->texts[2].text.toStdString();
    EXPECT_TRUE(host->texts[2].text.endsWith(QChar(0x00B0)));
    EXPECT_NEAR(cube->aabb().getCenter().x, 0.0f, 1e-3f);  // turned in place
    EXPECT_EQ(undoSteps(), 1);

    // Off the rings the same mode moves.
    frame();
    // From above, the x and y rings show as lines along the axes and the z ring lies at least 33
    // from the centre. This point is about 17 away on the diagonal and so clears all three.
    hover(host->toWidget(Vector3(12, 12, 20)));  // off every ring
    ASSERT_EQ(edit.manipulation().pickedAxis(), 0);
    const float turned = turnAboutZ(cube);
    // Runs from x = 12 to x = -8 on the floor, hence the expected shift of -20. In mode 4 a press
    // off the rings moves the model, and the earlier turn has to survive it.
    drag({host->toWidget(Vector3(12, 12, 0)), host->toWidget(Vector3(-8, 12, 0))});
    EXPECT_NEAR(turnAboutZ(cube), turned, 1e-3f);
    EXPECT_NEAR(cube->translation().x, -20.0f, pixelSize(Vector3()));
    EXPECT_EQ(undoSteps(), 2);
}

TEST_F(HandlesInView, RotateModeOffTheRingsRecordsNothing)
{
    view(TopView);
    select({cube});
    // Unlike mode 4, this mode has no move to fall back on when the press misses the rings.
    edit.setDraggingMode(2);
    frame();
    hover(host->toWidget(Vector3(12, 12, 20)));  // off every ring
    // Pressing moves the cursor too: the press point is off the rings as well.
    drag({host->toWidget(Vector3(15, 8, 0)), host->toWidget(Vector3(22, 12, 0))});
    EXPECT_NEAR(cube->translation().length(), 0.0f, 1e-5f);
    EXPECT_NEAR(turnAboutZ(cube), 0.0f, 1e-4f);
    EXPECT_FALSE(edit.canUndo());
}

// The ring seen edge-on gives no angle: the steps turn nothing, and no NaN
// reaches the model or the history.
TEST_F(HandlesInView, EdgeOnRingStepChangesNothing)
{
    view(TopView);
    select({cube});
    edit.setDraggingMode(2);
    frame();
    hover(onZRing(20));
    ASSERT_EQ(edit.manipulation().pickedAxis(), RotateCircle::AxisZRing);
    const QPoint start = onZRing(20);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(window(), onZRing(25));
    const float before = turnAboutZ(cube);
    // The camera is changed while the button is still held, so the drag goes on with rays that run
    // parallel to the ring's plane.
    host->makeCurrent();
    scene.setProjectionMode(Orthographic);
    scene.setViewMode(FrontView);
    frame();  // the ring is now drawn edge-on
    QTest::mouseMove(window(), start + QPoint(30, 5));
    QTest::mouseMove(window(), start + QPoint(60, 9));
    EXPECT_TRUE(finiteMatrix(cube->transformedMatrix()));
    EXPECT_NEAR(turnAboutZ(cube), before, 1e-4f);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, start + QPoint(60, 9));
    // Checked again after the release, because ending the drag and pushing the state may change
    // the placement once more.
    EXPECT_TRUE(finiteMatrix(cube->transformedMatrix()));
}

TEST_F(HandlesInView, ScaleDragFollowsTheCursorHeight)
{
    view(FrontView);
    select({cube});
    edit.setDraggingMode(3);
    const QPoint p(kWidth / 2, kHeight / 2);
    const struct {
        int up;
        // Going up n pixels multiplies the size by 1 + n / 100, going down divides by it: 100 up
        // gives 20 * 2 = 40, 150 down gives 20 / 2.5 = 8, and 10000 down gives 20 / 101. The size
        // shrinks towards zero but stays positive.
        float size;
    } cases[] = {{100, 40.0f}, {-150, 8.0f}, {-10000, 20.0f / 101.0f}};
    for (const auto& c : cases) {
        // The stop halfway shows that steps do not compound. At 50 pixels the factor is 1.5 and at
        // 100 it is 2; multiplying step by step would give 1.5 * 1.5 = 2.25 and a size of 45.
        drag({p, p - QPoint(0, c.up / 2), p - QPoint(0, c.up)});
        EXPECT_NEAR(cube->aabb().getSize().x, c.size, 1e-3f) << c.up;
        EXPECT_NEAR(cube->aabb().getSize().z, c.size, 1e-3f) << c.up;
        ASSERT_TRUE(edit.undo());
        EXPECT_NEAR(cube->aabb().getSize().x, 20.0f, 1e-3f);
    }
}

TEST_F(HandlesInView, CommitRecordsTheDragsOwnCommand)
{
    view(TopView);
    select({cube});
    edit.setDraggingMode(1);
    host->makeCurrent();
    const QPoint a = host->toWidget(Vector3(0, 0, 0)), b = host->toWidget(Vector3(12, 0, 0));
    // Calls the edit manager without the host, which would end the drag with false and push a
    // model state instead of letting the drag record a command of its own.
    edit.beginDragPickedModel(a.x(), host->viewY(a));
    edit.dragPickedModel(b.x(), host->viewY(b), false, true);
    edit.endDragPickedModel(true);
    EXPECT_NE(dynamic_cast<MoveCommand*>(commands()->frontUndoCommand()), nullptr);
    EXPECT_EQ(undoSteps(), 1);
    ASSERT_TRUE(edit.undo());
    EXPECT_NEAR(cube->translation().length(), 0.0f, 1e-5f);
}

TEST_F(HandlesInView, CutPlaneDragAlongItsNormalOnly)
{
    view(TopView);
    select({cube});
    auto plane = edit.cutPlane();
    bvmesh::Plane y;
    y.normal = Vector3(0, 1, 0);
    y.d = 0.0f;
    plane->update(y);
    plane->setCutAABB(cube->aabb());
    edit.setDraggingMode(5);
    edit.manipulation().setCutPlane(nullptr, CPT_NONE);
    edit.manipulation().setCutPlane(plane, CPT_AXIS_Y);
    frame();
    // The rings surround the plane's disc.
    EXPECT_NEAR(edit.manipulation().rotateCircle().center().y, plane->aabb().getCenter().y, 1e-3f);
    const bvmesh::AABB before = plane->aabb();
    hover(host->toWidget(Vector3(12, 12, 20)));  // off every ring
    ASSERT_EQ(edit.manipulation().pickedAxis(), 0);
    // The cursor goes 12 along x and 8 along y, and only the part along the normal counts.
    drag({host->toWidget(Vector3(12, 12, 0)), host->toWidget(Vector3(18, 16, 0)), host->toWidget(Vector3(24, 20, 0))});
    const float px = pixelSize(Vector3());
    // Points of the plane satisfy normal * p + d = 0, so a plane moved to y = 8 has d = -8.
    EXPECT_NEAR(plane->plane().d, -8.0f, px);
    EXPECT_NEAR(plane->aabb().getCenter().y - before.getCenter().y, 8.0f, px);
    EXPECT_NEAR(plane->aabb().getCenter().x, before.getCenter().x, 1e-4f);
    EXPECT_NEAR(plane->aabb().getCenter().z, before.getCenter().z, 1e-4f);
    EXPECT_NEAR(cube->translation().length(), 0.0f, 1e-5f);  // the models stay
    EXPECT_TRUE(host->texts[0].text.isEmpty());
    EXPECT_TRUE(host->texts[1].text.startsWith("Y = ")) << host->texts[1].text.toStdString();
    EXPECT_TRUE(host->texts[2].text.isEmpty());
}

// Random move, turn and scale drags over three models: each is one undo
// step; undoing them all walks back through every earlier scene, redoing
// them walks forward again.
TEST_F(HandlesInView, UndoAndRedoRetraceRandomDrags)
{
    Scene::instance()->removeModel(cube);
    const std::vector<std::shared_ptr<Model>> models = {cubeAt(10, -40, 0), cubeAt(12, 0, 10), cubeAt(8, 40, -10)};
    view(HomeView);
    for (unsigned seed : {1u, 2u, 3u}) {
        commands()->clearAllCommand();
        std::mt19937 random(seed);
        // Element k is the scene after k recorded steps, and element 0 is the start. The models
        // are not reset between seeds, so a later seed starts from wherever the one before ended.
        std::vector<graphtest::SceneSnapshot> scenes{graphtest::takeSceneSnapshot()};
        for (int i = 0; i < 10; ++i) {
            std::vector<std::shared_ptr<Model>> chosen;
            for (const auto& m : models)
                if (random() % 2)
                    chosen.push_back(m);
            // An empty selection would leave nothing to drag, so one model is chosen instead.
            if (chosen.empty())
                chosen.push_back(models[random() % 3]);
            select(chosen);
            const int kind = static_cast<int>(random() % 3);
            const bvmesh::AABB box = picks()->getModelAABB();
            // The drag starts at the middle of the selection's underside, where the cursor's point
            // on the floor and the box agree.
            const Vector3 bottom(box.getCenter().x, box.getCenter().y, box.min.z);
            if (kind == 0) {
                edit.setDraggingMode(1);
                // Offsets run from -15 to 15. The cast to int comes before the subtraction because
                // the generator's values are unsigned: 3 - 15 would wrap to a huge number instead
                // of giving -12.
                const Vector3 to = bottom + Vector3(float(int(random() % 31) - 15), float(int(random() % 31) - 15), 0);
                drag({host->toWidget(bottom), host->toWidget((bottom + to) * 0.5f), host->toWidget(to)});
            } else if (kind == 1) {
                edit.setDraggingMode(2);
                frame();
                const float from = float(random() % 360);
                const float sweep = float(int(random() % 61) - 30);
                hover(onZRing(from));
                // In this view another ring may lie in front of the chosen point. The round is
                // then skipped before any press, so neither the scene nor the history has changed.
                if (edit.manipulation().pickedAxis() != RotateCircle::AxisZRing)
                    continue;
                drag(zRingPath(from, from + sweep));
            } else {
                edit.setDraggingMode(3);
                const QPoint p(kWidth / 2, kHeight / 2);
                drag({p, p - QPoint(0, int(random() % 81) - 40)});
            }
            edit.setDraggingMode(0);
            const graphtest::SceneSnapshot now = graphtest::takeSceneSnapshot();
            // Before the drag the list is one longer than the history: with 3 steps it holds 4
            // scenes, so a count of 4 now means that one step was added. A drag without effect,
            // such as a sweep of 0, must leave the scene as it was.
            if (undoSteps() == static_cast<int>(scenes.size()))
                scenes.push_back(now);
            else
                EXPECT_TRUE(graphtest::sameSnapshot(scenes.back(), now)) << "a drag without a step changed the scene";
            EXPECT_LE(commands()->commandStack()->limitCount(), CommandStack::kUndoLimit);
        }
        const int steps = undoSteps();
        ASSERT_EQ(steps + 1, static_cast<int>(scenes.size()));
        // Makes sure that enough drags were recorded for the walk back and forth to mean
        // something.
        EXPECT_GT(steps, 5) << "seed " << seed;
        for (int i = steps - 1; i >= 0; --i) {
            ASSERT_TRUE(edit.undo());
            EXPECT_TRUE(graphtest::sameSnapshot(scenes[static_cast<size_t>(i)], graphtest::takeSceneSnapshot()))
                << "seed " << seed << ", after undoing step " << i + 1;
        }
        EXPECT_FALSE(edit.canUndo());
        for (int i = 1; i <= steps; ++i) {
            ASSERT_TRUE(edit.redo());
            EXPECT_TRUE(graphtest::sameSnapshot(scenes[static_cast<size_t>(i)], graphtest::takeSceneSnapshot()))
                << "seed " << seed << ", after redoing step " << i;
        }
        EXPECT_FALSE(edit.canRedo());
    }
}

TEST_F(HandlesInView, RingsShowTheirColoursWhereTheyAreProjected)
{
    view(HomeView);
    select({cube});
    edit.setDraggingMode(2);
    QImage image = frame();
    image.save("/tmp/edit_rings.png");
    const RotateCircle& rings = edit.manipulation().rotateCircle();
    // At 45 degrees both coordinates are the radius times sqrt(0.5). The rings cross one another
    // on the axes, so points halfway between two axes show a single ring's colour.
    const float r = (rings.m_radius + rings.m_size / 2.0f) * std::sqrt(0.5f);
    const Vector3 c = rings.center();
    const QColor x = image.pixelColor(host->toWidget(c + Vector3(0, -r, r)));
    const QColor y = image.pixelColor(host->toWidget(c + Vector3(-r, 0, r)));
    const QColor z = image.pixelColor(host->toWidget(c + Vector3(r, -r, 0)));
    EXPECT_GT(x.red(), x.green() + 40) << x.name().toStdString();
    EXPECT_GT(x.red(), x.blue() + 40) << x.name().toStdString();
    EXPECT_GT(y.green(), y.red() + 40) << y.name().toStdString();
    EXPECT_GT(z.blue(), z.red() + 40) << z.name().toStdString();
    EXPECT_GT(z.blue(), z.green()) << z.name().toStdString();

    // The ring under the cursor turns to the active colour.
    hover(host->toWidget(c + Vector3(r, -r, 0)));
    ASSERT_EQ(edit.manipulation().pickedAxis(), RotateCircle::AxisZRing);
    // The earlier image is a copy, so the highlight shows up only in a newly grabbed frame.
    image = frame();
    const QColor active = image.pixelColor(host->toWidget(c + Vector3(r, -r, 0)));
    EXPECT_GT(active.red(), active.green() + 40) << active.name().toStdString();
    EXPECT_GT(active.green(), active.blue() + 10) << active.name().toStdString();
}

// The disc's colour has alpha 0.8: over the cube it must look different from
// over the floor, as the two show through it (drawn opaque, both would be the
// same flat red; the disc's two faces leave 0.2 x 0.2 of what lies behind).
TEST_F(HandlesInView, CutPlaneDiscBlendsWithWhatLiesBehind)
{
    // A dark cube under the white-floored platform makes the blend plain.
    ColorManager* colours = ColorManager::instance();
    // The colour manager is a singleton, so the colour is kept here and put back at the end for
    // the tests that follow.
    const Color picked = colours->getPickedModelColor();
    colours->setPickedModelColor(Color(0.1f, 0.1f, 0.1f, 1.0f));
    view(TopView);
    select({cube});
    const QImage bare = frame();
    auto plane = edit.cutPlane();
    bvmesh::Plane p;
    p.normal = Vector3(0, 0, 1);
    // With the normal along z this is the plane z = 25, above the cube's top at 20 and so in front
    // of it for the top view.
    p.d = -25.0f;
    plane->update(p);
    plane->setCutAABB(cube->aabb());
    edit.setDraggingMode(5);
    const QImage image = frame();
    image.save("/tmp/edit_cut_plane.png");
    const QPoint overCube = host->toWidget(Vector3(5, 5, 25));
    // The cube ends at 10 in x and y, so (15, 15) has floor behind it, while (5, 5) above has the
    // cube. Both must lie within the disc.
    const QPoint overFloor = host->toWidget(Vector3(15, 15, 25));
    const QColor a = image.pixelColor(overCube), b = image.pixelColor(overFloor);
    const int difference = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    EXPECT_GT(difference, 12) << a.name().toStdString() << " " << b.name().toStdString();
    // Tinted by the disc's red, but not covered by it.
    const QColor before = bare.pixelColor(overCube);
    // Red minus blue measures the tint apart from the brightness: the grey cube is near 0 without
    // the disc, and the disc has to add more than 20.
    EXPECT_GT(a.red() - a.blue(), before.red() - before.blue() + 20) << a.name().toStdString();
    const QPoint outside = host->toWidget(Vector3(40, 40, 0));
    EXPECT_EQ(image.pixelColor(outside), bare.pixelColor(outside));
    colours->setPickedModelColor(picked);
}

// While turning, models are never lowered; ending without a record lowers
// them onto the platform and leaves the history alone.
TEST_F(HandlesInView, UnrecordedRingTurnEndsOnThePlatform)
{
    view(HomeView);
    select({cube});
    edit.setDraggingMode(2);
    frame();
    const RotateCircle& rings = edit.manipulation().rotateCircle();
    const float r = rings.m_radius + rings.m_size / 2.0f;
    // The x ring's angle t points along (0, sin t, cos t) from its centre.
    auto onXRing = [&](float degrees) {
        const float t = degrees * bvmesh::Math::deg2Rad;
        return host->toWidget(rings.center() + Vector3(0.0f, r * std::sin(t), r * std::cos(t)));
    };
    hover(onXRing(315));
    ASSERT_EQ(edit.manipulation().pickedAxis(), RotateCircle::AxisXRing);
    host->makeCurrent();
    const QPoint start = onXRing(315);
    edit.beginDragPickedModel(start.x(), host->viewY(start));
    // From the press at 315 down to 280 the cube turns by 35 degrees in steps of 5.
    for (float a = 310; a >= 280; a -= 5) {
        const QPoint p = onXRing(a);
        edit.dragPickedModel(p.x(), host->viewY(p), false, true);
    }
    // The half height of the turned cube is 10 * (cos 35 + sin 35), about 13.9, around a centre at
    // z = 10, so the lowest point is near -3.9.
    EXPECT_LT(cube->aabb().min.z, -1.0f);  // turned about its centre, not lowered
    edit.endDragPickedModel(false);
    EXPECT_NEAR(cube->aabb().min.z, 0.0f, 1e-3f);
    // For a turn about x this element is the sine of the angle in size, about 0.57 here. It shows
    // that ending the drag lowered the cube but kept the turn.
    EXPECT_GT(std::fabs(cube->transformedMatrix().m[1][2]), 0.3f);  // turned about x
    EXPECT_FALSE(edit.canUndo());
}
