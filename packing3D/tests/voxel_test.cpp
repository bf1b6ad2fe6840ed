// Voxel grids, pack items, the run tables and the voxelizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>

#include "support/PackFixtures.h"
#include "bvmesh/Mesh.h"
#include "packing3D/CPUVoxelize.h"
#include "packing3D/PackBits.h"
#include "packing3D/PackItem.h"
#include "packing3D/Voxel.h"
#include "packing3D/Voxelizer.h"

using packing3D::PackItem;
using packing3D::Voxel;
using packing_test::bitAt;
using packing_test::filledVoxels;
using packing_test::makeItem;

namespace {

using Coords = std::vector<std::array<int, 3>>;

// A grid with some structure in every direction, for turn and projection properties.
std::shared_ptr<PackItem> randomItem(int sx, int sy, int sz, unsigned seed, double density = 0.3)
{
    // The seed is fixed, so a failing grid can be produced again. All cells are drawn up front in
    // x-fastest order, which keeps the pattern independent of the order in which makeItem asks for
    // voxels.
    std::mt19937 rng(seed);
    std::bernoulli_distribution on(density);
    std::vector<char> bits(size_t(sx) * sy * sz);
    for (auto& b : bits)
        b = on(rng);
    return makeItem(sx, sy, sz, 1.0f,
                    [&](int x, int y, int z) { return bits[size_t(x) + size_t(y) * sx + size_t(z) * sx * sy] != 0; });
}

// Compares the upper left 3 x 3 block with nine values given row by row and requires the rest to
// be as in the identity, so any translation fails. Exact float comparison works because quarter
// turns have only 0, 1 and -1 as entries.
bool matrixRowsAre(const bvmesh::Matrix4& m, const std::array<float, 9>& rows)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (m.m[r][c] != rows[size_t(r * 3 + c)])
                return false;
        }
        if (m.m[r][3] != 0.0f || m.m[3][r] != 0.0f)
            return false;
    }
    return m.m[3][3] == 1.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Grid set-up and bit layout

TEST(VoxelGrid, InitSizesTheTableWithOneSpareWord)
{
    struct Case {
        int x, y, z;
        uint64_t words;
    };
    // The expected words are the voxel count divided by 32, rounded up, plus one. 10 x 10 x 10 is
    // 1000 voxels, which need 32 words and get 33; 4 x 4 x 2 fills one word exactly and gets 2; a
    // grid with no voxels still gets the spare word.
    for (const Case& c : {Case{10, 10, 10, 33}, Case{4, 4, 2, 2}, Case{1, 1, 1, 2}, Case{0, 5, 5, 1},
                          Case{33, 1, 1, 3}}) {
        Voxel v;
        ASSERT_TRUE(v.init(c.x, c.y, c.z, 1.0f));
        EXPECT_EQ(v.m_wordCount, c.words) << c.x << "x" << c.y << "x" << c.z;
        EXPECT_EQ(v.m_table.size(), c.words);
        EXPECT_TRUE(std::all_of(v.m_table.begin(), v.m_table.end(), [](uint32_t w) { return w == 0; }));
    }
}

TEST(VoxelGrid, InitRefusesBadVoxelSizesAndOversizeGrids)
{
    struct Case {
        int x, y, z;
        float s;
        const char* why;
    };
    const Case cases[] = {
        {10, 10, 10, 0.0f, "zero voxel size"},
        {10, 10, 10, -0.2f, "negative voxel size"},
        {10, 10, 10, std::nanf(""), "NaN voxel size"},
        {-1, 10, 10, 1.0f, "negative size"},
        // 260 mm at 0.2 mm: 1300^3 voxels overflow a signed 32-bit product.
        {1300, 1300, 1300, 0.2f, "1300^3"},
        // 2^32 voxels wrap to 0 in 32-bit arithmetic.
        {65536, 65536, 1, 1.0f, "2^32"},
    };
    for (const Case& c : cases) {
        Voxel v;
        // Starting from a valid grid matters: the checks below then show that a refused init
        // clears the earlier sizes and table instead of leaving them in place.
        ASSERT_TRUE(v.init(2, 2, 2, 1.0f));
        // GoogleTest allows one stdout capture at a time, so each capture has to be closed by
        // GetCapturedStdout before the next case opens another.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(v.init(c.x, c.y, c.z, c.s)) << c.why;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("voxel grid refused"), std::string::npos) << c.why;
        // Nothing is left that pairs new sizes with an old table.
        EXPECT_EQ(v.m_sizeX * v.m_sizeY * v.m_sizeZ, 0) << c.why;
        EXPECT_TRUE(v.m_table.empty()) << c.why;
    }
}

TEST(VoxelGrid, BitLayoutPutsLowestIndexInMostSignificantBit)
{
    Voxel v;
    ASSERT_TRUE(v.init(3, 2, 1, 1.0f));
    v.setFilled(1, 0, 0);
    // Voxel (1, 0, 0) has index 1, so it is the second bit from the top. bitMask counts from the
    // top in the same way, while mask_32[k] holds the k + 1 lowest bits.
    EXPECT_EQ(v.m_table[0], 0x40000000u);
    EXPECT_EQ(packing3D::bitMask[1], 0x40000000u);
    EXPECT_EQ(packing3D::bitMask[31], 1u);
    EXPECT_EQ(packing3D::mask_32[0], 1u);
    EXPECT_EQ(packing3D::mask_32[7], 0xFFu);
    EXPECT_EQ(packing3D::mask_32[31], 0xFFFFFFFFu);

    // A row continues across the word boundary: voxel 32 is the top bit of word 1.
    Voxel w;
    ASSERT_TRUE(w.init(40, 1, 1, 1.0f));
    w.setFilled(32, 0, 0);
    EXPECT_EQ(w.m_table[0], 0u);
    EXPECT_EQ(w.m_table[1], 0x80000000u);
}

TEST(VoxelGrid, FillRateCountsOnlyGridBits)
{
    auto item = makeItem(5, 3, 2, 1.0f, [](int x, int, int z) { return x == 0 || z == 1; });
    // The x == 0 plane has 3 * 2 = 6 voxels and the z == 1 layer 5 * 3 = 15. They share the 3
    // voxels with x == 0 and z == 1, which leaves 18 of 30.
    EXPECT_EQ(item->m_filledCount, 3 * 2 + 5 * 3 - 3);
    EXPECT_FLOAT_EQ(item->m_fillRate, float(18) / 30.0f);
    // A grid that was never sized has no voxels to divide by; its rate must come out as 0, not as
    // NaN.
    Voxel empty;
    empty.calFillRate();
    EXPECT_EQ(empty.m_filledCount, 0);
    EXPECT_EQ(empty.m_fillRate, 0.0f);
}

// getBitCnt returns bits, not a count: the len voxels from start on, shifted so that the first one
// is the top bit of the result and the unused low bits are 0.
TEST(VoxelGrid, GetBitCntMatchesBitByBitReading)
{
    auto item = randomItem(13, 7, 5, 7);  // 455 voxels, 15 words
    const int n = 13 * 7 * 5;
    EXPECT_EQ(item->getBitCnt(0, 32), item->m_table[0]);
    std::mt19937 rng(3);
    for (int trial = 0; trial < 2000; ++trial) {
        const int len = 1 + int(rng() % 32);
        // The start is limited to n - len so that the window stays inside the 455 voxels. With len
        // 32 the last possible start is 423.
        const int start = int(rng() % uint32_t(n - len + 1));
        uint32_t expected = 0;
        for (int k = 0; k < len; ++k) {
            const int i = start + k;
            if ((item->m_table[size_t(i) / 32] >> (31 - i % 32)) & 1u)
                expected |= 0x80000000u >> k;
        }
        ASSERT_EQ(item->getBitCnt(start, len), expected) << "start " << start << " len " << len;
    }
    // Voxels 30..33 straddle words 0 and 1.
    Voxel v;
    ASSERT_TRUE(v.init(40, 1, 1, 1.0f));
    v.setFilled(30, 0, 0);
    v.setFilled(33, 0, 0);
    // Inside the window 30..33 the filled voxels are the first and the last, so the top four bits
    // are 1001, which is 0x9 in the highest hex digit.
    EXPECT_EQ(v.getBitCnt(30, 4), 0x90000000u);
}

