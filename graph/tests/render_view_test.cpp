#include <gtest/gtest.h>

#include <cmath>

#include "bvmesh/Math.h"
#include "bvmesh/Matrix3.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::AABB;
using bvmesh::Matrix4;
using bvmesh::Vector2;
using bvmesh::Vector3;

namespace {

// A scene set up as the program does (no OpenGL context is needed for the
// view arithmetic: projections are computed, not read back).
class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        scene = Scene::instance();
        scene->destroy();
        scene->setProjectionMode(Perspective);
        scene->initialize(Vector3(120, 80, 150), Vector2(110, 70), {}, nullptr);
        scene->setViewPort(0, 0, 800, 600);
        scene->setView(HomeView);
    }
    void TearDown() override
    {
        scene->setProjectionMode(Perspective);
        scene->destroy();
        graphtest::resetScene();
    }

    static Matrix4 eulerXZ(float x, float z)
    {
        bvmesh::Matrix3 r;
        r.fromEulerAnglesXYZ(x * bvmesh::Math::deg2Rad, 0.0f, z * bvmesh::Math::deg2Rad);
        return Matrix4(r);
    }

    static float maxDiff(const Matrix4& a, const Matrix4& b)
    {
        float d = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                d = std::max(d, std::fabs(a[r][c] - b[r][c]));
        return d;
    }

    Scene* scene = nullptr;
};

}  // namespace

TEST_F(View, PresetViewsRotateResetZoomAndFrameThePlatform)
{
    struct Case {
        ViewMode mode;
        float x, z;
    } cases[] = {{HomeView, 27, 30}, {TopView, 90, 0}, {BackView, 0, 180}, {RightView, 0, -90},
                 {21, 45, -45},      {26, -45, -135}, {99, 0, 0}};
    for (const Case& c : cases) {
        scene->setScale(3.0f, Vector3(0, 0, 0));
        scene->setView(c.mode);
        EXPECT_LT(maxDiff(scene->rotateMatrix(), eulerXZ(c.x, c.z)), 1e-5f) << c.mode;
        EXPECT_FLOAT_EQ(scene->scaleFactor(), 1.0f);
        EXPECT_EQ(scene->translation().x, 0.0f);
        EXPECT_EQ(scene->translation().y, 0.0f);
    }

    // Home view framing: the rotated frame box's half height h fills 70 %.
    scene->setView(HomeView);
    const AABB box = PublicFunc::transformBox(eulerXZ(27, 30), AABB(Vector3(-60, -40, 0), Vector3(60, 40, 150)));
    const float h = (box.max.z - box.min.z) / 2;
    const float expected = -(h / 0.7f / std::tan(22.5f * bvmesh::Math::deg2Rad) + std::fabs(box.getCenter().y));
    EXPECT_NEAR(scene->camera()->position().y, expected, 1e-2f);
    EXPECT_NEAR(scene->orthoHeight(), h / 0.7f, 1e-3f);
}

TEST_F(View, ProjectionSwitchMovesTheCameraAndBack)
{
    const float perspectiveY = scene->camera()->position().y;
    scene->setProjectionMode(Orthographic);
    EXPECT_EQ(scene->updateType(), UpdateAll);
    scene->setFrustum();
    const AABB box = PublicFunc::transformBox(scene->getViewMatrix(), scene->frame()->getBoundingBox());
    EXPECT_NEAR(scene->camera()->position().y, -0.5f * box.getSize().length(), 1e-3f);
    // Orthographic zoom narrows the volume: at zoom 2 the half height halves.
    scene->setScale(2.0f, Vector3(0, 0, 0));
    scene->setFrustum();
    EXPECT_NEAR(1.0 / scene->projectionMatrix()[5], scene->orthoHeight() / 2.0, 1e-3);
    scene->setProjectionMode(Perspective);
    EXPECT_FLOAT_EQ(scene->camera()->position().y, perspectiveY);
}

TEST_F(View, ZoomLimitsAndAbsoluteZoom)
{
    scene->setScale(0.1f, Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(scene->scaleFactor(), 0.2f);
    scene->setScale(1.0f, Vector3(0, 0, 0));
    float last = 0.0f;
    int steps = 0;
    for (; steps < 100 && scene->scaleFactor() != last; ++steps) {
        last = scene->scaleFactor();
        scene->scale(1.5f, Vector3(0, 0, 0));
    }
    EXPECT_LT(steps, 100);  // zooming in stops at the limit
    const AABB box = PublicFunc::transformBox(scene->scaleMatrix(), scene->frame()->getBoundingBox());
    EXPECT_LE(box.max.y - scene->camera()->position().y, 100000.0f);
    const float top = scene->scaleFactor();
    for (int i = 0; i < 30; ++i)
        scene->scale(1.0f / 1.5f, Vector3(0, 0, 0));
    EXPECT_NEAR(scene->scaleFactor() / top, std::pow(1.0f / 1.5f, 30.0f), 1e-6f);  // zooming out never stops
}

TEST_F(View, ViewportIsGuardedAgainstZeroSizes)
{
    int vp[4];
    scene->setViewPort(0, 0, 800, 0);
    scene->getViewport(vp);
    EXPECT_EQ(vp[3], 1);
    scene->setViewPort(0, 0, 0, 600);
    scene->getViewport(vp);
    EXPECT_EQ(vp[2], 1);
    scene->setFrustum();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(scene->projectionMatrix()[i])) << i;
}

