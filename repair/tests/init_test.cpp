#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "ModelRepairImpl.h"
#include "bvrepair/RepairMesh.h"
#include "support/RepairFixtures.h"

using bvmesh::Vector3;
using bvrepair::Face;
using bvrepair::ModelRepairImpl;
using bvrepair::RepairMesh;
using namespace repairtest;

namespace {

struct InitResult {
    int removed = 0;
    std::string log;
};

InitResult initCaptured(RepairMesh& rm, MeshPtr mesh, bool fixLines = true)
{
    testing::internal::CaptureStdout();
    InitResult r;
    r.removed = rm.init(mesh, fixLines);
    r.log = testing::internal::GetCapturedStdout();
    return r;
}

int liveFaces(const RepairMesh& rm)
{
    int n = 0;
    for (const Face& f : rm.m_faces) {
        n += f.isRemoved() ? 0 : 1;
    }
    return n;
}

void expectNear(const Vector3& a, const Vector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

}  // namespace

TEST(RepairInit, EmptyMeshPrintsBothLines)
{
    RepairMesh rm;
    const InitResult r = initCaptured(rm, std::make_shared<bvmesh::Mesh>());
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(r.log, "init--------begin remove same face \nModelRepairData::init --- delete degenerate face = 0\n");
    EXPECT_TRUE(rm.m_faces.empty());
}

TEST(RepairInit, CleanMeshKeepsEveryFaceWithItsMeasures)
{
    RepairMesh rm;
    MeshPtr sphere = makeSphere(16, 8);
    const InitResult r = initCaptured(rm, sphere);
    EXPECT_EQ(r.removed, 0);
    ASSERT_EQ(rm.m_faces.size(), sphere->faceCount());
    EXPECT_EQ(rm.m_vertices.size(), sphere->vertices().size());
    for (std::size_t i = 0; i < rm.m_faces.size(); ++i) {
        const Face& f = rm.m_faces[i];
        EXPECT_FALSE(f.isRemoved());
        EXPECT_EQ(static_cast<uint32_t>(f.m_corners[0]), sphere->indices()[3 * i]);
        EXPECT_NEAR(f.m_normal.length(), 1.0f, 1e-5f);
        EXPECT_GT(f.m_girth, 0.0f);
        EXPECT_GT(f.m_area, 0.0f);
    }
    EXPECT_EQ(rm.m_vertices[5].m_index, 5u);
    EXPECT_EQ(rm.m_vertices[5].m_flags, 0);
}

TEST(RepairInit, DuplicatesAndRepeatedCornersAreRemovedAndCounted)
{
    struct Case {
        const char* name;
        MeshPtr mesh;
        int removed;
        std::vector<int> removedFaces;
    };
    MeshPtr box = makeGridBox(4);
    const uint32_t* t = &box->indices()[3 * 7];
    const Case cases[] = {
        {"duplicate in opposite orientation", boxWithDuplicatedFace(true), 1, {192}},
        {"duplicate in same orientation", boxWithDuplicatedFace(false), 1, {192}},
        {"duplicate placed first", appendFace(*box, t[1], t[0], t[2]), 1, {192}},
        {"vertex listed twice", appendFace(*box, t[0], t[1], t[1]), 1, {192}},
        // Vertices at identical positions are one vertex: the copy is a duplicate.
        {"same positions under new vertex indices", appendTriangles(*box, {box->vertices()[t[0]],
                                                                            box->vertices()[t[2]],
                                                                            box->vertices()[t[1]]}),
         1, {192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepairMesh rm;
        const InitResult r = initCaptured(rm, c.mesh);
        EXPECT_EQ(r.removed, c.removed);
        EXPECT_NE(r.log.find("ModelRepairData::init --- delete degenerate face = " + std::to_string(c.removed) + "\n"),
                  std::string::npos);
        for (int f : c.removedFaces) {
            EXPECT_TRUE(rm.m_faces[f].isRemoved());
        }
        EXPECT_EQ(liveFaces(rm), static_cast<int>(c.mesh->faceCount()) - static_cast<int>(c.removedFaces.size()));
    }
}

TEST(RepairInit, SliverOnALineMovesItsMiddleCorner)
{
    // The three cases of near-zero-area faces with a clear shortest side.
    struct Case {
        Vector3 a, b, c;
        int moved;        // corner whose position changes
        Vector3 movedTo;
    };
    const Case cases[] = {
        {Vector3(0.2f, 1e-7f, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), 0, Vector3(0.2f, 0, 0)},
        {Vector3(0.8f, 1e-7f, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), 0, Vector3(0.8f, 0, 0)},
        {Vector3(1, 0, 0), Vector3(0.8f, 1e-7f, 0), Vector3(0, 0, 0), 1, Vector3(0.8f, 0, 0)},
    };
    for (const Case& c : cases) {
        // A neighbour over the moved corner sees the new position.
        MeshPtr mesh = makeMesh({c.a, c.b, c.c, Vector3(0.5f, 2, 0)}, {0, 1, 2, 0, 3, 1});
        RepairMesh rm;
        const InitResult r = initCaptured(rm, mesh);
        EXPECT_NE(r.log.find("init--------remove face degenerate to line---idx=0"), std::string::npos);
        EXPECT_TRUE(rm.m_faces[0].isRemoved());
        EXPECT_FALSE(rm.m_faces[1].isRemoved());
        EXPECT_EQ(r.removed, 0);  // moved slivers are not counted
        expectNear(rm.m_positions[c.moved], c.movedTo);
        expectNear(rm.m_faces[1].corner(rm.m_faces[1].cornerOf(c.moved)), c.movedTo);
        // The bound mesh is only read.
        EXPECT_EQ(mesh->vertices()[c.moved], c.moved == 0 ? c.a : c.b);
    }
}

// The faces are judged as they are met: a face whose corner an earlier
// face merged or moved is judged, and measured, with that corner as it is
// now, however sound it was as bound.
TEST(RepairInit, LaterFacesAreJudgedWithTheCornersEarlierOnesMoved)
{
    // Face 0 lies on a line and lays its corner 2 onto it; face 1 was a
    // thin but sound face over that corner and lies on the line with it.
    // Face 2 sees the corner where face 0 left it.
    MeshPtr moved = makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5f, 1e-7f, 0), Vector3(0.45f, 0, 0),
                              Vector3(0.55f, 0, 0), Vector3(0.5f, 1, 0)},
                             {0, 1, 2, 2, 3, 4, 2, 5, 3});
    {
        RepairMesh sound;
        initCaptured(sound, makeMesh({Vector3(0.5f, 1e-7f, 0), Vector3(0.45f, 0, 0), Vector3(0.55f, 0, 0)}, {0, 1, 2}));
        ASSERT_FALSE(sound.m_faces[0].isRemoved());  // face 1 alone, as bound
    }
    RepairMesh rm;
    const InitResult r = initCaptured(rm, moved);
    EXPECT_NE(r.log.find("degenerate to line---idx=0"), std::string::npos);
    EXPECT_NE(r.log.find("degenerate to line---idx=1"), std::string::npos);
    EXPECT_TRUE(rm.m_faces[0].isRemoved());
    EXPECT_TRUE(rm.m_faces[1].isRemoved());
    EXPECT_FALSE(rm.m_faces[2].isRemoved());
    EXPECT_EQ(rm.m_positions[2].y, 0.0f);
    Face remeasured(&rm.m_positions, 2, 5, 3);
    remeasured.calArea();
    EXPECT_EQ(rm.m_faces[2].m_area, remeasured.m_area);