// The conversion reorders the table in place so that y varies fastest and hands the old words to
// the caller. Restoring moves them back and leaves the saved vector empty, so one saved copy
// serves one restore.
TEST(VoxelGrid, YFastestOrderRoundTrip)
{
    Voxel v;
    ASSERT_TRUE(v.init(2, 3, 1, 1.0f));
    v.setFilled(1, 0, 0);
    const std::vector<uint32_t> before = v.m_table;
    std::vector<uint32_t> saved;
    v.convertVoxelTable2YXZ(saved);
    EXPECT_EQ(v.m_table[0], packing3D::bitMask[3]);  // y + x*Y = 0 + 1*3
    EXPECT_EQ(saved, before);
    v.restoreVoxelTable2YXZ(saved);
    EXPECT_EQ(v.m_table, before);
    EXPECT_TRUE(saved.empty());

    // Every voxel of a random grid lands at y + x*Y + z*X*Y.
    auto item = randomItem(5, 4, 3, 11);
    // The coordinates have to be read before the conversion, because filledVoxels decodes the
    // table as x-fastest.
    const Coords filled = filledVoxels(*item);
    item->convertVoxelTable2YXZ(saved);
    size_t count = 0;
    for (int i = 0; i < 60; ++i)
        count += (item->m_table[size_t(i) / 32] >> (31 - i % 32)) & 1u;
    // The number of set bits is compared as well as their places. Together the two checks rule out
    // stray bits, which looking up the expected places alone would miss.
    EXPECT_EQ(count, filled.size());
    for (const auto& c : filled) {
        const int i = c[1] + c[0] * 4 + c[2] * 20;
        EXPECT_TRUE((item->m_table[size_t(i) / 32] >> (31 - i % 32)) & 1u);
    }
    item->restoreVoxelTable2YXZ(saved);
    EXPECT_EQ(filledVoxels(*item), filled);

    // Saving into the table itself must not lose the grid on restore.
    item->convertVoxelTable2YXZ(item->m_table);
    item->restoreVoxelTable2YXZ(item->m_table);
    EXPECT_FALSE(item->m_table.empty());
}

