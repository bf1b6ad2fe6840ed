#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "packing3D/PackItem.h"

namespace bvmesh {
class Mesh;
struct slc_data_t;
}  // namespace bvmesh

namespace packing3D {

// Parameters of one voxelization.
struct voxinfo_t {
    bvmesh::AABB bbox;  // the box being voxelized, mm
    int32_t gridX = 0;
    int32_t gridY = 0;
    int32_t gridZ = 0;
    uint32_t primCount = 0;  // triangles, or contour points of all layers
    float unitX = 0.0f;      // voxel edge along each axis, mm
    float unitY = 0.0f;
    float unitZ = 0.0f;
};

// Conservative surface voxelization on the processor: a voxel is set when the
// surface touches its closed box. Interior filling is left to
// Voxel::fillInner. Every point is mapped into box coordinates (the box's
// minimum corner at the origin) before it is tested.
class CPUVoxelize {
public:
    using Contour = std::vector<bvmesh::Vector2>;
    using Layer = std::vector<Contour>;
    using Layers = std::vector<Layer>;

    // True on success; false when the grid cannot be set up (not a positive
    // voxel size, a box that is inverted or too large for a grid) or a stop
    // request was met.
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool fillBelow);
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool fillBelow);
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& matrix,
                             const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool fillBelow);
    static bool voxelizeMesh(const std::shared_ptr<bvmesh::slc_data_t>& slc, const bvmesh::Matrix4& matrix,
                             const std::shared_ptr<bvmesh::Mesh>& support, const bvmesh::Matrix4& supportMatrix,
                             const bvmesh::AABB& box, const float& voxelSize, std::shared_ptr<PackItem>& item,
                             bool fillBelow);

    // Voxelizes every triangle of mesh with the given vertices (already in box
    // coordinates) into table.
    static bool voxelizeMeshSub(const std::shared_ptr<bvmesh::Mesh>& mesh, const std::vector<bvmesh::Vector3>& vertices,
                                voxinfo_t& info, std::vector<uint32_t>& table, std::shared_ptr<PackItem>& item,
                                bool fillBelow);
    // Draws the walls of every layer one voxel thick and closes the first and
    // the last layer.
    static bool voxelizeSlcDataSub(const std::shared_ptr<bvmesh::slc_data_t>& slc, const Layers& layers,
                                   const bvmesh::Matrix4& matrix, bvmesh::Vector3& boxMin, voxinfo_t& info,
                                   std::vector<uint32_t>& table, std::shared_ptr<PackItem>& item, bool fillBelow);
    // Even-odd scanline fill of one layer at height z (mm, before the matrix).
    static void fillLayer(std::vector<uint32_t>& table, const voxinfo_t& info, const Layer& layer,
                          const bvmesh::Matrix4& matrix, const bvmesh::Vector3& boxMin, float z);
    // Fills every column from its highest filled voxel down to height 0.
    static void fillZVoxel2Max(std::shared_ptr<PackItem>& item, std::vector<uint32_t>& table, const voxinfo_t& info);

    // Requests (true) or withdraws (false) a stop; the first voxelization that
    // meets a request consumes it.
    static void isForceStop(bool stop);

    static void setBit(std::vector<uint32_t>& table, int64_t index);
    static void setBit(uint32_t* table, int64_t index);

    static std::atomic<bool> m_isCPUForceStop;
};

}  // namespace packing3D
