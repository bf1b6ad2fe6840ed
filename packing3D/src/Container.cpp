/*
 * Keeps a dense grid of voxel cells, a 32-bit value and an occupied byte for each, and stamps
 * placed items into it. The grid covers either a whole box or a window cut from a larger frame;
 * both set-up paths zero the cell counts first and fill them in only once the arrays have their
 * size. Item positions are given in frame coordinates, so marking subtracts the window's origin
 * before it indexes. Cells lie x fastest, then y, then z.
 */
#include "packing3D/Container.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "packing3D/Voxel.h"

namespace packing3D {

// Whole cells that fit along one side; the fraction is cut off, so 10 mm at 3 mm per cell gives 3.
// A quotient beyond the int range returns -1, which the caller must test before it uses the
// counts.
int Container::cellsAlong(float size, float voxelSize)
{
    const float q = size / voxelSize;
    if (!(q >= 1.0f))
        return 1;  // also a NaN or negative size: a box smaller than a voxel keeps one cell
    if (q >= 2147483648.0f)
        return -1;
    return int(q);
}

Container::Container(float x, float y, float z, float voxelSize)
{
    initContainer(x, y, z, voxelSize);
}

Container::~Container() = default;

void Container::initContainer(float x, float y, float z, float voxelSize)
{
    m_dimX = x;
    m_dimY = y;
    m_dimZ = z;
    m_voxelSize = voxelSize;
    m_cellsX = m_cellsY = m_cellsZ = 0;
    m_cellCount = 0;
    m_cells.clear();
    m_occupied.clear();
    m_origin = i32Vec3_t{};
    m_frame = i32Vec3_t{};

    // The negated test refuses NaN along with zero and negative sizes.
    if (!(voxelSize > 0.0f) || !std::isfinite(voxelSize)) {
        std::printf("container refused: voxel size %f mm is not positive\n", double(voxelSize));
        return;
    }
    const int cx = cellsAlong(x, voxelSize);
    const int cy = cellsAlong(y, voxelSize);
    const int cz = cellsAlong(z, voxelSize);
    const int64_t count = int64_t(cx) * cy * cz;
    if (cx < 0 || cy < 0 || cz < 0 || count > MAX_CELLS) {
        std::printf("container refused: %.3f x %.3f x %.3f mm at %.3f mm exceeds %lld cells\n", double(x), double(y),
                    double(z), double(voxelSize), static_cast<long long>(MAX_CELLS));
        return;
    }
    m_cells.assign(size_t(count), 0u);
    m_occupied.assign(size_t(count), 0);
    m_cellsX = cx;
    m_cellsY = cy;
    m_cellsZ = cz;
    m_cellCount = int(count);
    m_frame = i32Vec3_t{cx, cy, cz};
}

// Intersects the window [origin, origin + size) with the frame. Origin -2 and size 10 in a frame
// of 50 give lo 0 and hi 8, so 8 cells are stored from frame cell 0. On false the counts stay
// zero, though origin and frame are already replaced.
bool Container::initWindow(const i32Vec3_t& frame, const i32Vec3_t& origin, const i32Vec3_t& size, float voxelSize,
                           int64_t maxCells)
{
    m_voxelSize = voxelSize;
    m_frame = frame;
    m_cellsX = m_cellsY = m_cellsZ = 0;
    m_cellCount = 0;
    m_dimX = m_dimY = m_dimZ = 0.0f;
    const int64_t lo[3] = {std::max<int64_t>(origin.x, 0), std::max<int64_t>(origin.y, 0),
                           std::max<int64_t>(origin.z, 0)};
    const int64_t hi[3] = {std::min<int64_t>(int64_t(origin.x) + size.x, frame.x),
                           std::min<int64_t>(int64_t(origin.y) + size.y, frame.y),
                           std::min<int64_t>(int64_t(origin.z) + size.z, frame.z)};
    m_origin = i32Vec3_t{int32_t(lo[0]), int32_t(lo[1]), int32_t(lo[2])};
    int64_t count = 1;
    // An axis without overlap counts as 0; otherwise two negative extents would multiply to a
    // positive count.
    for (int a = 0; a < 3; ++a)
        count *= std::max<int64_t>(0, hi[a] - lo[a]);
    if (count <= 0 || count > std::min(maxCells, MAX_CELLS)) {
        m_cells.clear();
        m_occupied.clear();
        return false;
    }
    if (size_t(count) > m_cells.capacity()) {
        // Release the old cells first so that the two never coexist.
        std::vector<uint32_t>().swap(m_cells);
        std::vector<uint8_t>().swap(m_occupied);
    }
    try {
        m_cells.assign(size_t(count), 0u);
        m_occupied.assign(size_t(count), 0);
    } catch (const std::bad_alloc&) {
        // One array may have grown before the other failed, so both give their memory back and end
        // up equally empty.
        std::vector<uint32_t>().swap(m_cells);
        std::vector<uint8_t>().swap(m_occupied);
        return false;
    }
    m_cellsX = int(hi[0] - lo[0]);
    m_cellsY = int(hi[1] - lo[1]);
    m_cellsZ = int(hi[2] - lo[2]);
    m_cellCount = int(count);
    m_dimX = float(m_cellsX) * voxelSize;
    m_dimY = float(m_cellsY) * voxelSize;
    m_dimZ = float(m_cellsZ) * voxelSize;
    return true;
}

// Writes value into the 3 x 3 x 3 block around each filled cell, which gives the item a margin of
// one cell. Where blocks meet, a later item overwrites the values of an earlier one.
void Container::markItem(const Voxel& item, const i32Vec3_t& pos, uint32_t value)
{
    const int sx = item.m_sizeX, sy = item.m_sizeY, sz = item.m_sizeZ;
    if (!isValid() || sx <= 0 || sy <= 0 || sz <= 0)
        return;
    const int X = m_cellsX, Y = m_cellsY, Z = m_cellsZ;
    // Item origin relative to the stored cells; an item whose cells and
    // margin end before them or start after them marks nothing.
    const int64_t px = int64_t(pos.x) - m_origin.x, py = int64_t(pos.y) - m_origin.y,
                  pz = int64_t(pos.z) - m_origin.z;
    // Equality still passes because the margin reaches one cell further: with X = 10 an item at px
    // = 10 marks column 9, at px = 11 nothing.
    if (px + sx < 0 || py + sy < 0 || pz + sz < 0 || px > X || py > Y || pz > Z)
        return;
    // Only the layers that lie in the frame and reach the stored layers.
    const int64_t zFirst = std::max<int64_t>({0, -1 - pz, -int64_t(pos.z)});
    // With origin.z = 20 and pos.z = 15, pz is -5 and zFirst is 4: that item layer sits just below
    // the stored cells, but its margin reaches layer 0. The end likewise allows one layer beyond
    // the last.
    const int64_t zEnd = std::min<int64_t>({sz, int64_t(Z) + 1 - pz, int64_t(m_frame.z) - pos.z});
    if (zFirst >= zEnd)
        return;
    const int64_t frameX = m_frame.x, frameY = m_frame.y;
    const size_t layer = size_t(X) * size_t(Y);
    uint32_t* cells = m_cells.data();
    uint8_t* occupied = m_occupied.data();
    item.forEachFilledInLayers(int(zFirst), int(zEnd), [&](int, int x, int y, int z) {
        const int64_t fx = int64_t(pos.x) + x, fy = int64_t(pos.y) + y;
        if (fx < 0 || fy < 0 || fx >= frameX || fy >= frameY)
            return;  // outside the frame: no margin either
        const int64_t cx = px + x, cy = py + y, cz = pz + z;
        if (cx > 0 && cy > 0 && cz > 0 && cx < X - 1 && cy < Y - 1 && cz < Z - 1) {
            // Away from every face of the stored cells the whole block lies inside.
            for (int64_t dz = -1; dz <= 1; ++dz) {
                for (int64_t dy = -1; dy <= 1; ++dy) {
                    const size_t row = size_t(cz + dz) * layer + size_t(cy + dy) * size_t(X) + size_t(cx);
                    cells[row - 1] = cells[row] = cells[row + 1] = value;
                    occupied[row - 1] = occupied[row] = occupied[row + 1] = 1;
                }
            }
            return;
        }
        // Near a face the block is clipped. A cell at cx = -1 leaves only column 0, while cx = -3
        // gives x0 = 0 and x1 = -2, so the loop is empty.
        const int64_t x0 = std::max<int64_t>(cx - 1, 0), x1 = std::min<int64_t>(cx + 1, X - 1);
        const int64_t y0 = std::max<int64_t>(cy - 1, 0), y1 = std::min<int64_t>(cy + 1, Y - 1);
        const int64_t z0 = std::max<int64_t>(cz - 1, 0), z1 = std::min<int64_t>(cz + 1, Z - 1);
        for (int64_t nz = z0; nz <= z1; ++nz) {
            for (int64_t ny = y0; ny <= y1; ++ny) {
                const size_t row = size_t(nz) * layer + size_t(ny) * size_t(X);
                for (int64_t nx = x0; nx <= x1; ++nx) {
                    cells[row + size_t(nx)] = value;
                    occupied[row + size_t(nx)] = 1;
                }
            }
        }
    });
}

void Container::reset()
{
    std::fill(m_cells.begin(), m_cells.end(), 0u);
    std::fill(m_occupied.begin(), m_occupied.end(), 0);
}

// Overwrites whole cell words through the full height of the rectangle; pos.z is not used and the
// occupied bytes stay as they are.
void Container::setMaterial(i32Vec3_t pos, int dx, int dy, MaterialType material)
{
    if (pos.x < 0 || pos.y < 0)
        return;
    const int xEnd = int(std::min<int64_t>(m_cellsX, int64_t(pos.x) + dx));
    const int yEnd = int(std::min<int64_t>(m_cellsY, int64_t(pos.y) + dy));
    // The class takes four bits; anything wider would spill into the owner.
    const uint32_t value = (uint32_t(material) & 0xFu) << MATERIAL_SHIFT;
    for (int z = 0; z < m_cellsZ; ++z) {
        for (int y = pos.y; y < yEnd; ++y) {
            for (int x = pos.x; x < xEnd; ++x)
                m_cells[size_t(cellIndex(x, y, z))] = value;
        }
    }
}

}  // namespace packing3D