TEST(VoxelGrid, ConvertCubeGivesMinimumCornersInMillimetres)
{
    auto item = makeItem(3, 2, 2, 0.5f, [](int x, int y, int z) { return (x == 2 && y == 0 && z == 0) || (x == 0 && y == 1 && z == 1); });
    // The vector starts with five entries to show that convertCube replaces old contents instead
    // of appending to them.
    std::vector<bvmesh::Vector3> corners(5);
    item->convertCube(corners);
    ASSERT_EQ(corners.size(), 2u);
    // Corners come in table order and are the voxel coordinates times the 0.5 mm edge: voxel (2,
    // 0, 0) has index 2 and gives (1, 0, 0), voxel (0, 1, 1) has index 9 and gives (0, 0.5, 0.5).
    EXPECT_EQ(corners[0], bvmesh::Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(corners[1], bvmesh::Vector3(0.0f, 0.5f, 0.5f));
}

TEST(VoxelGrid, CopyCarriesGridButNotProjections)
{
    auto item = randomItem(4, 3, 2, 5);
    // This gives the source a free-degree table and a non-zero number of kinds. The checks can
    // then tell what a copy takes over, the table, from what it starts afresh, the number of
    // kinds.
    item->fillInner(true);
    Voxel copy(*item);
    EXPECT_EQ(copy.m_table, item->m_table);
    EXPECT_EQ(copy.m_freeDegree, item->m_freeDegree);
    EXPECT_EQ(copy.m_filledCount, item->m_filledCount);
    EXPECT_TRUE(copy.m_projXY.cells.empty());
    EXPECT_EQ(copy.m_freeDegreeKinds, 0);

    Voxel assigned;
    assigned.calProject();  // an empty grid's projections
    assigned = *item;
    EXPECT_EQ(assigned.m_table, item->m_table);
    EXPECT_EQ(assigned.m_projXY.count, 0);  // keeps its own until recomputed
}

// ---------------------------------------------------------------------------
// Quarter turns

TEST(VoxelRotate, KnownTurnOfSmallGrid)
{
    Voxel v;
    ASSERT_TRUE(v.init(3, 2, 1, 1.0f));
    v.setFilled(0, 0, 0);
    // A quarter turn about z takes (x, y) to (Y - 1 - y, x) and swaps the two sizes. With Y = 2,
    // voxel (0, 0) moves to (1, 0) in a 2 x 3 grid.
    v.rotate(Voxel::ROT_Z, 90);
    EXPECT_EQ(v.m_sizeX, 2);
    EXPECT_EQ(v.m_sizeY, 3);
    EXPECT_EQ(filledVoxels(v), (Coords{{1, 0, 0}}));
    v.rotate(Voxel::ROT_Z, 270);
    EXPECT_EQ(v.m_sizeX, 3);
    EXPECT_EQ(v.m_sizeY, 2);
    EXPECT_EQ(filledVoxels(v), (Coords{{0, 0, 0}}));
    // These are the rows of the 270 degree turn alone. The product of both turns would be the
    // identity, so m_rotMatrix describes the latest turn and not the sum of all turns.
    EXPECT_TRUE(matrixRowsAre(v.m_rotMatrix, {0, 1, 0, -1, 0, 0, 0, 0, 1}));
}

TEST(VoxelRotate, MatrixAgreesWithTheMovedVoxels)
{
    // For every axis and angle: turning a voxel's centre about the grid centre
    // by m_rotMatrix gives the centre of the voxel it moved to.
    auto original = randomItem(4, 3, 5, 21);
    // Fills the free-degree table before the copies are made, so the loop at the end can check
    // that its entries move together with the bits.
    original->getFreeDegree2();
    for (int axis = 0; axis < 3; ++axis) {
        for (int angle : {90, 180, 270}) {
            PackItem v(*original);
            // The qualified call reaches the plain turn of the grid. PackItem's own rotate also
            // takes the container sizes and can refuse a turn.
            v.Voxel::rotate(Voxel::ROT_AXIS(axis), angle);
            // Both centres are needed because a quarter turn swaps sizes. For 90 degrees about z
            // the centre moves from (2, 1.5, 2.5) to (1.5, 2, 2.5): voxel (0, 0, 0) with middle
            // (0.5, 0.5, 0.5) goes to (2.5, 0.5, 0.5) and so to voxel (2, 0, 0).
            const bvmesh::Vector3 oldCentre(4 / 2.0f, 3 / 2.0f, 5 / 2.0f);
            const bvmesh::Vector3 newCentre(v.m_sizeX / 2.0f, v.m_sizeY / 2.0f, v.m_sizeZ / 2.0f);
            std::set<std::array<int, 3>> expected;
            for (const auto& c : filledVoxels(*original)) {
                const bvmesh::Vector3 p(c[0] + 0.5f, c[1] + 0.5f, c[2] + 0.5f);
                const bvmesh::Vector3 q = v.m_rotMatrix * (p - oldCentre) + newCentre;
                // Turned voxel middles end in .5, half a voxel from the nearest boundary, so small
                // rounding errors cannot change the result of floor.
                expected.insert({int(std::floor(q.x)), int(std::floor(q.y)), int(std::floor(q.z))});
            }
            const Coords got = filledVoxels(v);
            EXPECT_EQ((std::set<std::array<int, 3>>(got.begin(), got.end())), expected)
                << "axis " << axis << " angle " << angle;
            EXPECT_EQ(v.voxelCount(), original->voxelCount());
            // The free-degree table travels with the bits.
            for (const auto& c : got)
                EXPECT_EQ(v.m_freeDegree[size_t(v.index(c[0], c[1], c[2]))], Voxel::FILLED_DEGREE);
        }
    }
}

TEST(VoxelRotate, FourQuarterTurnsGiveTheIdentity)
{
    for (int axis = 0; axis < 3; ++axis) {
        // Three different edge lengths make a wrong size swap visible. The whole word table is
        // compared below, so the bits behind the 60 voxels must come back unchanged too.
        auto v = randomItem(5, 3, 4, 100 + unsigned(axis));
        const std::vector<uint32_t> before = v->m_table;
        for (int k = 0; k < 4; ++k)
            v->Voxel::rotate(Voxel::ROT_AXIS(axis), 90);
        EXPECT_EQ(v->m_table, before) << "axis " << axis;
        EXPECT_EQ(v->m_sizeX, 5);
        EXPECT_EQ(v->m_sizeY, 3);
        EXPECT_EQ(v->m_sizeZ, 4);
    }
}

TEST(VoxelRotate, UnsupportedAnglesOnlyResetTheMatrix)
{
    auto v = randomItem(4, 3, 2, 9);
    // A real turn first gives the matrix something to lose, so angle 0 shows the reset to the
    // identity. The angles after it start from the identity and show that it stays.
    v->Voxel::rotate(Voxel::ROT_Y, 90);
    v->calProject();
    const std::vector<uint32_t> bits = v->m_table;
    const std::vector<uint8_t> cells = v->m_projXY.cells;
    for (int angle : {0, 45, 360, -90}) {
        v->Voxel::rotate(Voxel::ROT_X, angle);
        EXPECT_EQ(v->m_table, bits);
        EXPECT_EQ(v->m_projXY.cells, cells);
        EXPECT_EQ(v->m_rotMatrix, bvmesh::Matrix4::identity) << angle;
    }
}

// ---------------------------------------------------------------------------
// Projections

TEST(VoxelProject, HalfAndFullProjectionsMatchIndependentCount)
{
    // Recomputes the projections from the plain voxel list, without the class's own loops. The low
    // density leaves gaps in the projections; a dense grid would fill nearly every cell and hide
    // mistakes in the layout.
    for (unsigned seed : {1u, 2u, 3u}) {
        auto v = randomItem(5, 4, 3, seed, 0.15);
        v->calProject();
        const int X = 5, Y = 4, Z = 3;
        const Coords filled = filledVoxels(*v);
        // Expected cells per half: plane, axis split and half.
        struct Half {
            int plane;  // 0 XY, 1 YZ, 2 ZX
            int axis;   // the axis that is halved
            bool upper;
        };
        // This is the order of m_projHalf: lower and upper x on YZ, upper and lower z on XY, lower
        // and upper y on ZX. The z pair has its upper half first, unlike the other two.
        const Half halves[6] = {{1, 0, false}, {1, 0, true}, {0, 2, true}, {0, 2, false}, {2, 1, false}, {2, 1, true}};
        const int sizes[3] = {X, Y, Z};
        for (int h = 0; h < 6; ++h) {
            // A set is used because several voxels in one line of sight fall on the same cell,
            // which counts once for both the count and the centre.
            std::set<int> cells;
            double sumA = 0, sumB = 0;
            for (const auto& c : filled) {
                const int n = sizes[halves[h].axis], v2 = c[size_t(halves[h].axis)];
                // Index n / 2 passes both tests, so the halves overlap by one layer even when the
                // size is even. With n = 4 the lower half keeps 0, 1, 2 and the upper half 2, 3;
                // with n = 3 the shared layer is 1.
                if (halves[h].upper ? v2 < n / 2 : v2 > n / 2)
                    continue;
                int cell;
                // XY cells run x-fastest, YZ cells y-fastest and ZX cells z-fastest. That is why
                // the ZX projection has X rows and Z columns.
                if (halves[h].plane == 0)
                    cell = c[0] + X * c[1];
                else if (halves[h].plane == 1)
                    cell = c[1] + Y * c[2];
                else
                    cell = c[2] + Z * c[0];
                cells.insert(cell);
            }
            const packing3D::voxelProject_t& p = v->m_projHalf[h];
            EXPECT_EQ(p.plane, halves[h].plane);
            EXPECT_EQ(p.count, int(cells.size())) << "half " << h;
            for (int cell : cells) {
                EXPECT_EQ(p.cells[size_t(cell)], 1) << "half " << h << " cell " << cell;
                if (halves[h].plane == 0) {
                    sumA += cell % X;
                    sumB += cell / X;
                } else if (halves[h].plane == 1) {
                    sumA += cell % Y;
                    sumB += cell / Y;
                } else {
                    // On the ZX plane the quotient is x and the remainder z, the reverse of what
                    // the other two branches do with their first and second axes.
                    sumA += cell / Z;  // x
                    sumB += cell % Z;  // z
                }
            }
            // A half without cells has no mean; dividing by its size would give NaN.
            if (!cells.empty()) {
                // The centre is the mean of the distinct cell indices, in voxels and not in
                // millimetres, and its component across the plane is 0.
                const float a = float(sumA / cells.size()), b = float(sumB / cells.size());
                const bvmesh::Vector3 want = halves[h].plane == 0   ? bvmesh::Vector3(a, b, 0)
                                             : halves[h].plane == 1 ? bvmesh::Vector3(0, a, b)
                                                                    : bvmesh::Vector3(a, 0, b);
                EXPECT_NEAR(p.center.x, want.x, 1e-5);
                EXPECT_NEAR(p.center.y, want.y, 1e-5);
                EXPECT_NEAR(p.center.z, want.z, 1e-5);
                EXPECT_FLOAT_EQ(p.fillRatio, float(cells.size()) / float(p.area));
            }
        }
        // Full projections are the unions of their halves.
        struct Full {
            const packing3D::voxelProject_t* p;
            // Positions in m_projHalf of the two halves that make up the full projection, such as
            // 2 and 3 for XY.
            int a, b;
        };
        for (const Full& f : {Full{&v->m_projXY, 2, 3}, Full{&v->m_projYZ, 0, 1}, Full{&v->m_projZX, 4, 5}}) {
            int count = 0;
            for (size_t i = 0; i < f.p->cells.size(); ++i) {
                // Cells hold 0 or 1, so a bitwise or gives the union and cells in the shared
                // middle layer are not counted twice.
                const int want = v->m_projHalf[f.a].cells[i] | v->m_projHalf[f.b].cells[i];
                EXPECT_EQ(f.p->cells[i], want);
                count += want;
            }
            EXPECT_EQ(f.p->count, count);
        }
        EXPECT_EQ(v->m_projXY.rows, Y);
        EXPECT_EQ(v->m_projXY.cols, X);
        EXPECT_EQ(v->m_projZX.rows, X);
        EXPECT_EQ(v->m_projZX.cols, Z);
        // The aspect is columns over rows: the YZ projection has y along its columns and z along
        // its rows.
        EXPECT_FLOAT_EQ(v->m_projYZ.aspect, float(Y) / float(Z));
    }
}

TEST(VoxelProject, MiddleIndexBelongsToBothHalves)
{
    // Size 5: voxel at z = 2 shows in both XY halves; size 1 along x: both YZ halves.
    auto v = makeItem(1, 2, 5, 1.0f, [](int, int y, int z) { return y == 1 && z == 2; });
    v->calProject();
    // With size 5 the middle is 5 / 2 = 2, and with size 1 it is 0, so the single voxel passes
    // both the lower and the upper test on each of the two axes.
    EXPECT_EQ(v->m_projHalf[2].count, 1);
    EXPECT_EQ(v->m_projHalf[3].count, 1);
    EXPECT_EQ(v->m_projHalf[0].count, 1);
    EXPECT_EQ(v->m_projHalf[1].count, 1);
    EXPECT_EQ(v->m_projXY.center, bvmesh::Vector3(0, 1, 0));
}

TEST(VoxelProject, EmptyGridGivesZeroCounts)
{
    auto v = makeItem(3, 3, 3, 1.0f, [](int, int, int) { return false; });
    // Filling a grid without any voxels must succeed and add nothing, since every ray from an
    // empty voxel leaves the grid unblocked.
    EXPECT_TRUE(v->fillInner(true));
    for (const auto& p : v->m_projHalf) {
        EXPECT_EQ(p.count, 0);
        EXPECT_EQ(p.fillRatio, 0.0f);
        EXPECT_EQ(p.aspect, 0.0f);
    }
    EXPECT_EQ(v->m_projXY.count, 0);
    EXPECT_EQ(v->m_projXY.center, bvmesh::Vector3(0, 0, 0));
    EXPECT_EQ(v->m_filledCount, 0);

    Voxel none;  // no cells at all: no division by zero rows
    none.calProject();
    EXPECT_EQ(none.m_projXY.aspect, 0.0f);
    EXPECT_EQ(none.m_projXY.fillRatio, 0.0f);
}

// ---------------------------------------------------------------------------
// Interior fill and free degrees

TEST(VoxelFill, ClosedHollowBoxBecomesSolid)
{
    auto v = makeItem(6, 5, 4, 1.0f, [](int x, int y, int z) {
        return x == 0 || y == 0 || z == 0 || x == 5 || y == 4 || z == 3;
    });
    // The shell has 120 - 4 * 3 * 2 = 96 voxels, so 24 are left to fill. The checks after
    // fillInner also show that it refreshes the count and the rate itself.
    EXPECT_LT(v->m_filledCount, 120);
    EXPECT_TRUE(v->fillInner(false));
    EXPECT_EQ(v->m_filledCount, 120);
    EXPECT_FLOAT_EQ(v->m_fillRate, 1.0f);
    EXPECT_EQ(v->m_freeDegreeKinds, 1);
}

TEST(VoxelFill, BorderVoxelIsNeverEnclosed)
{
    // A ring in the XY plane: the centre column is enclosed in x and y but open along z.
    auto v = makeItem(3, 3, 1, 1.0f, [](int x, int y, int) { return !(x == 1 && y == 1); });
    v->fillInner(true);
    EXPECT_FALSE(bitAt(*v, 1, 1, 0));
    // The entry is the number of free rays, 2 here, at index 1 + 1 * 3 = 4. Both free rays run
    // along z, where the single layer lies on the border.
    EXPECT_EQ(v->m_freeDegree[4], 2);  // four of six rays blocked
}

TEST(VoxelFill, CupCrossSectionsBelowTheLimitAreFilled)
{
    // Cups with one-voxel walls, open at the top. At 1 mm the limit is 625
    // voxels per cross-section: a 24 x 24 hollow (576) is closed, 26 x 26 (676) is not.
    for (int inner : {24, 26}) {
        const int n = inner + 2;
        auto v = makeItem(n, n, 4, 1.0f, [n](int x, int y, int z) {
            return x == 0 || y == 0 || z == 0 || x == n - 1 || y == n - 1;
        });
        // makeItem has already counted the voxels, so this is the number before filling and serves
        // as the expected value when the hollow stays open.
        const int walls = v->m_filledCount;
        v->fillInner(true);
        if (inner * inner < 625) {
            EXPECT_EQ(v->m_filledCount, n * n * 4) << inner;
            EXPECT_EQ(v->m_openDir, bvmesh::Vector3(0, 0, 1));
            // The blind volume is the number of voxels filled plus the grid size along that
            // direction. For the 24 x 24 hollow, three layers are filled above the floor: 576 * 3
            // + 4 = 1732. When nothing is filled it stays 0 without the added size.
            EXPECT_EQ(v->m_blindVolume[5], int64_t(inner) * inner * 3 + 4);  // + Z
        } else {
            EXPECT_EQ(v->m_filledCount, walls) << inner;
            EXPECT_EQ(v->m_openDir, bvmesh::Vector3(0, 0, 0));
            EXPECT_EQ(v->m_blindVolume[5], 0);
        }
    }
}

TEST(VoxelFill, LimitScalesWithVoxelSize)
{
    // At 2 mm the limit is 312 voxels: an 18 x 18 hollow (324) stays open.
    auto v = makeItem(20, 20, 3, 2.0f, [](int x, int y, int z) {
        return x == 0 || y == 0 || z == 0 || x == 19 || y == 19;
    });
    const int walls = v->m_filledCount;
    v->fillInner(true);
    EXPECT_EQ(v->m_filledCount, walls);
}

TEST(VoxelFill, EqualBlindTotalsPreferTheLargerDirection)
{
    // Solid 5^3 block with one-voxel pits from the top and from the bottom.
    auto v = makeItem(5, 5, 5, 1.0f, [](int x, int y, int z) { return !(x == 2 && y == 2 && (z == 0 || z == 4)); });
    v->fillInner(true);
    EXPECT_EQ(v->m_filledCount, 125);
    // Entry 4 belongs to -z and entry 5 to +z. Each pit is one voxel and the grid is 5 high, so
    // both totals are 6 and the later entry decides the opening.
    EXPECT_EQ(v->m_blindVolume[4], 1 + 5);
    EXPECT_EQ(v->m_blindVolume[5], 1 + 5);
    EXPECT_EQ(v->m_openDir, bvmesh::Vector3(0, 0, 1));
}

TEST(VoxelFill, TunnelOpenAtBothEndsStaysEmpty)
{
    // The tunnel's cross-section is a single voxel, far below the fill limit. It stays empty
    // because it is open at both ends, so neither side acts as a floor.
    auto v = makeItem(5, 3, 3, 1.0f, [](int, int y, int z) { return !(y == 1 && z == 1); });
    v->fillInner(true);
    for (int x = 0; x < 5; ++x) {
        EXPECT_FALSE(bitAt(*v, x, 1, 1));
        // Four rays hit the walls and the two along x leave the grid, which gives degree 2 in each
        // voxel of the tunnel.
        EXPECT_EQ(v->m_freeDegree[size_t(v->index(x, 1, 1))], 2);
    }
    EXPECT_EQ(v->m_freeDegreeKinds, 2);  // kind 6 always counts, plus degree 2
}

TEST(VoxelFill, FreeDegreeTables)
{
    auto v = makeItem(3, 1, 1, 1.0f, [](int x, int, int) { return x != 1; });
    std::vector<int> degrees;
    // Clearing the table first shows that getFreeDegree builds it anew and does not rely on an
    // earlier call.
    v->m_freeDegree.clear();
    EXPECT_EQ(v->getFreeDegree(degrees), 1);  // 2 of 6 rays blocked: degree 6
    // The middle voxel has four free rays but is given 6, not 4. In the vector handed to the
    // caller the filled voxels carry 6 as well, while m_freeDegree marks them with FILLED_DEGREE,
    // which is 128.
    EXPECT_EQ(degrees, (std::vector<int>{6, 6, 6}));
    EXPECT_EQ(v->m_freeDegree[0], Voxel::FILLED_DEGREE);

    v->getFreeDegree2();
    EXPECT_EQ(v->m_freeDegree, (std::vector<uint8_t>{128, 6, 128}));
}

// ---------------------------------------------------------------------------
// Pack items

TEST(PackItem, QuarterTurnMustFitTheContainer)
{
    auto item = packing_test::makeSolidItem(10, 20, 3);
    // After this turn the item would be 20 long in x, and the comparison with the container is
    // strict, so an item exactly as long as the container is refused. A refusal leaves both the
    // sizes and the accumulated rotation as they were.
    EXPECT_FALSE(item->rotate(Voxel::ROT_Z, 90, 20, 15, 10));  // 20 < 20 fails
    EXPECT_EQ(item->m_sizeX, 10);
    EXPECT_EQ(item->m_totalRot, bvmesh::Matrix4::identity);
    // A half turn keeps the sizes, so it succeeds even in a container of 1 x 1 x 1 that could
    // never hold the item.
    EXPECT_TRUE(item->rotate(Voxel::ROT_Z, 180, 1, 1, 1));  // half turns are not tested
    EXPECT_TRUE(item->rotate(Voxel::ROT_Z, 90, 25, 15, 10));
    EXPECT_EQ(item->m_sizeX, 20);
    EXPECT_EQ(item->m_sizeY, 10);
    EXPECT_EQ(item->m_rotAxis, Voxel::ROT_Z);
    EXPECT_EQ(item->m_rotAngle, 90);

    struct Case {
        Voxel::ROT_AXIS axis;
        int cx, cy, cz;
        bool fits;
    };
    // Item 10 x 20 x 3: about y needs sizeZ < cx and sizeX < cz; about x sizeZ < cy and sizeY < cz.
    for (const Case& c : {Case{Voxel::ROT_Y, 4, 1, 11, true}, Case{Voxel::ROT_Y, 3, 1, 11, false},
                          Case{Voxel::ROT_Y, 4, 1, 10, false}, Case{Voxel::ROT_X, 1, 4, 21, true},
                          Case{Voxel::ROT_X, 1, 4, 20, false}}) {
        auto fresh = packing_test::makeSolidItem(10, 20, 3);
        EXPECT_EQ(fresh->rotate(c.axis, 270, c.cx, c.cy, c.cz), c.fits) << c.axis << " " << c.cx << c.cy << c.cz;
    }
}

TEST(PackItem, TotalRotationAccumulatesAndTurnsTheOpening)
{
    auto item = randomItem(4, 3, 2, 17);
    item->m_openDir = bvmesh::Vector3(0, 0, 1);
    ASSERT_TRUE(item->rotate(Voxel::ROT_X, 90, 100, 100, 100));
    // A quarter turn about x takes (x, y, z) to (x, -z, y), so an opening towards +z ends up
    // facing -y. The turn about z below then takes -y to +x.
    EXPECT_EQ(item->m_openDir, bvmesh::Vector3(0, -1, 0));
    ASSERT_TRUE(item->rotate(Voxel::ROT_Z, 90, 100, 100, 100));
    // m_rotMatrix holds only the turn about z, and the literal matrix is the earlier turn about x.
    // The newer turn stands on the left; turns about different axes do not commute, so swapping
    // the two gives another result.
    const bvmesh::Matrix4 expected = item->m_rotMatrix.concatenate(
        bvmesh::Matrix4(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(item->m_totalRot, expected);
    EXPECT_EQ(item->m_openDir, bvmesh::Vector3(1, 0, 0));
    // Three more quarter turns about z and three about x undo everything.
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(item->rotate(Voxel::ROT_Z, 90, 100, 100, 100));
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(item->rotate(Voxel::ROT_X, 90, 100, 100, 100));
    EXPECT_EQ(item->m_totalRot, bvmesh::Matrix4::identity);
    EXPECT_EQ(item->m_openDir, bvmesh::Vector3(0, 0, 1));
}

TEST(PackItem, ProjectionsFollowTheirLayoutsAndAreNotUpdatedByTurns)
{
    // The only filled voxel sits in the far corner (2, 1, 3), so it falls on the last cell of each
    // projection: 5 of 6, 7 of 8 and 11 of 12. Three different edges make a swapped stride show.
    auto item = makeItem(3, 2, 4, 1.0f, [](int x, int y, int z) { return x == 2 && y == 1 && z == 3; });
    item->getPackItemXYZProject();
    ASSERT_EQ(item->m_xyProject.size(), 6u);
    ASSERT_EQ(item->m_yzProject.size(), 8u);
    ASSERT_EQ(item->m_xzProject.size(), 12u);
    EXPECT_EQ(std::count(item->m_xyProject.begin(), item->m_xyProject.end(), 1), 1);
    EXPECT_EQ(item->m_xyProject[2 + 1 * 3], 1);
    EXPECT_EQ(item->m_yzProject[1 + 3 * 2], 1);
    EXPECT_EQ(item->m_xzProject[3 + 2 * 4], 1);  // z fastest

    ASSERT_TRUE(item->rotate(Voxel::ROT_Z, 90, 10, 10, 10));
    // rotate leaves the projections stale, so getPackItemXYZProject has to be called again before
    // they are used with the new sizes.
    EXPECT_EQ(item->m_xyProject[2 + 1 * 3], 1);  // still the old orientation
    item->getPackItemXYZProject();
    EXPECT_EQ(item->m_xyProject.size(), 6u);
    // The turned grid is 2 x 3, so the row stride is now 2 and the cell is 0 + 2 * 2 = 4.
    EXPECT_EQ(item->m_xyProject[0 + 2 * 2], 1);  // (Y-1-y, x) = (0, 2)
}

TEST(PackItem, Defaults)
{
    // A new item may turn about all three axes and starts with an identity total rotation, onto
    // which rotate later multiplies each turn.
    PackItem item;
    EXPECT_EQ(item.m_material, 1);
    EXPECT_TRUE(item.isEnableRotX() && item.isEnableRotY() && item.isEnableRotZ());
    item.enableRotY(false);
    EXPECT_EQ(item.m_enableRotY, 0);
    EXPECT_FALSE(item.isEnableRotY());
    EXPECT_EQ(item.m_totalRot, bvmesh::Matrix4::identity);
    EXPECT_FALSE(item.m_isFixed);
}

// ---------------------------------------------------------------------------
// Run tables

TEST(PackBits, RunLengthTable)
{
    // The table is indexed directly by a 16-bit pattern and gives the length of its longest block
    // of ones, so it needs an entry for each value up to 0xFFFF.
    std::vector<int> table(packing3D::ONE_CNT_MAP_SIZE);
    packing3D::fillOneCntMap(table.data());
    // Blocks are not joined round the ends: 0x8001 has its two ones at opposite ends and gives 1,
    // not 2. Separate blocks are not added either, so 0xF00F gives 4.
    const std::map<int, int> known = {{0, 0},      {1, 1},       {3, 2},       {0x8001, 1}, {0xF00F, 4},
                                      {0xFFFF, 16}, {0x8000, 1},  {0x0FF0, 8},  {0xAAAA, 1}, {0x7FFF, 15},
                                      {0xFFFE, 15}};
    for (const auto& [v, n] : known)
        EXPECT_EQ(table[size_t(v)], n) << std::hex << v;
}

TEST(PackBits, PackCellsCombinesBytesIntoTopBits)
{
    std::mt19937 rng(8);
    // Large enough for the widest read below: 16 cells at stride 7 end at byte 15 * 7 = 105 of
    // 112.
    std::vector<unsigned char> bytes(16 * 7);
    for (int trial = 0; trial < 200; ++trial) {
        for (auto& b : bytes)
            b = rng() & 1u;
        for (int stride : {1, 7}) {
            for (int n = 1; n <= 16; ++n) {
                uint16_t want = 0;
                for (int i = 0; i < n; ++i)
                    want |= uint16_t(bytes[size_t(i * stride)] << (15 - i));
                ASSERT_EQ(packing3D::packCells(bytes.data(), stride, n), want) << n << " " << stride;
            }
        }
    }
    const unsigned char three[3] = {1, 0, 1};
    EXPECT_EQ(packing3D::packCells(three, 1, 3), 0xA000);
}

TEST(PackBits, RunsAreCutAtSixteenCellsAndEmptySegmentsDropped)
{
    std::vector<int> table(packing3D::ONE_CNT_MAP_SIZE);
    packing3D::fillOneCntMap(table.data());
    struct Case {
        int length;
        std::vector<int> nums;
    };
    // Rows are cut every 16 cells because a run's pattern has 16 bits. A row of 33 becomes 16, 16
    // and 1, and each item here has two such rows.
    for (const Case& c : {Case{16, {16}}, Case{17, {16, 1}}, Case{5, {5}}, Case{33, {16, 16, 1}}}) {
        auto item = packing_test::makeSolidItem(c.length, 2, 1);
        std::vector<packing3D::itemPosVal16_t> runs;
        packing3D::createItemRuns(*item, packing3D::PACKORDER_ROWS, 100, 50, table.data(), runs);
        ASSERT_EQ(runs.size(), c.nums.size() * 2) << c.length;
        // The runs come back sorted and not row by row, so lengths are compared as a multiset,
        // where order is ignored and repeats still count.
        std::multiset<int> nums;
        for (const auto& r : runs) {
            nums.insert(r.num);
            // The cells are aligned to the top: a run of 5 has the value 0xF800.
            EXPECT_EQ(r.val, (0xFFFFu << (16 - r.num)) & 0xFFFFu);
        }
        std::multiset<int> expected;
        for (int n : c.nums)
            expected.insert({n, n});  // one segment per row, two rows
        EXPECT_EQ(nums, expected) << c.length;
    }
    // A row without filled cells gives no run; an empty item none at all.
    auto rowGap = makeItem(5, 3, 1, 1.0f, [](int, int y, int) { return y != 1; });
    std::vector<packing3D::itemPosVal16_t> runs;
    packing3D::createItemRuns(*rowGap, packing3D::PACKORDER_ROWS, 10, 10, table.data(), runs);
    EXPECT_EQ(runs.size(), 2u);
    auto empty = makeItem(5, 3, 2, 1.0f, [](int, int, int) { return false; });
    // runs still holds the two entries from the call before, so this also shows that
    // createItemRuns empties its output first.
    packing3D::createItemRuns(*empty, packing3D::PACKORDER_ROWS, 10, 10, table.data(), runs);
    EXPECT_TRUE(runs.empty());
}

TEST(PackBits, RunsReproduceTheItemInContainerOffsets)
{
    // Re-painting every run into a container-sized map at its offset must give
    // back the item's cells, for x-runs and y-runs alike.
    std::vector<int> table(packing3D::ONE_CNT_MAP_SIZE);
    packing3D::fillOneCntMap(table.data());
    // Both 19 and 21 exceed 16, so runs are cut in either direction, and the different edges
    // expose a mix-up of x and y.
    auto item = randomItem(19, 21, 3, 77, 0.5);
    const std::vector<uint32_t> before = item->m_table;
    const int X = 40, Y = 30;
    for (auto order : {packing3D::PACKORDER_ROWS, packing3D::PACKORDER_ROW_STACK_Y}) {
        std::vector<packing3D::itemPosVal16_t> runs;
        packing3D::createItemRuns(*item, order, X, Y, table.data(), runs);
        // Building the runs must leave the item's table as it was, also for the order that walks
        // along y.
        EXPECT_EQ(item->m_table, before);
        // Neighbouring cells of an x-run are 1 apart in the container and those of a y-run a whole
        // row, 40 offsets here.
        const int step = packing3D::runsAlongY(order) ? X : 1;
        std::set<int> painted;
        for (const auto& r : runs) {
            for (int i = 0; i < r.num; ++i) {
                // A run may contain gaps. Its position is that of the first cell of the segment,
                // and only the bits set in val stand for filled cells.
                if (r.val & (0x8000u >> i)) {
                    // insert reports false for an offset that is already there, so this also
                    // checks that no cell is covered by two runs.
                    EXPECT_TRUE(painted.insert(r.pos + i * step).second);
                }
            }
        }
        std::set<int> expected;
        // Offsets use the container's strides, not the item's: voxel (1, 2, 1) is at 1 + 2 * 40 +
        // 1 * 40 * 30 = 1281.
        for (const auto& c : filledVoxels(*item))
            expected.insert(c[0] + c[1] * X + c[2] * X * Y);
        EXPECT_EQ(painted, expected) << order;
        // Sorted: longest block first, then more cells, then lower offset.
        for (size_t i = 1; i < runs.size(); ++i) {
            const auto& a = runs[i - 1];
            const auto& b = runs[i];
            const auto key = [&](const packing3D::itemPosVal16_t& r) {
                // Negating the first two values turns the ascending tuple order into longest block
                // first and more cells first, while the position still sorts upwards.
                return std::make_tuple(-table[r.val], -r.num, r.pos);
            };
            EXPECT_LE(key(a), key(b));
        }
    }
}

TEST(PackBits, LongestEqualRun)
{
    auto item = packing_test::makeSolidItem(6, 2, 1);
    // Read as two rows of six, the longest blocks are the three 2s in the first row and the last
    // three 3s in the second. Zeros do not count as a block, as the all-zero grid below shows.
    const unsigned char grid[12] = {1, 1, 2, 2, 2, 0, 3, 3, 0, 3, 3, 3};
    EXPECT_EQ(packing3D::longestEqualRun(grid, *item), 3);
    const unsigned char zeros[12] = {};
    EXPECT_EQ(packing3D::longestEqualRun(zeros, *item), 0);
}

// ---------------------------------------------------------------------------
// Voxelization

namespace {

std::shared_ptr<PackItem> voxelize(const std::shared_ptr<bvmesh::Mesh>& mesh, float s, bool fillBelow = false,
                                   const bvmesh::Matrix4& m = bvmesh::Matrix4::identity)
{
    // The box starts inverted and grows over the transformed vertices, not the original ones,
    // because the grid is laid out in the space after the transform.
    bvmesh::AABB box = bvmesh::AABB::invalid;
    for (const auto& v : mesh->vertices())
        box.merge(m * v);
    auto item = std::make_shared<PackItem>();
    // EXPECT does not end the helper on failure; the item is returned either way, and the calling
    // test's own checks go on.
    EXPECT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, m, box, s, item, true, fillBelow));
    return item;
}

}  // namespace

TEST(Voxelize, TenMillimetreCubeGivesItsSurfaceThenASolid)
{
    auto item = voxelize(packing_test::makeCubeMesh(10.0f), 1.0f);
    ASSERT_EQ(item->m_sizeX, 10);
    ASSERT_EQ(item->m_sizeY, 10);
    ASSERT_EQ(item->m_sizeZ, 10);
    EXPECT_EQ(item->m_boxSize, bvmesh::Vector3(10, 10, 10));
    for (int z = 0; z < 10; ++z) {
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                // The far faces lie at exactly 10 mm, the outer edge of the grid, and are drawn
                // into the last voxel, index 9. The 8 x 8 x 8 voxels inside stay empty until
                // fillInner closes them.
                const bool surface = x == 0 || y == 0 || z == 0 || x == 9 || y == 9 || z == 9;
                ASSERT_EQ(bitAt(*item, x, y, z), surface) << x << "," << y << "," << z;
            }
        }
    }
    item->fillInner(true);
    EXPECT_EQ(item->m_filledCount, 1000);
}

