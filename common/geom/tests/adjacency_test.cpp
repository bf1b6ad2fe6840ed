#include <gtest/gtest.h>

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
    for (int first : {0, 2}) {
        std::vector<Face> faces{{{0, 1, 2}, {}}, {{0, 3, 1}, {}}, {{1, 3, 2}, {}}};
        bvgeom::linkAdjacentFaces(faces, 4, first, [&](size_t f, int k) { return faces[f].v[k]; });
        const int32_t expected0 = first == 2 ? 0 : 1;
        EXPECT_EQ(faces[2].adjacent[0], expected0) << first;
        EXPECT_EQ(faces[2].adjacent[1], 1 - expected0) << first;
        EXPECT_EQ(faces[2].adjacent[2], bvgeom::kNoAdjacentFace);
    }
    // Same-direction edges do not link; a third face on an edge links with
    // the earliest open one and overwrites nothing else.
    std::vector<Face> same{{{0, 1, 2}, {}}, {{0, 1, 3}, {}}, {{1, 0, 4}, {}}};
    bvgeom::linkAdjacentFaces(same, 5, 0, [&](size_t f, int k) { return same[f].v[k]; });
    EXPECT_EQ(same[0].adjacent[0], 2);
    EXPECT_EQ(same[1].adjacent[0], bvgeom::kNoAdjacentFace);
    EXPECT_EQ(same[2].adjacent[0], 0);
}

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
    ASSERT_TRUE(bvgeom::faceCutOrder(5, 0, 5, 1, la, lb, lc)); // vertex 1 alone below
    EXPECT_EQ(la, 1);
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(lc, 2);
}
