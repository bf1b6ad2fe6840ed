#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

namespace packing3D {

// Bit of voxel index i inside its word: bitMask[i % 32]. The voxel of lowest
// index in a word sits in the most significant bit, so a left-aligned run of
// neighbouring voxels can be taken out of the table with shifts alone.
inline constexpr uint32_t bitMask[32] = {
    0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u, 0x08000000u, 0x04000000u, 0x02000000u, 0x01000000u,
    0x00800000u, 0x00400000u, 0x00200000u, 0x00100000u, 0x00080000u, 0x00040000u, 0x00020000u, 0x00010000u,
    0x00008000u, 0x00004000u, 0x00002000u, 0x00001000u, 0x00000800u, 0x00000400u, 0x00000200u, 0x00000100u,
    0x00000080u, 0x00000040u, 0x00000020u, 0x00000010u, 0x00000008u, 0x00000004u, 0x00000002u, 0x00000001u};

// mask_32[n] holds the n + 1 lowest bits set.
inline constexpr uint32_t mask_32[32] = {
    0x00000001u, 0x00000003u, 0x00000007u, 0x0000000Fu, 0x0000001Fu, 0x0000003Fu, 0x0000007Fu, 0x000000FFu,
    0x000001FFu, 0x000003FFu, 0x000007FFu, 0x00000FFFu, 0x00001FFFu, 0x00003FFFu, 0x00007FFFu, 0x0000FFFFu,
    0x0001FFFFu, 0x0003FFFFu, 0x0007FFFFu, 0x000FFFFFu, 0x001FFFFFu, 0x003FFFFFu, 0x007FFFFFu, 0x00FFFFFFu,
    0x01FFFFFFu, 0x03FFFFFFu, 0x07FFFFFFu, 0x0FFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu};

// One projection of a grid onto a coordinate plane.
struct voxelProject_t {
    int32_t rows = 0;
    int32_t cols = 0;  // length of a row
    // 0 = XY (rows Y, cols X, cell x + X*y), 1 = YZ (rows Z, cols Y, cell y + Y*z),
    // 2 = ZX (rows X, cols Z, cell z + Z*x)
    int32_t plane = 0;
    int32_t area = 0;   // rows * cols
    int32_t count = 0;  // set cells
    float aspect = 0.0f;     // cols / rows
    float fillRatio = 0.0f;  // count / area
    // Mean position of the set cells in voxels; 0 along the projection axis.
    bvmesh::Vector3 center;
    std::vector<uint8_t> cells;  // rows * cols; 1 where the column behind holds a filled voxel
};

// One voxel of a blind-hole flood fill.
struct blindHole_t {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t code = 0;  // opening code: 1 -x, 2 +x, 4 -y, 8 +y, 16 -z, 32 +z
};

// Occupancy grid of one part: X x Y x Z cubic voxels, one bit per voxel.
// Voxel (x, y, z) has index x + y*X + z*X*Y and lives in bit 31 - (i % 32) of
// word i / 32; rows are not padded. The table holds one spare word so that a
// run read starting in the last used word stays inside it.
class Voxel {
public:
    enum ROT_AXIS { ROT_X = 0, ROT_Y = 1, ROT_Z = 2 };

    // Free-degree value of a filled voxel.
    static constexpr uint8_t FILLED_DEGREE = 128;
    // Largest grid accepted by init: every voxel index must fit a signed
    // 32-bit integer, which the readers of the table rely on.
    static constexpr int64_t MAX_VOXELS = 0x7FFFFFFF;

    Voxel();
    // Copies carry sizes, voxel size, fill rate, filled count, rotation,
    // table, word count, opening direction and free degrees, but not the
    // projections, blind volumes or free-degree kinds.
    Voxel(const Voxel& other);
    Voxel& operator=(const Voxel& other);
    virtual ~Voxel();

    // Sizes the grid and zeroes ceil(x*y*z / 32) + 1 words. False (with a
    // message) for a voxel size that is not positive, a negative size, a grid
    // above MAX_VOXELS, or a table that cannot be allocated.
    bool init(int x, int y, int z, float voxelSize);
    void calFillRate();

    // Quarter turn of the grid about an axis by 90, 180 or 270 degrees; any
    // other angle only resets m_rotMatrix to identity.
    void rotate(ROT_AXIS axis, int angle);
    // Rebuilds the table (and the free degrees, when present) through a map
    // from old voxel coordinates to the new index.
    template <class IndexMap>
    void rotTable(IndexMap map);

    void calProject();
    // The caller sets rows, cols, plane and area of out; out becomes a | b.
    void calProjectFromHalf(voxelProject_t& out, const voxelProject_t& a, const voxelProject_t& b, int plane);

    // len (1..32) bits starting at voxel index start, left-aligned.
    uint32_t getBitCnt(int start, int len) const;
    // Reorders the table to y fastest, then x, then z; the old table goes to saved.
    void convertVoxelTable2YXZ(std::vector<uint32_t>& saved);
    // Puts the table saved by convertVoxelTable2YXZ back and empties saved.
    void restoreVoxelTable2YXZ(std::vector<uint32_t>& saved);
    // Minimum corner (mm, relative to the grid origin) of every filled voxel.
    void convertCube(std::vector<bvmesh::Vector3>& corners) const;