TEST(Voxelize, GridSizeRoundsUp)
{
    // The 10.5 mm edge needs an eleventh voxel, while the exact 3 mm edge must not gain a fourth.
    auto item = voxelize(packing_test::makeBoxMesh(bvmesh::Vector3(10.5f, 3.0f, 2.0f)), 1.0f);
    EXPECT_EQ(item->m_sizeX, 11);
    EXPECT_EQ(item->m_sizeY, 3);
}

TEST(Voxelize, PartsOfNoThicknessGetOneLayer)
{
    // A flat square plate lying at z = 3 mm and the same plate standing
    // upright: the box has no extent across the plate, yet the plate gets
    // one layer of voxels, all of it filled.
    struct Case {
        bvmesh::Vector3 size;
        int sx, sy, sz;
    };
    for (const Case& c : {Case{{25, 25, 0}, 25, 25, 1}, Case{{0, 25, 25}, 1, 25, 25}}) {
        // A box mesh with one zero edge has two coinciding faces, and its sides shrink to
        // triangles without area. The voxelizer has to cope with both.
        auto item = voxelize(packing_test::makeBoxMesh(c.size, bvmesh::Vector3(0, 0, 3)), 1.0f);
        ASSERT_EQ(item->m_sizeX, c.sx);
        ASSERT_EQ(item->m_sizeY, c.sy);
        ASSERT_EQ(item->m_sizeZ, c.sz);
        // The grid starts at the minimum corner of the box, so the plate at z = 3 still lies in
        // layer 0 and the grid is full.
        EXPECT_EQ(filledVoxels(*item).size(), 25u * 25u);
    }
    // A box of no extent at all is one voxel.
    auto dot = std::make_shared<PackItem>();
    const bvmesh::AABB point(bvmesh::Vector3(1, 1, 1), bvmesh::Vector3(1, 1, 1));
    EXPECT_TRUE(packing3D::Voxelizer::voxelizeMesh(packing_test::makeCubeMesh(0.0f, bvmesh::Vector3(1, 1, 1)),
                                                   bvmesh::Matrix4::identity, point, 1.0f, dot, true, false));
    EXPECT_EQ(dot->voxelCount(), 1);
    EXPECT_EQ(filledVoxels(*dot).size(), 1u);
}

