/*
 * Forwards each voxelization request to CPUVoxelize and hands back its result, so no voxel work
 * happens here. The overloads differ in the source, a mesh or slice data, and in whether a support
 * mesh with its own matrix comes along. The unnamed bool in each signature is ignored: both of its
 * values take the same CPU path.
 */
#include "packing3D/Voxelizer.h"

#include "packing3D/CPUVoxelize.h"

namespace packing3D {

bool Voxelizer::voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item, bool,
                             bool fillBelow)
{
    return CPUVoxelize::voxelizeMesh(mesh, matrix, box, voxelSize, item, fillBelow);
}

bool Voxelizer::voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item, bool,
                             bool fillBelow)
{
    return CPUVoxelize::voxelizeMesh(slc, matrix, box, voxelSize, item, fillBelow);
}

// The support keeps a separate matrix, so it can be placed independently of the main mesh; both go
// down in one call and share one box, voxel size and output item.
bool Voxelizer::voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                             const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item, bool,
                             bool fillBelow)
{
    return CPUVoxelize::voxelizeMesh(mesh, matrix, support, supportMatrix, box, voxelSize, item, fillBelow);
}

bool Voxelizer::voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                             const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item, bool,
                             bool fillBelow)
{
    return CPUVoxelize::voxelizeMesh(slc, matrix, support, supportMatrix, box, voxelSize, item, fillBelow);
}

void Voxelizer::isForceStop(bool stop)
{
    CPUVoxelize::isForceStop(stop);
}

}  // namespace packing3D
