#pragma once

// Judges test results with exact predicates, independently of the code
// under test. Kept apart from the other test helpers so that only the tests
// that use it compile against CGAL.

#include <cstdint>
#include <vector>

#include "bvmesh/Vector3.h"

namespace bvmesh_test {

// True when two faces of the triangle mesh meet other than in a shared edge
// or corner, with the single-precision points taken exactly; also true when
// the faces do not even form a manifold surface (an edge with three faces,
// or corners whose faces form separate fans), since such a result is as
// unusable. An empty mesh does not intersect itself.
bool selfIntersects(const std::vector<bvmesh::Vector3>& vertices, const std::vector<uint32_t>& indices);

// The same question for a closed surface without faces of no area, asked
// of every pair of faces in turn with no search at all: for the small
// shapes whose crowded points a search settles as a whole.
bool selfIntersectsByAllPairs(const std::vector<bvmesh::Vector3>& vertices, const std::vector<uint32_t>& indices);

}  // namespace bvmesh_test
