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
// no normals (a loader derives them). `fineness` multiplies the lines the
// triangulation runs through the faces: the triangles grow in number by
// about its square (1: some 8,000; 16: some two million) and stay slivers.
std::shared_ptr<bvmesh::Mesh> makeMachinedPart(float length, bool upsideDown, float lift = 3.0f,
                                               float fineness = 1.0f);

// A closed cone standing on its tip at (0, 0, lift), radius and height 10 mm:
// `faces` / 2 side faces share the tip and as many base faces share the base
// centre. With tipLast the tip is the last vertex, otherwise the first.
std::shared_ptr<bvmesh::Mesh> makeCrowdedCone(int faces, bool tipLast, float lift = 3.0f);

// A closed upright cylinder of radius 10 mm and height 20 mm standing
// `lift` mm above the plate, `faces` / 4 segments around: the side in tall
// quads from the bottom rim to the top rim, each cap a fan from its centre.
std::shared_ptr<bvmesh::Mesh> makeFanCylinder(int faces, float lift = 5.0f);

// Pages of a book standing open on its spine: 40 closed sheets 0.1 mm
// thick, 30 mm along the spine and 40 mm out from it, fanned from 18° to
// 162° about the spine (the x axis on the plate), each face a grid of small
// triangles, about `faces` in all.
std::shared_ptr<bvmesh::Mesh> makePages(int faces);

// A soup: `faces` triangles of about 1 mm at random places and turns in a
// 40 mm cube 5 mm above the plate, sharing no vertex (a fixed seed).
std::shared_ptr<bvmesh::Mesh> makeSoup(int faces);

} // namespace support_test
