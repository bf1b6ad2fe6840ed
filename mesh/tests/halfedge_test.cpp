#include "bvmesh/HalfEdgeMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using bvmesh::HalfEdgeMesh;
using bvmesh::Vector3;

namespace {

constexpr uint32_t kNull = HalfEdgeMesh::nullIndex;

// A tetrahedron with every face counter-clockwise seen from outside.
const std::vector<Vector3> kTetraVertices = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const std::vector<uint32_t> kTetraIndices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

std::vector<uint32_t> withFaceReversed(std::vector<uint32_t> indices, size_t face)
{
    std::swap(indices[3 * face + 1], indices[3 * face + 2]);
    return indices;
}

std::vector<std::vector<uint32_t>> triangles(const HalfEdgeMesh& mesh)
{
    std::vector<uint32_t> flat;
    mesh.getTriIndexs(flat);
    std::vector<std::vector<uint32_t>> out;
    for (size_t i = 0; i + 2 < flat.size(); i += 3)
        out.push_back({flat[i], flat[i + 1], flat[i + 2]});
    return out;
}

struct ClosedCase {
    std::string name;
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    bool closed;
};

class ClosedAndOriented : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedAndOriented, Answer)
{
    const ClosedCase& c = GetParam();
    HalfEdgeMesh mesh(c.vertices, c.indices);
    EXPECT_EQ(mesh.isClosedAndOriented(), c.closed);
}

// Four triangles on the shared edge 0-1 pair at most once; a fourth sheet keeps
// one half-edge unpaired either way.
const std::vector<Vector3> kFin = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};

INSTANTIATE_TEST_SUITE_P(
    HalfEdge, ClosedAndOriented,
    ::testing::Values(
        ClosedCase{"tetrahedron", kTetraVertices, kTetraIndices, true},
        ClosedCase{"one_face_reversed", kTetraVertices, withFaceReversed(kTetraIndices, 2), false},
        ClosedCase{"single_triangle", kTetraVertices, {0, 1, 2}, false},
        ClosedCase{"three_triangles_on_one_edge", kFin, {0, 1, 2, 1, 0, 3, 0, 1, 4}, false},
        ClosedCase{"empty", {}, {}, true},
        ClosedCase{"empty_with_vertices", kTetraVertices, {}, true},
        // Duplicated positions are not merged: two triangles touching only
        // through copies of a vertex do not pair.
        ClosedCase{"duplicated_vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
                   {0, 1, 2, 0, 4, 3}, false},
        // A corner outside the vertex array must not be read.
        ClosedCase{"corner_out_of_range", kTetraVertices, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 99},
                   false}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.name; });

TEST(HalfEdgeMesh, TetrahedronPairsRunBetweenTheSameVerticesInOppositeDirections)
{
    HalfEdgeMesh mesh(kTetraVertices, kTetraIndices);
    const auto& edges = mesh.hemEdges();
    ASSERT_EQ(edges.size(), 12u);
    ASSERT_EQ(mesh.hemFacets().size(), 4u);
    for (uint32_t h = 0; h < edges.size(); ++h) {
        SCOPED_TRACE(h);
        EXPECT_EQ(edges[h].facet, h / 3);
        EXPECT_EQ(mesh.hemFacets()[h / 3].edge, h / 3 * 3);
        EXPECT_EQ(edges[edges[edges[h].next].next].next, h);
        const uint32_t p = edges[h].pair;
        ASSERT_NE(p, kNull);
        EXPECT_EQ(edges[p].pair, h);
        EXPECT_EQ(edges[p].to, mesh.origin(h));
        EXPECT_EQ(mesh.origin(p), edges[h].to);
    }
    // Half-edges follow the corner order: 3i runs from corner a to corner b.
    EXPECT_EQ(mesh.origin(3), 0u);
    EXPECT_EQ(edges[3].to, 1u);
}

