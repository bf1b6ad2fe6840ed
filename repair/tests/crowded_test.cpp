// Meshes whose vertices and edges carry very many faces: the topology built
// for them must be the one a plain count gives (each face once at each of
// its corners, each edge with all its faces), whatever the crowding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bvrepair/RepairMesh.h"
#include "bvrepair/RepairModel.h"
#include "support/CrowdedMeshes.h"
#include "support/RepairFixtures.h"
#include "support/RepairRounds.h"

using bvmesh::Vector3;
using bvrepair::Edge;
using bvrepair::Face;
using bvrepair::RepairMesh;
using repairtest::MeshPtr;
using repairtest::facesOnOneEdge;
using repairtest::fanOnOneVertex;
using repairtest::fanWithTripleRim;
using repairtest::randomOnFewVertices;

namespace {

struct Crowded {
    std::string name;
    MeshPtr mesh;
};

std::vector<Crowded> crowdedMeshes()
{
    return {{"fan of 3000 faces on one vertex", fanOnOneVertex(3000)},
            {"3000 faces on one edge", facesOnOneEdge(3000)},
            {"6000 random faces on 30 vertices", randomOnFewVertices(6000, 30)},
            {"fan of 1500 faces whose rim edges carry 3 faces", fanWithTripleRim(1500)}};
}

using EdgeKey = std::pair<int, int>;

EdgeKey keyOf(int a, int b) { return a < b ? EdgeKey(a, b) : EdgeKey(b, a); }

template <typename List>
std::vector<unsigned> sortedWithoutRepeats(const List& list, bool& repeated)
{
    std::vector<unsigned> out(list.begin(), list.end());
    std::sort(out.begin(), out.end());
    repeated = std::adjacent_find(out.begin(), out.end()) != out.end();
    return out;
}

}  // namespace

// Every list of the built topology against the one a plain count over the
// live faces gives.
TEST(CrowdedTopology, ListsMatchAPlainCount)
{
    for (const Crowded& c : crowdedMeshes()) {
        SCOPED_TRACE(c.name);
        RepairMesh rm;
        rm.init(c.mesh, true);
        rm.createTopology();

        std::map<int, std::vector<unsigned>> facesAt;
        std::map<EdgeKey, std::vector<unsigned>> facesOn;
        std::map<int, std::set<EdgeKey>> edgesAt;
        std::size_t live = 0;
        for (unsigned f = 0; f < rm.m_faces.size(); ++f) {
            const Face& face = rm.m_faces[f];
            if (face.isRemoved()) {
                continue;
            }
            ++live;
            for (int k = 0; k < 3; ++k) {
                const int a = face.m_corners[k];
                const int b = face.m_corners[(k + 1) % 3];
                facesAt[a].push_back(f);
                facesOn[keyOf(a, b)].push_back(f);
                edgesAt[a].insert(keyOf(a, b));
                edgesAt[b].insert(keyOf(a, b));
            }
        }
        ASSERT_GT(live, 0u);

        for (std::size_t v = 0; v < rm.m_vertices.size(); ++v) {
            bool repeated = false;
            EXPECT_EQ(sortedWithoutRepeats(rm.m_vertices[v].m_adjFaces, repeated), facesAt[int(v)]) << "vertex " << v;
            EXPECT_FALSE(repeated);
            std::set<EdgeKey> edges;
            for (unsigned e : rm.m_vertices[v].m_adjEdges) {
                EXPECT_TRUE(edges.insert(keyOf(rm.m_edges[e].m_v1, rm.m_edges[e].m_v2)).second) << "vertex " << v;
            }
            EXPECT_EQ(edges, edgesAt[int(v)]) << "vertex " << v;
        }

        // One record per edge, with all of its faces in face order.
        ASSERT_EQ(rm.m_edges.size(), facesOn.size());
        for (const Edge& edge : rm.m_edges) {
            const auto at = facesOn.find(EdgeKey(edge.m_v1, edge.m_v2));
            ASSERT_NE(at, facesOn.end());
            EXPECT_EQ(std::vector<unsigned>(edge.m_adjFaces.begin(), edge.m_adjFaces.end()), at->second);
        }

        // Sides name the edges of their corners; a face has neighbours
        // exactly when one of its edges has other faces, the neighbours are
        // on those edges, and no face lists a crowd.
        for (unsigned f = 0; f < rm.m_faces.size(); ++f) {
            const Face& face = rm.m_faces[f];
            if (face.isRemoved()) {
                continue;
            }
            std::set<unsigned> across;
            for (int k = 0; k < 3; ++k) {
                const Edge& edge = rm.m_edges[face.m_sides[k]];
                EXPECT_TRUE(edge.joins(face.m_corners[k], face.m_corners[(k + 1) % 3]));
                for (unsigned g : edge.m_adjFaces) {
                    if (g != f) {
                        across.insert(g);
                    }
                }
            }
            bool repeated = false;
            const std::vector<unsigned> listed = sortedWithoutRepeats(face.m_adjFaces, repeated);
            EXPECT_FALSE(repeated);
            EXPECT_EQ(listed.empty(), across.empty()) << "face " << f;
            EXPECT_LE(listed.size(), 3u * 8u);
            for (unsigned g : listed) {
                EXPECT_EQ(across.count(g), 1u) << "face " << f << " lists " << g;
                const auto& back = rm.m_faces[g].m_adjFaces;
                EXPECT_NE(std::find(back.begin(), back.end(), f), back.end()) << "face " << g << " misses " << f;
            }
        }
    }
}

