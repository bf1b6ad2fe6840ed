#pragma once

#include <memory>

#include "bvmesh/Mesh.h"

// Closed solids where many faces meet at one vertex or one edge, for the
// plane cut's tests and benchmarks: every one outward.
namespace graphtest {

// Cone about the z axis, apex at (0, 0, height), base at z = 0: `slices`
// around, `stacks` bands of rings, the base a fan about its centre;
// 2 * slices * stacks faces.
std::shared_ptr<bvmesh::Mesh> ringedCone(float radius, float height, int slices, int stacks);
// Cylinder about the z axis from z = 0 to height with `stacks` bands, each
// end a fan about its centre; 2 * slices * (stacks + 1) faces.
std::shared_ptr<bvmesh::Mesh> fanCylinder(float radius, float height, int slices, int stacks);
// `pages` thin wedges about the z axis, all on the one spine edge from
// (0, 0, 0) to (0, 0, height); each covers half its share of the turn
// and reaches `radius` out; 8 faces each.
std::shared_ptr<bvmesh::Mesh> pagesOnOneEdge(int pages, float radius, float height);
// `faces` small triangles scattered through a 100 mm cube (a soup: no
// solid at all), from `seed`.
std::shared_ptr<bvmesh::Mesh> triangleSoup(int faces, unsigned seed);

// Volume of the part of a closed mesh below the plane through `point` with
// normal `n` (on the side n points away from), from its faces clipped to
// that side: the cap lies in the plane and adds nothing to the sum taken
// about a point on it.
double volumeBelow(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& n);

}  // namespace graphtest