    // A vanished side merges vertex 1 into 0; the later face over vertex 1
    // is measured on vertex 0.
    MeshPtr merged = makeMesh({Vector3(0, 0, 0), Vector3(5e-7f, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                               Vector3(1, 1, 0)},
                              {0, 1, 2, 1, 2, 4});
    RepairMesh rm2;
    initCaptured(rm2, merged);
    EXPECT_EQ(rm2.m_faces[1].m_corners[0], 0);
    Face onMerged(&rm2.m_positions, 0, 2, 4);
    onMerged.calArea();
    EXPECT_EQ(rm2.m_faces[1].m_area, onMerged.m_area);
}

TEST(RepairInit, SliverWithoutShortSideMovesOntoTheLongestSide)
{
    // Collinear corners 0, 0.3, 1 along x; middle corner first in the list.
    MeshPtr mesh = makeMesh({Vector3(0.3f, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5f, 1, 0)},
                            {0, 1, 2, 1, 0, 3});
    RepairMesh rm;
    const InitResult r = initCaptured(rm, mesh);
    EXPECT_TRUE(rm.m_faces[0].isRemoved());
    EXPECT_FALSE(rm.m_faces[1].isRemoved());
    EXPECT_EQ(r.removed, 0);
    expectNear(rm.m_positions[0], Vector3(0.3f, 0, 0));
}

TEST(RepairInit, VanishedSideMergesItsEnds)
{
    // Side 0-1 is 5e-7 long, the angle at 2 is 0: vertex 1 merges into 0.
    MeshPtr mesh = makeMesh({Vector3(0, 0, 0), Vector3(5e-7f, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                             Vector3(1, 1, 0)},
                            {0, 1, 3, 3, 1, 4, 0, 1, 2, 1, 2, 4});
    RepairMesh rm;
    const InitResult r = initCaptured(rm, mesh);
    // Earlier faces are remapped afterwards (and removed when their corners
    // then coincide), later ones at once.
    EXPECT_TRUE(rm.m_faces[0].isRemoved());
    EXPECT_EQ(rm.m_faces[1].m_corners[1], 0);
    EXPECT_FALSE(rm.m_faces[1].isRemoved());
    EXPECT_TRUE(rm.m_faces[2].isRemoved());
    EXPECT_EQ(rm.m_faces[3].m_corners[0], 0);
    EXPECT_FALSE(rm.m_faces[3].isRemoved());
    EXPECT_EQ(r.removed, 2);
}

TEST(RepairInit, PointLikeFacesCollapseToTheirCentroid)
{
    {
        // Three distinct vertices at one position.
        MeshPtr mesh = makeMesh({Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(3, 1, 1),
                                 Vector3(1, 3, 1)},
                                {0, 1, 2, 2, 3, 4});
        RepairMesh rm;
        const InitResult r = initCaptured(rm, mesh);
        EXPECT_TRUE(rm.m_faces[0].isRemoved());
        EXPECT_EQ(rm.m_faces[1].m_corners[0], 0);  // vertex 2 merged into 0
        EXPECT_EQ(r.removed, 1);
    }
    {
        // Two shorter sides of exactly equal length, the face on a line: a
        // tie is no point. The middle corner moves onto the longest side and
        // only that face goes; its neighbours keep their corners.
        MeshPtr mesh = makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5f, 1e-7f, 0), Vector3(0.5f, 2, 0),
                                 Vector3(0.5f, -2, 0), Vector3(3, -2, 0)},
                                {0, 1, 2, 1, 3, 2, 2, 4, 5});
        RepairMesh rm;
        const InitResult r = initCaptured(rm, mesh);
        EXPECT_TRUE(rm.m_faces[0].isRemoved());
        EXPECT_EQ(r.removed, 0);
        expectNear(rm.m_positions[2], Vector3(0.5f, 0, 0));
        EXPECT_FALSE(rm.m_faces[1].isRemoved());
        EXPECT_FALSE(rm.m_faces[2].isRemoved());
        EXPECT_EQ(rm.m_faces[2].m_corners[0], 2);
    }
    {
        // A face far smaller than what single precision can place at its
        // coordinates collapses into its centroid.
        MeshPtr mesh = makeMesh({Vector3(1000, 0, 0), Vector3(1000.0001f, 0, 0), Vector3(1000, 0.0001f, 0),
                                 Vector3(1000, 5, 0), Vector3(1005, 0, 0)},
                                {0, 1, 2, 2, 1, 3, 1, 4, 3});
        RepairMesh rm;
        const InitResult r = initCaptured(rm, mesh);
        EXPECT_TRUE(rm.m_faces[0].isRemoved());
        EXPECT_EQ(rm.m_faces[1].m_corners[0], 0);  // vertices 1 and 2 merged into 0
        EXPECT_TRUE(rm.m_faces[1].isRemoved());
        EXPECT_EQ(rm.m_faces[2].m_corners[0], 0);
        EXPECT_FALSE(rm.m_faces[2].isRemoved());
        EXPECT_EQ(r.removed, 2);
    }
}

