#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelRepairImpl.h"
#include "bvmesh/Cpus.h"
#include "bvrepair/RepairMesh.h"
#include "bvrepair/RepairModel.h"
#include "support/CrowdedMeshes.h"
#include "support/PairingChecks.h"
#include "support/Processors.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

using bvmesh::Vector3;
using bvrepair::Edge;
using bvrepair::Face;
using bvrepair::RepairMesh;
using namespace repairtest;

namespace {

int countEdgesWithFaces(const RepairMesh& rm, std::size_t faces)
{
    return static_cast<int>(std::count_if(rm.m_edges.begin(), rm.m_edges.end(),
                                          [&](const Edge& e) { return e.m_adjFaces.size() == faces; }));
}

template <typename List>
bool contains(const List& list, unsigned id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

TEST(RepairTopology, CubeIsClosedTwoManifold)
{
    RepairMesh rm;
    rm.init(makeCube(), true);
    testing::internal::CaptureStdout();
    rm.createTopology();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ModelRepairData::createTopology --- start\n"), std::string::npos);
    EXPECT_NE(out.find("ModelRepairData::createTopology --- end\n"), std::string::npos);
    EXPECT_EQ(out.find("failed"), std::string::npos);

    EXPECT_EQ(rm.m_faces.size(), 12u);
    EXPECT_EQ(rm.m_vertices.size(), 8u);
    ASSERT_EQ(rm.m_edges.size(), 18u);
    EXPECT_EQ(countEdgesWithFaces(rm, 2), 18);
    for (const Face& f : rm.m_faces) {
        EXPECT_EQ(f.m_adjFaces.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // Side k joins corner k and corner k+1.
            EXPECT_TRUE(rm.m_edges[f.m_sides[k]].joins(f.m_corners[k], f.m_corners[(k + 1) % 3]));
        }
    }
    // Euler: every cube corner has as many edges as faces around it.
    for (const auto& v : rm.m_vertices) {
        EXPECT_EQ(v.m_adjEdges.size(), v.m_adjFaces.size());
        EXPECT_GE(v.m_adjEdges.size(), 3u);
    }

    // A rebuild keeps the same result.
    rm.createTopology();
    EXPECT_EQ(rm.m_edges.size(), 18u);
    EXPECT_EQ(rm.m_faces[0].m_adjFaces.size(), 3u);
}

TEST(RepairTopology, NonManifoldEdgesListAllTheirFaces)
{
    {
        RepairMesh rm;
        rm.init(twoCubesSharingEdge(), true);
        rm.createTopology();
        EXPECT_EQ(rm.m_faces.size(), 24u);
        EXPECT_EQ(rm.m_edges.size(), 35u);
        EXPECT_EQ(countEdgesWithFaces(rm, 4), 1);
        EXPECT_EQ(countEdgesWithFaces(rm, 2), 34);
    }
    {
        // Three faces over one edge are mutual neighbours.
        RepairMesh rm;
        rm.init(cubeWithFoldedFin(), true);
        rm.createTopology();
        ASSERT_EQ(countEdgesWithFaces(rm, 3), 1);
        const Edge& e = *std::find_if(rm.m_edges.begin(), rm.m_edges.end(),
                                      [](const Edge& x) { return x.m_adjFaces.size() == 3; });
        EXPECT_TRUE(e.joins(4, 5));
        for (unsigned a : e.m_adjFaces) {
            for (unsigned b : e.m_adjFaces) {
                if (a != b) {
                    EXPECT_TRUE(contains(rm.m_faces[a].m_adjFaces, b));
                }
            }
        }
        EXPECT_EQ(countEdgesWithFaces(rm, 1), 2);  // the fin's two free sides
    }
}

TEST(RepairTopology, FaceMeasures)
{
    std::vector<Vector3> positions = {Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(0, 4, 0)};
    Face f(&positions, 0, 1, 2);
    f.calNormal();
    f.calArea();
    f.calGirth();
    f.calBBox();
    EXPECT_FLOAT_EQ(f.m_normal.z, 1.0f);
    EXPECT_FLOAT_EQ(f.m_area, 6.0f);
    EXPECT_FLOAT_EQ(f.m_girth, 12.0f);
    EXPECT_EQ(f.m_box.m_min, Vector3(0, 0, 0));
    EXPECT_EQ(f.m_box.m_max, Vector3(3, 4, 0));
    // Positive below the face (opposite the normal), negative above.
    EXPECT_NEAR(f.calSignedVolume(Vector3(0, 0, -1)), 2.0f, 1e-6);
    EXPECT_NEAR(f.calSignedVolume(Vector3(0, 0, 1)), -2.0f, 1e-6);

    // Zero-area face keeps a zero normal.
    std::vector<Vector3> line = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)};
    Face flat(&line, 0, 1, 2);
    flat.calNormal();
    EXPECT_EQ(flat.m_normal, Vector3::zero);