TEST_F(View, ViewportSceneMapsRoundTrip)
{
    const Vector3 p(10, -20, 30);
    const Vector3 s = scene->sceneToViewport(p);
    const Vector3 back = scene->viewportToScene(static_cast<int>(std::round(s.x)), static_cast<int>(std::round(s.y)),
                                                s.z);
    EXPECT_NEAR(back.x, p.x, 0.5f);
    EXPECT_NEAR(back.y, p.y, 0.5f);
    EXPECT_NEAR(back.z, p.z, 0.5f);

    // The pick ray through a point's pixel passes near the point.
    const bvmesh::Ray ray = scene->getSceneRay(Vector2(std::floor(s.x), std::floor(s.y)));
    const Vector3 toPoint = p - ray.origin;
    const Vector3 off = toPoint - ray.direction * toPoint.dotProduct(ray.direction);
    EXPECT_LT(off.length(), 1.0f);

    // The floor under the screen point of a floor point is that point.
    const Vector3 floorPoint(15, 5, 0);
    const Vector3 f = scene->sceneToViewport(floorPoint);
    const Vector3 onFloor = scene->getPointOnXYPlane(Vector2(f.x, f.y), 0.0f, false);
    EXPECT_NEAR(onFloor.x, floorPoint.x, 0.3f);
    EXPECT_NEAR(onFloor.y, floorPoint.y, 0.3f);
    EXPECT_FLOAT_EQ(onFloor.z, 0.0f);

    // Seen from the front the view ray runs parallel to the floor: the far
    // point of the ray comes back.
    scene->setView(FrontView);
    const Vector3 far = scene->viewportToScene(400, 300, 1.0f);
    const Vector3 flat = scene->getPointOnXYPlane(Vector2(400, 300), 0.0f, false);
    EXPECT_NEAR(flat.y, far.y, 1e-2f * std::fabs(far.y) + 0.01f);
}

TEST_F(View, MouseRotationSpeedAndPan)
{
    SceneManagerImpl manager;
    manager.initialize(120, 80, 150, 110, 70, {}, QString());
    manager.setViewport(0, 0, 800, 600);
    manager.setViewMode(FrontView);
    manager.mouseRotate(800, 0);  // the full width turns by 480 degrees about z
    EXPECT_LT(maxDiff(scene->rotateMatrix(), eulerXZ(0, 480)), 1e-4f);

    manager.setViewMode(FrontView);
    manager.mouseRotate(0, 600);  // the full height: 360 degrees, back where it was
    EXPECT_LT(maxDiff(scene->rotateMatrix(), Matrix4::identity), 1e-4f);

    // A pan moves the scene only in the camera plane.
    manager.setViewMode(FrontView);
    const Vector3 before = scene->translation();
    manager.translate(400, 300, 450, 330);
    const Vector3 moved = scene->translation() - before;
    EXPECT_EQ(moved.y, 0.0f);
    // The scene moves by the world offset from the second point to the first.
    EXPECT_LT(moved.x, 0.0f);
    EXPECT_LT(moved.z, 0.0f);

    // A zero-sized view turns nothing and produces no NaN.
    scene->setViewPort(0, 0, 0, 0);
    manager.mouseRotate(10, 10);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(scene->rotateMatrix()[r][c]));
    manager.destroy();
}

TEST_F(View, PrintVolumeTolerances)
{
    // Frame 120 x 80 x 150 (not tall: the shown height is the full height).
    struct Case {
        AABB box;
        bool inside;
    } cases[] = {
        {AABB(Vector3(-60.002f, -10, 0), Vector3(0, 10, 10)), true},
        {AABB(Vector3(-60.003f, -10, 0), Vector3(0, 10, 10)), false},
        {AABB(Vector3(0, -10, 0), Vector3(0, 40.002f, 10)), true},
        {AABB(Vector3(0, -10, -0.004f), Vector3(1, 10, 10)), true},
        {AABB(Vector3(0, -10, -0.006f), Vector3(1, 10, 10)), false},
        {AABB(Vector3(0, -10, 0), Vector3(1, 10, 150.004f)), true},
        {AABB(Vector3(0, -10, 0), Vector3(1, 10, 150.006f)), false},
        {AABB::invalid, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene->isAABBInFrame(c.box), c.inside) << c.box.min.x << " " << c.box.min.z << " " << c.box.max.z;
    EXPECT_TRUE(scene->isPointInFrame(Vector2(60.002f, 0)));
    EXPECT_FALSE(scene->isPointInFrame(Vector2(0, -40.003f)));

    auto lifted = graphtest::cubeModel(4.0f);
    lifted->translate(Vector3(0, 0, 0.006f), true);
    auto resting = graphtest::cubeModel(4.0f);
    resting->translate(Vector3(10, 0, 0.004f), true);
    EXPECT_TRUE(scene->isModelOnPlatform({}));
    EXPECT_TRUE(scene->isModelOnPlatform({resting}));
    EXPECT_FALSE(scene->isModelOnPlatform({resting, lifted}));
}

TEST_F(View, EarlyFrameQueryGivesWayToThePrintersFrame)
{
    scene->destroy();
    EXPECT_FLOAT_EQ(scene->baseFrame().getFrameSize().x, 200.0f);  // asked before set-up
    scene->initialize(Vector3(60, 40, 70), Vector2(50, 30), {{1, 2, 3}}, nullptr);
    EXPECT_FLOAT_EQ(scene->baseFrame().getFrameSize().x, 60.0f);
    EXPECT_EQ(scene->baseFrame().platHoles().size(), 1u);
    // A second set-up keeps the frame it has.
    scene->initialize(Vector3(90, 90, 90), Vector2(80, 80), {}, nullptr);
    EXPECT_FLOAT_EQ(scene->baseFrame().getFrameSize().x, 60.0f);
}