TEST(RepairInit, WithoutFixLinesNearZeroFacesRemain)
{
    MeshPtr mesh = makeMesh({Vector3(0.2f, 1e-7f, 0), Vector3(0, 0, 0), Vector3(1, 0, 0)}, {0, 1, 2});
    RepairMesh rm;
    const InitResult r = initCaptured(rm, mesh, false);
    EXPECT_FALSE(rm.m_faces[0].isRemoved());
    EXPECT_EQ(r.log.find("degenerate to line"), std::string::npos);
    EXPECT_EQ(rm.m_positions[0], Vector3(0.2f, 1e-7f, 0));
}

TEST(RepairInit, FacesFlaggedRemovedStayRemovedUncounted)
{
    MeshPtr cube = makeCube();
    cube->setFaceBitFlag(4, bvmesh::FaceBitRemoved, true);
    RepairMesh rm;
    const InitResult r = initCaptured(rm, cube);
    EXPECT_TRUE(rm.m_faces[4].isRemoved());
    EXPECT_EQ(liveFaces(rm), 11);
    EXPECT_EQ(r.removed, 0);

    // A mesh without flag sets is read as having none set.
    MeshPtr bare = makeCube();
    bare->faceFlags().clear();
    RepairMesh rm2;
    initCaptured(rm2, bare);
    EXPECT_EQ(liveFaces(rm2), 12);
}

