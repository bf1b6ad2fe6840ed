#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/SlcParser.h"
#include "packing3D/PackItem.h"

// Generated fixtures shared by the packing tests.
namespace packing_test {

// Axis-aligned box mesh from origin with the given edges (mm): 8 vertices,
// 12 outward triangles, normals and bounding box set.
std::shared_ptr<bvmesh::Mesh> makeBoxMesh(const bvmesh::Vector3& size,
                                          const bvmesh::Vector3& origin = bvmesh::Vector3());
inline std::shared_ptr<bvmesh::Mesh> makeCubeMesh(float edge, const bvmesh::Vector3& origin = bvmesh::Vector3())
{
    return makeBoxMesh(bvmesh::Vector3(edge, edge, edge), origin);
}
// Closed sphere (an icosahedron subdivided `levels` times, vertices pushed
// onto the sphere), outward triangles, normals and box set.
std::shared_ptr<bvmesh::Mesh> makeSphereMesh(float radius, const bvmesh::Vector3& centre = bvmesh::Vector3(),
                                             int levels = 4);

// Contour stack of `layers` square layers of edge `edge` (mm) from (x0, y0),
// first point repeated at the end, lowest layer at minZ.
std::shared_ptr<bvmesh::slc_data_t> makeSquareStack(float edge, int layers, float thickness, float minZ = 0.0f,
                                                    float x0 = 0.0f, float y0 = 0.0f);

// Pack item of sx x sy x sz voxels of edge voxelSize whose voxel (x, y, z) is
// filled when filled(x, y, z) is true; fill rate counted. No free degrees.
std::shared_ptr<packing3D::PackItem> makeItem(int sx, int sy, int sz, float voxelSize,
                                              const std::function<bool(int, int, int)>& filled);
// A completely filled item.
std::shared_ptr<packing3D::PackItem> makeSolidItem(int sx, int sy, int sz, float voxelSize = 1.0f);

// All filled voxel coordinates, read bit by bit from the table with the
// documented layout (independent of the grid's own accessors).
std::vector<std::array<int, 3>> filledVoxels(const packing3D::Voxel& grid);
// Bit of voxel (x, y, z) read from the documented layout.
bool bitAt(const packing3D::Voxel& grid, int x, int y, int z);

}  // namespace packing_test
