#pragma once

#include <cstdint>
#include <vector>

#include "packing3D/PackItem.h"
#include "packing3D/PackTypes.h"

// The bit machinery with which an item is tested against the occupied cells
// of a container sixteen cells at a time. The packing solver and the voxel
// collision test each keep their own run-length table and run list and fill
// them through these functions.
namespace packing3D {

// Entries of a run-length table: one per 16-bit value.
inline constexpr int ONE_CNT_MAP_SIZE = 65536;

// table[v] = length of the longest block of adjacent one bits in the 16-bit
// value v (table[0] = 0, table[0xFFFF] = 16). table holds ONE_CNT_MAP_SIZE ints.
void fillOneCntMap(int* table);

// Sum of p[i*stride] << (15 - i) for i = 0 .. n-1 (1 <= n <= 16), every byte
// being 0 or 1: n occupancy bytes combined into the top bits of a 16-bit
// value, two at a time through the pair tables.
inline uint16_t packCells(const unsigned char* p, int stride, int n)
{
    static constexpr const uint16_t* pairTables[8] = {Bit15_2Val, Bit13_2Val, Bit11_2Val, Bit9_2Val,
                                                      Bit7_2Val,  Bit5_2Val,  Bit3_2Val,  Bit1_2Val};
    static constexpr const uint16_t* singleTables[8] = {Bit15Val, Bit13Val, Bit11Val, Bit9Val,
                                                        Bit7Val,  Bit5Val,  Bit3Val,  Bit1Val};
    uint16_t v = 0;
    int i = 0;
    for (int k = 0; i + 1 < n; ++k, i += 2)
        v |= pairTables[k][(p[i * stride] << 1) | p[(i + 1) * stride]];
    if (i < n)
        v |= singleTables[i >> 1][p[i * stride]];
    return v;
}

// True when packOrder asks for runs along y (1 and 2), else runs along x.
inline bool runsAlongY(PACKORDER packOrder)
{
    return packOrder == PACKORDER_ROW_STACK_Y || packOrder == PACKORDER_ROW_PLAIN_Y;
}

// Cuts the item into runs of at most sixteen cells along the run axis chosen
// by packOrder, drops empty runs and sorts the rest: longest solid block
// first (by oneCntMap), then more cells, then smaller offset. Offsets are in
// the cells of a container of contX x contY cells per layer. The item's table
// is reordered for y-runs during the call and restored before it returns.
void createItemRuns(PackItem& item, PACKORDER packOrder, int contX, int contY, const int* oneCntMap,
                    std::vector<itemPosVal16_t>& runs);

// Longest run of adjacent equal non-zero bytes along x over every row of a
// byte grid laid out like the item's cells (x fastest, then y, then z).
int longestEqualRun(const unsigned char* grid, const PackItem& item);

}  // namespace packing3D
