/*
 * Compares two check records, or two meshes, field by field and reports differences as GoogleTest
 * failures in the running test. Lists that are walked by index first have their lengths asserted,
 * so an index valid on the left is valid on the right too. A failed assertion returns from the
 * function and leaves the rest uncompared, while a failed expectation lets the comparison go on.
 * Areas, volumes and coordinates are compared by their bytes, with no tolerance.
 */
#include "support/CheckRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace repairtest {

namespace {

// Stricter than ==: 0.0f and -0.0f differ here, while two NaNs with the same bits match.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void expectSameCheck(const bvmesh::meshCheck_t& a, const bvmesh::meshCheck_t& b)
{
    EXPECT_EQ(a.errLevel, b.errLevel);
    EXPECT_EQ(a.errEdgeNum, b.errEdgeNum);
    EXPECT_EQ(a.faceNum, b.faceNum);
    EXPECT_EQ(a.overlapFaces, b.overlapFaces);
    EXPECT_EQ(a.isolateFaces, b.isolateFaces);
    EXPECT_EQ(a.deleteFaces, b.deleteFaces);
    EXPECT_EQ(a.antiNormalFaces, b.antiNormalFaces);
    // A different shell count returns here, so holes and intersections are then not compared.
    ASSERT_EQ(a.shells.size(), b.shells.size());
    for (std::size_t s = 0; s < a.shells.size(); ++s) {
        SCOPED_TRACE("shell " + std::to_string(s));
        EXPECT_EQ(a.shells[s].faces, b.shells[s].faces);
        EXPECT_EQ(a.shells[s].faceNum, b.shells[s].faceNum);
        EXPECT_EQ(a.shells[s].id, b.shells[s].id);
        EXPECT_EQ(a.shells[s].isClosed, b.shells[s].isClosed);
        EXPECT_EQ(a.shells[s].isNoise, b.shells[s].isNoise);
        // The values are streamed because sameBits yields only true or false; floats that differ
        // in their last bits may still print alike.
        EXPECT_TRUE(sameBits(a.shells[s].area, b.shells[s].area)) << a.shells[s].area << " " << b.shells[s].area;
        EXPECT_TRUE(sameBits(a.shells[s].volume, b.shells[s].volume))
            << a.shells[s].volume << " " << b.shells[s].volume;
    }
    ASSERT_EQ(a.holes.size(), b.holes.size());
    for (std::size_t h = 0; h < a.holes.size(); ++h) {
        SCOPED_TRACE("hole " + std::to_string(h));
        EXPECT_EQ(a.holes[h].shellId, b.holes[h].shellId);
        EXPECT_EQ(a.holes[h].type, b.holes[h].type);
        EXPECT_EQ(a.holes[h].vertexIds, b.holes[h].vertexIds);
        ASSERT_EQ(a.holes[h].points.size(), b.holes[h].points.size());
        // An empty vector may hand out a null data(), which memcmp must not be given even for zero
        // bytes, so emptiness is tested first.
        EXPECT_TRUE(a.holes[h].points.empty() ||
                    std::memcmp(a.holes[h].points.data(), b.holes[h].points.data(),
                                a.holes[h].points.size() * sizeof(bvmesh::Vector3)) == 0);
    }
    ASSERT_EQ(a.intersectFaces.size(), b.intersectFaces.size());
    for (std::size_t g = 0; g < a.intersectFaces.size(); ++g) {
        // Groups and their entries are matched by position, so the same findings in another order
        // count as different.
        ASSERT_EQ(a.intersectFaces[g].size(), b.intersectFaces[g].size());
        for (std::size_t i = 0; i < a.intersectFaces[g].size(); ++i) {
            EXPECT_EQ(a.intersectFaces[g][i].faceId, b.intersectFaces[g][i].faceId);
            EXPECT_EQ(a.intersectFaces[g][i].faces, b.intersectFaces[g][i].faces);
        }
    }
}

void expectSameMesh(const bvmesh::Mesh& a, const bvmesh::Mesh& b)
{
    EXPECT_EQ(a.indices(), b.indices());
    EXPECT_EQ(a.shellIds(), b.shellIds());
    EXPECT_EQ(a.getShellsNum(), b.getShellsNum());
    ASSERT_EQ(a.faceFlags().size(), b.faceFlags().size());
    for (std::size_t f = 0; f < a.faceFlags().size(); ++f) {
        // Asserting stops at the first differing face, which keeps a wholly different mesh from
        // printing one failure per face.
        ASSERT_EQ(a.faceFlags()[f], b.faceFlags()[f]) << "face " << f;
    }
    ASSERT_EQ(a.vertices().size(), b.vertices().size());
    EXPECT_TRUE(a.vertices().empty() || std::memcmp(a.vertices().data(), b.vertices().data(),
                                                    a.vertices().size() * sizeof(bvmesh::Vector3)) == 0);
    ASSERT_EQ(a.normals().size(), b.normals().size());
    EXPECT_TRUE(a.normals().empty() || std::memcmp(a.normals().data(), b.normals().data(),
                                                   a.normals().size() * sizeof(bvmesh::Vector3)) == 0);
}

}  // namespace repairtest
