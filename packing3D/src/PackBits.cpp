/*
 * Cuts a voxel item into runs of up to 16 cells, each with its bit pattern and its offset in the
 * container grid, and sorts them so that solid runs are tested first. The sort looks up the
 * longest block of ones in a table that must have been filled beforehand. A separate helper
 * measures equal stretches in a byte grid.
 */
#include "packing3D/PackBits.h"

#include <algorithm>

namespace packing3D {

// Scans the 16 bits from the top and keeps the longest unbroken group of ones: 11101100 has groups
// of 3 and 2 and stores 3. The table needs ONE_CNT_MAP_SIZE entries.
void fillOneCntMap(int* table)
{
    for (int v = 0; v < ONE_CNT_MAP_SIZE; ++v) {
        int longest = 0, current = 0;
        for (int bit = 15; bit >= 0; --bit) {
            if (v & (1 << bit)) {
                ++current;
                longest = std::max(longest, current);
            } else {
                current = 0;
            }
        }
        table[v] = longest;
    }
}

void createItemRuns(PackItem& item, PACKORDER packOrder, int contX, int contY, const int* oneCntMap,
                    std::vector<itemPosVal16_t>& runs)
{
    runs.clear();
    const bool alongY = runsAlongY(packOrder);
    const int runLength = alongY ? item.m_sizeY : item.m_sizeX;
    const int across = alongY ? item.m_sizeX : item.m_sizeY;
    const int64_t itemLayer = int64_t(item.m_sizeX) * item.m_sizeY;
    const int64_t contLayer = int64_t(contX) * contY;

    // Consecutive cells along y become consecutive bits for the duration.
    std::vector<uint32_t> saved;
    // The item itself is rearranged here, so nothing else may read its cells until the restore
    // below.
    if (alongY)
        item.convertVoxelTable2YXZ(saved);

    for (int z = 0; z < item.m_sizeZ; ++z) {
        for (int c = 0; c < across; ++c) {
            const int64_t rowStart = int64_t(z) * itemLayer + int64_t(c) * runLength;
            for (int start = 0; start < runLength; start += 16) {
                const int num = std::min(16, runLength - start);
                const uint32_t val = item.getBitCnt(int(rowStart + start), num) >> 16;
                if (val == 0)
                    continue;  // an empty segment can never collide
                itemPosVal16_t run;
                run.num = num;
                run.val = val;
                // Offset from the item's origin cell. With contX = 100, z = 0, c = 3 and start =
                // 16 it is 1603 along y, where neighbours lie a row apart, and 316 along x.
                const int64_t pos = alongY ? int64_t(z) * contLayer + int64_t(start) * contX + c
                                           : int64_t(z) * contLayer + int64_t(c) * contX + start;
                run.pos = int(pos);
                runs.push_back(run);
            }
        }
    }

    if (alongY)
        item.restoreVoxelTable2YXZ(saved);

    // Runs with long solid blocks first: a collision is then usually found by
    // the first runs tested, and the skip distance it yields is large.
    std::sort(runs.begin(), runs.end(), [oneCntMap](const itemPosVal16_t& a, const itemPosVal16_t& b) {
        const int la = oneCntMap[a.val & 0xFFFF], lb = oneCntMap[b.val & 0xFFFF];
        if (la != lb)
            return la > lb;
        if (a.num != b.num)
            return a.num > b.num;
        return a.pos < b.pos;
    });
}

// Longest stretch of one repeated nonzero byte within a single x row; 0 2 2 3 3 3 0 gives 3. The
// grid must hold one byte per item cell without padding, as i runs on from row to row.
int longestEqualRun(const unsigned char* grid, const PackItem& item)
{
    int longest = 0;
    size_t i = 0;
    for (int z = 0; z < item.m_sizeZ; ++z) {
        for (int y = 0; y < item.m_sizeY; ++y) {
            int current = 0;
            unsigned char previous = 0;
            for (int x = 0; x < item.m_sizeX; ++x, ++i) {
                const unsigned char v = grid[i];
                if (v == 0)
                    current = 0;
                else if (v == previous)
                    ++current;
                else
                    current = 1;
                previous = v;
                longest = std::max(longest, current);
            }
        }
    }
    return longest;
}

}  // namespace packing3D