TEST(HalfEdgeMesh, ReversedFaceLeavesItsEdgesAndTheirNeighboursUnpaired)
{
    const auto indices = withFaceReversed(kTetraIndices, 2);  // face 2 becomes (0, 2, 3)
    HalfEdgeMesh mesh(kTetraVertices, indices);
    const auto& edges = mesh.hemEdges();

    std::set<uint32_t> unpaired;
    for (uint32_t h = 0; h < edges.size(); ++h)
        if (edges[h].pair == kNull)
            unpaired.insert(h);
    // Its own three half-edges and the three it runs along in the same direction.
    std::set<uint32_t> expected = {6, 7, 8};
    for (uint32_t h = 0; h < 6; ++h) {
        for (uint32_t r = 6; r < 9; ++r)
            if (mesh.origin(h) == mesh.origin(r) && edges[h].to == edges[r].to)
                expected.insert(h);
    }
    for (uint32_t h = 9; h < 12; ++h) {
        for (uint32_t r = 6; r < 9; ++r)
            if (mesh.origin(h) == mesh.origin(r) && edges[h].to == edges[r].to)
                expected.insert(h);
    }
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(unpaired, expected);

    // Each corner of the reversed face now has two outgoing half-edges to one vertex.
    for (uint32_t corner : {0u, 2u, 3u}) {
        std::multiset<uint32_t> targets;
        for (uint32_t h : mesh.hemVertexs()[corner].edges)
            targets.insert(edges[h].to);
        bool duplicate = false;
        for (uint32_t t : targets)
            duplicate |= targets.count(t) > 1;
        EXPECT_TRUE(duplicate) << "corner " << corner;
    }
}

TEST(HalfEdgeMesh, EdgeSharedByThreeTrianglesPairsOnceInTriangleOrder)
{
    HalfEdgeMesh mesh(kFin, {0, 1, 2, 1, 0, 3, 0, 1, 4});
    const auto& edges = mesh.hemEdges();
    // Half-edge 0 (0 to 1) pairs with 3 (1 to 0); 6 (0 to 1 again) finds no
    // unpaired opposite left.
    EXPECT_EQ(edges[0].pair, 3u);
    EXPECT_EQ(edges[3].pair, 0u);
    EXPECT_EQ(edges[6].pair, kNull);
}

// Pairing as the triangles would be entered one by one: each new half-edge
// takes the first unpaired half-edge running the other way, searched in the
// outgoing list of its destination in making order. Slow, and plainly right.
std::vector<uint32_t> referencePairs(size_t vertexCount, const std::vector<uint32_t>& indices)
{
    std::vector<uint32_t> pair(indices.size() / 3 * 3, kNull);
    std::vector<uint32_t> to(pair.size(), kNull);
    std::vector<std::vector<uint32_t>> out(vertexCount);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (indices[t] >= vertexCount || indices[t + 1] >= vertexCount || indices[t + 2] >= vertexCount)
            continue;
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t e = static_cast<uint32_t>(t + k);
            const uint32_t a = indices[t + k], b = indices[t + (k + 1) % 3];
            for (uint32_t h : out[b]) {
                if (to[h] == a && pair[h] == kNull) {
                    pair[h] = e;
                    pair[e] = h;
                    break;
                }
            }
            to[e] = b;
            out[a].push_back(e);
        }
    }
    return pair;
}

std::vector<uint32_t> pairsOf(const HalfEdgeMesh& mesh)
{
    std::vector<uint32_t> pairs;
    for (const auto& e : mesh.hemEdges())
        pairs.push_back(e.pair);
    return pairs;
}

TEST(HalfEdgeMesh, NonManifoldEdgesPairAsEnteringTheTrianglesInOrderWould)
{
    struct Case {
        const char* name;
        size_t vertexCount;
        std::vector<uint32_t> indices;
    };
    std::vector<Case> cases = {
        {"three faces on one edge", 5, {0, 1, 2, 1, 0, 3, 0, 1, 4}},
        {"four faces, two each way", 6, {0, 1, 2, 0, 1, 3, 1, 0, 4, 1, 0, 5}},
        {"four faces, one way first", 6, {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5}},
        {"same way only", 5, {0, 1, 2, 0, 1, 3, 0, 1, 4}},
        {"degenerate corners", 3, {0, 0, 1, 0, 0, 1, 1, 0, 0, 2, 2, 2, 2, 2, 2}},
        {"corner out of range among shared edges", 4, {0, 1, 2, 1, 0, 9, 1, 0, 3}},
    };
    // A crowded centre among vertices of few edges: fan edges run to the
    // centre, strip edges between the others, both shared by three or four.
    Case fan{"fan around a crowded centre", 202, {}};
    for (uint32_t k = 1; k < 200; ++k) {
        fan.indices.insert(fan.indices.end(), {0, k, k + 1, k + 1, k, k + 2});
        if (k % 3 == 0)
            fan.indices.insert(fan.indices.end(), {k, 0, k + 1, k, k + 1, k + 2});
    }
    cases.push_back(fan);
    // Many triangles on few vertices: every edge is shared by hundreds of
    // triangles in both directions, in a shuffled order.
    std::mt19937 random(101);
    for (size_t vertexCount : {2u, 3u, 10u}) {
        Case c{"random triangles on few vertices", vertexCount, {}};
        std::uniform_int_distribution<uint32_t> corner(0, static_cast<uint32_t>(vertexCount - 1));
        for (int i = 0; i < 3 * 3000; ++i)
            c.indices.push_back(corner(random));
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const std::vector<Vector3> vertices(c.vertexCount, Vector3(0, 0, 0));
        HalfEdgeMesh mesh(vertices, c.indices);
        const std::vector<uint32_t> pairs = pairsOf(mesh);
        EXPECT_EQ(pairs, referencePairs(c.vertexCount, c.indices)) << c.name;
        for (uint32_t e = 0; e < pairs.size(); ++e) {
            if (pairs[e] != kNull)
                EXPECT_EQ(pairs[pairs[e]], e) << c.name << " half-edge " << e;
        }
    }
}

