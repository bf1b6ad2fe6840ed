#pragma once

#include <cstdint>

#include "bvmesh/Matrix4.h"

// Small records, enumerations and lookup tables shared by the voxel grids,
// the packing solver and the voxel collision test. Inside this library every
// position and size is a count of voxels (cells); millimetres appear only in
// the placement results and the voxel sizes.
namespace packing3D {

// A voxel position, or a voxel size used as a scan limit.
struct i32Vec3_t {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// One run of an item along the run axis, at most sixteen cells long.
struct itemPosVal16_t {
    int num = 0;       // cells in the run, 1 to 16
    uint32_t val = 0;  // occupancy mask: bit 15 is the run's first cell; only the low 16 bits are used
    int pos = 0;       // container-cell offset of the first cell from the item's origin cell
};

// The placement of one item as handed to the caller.
struct packResult_t {
    uint32_t id = 0;  // the item's identifier
    float x = 0.0f;   // mm
    float y = 0.0f;
    float z = 0.0f;
    bvmesh::Matrix4 matrix;  // all quarter turns applied to the item
};

// Material class of an item or of a platform region: 0 to 15; 0 marks a
// container cell that belongs to no region.
using MaterialType = int;

// Element of the solver's material list (reserved: nothing fills the list).
struct packmaterial_t {
    MaterialType material = 0;
    int itemCount = 0;
};

// Progress of a packing job, handed by value to the progress callback.
struct packProgress_t {
    float progress = 0.0f;  // fraction 0 to 1 of the whole job, mapped into the caller's range
    int pass = 0;           // packing pass, or the passes requested in the final report
    int done = 0;           // items handled in the pass, or all items in the final report
};

// How a pass scans positions and how a placed item updates the used extent.
// createItemBit16Arr and the occupancy test read 1 and 2 as runs along y and
// every other value as runs along x. Values above 6 behave like 4.
enum PACKORDER : int {
    PACKORDER_ROW_STACK = 0,     // rows along x, stacking extent rule
    PACKORDER_ROW_STACK_Y = 1,   // rows along x, stacking rule; runs along y
    PACKORDER_ROW_PLAIN_Y = 2,   // rows along x, plain rule; runs along y
    PACKORDER_ROW_PLAIN = 3,     // rows along x, plain rule
    PACKORDER_ROW_NO_EXTENT = 4, // rows along x, extents unchanged
    PACKORDER_COLUMNS = 5,       // columns along y (x outer) with quarter-turn retries
    PACKORDER_ROWS = 6,          // rows along x (y outer)
};

// Which solution a randomised search keeps.
enum PACKINGSLN : int {
    PACKINGSLN_FILL_RATE = 0,  // highest fill rate; stops once every item found a place
    PACKINGSLN_MIN_X = 1,      // a used extent along x not larger than the best one's
    PACKINGSLN_MIN_Y = 2,      // the same along y
};

// Occupancy bytes (0 or 1) to single bits of a 16-bit value, so that sixteen
// bytes become one value with a few lookups instead of shifts.
inline constexpr uint16_t Bit15Val[2] = {0, 1u << 15};
inline constexpr uint16_t Bit13Val[2] = {0, 1u << 13};
inline constexpr uint16_t Bit11Val[2] = {0, 1u << 11};
inline constexpr uint16_t Bit9Val[2] = {0, 1u << 9};
inline constexpr uint16_t Bit7Val[2] = {0, 1u << 7};
inline constexpr uint16_t Bit5Val[2] = {0, 1u << 5};
inline constexpr uint16_t Bit3Val[2] = {0, 1u << 3};
inline constexpr uint16_t Bit1Val[2] = {0, 1u << 1};

// A pair of occupancy bytes (a, b), indexed 2a + b, to a<<(n) | b<<(n-1).
inline constexpr uint16_t Bit15_2Val[4] = {0, 1u << 14, 1u << 15, (1u << 15) | (1u << 14)};
inline constexpr uint16_t Bit13_2Val[4] = {0, 1u << 12, 1u << 13, (1u << 13) | (1u << 12)};
inline constexpr uint16_t Bit11_2Val[4] = {0, 1u << 10, 1u << 11, (1u << 11) | (1u << 10)};
inline constexpr uint16_t Bit9_2Val[4] = {0, 1u << 8, 1u << 9, (1u << 9) | (1u << 8)};
inline constexpr uint16_t Bit7_2Val[4] = {0, 1u << 6, 1u << 7, (1u << 7) | (1u << 6)};
inline constexpr uint16_t Bit5_2Val[4] = {0, 1u << 4, 1u << 5, (1u << 5) | (1u << 4)};
inline constexpr uint16_t Bit3_2Val[4] = {0, 1u << 2, 1u << 3, (1u << 3) | (1u << 2)};
inline constexpr uint16_t Bit1_2Val[4] = {0, 1u << 0, 1u << 1, (1u << 1) | (1u << 0)};

}  // namespace packing3D