// The small crowded meshes go through the whole repair as the scene runs
// it (a quadratic step would show as a test that does not end): each is
// repaired into a mesh, or refused and left as it was.
TEST(CrowdedRepair, SmallPilesAreRepairedOrLeftAsTheyWere)
{
    for (const Crowded& c : crowdedMeshes()) {
        SCOPED_TRACE(c.name);
        const repairtest::Repaired r = repairtest::repairLikeTheScene(c.mesh, false);
        if (r.written) {
            EXPECT_GT(r.mesh->faceCount(), 0u);
        } else {
            EXPECT_EQ(r.mesh->indices(), c.mesh->indices());
            EXPECT_EQ(r.mesh->vertices(), c.mesh->vertices());
        }
    }
}

// Piles whose faces stand on edges of many faces are beyond repair: they
// are searched like any mesh, without a refusal by a work estimate, the
// repair finds nothing to keep, and the mesh is kept as it was, with the
// pile as the reason.
TEST(CrowdedRepair, PilesBeyondRepairAreRefusedAndKept)
{
    const std::vector<Crowded> piles = {{"30000 faces on one edge", facesOnOneEdge(30000)},
                                        {"40000 random faces on 200 vertices", randomOnFewVertices(40000, 200)}};
    for (const Crowded& c : piles) {
        SCOPED_TRACE(c.name);
        auto mesh = std::make_shared<bvmesh::Mesh>(*c.mesh);
        bvrepair::RepairModel model;
        ASSERT_TRUE(model.setMeshPtr(mesh, true));
        bvmesh::meshCheck_t check;
        EXPECT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
        model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        EXPECT_TRUE(model.checkModel(check, 0, nullptr, nullptr));
        EXPECT_FALSE(model.updateRepairMeshData());
        EXPECT_EQ(model.nothingKept(), bvrepair::NothingKept::Crowded);
        EXPECT_EQ(mesh->indices(), c.mesh->indices());
        EXPECT_EQ(mesh->vertices(), c.mesh->vertices());
    }
    // A sound mesh of as many faces is searched as usual.
    bvrepair::RepairModel model;
    ASSERT_TRUE(model.setMeshPtr(repairtest::makeSphere(200, 100, 10.0f), true));
    bvmesh::meshCheck_t check;
    model.checkModel(check, 0, nullptr, nullptr);
    EXPECT_EQ(check.errLevel, 0u);
}
