#pragma once

#include <memory>
#include <vector>

#include "bvmesh/Vector3.h"
#include "packing3D/Container.h"
#include "packing3D/PackItem.h"
#include "packing3D/PackTypes.h"

namespace packing3D {

// Does one part touch any of a set of other parts, and which of them? The
// fixed parts are marked with a one-cell margin into a container covering
// the boxes involved; the tested part's filled cells are then compared with
// the marked cells inside the overlap region. Built for one test, used once
// and thrown away; it keeps its own tables, so it shares nothing with a
// packing solver running at the same time.
class voxelCollideCheck {
public:
    // x, y, z: container size in mm (the union of the boxes involved plus a
    // margin); positions passed later are relative to its lower corner.
    voxelCollideCheck(float x, float y, float z, float voxelSize);
    ~voxelCollideCheck();

    void createOneCntMap();
    // True when a filled cell of item inside [boxMin, boxMax) (mm) lies on a
    // cell occupied by a fixed item or its margin. hits gets one flag per
    // entry of fixedItems, 1 for every fixed item met. Meant for one call.
    bool isCollide(const std::shared_ptr<PackItem>& item, const std::vector<std::shared_ptr<PackItem>>& fixedItems,
                   bvmesh::Vector3& boxMin, bvmesh::Vector3& boxMax, std::vector<int>& hits);
    // Marks every fixed item of the vector at its fixed position.
    void insertFixedItems(const std::vector<std::shared_ptr<PackItem>>& fixedItems);
    // Marks the item's filled cells and their 26 neighbours with owner k.
    void setVoxelFlag(int k, const std::shared_ptr<PackItem>& item, i32Vec3_t& pos);
    // Run list of the item along x into m_bit16Arr.
    void createItemBit16Arr(const std::shared_ptr<PackItem>& item);

    const Container& getContainer() const { return m_container; }

    int m_contX = 0;
    int m_contY = 0;
    int m_contZ = 0;
    int m_layerCells = 0;
    Container m_container;
    std::vector<int> m_oneCntMap;
    std::vector<itemPosVal16_t> m_bit16Arr;
};

}  // namespace packing3D
