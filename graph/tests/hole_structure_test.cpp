#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "graph/HoleStructure.h"
#include "graph/MeshModel.h"
#include "graph/Scene.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

::testing::AssertionResult near(const Vector3& a, const Vector3& b, float tol = 1e-4f)
{
    if (a.distance(b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Largest and smallest vertex radius (distance from the z axis) at a height.
void radiiAt(const bvmesh::Mesh& mesh, float z, float& lo, float& hi)
{
    lo = std::numeric_limits<float>::max();
    hi = 0.0f;
    for (const auto& v : mesh.vertices()) {
        if (std::fabs(v.z - z) > 1e-4f)
            continue;
        const float r = std::hypot(v.x, v.y);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
}

HoleParam param(int shape, float top, float bottom, float length)
{
    HoleParam p;
    p.shape = shape;
    p.topDiameter = top;
    p.bottomDiameter = bottom;
    p.length = length;
    return p;
}

}  // namespace

TEST(HoleParamTest, EqualityIsShapeAndSizesOnly)
{
    HoleParam a = param(HoleCuboid, 2, 3, 4);
    HoleParam b = a;
    b.direction = 3;
    b.isPenetrating = true;
    EXPECT_TRUE(a == b);
    b.length = 4.0001f;
    EXPECT_FALSE(a == b);
    a.length = std::nanf("");
    EXPECT_FALSE(a == a);  // a NaN size never compares equal
}

TEST(HoleStructureTest, SetParamStoresOnlyRealChanges)
{
    HoleStructure hole;
    const auto mesh = hole.mesh();
    HoleParam same = hole.param();
    same.direction = 2;
    same.isPenetrating = true;
    EXPECT_FALSE(hole.setParam(same));
    EXPECT_EQ(hole.param().direction, 0);  // nothing stored
    EXPECT_EQ(hole.mesh(), mesh);
    EXPECT_FALSE(hole.isParamChanged(same));

    // Defaults set back from other values build the same mesh as a new hole.
    EXPECT_TRUE(hole.setParam(param(HoleCone, 1, 2, 3)));
    EXPECT_TRUE(hole.setParam(HoleParam()));
    EXPECT_EQ(hole.mesh()->vertices(), HoleStructure().mesh()->vertices());
    EXPECT_EQ(hole.mesh()->indices(), HoleStructure().mesh()->indices());
}

// Cone: radius r2 at the bottom, r1 at the surface (z = L), carried on by e
// (at most 2 mm) to rTop; the extension stops at the apex of a narrowing cone.
TEST(HoleStructureTest, ConeKnownAnswers)
{
    struct Case {
        float top, bottom, length, height, rTop;
    } cases[] = {
        {2, 6, 4, 4 + 2, 0},       // e = 1 * 4 / 2 = 2, ends at the apex
        {6, 2, 1, 1 + 1.5f, 6},    // e = 3 * 1 / 2 = 1.5, rTop = 1 + 2 * 2.5
        {4, 4, 3, 3 + 2, 2},       // equal diameters: 2 mm on, rTop = r1
        {4, 8, 0, 0 + 2, 2},       // zero length: 2 mm on, rTop = r1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top * 100 + c.bottom * 10 + c.length);
        HoleStructure hole(Vector3(), Vector3(0, 0, -1), param(HoleCone, c.top, c.bottom, c.length));
        const bvmesh::Mesh& m = *hole.mesh();
        float zMax = -1e9f, zMin = 1e9f;
        for (const auto& v : m.vertices()) {
            zMax = std::max(zMax, v.z);
            zMin = std::min(zMin, v.z);
        }
        EXPECT_NEAR(zMin, 0.0f, 1e-5f);
        EXPECT_NEAR(zMax, c.height, 1e-4f);
        float lo, hi;
        radiiAt(m, zMax, lo, hi);
        EXPECT_NEAR(hi, c.rTop, 1e-4f);
        radiiAt(m, 0.0f, lo, hi);
        EXPECT_NEAR(hi, c.bottom / 2, 1e-4f);
        // The cone is built at size: its local matrix only places it.
        EXPECT_TRUE(near(hole.localMatrix() * Vector3(0, 0, 0), Vector3(0, 0, c.length)));
    }
}

TEST(HoleStructureTest, CuboidAndCylinderSizesAndTheDefaultAxis)
{
    // Default: pointing along -z, so local +z turns onto (0, 0, -1).
    HoleStructure plain;
    EXPECT_TRUE(near(plain.normal(), Vector3(0, 0, -1)));
    Matrix4 turn = plain.localMatrix();
    const Vector3 axis = turn * Vector3(0, 0, 1) - turn * Vector3(0, 0, 0);
    EXPECT_TRUE(near(axis.normalisedCopy(), Vector3(0, 0, -1)));

    // Opening at z = 10 on a top face, axis up: 2 wide in x, 3 in y, from
    // 4 below the surface to 2 above it.
    HoleStructure cuboid(Vector3(1, 2, 10), Vector3(0, 0, 1), param(HoleCuboid, 2, 3, 4));
    const bvmesh::AABB box = cuboid.getAABB();
    EXPECT_TRUE(near(box.min, Vector3(0, 0.5f, 6)));
    EXPECT_TRUE(near(box.max, Vector3(2, 3.5f, 12)));

    // A cylinder ignores the second size.
    HoleStructure cylinder(Vector3(), Vector3(0, 0, 1), param(HoleCylinder, 2, 9, 4));
    const bvmesh::AABB c = cylinder.getAABB();
    EXPECT_NEAR(c.max.x - c.min.x, 2.0f, 1e-4f);
    EXPECT_NEAR(c.max.y - c.min.y, 2.0f, 1e-3f);
    EXPECT_NEAR(c.min.z, -4.0f, 1e-4f);
}

TEST(HoleStructureTest, CopiesShareTheMeshAndStartFresh)
{
    auto model = graphtest::cubeModel(10.0f);
    auto hole = std::make_shared<HoleStructure>(Vector3(0, 0, 10), Vector3(0, 0, 1), param(HoleCylinder, 2, 2, 3));
    hole->setParentModel(model);
    hole->transform(Matrix4::makeTranslation(Vector3(5, 0, 0)));
    hole->setStatus(RenderStatus::Picked);

    HoleStructure copy(*hole);
    EXPECT_EQ(copy.parentModel(), nullptr);
    EXPECT_EQ(copy.mesh(), hole->mesh());
    EXPECT_EQ(copy.status(), 0);
    EXPECT_FALSE(copy.isDirty());
    EXPECT_EQ(copy.fullTransformedMatrix(), hole->fullTransformedMatrix());

    auto dup = hole->duplicate(model);
    EXPECT_EQ(dup->parentModel(), model);

    // Assignment copies everything, parent and status included.
    auto other = std::make_shared<HoleStructure>();
    other->copyFrom(hole);
    EXPECT_EQ(other->parentModel(), model);
    EXPECT_TRUE(other->isPicked());
    other->copyFrom(other);  // itself: nothing happens
    EXPECT_EQ(other->param(), hole->param());
}

// Mend: the cached box follows transform and setInitMatrix, which only mark
// the hole for saving.
TEST(HoleStructureTest, TransformAndInitMatrixRefreshTheBox)
{
    auto model = graphtest::cubeModel(10.0f);
    auto hole = std::make_shared<HoleStructure>(Vector3(0, 0, 10), Vector3(0, 0, 1), param(HoleCylinder, 2, 2, 3));
    hole->setParentModel(model);
    model->addHole(hole);
    model->clearDirtyFlag();
    const float z0 = hole->getAABB().min.z;
    EXPECT_NEAR(z0, 7.0f, 1e-4f);
    hole->transform(Matrix4::makeTranslation(Vector3(0, 0, 5)));
    EXPECT_NEAR(hole->getAABB().min.z, z0 + 5, 1e-4f);
    EXPECT_TRUE(hole->isDirty());
    EXPECT_TRUE(model->isDirty());
    hole->setInitMatrix(Matrix4::makeTranslation(Vector3(0, 0, 1)));
    EXPECT_NEAR(hole->getAABB().min.z, z0 + 6, 1e-4f);
    // The model moves its holes along (the same transform).
    model->translate(Vector3(0, 0, 2), true);
    EXPECT_NEAR(hole->getAABB().min.z, z0 + 8, 1e-4f);
    // The local product lasts until the placement is rebuilt.
    hole->setPosition(Vector3(0, 0, 10));
    EXPECT_NEAR(hole->getAABB().min.z, z0 + 7, 1e-4f);
}

TEST(HoleStructureTest, RayPickReportsTheScenePointAndNormal)
{
    HoleStructure hole(Vector3(3, 0, 10), Vector3(0, 0, 1), param(HoleCylinder, 2, 2, 3));
    PickInfo info;
    info.model = graphtest::cubeModel(1.0f);
    EXPECT_FALSE(hole.pointPick(info, bvmesh::Ray(Vector3(30, 0, 50), Vector3(0, 0, -1))));
    EXPECT_NE(info.model, nullptr);  // untouched on a miss
    ASSERT_TRUE(hole.pointPick(info, bvmesh::Ray(Vector3(3, 0, 50), Vector3(0, 0, -1))));
    EXPECT_EQ(info.model, nullptr);
    EXPECT_TRUE(near(info.point, Vector3(3, 0, 12)));  // 2 mm above the surface
    EXPECT_TRUE(near(info.normal, Vector3(0, 0, 1)));
    EXPECT_TRUE(near(hole.getMeshInfo().second * Vector3(0, 0, 0), Vector3(3, 0, 7)));
}

TEST(HoleStructureTest, ColourWithoutParentIsWhiteOutsideHoleMode)
{
    Scene::instance()->setRenderMode(ModelMode, true);
    HoleStructure hole;
    EXPECT_EQ(hole.holeColor(ModelRenderMode::Normal), Color(1, 1, 1, 1));
    Scene::instance()->setRenderMode(HoleMode, true);
    hole.setStatus(RenderStatus::Picked);
    EXPECT_NE(hole.holeColor(ModelRenderMode::Normal), Color(1, 1, 1, 1));
    EXPECT_EQ(hole.holeColor(ModelRenderMode::Translucent), Color(1, 1, 1, 1));
    Scene::instance()->setRenderMode(ModelMode, true);
}
