#include "packing3D/Container.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace packing3D {

namespace {

// Cells along one axis: trunc(size / voxelSize) in single precision, at least
// one; -1 when the quotient does not fit an int.
int cellsAlong(float size, float voxelSize)
{
    const float q = size / voxelSize;
    if (!(q >= 1.0f))
        return 1;  // also a NaN or negative size: a box smaller than a voxel keeps one cell
    if (q >= 2147483648.0f)
        return -1;
    return int(q);
}

}  // namespace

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
}

void Container::reset()
{
    std::fill(m_cells.begin(), m_cells.end(), 0u);
    std::fill(m_occupied.begin(), m_occupied.end(), 0);
}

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
