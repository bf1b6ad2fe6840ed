/*
 * Checks the eraser brush: its parameters, the mesh built from them, picking and redraw requests.
 * setParam() and setPosition() just mark the mesh or the matrix as out of date, and getMeshInfo()
 * rebuilds what is marked before it hands out both. A caller therefore gets the current shape at
 * any time, without waiting for a frame. Picking works on the shown brush and reports a hit that
 * belongs to no model.
 */
#include <gtest/gtest.h>

#include <memory>

#include "graph/Eraser.h"
#include "graph/Scene.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Ray;
using bvmesh::Vector3;

namespace {

EraserParam param(int method, int shape, float size, float height) { return EraserParam{method, shape, size, height}; }

// Box of the shape mesh where the brush stands (world coordinates).
bvmesh::AABB worldBox(Eraser& eraser)
{
    // The pair holds the mesh in its own coordinates and the matrix that places it. Without a mesh
    // the box stays invalid.
    auto info = eraser.getMeshInfo();
    bvmesh::AABB box = bvmesh::AABB::invalid;
    if (!info.first)
        return box;
    for (const auto& v : info.first->vertices())
        box.merge(info.second * v);
    return box;
}

::testing::AssertionResult spans(const bvmesh::AABB& box, const Vector3& lo, const Vector3& hi, float tol = 1e-3f)
{
    // Measures how far each corner is from its expected place, so tol limits the distance and not
    // each coordinate.
    const Vector3 d1 = box.min - lo, d2 = box.max - hi;
    if (d1.length() <= tol && d2.length() <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "box (" << box.min.x << ", " << box.min.y << ", " << box.min.z << ") - ("
                                         << box.max.x << ", " << box.max.y << ", " << box.max.z << ")";
}

}  // namespace

TEST(EraserParams, LengthsCompareWithinAThousandth)
{
    // Each case is compared with method 0, shape 2, size 10 and height 20. A difference of 0.0005
    // counts as equal and one of 0.002 as a change.
    struct Case {
        EraserParam other;
        bool changed;
    } cases[] = {
        {param(0, 2, 10.0005f, 20.0f), false},
        {param(0, 2, 10.0f, 19.9995f), false},
        {param(0, 2, 10.002f, 20.0f), true},
        {param(0, 2, 10.0f, 20.002f), true},
        {param(1, 2, 10.0f, 20.0f), true},  // method alone
        {param(0, 1, 10.0f, 20.0f), true},
    };
    for (const Case& c : cases) {
        Eraser eraser;
        ASSERT_TRUE(eraser.setParam(param(0, 2, 10.0f, 20.0f)));
        // Builds the mesh and clears its mark, so a mark seen later comes from the second
        // setParam().
        eraser.getMeshInfo();
        // Has to be asked before setParam(), which takes over the new values and would leave
        // nothing to compare.
        EXPECT_EQ(eraser.isParamChanged(c.other), c.changed) << c.other.size << " " << c.other.method;
        EXPECT_EQ(eraser.setParam(c.other), c.changed);
        // Any change, even of the method only, rebuilds the brush.
        EXPECT_EQ(eraser.isMeshDirty(), c.changed);
    }
    EXPECT_EQ(Eraser().param(), param(0, 0, 1.0f, 1.0f));
}

TEST(EraserShape, ShapesAreCentredOnThePosition)
{
    Eraser eraser;
    eraser.setPosition(Vector3(3, -4, 7));
    eraser.setParam(param(0, 2, 10.0f, 20.0f));
    // Shape 2 uses both lengths: 10 across gives x from -2 to 8 around 3, and height 20 gives z
    // from -3 to 17 around 7.
    EXPECT_TRUE(spans(worldBox(eraser), Vector3(-2, -9, -3), Vector3(8, 1, 17)));
    eraser.setParam(param(0, 0, 4.0f, 20.0f));
    // Shape 0 ignores the height of 20: size 4 applies to all three axes, so z runs from 5 to 9.
    EXPECT_TRUE(spans(worldBox(eraser), Vector3(1, -6, 5), Vector3(5, -2, 9)));
    eraser.setParam(param(0, 1, 6.0f, 20.0f));
    // Size is the full width here too, 6 around each centre coordinate. The wider tolerance allows
    // for facets that do not quite reach the round outline.
    EXPECT_TRUE(spans(worldBox(eraser), Vector3(0, -7, 4), Vector3(6, -1, 10), 0.05f));

    // No such shape: the last valid mesh stays.
    const auto sphere = eraser.getMeshInfo().first;
    // The parameters are accepted although no mesh belongs to them. getMeshInfo() clears the mark
    // all the same, so the build is not tried again on each call.
    EXPECT_TRUE(eraser.setParam(param(0, 7, 6.0f, 20.0f)));
    EXPECT_EQ(eraser.getMeshInfo().first, sphere);
    EXPECT_FALSE(eraser.isMeshDirty());
    Eraser fresh;
    // A brush that never had a valid shape has no earlier mesh to keep, so callers must expect
    // null.
    fresh.setParam(param(0, 7, 6.0f, 20.0f));
    EXPECT_EQ(fresh.getMeshInfo().first, nullptr);
}

// An erase may be asked for between a parameter change and the next frame:
// the mesh handed out must already be the new shape.
TEST(EraserShape, MeshInfoNeverHandsOutAStaleBrush)
{
    Eraser eraser;
    eraser.setVisible(true);
    eraser.setParam(param(0, 0, 4.0f, 4.0f));
    auto first = eraser.getMeshInfo();
    ASSERT_NE(first.first, nullptr);
    eraser.setParam(param(0, 0, 8.0f, 4.0f));
    eraser.setPosition(Vector3(1, 2, 3));
    auto second = eraser.getMeshInfo();
    ASSERT_NE(second.first, nullptr);
    EXPECT_NE(second.first, first.first);
    EXPECT_NEAR(second.first->getAABB().getSize().x, 8.0f, 1e-4f);
    // The last column of the matrix holds the translation, so [0][3] is x and [2][3] is z.
    EXPECT_NEAR(second.second.m[0][3], 1.0f, 1e-6f);
    EXPECT_NEAR(second.second.m[2][3], 3.0f, 1e-6f);
}

TEST(EraserPick, HiddenMissesAndAHitIsNoModel)
{
    Eraser eraser;
    eraser.setParam(param(0, 0, 4.0f, 4.0f));
    eraser.setPosition(Vector3(10, 0, 5));
    // Builds the mesh, so the miss that follows is due to the brush being hidden and not to a lack
    // of triangles.
    eraser.getMeshInfo();
    const Ray down(Vector3(10.5f, 0.5f, 50), Vector3(0, 0, -1));

    PickInfo info;
    // A marker value that shows whether a miss leaves the caller's info alone.
    info.distance = 123.0f;
    EXPECT_FALSE(eraser.pointPick(info, down));  // never shown
    EXPECT_EQ(info.distance, 123.0f);

    eraser.setVisible(true);
    // A model left over from an earlier pick, which the hit has to clear.
    info.model = graphtest::cubeModel(2.0f);
    ASSERT_TRUE(eraser.pointPick(info, down));
    EXPECT_EQ(info.model, nullptr);
    // The cube of side 4 around z = 5 has its top at 7, and 50 - 7 = 43.
    EXPECT_NEAR(info.distance, 43.0f, 1e-3f);
    EXPECT_NEAR(info.point.z, 7.0f, 1e-3f);
    EXPECT_NEAR(info.point.x, 10.5f, 1e-3f);
    EXPECT_NEAR(info.normal.z, 1.0f, 1e-4f);
    // The triangle comes back in world coordinates; in the brush's own it would lie at z = 2.
    EXPECT_NEAR(info.triangle.getVertex(0).z, 7.0f, 1e-3f);

    EXPECT_FALSE(eraser.pointPick(info, Ray(Vector3(20, 0, 50), Vector3(0, 0, -1))));
    eraser.setVisible(false);
    EXPECT_FALSE(eraser.pointPick(info, down));
}

TEST(EraserRedraw, ChangesAskTheSceneOnce)
{
    Scene* scene = Scene::instance();
    Eraser eraser(scene);
    eraser.getMeshInfo();  // clean mesh and matrix
    int before = scene->rerenderRequests();
    eraser.setPosition(Vector3(1, 0, 0));
    // The matrix is still marked from the first move and nothing has read it since, so a second
    // request would be superfluous.
    eraser.setPosition(Vector3(2, 0, 0));  // matrix already marked
    EXPECT_EQ(scene->rerenderRequests(), before + 1);
    EXPECT_EQ(scene->pendingUpdate(), UpdateTool);
    before = scene->rerenderRequests();
    EXPECT_FALSE(eraser.setParam(eraser.param()));
    EXPECT_EQ(scene->rerenderRequests(), before);
}