TEST(Voxelize, TriangleOnAVoxelPlaneSetsOnlyTheUpperLayer)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    // The height 2.0 is exactly the boundary between layers 1 and 2, and only layer 2 may be set.
    // The box is larger than the triangle, so layer 2 is not the last one and the result does not
    // come from limiting at the grid's edge.
    mesh->vertices() = {{0.5f, 0.5f, 2.0f}, {3.5f, 0.5f, 2.0f}, {0.5f, 3.5f, 2.0f}};
    mesh->indices() = {0, 1, 2};
    auto item = std::make_shared<PackItem>();
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(4, 4, 4));
    ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
    const Coords filled = filledVoxels(*item);
    ASSERT_FALSE(filled.empty());
    for (const auto& c : filled)
        EXPECT_EQ(c[2], 2);
}

TEST(Voxelize, MeshWithoutTrianglesGivesAnEmptyGrid)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    // Two vertices without indices give the box an extent but nothing to draw. An empty grid is a
    // success, not an error, with and without filling below.
    mesh->vertices() = {{0, 0, 0}, {2, 2, 2}};
    auto item = std::make_shared<PackItem>();
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(2, 2, 2));
    for (bool fillBelow : {false, true}) {
        ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, 1.0f, item, true,
                                                       fillBelow));
        EXPECT_TRUE(filledVoxels(*item).empty());
    }
    // Indices naming missing vertices are skipped, not read.
    mesh->indices() = {0, 1, 7};
    EXPECT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
    EXPECT_TRUE(filledVoxels(*item).empty());
}

