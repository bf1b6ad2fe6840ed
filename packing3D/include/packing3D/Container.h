#pragma once

#include <cstdint>
#include <vector>

#include "packing3D/PackTypes.h"

namespace packing3D {

class Voxel;

// The box of cells on the build platform in which items are placed. Every
// cell has one 32-bit value and one occupancy byte, index
// x + y*m_cellsX + z*m_cellsX*m_cellsY.
//
// Cell value: bit 0 set means occupied (a marked cell has the low bits 0b11),
// bits 4..7 the material class, bits 16..31 the owner (the list position of
// the item that marked it). A cell written only by setMaterial counts as free.
//
// A container may also hold only a window of a larger frame of cells (see
// initWindow): items are then placed and clipped in frame cells exactly as in
// a whole container of the frame's size, but only the window's cells are
// stored. The collision test uses this to keep the cells it never reads out
// of memory.
class Container {
public:
    // Largest cell count accepted; cell indices are signed 32-bit integers.
    static constexpr int64_t MAX_CELLS = 0x7FFFFFFF;

    static constexpr uint32_t CELL_OCCUPIED = 0x1u;
    static constexpr uint32_t CELL_MARKED = 0x3u;
    static constexpr int MATERIAL_SHIFT = 4;
    static constexpr uint32_t MATERIAL_MASK = 0xF0u;
    static constexpr int OWNER_SHIFT = 16;

    // x, y, z: box size in mm. Each axis gets trunc(size / voxelSize) cells,
    // at least 1. A voxel size that is not positive, or a box above
    // MAX_CELLS, is refused with a message and leaves a container of no cells
    // (isValid() false), on which every marking is skipped.
    Container(float x, float y, float z, float voxelSize);
    // A container of no cells, for initContainer or initWindow to size.
    Container() = default;
    ~Container();

    // The same for an existing container: new sizes, all cells cleared.
    void initContainer(float x, float y, float z, float voxelSize);
    // Makes the container the window [origin, origin + size) of a frame of
    // frame.x x frame.y x frame.z cells, clipped to the frame, all cells
    // cleared. Cell indices and contains() then count from the window's
    // corner. False, leaving a container of no cells, when the window is
    // empty or above maxCells, or its cells cannot be allocated.
    bool initWindow(const i32Vec3_t& frame, const i32Vec3_t& origin, const i32Vec3_t& size, float voxelSize,
                    int64_t maxCells = MAX_CELLS);
    // Clears every cell value and occupancy byte; the sizes stay.
    void reset();
    // Reserves the columns of a platform rectangle for one material class
    // (all layers); clipped to the container, nothing for a negative x or y.
    void setMaterial(i32Vec3_t pos, int dx, int dy, MaterialType material);

    // Cells along one axis for a size in mm: trunc(size / voxelSize) in
    // single precision, at least 1; -1 when that does not fit an int.
    static int cellsAlong(float size, float voxelSize);

    bool isValid() const { return m_cellCount > 0; }
    bool contains(int x, int y, int z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < m_cellsX && y < m_cellsY && z < m_cellsZ;
    }
    int cellIndex(int x, int y, int z) const { return x + (y + z * m_cellsY) * m_cellsX; }
    static int ownerOf(uint32_t value) { return int(value >> OWNER_SHIFT); }
    // Value of a cell marked by the item at list position owner: the
    // material takes four bits, so a wider one cannot spill into the owner.
    static uint32_t markValue(MaterialType material, int owner)
    {
        return ((uint32_t(material) & 0xFu) << MATERIAL_SHIFT) | (uint32_t(owner) << OWNER_SHIFT) | CELL_MARKED;
    }
    // Marks the item placed with its grid origin at frame cell pos: every
    // filled cell inside the frame and each of its 26 neighbours get value
    // and the occupancy byte 1, as far as they lie in the stored cells. Item
    // cells outside the frame are skipped; so is every item whose cells and
    // margin cannot reach the stored cells.
    void markItem(const Voxel& item, const i32Vec3_t& pos, uint32_t value);
    static MaterialType materialOf(uint32_t value) { return MaterialType((value & MATERIAL_MASK) >> MATERIAL_SHIFT); }

    float m_dimX = 0.0f;  // mm, as passed in
    float m_dimY = 0.0f;
    float m_dimZ = 0.0f;
    int m_cellsX = 0;
    int m_cellsY = 0;
    int m_cellsZ = 0;
    int m_cellCount = 0;
    float m_voxelSize = 0.0f;  // mm
    std::vector<uint32_t> m_cells;
    std::vector<uint8_t> m_occupied;  // 1 when occupied by an item or its margin
    // The stored cells' place in the frame: lowest cell and frame size, in
    // cells. A whole container is its own frame, with its origin at 0.
    i32Vec3_t m_origin;
    i32Vec3_t m_frame;
};

}  // namespace packing3D