    // A corner beyond the positions is an error, not a stray read.
    Face bad(&positions, 0, 1, 7);
    EXPECT_THROW(bad.calArea(), std::out_of_range);
    Face negative(&positions, -1, 1, 2);
    EXPECT_THROW(negative.calNormal(), std::out_of_range);
}

TEST(RepairTopology, LookupsOnASingleTriangle)
{
    RepairMesh rm;
    rm.init(makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}, {0, 1, 2}), true);
    rm.createTopology();
    ASSERT_EQ(rm.m_edges.size(), 3u);
    const Face& f = rm.m_faces[0];

    unsigned e1 = 99, e2 = 99;
    EXPECT_EQ(rm.getCoAdjPntOfP1P2(0, 1, e1, e2), 2u);
    EXPECT_TRUE(rm.m_edges[e1].joins(0, 2));
    EXPECT_TRUE(rm.m_edges[e2].joins(1, 2));

    EXPECT_EQ(f.getEdgeOppositePntV(f.m_sides[0]), Vector3(0, 1, 0));
    EXPECT_EQ(f.getEdgeOppositePntV(f.m_sides[1]), Vector3(0, 0, 0));
    EXPECT_EQ(f.getEdgeOppositePntV(f.m_sides[2]), Vector3(1, 0, 0));
    EXPECT_EQ(f.getEdgeOppositePntV(42), Vector3::zero);

    EXPECT_EQ(rm.getEdgeId(rm.m_vertices[0].m_adjEdges, 1, 0), static_cast<unsigned>(f.m_sides[0]));
    EXPECT_EQ(rm.getEdgeId(rm.m_vertices[0].m_adjEdges, 1, 2), RepairMesh::NOT_FOUND);
    EXPECT_THROW(rm.getEdgeId({7}, 0, 1), std::out_of_range);
    EXPECT_THROW(rm.deleteFace(5), std::out_of_range);

    // No common neighbour: outputs untouched.
    RepairMesh two;
    two.init(makeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(5, 0, 0), Vector3(6, 0, 0),
                       Vector3(5, 1, 0)},
                      {0, 1, 2, 3, 4, 5}),
             true);
    two.createTopology();
    e1 = e2 = 99;
    EXPECT_EQ(two.getCoAdjPntOfP1P2(0, 3, e1, e2), RepairMesh::NOT_FOUND);
    EXPECT_EQ(e1, 99u);
    EXPECT_EQ(e2, 99u);
}

TEST(RepairTopology, DeleteFaceUnlinksIt)
{
    RepairMesh rm;
    rm.init(makeCube(), true);
    rm.createTopology();
    const Face f0 = rm.m_faces[0];
    rm.deleteFace(0);
    EXPECT_TRUE(rm.m_faces[0].isRemoved());
    for (int k = 0; k < 3; ++k) {
        const Edge& e = rm.m_edges[f0.m_sides[k]];
        EXPECT_EQ(e.m_adjFaces.size(), 1u);
        EXPECT_FALSE(e.isRemoved());
        EXPECT_FALSE(contains(rm.m_vertices[f0.m_corners[k]].m_adjFaces, 0));
    }
    for (unsigned n : f0.m_adjFaces) {
        EXPECT_FALSE(contains(rm.m_faces[n].m_adjFaces, 0));
    }

    // Removing the second face of an edge removes the edge from both its ends.
    const unsigned shared = static_cast<unsigned>(f0.m_sides[0]);
    const unsigned other = rm.m_edges[shared].m_adjFaces[0];
    rm.deleteFace(other);
    const Edge& gone = rm.m_edges[shared];
    EXPECT_TRUE(gone.isRemoved());
    EXPECT_FALSE(contains(rm.m_vertices[gone.m_v1].m_adjEdges, shared));
    EXPECT_FALSE(contains(rm.m_vertices[gone.m_v2].m_adjEdges, shared));

    // The next rebuild skips removed faces: 10 faces, every edge of the two
    // holes has one face.
    rm.createTopology();
    EXPECT_EQ(rm.m_edges.size(), 17u);
    EXPECT_EQ(countEdgesWithFaces(rm, 1), 4);
}

