#pragma once

#include <gtest/gtest.h>

#include "bvmesh/MeshTopology.h"

namespace bvmesh_test {

// Every list of two edge pairings alike: a pairing brought up to date after
// changes against one made afresh.
inline void expectSamePairing(const bvmesh::MeshEdges& got, const bvmesh::MeshEdges& fresh)
{
    EXPECT_EQ(got.ends, fresh.ends);
    EXPECT_EQ(got.first, fresh.first);
    EXPECT_EQ(got.halves, fresh.halves);
    EXPECT_EQ(got.edgeOf, fresh.edgeOf);
    EXPECT_EQ(got.upward, fresh.upward);
    EXPECT_EQ(got.faceValid, fresh.faceValid);
}

}  // namespace bvmesh_test