TEST(RepairInit, CornerBeyondTheVertexListIsAnError)
{
    MeshPtr mesh = makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}, {0, 1, 2});
    mesh->indices()[2] = 3;
    RepairMesh rm;
    testing::internal::CaptureStdout();
    EXPECT_THROW(rm.init(mesh, true), std::out_of_range);
    testing::internal::GetCapturedStdout();

    ModelRepairImpl impl;
    testing::internal::CaptureStdout();
    EXPECT_THROW(impl.setMeshPtr(mesh, true), std::out_of_range);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(impl.isBound());
    EXPECT_TRUE(impl.m_repairMesh.m_faces.empty());
}

// ---- The implementation object -----------------------------------------

TEST(RepairImpl, RefusesMissingMeshesAndDropsNonFiniteVertices)
{
    ModelRepairImpl impl;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(impl.setMeshPtr(nullptr, true));
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // On a corner: the vertex and the faces on it go, the rest is bound
        // in its own order.
        MeshPtr cube = makeCube();
        cube->vertices()[3].y = bad;
        std::vector<uint32_t> expected;
        for (std::size_t t = 0; t < cube->indices().size(); t += 3) {
            const uint32_t* c = &cube->indices()[t];
            if (c[0] == 3 || c[1] == 3 || c[2] == 3) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                expected.push_back(c[k] > 3 ? c[k] - 1 : c[k]);
            }
        }
        ASSERT_LT(expected.size(), cube->indices().size());
        std::vector<Vector3> kept = cube->vertices();
        kept.erase(kept.begin() + 3);
        EXPECT_TRUE(impl.setMeshPtr(cube, true));
        EXPECT_TRUE(impl.isBound());
        EXPECT_EQ(cube->indices(), expected);
        EXPECT_EQ(cube->vertices(), kept);
        EXPECT_EQ(cube->normals().size(), cube->faceCount());
        EXPECT_EQ(impl.m_repairMesh.m_faces.size(), cube->faceCount());

        // Used by no face: the mesh loses only that vertex.
        MeshPtr spare = makeCube();
        const std::vector<uint32_t> indices = spare->indices();
        spare->vertices().push_back(Vector3(bad, 0, 0));
        EXPECT_TRUE(impl.setMeshPtr(spare, true));
        EXPECT_EQ(spare->vertices().size(), 8u);
        EXPECT_EQ(spare->indices(), indices);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("vertex 3 has a non-finite coordinate"), std::string::npos);
    impl.clear();

    // Nothing bound: the topology and the neighbour query refuse quietly.
    EXPECT_FALSE(impl.createTopology());
    int vertex = -5;
    std::vector<unsigned> list = {1};
    EXPECT_FALSE(impl.getVertexAdjVertexs(0, 0, vertex, list));
    EXPECT_EQ(vertex, -5);
    EXPECT_EQ(list.size(), 1u);
    impl.updateMeshDataAfterCheck();
    impl.setFaceShellId();
}