TEST(RepairTopology, AddNewFaceClosesAHole)
{
    MeshPtr mesh = removeFaces(*makeCube(), {11});  // right side, triangle (1, 7, 5)
    RepairMesh rm;
    rm.init(mesh, true);
    rm.createTopology();
    ASSERT_EQ(countEdgesWithFaces(rm, 1), 3);
    const std::size_t edgesBefore = rm.m_edges.size();

    Face face(&rm.m_positions, 1, 7, 5);
    face.m_shell = 0;
    face.calNormal();
    face.calArea();
    face.calGirth();
    face.calBBox();
    face.m_id = static_cast<int>(rm.m_faces.size());
    rm.addNewFace(face, face.m_id);

    ASSERT_EQ(rm.m_faces.size(), 12u);
    const Face& added = rm.m_faces.back();
    EXPECT_EQ(rm.m_edges.size(), edgesBefore);  // every side existed
    EXPECT_EQ(added.m_adjFaces.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const Edge& e = rm.m_edges[added.m_sides[k]];
        EXPECT_TRUE(e.joins(added.m_corners[k], added.m_corners[(k + 1) % 3]));
        EXPECT_EQ(e.m_adjFaces.size(), 2u);
        EXPECT_TRUE(contains(rm.m_faces[e.m_adjFaces[0]].m_adjFaces, 11));
    }

    rm.createTopology();
    EXPECT_EQ(rm.m_edges.size(), 18u);
    EXPECT_EQ(countEdgesWithFaces(rm, 2), 18);

    // A face over a new vertex pair creates its edges and links them to both ends.
    rm.m_positions.push_back(Vector3(2, 2, 2));
    rm.m_vertices.emplace_back(&rm.m_positions, 8u, 8);
    Face fin(&rm.m_positions, 0, 8, 1);
    fin.m_id = static_cast<int>(rm.m_faces.size());
    rm.addNewFace(fin, fin.m_id);
    EXPECT_EQ(rm.m_edges.size(), 20u);
    EXPECT_TRUE(contains(rm.m_vertices[8].m_adjEdges, 18));
    EXPECT_TRUE(contains(rm.m_vertices[8].m_adjEdges, 19));

    Face outside(&rm.m_positions, 0, 1, 30);
    const std::size_t edgesNow = rm.m_edges.size();
    EXPECT_THROW(rm.addNewFace(outside, 13), std::out_of_range);
    EXPECT_EQ(rm.m_faces.size(), 13u);
    EXPECT_EQ(rm.m_edges.size(), edgesNow);
    EXPECT_FALSE(contains(rm.m_vertices[0].m_adjFaces, 13));
}

TEST(RepairTopology, VisitFlagsClearIncludingRemoved)
{
    RepairMesh rm;
    rm.init(makeCube(), true);
    rm.createTopology();
    rm.m_faces[3].setRemoved(true);
    for (auto& f : rm.m_faces) f.setVisited(true);
    for (auto& e : rm.m_edges) e.setVisited(true);
    for (auto& v : rm.m_vertices) v.setVisited(true);
    rm.clearFaceVisitFlag();
    rm.clearEdgeVisitFlag();
    rm.clearVertexVisitFlag();
    for (auto& f : rm.m_faces) EXPECT_FALSE(f.isVisited());
    for (auto& e : rm.m_edges) EXPECT_FALSE(e.isVisited());
    for (auto& v : rm.m_vertices) EXPECT_FALSE(v.isVisited());
    EXPECT_TRUE(rm.m_faces[3].isRemoved());
}

TEST(RepairTopology, FailureIsPrintedAndReachesTheCaller)
{
    // A record damaged after init: in a cube, and near the end of a mesh
    // large enough for the build to share its passes between threads.
    struct Case {
        MeshPtr mesh;
        bool lastFace;
    };
    for (const Case& c : {Case{makeCube(), false}, Case{makeSphere(300, 200), true}}) {
        RepairMesh rm;
        rm.init(c.mesh, true);
        Face& damaged = c.lastFace ? rm.m_faces.back() : rm.m_faces[4];
        damaged.m_corners[2] = static_cast<int>(rm.m_vertices.size()) + 100;
        testing::internal::CaptureStdout();
        EXPECT_THROW(rm.createTopology(), std::out_of_range);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ModelRepairData::createTopology --- failed\n"), std::string::npos);
        EXPECT_NE(out.find("ModelRepairData::createTopology --- end\n"), std::string::npos);
    }
}

TEST(RepairTopology, TinyAndEmptyMeshesBuildWithoutFailure)
{
    RepairMesh empty;
    empty.init(std::make_shared<bvmesh::Mesh>(), true);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(empty.createTopology());
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("failed"), std::string::npos);
    EXPECT_TRUE(empty.m_edges.empty());

    empty.clear();
    EXPECT_EQ(empty.m_mesh, nullptr);
    EXPECT_TRUE(empty.m_faces.empty());
}

TEST(RepairTopology, HashKeysAreDefinedForLargeIndices)
{
    // Evaluated by the compiler: a signed overflow would not compile.
    constexpr bvrepair::simple_edge_hash_t hash;
    static_assert(hash(bvrepair::simple_edge_t{2147483000, 2147483600}) != 0, "");
    static_assert(RepairMesh::sameFaceKey(2000000000, 2100000000, 2147483647) ==
                      RepairMesh::sameFaceKey(2147483647, 2000000000, 2100000000),
                  "");
    EXPECT_NE(hash(bvrepair::simple_edge_t{1, 2}), hash(bvrepair::simple_edge_t{2, 1}));
}