TEST(Voxelize, FillBelowFillsEveryColumnDownToTheFloor)
{
    auto item = makeItem(6, 6, 7, 1.0f, [](int x, int y, int z) { return x == 3 && y == 4 && z == 5; });
    packing3D::voxinfo_t info;
    // The grid sizes have to match the item's, since the column fill works on the bare table
    // passed beside them.
    info.gridX = info.gridY = 6;
    info.gridZ = 7;
    packing3D::CPUVoxelize::fillZVoxel2Max(item, item->m_table, info);
    // The fill starts at the highest set voxel, z = 5, and goes down to 0. Layer 6 above it and
    // the other 35 columns stay empty.
    EXPECT_EQ(filledVoxels(*item), (Coords{{3, 4, 0}, {3, 4, 1}, {3, 4, 2}, {3, 4, 3}, {3, 4, 4}, {3, 4, 5}}));

    // Through the voxelizer: a cube floating 3 mm above the platform.
    auto mesh = packing_test::makeCubeMesh(2.0f, bvmesh::Vector3(0, 0, 3));
    auto solid = std::make_shared<PackItem>();
    // The box reaches down to z = 0 although the cube starts at 3. With the cube's own box there
    // would be no layers below it to fill.
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(2, 2, 5));
    ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, 1.0f, solid, true, true));
    EXPECT_EQ(filledVoxels(*solid).size(), 2u * 2u * 5u);
}

