/*
 * Exercises the geometry helpers of PublicFunc: marking collisions between models, merging meshes
 * and finding a mesh's level plane. The collision tests place cube models first, copy each one's
 * box and matrix into records through infosOf, and then read the isCollide mark that
 * collisionCheck leaves in those records. A model moved after infosOf would keep its old box and
 * matrix in the record.
 */
#include <gtest/gtest.h>

#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

// Record i belongs to models[i], which lets the tests address results by index; isCollide is not
// set here.
std::vector<CollisionInfo> infosOf(const std::vector<std::shared_ptr<MeshModel>>& models)
{
    std::vector<CollisionInfo> infos;
    for (const auto& m : models) {
        CollisionInfo info;
        info.model = m;
        info.aabb = m->allAABB();
        info.matrix = m->fullTransformedMatrix();
        infos.push_back(info);
    }
    return infos;
}

}  // namespace

TEST(CollisionCheck, OverlappingCubesCollideSeparateOnesDoNot)
{
    auto a = graphtest::cubeModel(4.0f, "a");
    auto b = graphtest::cubeModel(4.0f, "b");
    auto c = graphtest::cubeModel(4.0f, "c");
    b->translate(Vector3(3, 0, 0), true);   // overlaps a by 1 mm
    c->translate(Vector3(20, 0, 0), true);  // far away
    auto infos = infosOf({a, b, c});
    PublicFunc::collisionCheck(infos);
    EXPECT_TRUE(infos[0].isCollide);
    EXPECT_TRUE(infos[1].isCollide);
    EXPECT_FALSE(infos[2].isCollide);

    // Boxes that overlap while the solids do not: a ring-free case is two
    // cubes turned so that only their corners' boxes meet.
    auto d = graphtest::cubeModel(4.0f, "d");
    auto e = graphtest::cubeModel(4.0f, "e");
    // A turn of 45 degrees widens each 4 mm box to 4 * 1.414 = 5.66, so a shift of 5 leaves the
    // boxes overlapping by 0.66 in x and y. Along the diagonal the centres are 7.07 apart while
    // the facing sides reach 2 + 2 = 4, so the solids stay clear.
    d->rotate(Vector3(0, 0, 1), 0.785398f, RotatePolicy::AroundModelCenter, Vector3(), false);
    e->rotate(Vector3(0, 0, 1), 0.785398f, RotatePolicy::AroundModelCenter, Vector3(), false);
    e->translate(Vector3(5.0f, 5.0f, 0), true);
    auto turned = infosOf({d, e});
    ASSERT_TRUE(turned[0].aabb.intersect(turned[1].aabb));
    PublicFunc::collisionCheck(turned);
    EXPECT_FALSE(turned[0].isCollide);
    EXPECT_FALSE(turned[1].isCollide);
}

TEST(CollisionCheck, FewerThanTwoRecordsAreLeftAlone)
{
    auto infos = infosOf({graphtest::cubeModel(1.0f)});
    // Set by hand, so that the surviving mark shows the record was not even reset.
    infos[0].isCollide = true;
    PublicFunc::collisionCheck(infos);
    EXPECT_TRUE(infos[0].isCollide);
}

// A grid beyond what the placement library can index is never allocated;
// such a model is judged by its box, which can only err towards "collides".
TEST(CollisionCheck, HugeGridsFailCleanly)
{
    auto small = graphtest::cubeModel(4.0f, "small");
    auto huge = graphtest::cubeModel(4.0f, "huge");
    huge->scale(Vector3(2000, 2000, 2000), ScalePolicy::AroundPoint, Vector3(), true);  // 8 m cube
    auto far = graphtest::cubeModel(4.0f, "far");
    far->translate(Vector3(9000, 0, 0), true);
    auto infos = infosOf({small, huge, far});
    PublicFunc::collisionCheck(infos);
    EXPECT_TRUE(infos[0].isCollide);
    EXPECT_TRUE(infos[1].isCollide);
    EXPECT_FALSE(infos[2].isCollide);
}

TEST(MeshMerge, MergeKeepsOrderAndOffsetsIndices)
{
    EXPECT_EQ(PublicFunc::mergeMeshInfo({}), nullptr);
    auto tri = std::make_shared<bvmesh::Mesh>();
    tri->vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    tri->indices() = {0, 1, 2};
    auto quad = std::make_shared<bvmesh::Mesh>();
    quad->vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)};
    quad->indices() = {0, 1, 2, 0, 2, 3};
    auto merged = PublicFunc::mergeMeshInfo(
        {{tri, Matrix4::identity}, {quad, Matrix4::makeScaling(Vector3(-1, 1, 1))}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->vertices().size(), 7u);
    // The quad's indices move up by the triangle's 3 vertices: 0 becomes 3 and 1 becomes 4. Had
    // the mirroring swapped the winding, the second would read 5.
    EXPECT_EQ(merged->indices()[3], 3u);
    EXPECT_EQ(merged->indices()[4], 4u);  // mirrored, order as stored
    EXPECT_EQ(merged->vertices()[4].x, -1.0f);
}

TEST(MeshLevel, LevelPlaneAndClosedness)
{
    auto closed = graphtest::cube(2.0f);
    EXPECT_FALSE(PublicFunc::calcMeshLevelPlane(*closed));
    EXPECT_NEAR(std::fabs(closed->maxPlane().normal.z), 1.0f, 1e-5f);

    auto open = graphtest::cube(2.0f);
    // Dropping the last face takes three indices and one normal, since normals are held per face;
    // the call returns true once the mesh is open.
    open->indices().resize(open->indices().size() - 3);
    open->normals().resize(open->normals().size() - 1);
    EXPECT_TRUE(PublicFunc::calcMeshLevelPlane(*open));

    MeshModel model(graphtest::cube(2.0f));
    PublicFunc::calcMeshLevelPlane(*model.getModelMesh());
    bvmesh::Plane placed;
    // The model has not been moved, so the placed plane must equal the mesh's own, computed just
    // before.
    PublicFunc::calcMeshModelLevelPlane(model, placed);
    EXPECT_NEAR(placed.normal.z, model.getModelMesh()->maxPlane().normal.z, 1e-5f);
    EXPECT_NEAR(placed.d, model.getModelMesh()->maxPlane().d, 1e-5f);
}