// The generated meshes that the repair tests start from, measured without
// the repair library.
TEST(RepairFixtures, GeneratedMeshesHaveTheirIntendedShape)
{
    struct Case {
        const char* name;
        MeshPtr mesh;
        int boundary, nonManifold, misoriented;
    };
    const Case cases[] = {
        {"cube", makeCube(), 0, 0, 0},
        {"grid box", makeGridBox(4), 0, 0, 0},
        {"sphere", makeSphere(24, 12), 0, 0, 0},
        {"open cylinder", makeOpenCylinder(64, 2.0f, 3.0f), 64, 0, 0},
        {"cube missing a side", cubeMissingSide(), 4, 0, 0},
        {"flipped face", boxWithFlippedFace(), 0, 0, 3},
        {"stray triangles", boxWithStrayTriangles(), 6, 0, 0},
        {"duplicated face", boxWithDuplicatedFace(true), 0, 3, 0},
        {"crack", cubeWithCrack(), 3, 0, 0},
        {"folded fin", cubeWithFoldedFin(), 2, 1, 0},
        {"pushed vertex", boxWithPushedVertex(), 0, 0, 0},
        {"two cubes on an edge", twoCubesSharingEdge(), 0, 1, 0},
    };
    for (const Case& c : cases) {
        const EdgeCensus census = edgeCensus(*c.mesh);
        EXPECT_EQ(census.boundary, c.boundary) << c.name;
        EXPECT_EQ(census.nonManifold, c.nonManifold) << c.name;
        EXPECT_EQ(census.misoriented, c.misoriented) << c.name;
    }
    EXPECT_NEAR(signedVolume(*makeCube(2.0f)), 8.0, 1e-6);
    EXPECT_NEAR(signedVolume(*makeGridBox(4)), 1.0, 1e-5);
    EXPECT_NEAR(surfaceArea(*makeGridBox(4)), 6.0, 1e-5);
    EXPECT_NEAR(signedVolume(*makeSphere(64, 32)), 4.0 / 3.0 * 3.14159265, 0.05);
    EXPECT_NEAR(signedVolume(*twoCubesSharingEdge()), 2.0, 1e-6);
    EXPECT_TRUE(isClosedOriented(*makeSphere(8, 4)));
    EXPECT_EQ(makeGridBox(4)->faceCount(), 192u);
}

namespace {

// Every list and mark a build leaves, compared record by record.
void expectSameTopology(const RepairMesh& a, const RepairMesh& b)
{
    ASSERT_EQ(a.m_edges.size(), b.m_edges.size());
    for (std::size_t e = 0; e < a.m_edges.size(); ++e) {
        SCOPED_TRACE("edge " + std::to_string(e));
        const Edge& x = a.m_edges[e];
        const Edge& y = b.m_edges[e];
        EXPECT_EQ(x.m_id, y.m_id);
        EXPECT_EQ(x.m_flags, y.m_flags);
        EXPECT_EQ(x.m_v1, y.m_v1);
        EXPECT_EQ(x.m_v2, y.m_v2);
        EXPECT_TRUE(x.m_adjFaces == y.m_adjFaces);
    }
    ASSERT_EQ(a.m_faces.size(), b.m_faces.size());
    for (std::size_t f = 0; f < a.m_faces.size(); ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        const Face& x = a.m_faces[f];
        const Face& y = b.m_faces[f];
        EXPECT_EQ(x.m_id, y.m_id);
        EXPECT_EQ(x.isRemoved(), y.isRemoved());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(x.m_sides[k], y.m_sides[k]);
        }
        EXPECT_TRUE(x.m_adjFaces == y.m_adjFaces);
    }
    ASSERT_EQ(a.m_vertices.size(), b.m_vertices.size());
    for (std::size_t v = 0; v < a.m_vertices.size(); ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        EXPECT_TRUE(a.m_vertices[v].m_adjEdges == b.m_vertices[v].m_adjEdges);
        EXPECT_TRUE(a.m_vertices[v].m_adjFaces == b.m_vertices[v].m_adjFaces);
        EXPECT_EQ(a.m_vertices[v].m_id, b.m_vertices[v].m_id);
    }
}

}  // namespace

