#pragma once

// The placed parts of one support: tips, posts, foot cones, balls and joints,
// each a shared unit mesh from the cache with the matrix that places it.

#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "support/SupportData.h"
#include "support/SupportMesh.h"

namespace support {

class SupportPartMeshes {
public:
    SupportPartMeshes() = delete;

    // direction: unit direction in which a ball contact is moved along the
    // support; raftHeight: the level at which pillars end (mm).
    static std::vector<MeshTypeInfo> getTreeMeshInfo(const SupportMesh& meshCache, const SupportData& data,
                                                     const SupportStructureParam& shape,
                                                     const bvmesh::Vector3& direction, float raftHeight);
    // With the process-wide cache and direction (0, 0, −1); type is unused.
    static std::vector<MeshTypeInfo> getSupportMesh(SupportType type, const SupportData& data,
                                                    const SupportStructureParam& shape, float raftHeight);
    // Maps a unit part (axis +z from 0 to 1) onto the segment between a and
    // b: sheared (cross-sections stay horizontal) or rotated.
    static bvmesh::Matrix4 makeTransformMatrix(const bvmesh::Vector3& a, const bvmesh::Vector3& b, bool flip,
                                               bool shear);
};

} // namespace support