TEST(Voxelize, EverySurfacePointOfASphereLandsInASetVoxel)
{
    // The 20 mm diameter is not a multiple of 0.7 mm, so the sphere's surface meets the voxel
    // planes at uneven places.
    const float r = 10.0f, s = 0.7f;
    auto mesh = packing_test::makeSphereMesh(r, bvmesh::Vector3(), 4);
    bvmesh::Matrix4 m = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(3.0f, 4.0f, 5.0f));
    bvmesh::AABB box = bvmesh::AABB::invalid;
    for (const auto& v : mesh->vertices())
        box.merge(m * v);
    auto item = std::make_shared<PackItem>();
    ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, m, box, s, item, true, false));

    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto& v = mesh->vertices();
    const auto& idx = mesh->indices();
    const size_t faces = idx.size() / 3;
    for (int sample = 0; sample < 100000; ++sample) {
        const size_t f = rng() % faces;
        float a = unit(rng), b = unit(rng);
        // Folds points from the far half of the unit square back into the triangle, so all three
        // weights stay at or above 0: 0.8 and 0.6 become 0.2 and 0.4.
        if (a + b > 1.0f) {
            a = 1.0f - a;
            b = 1.0f - b;
        }
        const bvmesh::Vector3 p = v[idx[3 * f]] * (1.0f - a - b) + v[idx[3 * f + 1]] * a + v[idx[3 * f + 2]] * b;
        const bvmesh::Vector3 q = (m * p) - box.min;
        // Where the box is an exact multiple of the voxel size, a point on its far face would get
        // an index one past the end; it belongs to the last voxel.
        const int x = std::min(int(q.x / s), item->m_sizeX - 1);
        const int y = std::min(int(q.y / s), item->m_sizeY - 1);
        const int z = std::min(int(q.z / s), item->m_sizeZ - 1);
        ASSERT_TRUE(bitAt(*item, std::max(x, 0), std::max(y, 0), std::max(z, 0)))
            << "sample " << sample << " at " << q.x << "," << q.y << "," << q.z;
    }
    // Conservative but tight: every set voxel touches the shell of the sphere.
    const bvmesh::Vector3 centre = bvmesh::Vector3(3, 4, 5) - box.min;
    // A voxel that touches the surface has its middle no farther away than half its space
    // diagonal, 0.7 * 1.732 / 2 = 0.61 mm here. The extra 0.1 mm allows for rounding and for the
    // flat faces lying slightly inside the sphere.
    const float halfDiagonal = s * std::sqrt(3.0f) / 2.0f;
    for (const auto& c : filledVoxels(*item)) {
        const bvmesh::Vector3 mid((c[0] + 0.5f) * s, (c[1] + 0.5f) * s, (c[2] + 0.5f) * s);
        EXPECT_LE(std::fabs(mid.distance(centre) - r), halfDiagonal + 0.1f);
    }
}

