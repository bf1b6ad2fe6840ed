// Plane cuts whose sections crowd many faces into one point or run one ring
// over thousands of points: fine cones and fan-capped cylinders, pages on one
// edge, long slivers, a ring with a hole and an island. Each piece must be
// closed and turned outward, and hold the volume of the model's own faces
// clipped to its side of the plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "graph/PlaneCut.h"
#include "support/CrowdedSolids.h"
#include "support/ToolFixtures.h"

using bvmesh::Vector3;

namespace {

// Every directed edge is used as often as the edge the other way: closed and
// consistently turned, also where many faces share an edge (pages).
bool edgesBalanced(const bvmesh::Mesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, int> net;
    const auto& idx = mesh.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[t + k], b = idx[t + (k + 1) % 3];
            if (a < b)
                ++net[{a, b}];
            else
                --net[{b, a}];
        }
    for (const auto& e : net)
        if (e.second != 0)
            return false;
    return true;
}

struct Crowded {
    std::string name;
    std::shared_ptr<bvmesh::Mesh> mesh;
    Vector3 point;
    Vector3 normal;
    bool manifold;  // every edge between exactly two faces
};

std::ostream& operator<<(std::ostream& out, const Crowded& c) { return out << c.name; }

class CrowdedSection : public ::testing::TestWithParam<Crowded> {};

TEST_P(CrowdedSection, PiecesAreClosedOutwardAndKeepTheVolume)
{
    const Crowded& c = GetParam();
    bvmesh::Mesh upper, lower;
    ASSERT_TRUE(graph::PlaneCut().cutMesh(*c.mesh, c.point, c.normal, upper, lower));
    EXPECT_TRUE(edgesBalanced(upper));
    EXPECT_TRUE(edgesBalanced(lower));
    if (c.manifold) {
        EXPECT_TRUE(graphtest::closedAndOriented(upper));
        EXPECT_TRUE(graphtest::closedAndOriented(lower));
    }
    const double whole = graphtest::signedVolume(*c.mesh);
    const double below = graphtest::volumeBelow(*c.mesh, c.point, c.normal);
    ASSERT_GT(below, 0.0);
    ASSERT_LT(below, whole);
    EXPECT_NEAR(graphtest::signedVolume(lower), below, 1e-4 * whole);
    EXPECT_NEAR(graphtest::signedVolume(upper), whole - below, 1e-4 * whole);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, CrowdedSection,
    ::testing::Values(
        // One ring of 4,000 points between two rings of vertices.
        Crowded{"FineConeAcrossItsRings", graphtest::ringedCone(10, 20, 4000, 4), Vector3(0, 0, 8.7f),
                Vector3(0, 0, 1), true},
        Crowded{"FineConeTilted", graphtest::ringedCone(10, 20, 4000, 4), Vector3(0, 0, 8.7f),
                Vector3(0.3f, 0.2f, 1), true},
        // One band of slivers from apex to rim cut across at a tilt: the
        // cap's thin triangles are nearly all flipped.
        Crowded{"ConeOfOneBandTilted", graphtest::ringedCone(10, 20, 4000, 1), Vector3(0, 0, 10.3f),
                Vector3(0.3f, 0.2f, 1), true},
        // Along the axis, through the apex every face of the band meets.
        Crowded{"ConeOfOneBandAlongItsAxis", graphtest::ringedCone(10, 20, 4000, 1), Vector3(0, 0, 0),
                Vector3(1, 0, 0), true},
        // Along the axis, through both cap centres and two columns of
        // vertices: the fans' faces meet the plane in their centre.
        Crowded{"FanCylinderThroughItsCapCentres", graphtest::fanCylinder(10, 20, 2000, 8), Vector3(0, 0, 0),
                Vector3(0, 1, 0), true},
        // A band of long slivers cut across: one ring of 6,000 points.
        Crowded{"LongSliversAcross", graphtest::fanCylinder(10, 50, 3000, 1), Vector3(0, 0, 25.3f),
                Vector3(0, 0, 1), true},
        // 500 rings, one per page, all through the point where the spine
        // crosses the plane.
        Crowded{"PagesOnOneEdge", graphtest::pagesOnOneEdge(500, 10, 20), Vector3(0, 0, 10.3f), Vector3(0, 0, 1),
                false},
        Crowded{"PagesOnOneEdgeTilted", graphtest::pagesOnOneEdge(500, 10, 20), Vector3(0, 0, 10.3f),
                Vector3(0.05f, 0.1f, 1), false},
        // An outline, a hole in it and an island in the hole.
        Crowded{"RingWithAHoleAndAnIsland", graphtest::hollowBoxWithIsland(), Vector3(10, 10, 10),
                Vector3(0.3f, 0.2f, 1), true}),
    [](const ::testing::TestParamInfo<Crowded>& info) { return info.param.name; });

// A soup (no solid at all) ends with a result that is reported incomplete,
// not in a search over every pair of its open ends.
TEST(CrowdedSectionSoup, EndsIncomplete)
{
    auto soup = graphtest::triangleSoup(20000, 7);
    bvmesh::Mesh upper, lower;
    EXPECT_FALSE(graph::PlaneCut().cutMesh(*soup, Vector3(0, 0, 50.3f), Vector3(0, 0, 1), upper, lower));
    EXPECT_GT(upper.faceCount(), 0u);
    EXPECT_GT(lower.faceCount(), 0u);
}

}  // namespace