    // Makes the grid solid: enclosed voxels and small blind holes are filled,
    // then free degrees and projections are computed. Always true.
    bool fillInner(bool);
    void fillBlindHole(std::vector<uint8_t>& codes);
    void searchAdjBlind(blindHole_t& seed, std::vector<uint8_t>& codes, std::vector<int>& region);
    void searchAdjYZ(std::vector<blindHole_t>& stack, std::vector<uint8_t>& codes, std::vector<int>& region);
    void searchAdjZX(std::vector<blindHole_t>& stack, std::vector<uint8_t>& codes, std::vector<int>& region);
    void searchAdjXY(std::vector<blindHole_t>& stack, std::vector<uint8_t>& codes, std::vector<int>& region);

    // m_freeDegree: 128 for a filled voxel, else 0, 1, 2 or 6 from six rays.
    void getFreeDegree();
    // Free degrees of the empty voxels into degrees (filled: 6); 128 into
    // m_freeDegree for the filled ones; returns the kind count.
    int getFreeDegree(std::vector<int>& degrees);
    // m_freeDegree without ray casting: 128 filled, 6 empty.
    void getFreeDegree2();

    // Helpers for readers of the grid.
    int64_t voxelCount() const { return int64_t(m_sizeX) * m_sizeY * m_sizeZ; }
    int index(int x, int y, int z) const { return x + (y + z * m_sizeY) * m_sizeX; }
    bool isFilled(int i) const { return (m_table[size_t(i) >> 5] & bitMask[i & 31]) != 0; }
    bool isFilled(int x, int y, int z) const { return isFilled(index(x, y, z)); }
    void setFilled(int i) { m_table[size_t(i) >> 5] |= bitMask[i & 31]; }
    void setFilled(int x, int y, int z) { setFilled(index(x, y, z)); }
    // Calls f(index, x, y, z) for every filled voxel in index order, skipping
    // empty words.
    template <class F>
    void forEachFilled(F f) const;
    // The same for the voxels of the layers [zFirst, zEnd) only.
    template <class F>
    void forEachFilledInLayers(int zFirst, int zEnd, F f) const;

    int32_t m_sizeX = 0;
    int32_t m_sizeY = 0;
    int32_t m_sizeZ = 0;
    float m_voxelSize = 0.0f;  // mm
    float m_fillRate = 0.0f;
    bvmesh::Matrix4 m_rotMatrix;  // rotation of the last turn
    int32_t m_filledCount = 0;
    uint64_t m_wordCount = 0;
    int64_t m_blindVolume[6] = {0, 0, 0, 0, 0, 0};  // by opening direction -x, +x, -y, +y, -z, +z
    bvmesh::Vector3 m_openDir;
    std::vector<uint8_t> m_freeDegree;
    int32_t m_freeDegreeKinds = 0;
    // [0] YZ lower x half, [1] YZ upper x half, [2] XY upper z half,
    // [3] XY lower z half, [4] ZX lower y half, [5] ZX upper y half
    voxelProject_t m_projHalf[6];
    voxelProject_t m_projXY;
    voxelProject_t m_projYZ;
    voxelProject_t m_projZX;
    std::vector<uint32_t> m_table;

private:
    void copyFrom(const Voxel& other);
};

template <class F>
void Voxel::forEachFilled(F f) const
{
    forEachFilledInLayers(0, m_sizeZ, f);
}

template <class F>
void Voxel::forEachFilledInLayers(int zFirst, int zEnd, F f) const
{
    if (m_sizeX <= 0 || m_sizeY <= 0 || m_sizeZ <= 0)
        return;
    zFirst = std::max(zFirst, 0);
    zEnd = std::min(zEnd, m_sizeZ);
    if (zFirst >= zEnd)
        return;
    const int64_t layer = int64_t(m_sizeX) * m_sizeY;
    const int64_t begin = zFirst * layer;
    const int64_t end = zEnd * layer;
    const size_t words = std::min(m_table.size(), size_t((end + 31) / 32));
    for (size_t w = size_t(begin / 32); w < words; ++w) {
        uint32_t bits = m_table[w];
        if (int64_t(w) * 32 < begin)
            bits &= 0xFFFFFFFFu >> (begin - int64_t(w) * 32);  // voxels before the first layer
        while (bits != 0) {
            const int lead = __builtin_clz(bits);
            bits &= ~(0x80000000u >> lead);
            const int64_t i64 = int64_t(w) * 32 + lead;
            if (i64 >= end)
                return;
            const int z = int(i64 / layer);
            const int rest = int(i64 - z * layer);
            const int y = rest / m_sizeX;
            f(int(i64), rest - y * m_sizeX, y, z);
        }
    }
}

template <class IndexMap>
void Voxel::rotTable(IndexMap map)
{
    const std::vector<uint32_t> oldTable = m_table;
    const std::vector<uint8_t> oldDegree = m_freeDegree;
    std::fill(m_table.begin(), m_table.end(), 0u);
    // A free-degree table that does not cover the grid is left alone.
    const bool withDegrees = !oldDegree.empty() && int64_t(oldDegree.size()) == voxelCount();
    int i = 0;
    for (int z = 0; z < m_sizeZ; ++z) {
        for (int y = 0; y < m_sizeY; ++y) {
            for (int x = 0; x < m_sizeX; ++x, ++i) {
                const int p = map(x, y, z);
                if (withDegrees)
                    m_freeDegree[size_t(p)] = oldDegree[size_t(i)];
                if (oldTable[size_t(i) >> 5] & bitMask[i & 31])
                    m_table[size_t(p) >> 5] |= bitMask[p & 31];
            }
        }
    }
}

}  // namespace packing3D
