// The packing solver and one packing pass: placement of known item sets,
// parking, fixed items, the occupancy and interlock tests, results,
// footprint and the random quarter turns.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "packing3D/Packing.h"
#include "packing3D/Util.h"
#include "support/PackFixtures.h"

using packing3D::i32Vec3_t;
using packing3D::PackItem;
using packing3D::Packing;
using packing_test::makeItem;
using packing_test::makeSolidItem;

namespace {

using ItemPtr = std::shared_ptr<PackItem>;

// A pass over the given items in list order, without random turns.
void runPass(Packing& solver, packing3D::PACKORDER packOrder)
{
    Packing::Order order;
    for (size_t i = 0; i < solver.m_items.size(); ++i)
        order.push_back(int(i));
    i32Vec3_t limit{solver.m_contX, solver.m_contY, solver.m_contZ};
    solver.m_packOrder = packOrder;
    solver.m_totalNum = int(order.size());
    solver.doOnePackZ0(order, 0, false, limit, packOrder, nullptr, nullptr, 0.0f, 1.0f);
}

void expectPos(const ItemPtr& item, int x, int y, int z)
{
    EXPECT_EQ(item->m_packPos.x, x);
    EXPECT_EQ(item->m_packPos.y, y);
    EXPECT_EQ(item->m_packPos.z, z);
}

int ownerAt(const Packing& solver, int x, int y, int z)
{
    const packing3D::Container& c = solver.getContainer();
    const uint32_t value = c.m_cells[size_t(c.cellIndex(x, y, z))];
    return (value & 1u) ? int(value >> 16) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Known placements

TEST(PackingPass, TwoCubesKeepOneEmptyCellInScanDirection)
{
    struct Case {
        packing3D::PACKORDER order;
        int secondX, secondY;
    };
    for (const Case& c : {Case{packing3D::PACKORDER_ROWS, 11, 0}, Case{packing3D::PACKORDER_COLUMNS, 0, 11}}) {
        SCOPED_TRACE(int(c.order));
        auto a = makeSolidItem(10, 10, 10), b = makeSolidItem(10, 10, 10);
        Packing solver({a, b}, 100.0f, 100.0f, 20.0f, 1.0f, false, true);
        runPass(solver, c.order);
        expectPos(solver.m_items[0], 0, 0, 0);
        expectPos(solver.m_items[1], c.secondX, c.secondY, 0);
        EXPECT_FALSE(solver.m_hasOuterItem);
        EXPECT_EQ(solver.m_usedCells, 2000);
        int x, y, z;
        solver.getCurMaxXYZ(x, y, z);
        EXPECT_EQ(x, c.secondX + 10);
        EXPECT_EQ(y, c.secondY + 10);
        EXPECT_EQ(z, 10);
        EXPECT_FLOAT_EQ(solver.getFillRate(), 2000.0f / float(x * y * z));
        // The empty cell between the cubes lies in both margins and keeps
        // the owner marked last.
        const int gapX = c.secondX == 11 ? 10 : 0, gapY = c.secondY == 11 ? 10 : 0;
        EXPECT_EQ(ownerAt(solver, gapX, gapY, 0), 1);
        EXPECT_EQ(ownerAt(solver, 9, 9, 9), 0);
        EXPECT_EQ(ownerAt(solver, c.secondX, c.secondY, 0), 1);
    }
}

TEST(PackingPass, ItemsThatDoNotFitAreParkedBesideThePlatform)
{
    // Leading item too big for the container: first parking formula with the
    // list position; a later item taller than the container: second formula.
    const float voxel = 0.5f;
    auto tooWide = makeSolidItem(120, 4, 4, voxel);
    auto cube = makeSolidItem(10, 10, 10, voxel);
    auto tooTall = makeSolidItem(4, 4, 30, voxel);
    Packing solver({tooWide, cube, tooTall}, 50.0f, 50.0f, 10.0f, voxel, false, false);
    runPass(solver, packing3D::PACKORDER_ROWS);

    expectPos(tooWide, -100 - 120, -20 - 0 - 4, 0);
    expectPos(cube, 0, 0, 0);
    expectPos(tooTall, -100 - 4, -20 - 4, 0);
    EXPECT_TRUE(solver.m_hasOuterItem);
    EXPECT_EQ(solver.m_usedCells, 1000);
}

TEST(PackingPass, FixedItemIsMarkedAndTheNextItemIsScanned)
{
    auto fixed = makeSolidItem(10, 10, 10);
    fixed->m_isFixed = true;
    fixed->m_fixedPos = bvmesh::Vector3(2.7f, 0.9f, 0.0f);  // truncated to (2, 0, 0)
    auto free = makeSolidItem(10, 10, 10);
    Packing solver({free, fixed}, 100.0f, 100.0f, 20.0f, 1.0f, false, true);
    ASSERT_EQ(solver.m_items[0], fixed);  // fixed items lead the first order
    runPass(solver, packing3D::PACKORDER_ROWS);

    expectPos(fixed, 2, 0, 0);
    EXPECT_EQ(ownerAt(solver, 2, 0, 0), 0);
    EXPECT_EQ(ownerAt(solver, 1, 0, 0), 0);  // its margin
    // Not put at the origin: scanned past the fixed cube and its margin.
    expectPos(free, 13, 0, 0);
}

TEST(PackingPass, ForceStopBeforeThePassOnlyPlacesTheFirstItem)
{
    auto fixed = makeSolidItem(5, 5, 5);
    fixed->m_isFixed = true;
    fixed->m_fixedPos = bvmesh::Vector3(50.0f, 50.0f, 0.0f);
    auto a = makeSolidItem(10, 10, 10), b = makeSolidItem(8, 8, 8);
    b->m_packPos = i32Vec3_t{7, 7, 0};  // from an earlier pass
    Packing solver({fixed, a, b}, 100.0f, 100.0f, 20.0f, 1.0f, false, false);
    solver.forceStopPacking();
    runPass(solver, packing3D::PACKORDER_ROWS);

    EXPECT_EQ(ownerAt(solver, 50, 50, 0), -1);  // the fixed item was not marked
    expectPos(a, 0, 0, 0);
    EXPECT_EQ(ownerAt(solver, 0, 0, 0), 1);
    expectPos(b, 7, 7, 0);
}

TEST(PackingPass, ColumnPassTurnsAnItemThatOnlyFitsTurned)
{
    // 30 cells along y do not fit the 20-cell container; turned about z they do.
    auto first = makeSolidItem(4, 4, 4);
    auto longItem = makeSolidItem(8, 30, 2);
    Packing solver({first, longItem}, 40.0f, 20.0f, 10.0f, 1.0f, false, false);
    runPass(solver, packing3D::PACKORDER_COLUMNS);

    EXPECT_EQ(longItem->m_sizeX, 30);
    EXPECT_EQ(longItem->m_sizeY, 8);
    EXPECT_GE(longItem->m_packPos.x, 0);
    EXPECT_GE(longItem->m_packPos.y, 0);
    EXPECT_LE(longItem->m_packPos.x + 30, 40);
    EXPECT_FALSE(solver.m_hasOuterItem);
}

TEST(PackingPass, MaterialRegionsOnlyTakeTheirOwnClass)
{
    // Columns x < 20 are reserved for class 3; free columns take any class.
    struct Case {
        packing3D::MaterialType material;
        int expectedX;
    };
    for (const Case& c : {Case{3, 0}, Case{2, 20}}) {
        SCOPED_TRACE(c.material);
        auto item = makeSolidItem(4, 4, 4);
        item->m_material = c.material;
        Packing solver({item}, 40.0f, 40.0f, 10.0f, 1.0f, false, false);
        solver.m_container.reset();
        solver.m_container.setMaterial(i32Vec3_t{0, 0, 0}, 20, 40, 3);
        Packing::Order order{0};
        const i32Vec3_t limit{40, 40, 10};
        solver.createItemBit16Arr(item, packing3D::PACKORDER_ROW_STACK);
        ASSERT_TRUE(solver.insertItemZ0XY(order, 0, item, limit));
        expectPos(item, c.expectedX, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Occupancy test and marking

TEST(PackingOccupancy, CollisionSkipsTheLongestCollidingBlock)
{
    auto bar = makeSolidItem(8, 1, 1);
    Packing solver({bar}, 40.0f, 4.0f, 2.0f, 1.0f, false, false);
    solver.m_container.reset();
    for (int x : {2, 3, 4, 9})
        solver.m_container.m_occupied[size_t(x)] = 1;
    solver.createItemBit16Arr(bar, packing3D::PACKORDER_ROW_STACK);

    struct Case {
        int x;
        int expected;
    };
    // Under the bar at 0, 1 and 2 lie the three adjacent cells 2..4 (at 2
    // also cell 9, a block of one); at 5 only cell 9; at 10 nothing.
    for (const Case& c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{5, 1}, Case{10, 0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(solver.isValidSubCPU(bar, i32Vec3_t{c.x, 0, 0}, packing3D::PACKORDER_ROW_STACK, {}), c.expected);
        // A supplied packing function gives the same answers.
        EXPECT_EQ(solver.isValidSubCPU(bar, i32Vec3_t{c.x, 0, 0}, packing3D::PACKORDER_ROW_STACK,
                                       solver.m_getBitFunc[8]),
                  c.expected);
    }
    // Runs along y read cells X apart.
    solver.createItemBit16Arr(bar, packing3D::PACKORDER_ROW_STACK_Y);
    EXPECT_EQ(solver.isValidSubCPU(bar, i32Vec3_t{0, 0, 0}, packing3D::PACKORDER_ROW_STACK_Y, {}), 1);
}

TEST(PackingOccupancy, MarkingCoversCellsAndOneCellMarginInsideTheContainer)
{
    // An L-shaped item at the container corner (cells outside the container
    // skipped) and away from every face: cells and their 26 neighbours are
    // marked, nothing else.
    for (const i32Vec3_t& pos : {i32Vec3_t{0, 0, 0}, i32Vec3_t{3, 4, 1}}) {
        SCOPED_TRACE(testing::Message() << pos.x << "," << pos.y << "," << pos.z);
        auto item = makeItem(3, 3, 2, 1.0f, [](int x, int y, int z) { return z == 0 && (x == 0 || y == 0); });
        Packing solver({item}, 10.0f, 10.0f, 4.0f, 1.0f, false, false);
        solver.m_container.reset();
        solver.setVoxelFlag(5, item, pos, packing3D::PACKORDER_ROWS);

        const packing3D::Container& c = solver.getContainer();
        for (int z = 0; z < 4; ++z) {
            for (int y = 0; y < 10; ++y) {
                for (int x = 0; x < 10; ++x) {
                    bool near = false;
                    for (int fy = 0; fy < 3; ++fy)
                        for (int fx = 0; fx < 3; ++fx)
                            if ((fx == 0 || fy == 0) && std::abs(x - pos.x - fx) <= 1 &&
                                std::abs(y - pos.y - fy) <= 1 && std::abs(z - pos.z) <= 1)
                                near = true;
                    const size_t i = size_t(c.cellIndex(x, y, z));
                    ASSERT_EQ(c.m_occupied[i], near ? 1 : 0) << x << " " << y << " " << z;
                    if (near)
                        ASSERT_EQ(c.m_cells[i], (1u << 4) | (5u << 16) | 3u);
                }
            }
        }
        EXPECT_EQ(solver.m_usedCells, 5);
    }
}

// ---------------------------------------------------------------------------
// Interlock test

namespace {

// A table: walls along y at x 0..1 and 10..11 up to z 4, a plate at z 5.
ItemPtr makeTable()
{
    return makeItem(12, 6, 6, 1.0f, [](int x, int, int z) { return z == 5 || x <= 1 || x >= 10; });
}

}  // namespace

TEST(PackingInterlock, NeighbourUnderThePlateThatLeavesTheBoxHooksIn)
{
    // The neighbour's slab runs under the table's plate (x 3..8, z 0..3),
    // keeping one empty cell to walls and plate, and out of the table's box
    // along y. Its tower (y 10..13, beyond the table) makes it meet the
    // table's walls in the projection along y too: then the table would hook
    // into it. Without the tower the projections do not all meet.
    struct Case {
        bool withTower;
        bool hooked;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.withTower);
        auto neighbour = makeItem(12, 14, 8, 1.0f, [&](int x, int y, int z) {
            const bool slab = x >= 3 && x <= 8 && z <= 3;
            const bool tower = c.withTower && y >= 10;
            return slab || tower;
        });
        auto table = makeTable();
        Packing solver({neighbour, table}, 40.0f, 40.0f, 20.0f, 1.0f, false, false);
        Packing::Order order{0, 1};
        solver.m_container.reset();
        neighbour->m_packPos = i32Vec3_t{0, 0, 0};
        solver.setVoxelFlag(0, neighbour, neighbour->m_packPos, packing3D::PACKORDER_ROWS);
        neighbour->getPackItemXYZProject();
        table->getPackItemXYZProject();
        table->getFreeDegree();

        const i32Vec3_t pos{0, 2, 0};
        solver.createItemBit16Arr(table, packing3D::PACKORDER_ROW_STACK);
        EXPECT_EQ(solver.isValidSubCPU(table, pos, packing3D::PACKORDER_ROW_STACK, {}), 0);  // no cell meets
        EXPECT_EQ(solver.projectIntersect(table, pos, neighbour), c.hooked);
        EXPECT_EQ(solver.isInterLock(order, 1, table, pos, table->m_freeDegree), c.hooked);
        // Items without free degrees are judged from their bits alone.
        std::vector<uint8_t> none;
        EXPECT_EQ(solver.isInterLock(order, 1, table, pos, none), c.hooked);
    }
}

TEST(PackingInterlock, TwoDifferentlyOpenHollowsHookAtOnce)
{
    // Codes of the item's empty cells that one neighbour reaches: two
    // different codes refuse the position without the projection tests.
    auto item = makeSolidItem(4, 4, 1);
    auto neighbour = makeSolidItem(1, 1, 1);
    Packing solver({neighbour, item}, 20.0f, 20.0f, 4.0f, 1.0f, false, false);
    Packing::Order order{0, 1};
    solver.m_container.reset();
    neighbour->m_packPos = i32Vec3_t{10, 10, 0};
    solver.setVoxelFlag(0, neighbour, neighbour->m_packPos, packing3D::PACKORDER_ROWS);

    std::vector<uint8_t> degrees(16, 128);
    degrees[size_t(1 + 1 * 4)] = 6;  // two empty cells inside the neighbour's marked block
    degrees[size_t(2 + 1 * 4)] = 6;
    const i32Vec3_t pos{9, 9, 0};
    neighbour->getPackItemXYZProject();
    item->getPackItemXYZProject();
    // Same code: the projections decide (the neighbour lies inside the box).
    EXPECT_FALSE(solver.isInterLock(order, 1, item, pos, degrees));
    degrees[size_t(2 + 1 * 4)] = 2;
    EXPECT_TRUE(solver.isInterLock(order, 1, item, pos, degrees));
}

// ---------------------------------------------------------------------------
// Results and footprint

TEST(PackingResults, FixedItemOverTheEdgeIsReportedOutside)
{
    const float voxel = 0.5f;
    auto fixed = makeSolidItem(10, 6, 4, voxel);
    fixed->m_isFixed = true;
    fixed->m_fixedPos = bvmesh::Vector3(-1.0f, 3.0f, 0.0f);  // 2 cells over the edge x = 0
    auto free = makeSolidItem(4, 4, 4, voxel);
    Packing solver({fixed, free}, 50.0f, 50.0f, 10.0f, voxel, false, false);
    runPass(solver, packing3D::PACKORDER_ROWS);
    expectPos(fixed, -2, 6, 0);

    Packing::Order order{0, 1};
    EXPECT_EQ(solver.setReult(order), 1);
    ASSERT_EQ(solver.m_results.size(), 2u);
    EXPECT_FLOAT_EQ(solver.m_results[0].x, -5.5f);
    EXPECT_FLOAT_EQ(solver.m_results[0].y, -3.5f);
    EXPECT_TRUE(solver.m_hasOuterItem);
    EXPECT_GE(solver.m_results[1].x, 0.0f);
    EXPECT_FLOAT_EQ(solver.m_results[1].x, float(free->m_packPos.x) * voxel);
    EXPECT_FLOAT_EQ(solver.m_results[1].y, float(free->m_packPos.y) * voxel);
    EXPECT_TRUE(solver.resultOutofPlatform(order));
}

TEST(PackingResults, FootprintMarksColumnsUnderPlacedItemsAndIsHandedOver)
{
    // An L-shaped item: only its filled columns count; parked items do not.
    auto l = makeItem(5, 5, 2, 1.0f, [](int x, int y, int) { return x == 0 || y == 0; });
    auto huge = makeSolidItem(50, 50, 2);
    Packing solver({l, huge}, 20.0f, 20.0f, 5.0f, 1.0f, false, false);
    runPass(solver, packing3D::PACKORDER_ROWS);
    Packing::Order order{0, 1};
    EXPECT_EQ(solver.setReult(order), 1);

    std::vector<unsigned int> mine{7u, 7u, 7u};
    std::vector<packing3D::packmaterial_t> materials(3);
    float fill = -1.0f, height = -1.0f;
    solver.m_bestFillRate = 0.25f;
    solver.m_bestZ = 2;
    const auto& results = solver.getResult(fill, height, mine, materials);
    EXPECT_EQ(&results, &solver.m_results);
    EXPECT_FLOAT_EQ(fill, 0.25f);
    EXPECT_FLOAT_EQ(height, 2.0f);
    EXPECT_TRUE(materials.empty());
    ASSERT_EQ(mine.size(), 400u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(mine[size_t(x + y * 20)], (x < 5 && y < 5 && (x == 0 || y == 0)) ? 2u : 0u) << x << "," << y;

    // A second call hands back what the caller passed the first time.
    std::vector<unsigned int> again;
    solver.getResult(fill, height, again, materials);
    EXPECT_EQ(again, (std::vector<unsigned int>{7u, 7u, 7u}));
}

TEST(PackingResults, SmallQueries)
{
    auto a = makeSolidItem(3, 9, 2), b = makeSolidItem(7, 4, 2);
    a->m_aabb = bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(1, 2, 3));
    b->m_aabb = bvmesh::AABB(bvmesh::Vector3(-1, 1, 1), bvmesh::Vector3(0, 5, 2));
    Packing solver({a, b}, 20.0f, 20.0f, 5.0f, 1.0f, false, false);
    EXPECT_EQ(solver.getItemsMaxSize({0, 1}), 9);
    EXPECT_EQ(solver.getItemsMaxSize({}), 0);
    const bvmesh::AABB box = solver.updateAABB({0, 1});
    EXPECT_EQ(box.min, bvmesh::Vector3(-1, 0, 0));
    EXPECT_EQ(box.max, bvmesh::Vector3(1, 5, 3));
    EXPECT_FALSE(solver.updateAABB({}).isValid());
}

// ---------------------------------------------------------------------------
// Set-up and item orders

TEST(PackingSetup, FirstOrderPutsFixedThenMaterialThenLargerGrids)
{
    auto small = makeSolidItem(2, 2, 2);
    auto big = makeSolidItem(8, 8, 8);
    auto hollowBig = makeItem(8, 8, 8, 1.0f, [](int x, int, int) { return x == 0; });
    auto fixed = makeSolidItem(2, 2, 2);
    fixed->m_isFixed = true;
    auto otherMaterial = makeSolidItem(9, 9, 9);
    otherMaterial->m_material = 2;
    Packing solver({small, otherMaterial, hollowBig, fixed, big}, 50.0f, 50.0f, 20.0f, 1.0f, false, true);
    const std::vector<std::shared_ptr<PackItem>> expected{fixed, big, hollowBig, small, otherMaterial};
    EXPECT_EQ(solver.m_items, expected);
}

TEST(PackingSetup, SecondOrderPrefersClearlyLargerFootprintsThenHeight)
{
    auto flatWide = makeSolidItem(10, 10, 2);  // area 100
    auto tallSimilar = makeSolidItem(10, 9, 6);  // area 90: within 20 %, taller
    auto narrow = makeSolidItem(5, 5, 9);       // area 25
    Packing solver({narrow, flatWide, tallSimilar}, 50.0f, 50.0f, 20.0f, 1.0f, false, false);
    solver.sortPackItems(1);
    const std::vector<std::shared_ptr<PackItem>> expected{tallSimilar, flatWide, narrow};
    EXPECT_EQ(solver.m_items, expected);
}

TEST(PackingSetup, InitPackingResizesAndClearsTheStopRequests)
{
    auto a = makeSolidItem(4, 4, 4);
    Packing solver({a}, 10.0f, 10.0f, 10.0f, 1.0f, false, false);
    solver.stopPacking();
    solver.forceStopPacking();
    solver.m_results.resize(3);
    solver.initPacking({a}, 30.0f, 20.0f, 5.0f, 0.5f, true, false);
    EXPECT_EQ(solver.m_contX, 60);
    EXPECT_EQ(solver.m_contY, 40);
    EXPECT_EQ(solver.m_contZ, 10);
    EXPECT_EQ(solver.m_layerCells, 2400);
    EXPECT_FALSE(solver.m_isStop);
    EXPECT_FALSE(solver.m_isForceStop);
    EXPECT_EQ(solver.m_packOrder, packing3D::PACKORDER_COLUMNS);
    EXPECT_EQ(solver.m_results.size(), 3u);  // kept until the next job
    EXPECT_EQ(Packing::m_oneCntMap[0xF00F], 4);
    EXPECT_EQ(Packing::m_oneCntMap[0xFFFF], 16);
}

// ---------------------------------------------------------------------------
// Random quarter turns

TEST(PackingTurns, TurnsStayWithinThePermittedAxes)
{
    struct Case {
        int rx, ry, rz;
        int keptAxis;  // the axis every turn keeps fixed, -1 for no turn at all
    };
    for (const Case& c : {Case{1, 0, 0, 0}, Case{0, 1, 0, 1}, Case{0, 0, 1, 2}, Case{0, 0, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << c.rx << c.ry << c.rz);
        auto item = makeItem(6, 3, 2, 1.0f, [](int x, int y, int z) { return x + y + z < 5; });
        item->m_enableRotX = c.rx;
        item->m_enableRotY = c.ry;
        item->m_enableRotZ = c.rz;
        Packing solver({item}, 40.0f, 40.0f, 40.0f, 1.0f, false, false);
        solver.setRandomSeed(11);
        Packing::Order order{0};
        for (int pass = 0; pass < 40; ++pass) {
            solver.initOneSoultion(order);
            const bvmesh::Matrix4& m = item->m_totalRot;
            if (c.keptAxis < 0) {
                EXPECT_EQ(m, bvmesh::Matrix4());
            } else {
                EXPECT_EQ(m.m[c.keptAxis][c.keptAxis], 1.0f);
            }
        }
    }
}

TEST(PackingTurns, FixedItemsDrawNoNumbersAndKeepTheirOrientation)
{
    // The same seed gives the free item the same turns whether or not a fixed
    // item stands before it in the order.
    bvmesh::Matrix4 alone, behindFixed;
    for (bool withFixed : {false, true}) {
        auto fixed = makeItem(5, 3, 2, 1.0f, [](int x, int, int) { return x < 2; });
        fixed->m_isFixed = true;
        auto free = makeItem(5, 3, 2, 1.0f, [](int x, int, int) { return x < 2; });
        Packing solver({fixed, free}, 40.0f, 40.0f, 40.0f, 1.0f, false, false);
        solver.setRandomSeed(5);
        Packing::Order order = withFixed ? Packing::Order{0, 1} : Packing::Order{1};
        for (int pass = 0; pass < 5; ++pass)
            solver.initOneSoultion(order);
        EXPECT_EQ(fixed->m_totalRot, bvmesh::Matrix4());
        EXPECT_EQ(fixed->m_sizeX, 5);
        (withFixed ? behindFixed : alone) = free->m_totalRot;
    }
    EXPECT_EQ(alone, behindFixed);
}

TEST(PackingTurns, RandomIntStaysInItsRangeAndCoversIt)
{
    std::vector<int> seen(3, 0);
    for (int i = 0; i < 300; ++i) {
        const int v = packing3D::Util::random_int(1, 3);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 3);
        ++seen[size_t(v - 1)];
    }
    for (int count : seen)
        EXPECT_GT(count, 0);
    EXPECT_EQ(packing3D::Util::random_int(4, 4), 4);
    const int reversed = packing3D::Util::random_int(5, 2);
    EXPECT_GE(reversed, 2);
    EXPECT_LE(reversed, 5);
}
