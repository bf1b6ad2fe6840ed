/*
 * Tests whether an item at its fixed position shares occupied cells with fixed items, and flags
 * which ones it meets. The container is never stored whole: isCollide clips the region to compare,
 * and compareRegion walks it in windows, marking the fixed items afresh in each and looking up the
 * item's filled cells there. All windows reuse m_container, so its cells are valid only until the
 * next setWindow. The boolean answer has to be read together with m_decided.
 */
#include "packing3D/voxelCollideCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "packing3D/PackBits.h"

namespace packing3D {

namespace {

// float to int for cell coordinates, saturating instead of overflowing; a
// NaN counts as 0.
int toCell(double v)
{
    if (!(v == v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    // The cast drops the fraction toward zero, so -0.5 becomes 0; a caller that wants -1 has to
    // floor first.
    return int(v);
}

}  // namespace

voxelCollideCheck::voxelCollideCheck(float x, float y, float z, float voxelSize)
{
    if (!(voxelSize > 0.0f) || !std::isfinite(voxelSize)) {
        m_container.initContainer(x, y, z, voxelSize);  // refused with its message
    } else {
        // Nothing is stored, so any box has a frame; an axis beyond an int
        // reaches further than any item can be placed.
        const auto along = [voxelSize](float size) {
            const int n = Container::cellsAlong(size, voxelSize);
            return n < 0 ? INT32_MAX : n;
        };
        const i32Vec3_t frame{along(x), along(y), along(z)};
        // A window of size zero sets the frame and voxel size without asking for cells; setWindow
        // later reads both back from m_container.
        m_container.initWindow(frame, i32Vec3_t{}, i32Vec3_t{}, voxelSize);
        m_container.m_dimX = x;
        m_container.m_dimY = y;
        m_container.m_dimZ = z;
    }
    m_contX = m_container.m_frame.x;
    m_contY = m_container.m_frame.y;
    m_contZ = m_container.m_frame.z;
    // The product is formed in 64 bits and capped: 50000 x 50000 cells is 2500000000, which would
    // overflow an int, so 2147483647 is kept.
    m_layerCells = int(std::min<int64_t>(int64_t(m_contX) * m_contY, INT32_MAX));
    m_bit16Arr.clear();
    createOneCntMap();
}

voxelCollideCheck::~voxelCollideCheck() = default;

// Has to run before createItemBit16Arr, which passes this table on to createItemRuns.
void voxelCollideCheck::createOneCntMap()
{
    m_oneCntMap.assign(ONE_CNT_MAP_SIZE, 0);
    fillOneCntMap(m_oneCntMap.data());
}

// Moves the stored cells to the half-open range [lo, hi) while keeping frame and voxel size.
// Differences are taken in 64 bits, and a reversed axis such as lo 5, hi 3 gives size 0 instead of
// a negative one.
bool voxelCollideCheck::setWindow(const i32Vec3_t& lo, const i32Vec3_t& hi)
{
    const i32Vec3_t size{int32_t(std::max<int64_t>(0, int64_t(hi.x) - lo.x)),
                         int32_t(std::max<int64_t>(0, int64_t(hi.y) - lo.y)),
                         int32_t(std::max<int64_t>(0, int64_t(hi.z) - lo.z))};
    return m_container.initWindow(m_container.m_frame, lo, size, m_container.m_voxelSize);
}

void voxelCollideCheck::setVoxelFlag(int k, const std::shared_ptr<PackItem>& item, i32Vec3_t& pos)
{
    if (item)
        m_container.markItem(*item, pos, Container::markValue(item->m_material, k));
}

// The mark carries the index k in fixedItems, and skipped entries still use up their index, so an
// owner read from a cell can index hits directly. Positions are truncated: 7 at voxel size 2 is
// 3.5 and lands in cell 3.
void voxelCollideCheck::insertFixedItems(const std::vector<std::shared_ptr<PackItem>>& fixedItems)
{
    const float v = m_container.m_voxelSize;
    for (size_t k = 0; k < fixedItems.size(); ++k) {
        const std::shared_ptr<PackItem>& item = fixedItems[k];
        if (!item || !item->m_isFixed || !(v > 0.0f))
            continue;
        i32Vec3_t pos;
        pos.x = toCell(double(item->m_fixedPos.x / v));
        pos.y = toCell(double(item->m_fixedPos.y / v));
        pos.z = toCell(double(item->m_fixedPos.z / v));
        setVoxelFlag(int(k), item, pos);
        item->m_packPos = pos;
    }
}

namespace {

// True when the fixed item's cells and margin at its position can reach the
// cells [lo, hi).
bool reaches(const PackItem& item, const i32Vec3_t& lo, const i32Vec3_t& hi)
{
    const i32Vec3_t& p = item.m_packPos;
    return int64_t(p.x) - 1 < hi.x && int64_t(p.x) + item.m_sizeX + 1 > lo.x && int64_t(p.y) - 1 < hi.y &&
           int64_t(p.y) + item.m_sizeY + 1 > lo.y && int64_t(p.z) - 1 < hi.z &&
           int64_t(p.z) + item.m_sizeZ + 1 > lo.z;
}

}  // namespace

// Needs a non-empty region inside both the container and the item's grid, windowCells of at least
// 1, and m_packPos already set by insertFixedItems, since reaches reads it. Flags in hits and seen
// are only ever added, so a call that ends in NoMemory leaves valid partial results.
voxelCollideCheck::Scan voxelCollideCheck::compareRegion(const PackItem& item,
                                                         const std::vector<std::shared_ptr<PackItem>>& fixedItems,
                                                         const i32Vec3_t& origin, const i32Vec3_t& lo,
                                                         const i32Vec3_t& hi, int64_t windowCells,
                                                         std::vector<int>& hits, std::vector<char>& seen,
                                                         size_t& seenCount, bool& any)
{
    const size_t fixedCount = fixedItems.size();
    // Window extents: whole rows first, then whole layers, then slabs.
    const int64_t rx = int64_t(hi.x) - lo.x, ry = int64_t(hi.y) - lo.y, rz = int64_t(hi.z) - lo.z;
    // For a region of 100 x 50 x 20 and 20000 cells, tx is 100, ty is 50 and tz is 20000 / 5000 =
    // 4, giving 5 windows. With 1000 cells, ty drops to 10 and tz to 1. The product stays within
    // windowCells.
    const int64_t tx = std::min(rx, windowCells);
    const int64_t ty = std::min(ry, std::max<int64_t>(1, windowCells / tx));
    const int64_t tz = std::min(rz, std::max<int64_t>(1, windowCells / (tx * ty)));
    const int64_t itemLayer = int64_t(item.m_sizeX) * item.m_sizeY;
    for (int64_t wz = lo.z; wz < hi.z; wz += tz) {
        for (int64_t wy = lo.y; wy < hi.y; wy += ty) {
            for (int64_t wx = lo.x; wx < hi.x; wx += tx) {
                const i32Vec3_t wlo{int32_t(wx), int32_t(wy), int32_t(wz)};
                const i32Vec3_t whi{int32_t(std::min<int64_t>(hi.x, wx + tx)),
                                    int32_t(std::min<int64_t>(hi.y, wy + ty)),
                                    int32_t(std::min<int64_t>(hi.z, wz + tz))};
                // A window no fixed item reaches holds no marked cell.
                bool reached = false;
                for (const std::shared_ptr<PackItem>& fixed : fixedItems)
                    reached = reached || (fixed && fixed->m_isFixed && reaches(*fixed, wlo, whi));
                if (!reached)
                    continue;
                if (!setWindow(wlo, whi))
                    return Scan::NoMemory;
                insertFixedItems(fixedItems);

                const Container& c = m_container;
                const uint32_t* cells = c.m_cells.data();
                for (int64_t z = wz; z < whi.z; ++z) {
                    for (int64_t y = wy; y < whi.y; ++y) {
                        // Origin x is subtracted here so that adding x gives the item index. With
                        // origin (2, 3, 1) and rows of 4, cell (3, 4, 1) gives 4 - 2 + 3 = 5, the
                        // second cell of the second row.
                        const int64_t itemRow = (z - origin.z) * itemLayer + (y - origin.y) * item.m_sizeX - origin.x;
                        // The subtraction may wrap below zero in size_t; adding x, which is at
                        // least wx, wraps it back to the right index.
                        const size_t contRow = size_t(c.cellIndex(0, int(y - wy), int(z - wz))) - size_t(wx);
                        for (int64_t x = wx; x < whi.x; ++x) {
                            if (!item.isFilled(int(itemRow + x)))
                                continue;
                            const uint32_t cell = cells[contRow + size_t(x)];
                            // Only the occupied bit counts as contact; a cell carrying other marks
                            // without it is passed over.
                            if ((cell & Container::CELL_OCCUPIED) == 0)
                                continue;
                            const size_t owner = size_t(Container::ownerOf(cell));
                            if (owner >= fixedCount)
                                continue;
                            hits[owner] = 1;
                            any = true;
                            if (!seen[owner]) {
                                seen[owner] = 1;
                                ++seenCount;
                            }
                        }
                        // Nothing more can be learned once every entry has been hit. A null or
                        // non-fixed entry is never marked, so a list holding one is scanned to the
                        // end.
                        if (fixedCount > 0 && seenCount == fixedCount)
                            return Scan::AllHit;
                    }
                }
            }
        }
    }
    return Scan::Done;
}

// Fills hits with one flag per entry of fixedItems. When m_decided is false the result is no real
// answer: false for a refused voxel size, true when memory ran out.
bool voxelCollideCheck::isCollide(const std::shared_ptr<PackItem>& item,
                                  const std::vector<std::shared_ptr<PackItem>>& fixedItems, bvmesh::Vector3& boxMin,
                                  bvmesh::Vector3& boxMax, std::vector<int>& hits)
{
    m_decided = true;
    // Places the fixed items (m_packPos) whatever follows; no window is
    // stored yet, so nothing is marked here.
    m_container.initWindow(m_container.m_frame, i32Vec3_t{}, i32Vec3_t{}, m_container.m_voxelSize);
    insertFixedItems(fixedItems);
    const size_t fixedCount = fixedItems.size();
    hits.assign(fixedCount, 0);
    const float v = m_container.m_voxelSize;
    if (!(v > 0.0f)) {
        m_decided = false;  // a refused checker has no cells to compare
        return false;
    }
    if (!item)
        return false;

    // The tested item sits at the nearest cell horizontally and at the
    // truncated cell vertically.
    const int ix = toCell(double(item->m_fixedPos.x / v + 0.5f));
    const int iy = toCell(double(item->m_fixedPos.y / v + 0.5f));
    const int iz = toCell(double(item->m_fixedPos.z / v));

    int x0 = toCell(double(boxMin.x / v + 0.5f)), x1 = toCell(double(boxMax.x / v + 0.5f));
    int y0 = toCell(double(boxMin.y / v + 0.5f)), y1 = toCell(double(boxMax.y / v + 0.5f));
    int z0 = toCell(std::floor(double(boxMin.z / v))), z1 = toCell(std::floor(double(boxMax.z / v)));

    // Only cells inside both the container and the item's own grid are
    // compared; a cell past the end of an item row is not the start of the next.
    const auto clampRange = [](int& lo, int& hi, int64_t from, int64_t to) {
        lo = int(std::max<int64_t>(lo, from));
        hi = int(std::min<int64_t>(hi, to));
    };
    // With ix -2, item size 6 and a box from 0 to 50 in a wide container, x is cut to [0, 4). Sums
    // are 64-bit since ix can be as large as INT32_MAX.
    clampRange(x0, x1, std::max<int64_t>(0, ix), std::min<int64_t>(m_contX, int64_t(ix) + item->m_sizeX));
    clampRange(y0, y1, std::max<int64_t>(0, iy), std::min<int64_t>(m_contY, int64_t(iy) + item->m_sizeY));
    clampRange(z0, z1, std::max<int64_t>(0, iz), std::min<int64_t>(m_contZ, int64_t(iz) + item->m_sizeZ));
    // This also guarantees the positive extents that compareRegion divides by.
    if (x1 <= x0 || y1 <= y0 || z1 <= z0)
        return false;

    std::vector<char> seen(fixedCount, 0);
    size_t seenCount = 0;
    bool any = false;
    const i32Vec3_t origin{ix, iy, iz}, lo{x0, y0, z0}, hi{x1, y1, z1};
    // Should the windows not fit in memory, smaller ones are tried; the
    // windows already compared only set the same flags again.
    for (int64_t cells = std::max<int64_t>(1, m_windowCells);; cells /= 2) {
        const Scan scan = compareRegion(*item, fixedItems, origin, lo, hi, cells, hits, seen, seenCount, any);
        if (scan == Scan::AllHit)
            return true;
        if (scan == Scan::Done)
            return any;
        if (cells <= 1)
            break;
    }
    std::printf("collision test undecided: no memory for the cells of %d x %d x %d\n", x1 - x0, y1 - y0, z1 - z0);
    m_decided = false;
    // Without cells to compare, every fixed item whose cells or margin reach the region is
    // flagged, so the fallback may report too many contacts.
    for (size_t k = 0; k < fixedCount; ++k) {
        const std::shared_ptr<PackItem>& fixed = fixedItems[k];
        if (fixed && fixed->m_isFixed && reaches(*fixed, lo, hi))
            hits[k] = 1;
    }
    return true;
}

// Uses the container's cell counts and the bit count table, not the current window, so it doesn't
// depend on an earlier isCollide. A null item leaves the array empty.
void voxelCollideCheck::createItemBit16Arr(const std::shared_ptr<PackItem>& item)
{
    if (!item) {
        m_bit16Arr.clear();
        return;
    }
    createItemRuns(*item, PACKORDER_ROW_STACK, m_contX, m_contY, m_oneCntMap.data(), m_bit16Arr);
}

}  // namespace packing3D
