/*
 * Checks face linking and plane cutting on small hand-made meshes. One linking test pins the order
 * in which neighbour slots fill; the other runs a table of awkward meshes and compares each face's
 * links with those from a slow search written independently of the linker. Both link with first
 * edge 0 and 2, since the starting edge may change slot order but not the set of neighbours. The
 * last test covers the arithmetic that cuts an edge at a height and the ordering of a cut face's
 * vertices.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bvgeom/FaceAdjacency.h"
#include "bvgeom/FaceCut.h"

namespace {

struct Face {
    int32_t v[3];
    int32_t adjacent[3];
};

struct P {
    int32_t x, y, z;
};

} // namespace

// Face 2 closes two edges: its slots follow the edge feed order.
TEST(FaceAdjacency, FirstEdgeSetsSlotOrder)
{
    // Face 2 runs 1-3, 3-2, 2-1. Starting at edge 0 it meets face 1 and then face 0; starting at
    // edge 2 it meets face 0 first. Slots are packed in that order, so the open edge 3-2 leaves
    // the last slot empty, not the middle one.
    for (int first : {0, 2}) {
        std::vector<Face> faces{{{0, 1, 2}, {}}, {{0, 3, 1}, {}}, {{1, 3, 2}, {}}};
        bvgeom::linkAdjacentFaces(faces, 4, first, [&](size_t f, int k) { return faces[f].v[k]; });
        const int32_t expected0 = first == 2 ? 0 : 1;
        EXPECT_EQ(faces[2].adjacent[0], expected0) << first;
        EXPECT_EQ(faces[2].adjacent[1], 1 - expected0) << first;
        EXPECT_EQ(faces[2].adjacent[2], bvgeom::kNoAdjacentFace);
    }
}

namespace {

struct Linking {
    const char* name;
    size_t vertexCount;
    std::vector<std::array<int32_t, 3>> faces;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Linking.
void PrintTo(const Linking& l, std::ostream* os)
{
    *os << l.name;
}

// Per face its neighbours, by plain search over every pair of faces: two
// faces are neighbours when they are the only faces on an edge and run it
// opposite ways.
std::vector<std::multiset<int32_t>> plainNeighbours(const Linking& l)
{
    const auto runs = [](const std::array<int32_t, 3>& f, int32_t a, int32_t b) {
        for (int k = 0; k < 3; ++k)
            if (f[k] == a && f[(k + 1) % 3] == b)
                return true;
        return false;
    };
    const auto valid = [&](const std::array<int32_t, 3>& f) {
        for (int32_t v : f)
            if (v < 0 || static_cast<size_t>(v) >= l.vertexCount)
                return false;
        return true;
    };
    std::vector<std::multiset<int32_t>> out(l.faces.size());
    for (size_t f = 0; f < l.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int32_t a = l.faces[f][k], b = l.faces[f][(k + 1) % 3];
            if (a == b || !valid(l.faces[f]))
                continue;
            // Holds one entry per matching edge, not per face: a face such as 0, 1, 0 runs 0-1
            // both ways and enters twice, which is why g may equal f below.
            std::vector<size_t> on;
            for (size_t g = 0; g < l.faces.size(); ++g)
                if (valid(l.faces[g]))
                    for (int j = 0; j < 3; ++j) {
                        const int32_t c = l.faces[g][j], d = l.faces[g][(j + 1) % 3];
                        if ((c == a && d == b) || (c == b && d == a))
                            on.push_back(g);
                    }
            if (on.size() == 2) {
                const size_t g = on[0] == f ? on[1] : on[0];
                if (g != f && runs(l.faces[g], b, a))
                    out[f].insert(static_cast<int32_t>(g));
            }
        }
    return out;
}

class FaceLinks : public testing::TestWithParam<Linking> {};

TEST_P(FaceLinks, OnlyTheTwoFacesOfAnEdgeRunningItOppositeWaysAreLinked)
{
    const Linking& l = GetParam();
    const auto wanted = plainNeighbours(l);
    for (int first : {0, 2}) {
        std::vector<Face> faces;
        for (const auto& f : l.faces)
            faces.push_back({{f[0], f[1], f[2]}, {}});
        bvgeom::linkAdjacentFaces(faces, l.vertexCount, first, [&](size_t f, int k) { return faces[f].v[k]; });
        for (size_t f = 0; f < faces.size(); ++f) {
            // A multiset ignores slot order but still counts a neighbour twice when two faces
            // share two edges.
            std::multiset<int32_t> got;
            for (int32_t g : faces[f].adjacent)
                if (g != bvgeom::kNoAdjacentFace)
                    got.insert(g);
            EXPECT_EQ(got, wanted[f]) << "face " << f << ", first edge " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FaceAdjacency, FaceLinks,
    testing::Values(
        Linking{"tetrahedron", 4, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}},
        // The edge 0-1 carries three faces: none of them links across it.
        Linking{"threeFacesOnOneEdge", 5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}},
        Linking{"threeFacesOnOneEdgeOneReversed", 5, {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}}},
        Linking{"bookOfFour", 6, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}}},
        Linking{"sameDirection", 4, {{0, 1, 2}, {0, 1, 3}}},
        Linking{"fanAndStrip", 6, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {4, 3, 5}}},
        // An edge from a vertex to itself is no edge.
        Linking{"degenerateFaces", 4, {{0, 0, 1}, {0, 1, 0}, {1, 0, 2}, {2, 3, 3}, {3, 3, 2}}},
        Linking{"faceNamingAMissingVertex", 4, {{0, 1, 2}, {1, 0, 9}, {2, 1, 3}}}),
    [](const testing::TestParamInfo<Linking>& info) { return std::string(info.param.name); });

} // namespace

// Edge a-b climbs 10, so both argument orders must interpolate from the lower end. Measured from
// b, x would be 7 - 7 × 7 / 10 = 3 after truncation instead of 2, and neighbouring faces would no
// longer meet.
TEST(FaceCut, SharedEdgesCutIdentically)
{
    const P a{0, 0, 0}, b{7, 13, 10};
    long long x1, y1, x2, y2;
    bvgeom::cutEdgeFromLower(a, b, 3, x1, y1);
    bvgeom::cutEdgeFromLower(b, a, 3, x2, y2);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
    EXPECT_EQ(x1, 2); // 7 × 3 / 10 truncated
    EXPECT_EQ(y1, 3);

    int la, lb, lc;
    EXPECT_FALSE(bvgeom::faceCutOrder(0, 0, 0, 0, la, lb, lc)); // a face in the plane counts as above
    ASSERT_TRUE(bvgeom::faceCutOrder(5, 0, 0, 1, la, lb, lc));  // vertex 0 alone above
    EXPECT_EQ(la, 0);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(lc, 2);
    // The lone vertex comes first again, but the other two now run against the face's winding (0,
    // 2 rather than 2, 0). A segment from edge la-lb to edge la-lc thus keeps the upper side on
    // the same hand in both cases.
    ASSERT_TRUE(bvgeom::faceCutOrder(5, 0, 5, 1, la, lb, lc)); // vertex 1 alone below
    EXPECT_EQ(la, 1);
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(lc, 2);
}
