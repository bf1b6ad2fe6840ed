#pragma once

// Meshes built in code the way CAD programs export them, shared by the
// support tests and the benchmarks: a machined block with slots, pockets,
// steps and chamfers in a coarse triangulation (long thin triangles,
// axis-aligned faces), and a closed cone whose tip is shared by tens of
// thousands of faces.

#include <memory>

#include "bvmesh/Mesh.h"

namespace support_test {

// A machined block `length` mm long (0.6 × as deep, 0.4 × as tall) standing
// `lift` mm above the plate: tunnels 2.8 mm wide through it, slots 2.8 mm wide
// cut from above and from the side, a pocket milled from below and one from
// above, a step cut from under one end and one from the top of the other,
// and 1 mm chamfers along the bottom edges. Every feature lies on a grid
// whose lines run through the whole block, so the surface is closed; each row
// of a face is cut into thin triangles running the row's whole length. Upside down, the block is
// turned over about the x axis (its top on the plate side). Outward windings,
// no normals (a loader derives them).
std::shared_ptr<bvmesh::Mesh> makeMachinedPart(float length, bool upsideDown, float lift = 3.0f);

// A closed cone standing on its tip at (0, 0, lift), radius and height 10 mm:
// `faces` / 2 side faces share the tip and as many base faces share the base
// centre. With tipLast the tip is the last vertex, otherwise the first.
std::shared_ptr<bvmesh::Mesh> makeCrowdedCone(int faces, bool tipLast, float lift = 3.0f);

} // namespace support_test
