/*
 * Checks the cut plane together with the disc that shows it. The plane comes in through update()
 * and the size through setCutAABB(), which places the disc at the box centre projected onto the
 * plane. Moves must change the plane equation and the disc alike and ask the scene to redraw,
 * unless the change is negligible. Picking needs the disc, so it fails until a box has been given.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bvmesh/Math.h"
#include "graph/CutPlane.h"
#include "graph/Scene.h"

using namespace graph;
using bvmesh::AABB;
using bvmesh::Plane;
using bvmesh::Ray;
using bvmesh::Vector3;

namespace {

// A point p lies on the plane when normal · p + d is 0, so the plane at height 10 has d = -10.
Plane horizontal(float z)
{
    Plane p;
    p.normal = Vector3(0, 0, 1);
    p.d = -z;
    return p;
}

bool finiteBox(const AABB& b)
{
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
           std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

}  // namespace

TEST(CutPlaneDisc, SizedFiveMillimetresBeyondTheBox)
{
    CutPlane plane;
    plane.update(horizontal(10));
    // A box shrunk to a point: the smallest disc, on the plane point nearest
    // to it.
    plane.setCutAABB(AABB(Vector3(3, 4, 0), Vector3(3, 4, 0)));
    // A point has a half diagonal of 0, which leaves the margin of 5 as the radius and 10 as the
    // width. The centre (3, 4, 0) lands on the plane at (3, 4, 10).
    EXPECT_NEAR(plane.radius(), 5.0f, 1e-5f);
    const AABB box = plane.aabb();
    EXPECT_NEAR(box.getCenter().x, 3.0f, 1e-3f);
    EXPECT_NEAR(box.getCenter().y, 4.0f, 1e-3f);
    EXPECT_NEAR(box.getCenter().z, 10.0f, 1e-4f);
    EXPECT_NEAR(box.getSize().x, 10.0f, 1e-3f);

    // A 20 mm cube: half diagonal 10 * sqrt(3), plus 5.
    plane.setCutAABB(AABB(Vector3(-10, -10, 0), Vector3(10, 10, 20)));
    EXPECT_NEAR(plane.radius(), 10.0f * std::sqrt(3.0f) + 5.0f, 1e-4f);
}

TEST(CutPlaneDisc, AnEmptySelectionGivesTheSmallestDisc)
{
    CutPlane plane;
    plane.update(horizontal(0));
    // The invalid box has no usable centre or diagonal, so neither may find its way into the disc
    // as an infinity or NaN.
    plane.setCutAABB(AABB::invalid);
    EXPECT_NEAR(plane.radius(), 5.0f, 1e-5f);
    EXPECT_TRUE(finiteBox(plane.aabb()));
    EXPECT_NEAR(plane.aabb().getSize().x, 10.0f, 1e-3f);
}

TEST(CutPlaneDisc, NearlyEqualBoxKeepsTheMeshAndOnlyMovesIt)
{
    CutPlane plane;
    plane.update(horizontal(0));
    plane.setCutAABB(AABB(Vector3(0, 0, 0), Vector3(6, 8, 0)));  // half diagonal 5
    const auto mesh = plane.mesh();
    plane.setCutAABB(AABB(Vector3(10, 0, 0), Vector3(16.0008f, 8, 0)));  // half diagonal +0.0005
    // Compares mesh identity, not shape: the old mesh is reused and just its placement follows the
    // box, to x = (10 + 16.0008) / 2, about 13.
    EXPECT_EQ(plane.mesh(), mesh);
    EXPECT_NEAR(plane.aabb().getCenter().x, 13.0f, 1e-3f);
    // The half diagonal is now about 5.66 instead of 5, enough for a new mesh.
    plane.setCutAABB(AABB(Vector3(0, 0, 0), Vector3(8, 8, 0)));
    EXPECT_NE(plane.mesh(), mesh);
}

TEST(CutPlaneMoves, TranslateAndRotateKeepPlaneAndDiscTogether)
{
    Scene* scene = Scene::instance();
    CutPlane plane;
    plane.setScene(scene);
    plane.update(horizontal(10));
    plane.setCutAABB(AABB(Vector3(-1, -1, 0), Vector3(1, 1, 20)));
    const float zBefore = plane.aabb().getCenter().z;

    // The scene is shared, so the test compares its request count before and after instead of
    // expecting a fixed number.
    int before = scene->rerenderRequests();
    // Setting the same plane again and moving by 1e-7 must both pass without a redraw request.
    plane.update(horizontal(10));
    plane.translate(Vector3(0, 0, 1e-7f));
    EXPECT_EQ(scene->rerenderRequests(), before);

    plane.translate(Vector3(0, 0, 5));
    // Raising the plane from 10 to 15 takes d from -10 to -15.
    EXPECT_NEAR(plane.plane().d, -15.0f, 1e-5f);
    EXPECT_NEAR(plane.aabb().getCenter().z, zBefore + 5.0f, 1e-3f);
    EXPECT_EQ(scene->pendingUpdate(), UpdateCutPlane);

    // A quarter turn about x through a point of the plane.
    const Vector3 pivot(0, 0, 15);
    plane.rotate(Vector3(1, 0, 0), bvmesh::Math::halfPi, RotatePolicy::AroundPoint, pivot);
    const Vector3 n = plane.plane().normal;
    EXPECT_NEAR(n.x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(n.y), 1.0f, 1e-5f);
    // The pivot was on the plane before the turn and has to be on it afterwards. The sign of the
    // normal's y is left open above.
    EXPECT_NEAR(n.dotProduct(pivot) + plane.plane().d, 0.0f, 1e-4f);
    // The disc stands upright now: thin along y, wide in z.
    EXPECT_LT(plane.aabb().getSize().y, 0.5f);
    EXPECT_GT(plane.aabb().getSize().z, 10.0f);
    plane.setScene(nullptr);
}

TEST(CutPlanePick, RaysOnAndBesideTheDisc)
{
    CutPlane plane;
    PickInfo info;
    EXPECT_FALSE(plane.pointPick(info, Ray(Vector3(0, 0, 50), Vector3(0, 0, -1))));  // no disc yet
    plane.update(horizontal(10));
    plane.setCutAABB(AABB(Vector3(-5, -5, 0), Vector3(5, 5, 20)));
    ASSERT_TRUE(plane.pointPick(info, Ray(Vector3(1, 2, 50), Vector3(0, 0, -1))));
    // From height 50 down to 10 is 40; the tolerance of 0.2 leaves room for the thickness of the
    // disc.
    EXPECT_NEAR(info.distance, 40.0f, 0.2f);
    EXPECT_EQ(info.model, nullptr);
    // The radius is about 12.25 + 5 = 17.25, so a ray one unit further out misses.
    const float far = plane.radius() + 1.0f;
    info = PickInfo();
    EXPECT_FALSE(plane.pointPick(info, Ray(Vector3(far, 0, 50), Vector3(0, 0, -1))));
    // pointPick() answers through its result and info; it does not put the plane into the picked
    // state.
    EXPECT_FALSE(plane.isPicked());
}
