#pragma once

#include <memory>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "packing3D/PackItem.h"

namespace bvmesh {
class Mesh;
struct slc_data_t;
}  // namespace bvmesh

namespace packing3D {

// Entry point of the voxelizer: turns a placed mesh or contour stack (and
// optionally its placed support mesh) into the grid of an existing, empty
// pack item, clipped to box at voxelSize (mm). The first flag is not read;
// fillBelow fills every column down to the platform.
class Voxelizer {
public:
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool, bool fillBelow);
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool, bool fillBelow);
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                             const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool, bool fillBelow);
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                             const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool, bool fillBelow);

    static void isForceStop(bool stop);
};

}  // namespace packing3D
