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
//
// The container spans the whole box in its cell coordinates, but stores
// only a window of it at a time: the overlap region is compared window by
// window, each of at most m_windowCells cells, so the memory of a test is
// bounded whatever the size of the box (a full platform at 0.2 mm would take
// gigabytes). Marking and comparing per window give the same answers as one
// container of the whole box.
class voxelCollideCheck {
public:
    // Cells stored at once by default (5 bytes each).
    static constexpr int64_t DEFAULT_WINDOW_CELLS = int64_t(1) << 23;

    // x, y, z: container size in mm (the union of the boxes involved plus a
    // margin); positions passed later are relative to its lower corner.
    // Nothing is stored until a window is set (isCollide sets its own).
    voxelCollideCheck(float x, float y, float z, float voxelSize);
    ~voxelCollideCheck();

    void createOneCntMap();
    // True when a filled cell of item inside [boxMin, boxMax) (mm) lies on a
    // cell occupied by a fixed item or its margin. hits gets one flag per
    // entry of fixedItems, 1 for every fixed item met. Meant for one call.
    // Should not even one small window be allocated, the answer is "collide"
    // with every fixed item that could reach the region flagged, and
    // isDecided() is false: an undecided test never reads as no collision.
    bool isCollide(const std::shared_ptr<PackItem>& item, const std::vector<std::shared_ptr<PackItem>>& fixedItems,
                   bvmesh::Vector3& boxMin, bvmesh::Vector3& boxMax, std::vector<int>& hits);
    // Marks every fixed item of the vector at its fixed position.
    void insertFixedItems(const std::vector<std::shared_ptr<PackItem>>& fixedItems);
    // Marks the item's filled cells and their 26 neighbours with owner k.
    void setVoxelFlag(int k, const std::shared_ptr<PackItem>& item, i32Vec3_t& pos);
    // Run list of the item along x into m_bit16Arr.
    void createItemBit16Arr(const std::shared_ptr<PackItem>& item);
    // Stores the container cells [lo, hi) (clipped to the container) from
    // now on, all cleared; marking and reading address them through
    // getContainer() with indices relative to lo. False when they cannot be
    // stored.
    bool setWindow(const i32Vec3_t& lo, const i32Vec3_t& hi);
    // False after an isCollide that could not compare every cell.
    bool isDecided() const { return m_decided; }

    const Container& getContainer() const { return m_container; }

    int m_contX = 0;
    int m_contY = 0;
    int m_contZ = 0;
    int m_layerCells = 0;
    Container m_container;
    std::vector<int> m_oneCntMap;
    std::vector<itemPosVal16_t> m_bit16Arr;
    int64_t m_windowCells = DEFAULT_WINDOW_CELLS;  // most cells stored at once by isCollide
    bool m_decided = true;

private:
    enum class Scan { Done, AllHit, NoMemory };
    Scan compareRegion(const PackItem& item, const std::vector<std::shared_ptr<PackItem>>& fixedItems,
                       const i32Vec3_t& origin, const i32Vec3_t& lo, const i32Vec3_t& hi, int64_t windowCells,
                       std::vector<int>& hits, std::vector<char>& seen, size_t& seenCount, bool& any);
};

}  // namespace packing3D
