/*
 * Holds a solid as a grid of one bit per voxel and derives its fill rate, quarter turns,
 * projections and hollows from the bits. Voxel x + y*X + z*X*Y lies in word i / 32, counted from
 * the highest bit down. init must size the table first; once the voxels are set, fillInner closes
 * enclosed voxels and small blind holes and then computes the derived data. That data does not
 * follow later changes of the bits by itself, so whoever changes them has to compute it again.
 */
#include "packing3D/Voxel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <new>

namespace packing3D {

namespace {

// Per-line extent of the filled voxels along one axis: the lowest and the
// highest filled coordinate of every line, or first > last for an empty line.
// A ray from an empty voxel towards the low end is blocked when the line's
// first filled voxel lies below it, towards the high end when the last lies
// above it; so every ray test costs two lookups instead of a walk.
struct LineExtents {
    std::vector<int> first;
    std::vector<int> last;
};

// The three line tables of a grid: along x indexed y + z*Y, along y indexed
// x + z*X, along z indexed x + y*X.
struct RayTables {
    LineExtents alongX;
    LineExtents alongY;
    LineExtents alongZ;
};

// One walk over the filled voxels fills all three tables. The starting values, first = size and
// last = -1, make both ray tests fail on an empty line. On a line filled at 3 and 7, voxel 5 is
// blocked both ways, voxel 1 only upwards and voxel 9 only downwards.
RayTables buildRayTables(const Voxel& grid)
{
    const int sx = grid.m_sizeX, sy = grid.m_sizeY, sz = grid.m_sizeZ;
    RayTables t;
    t.alongX.first.assign(size_t(sy) * sz, sx);
    t.alongX.last.assign(size_t(sy) * sz, -1);
    t.alongY.first.assign(size_t(sx) * sz, sy);
    t.alongY.last.assign(size_t(sx) * sz, -1);
    t.alongZ.first.assign(size_t(sx) * sy, sz);
    t.alongZ.last.assign(size_t(sx) * sy, -1);
    grid.forEachFilled([&](int, int x, int y, int z) {
        const size_t lx = size_t(y) + size_t(z) * sy;
        const size_t ly = size_t(x) + size_t(z) * sx;
        const size_t lz = size_t(x) + size_t(y) * sx;
        t.alongX.first[lx] = std::min(t.alongX.first[lx], x);
        t.alongX.last[lx] = std::max(t.alongX.last[lx], x);
        t.alongY.first[ly] = std::min(t.alongY.first[ly], y);
        t.alongY.last[ly] = std::max(t.alongY.last[ly], y);
        t.alongZ.first[lz] = std::min(t.alongZ.first[lz], z);
        t.alongZ.last[lz] = std::max(t.alongZ.last[lz], z);
    });
    return t;
}

// Blocked rays of the empty voxel (x, y, z) in the order -x, +x, -y, +y, -z, +z.
void blockedDirections(const RayTables& t, const Voxel& g, int x, int y, int z, bool blocked[6])
{
    // These indices must match the layout used in buildRayTables; swapping a pair would read the
    // extents of another line.
    const size_t lx = size_t(y) + size_t(z) * g.m_sizeY;
    const size_t ly = size_t(x) + size_t(z) * g.m_sizeX;
    const size_t lz = size_t(x) + size_t(y) * g.m_sizeX;
    blocked[0] = t.alongX.first[lx] < x;
    blocked[1] = t.alongX.last[lx] > x;
    blocked[2] = t.alongY.first[ly] < y;
    blocked[3] = t.alongY.last[ly] > y;
    blocked[4] = t.alongZ.first[lz] < z;
    blocked[5] = t.alongZ.last[lz] > z;
}

// Gives the number of open directions when there are at most two, and 6 for everything more open:
// 4, 5 and 6 blocked rays give 2, 1 and 0, but 3 blocked rays give 6.
int degreeFromBlocked(int blocked)
{
    return blocked >= 4 ? 6 - blocked : 6;
}

// The leading 1 stands for the open code 6, which is counted whether or not a voxel has it, so the
// result runs from 1 to 4.
int kindsOf(bool seen0, bool seen1, bool seen2)
{
    return 1 + (seen0 ? 1 : 0) + (seen1 ? 1 : 0) + (seen2 ? 1 : 0);
}

// Takes the nine rotation entries row by row and pads them to 4 x 4 without a translation.
bvmesh::Matrix4 rotationRows(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21,
                             float r22)
{
    return bvmesh::Matrix4(r00, r01, r02, 0.0f, r10, r11, r12, 0.0f, r20, r21, r22, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

// Lower half of an axis of n cells: 0 .. n/2; upper half: n/2 .. n-1. Both
// hold the middle index.
inline bool inLowerHalf(int v, int n) { return v <= n / 2; }
inline bool inUpperHalf(int v, int n) { return v >= n / 2; }

}  // namespace

Voxel::Voxel() = default;

Voxel::Voxel(const Voxel& other)
{
    copyFrom(other);
}

Voxel& Voxel::operator=(const Voxel& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

Voxel::~Voxel() = default;

// Copies the bits, sizes, last turn and free degrees. The projections are not among them, so a
// copy needs calProject before they are read.
void Voxel::copyFrom(const Voxel& other)
{
    m_sizeX = other.m_sizeX;
    m_sizeY = other.m_sizeY;
    m_sizeZ = other.m_sizeZ;
    m_voxelSize = other.m_voxelSize;
    m_fillRate = other.m_fillRate;
    m_filledCount = other.m_filledCount;
    m_rotMatrix = other.m_rotMatrix;
    m_table = other.m_table;
    m_wordCount = other.m_wordCount;
    m_openDir = other.m_openDir;
    m_freeDegree = other.m_freeDegree;
}

// Sizes and clears the grid, and returns false with an empty grid when the request is refused. A
// side of 0 is accepted and gives a grid without voxels.
bool Voxel::init(int x, int y, int z, float voxelSize)
{
    // Leave an empty grid behind on every refusal, so that no reader can
    // take new sizes for a table of the old size.
    m_sizeX = m_sizeY = m_sizeZ = 0;
    m_wordCount = 0;
    m_table.clear();
    m_freeDegree.clear();

    // Written as a negated comparison so that NaN is refused as well.
    if (!(voxelSize > 0.0f) || !std::isfinite(voxelSize)) {
        std::printf("voxel grid refused: voxel size %f mm is not positive\n", double(voxelSize));
        return false;
    }
    if (x < 0 || y < 0 || z < 0) {
        std::printf("voxel grid refused: negative size %d x %d x %d\n", x, y, z);
        return false;
    }
    // The product can exceed 32 bits long before memory runs out (1300^3 at
    // 0.2 mm for a 260 mm part), and every reader indexes voxels with int.
    const int64_t count = int64_t(x) * int64_t(y) * int64_t(z);
    if (count > MAX_VOXELS) {
        std::printf("voxel grid refused: %d x %d x %d voxels exceed the limit of %lld\n", x, y, z,
                    static_cast<long long>(MAX_VOXELS));
        return false;
    }
    // Exact integer rounding: a single-precision quotient loses the last
    // words of large grids.
    const uint64_t words = uint64_t((count + 31) / 32) + 1;
    try {
        m_table.assign(size_t(words), 0u);
    } catch (const std::bad_alloc&) {
        m_table.clear();
        std::printf("voxel grid refused: no memory for %llu words\n", static_cast<unsigned long long>(words));
        return false;
    }
    // The sizes are set only after the table exists, so a failed allocation leaves them at 0.
    m_sizeX = x;
    m_sizeY = y;
    m_sizeZ = z;
    m_voxelSize = voxelSize;
    m_wordCount = words;
    return true;
}

// Counts set bits word by word. In the last, partly used word only the bits of real voxels count:
// 70 voxels fill two words and 6 bits of a third, which gives the mask 0xFC000000.
void Voxel::calFillRate()
{
    const int64_t n = voxelCount();
    int64_t count = 0;
    if (n > 0) {
        const size_t full = size_t(n / 32);
        for (size_t w = 0; w < full && w < m_table.size(); ++w)
            count += __builtin_popcount(m_table[w]);
        const int rest = int(n % 32);
        if (rest > 0 && full < m_table.size())
            count += __builtin_popcount(m_table[full] & ~(0xFFFFFFFFu >> rest));
    }
    m_filledCount = int32_t(count);
    m_fillRate = n > 0 ? float(m_filledCount) / float(n) : 0.0f;
}

// Turns the grid by a quarter, half or three-quarter turn. m_rotMatrix describes this turn alone
// and does not accumulate earlier ones. For another angle the grid stays as it is and the matrix
// is the identity.
void Voxel::rotate(ROT_AXIS axis, int angle)
{
    m_rotMatrix = bvmesh::Matrix4::identity;
    if (angle != 90 && angle != 180 && angle != 270)
        return;
    // The old sizes are kept in locals because the index functions below need them, while the
    // members are swapped after the move.
    const int X = m_sizeX, Y = m_sizeY, Z = m_sizeZ;
    switch (axis) {
    case ROT_X:
        if (angle == 90) {
            // Each function maps an old voxel to its index in the turned grid. Here (x, y, z) goes
            // to (x, Z-1-z, y) in a grid of X x Z x Y. The matrix has only the rotation, without
            // the Z-1 shift that keeps the indices from going negative.
            rotTable([=](int x, int y, int z) { return x + (Z - 1 - z) * X + y * X * Z; });
            std::swap(m_sizeY, m_sizeZ);
            m_rotMatrix = rotationRows(1, 0, 0, 0, 0, -1, 0, 1, 0);
        } else if (angle == 180) {
            rotTable([=](int x, int y, int z) { return x + (Y - 1 - y) * X + (Z - 1 - z) * X * Y; });
            m_rotMatrix = rotationRows(1, 0, 0, 0, -1, 0, 0, 0, -1);
        } else {
            rotTable([=](int x, int y, int z) { return x + z * X + (Y - 1 - y) * X * Z; });
            std::swap(m_sizeY, m_sizeZ);
            m_rotMatrix = rotationRows(1, 0, 0, 0, 0, 1, 0, -1, 0);
        }
        break;
    case ROT_Y:
        if (angle == 90) {
            rotTable([=](int x, int y, int z) { return z + y * Z + (X - 1 - x) * Y * Z; });
            std::swap(m_sizeX, m_sizeZ);
            m_rotMatrix = rotationRows(0, 0, 1, 0, 1, 0, -1, 0, 0);
        } else if (angle == 180) {
            rotTable([=](int x, int y, int z) { return (X - 1 - x) + y * X + (Z - 1 - z) * X * Y; });
            m_rotMatrix = rotationRows(-1, 0, 0, 0, 1, 0, 0, 0, -1);
        } else {
            rotTable([=](int x, int y, int z) { return (Z - 1 - z) + y * Z + x * Y * Z; });
            std::swap(m_sizeX, m_sizeZ);
            m_rotMatrix = rotationRows(0, 0, -1, 0, 1, 0, 1, 0, 0);
        }
        break;
    case ROT_Z:
        if (angle == 90) {
            // With X = 4 and Y = 3, voxel (1, 0, 0) goes to (2, 1, 0), which is index 2 + 1 * 3 =
            // 5 in the grid that is now 3 wide.
            rotTable([=](int x, int y, int z) { return (Y - 1 - y) + x * Y + z * X * Y; });
            std::swap(m_sizeX, m_sizeY);
            m_rotMatrix = rotationRows(0, -1, 0, 1, 0, 0, 0, 0, 1);
        } else if (angle == 180) {
            rotTable([=](int x, int y, int z) { return (X - 1 - x) + (Y - 1 - y) * X + z * X * Y; });
            m_rotMatrix = rotationRows(-1, 0, 0, 0, -1, 0, 0, 0, 1);
        } else {
            rotTable([=](int x, int y, int z) { return y + (X - 1 - x) * Y + z * X * Y; });
            std::swap(m_sizeX, m_sizeY);
            m_rotMatrix = rotationRows(0, 1, 0, -1, 0, 0, 0, 0, 1);
        }
        break;
    default:
        break;
    }
    // Rows and columns of the projections follow the sizes, so they have to be rebuilt after the
    // swap.
    calProject();
}

// Projects the lower and the upper half of the grid along each axis, then joins each pair into a
// full projection. It reads only the bits and sizes, so it must run again after either changes.
void Voxel::calProject()
{
    const int X = m_sizeX, Y = m_sizeY, Z = m_sizeZ;
    struct Shape {
        int rows, cols, plane;
    };
    // Rows, columns and plane of each half, where plane 0 is xy, 1 is yz and 2 is zx. The halves
    // come as lower x, upper x, upper z, lower z, lower y, upper y; note that the z pair is the
    // other way round.
    const Shape shapes[6] = {{Z, Y, 1}, {Z, Y, 1}, {Y, X, 0}, {Y, X, 0}, {X, Z, 2}, {X, Z, 2}};
    for (int h = 0; h < 6; ++h) {
        voxelProject_t& p = m_projHalf[h];
        p.rows = shapes[h].rows;
        p.cols = shapes[h].cols;
        p.plane = shapes[h].plane;
        p.count = 0;
        p.cells.assign(size_t(std::max(0, p.rows)) * size_t(std::max(0, p.cols)), 0);
    }
    forEachFilled([&](int, int x, int y, int z) {
        const size_t yz = size_t(y) + size_t(Y) * z;
        const size_t xy = size_t(x) + size_t(X) * y;
        const size_t zx = size_t(z) + size_t(Z) * x;
        // The tests are independent and not either-or, because a voxel in the middle layer belongs
        // to both halves: for X = 8 that is layer 4.
        if (inLowerHalf(x, X))
            m_projHalf[0].cells[yz] = 1;
        if (inUpperHalf(x, X))
            m_projHalf[1].cells[yz] = 1;
        if (inUpperHalf(z, Z))
            m_projHalf[2].cells[xy] = 1;
        if (inLowerHalf(z, Z))
            m_projHalf[3].cells[xy] = 1;
        if (inLowerHalf(y, Y))
            m_projHalf[4].cells[zx] = 1;
        if (inUpperHalf(y, Y))
            m_projHalf[5].cells[zx] = 1;
    });
    for (voxelProject_t& p : m_projHalf) {
        // Running sums of the two in-plane coordinates: (col, row) of a cell.
        double sumCol = 0.0, sumRow = 0.0;
        for (int r = 0; r < p.rows; ++r) {
            for (int c = 0; c < p.cols; ++c) {
                if (p.cells[size_t(c) + size_t(r) * p.cols]) {
                    ++p.count;
                    sumCol += c;
                    sumRow += r;
                }
            }
        }
        // A positive count implies at least one row and one column, so the divisions below cannot
        // meet a zero.
        p.area = p.rows * p.cols;
        if (p.count > 0) {
            p.aspect = float(p.cols) / float(p.rows);
            p.fillRatio = float(p.count) / float(p.area);
            // The centre is the mean position of the filled cells, measured in cells and not in
            // millimetres.
            const float meanCol = float(sumCol / p.count);
            const float meanRow = float(sumRow / p.count);
            if (p.plane == 0)
                p.center = bvmesh::Vector3(meanCol, meanRow, 0.0f);  // (x, y)
            else if (p.plane == 1)
                p.center = bvmesh::Vector3(0.0f, meanCol, meanRow);  // (y, z)
            else
                p.center = bvmesh::Vector3(meanRow, 0.0f, meanCol);  // (x, z): rows are x
        } else {
            p.aspect = 0.0f;
            p.fillRatio = 0.0f;
        }
    }
    m_projXY.rows = Y;
    m_projXY.cols = X;
    m_projXY.plane = 0;
    m_projXY.area = X * Y;
    // The two halves share the middle layer and together cover every layer, so joining them gives
    // the complete projection without another walk over the voxels.
    calProjectFromHalf(m_projXY, m_projHalf[2], m_projHalf[3], 0);
    m_projYZ.rows = Z;
    m_projYZ.cols = Y;
    m_projYZ.plane = 1;
    m_projYZ.area = Y * Z;
    calProjectFromHalf(m_projYZ, m_projHalf[0], m_projHalf[1], 1);
    m_projZX.rows = X;
    m_projZX.cols = Z;
    m_projZX.plane = 2;
    m_projZX.area = Z * X;
    calProjectFromHalf(m_projZX, m_projHalf[4], m_projHalf[5], 2);
}

// Joins two half projections cell by cell and computes count, centre and ratios. The caller must
// have set rows, cols and area of the output; cells missing from a shorter half count as empty.
void Voxel::calProjectFromHalf(voxelProject_t& out, const voxelProject_t& a, const voxelProject_t& b, int plane)
{
    const size_t cellCount = size_t(std::max(0, out.rows)) * size_t(std::max(0, out.cols));
    out.cells.assign(cellCount, 0);
    out.count = 0;
    double sumRow = 0.0, sumCol = 0.0;
    for (int r = 0; r < out.rows; ++r) {
        for (int c = 0; c < out.cols; ++c) {
            const size_t i = size_t(c) + size_t(r) * out.cols;
            const bool inA = i < a.cells.size() && a.cells[i] != 0;
            const bool inB = i < b.cells.size() && b.cells[i] != 0;
            if (inA || inB) {
                out.cells[i] = 1;
                ++out.count;
                sumRow += r;
                sumCol += c;
            }
        }
    }
    if (out.count > 0) {
        const float meanRow = float(sumRow / out.count);
        const float meanCol = float(sumCol / out.count);
        if (plane == 0)
            out.center = bvmesh::Vector3(meanCol, meanRow, 0.0f);
        else if (plane == 1)
            out.center = bvmesh::Vector3(0.0f, meanCol, meanRow);
        else
            out.center = bvmesh::Vector3(meanRow, 0.0f, meanCol);
    } else {
        out.center = bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    }
    // An empty grid has no rows; its ratios stay 0 instead of dividing by 0.
    out.aspect = out.rows != 0 ? float(out.cols) / float(out.rows) : 0.0f;
    out.fillRatio = out.area != 0 ? float(out.count) / float(out.area) : 0.0f;
}

// Returns the bits themselves, not a count: len voxels from start on, with the first one in the
// highest bit and zeros behind the last. Words beyond the table read as 0.
uint32_t Voxel::getBitCnt(int start, int len) const
{
    assert(start >= 0 && len >= 1 && len <= 32);
    const size_t w0 = size_t(start) >> 5;
    const int o0 = start & 31;
    const int64_t e = int64_t(start) + len;
    const size_t w1 = size_t(e >> 5);
    const int o1 = int(e & 31);
    const uint32_t word0 = w0 < m_table.size() ? m_table[w0] : 0u;
    if (w0 == w1) {
        // o0 + len < 32 here, so both shifts stay below 32.
        const uint32_t mask = (0xFFFFFFFFu >> o0) & ~(0xFFFFFFFFu >> (o0 + len));
        return (word0 & mask) << o0;
    }
    // The run reaches the end of the first word. With start = 30 and len = 4, two bits come from
    // word 0, and the top two bits of word 1 are moved right by 32 - 30 = 2.
    uint32_t result = word0 << o0;
    // Zero means the run ends exactly at a word border and needs no second word. The test also
    // guards the shift: start = 0 with len = 32 would otherwise shift by 32, which is undefined.
    if (o1 != 0) {
        const uint32_t word1 = w1 < m_table.size() ? m_table[w1] : 0u;
        result |= (word1 & ~(0xFFFFFFFFu >> o1)) >> (32 - o0);
    }
    return result;
}

// Rewrites the table so that y runs fastest, which puts neighbours along y into adjacent bits, and
// leaves the old table in saved. The sizes are not swapped, so normal voxel access reads wrong
// cells until restoreVoxelTable2YXZ has run.
void Voxel::convertVoxelTable2YXZ(std::vector<uint32_t>& saved)
{
    std::vector<uint32_t> ownCopy;
    const std::vector<uint32_t>* source = &saved;
    // When the caller passes the table itself, clearing it below would also wipe the source, so a
    // private copy is read instead.
    if (&saved == &m_table) {
        ownCopy = m_table;
        source = &ownCopy;
    } else {
        saved = m_table;
    }
    std::fill(m_table.begin(), m_table.end(), 0u);
    const int X = m_sizeX, Y = m_sizeY;
    int i = 0;
    for (int z = 0; z < m_sizeZ; ++z) {
        for (int y = 0; y < Y; ++y) {
            for (int x = 0; x < X; ++x, ++i) {
                if ((*source)[size_t(i) >> 5] & bitMask[i & 31]) {
                    // With X = 4 and Y = 3, voxel (1, 2, 0) moves from bit 9 to bit 2 + 1 * 3 = 5.
                    const int p = y + x * Y + z * X * Y;
                    m_table[size_t(p) >> 5] |= bitMask[p & 31];
                }
            }
        }
    }
}

void Voxel::restoreVoxelTable2YXZ(std::vector<uint32_t>& saved)
{
    // When the table was saved into itself there is nothing to put back, and
    // releasing it would drop the grid.
    if (&saved == &m_table)
        return;
    m_table = saved;
    // Swapping with an empty vector gives the memory back, which clear alone would not do; saved
    // is empty afterwards.
    std::vector<uint32_t>().swap(saved);
}

// Gives one point per filled voxel, its lowest corner in millimetres relative to the grid origin.
void Voxel::convertCube(std::vector<bvmesh::Vector3>& corners) const
{
    corners.clear();
    const float s = m_voxelSize;
    forEachFilled([&](int, int x, int y, int z) { corners.emplace_back(float(x) * s, float(y) * s, float(z) * s); });
}

// Fills voxels whose six axis rays are all blocked, and collects those with exactly one free ray
// for fillBlindHole. Only straight rays count, so a voxel in a winding passage is filled too, even
// if the passage leads outside.
bool Voxel::fillInner(bool)
{
    const int64_t n = voxelCount();
    std::vector<uint8_t> codes(size_t(std::max<int64_t>(n, 0)), 0);
    std::vector<int> enclosed;
    {
        const RayTables rays = buildRayTables(*this);
        // One bit per direction, in the order of blockedDirections: 1 and 2 for -x and +x, 4 and 8
        // for y, 16 and 32 for z.
        static const uint8_t openCodes[6] = {1, 2, 4, 8, 16, 32};
        int i = 0;
        for (int z = 0; z < m_sizeZ; ++z) {
            for (int y = 0; y < m_sizeY; ++y) {
                for (int x = 0; x < m_sizeX; ++x, ++i) {
                    if (isFilled(i))
                        continue;
                    bool blocked[6];
                    blockedDirections(rays, *this, x, y, z, blocked);
                    // With five rays blocked, open holds the single free direction; for any other
                    // count its value is not used.
                    int count = 0, open = -1;
                    for (int d = 0; d < 6; ++d) {
                        if (blocked[d])
                            ++count;
                        else
                            open = d;
                    }
                    if (count == 6)
                        enclosed.push_back(i);
                    else if (count == 5)
                        codes[size_t(i)] = openCodes[open];
                }
            }
        }
    }
    // Such a voxel lies strictly between the first and last filled voxel of its three lines.
    // Filling it moves no extent, so the codes found above stay right.
    for (int i : enclosed)
        setFilled(i);
    fillBlindHole(codes);
    // The derived data comes last, because fillBlindHole still changes bits.
    calFillRate();
    getFreeDegree();
    calProject();
    return true;
}

// Groups voxels with the same open direction into flat regions, fills the small ones and sums the
// filled volume per direction. The flood stays within one layer across the opening, so the limit
// applies to each layer of a hole and not to its whole depth. The heaviest direction becomes
// m_openDir.
void Voxel::fillBlindHole(std::vector<uint8_t>& codes)
{
    int64_t totals[6] = {0, 0, 0, 0, 0, 0};
    for (int64_t& v : m_blindVolume)
        v = 0;
    // Regions from 625 mm worth of voxels up are real openings of the part,
    // not holes to close.
    int64_t limit = 0;
    // At 0.5 mm per voxel the limit is 1250: a region of 1249 voxels is filled and one of 1250 is
    // left open. The cap avoids converting a float that int64_t cannot hold, and without a
    // positive voxel size the limit stays 0 and nothing is filled.
    if (m_voxelSize > 0.0f) {
        const float q = 625.0f / m_voxelSize;
        limit = q >= 9.0e18f ? INT64_MAX : int64_t(q);
    }
    const int64_t n = std::min<int64_t>(voxelCount(), int64_t(codes.size()));
    std::vector<int> region;
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t code = codes[size_t(i)];
        // Code 0 is no candidate, and a value above 127 carries the visited bit 0x80 from an
        // earlier region.
        if (code == 0 || code > 127)
            continue;
        // The seed is marked before the flood, or a neighbour would add it to the region a second
        // time.
        codes[size_t(i)] |= 0x80;
        const int layer = m_sizeX * m_sizeY;
        blindHole_t seed;
        seed.z = int(i / layer);
        seed.y = int((i % layer) / m_sizeX);
        seed.x = int(i % m_sizeX);
        seed.code = code;
        searchAdjBlind(seed, codes, region);
        if (int64_t(region.size()) < limit) {
            for (int v : region)
                setFilled(v);
            // The position of the code's single set bit is the direction index: code 16 gives 4,
            // which is -z.
            const int dir = __builtin_ctz(code);
            totals[dir] += int64_t(region.size());
        }
    }
    const int axisSizes[6] = {m_sizeX, m_sizeX, m_sizeY, m_sizeY, m_sizeZ, m_sizeZ};
    for (int d = 0; d < 6; ++d) {
        // The axis length is added only where something was filled, so a total of 0 still means
        // that nothing was.
        if (totals[d] > 0)
            totals[d] += axisSizes[d];
        m_blindVolume[d] = totals[d];
    }
    // Largest total wins; on a tie the larger direction index.
    int best = 5;
    for (int d = 4; d >= 0; --d) {
        if (totals[d] > totals[best])
            best = d;
    }
    // When no region was filled, m_openDir keeps the value it had.
    if (totals[best] > 0) {
        static const bvmesh::Vector3 dirs[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        m_openDir = dirs[best];
    }
}

// Picks the plane at right angles to the opening: a hollow open along x is flooded in yz, one
// along y in zx, one along z in xy. The caller has to mark the seed as visited beforehand.
void Voxel::searchAdjBlind(blindHole_t& seed, std::vector<uint8_t>& codes, std::vector<int>& region)
{
    region.clear();
    std::vector<blindHole_t> stack;
    stack.push_back(seed);
    const uint8_t code = seed.code & 0x7F;
    if (code & (1 | 2))
        searchAdjYZ(stack, codes, region);
    else if (code & (4 | 8))
        searchAdjZX(stack, codes, region);
    else if (code & (16 | 32))
        searchAdjXY(stack, codes, region);
}

namespace {

// Flood fill in the plane spanned by two axes (0 = x, 1 = y, 2 = z); a
// neighbour joins when it is unvisited and carries the seed's opening code.
void floodPlane(const Voxel& g, int axisA, int axisB, std::vector<blindHole_t>& stack, std::vector<uint8_t>& codes,
                std::vector<int>& region)
{
    const int sizes[3] = {g.m_sizeX, g.m_sizeY, g.m_sizeZ};
    // An explicit stack is used instead of recursion, whose depth could grow with the number of
    // voxels in the region.
    while (!stack.empty()) {
        const blindHole_t cur = stack.back();
        stack.pop_back();
        region.push_back(g.index(cur.x, cur.y, cur.z));
        const uint8_t code = cur.code & 0x7F;
        for (int axis : {axisA, axisB}) {
            for (int step : {-1, 1}) {
                int c[3] = {cur.x, cur.y, cur.z};
                c[axis] += step;
                if (c[axis] < 0 || c[axis] >= sizes[axis])
                    continue;
                const int idx = g.index(c[0], c[1], c[2]);
                uint8_t& nc = codes[size_t(idx)];
                if ((nc & 0x80) == 0 && (nc & code) != 0) {
                    // Marked when pushed and not when popped, so each voxel gets onto the stack,
                    // and into region, only once.
                    nc |= 0x80;
                    blindHole_t next;
                    next.x = c[0];
                    next.y = c[1];
                    next.z = c[2];
                    next.code = code;
                    stack.push_back(next);
                }
            }
        }
    }
}

}  // namespace

void Voxel::searchAdjYZ(std::vector<blindHole_t>& stack, std::vector<uint8_t>& codes, std::vector<int>& region)
{
    floodPlane(*this, 1, 2, stack, codes, region);
}

void Voxel::searchAdjZX(std::vector<blindHole_t>& stack, std::vector<uint8_t>& codes, std::vector<int>& region)
{
    floodPlane(*this, 0, 2, stack, codes, region);
}

void Voxel::searchAdjXY(std::vector<blindHole_t>& stack, std::vector<uint8_t>& codes, std::vector<int>& region)
{
    floodPlane(*this, 0, 1, stack, codes, region);
}

void Voxel::getFreeDegree()
{
    std::vector<int> degrees;
    // The reset matters even at an unchanged size: it removes filled marks from an earlier state,
    // which the overload below would leave on voxels that are empty now.
    m_freeDegree.assign(size_t(std::max<int64_t>(voxelCount(), 0)), 6);
    m_freeDegreeKinds = getFreeDegree(degrees);
    for (size_t i = 0; i < degrees.size(); ++i) {
        // Filled voxels stand as 6 in degrees, so copying without this test would wipe out their
        // mark.
        if (m_freeDegree[i] != FILLED_DEGREE)
            m_freeDegree[i] = uint8_t(degrees[i]);
    }
}

// Writes the degree of each empty voxel to degrees and marks filled ones only in m_freeDegree. The
// result is the number of kinds from kindsOf, which is 1 for an empty grid.
int Voxel::getFreeDegree(std::vector<int>& degrees)
{
    const int64_t n = std::max<int64_t>(voxelCount(), 0);
    degrees.assign(size_t(n), 6);
    if (int64_t(m_freeDegree.size()) != n)
        m_freeDegree.assign(size_t(n), 6);
    if (n == 0)
        return 1;
    const RayTables rays = buildRayTables(*this);
    bool seen[3] = {false, false, false};
    int i = 0;
    for (int z = 0; z < m_sizeZ; ++z) {
        for (int y = 0; y < m_sizeY; ++y) {
            for (int x = 0; x < m_sizeX; ++x, ++i) {
                if (isFilled(i)) {
                    m_freeDegree[size_t(i)] = FILLED_DEGREE;
                    continue;
                }
                bool blocked[6];
                blockedDirections(rays, *this, x, y, z, blocked);
                const int count = int(blocked[0]) + blocked[1] + blocked[2] + blocked[3] + blocked[4] + blocked[5];
                const int degree = degreeFromBlocked(count);
                degrees[size_t(i)] = degree;
                // Only 0, 1 and 2 are recorded, since kindsOf already counts the open code 6.
                if (degree < 3)
                    seen[degree] = true;
            }
        }
    }
    return kindsOf(seen[0], seen[1], seen[2]);
}

// A cheap form without ray tests: hollows are not told apart from open space, every empty voxel
// gets 6, and m_freeDegreeKinds is left alone.
void Voxel::getFreeDegree2()
{
    m_freeDegree.assign(size_t(std::max<int64_t>(voxelCount(), 0)), 6);
    forEachFilled([&](int i, int, int, int) { m_freeDegree[size_t(i)] = FILLED_DEGREE; });
}

}  // namespace packing3D