TEST(HalfEdgeMesh, SingleTriangleIsWrittenRotatedByOneCorner)
{
    HalfEdgeMesh mesh(kTetraVertices, {0, 1, 2});
    for (const auto& e : mesh.hemEdges())
        EXPECT_EQ(e.pair, kNull);
    EXPECT_EQ(triangles(mesh), (std::vector<std::vector<uint32_t>>{{1, 2, 0}}));

    std::vector<uint32_t> out = {7, 7, 7};  // appended to, not cleared
    mesh.getTriIndexs(out);
    EXPECT_EQ(out, (std::vector<uint32_t>{7, 7, 7, 1, 2, 0}));
}

TEST(HalfEdgeMesh, IncompleteTrailingTriangleIsIgnored)
{
    HalfEdgeMesh mesh(kTetraVertices, {0, 1, 2, 3, 0});
    EXPECT_EQ(mesh.hemFacets().size(), 1u);
    EXPECT_EQ(mesh.hemEdges().size(), 3u);
}

TEST(HalfEdgeMesh, CornerOutOfRangeIsCountedAndSkipped)
{
    HalfEdgeMesh mesh(kTetraVertices, {0, 1, 2, 0, 1, 1000});
    EXPECT_EQ(mesh.invalidFacetCount(), 1u);
    EXPECT_EQ(triangles(mesh), (std::vector<std::vector<uint32_t>>{{1, 2, 0}}));
}

TEST(HalfEdgeMesh, FacetRawNormalIsTwiceTheAreaAlongTheWinding)
{
    HalfEdgeMesh mesh(kTetraVertices, {0, 1, 2, 0, 2, 1});
    for (unsigned h = 0; h < 3; ++h) {
        const Vector3 n = mesh.getFacetRawNormal(h);
        EXPECT_FLOAT_EQ(n.x, 0.0f);
        EXPECT_FLOAT_EQ(n.y, 0.0f);
        EXPECT_FLOAT_EQ(n.z, 1.0f);
    }
    EXPECT_FLOAT_EQ(mesh.getFacetRawNormal(4).z, -1.0f);
}

TEST(HalfEdgeMesh, RemoveFacetOpensTheNeighboursAndDropsTheTriangle)
{
    HalfEdgeMesh mesh(kTetraVertices, kTetraIndices);
    mesh.removeFacet(4);  // any half-edge of triangle 1
    EXPECT_FALSE(mesh.isClosedAndOriented());
    EXPECT_EQ(mesh.hemFacets()[1].edge, kNull);

    const auto& edges = mesh.hemEdges();
    int boundary = 0;
    for (const auto& e : edges)
        if (e.to != kNull && e.pair == kNull)
            ++boundary;
    EXPECT_EQ(boundary, 3);
    for (uint32_t h = 3; h < 6; ++h) {
        EXPECT_EQ(edges[h].to, kNull);
        for (const auto& v : mesh.hemVertexs())
            EXPECT_EQ(std::count(v.edges.begin(), v.edges.end(), h), 0);
    }

    const auto tris = triangles(mesh);
    EXPECT_EQ(tris.size(), 3u);

    // A second removal of the same triangle changes nothing.
    mesh.removeFacet(3);
    EXPECT_EQ(triangles(mesh), tris);
}

