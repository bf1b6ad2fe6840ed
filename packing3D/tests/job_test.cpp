// The packing job: pre-pass parking and turning, the single pass and the
// randomised search with its criteria, progress, reproducible seeds and the
// properties of packed layouts of random item sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "packing3D/Packing.h"
#include "packing3D/Voxelizer.h"
#include "support/PackFixtures.h"

using packing3D::i32Vec3_t;
using packing3D::PackItem;
using packing3D::Packing;
using packing3D::packProgress_t;
using packing3D::packResult_t;
using packing_test::makeItem;
using packing_test::makeSolidItem;

namespace {

using ItemPtr = std::shared_ptr<PackItem>;

// Collects the reports by value in the order they arrive. The callback is a plain function
// pointer, so record is static and finds its log through the user pointer, which is cast unchecked
// and must point to a live ProgressLog.
struct ProgressLog {
    std::vector<packProgress_t> reports;
    static void record(packProgress_t p, void* user) { static_cast<ProgressLog*>(user)->reports.push_back(p); }
};

// Clears all three turn flags. Tests that read m_sizeX and m_sizeY as the placed footprint rely on
// this, because a turn during packing would swap the sizes. Call it before the solver gets the
// item.
void forbidTurns(const ItemPtr& item)
{
    item->m_enableRotX = item->m_enableRotY = item->m_enableRotZ = 0;
}

// Linear search by item id. The pointer goes into m_results, so it is valid only until that vector
// changes, and nullptr means that the item got no result at all, not that it was parked by a pass.
const packResult_t* resultFor(const Packing& solver, uint32_t id)
{
    for (const packResult_t& r : solver.m_results)
        if (r.id == id)
            return &r;
    return nullptr;
}

// Counts occurrences rather than lines: the search resumes one character after each hit, so two
// hits on one line count twice and overlapping ones count too ("aa" in "aaa" gives 2).
int countLines(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Refused jobs

TEST(PackingJob, NothingToPackReturnsFalseWithoutProgress)
{
    // One log serves both refused jobs, so the check for no reports at the end of the test covers
    // the two of them.
    ProgressLog log;
    Packing empty({}, 50.0f, 50.0f, 10.0f, 1.0f, false, true);
    EXPECT_FALSE(empty.doPackZ0(3, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_FILL_RATE, &ProgressLog::record,
                                &log, 0.0f, 1.0f));
    // The pack order is stored even though the job is refused.
    EXPECT_EQ(empty.m_packOrder, packing3D::PACKORDER_ROWS);

    // A container without cells (a voxel size of zero is refused).
    Packing noCells({makeSolidItem(2, 2, 2)}, 50.0f, 50.0f, 10.0f, 0.0f, false, true);
    EXPECT_FALSE(noCells.doPackZ0(1, packing3D::PACKORDER_COLUMNS, packing3D::PACKINGSLN_FILL_RATE,
                                  &ProgressLog::record, &log, 0.0f, 1.0f));
    EXPECT_TRUE(log.reports.empty());
    EXPECT_TRUE(noCells.m_results.empty());
}

// ---------------------------------------------------------------------------
// Pre-pass

TEST(PackingJob, ItemsThatCanNeverFitAreParkedBeforeThePasses)
{
    // 45 cells exceed every side of a 40 x 40 x 10 container; an item taller
    // than the container that may turn neither about x nor y is parked too.
    for (int count : {1, 3}) {
        // One count runs the single pass and the other the search. Both must park the same items
        // at the same places.
        SCOPED_TRACE(count);
        auto cube = makeSolidItem(5, 5, 5);
        auto huge = makeSolidItem(45, 5, 5);
        auto tall = makeSolidItem(4, 4, 15);
        tall->m_enableRotX = tall->m_enableRotY = 0;
        auto tallTurnable = makeSolidItem(4, 4, 15);
        tallTurnable->m_enableRotY = 0;
        std::vector<ItemPtr> items{cube, huge, tall, tallTurnable};
        // The ids equal the list positions, which lets resultFor tell the four items apart and
        // gives the 1 and 2 in the expected parking rows below.
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->m_itemId = uint16_t(i);
        Packing solver(items, 40.0f, 40.0f, 10.0f, 1.0f, false, false);
        solver.setRandomSeed(3);
        ASSERT_TRUE(solver.doPackZ0(count, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_FILL_RATE, nullptr,
                                    nullptr, 0.0f, 1.0f));

        // Parking puts an item at x = -10 - its x size and y = -10 - its list position - its y
        // size. Here that is -10 - 45 = -55 and -10 - 1 - 5 = -16, so both coordinates are
        // negative, which is how a parked item is recognised.
        EXPECT_EQ(huge->m_packPos.x, -10 - 45);
        EXPECT_EQ(huge->m_packPos.y, -10 - 1 - 5);
        EXPECT_EQ(huge->m_packPos.z, 0);
        EXPECT_EQ(tall->m_packPos.x, -10 - 4);
        EXPECT_EQ(tall->m_packPos.y, -10 - 2 - 4);
        // Items parked by the pre-pass get no result entry. This differs from items that a pass
        // fails to place, which are listed with a negative position.
        EXPECT_EQ(resultFor(solver, 1), nullptr);
        EXPECT_EQ(resultFor(solver, 2), nullptr);
        EXPECT_NE(resultFor(solver, 0), nullptr);
        EXPECT_NE(resultFor(solver, 3), nullptr);  // entered the order
        EXPECT_EQ(solver.m_results.size(), 2u);
        // The flag covers pre-pass parking too, although neither of the parked items appears in
        // m_results.
        EXPECT_TRUE(solver.m_hasOuterItem);
    }
}

TEST(PackingJob, ItemWiderThanTheContainerIsTurnedAboutZFirst)
{
    // The grid is 50 cells long with 45 of them filled, so grid and filled part both exceed the 40
    // cells along x, while either fits the 60 along y.
    auto wide = makeItem(50, 8, 3, 1.0f, [](int x, int, int) { return x < 45; });
    forbidTurns(wide);
    // Must follow forbidTurns, which would clear it again. The z turn is then the only one the
    // solver may use on this item.
    wide->m_enableRotZ = 1;
    auto small = makeSolidItem(3, 3, 3);
    forbidTurns(small);
    Packing solver({wide, small}, 40.0f, 60.0f, 10.0f, 1.0f, false, false);
    ASSERT_TRUE(solver.doPackZ0(1, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_FILL_RATE, nullptr, nullptr,
                                0.0f, 1.0f));
    // The item is turned in place: its grid of 50 x 8 becomes 8 x 50.
    EXPECT_EQ(wide->m_sizeX, 8);
    EXPECT_EQ(wide->m_sizeY, 50);
    // The pre-pass uses up the permission, so the passes cannot turn the item about z again and
    // bring the long side back across x.
    EXPECT_EQ(wide->m_enableRotZ, 0);
    EXPECT_GE(wide->m_packPos.x, 0);
    EXPECT_GE(wide->m_packPos.y, 0);
    ASSERT_EQ(solver.m_results.size(), 2u);
    // The result carries the quarter turn about z.
    const bvmesh::Matrix4 turn(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // Read by rows, the matrix sends (x, y) to (-y, x), so the long x axis ends up along y. The
    // result is taken by position because this test assigns no ids.
    EXPECT_EQ(solver.m_results[0].matrix, turn);
    EXPECT_FALSE(solver.m_hasOuterItem);
}

// ---------------------------------------------------------------------------
// Passes, criteria and progress

TEST(PackingJob, SinglePassReportsEveryItemThenTheEnd)
{
    std::vector<ItemPtr> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(makeSolidItem(6, 6, 3));
    Packing solver(items, 40.0f, 40.0f, 10.0f, 1.0f, false, false);
    solver.setRandomSeed(1);
    ProgressLog log;
    ASSERT_TRUE(solver.doPackZ0(1, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_FILL_RATE, &ProgressLog::record,
                                &log, 0.2f, 0.6f));
    // For a single pass the total is the number of items.
    EXPECT_EQ(solver.m_totalNum, 4);
    // The first item is put at the origin without a report; the others are
    // reported after their insertion, then the job ends at the range's end.
    ASSERT_EQ(log.reports.size(), 4u);
    // The reports lag the items by one: report 0 comes after the second item and says done = 2.
    // With the range 0.2 to 0.6 the three values are 0.3, 0.4 and 0.5.
    for (int k = 1; k < 4; ++k) {
        const packProgress_t& p = log.reports[size_t(k - 1)];
        EXPECT_EQ(p.pass, 0);
        EXPECT_EQ(p.done, k + 1);
        EXPECT_FLOAT_EQ(p.progress, float(k) / 4.0f * 0.4f + 0.2f);
    }
    EXPECT_FLOAT_EQ(log.reports.back().progress, 0.6f);
    // The closing report carries the requested number of passes, here 1, instead of the index of
    // the last pass, which was 0.
    EXPECT_EQ(log.reports.back().pass, 1);
    EXPECT_EQ(log.reports.back().done, 4);
    EXPECT_FALSE(solver.m_hasOuterItem);
    EXPECT_EQ(solver.m_results.size(), 4u);
}

TEST(PackingJob, FlatPlateIsPackedBesideTheCubesNotOnThem)
{
    // A 25 x 25 mm plate of no thickness and two 10 mm cubes, voxelized at
    // 1 mm and made solid as the layout does.
    const std::vector<std::shared_ptr<bvmesh::Mesh>> meshes = {
        packing_test::makeCubeMesh(10.0f), packing_test::makeBoxMesh(bvmesh::Vector3(25, 25, 0)),
        packing_test::makeCubeMesh(10.0f, bvmesh::Vector3(40, 0, 0))};
    for (packing3D::PACKORDER packOrder : {packing3D::PACKORDER_ROWS, packing3D::PACKORDER_COLUMNS}) {
        // Items are built anew for each order, since packing writes positions into them and may
        // turn them.
        std::vector<ItemPtr> items;
        for (size_t i = 0; i < meshes.size(); ++i) {
            auto item = std::make_shared<PackItem>();
            ASSERT_TRUE(packing3D::Voxelizer::voxelizeMesh(meshes[i], bvmesh::Matrix4::identity,
                                                           meshes[i]->getAABB(), 1.0f, item, true, false));
            // Voxelizing yields only the surface cells. Filling the inside makes the cubes solid.
            item->fillInner(true);
            item->m_itemId = uint16_t(i);
            forbidTurns(item);
            items.push_back(item);
        }
        // A mesh without thickness must still take one layer of cells. With none, the plate would
        // occupy nothing and the footprint test below would prove nothing.
        ASSERT_EQ(items[1]->m_sizeZ, 1);
        Packing solver(items, 60.0f, 40.0f, 20.0f, 1.0f, false, true);
        solver.setRandomSeed(3);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(
            solver.doPackZ0(1, packOrder, packing3D::PACKINGSLN_FILL_RATE, nullptr, nullptr, 0.0f, 1.0f));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(solver.m_results.size(), 3u);
        // Footprints in cells, from the results and the (unturned) sizes.
        std::vector<std::array<int, 4>> boxes;
        for (const packResult_t& r : solver.m_results) {
            const PackItem& item = *items[r.id];
            // A parked item has negative coordinates and would trivially overlap nothing, so all
            // three must really be on the platform.
            ASSERT_GE(r.x, 0.0f);
            ASSERT_GE(r.y, 0.0f);
            // At 1 mm per voxel a position in mm is also a cell index. Each entry is {x0, y0, x1,
            // y1} with the upper ends exclusive.
            boxes.push_back({int(r.x), int(r.y), int(r.x) + item.m_sizeX, int(r.y) + item.m_sizeY});
        }
        // Two footprints are disjoint if they are separated along x or along y. For {0, 0, 10, 10}
        // and {11, 0, 36, 25} the first test holds, as 10 <= 11. Equal ends are accepted, so this
        // checks overlap and not the gap between items.
        for (size_t a = 0; a < boxes.size(); ++a)
            for (size_t b = a + 1; b < boxes.size(); ++b)
                EXPECT_TRUE(boxes[a][2] <= boxes[b][0] || boxes[b][2] <= boxes[a][0] ||
                            boxes[a][3] <= boxes[b][1] || boxes[b][3] <= boxes[a][1])
                    << "footprints " << a << " and " << b << " overlap, order " << int(packOrder);
    }
}

TEST(PackingJob, FillRateSearchStopsOnceEveryItemIsPlaced)
{
    std::vector<ItemPtr> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(makeSolidItem(5, 5, 3));
    Packing solver(items, 40.0f, 40.0f, 10.0f, 1.0f, false, false);
    solver.setRandomSeed(2);
    ProgressLog log;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(solver.doPackZ0(2, packing3D::PACKORDER_COLUMNS, packing3D::PACKINGSLN_FILL_RATE,
                                &ProgressLog::record, &log, 0.0f, 1.0f));
    const std::string out = testing::internal::GetCapturedStdout();
    // The solver prints this text once per pass, so counting it counts the passes that ran.
    EXPECT_EQ(countLines(out, "totalNum:"), 1);  // one pass only
    // The total is 15 for three items although one pass was enough, so it is not a count of the
    // items placed.
    EXPECT_EQ(solver.m_totalNum, 5 * 3);
    ASSERT_FALSE(log.reports.empty());
    // Written as i + 1 < size so that the last report is left out without subtracting from an
    // unsigned size.
    for (size_t i = 0; i + 1 < log.reports.size(); ++i)
        EXPECT_EQ(log.reports[i].pass, 0);
    // The end is reported as pass 2, the requested count, even though the search stopped after the
    // first pass. The progress likewise jumps to the end of the range.
    EXPECT_EQ(log.reports.back().pass, 2);
    EXPECT_FLOAT_EQ(log.reports.back().progress, 1.0f);
    EXPECT_FALSE(solver.m_hasOuterItem);
}

TEST(PackingJob, ExtentCriterionTakesAPassWithParkedItemsOnlyAsTheLastOne)
{
    // Two plates of which only one fits: every pass parks the second one.
    for (packing3D::PACKINGSLN sln : {packing3D::PACKINGSLN_MIN_X, packing3D::PACKINGSLN_MIN_Y}) {
        SCOPED_TRACE(int(sln));
        // Side by side the plates need 50 cells and the container has 30 in either direction. One
        // plate therefore stays out whatever order the search tries.
        auto a = makeSolidItem(25, 25, 4), b = makeSolidItem(25, 25, 4);
        forbidTurns(a);
        forbidTurns(b);
        Packing solver({a, b}, 30.0f, 30.0f, 10.0f, 1.0f, false, false);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(solver.doPackZ0(3, packing3D::PACKORDER_COLUMNS, sln, nullptr, nullptr, 0.0f, 1.0f));
        const std::string out = testing::internal::GetCapturedStdout();
        // Three passes in each phase; results were taken once, after the
        // last pass of the first phase.
        EXPECT_EQ(countLines(out, "totalNum:"), 6);
        // Each of the six passes leaves a plate out, yet the message appears once: it belongs to
        // taking over a result, not to running a pass.
        EXPECT_EQ(countLines(out, "out of platform item"), 1);
        // The plate that did not fit is listed as well, because it entered the order and was
        // parked by a pass.
        ASSERT_EQ(solver.m_results.size(), 2u);
        EXPECT_TRUE(solver.m_hasOuterItem);
    }
}

TEST(PackingJob, SecondPhaseNarrowsTheScanToTheBestArea)
{
    // Sizes are in cells. In the first case the used area is 30 * 40 = 1200, whose root 34.6 is
    // cut to 34, and one more gives 35. In the second the largest item side, 50, exceeds that and
    // becomes the limit, so the widest item can still be scanned. ROWS narrows x and COLUMNS
    // narrows y.
    struct Case {
        packing3D::PACKORDER order;
        int X, Y, bestX, bestY, maxSide;
        float voxel;
        int limitX, limitY;
    };
    const Case cases[] = {
        // 30 x 40 cells used of 100 x 100 at 0.5 mm: margin 40, sqrt(1200) + 1.
        {packing3D::PACKORDER_ROWS, 100, 100, 30, 40, 10, 0.5f, 35, 100},
        {packing3D::PACKORDER_ROWS, 100, 100, 30, 40, 50, 0.5f, 50, 100},
        {packing3D::PACKORDER_COLUMNS, 100, 100, 40, 30, 10, 0.5f, 100, 35},
        // Not more than the margin left along y: unchanged.
        {packing3D::PACKORDER_ROWS, 100, 100, 30, 70, 10, 0.5f, 100, 100},
        // The first limit reaches t = Y - margin: the root of area div t + 1.
        {packing3D::PACKORDER_ROWS, 100, 100, 100, 79, 5, 1.0f, 9, 100},
        // Other pack orders keep the limit.
        {packing3D::PACKORDER_ROW_PLAIN, 100, 100, 30, 40, 10, 0.5f, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.order) << " " << c.bestX << "x" << c.bestY << " " << c.maxSide);
        // The limit is changed in place, so it starts at the full container. Its z value must come
        // back untouched in every case.
        i32Vec3_t limit{c.X, c.Y, 10};
        Packing::narrowScanLimit(limit, c.X, c.Y, c.bestX, c.bestY, c.maxSide, c.voxel, c.order);
        EXPECT_EQ(limit.x, c.limitX);
        EXPECT_EQ(limit.y, c.limitY);
        EXPECT_EQ(limit.z, 10);
    }
}

TEST(PackingJob, StopRequestEndsTheSearchUntilTheNextSetUp)
{
    auto item = makeSolidItem(5, 5, 5);
    Packing solver({item}, 40.0f, 40.0f, 10.0f, 1.0f, false, false);
    // The request is made before the job starts and must outlast the call to doPackZ0, which does
    // not clear it.
    solver.stopPacking();
    testing::internal::CaptureStdout();
    // A stopped job still returns true. False is kept for jobs that have nothing to pack or no
    // cells to pack into.
    ASSERT_TRUE(solver.doPackZ0(4, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_FILL_RATE, nullptr, nullptr,
                                0.0f, 1.0f));
    EXPECT_EQ(countLines(testing::internal::GetCapturedStdout(), "totalNum:"), 0);
    EXPECT_TRUE(solver.m_results.empty());
    EXPECT_TRUE(solver.m_hasOuterItem);  // nothing was placed

    // Setting up again withdraws the stop request. The same solver and the same item then pack
    // normally.
    solver.initPacking({item}, 40.0f, 40.0f, 10.0f, 1.0f, false, false);
    ASSERT_TRUE(solver.doPackZ0(4, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_FILL_RATE, nullptr, nullptr,
                                0.0f, 1.0f));
    ASSERT_EQ(solver.m_results.size(), 1u);
    EXPECT_FALSE(solver.m_hasOuterItem);
}

// ---------------------------------------------------------------------------
// Random item sets: properties of the kept layout

namespace {

struct Cell {
    int x, y, z;
};

// The item's filled cells in the orientation given by a total rotation,
// reconstructed from the unturned grid: cell centres turned by the matrix
// and moved back into the positive octant.
std::vector<Cell> turnedCells(const PackItem& original, const bvmesh::Matrix4& m, std::array<int, 3>& size)
{
    // Applies only the 3 x 3 part to a column vector. The translation is left out because the
    // placement comes from the result's x and y.
    const auto turn = [&m](float x, float y, float z) {
        return std::array<float, 3>{m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z,
                                    m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z,
                                    m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z};
    };
    // The sign of each turned extent tells which axes were flipped. A 4 x 2 x 3 grid turned by (x,
    // y) -> (-y, x) gives (-2, 4, 3), so low is (-2, 0, 0) and the new size is 2 x 4 x 3. This
    // holds for quarter turns only.
    const std::array<float, 3> extent =
        turn(float(original.m_sizeX), float(original.m_sizeY), float(original.m_sizeZ));
    std::array<float, 3> low{};
    for (int a = 0; a < 3; ++a) {
        low[size_t(a)] = std::min(0.0f, extent[size_t(a)]);
        size[size_t(a)] = int(std::lround(std::fabs(extent[size_t(a)])));
    }
    std::vector<Cell> cells;
    for (const auto& v : packing_test::filledVoxels(original)) {
        // Centres are turned instead of corners, so that the floor lands in the right cell. In the
        // same example cell (0, 0, 0) goes to (-0.5, 0.5, 0.5), and less low to (1.5, 0.5, 0.5),
        // which is cell (1, 0, 0). Its corner would give x = 2, outside the grid.
        const auto c = turn(float(v[0]) + 0.5f, float(v[1]) + 0.5f, float(v[2]) + 0.5f);
        cells.push_back(Cell{int(std::floor(c[0] - low[0])), int(std::floor(c[1] - low[1])),
                             int(std::floor(c[2] - low[2]))});
    }
    return cells;
}

// The draws are made in a fixed order, so one generator state gives one item. The height stays at
// 8 or less, below the 12 cells of the container used by the property tests.
ItemPtr randomItem(std::mt19937& rng, int maxSide)
{
    std::uniform_int_distribution<int> side(2, maxSide);
    const int sx = side(rng), sy = side(rng), sz = std::uniform_int_distribution<int>(2, 8)(rng);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0:
        return makeSolidItem(sx, sy, sz);
    case 1:  // an L
        // Both arms are two cells thick, so an item with a side of 2 comes out as a full block.
        return makeItem(sx, sy, sz, 1.0f, [](int x, int y, int) { return x < 2 || y < 2; });
    case 2:  // a table: plate on walls
        return makeItem(sx, sy, sz, 1.0f,
                        [sx, sz](int x, int, int z) { return z == sz - 1 || x == 0 || x == sx - 1; });
    default: {  // a cup open at the top
        return makeItem(sx, sy, sz, 1.0f, [sx, sy](int x, int y, int z) {
            return z == 0 || x == 0 || y == 0 || x == sx - 1 || y == sy - 1;
        });
    }
    }
}

// Packing turns the items in place, while the result matrices describe the total turn from the
// start. Checking a layout therefore needs the untouched grids as well.
struct Layout {
    std::vector<ItemPtr> items;      // packed
    std::vector<ItemPtr> originals;  // unturned copies
};

Layout randomLayout(unsigned seed)
{
    std::mt19937 rng(seed);
    Layout layout;
    // A few that fit easily, a few large ones that may not, and sometimes one
    // larger than any container side.
    const int n = std::uniform_int_distribution<int>(6, 12)(rng);
    for (int i = 0; i < n; ++i) {
        // The random item is drawn even when the next line replaces it, so the generator advances
        // equally for every seed.
        ItemPtr item = randomItem(rng, i < 3 ? 8 : 20);
        // A side of 50 fits neither 40 nor 36 nor 12 cells, so the item must be parked. Among
        // seeds 1 to 8 this happens for 3 and 6.
        if (i == n - 1 && seed % 3 == 0)
            item = makeSolidItem(50, 3, 3);
        // The id doubles as the index into originals, which is how a result finds its unturned
        // grid.
        item->m_itemId = uint16_t(i);
        if (rng() % 4 == 0)
            item->m_enableRotX = 0;
        item->fillInner(true);
        // Copied after the filling and before any packing, so that both grids hold the same filled
        // cells in the starting orientation.
        layout.originals.push_back(std::make_shared<PackItem>(*item));
        layout.items.push_back(item);
    }
    return layout;
}

}  // namespace

// Rebuilds every layout independently from the unturned grids and the reported matrices, then
// compares it with the solver's own footprint, fill rate and height. Eight seeds, two orders and
// two pass counts make 32 runs.
TEST(PackingJobProperties, RandomSetsGiveDisjointPlacementsInsideTheContainer)
{
    const int X = 40, Y = 36, Z = 12;
    int parkedSeen = 0, placedSeen = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        for (packing3D::PACKORDER packOrder : {packing3D::PACKORDER_ROWS, packing3D::PACKORDER_COLUMNS}) {
            for (int count : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " order " << int(packOrder) << " count "
                                                << count);
                // The same seed gives each order and count the same set, built anew because the
                // previous run moved and turned its items.
                Layout layout = randomLayout(seed);
                Packing solver(layout.items, float(X), float(Y), float(Z), 1.0f, false, true);
                solver.setRandomSeed(seed * 7919u);
                testing::internal::CaptureStdout();
                const bool ok = solver.doPackZ0(count, packOrder, packing3D::PACKINGSLN_FILL_RATE, nullptr, nullptr,
                                                0.0f, 1.0f);
                testing::internal::GetCapturedStdout();
                ASSERT_TRUE(ok);

                float fill = 0.0f, height = 0.0f;
                std::vector<unsigned int> footprint;
                std::vector<packing3D::packmaterial_t> materials;
                const std::vector<packResult_t> results = solver.getResult(fill, height, footprint, materials);
                ASSERT_EQ(footprint.size(), size_t(X * Y));

                // Paint every placed item's cells with its id.
                std::vector<int> owner(size_t(X * Y * Z), -1);
                // The solver marks a column that holds at least one filled cell with 2 and an
                // empty one with 0, whatever the number of cells above it.
                std::vector<int> expectedFootprint(size_t(X * Y), 0);
                std::map<uint32_t, bool> reported;
                int64_t filled = 0;
                int maxX = 0, maxY = 0, maxZ = 0;
                bool anyParked = false;
                for (const packResult_t& r : results) {
                    ASSERT_FALSE(reported.count(r.id)) << "id reported twice";
                    reported[r.id] = true;
                    if (r.x < 0.0f || r.y < 0.0f) {
                        // A parked item must be negative in both coordinates. One negative value
                        // alone would mean a placement sticking out of the container.
                        EXPECT_LT(r.x, 0.0f);
                        EXPECT_LT(r.y, 0.0f);
                        anyParked = true;
                        continue;
                    }
                    // Placements are two-dimensional: every placed item stands on the platform, so
                    // its cells need no z offset.
                    ASSERT_EQ(r.z, 0.0f);
                    const PackItem& original = *layout.originals[r.id];
                    std::array<int, 3> size{};
                    const std::vector<Cell> cells = turnedCells(original, r.matrix, size);
                    const int px = int(r.x), py = int(r.y);
                    ASSERT_LE(px + size[0], X);
                    ASSERT_LE(py + size[1], Y);
                    ASSERT_LE(size[2], Z);
                    // The used extent counts whole grid boxes, including rows of a box that hold
                    // no filled cell.
                    maxX = std::max(maxX, px + size[0]);
                    maxY = std::max(maxY, py + size[1]);
                    maxZ = std::max(maxZ, size[2]);
                    // A quarter turn moves cells but neither adds nor drops any, so the count of
                    // the unturned item can be used.
                    filled += original.m_filledCount;
                    for (const Cell& c : cells) {
                        const int x = px + c.x, y = py + c.y, z = c.z;
                        ASSERT_TRUE(x >= 0 && y >= 0 && z >= 0 && x < X && y < Y && z < Z);
                        // Cells are stored x first, then y, then z: (1, 2, 3) lies at 1 + 2 * 40 +
                        // 3 * 1440 = 4401.
                        owner[size_t(x + y * X + z * X * Y)] = int(r.id);
                        expectedFootprint[size_t(x + y * X)] = 2;
                    }
                    ++placedSeen;
                }
                // Every item that entered no result was parked before the passes.
                for (const ItemPtr& item : layout.items) {
                    if (!reported.count(item->m_itemId)) {
                        EXPECT_LT(item->m_packPos.x, 0);
                        EXPECT_LT(item->m_packPos.y, 0);
                        anyParked = true;
                    }
                }
                // The flag must agree in both directions, for items parked by a pass and for those
                // parked beforehand.
                EXPECT_EQ(solver.m_hasOuterItem, anyParked);
                parkedSeen += anyParked ? 1 : 0;

                // One empty cell at least between any two items: no cell of
                // another item within the 26-neighbourhood of a cell.
                for (int z = 0; z < Z; ++z)
                    for (int y = 0; y < Y; ++y)
                        for (int x = 0; x < X; ++x) {
                            const int id = owner[size_t(x + y * X + z * X * Y)];
                            if (id < 0)
                                continue;
                            for (int dz = -1; dz <= 1; ++dz)
                                for (int dy = -1; dy <= 1; ++dy)
                                    for (int dx = -1; dx <= 1; ++dx) {
                                        const int nx = x + dx, ny = y + dy, nz = z + dz;
                                        // Has to come before the index is formed: x = -1 in row 1
                                        // would give 39, the last cell of row 0, and compare cells
                                        // that are not neighbours.
                                        if (nx < 0 || ny < 0 || nz < 0 || nx >= X || ny >= Y || nz >= Z)
                                            continue;
                                        const int other = owner[size_t(nx + ny * X + nz * X * Y)];
                                        // Cells of the same item may touch. The gap is tested
                                        // between filled cells, so the boxes of two items may
                                        // interlock, for example around the corner of an L.
                                        ASSERT_TRUE(other < 0 || other == id)
                                            << "items " << id << " and " << other << " touch at " << x << "," << y
                                            << "," << z;
                                    }
                        }

                for (size_t i = 0; i < footprint.size(); ++i)
                    ASSERT_EQ(int(footprint[i]), expectedFootprint[i]) << "column " << i % X << "," << i / X;

                // The reported fill rate and height are those of the kept layout.
                if (maxX > 0) {
                    // The rate is taken over the box around the used area, not over the container.
                    // The cast makes the product 64-bit, and the guard above keeps an empty layout
                    // from dividing by zero.
                    EXPECT_FLOAT_EQ(fill, float(filled) / float(int64_t(maxX) * maxY * maxZ));
                    EXPECT_FLOAT_EQ(height, float(maxZ));
                }
            }
        }
    }
    // The sets exercise both outcomes.
    EXPECT_GT(parkedSeen, 0);
    // Totals over all runs, so that the checks above cannot pass merely because nothing was
    // placed.
    EXPECT_GT(placedSeen, 50);
}

