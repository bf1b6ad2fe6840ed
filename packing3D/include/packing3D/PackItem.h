#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "packing3D/PackTypes.h"
#include "packing3D/Voxel.h"

namespace packing3D {

// One part that automatic placement handles: its voxel grid plus the turns it
// may make, where it was placed, whether it keeps a given position, its
// material class and three flat occupancy projections. Always held by
// shared pointer; the solver and the collision test change its placement
// members and may turn it.
class PackItem : public Voxel {
public:
    PackItem();
    ~PackItem() override;

    using Voxel::rotate;
    // Turns the item when the turned item fits strictly inside the container
    // sizes (checked for 90 and 270 degrees only); false leaves it unchanged.
    // The projections are not updated: call getPackItemXYZProject afterwards.
    bool rotate(ROT_AXIS axis, int angle, int containerX, int containerY, int containerZ);

    void enableRotX(bool on) { m_enableRotX = on ? 1 : 0; }
    void enableRotY(bool on) { m_enableRotY = on ? 1 : 0; }
    void enableRotZ(bool on) { m_enableRotZ = on ? 1 : 0; }
    bool isEnableRotX() const { return m_enableRotX > 0; }
    bool isEnableRotY() const { return m_enableRotY > 0; }
    bool isEnableRotZ() const { return m_enableRotZ > 0; }

    // Recomputes m_xyProject, m_yzProject and m_xzProject from the grid.
    void getPackItemXYZProject();

    uint16_t m_itemId = 0;  // caller's identifier, copied into the placement result
    int m_rotAngle = 0;     // degrees of the last turn
    ROT_AXIS m_rotAxis = ROT_X;
    int m_enableRotX = 1;  // a value above 0 permits the turn
    int m_enableRotY = 1;
    int m_enableRotZ = 1;
    // Where the grid origin lies in the container, in voxels; a negative x or
    // y means the item is parked beside the platform.
    i32Vec3_t m_packPos;
    bvmesh::Matrix4 m_totalRot;  // all turns since construction, newest on the left
    bvmesh::Vector3 m_boxSize;   // mm, extent of the box the item was voxelized from
    MaterialType m_material = 1;
    bvmesh::Matrix4 m_modelMatrix;  // the caller's placement of the part; not used here
    bool m_isFixed = false;
    bvmesh::Vector3 m_fixedPos;  // mm from the container corner, for a fixed item and the tested item
    bvmesh::AABB m_aabb;
    std::vector<uint8_t> m_xyProject;  // x + y*sizeX
    std::vector<uint8_t> m_yzProject;  // y + z*sizeY
    std::vector<uint8_t> m_xzProject;  // z + x*sizeZ (z fastest)
};

using PackItemPtr = std::shared_ptr<PackItem>;

}  // namespace packing3D
