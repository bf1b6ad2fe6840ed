#pragma once

#include <cstddef>
#include <memory>

#include "bvmesh/Mesh.h"

namespace graph {

// A simplified copy of a mesh for drawing while the view moves: corners
// that fall in one cell of a uniform grid merge into their mean point.
// Faces that collapse are dropped, and of faces that end on the same three
// points only what does not cancel out stays (a face and its reverse
// cancel), so a closed outward mesh stays closed and outward wherever it is
// thicker than a cell. The cell is sized from the mean edge length so that
// about `targetFaces` faces remain; every face gets the unit normal of its
// winding. Returns nullptr for a mesh without faces.
std::shared_ptr<bvmesh::Mesh> coarseCopy(const bvmesh::Mesh& mesh, size_t targetFaces);
// The same with a cell size of one's own (in the mesh's units).
std::shared_ptr<bvmesh::Mesh> coarseCopyInCells(const bvmesh::Mesh& mesh, double cell);

}  // namespace graph
