#include "packing3D/voxelCollideCheck.h"

#include <algorithm>
#include <cmath>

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
    return int(v);
}

}  // namespace

voxelCollideCheck::voxelCollideCheck(float x, float y, float z, float voxelSize)
    : m_container(x, y, z, voxelSize)
{
    m_contX = m_container.m_cellsX;
    m_contY = m_container.m_cellsY;
    m_contZ = m_container.m_cellsZ;
    m_layerCells = m_contX * m_contY;
    m_bit16Arr.clear();
    createOneCntMap();
}

voxelCollideCheck::~voxelCollideCheck() = default;

void voxelCollideCheck::createOneCntMap()
{
    m_oneCntMap.assign(ONE_CNT_MAP_SIZE, 0);
    fillOneCntMap(m_oneCntMap.data());
}

void voxelCollideCheck::setVoxelFlag(int k, const std::shared_ptr<PackItem>& item, i32Vec3_t& pos)
{
    if (!item || !m_container.isValid())
        return;
    const uint32_t value = ((uint32_t(item->m_material) & 0xFu) << Container::MATERIAL_SHIFT) |
                           (uint32_t(k) << Container::OWNER_SHIFT) | Container::CELL_MARKED;
    const int X = m_contX, Y = m_contY, Z = m_contZ;
    uint32_t* cells = m_container.m_cells.data();
    uint8_t* occupied = m_container.m_occupied.data();
    item->forEachFilled([&](int, int x, int y, int z) {
        const int64_t cx = int64_t(pos.x) + x, cy = int64_t(pos.y) + y, cz = int64_t(pos.z) + z;
        if (cx < 0 || cy < 0 || cz < 0 || cx >= X || cy >= Y || cz >= Z)
            return;
        const int x0 = int(std::max<int64_t>(cx - 1, 0)), x1 = int(std::min<int64_t>(cx + 1, X - 1));
        const int y0 = int(std::max<int64_t>(cy - 1, 0)), y1 = int(std::min<int64_t>(cy + 1, Y - 1));
        const int z0 = int(std::max<int64_t>(cz - 1, 0)), z1 = int(std::min<int64_t>(cz + 1, Z - 1));
        for (int nz = z0; nz <= z1; ++nz) {
            for (int ny = y0; ny <= y1; ++ny) {
                const size_t row = size_t(ny) * X + size_t(nz) * X * Y;
                for (int nx = x0; nx <= x1; ++nx) {
                    cells[row + nx] = value;
                    occupied[row + nx] = 1;
                }
            }
        }
    });
}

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

bool voxelCollideCheck::isCollide(const std::shared_ptr<PackItem>& item,
                                  const std::vector<std::shared_ptr<PackItem>>& fixedItems, bvmesh::Vector3& boxMin,
                                  bvmesh::Vector3& boxMax, std::vector<int>& hits)
{
    insertFixedItems(fixedItems);
    const size_t fixedCount = fixedItems.size();
    hits.assign(fixedCount, 0);
    const float v = m_container.m_voxelSize;
    if (!item || !m_container.isValid() || !(v > 0.0f))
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
    clampRange(x0, x1, std::max<int64_t>(0, ix), std::min<int64_t>(m_contX, int64_t(ix) + item->m_sizeX));
    clampRange(y0, y1, std::max<int64_t>(0, iy), std::min<int64_t>(m_contY, int64_t(iy) + item->m_sizeY));
    clampRange(z0, z1, std::max<int64_t>(0, iz), std::min<int64_t>(m_contZ, int64_t(iz) + item->m_sizeZ));

    std::vector<char> seen(fixedCount, 0);
    size_t seenCount = 0;
    bool any = false;
    const uint32_t* cells = m_container.m_cells.data();
    const int64_t itemLayer = int64_t(item->m_sizeX) * item->m_sizeY;
    for (int z = z0; z < z1; ++z) {
        for (int y = y0; y < y1; ++y) {
            const int64_t itemRow = int64_t(z - iz) * itemLayer + int64_t(y - iy) * item->m_sizeX - ix;
            const size_t contRow = size_t(y) * m_contX + size_t(z) * m_layerCells;
            for (int x = x0; x < x1; ++x) {
                if (!item->isFilled(int(itemRow + x)))
                    continue;
                const uint32_t cell = cells[contRow + x];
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
            if (fixedCount > 0 && seenCount == fixedCount)
                return true;
        }
    }
    return any;
}

void voxelCollideCheck::createItemBit16Arr(const std::shared_ptr<PackItem>& item)
{
    if (!item) {
        m_bit16Arr.clear();
        return;
    }
    createItemRuns(*item, PACKORDER_ROW_STACK, m_contX, m_contY, m_oneCntMap.data(), m_bit16Arr);
}

}  // namespace packing3D