TEST(HalfEdgeMesh, AddFacetClosesTheGapBetweenTwoBoundaryHalfEdges)
{
    // Two triangles sharing vertex Q = 1; the gap between P = 0 and S = 2 is open.
    const std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, -1, 0}, {2, 0.5f, 0}};
    HalfEdgeMesh mesh(v, {0, 1, 3, 1, 2, 4});
    const unsigned a = 0;  // 0 -> 1
    const unsigned b = 3;  // 1 -> 2
    ASSERT_EQ(mesh.origin(a), 0u);
    ASSERT_EQ(mesh.hemEdges()[a].to, 1u);
    ASSERT_EQ(mesh.origin(b), 1u);
    ASSERT_EQ(mesh.hemEdges()[b].to, 2u);

    std::vector<std::vector<uint32_t>> listsBefore;
    for (const auto& vx : mesh.hemVertexs())
        listsBefore.push_back(vx.edges);

    unsigned newEdge = 0, newFacet = 0;
    mesh.addFacet(a, b, newEdge, newFacet);
    EXPECT_EQ(newEdge, 6u);
    EXPECT_EQ(newFacet, 2u);

    const auto& edges = mesh.hemEdges();
    EXPECT_NE(edges[a].pair, kNull);
    EXPECT_NE(edges[b].pair, kNull);
    EXPECT_EQ(edges[edges[a].pair].pair, a);
    EXPECT_EQ(edges[edges[b].pair].pair, b);
    EXPECT_EQ(mesh.origin(newEdge), 0u);
    EXPECT_EQ(edges[newEdge].to, 2u);
    EXPECT_EQ(edges[newEdge].pair, kNull);

    std::vector<std::vector<uint32_t>> listsAfter;
    for (const auto& vx : mesh.hemVertexs())
        listsAfter.push_back(vx.edges);
    EXPECT_EQ(listsAfter, listsBefore);

    EXPECT_EQ(triangles(mesh).back(), (std::vector<uint32_t>{2, 1, 0}));  // (S, Q, P)
    // The new triangle has the winding of its neighbours (all three lie in z = 0).
    EXPECT_LT(mesh.getFacetRawNormal(0).z, 0.0f);
    EXPECT_LT(mesh.getFacetRawNormal(3).z, 0.0f);
    EXPECT_LT(mesh.getFacetRawNormal(newEdge).z, 0.0f);
}

TEST(HalfEdgeMesh, ShrinkDropsUnusedVerticesAndRenumbers)
{
    // A square pyramid without its base; removing every triangle around the
    // apex leaves vertex 4 unused.
    const std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1},
                                    {5, 5, 5}};
    HalfEdgeMesh mesh(v, {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 2, 1, 5, 5, 5});
    for (unsigned f = 0; f < 4; ++f)
        mesh.removeFacet(3 * f);

    std::vector<Vector3> out;
    mesh.shrinkVertexs(out);
    ASSERT_EQ(out.size(), 4u);  // 0, 1, 2 and 5 stay, in order
    EXPECT_EQ(out[0], v[0]);
    EXPECT_EQ(out[1], v[1]);
    EXPECT_EQ(out[2], v[2]);
    EXPECT_EQ(out[3], v[5]);
    EXPECT_EQ(&mesh.vertexs(), &out);
    EXPECT_EQ(triangles(mesh), (std::vector<std::vector<uint32_t>>{{2, 1, 0}, {3, 3, 3}}));
    EXPECT_LT(mesh.getFacetRawNormal(12).z, 0.0f);
}

TEST(HalfEdgeMesh, ShrinkKeepsVerticesUsedOnlyByAddedTriangles)
{
    // After addFacet(a, b) the triangle owning a is removed: P's outgoing list
    // is then empty, yet the added triangle still uses P.
    const std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, -1, 0}, {2, 0.5f, 0}};
    HalfEdgeMesh mesh(v, {0, 1, 3, 1, 2, 4});
    unsigned newEdge = 0, newFacet = 0;
    mesh.addFacet(0, 3, newEdge, newFacet);
    mesh.removeFacet(0);
    ASSERT_TRUE(mesh.hemVertexs()[0].edges.empty());

    std::vector<Vector3> out;
    mesh.shrinkVertexs(out);
    std::vector<uint32_t> flat;
    mesh.getTriIndexs(flat);
    ASSERT_EQ(flat.size(), 6u);
    // The added triangle (S, Q, P) still has P's position.
    EXPECT_EQ(out[flat[3]], v[2]);
    EXPECT_EQ(out[flat[4]], v[1]);
    EXPECT_EQ(out[flat[5]], v[0]);
}

} // namespace