// Taking removed faces out of a built topology must leave exactly the records
// a new build gives: the fill that follows walks edges and lists in id and
// list order, so any difference changes the repaired mesh.
TEST(RepairTopology, DroppingRemovedFacesMatchesARebuild)
{
    const auto sphere = makeSphere(12, 8);
    // All faces around vertex 20 of the sphere (an interior vertex).
    std::vector<unsigned> fan;
    {
        RepairMesh probe;
        probe.init(sphere, true);
        probe.createTopology();
        for (unsigned f : probe.m_vertices[20].m_adjFaces) {
            fan.push_back(f);
        }
    }
    struct Case {
        const char* name;
        MeshPtr mesh;
        std::vector<unsigned> unlinked;  // removed through deleteFace
        std::vector<unsigned> marked;    // only marked removed, still linked
    };
    const Case cases[] = {
        // Face 0 names the first edges: they move behind later ones.
        {"first face", sphere, {0}, {}},
        {"two neighbours, their shared edge vanishes", sphere, {0, 1}, {}},
        {"a whole fan, its vertex is left bare", sphere, fan, {}},
        {"marked only", sphere, {}, {5, 40, 41}},
        {"both kinds", sphere, {3, 77}, {4, 150}},
        {"stray triangle", boxWithStrayTriangles(), {12}, {}},
        {"fin over a non-manifold edge", cubeWithFoldedFin(), {}, {12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        RepairMesh dropped;
        dropped.init(c.mesh, true);
        dropped.createTopology();
        RepairMesh rebuilt;
        rebuilt.init(c.mesh, true);
        rebuilt.createTopology();
        std::vector<unsigned> gone;
        for (unsigned f : c.unlinked) {
            ASSERT_LT(f, dropped.m_faces.size());
            dropped.deleteFace(f);
            gone.push_back(f);
        }
        for (unsigned f : c.marked) {
            ASSERT_LT(f, dropped.m_faces.size());
            dropped.m_faces[f].setRemoved(true);
            gone.push_back(f);
        }
        std::sort(gone.begin(), gone.end());
        for (unsigned f : gone) {
            rebuilt.m_faces[f].setRemoved(true);
        }
        dropped.dropRemovedFaces(gone);
        rebuilt.createTopology();
        testing::internal::GetCapturedStdout();
        expectSameTopology(dropped, rebuilt);
    }
}

namespace {

// A face like the ones the repairs add: corners, measures, the next id.
Face newFace(RepairMesh& rm, int a, int b, int c)
{
    Face face(&rm.m_positions, a, b, c);
    face.calNormal();
    face.calArea();
    face.calGirth();
    face.calBBox();
    face.m_id = static_cast<int>(rm.m_faces.size());
    return face;
}

using bvmesh_test::expectSamePairing;

void expectSamePairing(RepairMesh& a, RepairMesh& b) { expectSamePairing(a.builtPairing(), b.builtPairing()); }

}  // namespace

// Between two builds the repairs remove faces (through deleteFace, or by
// their mark only) and add faces (through addNewFace, or linking them as it
// does); the next build brings the topology up to date instead of building
// it afresh, and must leave exactly the records a full build gives: edge ids
// by first side, list orders, neighbours across crowded edges, the marks.
TEST(RepairTopology, UpdatingAfterRemovalsAndAdditionsMatchesARebuild)
{
    struct Step {
        std::vector<unsigned> unlinked;            // removed through deleteFace
        std::vector<unsigned> marked;              // only marked removed
        std::vector<std::array<int, 3>> fresh;     // new faces on existing vertices
        bool addThenDrop = false;                  // one added face removed again (linked, then marked only)
    };
    struct Case {
        const char* name;
        MeshPtr mesh;
        std::vector<Step> rounds;
    };
    const MeshPtr sphere = makeSphere(12, 8);
    const MeshPtr crowded = facesOnOneEdge(14);
    const Case cases[] = {
        {"first face out and back in", sphere, {{{0}, {}, {}, false}, {{}, {}, {}, false}}},
        {"a fan out, filled again", sphere,
         {{{30, 31, 42, 43}, {}, {}, false}, {{}, {}, {}, true}, {{}, {5}, {}, false}}},
        {"marked only and added across the gap", sphere, {{{}, {40, 41}, {}, true}, {{3}, {}, {}, false}}},
        {"crowded edge thinned and grown", crowded,
         {{{2, 5}, {7}, {}, false}, {{}, {}, {{1, 0, 9}, {0, 1, 4}}, false}, {{0}, {}, {}, true}}},
        {"fin over a non-manifold edge", cubeWithFoldedFin(), {{{}, {12}, {}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same faces and edits on both; one brings its topology up to
        // date, the other builds it in full every time.
        RepairMesh updated;
        RepairMesh rebuilt;
        rebuilt.setUpdatesBuilds(false);
        RepairMesh* both[] = {&updated, &rebuilt};
        for (RepairMesh* rm : both) {
            rm->init(c.mesh, true);
            rm->createTopology();
        }
        int round = 0;
        for (const Step& step : c.rounds) {
            SCOPED_TRACE("round " + std::to_string(round++));
            for (RepairMesh* rm : both) {
                std::vector<std::array<int, 3>> refill;
                for (unsigned f : step.unlinked) {
                    ASSERT_LT(f, rm->m_faces.size());
                    const Face& face = rm->m_faces[f];
                    refill.push_back({face.m_corners[0], face.m_corners[1], face.m_corners[2]});
                    rm->deleteFace(f);
                }
                for (unsigned f : step.marked) {
                    ASSERT_LT(f, rm->m_faces.size());
                    rm->m_faces[f].setRemoved(true);
                }
                // The removed faces come back as new ones (a fill closing
                // the hole they left): their edges are built ones again, or
                // new ones where no face was left on them.
                for (const auto& corners : refill) {
                    Face face = newFace(*rm, corners[0], corners[1], corners[2]);
                    rm->addNewFace(face, face.m_id);
                }
                for (const auto& corners : step.fresh) {
                    Face face = newFace(*rm, corners[0], corners[1], corners[2]);
                    rm->addNewFace(face, face.m_id);
                }
                if (step.addThenDrop) {
                    const Face& some = rm->m_faces[1];
                    Face face = newFace(*rm, some.m_corners[0], some.m_corners[2], some.m_corners[1]);
                    rm->addNewFace(face, face.m_id);
                    rm->m_faces.back().setRemoved(true);
                }
                rm->createTopology();
            }
            expectSameTopology(updated, rebuilt);
            expectSamePairing(updated, rebuilt);
        }
    }
}

// An update taken out of the faces a check built from (dropRemovedFaces)
// and the next build after it both match full builds; so does a build after
// a change an update does not take (a face turned), which is a full one.
TEST(RepairTopology, DropThenBuildThenTurnMatchesRebuilds)
{
    const MeshPtr mesh = makeSphere(16, 10);
    RepairMesh updated;
    RepairMesh rebuilt;
    rebuilt.setUpdatesBuilds(false);
    RepairMesh* both[] = {&updated, &rebuilt};
    for (RepairMesh* rm : both) {
        rm->init(mesh, true);
        rm->createTopology();
        rm->deleteFace(10);
        rm->m_faces[11].setRemoved(true);
    }
    const unsigned long builds = updated.topologyBuilds();
    updated.dropRemovedFaces({10, 11});
    rebuilt.createTopology();
    EXPECT_EQ(updated.topologyBuilds(), builds);
    expectSameTopology(updated, rebuilt);
    for (RepairMesh* rm : both) {
        Face face = newFace(*rm, rm->m_faces[10].m_corners[0], rm->m_faces[10].m_corners[1],
                            rm->m_faces[10].m_corners[2]);
        rm->addNewFace(face, face.m_id);
        rm->createTopology();
    }
    expectSameTopology(updated, rebuilt);
    expectSamePairing(updated, rebuilt);
    for (RepairMesh* rm : both) {
        std::swap(rm->m_faces[20].m_corners[1], rm->m_faces[20].m_corners[2]);
        rm->createTopology();
    }
    expectSameTopology(updated, rebuilt);
    expectSamePairing(updated, rebuilt);
}

// A build lists each vertex's edges from the edges' ends, by ascending id:
// the lists must be those the faces give when they name their sides in
// face order (createVertexToEdge), crowded vertices and non-manifold edges
// included, whatever the order of the faces.
TEST(RepairTopology, VertexEdgesOfABuildAreThoseTheFacesName)
{
    auto shuffled = [](const MeshPtr& mesh) {
        std::vector<uint32_t> idx = mesh->indices();
        const std::size_t faces = idx.size() / 3;
        // A fixed permutation of the faces, each face's corners rotated.
        for (std::size_t f = 0; f < faces; ++f) {
            const std::size_t g = (f * 7919u + 13u) % faces;
            for (int k = 0; k < 3; ++k) {
                std::swap(idx[3 * f + static_cast<std::size_t>(k)], idx[3 * g + static_cast<std::size_t>(k)]);
            }
            std::rotate(idx.begin() + static_cast<std::ptrdiff_t>(3 * f),
                        idx.begin() + static_cast<std::ptrdiff_t>(3 * f + f % 3),
                        idx.begin() + static_cast<std::ptrdiff_t>(3 * f + 3));
        }
        return makeMesh(mesh->vertices(), idx);
    };
    const MeshPtr sphere = makeSphere(12, 8);
    const MeshPtr crowded = makeSphere(80, 6);  // 80 faces on each pole
    const struct {
        const char* name;
        MeshPtr mesh;
        std::vector<unsigned> removed;
    } cases[] = {
        {"sphere", sphere, {}},
        {"sphere, faces shuffled", shuffled(sphere), {}},
        {"sphere with faces removed", shuffled(sphere), {0, 7, 8, 50}},
        {"crowded poles", crowded, {}},
        {"crowded poles, faces shuffled", shuffled(crowded), {3}},
        {"fin over a non-manifold edge", cubeWithFoldedFin(), {}},
        {"stray triangles", boxWithStrayTriangles(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        RepairMesh rm;
        rm.init(c.mesh, true);
        for (unsigned f : c.removed) {
            rm.m_faces.at(f).setRemoved(true);
        }
        rm.createTopology();
        std::vector<std::vector<unsigned>> built;
        for (const bvrepair::Vertex& v : rm.m_vertices) {
            built.emplace_back(v.m_adjEdges.begin(), v.m_adjEdges.end());
        }
        rm.createVertexToEdge();
        testing::internal::GetCapturedStdout();
        for (std::size_t v = 0; v < rm.m_vertices.size(); ++v) {
            const bvrepair::Vertex& vertex = rm.m_vertices[v];
            EXPECT_EQ(built[v], std::vector<unsigned>(vertex.m_adjEdges.begin(), vertex.m_adjEdges.end())) << v;
            EXPECT_EQ(vertex.m_id, static_cast<int>(v));
        }
    }
}

// The first build takes the weld's pairing of the faces instead of pairing
// them again, brought up to date where the binding or a change since has
// given faces other corners: the topology must be the one a later build of
// the same faces gives.
TEST(RepairTopology, FirstBuildTakesTheWeldsPairingOfUnchangedFaces)
{
    MeshPtr gapped = cubeMissingSide();
    {
        // Corners of one side moved apart by a rounding error: the weld
        // joins them within its tolerance.
        std::vector<Vector3> v;
        std::vector<uint32_t> idx;
        for (uint32_t c : gapped->indices()) {
            Vector3 p = gapped->vertices()[c];
            if (idx.size() % 6 == 0) {
                p.x += 1e-6f;
            }
            idx.push_back(static_cast<uint32_t>(v.size()));
            v.push_back(p);
        }
        gapped = makeMesh(v, idx);
    }
    const struct {
        const char* name;
        MeshPtr mesh;
        bool turnFace;  // turn face 0 between binding and building
    } cases[] = {
        {"sphere", makeSphere(12, 8), false},
        {"fin over a non-manifold edge", cubeWithFoldedFin(), false},
        {"stray triangles", boxWithStrayTriangles(), false},
        {"faces with their own corners, welded", gapped, false},
        {"a face turned since the binding", makeSphere(12, 8), true},
        {"a duplicate face removed by the binding", boxWithDuplicatedFace(false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        RepairMesh first;
        first.init(c.mesh, true);
        RepairMesh again;
        again.init(c.mesh, true);
        EXPECT_TRUE(first.holdsWeldPairing());
        if (c.turnFace) {
            for (RepairMesh* rm : {&first, &again}) {
                std::swap(rm->m_faces[0].m_corners[1], rm->m_faces[0].m_corners[2]);
            }
        }
        first.createTopology();
        EXPECT_FALSE(first.holdsWeldPairing());
        again.createTopology();
        again.createTopology();
        testing::internal::GetCapturedStdout();
        expectSameTopology(first, again);
    }
}

namespace {

struct RoundsSource {
    const char* name;
    MeshPtr (*make)();
};

MeshPtr bunnyScan() { return loadScan("stanford-bunny.obj"); }
MeshPtr beetleScan() { return loadScan("beetle-alt.obj"); }
// Its crossing faces' removals leave edges whose first face is gone: they
// take a new place among the edges.
MeshPtr beastScan() { return loadScan("beast.obj"); }
MeshPtr coneWithHoleAndTurnedFaces()
{
    const MeshPtr cone = makeFanCone(3000);
    return removeFaces(*flipFaces(*cone, {1000, 1002, 1004}), {2 * 20 + 1, 2 * 21 + 1});
}
MeshPtr coneSoup() { return jitteredSoup(*makeFanCone(2000), 0.5, 1e-7, 7u); }

void PrintTo(const RoundsSource& source, std::ostream* os) { *os << source.name; }

class UpdatedRounds : public ::testing::TestWithParam<RoundsSource> {};

}  // namespace

// The scene's rounds (check, repair, up to three times, a last check, the
// write-back), on one processor, two and all the process may use: with the
// topology brought up to date between builds, every check sees the records
// a full build gives (the other model builds in full every time, on all
// processors), and the written mesh is the same.
TEST_P(UpdatedRounds, EveryCheckSeesTheTopologyOfAFullBuild)
{
    const MeshPtr source = GetParam().make();
    if (!source || source->faceCount() == 0) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    const std::vector<int> cpus = bvmesh::allowedCpus();
    ASSERT_FALSE(cpus.empty());
    for (std::size_t take : repairtest::processorCounts(cpus)) {
        SCOPED_TRACE("processors " + std::to_string(take));
        auto updatedMesh = std::make_shared<bvmesh::Mesh>(*source);
        auto rebuiltMesh = std::make_shared<bvmesh::Mesh>(*source);
        bvrepair::RepairModel updated;
        bvrepair::RepairModel rebuilt;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(updated.setMeshPtr(updatedMesh, true));
        ASSERT_TRUE(rebuilt.setMeshPtr(rebuiltMesh, true));
        rebuilt.impl().m_repairMesh.setUpdatesBuilds(false);
        testing::internal::GetCapturedStdout();
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("check " + std::to_string(round));
            bvmesh::meshCheck_t a;
            bvmesh::meshCheck_t b;
            bool errorsA = false;
            testing::internal::CaptureStdout();
            onProcessors(cpus, take, [&] { errorsA = updated.checkModel(a, 0, nullptr, nullptr); });
            const bool errorsB = rebuilt.checkModel(b, 0, nullptr, nullptr);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(errorsA, errorsB);
            EXPECT_EQ(a.errLevel, b.errLevel);
            EXPECT_EQ(a.errEdgeNum, b.errEdgeNum);
            expectSameTopology(updated.impl().m_repairMesh, rebuilt.impl().m_repairMesh);
            // The neighbour table the check left, corner by corner.
            for (std::size_t f = 0; f < updatedMesh->faceCount(); ++f) {
                for (int corner = 0; corner < 3; ++corner) {
                    int x = -1;
                    int y = -1;
                    std::vector<uint32_t> listX;
                    std::vector<uint32_t> listY;
                    ASSERT_EQ(updatedMesh->getVertexAdjVertexs(static_cast<int>(f), corner, x, listX),
                              rebuiltMesh->getVertexAdjVertexs(static_cast<int>(f), corner, y, listY));
                    EXPECT_EQ(x, y);
                    EXPECT_EQ(listX, listY) << "face " << f;
                }
            }
            if (!errorsA || round == 3) {
                break;
            }
            testing::internal::CaptureStdout();
            onProcessors(cpus, take,
                         [&] { updated.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr); });
            rebuilt.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
            testing::internal::GetCapturedStdout();
        }
        testing::internal::CaptureStdout();
        const bool writtenA = updated.updateRepairMeshData();
        const bool writtenB = rebuilt.updateRepairMeshData();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(writtenA, writtenB);
        EXPECT_EQ(updatedMesh->indices(), rebuiltMesh->indices());
        ASSERT_EQ(updatedMesh->vertices().size(), rebuiltMesh->vertices().size());
        for (std::size_t v = 0; v < updatedMesh->vertices().size(); ++v) {
            ASSERT_TRUE(updatedMesh->vertices()[v] == rebuiltMesh->vertices()[v]) << "vertex " << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RepairTopology, UpdatedRounds,
                         ::testing::Values(RoundsSource{"bunny", bunnyScan}, RoundsSource{"beetle_alt", beetleScan},
                                           RoundsSource{"beast", beastScan},
                                           RoundsSource{"cone_with_hole", coneWithHoleAndTurnedFaces},
                                           RoundsSource{"cone_soup", coneSoup}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first build of a scan takes the weld's pairing and pairs again only
// the faces that binding (or a change since) gave other corners: its
// pairing, and so its edges, must be a fresh pairing of the live corners,
// as published, as a soup of jittered corners and with faces turned and
// removed before the build.
struct ScanCase {
    const char* scan;
    double moved;  // share of corners jittered, 0: as published
    int turned;    // every n-th face turned before the build, 0: none
    int removed;   // every n-th face removed before the build, 0: none
};

class FirstBuildOfScans : public testing::TestWithParam<ScanCase> {};

TEST_P(FirstBuildOfScans, PairsAsAFreshPairingOfTheLiveCorners)
{
    const ScanCase& c = GetParam();
    MeshPtr mesh = loadScan(c.scan);
    if (!mesh) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    if (c.moved > 0) {
        mesh = jitteredSoup(*mesh, c.moved, 1e-7, 7u);
    }
    testing::internal::CaptureStdout();
    RepairMesh rm;
    rm.init(mesh, true);
    for (std::size_t i = 0; i < rm.m_faces.size(); ++i) {
        if (c.turned > 0 && i % static_cast<std::size_t>(c.turned) == 3) {
            std::swap(rm.m_faces[i].m_corners[1], rm.m_faces[i].m_corners[2]);
        }
        if (c.removed > 0 && i % static_cast<std::size_t>(c.removed) == 5) {
            rm.m_faces[i].setRemoved(true);
        }
    }
    rm.createTopology();
    testing::internal::GetCapturedStdout();
    const bvmesh::MeshEdges fresh = bvmesh::pairEdges(rm.builtCorners(), rm.m_vertices.size());
    expectSamePairing(rm.builtPairing(), fresh);
    EXPECT_EQ(rm.m_edges.size(), fresh.edgeCount());
}

INSTANTIATE_TEST_SUITE_P(RepairTopology, FirstBuildOfScans,
                         testing::Values(ScanCase{"beast.obj", 0, 0, 0}, ScanCase{"ogre.obj", 0, 0, 0},
                                         ScanCase{"spot.obj", 0.5, 0, 0}, ScanCase{"stanford-bunny.obj", 0.05, 0, 0},
                                         ScanCase{"beast.obj", 0, 97, 0}, ScanCase{"ogre.obj", 0.05, 0, 61},
                                         ScanCase{"spot.obj", 0, 7, 0}, ScanCase{"stanford-bunny.obj", 0, 0, 3}),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             std::string name = info.param.scan;
                             name = name.substr(0, name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name + (info.param.moved > 0 ? "_jittered" : "") +
                                    (info.param.turned > 0 ? "_turned" : "") + (info.param.removed > 0 ? "_removed" : "");
                         });