TEST(PackingJobProperties, SameSeedSameLayout)
{
    std::vector<std::vector<packResult_t>> runs;
    for (int run = 0; run < 2; ++run) {
        // Each run gets its own identical items, since the first run leaves its set turned and
        // placed.
        Layout layout = randomLayout(42);
        Packing solver(layout.items, 40.0f, 36.0f, 12.0f, 1.0f, false, true);
        // A new solver has no fixed seed, so a reproducible layout needs the call below before
        // packing starts.
        EXPECT_FALSE(solver.hasRandomSeed());
        solver.setRandomSeed(99);
        testing::internal::CaptureStdout();
        // Several passes with an extent criterion make the outcome depend on many random draws and
        // on which pass is kept.
        ASSERT_TRUE(solver.doPackZ0(4, packing3D::PACKORDER_COLUMNS, packing3D::PACKINGSLN_MIN_X, nullptr, nullptr,
                                    0.0f, 1.0f));
        testing::internal::GetCapturedStdout();
        runs.push_back(solver.m_results);
    }
    // Stops the test on a mismatch, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].id, runs[1][i].id);
        // Compared exactly, without a tolerance: equal draws must repeat the same arithmetic, and
        // the order of the results counts as well.
        EXPECT_EQ(runs[0][i].x, runs[1][i].x);
        EXPECT_EQ(runs[0][i].y, runs[1][i].y);
        EXPECT_EQ(runs[0][i].matrix, runs[1][i].matrix);
    }
}