TEST(RepairImpl, TopologyFillsTheMeshNeighbourTable)
{
    std::vector<Vector3> v(10);
    for (int i = 0; i < 10; ++i) {
        v[i] = Vector3(float(i), float(i * i % 7), 0);
    }
    MeshPtr mesh = makeMesh(v, {7, 8, 9});
    ModelRepairImpl impl;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(impl.setMeshPtr(mesh, true));
    ASSERT_TRUE(impl.createTopology());
    testing::internal::GetCapturedStdout();

    int vertex = -1;
    std::vector<unsigned> list;
    ASSERT_TRUE(impl.getVertexAdjVertexs(0, 1, vertex, list));
    EXPECT_EQ(vertex, 8);
    EXPECT_EQ(list, (std::vector<unsigned>{7, 8, 9}));

    int stored = -1;
    std::vector<uint32_t> storedList;
    ASSERT_TRUE(mesh->getVertexAdjVertexs(0, 1, stored, storedList));
    EXPECT_EQ(stored, 8);
    EXPECT_EQ(storedList, (std::vector<uint32_t>{7, 8, 9}));
}

// The mesh's table gives every face corner the distinct ends of its
// vertex's edges, ascending, as getVertexAdjVertexs works them out: after a
// build, and for a vertex whose edge list is not as a build leaves it.
TEST(RepairImpl, NeighbourTableListsTheEndsOfEachVertexsEdges)
{
    auto expectTableAsTheEdges = [](ModelRepairImpl& impl, const bvmesh::Mesh& mesh) {
        for (std::size_t f = 0; f < impl.m_repairMesh.m_faces.size(); ++f) {
            for (int corner = 0; corner < 3; ++corner) {
                int vertex = -1;
                std::vector<unsigned> list;
                ASSERT_TRUE(impl.getVertexAdjVertexs(static_cast<int>(f), corner, vertex, list));
                int stored = -1;
                std::vector<uint32_t> storedList;
                ASSERT_TRUE(mesh.getVertexAdjVertexs(static_cast<int>(f), corner, stored, storedList));
                EXPECT_EQ(stored, vertex);
                EXPECT_EQ(storedList, std::vector<uint32_t>(list.begin(), list.end())) << f << " " << corner;
            }
        }
    };
    const struct {
        const char* name;
        MeshPtr mesh;
    } cases[] = {
        {"sphere", makeSphere(12, 8)},
        {"crowded poles", makeSphere(80, 6)},
        {"fin over a non-manifold edge", cubeWithFoldedFin()},
        {"stray triangles", boxWithStrayTriangles()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = std::make_shared<bvmesh::Mesh>(*c.mesh);
        ModelRepairImpl impl;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(impl.setMeshPtr(mesh, true));
        ASSERT_TRUE(impl.createTopology());
        testing::internal::GetCapturedStdout();
        expectTableAsTheEdges(impl, *mesh);
        // An edge listed at a vertex it does not end at, and one listed twice.
        bvrepair::RepairMesh& rm = impl.m_repairMesh;
        const int far = rm.m_edges.back().m_v1 == 0 || rm.m_edges.back().m_v2 == 0 ? 1 : 0;
        rm.m_vertices[static_cast<std::size_t>(far)].m_adjEdges.push_back(static_cast<unsigned>(rm.m_edges.size() - 1));
        rm.m_vertices[2].m_adjEdges.push_back(rm.m_vertices[2].m_adjEdges[0]);
        impl.shareVertexNeighbours();
        expectTableAsTheEdges(impl, *mesh);
    }
}

TEST(RepairImpl, WriteBackMarksRemovedFacesAndShells)
{
    MeshPtr mesh = makeCube();
    ModelRepairImpl impl;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(impl.setMeshPtr(mesh, true));
    impl.createTopology();

    // One shell holding every face but 5; face 5 belongs to none.
    bvmesh::shell_t shell;
    for (int f = 0; f < 12; ++f) {
        if (f != 5) shell.faces.push_back(f);
    }
    shell.id = 0;
    impl.m_shells.push_back(shell);
    impl.setFaceShellId();
    EXPECT_EQ(mesh->getShellsNum(), 1);
    ASSERT_EQ(mesh->shellIds().size(), 12u);
    EXPECT_EQ(mesh->shellIds()[5], -1);
    EXPECT_EQ(mesh->shellIds()[4], 0);

    // Nothing removed: no bit set.
    impl.updateMeshDataAfterCheck();
    for (const auto& flags : mesh->faceFlags()) {
        EXPECT_FALSE(flags.test(bvmesh::FaceBitRemoved));
    }

    // A repair removes face 2: the write-back marks it, and binding the mesh
    // again drops it.
    impl.m_repairMesh.deleteFace(2);
    impl.updateMeshDataAfterCheck();
    EXPECT_TRUE(mesh->faceFlags()[2].test(bvmesh::FaceBitRemoved));
    EXPECT_EQ(mesh->faceFlags()[3].count(), 0u);

    ASSERT_TRUE(impl.setMeshPtr(mesh, true));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(impl.m_repairMesh.m_faces[2].isRemoved());
    EXPECT_TRUE(impl.m_shells.empty());  // the previous binding's lists are gone
}

TEST(RepairImpl, WriteBackSizesMissingMeshLists)
{
    MeshPtr mesh = makeCube();
    mesh->faceFlags().clear();
    ModelRepairImpl impl;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(impl.setMeshPtr(mesh, true));
    impl.createTopology();
    testing::internal::GetCapturedStdout();
    impl.m_repairMesh.deleteFace(0);
    impl.updateMeshDataAfterCheck();
    ASSERT_EQ(mesh->faceFlags().size(), 12u);
    EXPECT_TRUE(mesh->faceFlags()[0].test(bvmesh::FaceBitRemoved));
    EXPECT_EQ(mesh->shellIds().size(), 12u);
}

TEST(RepairImpl, BindingAnotherMeshForgetsTheFirst)
{
    ModelRepairImpl impl;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(impl.setMeshPtr(makeSphere(12, 6), true));
    impl.createTopology();
    impl.m_errEdges.push_back(3);
    impl.m_intersectFaces.push_back(1);
    impl.m_holes.emplace_back();
    impl.m_stitchHoles.emplace_back();
    MeshPtr cube = makeCube();
    ASSERT_TRUE(impl.setMeshPtr(cube, true));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(impl.getMeshPtr(), cube);
    EXPECT_EQ(impl.m_repairMesh.m_faces.size(), 12u);
    EXPECT_TRUE(impl.m_repairMesh.m_edges.empty());
    EXPECT_TRUE(impl.m_errEdges.empty());
    EXPECT_TRUE(impl.m_intersectFaces.empty());
    EXPECT_TRUE(impl.m_holes.empty());
    EXPECT_TRUE(impl.m_stitchHoles.empty());

    impl.clear();
    EXPECT_FALSE(impl.isBound());
}

TEST(RepairImpl, TopologyFailureReachesTheCaller)
{
    ModelRepairImpl impl;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(impl.setMeshPtr(makeCube(), true));
    impl.m_repairMesh.m_faces[7].m_corners[0] = 50;
    EXPECT_THROW(impl.createTopology(), std::out_of_range);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ModelRepairData::createTopology --- failed"), std::string::npos);
}

// The records of a mesh spanning from part of one page to tens of megabytes,
// bound afresh and then bound again in place of a mesh of another size: each
// face and vertex record, and each edge of the first build, is what the mesh
// says, whatever storage the records were laid in.
class LargeRecords : public testing::TestWithParam<int> {};

TEST_P(LargeRecords, AreThoseOfTheMeshFreshAndRebound)
{
    const int slices = GetParam();
    RepairMesh rm;
    for (const int size : {slices, slices / 2 + 3, slices}) {
        MeshPtr sphere = makeSphere(size, size / 2 + 2);
        rm.clear();
        testing::internal::CaptureStdout();
        const int removed = rm.init(sphere, true);
        rm.createTopology();
        testing::internal::GetCapturedStdout();
        SCOPED_TRACE(testing::Message() << "sphere of " << sphere->faceCount() << " faces");
        EXPECT_EQ(removed, 0);
        const std::vector<Vector3>& at = sphere->vertices();
        const std::vector<uint32_t>& corners = sphere->indices();
        ASSERT_EQ(rm.m_faces.size(), sphere->faceCount());
        ASSERT_EQ(rm.m_vertices.size(), at.size());
        int wrongFaces = 0;
        for (std::size_t i = 0; i < rm.m_faces.size(); ++i) {
            const Face& f = rm.m_faces[i];
            const Vector3 a = at[corners[3 * i]], b = at[corners[3 * i + 1]], c = at[corners[3 * i + 2]];
            const float area = 0.5f * (b - a).crossProduct(c - a).length();
            bool right = !f.isRemoved() && f.m_shell == 0 && std::fabs(f.m_area - area) <= 1e-4f * area &&
                         std::fabs(f.m_normal.length() - 1.0f) < 1e-5f && f.m_adjFaces.size() == 3u;
            for (int k = 0; k < 3; ++k) {
                right = right && static_cast<uint32_t>(f.m_corners[k]) == corners[3 * i + k] &&
                        rm.m_edges.at(static_cast<std::size_t>(f.m_sides[k]))
                            .joins(f.m_corners[k], f.m_corners[(k + 1) % 3]);
            }
            wrongFaces += right ? 0 : 1;
        }
        EXPECT_EQ(wrongFaces, 0);
        int wrongVertices = 0;
        for (std::size_t v = 0; v < rm.m_vertices.size(); ++v) {
            const auto& vertex = rm.m_vertices[v];
            wrongVertices += vertex.m_index == v && vertex.m_flags == 0 && vertex.m_positions == &rm.m_positions &&
                                     !vertex.m_adjFaces.empty() && vertex.m_adjEdges.size() == vertex.m_adjFaces.size()
                                 ? 0
                                 : 1;
        }
        EXPECT_EQ(wrongVertices, 0);
        // A closed surface: every edge between two faces, each named once.
        EXPECT_EQ(rm.m_edges.size(), 3 * rm.m_faces.size() / 2);
        int wrongEdges = 0;
        for (std::size_t e = 0; e < rm.m_edges.size(); ++e) {
            const auto& edge = rm.m_edges[e];
            wrongEdges += edge.m_id == static_cast<int>(e) && edge.m_v1 < edge.m_v2 && edge.m_adjFaces.size() == 2u &&
                                  !edge.isRemoved() && edge.m_positions == &rm.m_positions
                              ? 0
                              : 1;
        }
        EXPECT_EQ(wrongEdges, 0);
    }
}

// 8 slices: a few hundred bytes of records; 400: about 160,000 faces.
INSTANTIATE_TEST_SUITE_P(RepairInit, LargeRecords, testing::Values(8, 60, 400));

// The binding counts the faces it leaves removed as it marks them: the count
// is every removed record, whatever removed it (a repeated corner, a
// duplicate, a sliver laid onto its line, a mark of an earlier repair).
TEST(RepairInit, CountsEveryFaceItLeavesRemoved)
{
    MeshPtr flagged = makeSphere(10, 6);
    flagged->faceFlags().assign(flagged->faceCount(), std::bitset<8>());
    flagged->faceFlags()[4].set(bvmesh::FaceBitRemoved);
    flagged->faceFlags()[9].set(bvmesh::FaceBitRemoved);
    const struct {
        const char* name;
        MeshPtr mesh;
        std::size_t removed;
    } cases[] = {
        {"sound cube", makeCube(), 0},
        {"duplicated face", boxWithDuplicatedFace(false), 1},
        {"duplicated face reversed", boxWithDuplicatedFace(true), 1},
        {"repeated corner", appendFace(*makeCube(), 0, 0, 1), 1},
        {"sliver on a line", appendTriangles(*makeCube(), {Vector3(0.2f, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0)}), 1},
        {"flagged by an earlier repair", flagged, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepairMesh rm;
        initCaptured(rm, c.mesh);
        const std::size_t removed = static_cast<std::size_t>(
            std::count_if(rm.m_faces.begin(), rm.m_faces.end(), [](const Face& f) { return f.isRemoved(); }));
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(rm.removedAtInit(), removed);
    }
}