TEST(Voxelize, ContourStackDrawsWallsAndClosesBottomAndTop)
{
    auto slc = packing_test::makeSquareStack(10.0f, 5, 1.0f);
    auto item = std::make_shared<PackItem>();
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(10, 10, 5));
    ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(slc, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
    ASSERT_EQ(item->m_sizeZ, 5);
    for (int z = 0; z < 5; ++z) {
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool wall = x == 0 || y == 0 || x == 9 || y == 9;
                // In the middle layers only the outline is drawn. The first and last layers are
                // filled across, so the stack forms a closed shell like the surface of a mesh.
                const bool want = wall || z == 0 || z == 4;
                ASSERT_EQ(bitAt(*item, x, y, z), want) << x << "," << y << "," << z;
            }
        }
    }
}

TEST(Voxelize, OpenContourLeavesItsGapAndReportsOddCrossings)
{
    auto slc = std::make_shared<bvmesh::slc_data_t>();
    slc->thickness = 1.0f;
    // The last point does not repeat the first: the left side is not drawn.
    slc->layers = {{{{0, 0}, {6, 0}, {6, 6}, {0, 6}}}};
    auto item = std::make_shared<PackItem>();
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(6, 6, 1));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(slc, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
    const std::string out = testing::internal::GetCapturedStdout();
    // Without the left side, a row through the square meets only the right side. That single
    // crossing cannot be paired into an inside span, and its count of 1 is what gets printed.
    EXPECT_NE(out.find("points size error: 1\n"), std::string::npos) << out;
    EXPECT_FALSE(bitAt(*item, 0, 3, 0));
    // The right side lies at x = 6, on the edge of the grid, and is drawn in the last voxel, index
    // 5.
    EXPECT_TRUE(bitAt(*item, 5, 3, 0));
    EXPECT_TRUE(bitAt(*item, 2, 0, 0));
}

TEST(Voxelize, StopRequestEndsOneVoxelizationAndIsConsumed)
{
    auto mesh = packing_test::makeCubeMesh(4.0f);
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(4, 4, 4));
    auto item = std::make_shared<PackItem>();

    testing::internal::CaptureStdout();
    // Despite its name this call sets the request. The flag is a static member shared by all
    // voxelizations, so a request left standing would stop the next one, whichever test starts it.
    packing3D::Voxelizer::isForceStop(true);
    EXPECT_FALSE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CPUVoxelize: Force stop----1\n"), std::string::npos);
    EXPECT_NE(out.find("CPU Force Stop------1"), std::string::npos);
    EXPECT_FALSE(packing3D::CPUVoxelize::m_isCPUForceStop.load());
    EXPECT_EQ(item->m_sizeX, 4);  // sized and zeroed, nothing drawn
    EXPECT_TRUE(filledVoxels(*item).empty());

    // The same call now succeeds without anyone clearing the flag, because the stopped run has
    // already done so.
    EXPECT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
    EXPECT_FALSE(filledVoxels(*item).empty());

    // A contour pass consumes a request silently.
    auto slc = packing_test::makeSquareStack(4.0f, 3, 1.0f);
    // Setting the flag directly avoids the line that isForceStop prints, so the captured text
    // comes from the contour pass alone.
    packing3D::CPUVoxelize::m_isCPUForceStop.store(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(packing3D::Voxelizer::voxelizeMesh(slc, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("CPU Force Stop"), std::string::npos);
    EXPECT_FALSE(packing3D::CPUVoxelize::m_isCPUForceStop.load());
    EXPECT_TRUE(packing3D::Voxelizer::voxelizeMesh(slc, bvmesh::Matrix4::identity, box, 1.0f, item, true, false));
}

TEST(Voxelize, SupportMeshGoesIntoTheSameGrid)
{
    auto model = packing_test::makeCubeMesh(2.0f, bvmesh::Vector3(0, 0, 2));
    auto support = packing_test::makeBoxMesh(bvmesh::Vector3(1, 1, 2));
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(2, 2, 4));
    auto item = std::make_shared<PackItem>();
    // Model and support each have their own matrix but share one box and one grid. The shifted
    // support spans 0.5 to 1.5 mm in x and y, so it reaches into both voxels on each axis.
    ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(model, bvmesh::Matrix4::identity, support,
                                                   bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.5f, 0.5f, 0)),
                                                   box, 1.0f, item, true, false));
    EXPECT_TRUE(bitAt(*item, 0, 0, 0));  // support column from (0.5, 0.5) to (1.5, 1.5)
    EXPECT_TRUE(bitAt(*item, 1, 1, 1));
    EXPECT_TRUE(bitAt(*item, 0, 0, 3));  // model
    auto slcItem = std::make_shared<PackItem>();
    // Two 1 mm layers from z = 2 take the same place as the model cube, so voxel (1, 1, 3) comes
    // from the stack and (0, 0, 0) from the support mesh.
    auto slc = packing_test::makeSquareStack(2.0f, 2, 1.0f, 2.0f);
    ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(slc, bvmesh::Matrix4::identity, support, bvmesh::Matrix4::identity,
                                                   box, 1.0f, slcItem, true, false));
    EXPECT_TRUE(bitAt(*slcItem, 0, 0, 0));
    EXPECT_TRUE(bitAt(*slcItem, 1, 1, 3));
}

TEST(Voxelize, RefusesBadVoxelSizesAndOversizeBoxes)
{
    auto mesh = packing_test::makeCubeMesh(260.0f);
    auto slc = packing_test::makeSquareStack(4.0f, 3, 1.0f);
    struct Case {
        bvmesh::AABB box;
        float s;
        const char* why;
    };
    const Case cases[] = {
        {bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(260, 260, 260)), 0.2f, "260 mm at 0.2 mm"},
        {bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(4, 4, 4)), 0.0f, "zero voxel size"},
        {bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(4, 4, 4)), -1.0f, "negative voxel size"},
        {bvmesh::AABB::invalid, 1.0f, "inverted box"},
    };
    // Each case goes through both the mesh and the contour overload with the same item. The first
    // is too large at 1300 voxels per edge; the last has its minimum above its maximum and so
    // negative extents.
    for (const Case& c : cases) {
        auto item = std::make_shared<PackItem>();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, c.box, c.s, item, true, false))
            << c.why;
        EXPECT_FALSE(packing3D::Voxelizer::voxelizeMesh(slc, bvmesh::Matrix4::identity, c.box, c.s, item, true, false))
            << c.why;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("voxel----init failed"), std::string::npos) << c.why;
        // The item must be left without a table, so a caller that overlooks the false result finds
        // no voxels.
        EXPECT_TRUE(item->m_table.empty()) << c.why;
    }
    std::shared_ptr<PackItem> none;
    testing::internal::CaptureStdout();
    // Box and voxel size are valid here, which leaves the null target as the only cause of the
    // refusal. The capture just keeps the message out of the test log.
    EXPECT_FALSE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, cases[1].box, 1.0f, none, true,
                                                    false));
    testing::internal::GetCapturedStdout();
}
