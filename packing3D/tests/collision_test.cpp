// The container of cells and the voxel collision test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "bvmesh/Mesh.h"
#include "packing3D/Container.h"
#include "packing3D/PackBits.h"
#include "packing3D/Voxelizer.h"
#include "packing3D/voxelCollideCheck.h"
#include "support/PackFixtures.h"

using packing3D::Container;
using packing3D::i32Vec3_t;
using packing3D::PackItem;
using packing3D::voxelCollideCheck;

namespace {

constexpr float kVoxel = 0.2f;  // mm, the scene's collision resolution

// A model as the scene's collision check builds it: voxelized inside its own
// box at 0.2 mm, no support, nothing below, free degrees without rays; the
// item's position is its box minimum relative to the local frame.
std::shared_ptr<PackItem> modelItem(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Vector3& frameMin,
                                    bool fixed)
{
    auto item = std::make_shared<PackItem>();
    const bvmesh::AABB box = mesh->getAABB();
    EXPECT_TRUE(packing3D::Voxelizer::voxelizeMesh(mesh, bvmesh::Matrix4::identity, box, kVoxel, item, true, false));
    item->getFreeDegree2();
    item->m_isFixed = fixed;
    item->m_fixedPos = box.min - frameMin;
    item->m_aabb = box;
    return item;
}

struct Scene {
    std::vector<std::shared_ptr<bvmesh::Mesh>> meshes;
};

// Runs the test of meshes[0] against the others the way the scene's collision
// check does: union of all boxes as the frame, container of its size + 0.4 mm,
// region = the tested box clipped to the union of the others.
bool collide(const std::vector<std::shared_ptr<bvmesh::Mesh>>& meshes, std::vector<int>& hits,
             bool* decided = nullptr)
{
    bvmesh::AABB all = bvmesh::AABB::invalid, others = bvmesh::AABB::invalid;
    for (size_t i = 0; i < meshes.size(); ++i) {
        all.merge(meshes[i]->getAABB());
        if (i > 0)
            others.merge(meshes[i]->getAABB());
    }
    auto tested = modelItem(meshes[0], all.min, false);
    std::vector<std::shared_ptr<PackItem>> fixed;
    for (size_t i = 1; i < meshes.size(); ++i)
        fixed.push_back(modelItem(meshes[i], all.min, true));
    const bvmesh::Vector3 size = all.getSize() + bvmesh::Vector3(0.4f, 0.4f, 0.4f);
    voxelCollideCheck check(size.x, size.y, size.z, kVoxel);
    bvmesh::AABB region = meshes[0]->getAABB();
    region.min.makeCeil(others.min);
    region.max.makeFloor(others.max);
    // The overlap is widened by one voxel so that touching boxes still share a region.
    bvmesh::Vector3 lo = region.min - all.min - bvmesh::Vector3(kVoxel, kVoxel, kVoxel);
    bvmesh::Vector3 hi = region.max - all.min + bvmesh::Vector3(kVoxel, kVoxel, kVoxel);
    const bool result = check.isCollide(tested, fixed, lo, hi, hits);
    if (decided)
        *decided = check.isDecided();
    return result;
}

// The answer of one collision test worked out the plain way, from the bits of
// the grids: every fixed item in list order paints its filled cells and their
// 26 neighbours with its index into a container of the whole frame (a later
// item overwriting an earlier one), then the tested item's filled cells in
// the region read the owners they fall on.
struct Answer {
    bool collide = false;
    std::vector<int> hits;
    bool operator==(const Answer& o) const { return collide == o.collide && hits == o.hits; }
};

Answer wholeFrameAnswer(const PackItem& item, const std::vector<std::shared_ptr<PackItem>>& fixed, float v,
                        const std::array<int, 3>& frame, const bvmesh::Vector3& boxMin, const bvmesh::Vector3& boxMax)
{
    const int X = frame[0], Y = frame[1], Z = frame[2];
    std::vector<int> owner(size_t(X) * Y * Z, -1);
    const auto inFrame = [&](int x, int y, int z) { return x >= 0 && y >= 0 && z >= 0 && x < X && y < Y && z < Z; };
    for (size_t k = 0; k < fixed.size(); ++k) {
        const PackItem& f = *fixed[k];
        if (!f.m_isFixed)
            continue;
        const int px = int(f.m_fixedPos.x / v), py = int(f.m_fixedPos.y / v), pz = int(f.m_fixedPos.z / v);
        for (const auto& c : packing_test::filledVoxels(f)) {
            const int cx = px + c[0], cy = py + c[1], cz = pz + c[2];
            if (!inFrame(cx, cy, cz))
                continue;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (inFrame(cx + dx, cy + dy, cz + dz))
                            owner[size_t(cx + dx) + size_t(cy + dy) * X + size_t(cz + dz) * X * Y] = int(k);
        }
    }
    Answer a;
    a.hits.assign(fixed.size(), 0);
    const int ix = int(item.m_fixedPos.x / v + 0.5f), iy = int(item.m_fixedPos.y / v + 0.5f),
              iz = int(item.m_fixedPos.z / v);
    const int x0 = int(boxMin.x / v + 0.5f), x1 = int(boxMax.x / v + 0.5f);
    const int y0 = int(boxMin.y / v + 0.5f), y1 = int(boxMax.y / v + 0.5f);
    const int z0 = int(std::floor(boxMin.z / v)), z1 = int(std::floor(boxMax.z / v));
    for (const auto& c : packing_test::filledVoxels(item)) {
        const int x = ix + c[0], y = iy + c[1], z = iz + c[2];
        if (x < x0 || x >= x1 || y < y0 || y >= y1 || z < z0 || z >= z1 || !inFrame(x, y, z))
            continue;
        const int o = owner[size_t(x) + size_t(y) * X + size_t(z) * X * Y];
        if (o >= 0) {
            a.hits[size_t(o)] = 1;
            a.collide = true;
        }
    }
    return a;
}

}  // namespace

TEST(Container, CellCountsTruncateAndKeepAtLeastOneCell)
{
    struct Case {
        float x, y, z, s;
        int cx, cy, cz;
    };
    for (const Case& c : {Case{10.4f, 10.0f, 0.1f, 0.2f, 51, 50, 1}, Case{100.0f, 50.0f, 20.0f, 0.5f, 200, 100, 40},
                          Case{-3.0f, 1.0f, 1.0f, 1.0f, 1, 1, 1}}) {
        Container box(c.x, c.y, c.z, c.s);
        EXPECT_EQ(box.m_cellsX, c.cx);
        EXPECT_EQ(box.m_cellsY, c.cy);
        EXPECT_EQ(box.m_cellsZ, c.cz);
        EXPECT_EQ(box.m_cellCount, c.cx * c.cy * c.cz);
        EXPECT_EQ(box.m_cells.size(), size_t(box.m_cellCount));
        EXPECT_EQ(box.m_occupied.size(), size_t(box.m_cellCount));
        EXPECT_TRUE(box.isValid());
    }
}

TEST(Container, RefusesBadVoxelSizesAndOversizeBoxes)
{
    for (float s : {0.0f, -0.2f}) {
        testing::internal::CaptureStdout();
        Container box(10.0f, 10.0f, 10.0f, s);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("container refused"), std::string::npos);
        EXPECT_FALSE(box.isValid());
        EXPECT_EQ(box.m_cellsX, 0);
        EXPECT_TRUE(box.m_cells.empty());
    }
    // 1000 mm cube at 0.2 mm: 1.25e11 cells wrap a 32-bit count.
    testing::internal::CaptureStdout();
    Container huge(1000.0f, 1000.0f, 1000.0f, 0.2f);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("container refused"), std::string::npos);
    EXPECT_FALSE(huge.isValid());

    // A refused checker answers without touching memory.
    testing::internal::CaptureStdout();
    voxelCollideCheck check(5.0f, 5.0f, 5.0f, 0.0f);
    testing::internal::GetCapturedStdout();
    auto item = packing_test::makeSolidItem(2, 2, 2, 0.2f);
    auto fixed = packing_test::makeSolidItem(2, 2, 2, 0.2f);
    fixed->m_isFixed = true;
    bvmesh::Vector3 lo(0, 0, 0), hi(1, 1, 1);
    std::vector<int> hits;
    EXPECT_FALSE(check.isCollide(item, {fixed}, lo, hi, hits));
    EXPECT_EQ(hits, std::vector<int>{0});
}

TEST(Container, ResetAndReinitClearCells)
{
    Container box(2.0f, 2.0f, 2.0f, 1.0f);
    box.m_cells[3] = 0x10013;
    box.m_occupied[3] = 1;
    box.reset();
    EXPECT_EQ(box.m_cells[3], 0u);
    EXPECT_EQ(box.m_occupied[3], 0);
    box.m_cells[0] = 7;
    box.initContainer(3.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(box.m_cellCount, 3);
    EXPECT_EQ(box.m_cells, std::vector<uint32_t>(3, 0u));
}

TEST(Container, MaterialRegionIsClippedAndNeedsAPositivePosition)
{
    Container box(4.0f, 3.0f, 2.0f, 1.0f);
    box.m_cells[size_t(box.cellIndex(3, 2, 1))] = 0xFFFF0013u;  // an owner and occupancy get overwritten
    box.m_occupied[size_t(box.cellIndex(3, 2, 1))] = 1;
    box.setMaterial({2, 1, 5}, 10, 10, 3);
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                const uint32_t want = (x >= 2 && y >= 1) ? 3u << 4 : 0u;
                EXPECT_EQ(box.m_cells[size_t(box.cellIndex(x, y, z))], want) << x << y << z;
            }
        }
    }
    EXPECT_EQ(box.m_occupied[size_t(box.cellIndex(3, 2, 1))], 1);  // the occupancy byte is left alone
    EXPECT_EQ(Container::materialOf(box.m_cells[size_t(box.cellIndex(3, 2, 1))]), 3);

    Container other(4.0f, 3.0f, 2.0f, 1.0f);
    other.setMaterial({-1, 0, 0}, 2, 2, 5);
    EXPECT_EQ(other.m_cells, std::vector<uint32_t>(24, 0u));
}

TEST(Container, MarkingCoversEverySideOfACellAndIsClippedToTheStoredCells)
{
    // One filled cell marked in the middle (the block written without bounds
    // tests) and against every face and corner of a 5 x 4 x 3 container: the
    // marked cells are exactly its 26-neighbourhood inside the container.
    const auto dot = packing_test::makeItem(1, 1, 1, 1.0f, [](int, int, int) { return true; });
    const int X = 5, Y = 4, Z = 3;
    const std::array<int, 3> cases[] = {{2, 1, 1}, {2, 2, 1}, {0, 1, 1}, {4, 2, 1}, {2, 0, 1},
                                        {1, 3, 1}, {2, 1, 0}, {3, 2, 2}, {0, 0, 0}, {4, 3, 2}};
    for (const auto& at : cases) {
        SCOPED_TRACE(testing::Message() << at[0] << "," << at[1] << "," << at[2]);
        Container box(float(X), float(Y), float(Z), 1.0f);
        box.markItem(*dot, i32Vec3_t{at[0], at[1], at[2]}, Container::markValue(2, 9));
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) {
                    const bool near = std::abs(x - at[0]) <= 1 && std::abs(y - at[1]) <= 1 && std::abs(z - at[2]) <= 1;
                    const size_t i = size_t(box.cellIndex(x, y, z));
                    ASSERT_EQ(box.m_occupied[i], near ? 1 : 0) << x << "," << y << "," << z;
                    ASSERT_EQ(box.m_cells[i], near ? (9u << 16) | (2u << 4) | 3u : 0u) << x << "," << y << "," << z;
                }
    }

    // A stored window of a frame holds exactly what a whole container of the
    // frame holds there, for items reaching into the window from any side;
    // an item cell outside the frame marks no neighbour inside it.
    const auto blob = packing_test::makeItem(4, 3, 3, 1.0f, [](int x, int y, int z) { return (x + y + z) % 3 != 1; });
    Container whole(12.0f, 10.0f, 8.0f, 1.0f);
    const i32Vec3_t places[] = {{-2, 1, 0}, {3, 3, 2}, {8, 7, 5}, {5, -1, 6}, {2, 6, -2}};
    for (size_t k = 0; k < std::size(places); ++k)
        whole.markItem(*blob, places[k], Container::markValue(1, int(k)));
    Container window;
    ASSERT_TRUE(window.initWindow(i32Vec3_t{12, 10, 8}, i32Vec3_t{3, 2, 1}, i32Vec3_t{6, 6, 40}, 1.0f));
    EXPECT_EQ(window.m_cellsZ, 7);  // clipped to the frame
    for (size_t k = 0; k < std::size(places); ++k)
        window.markItem(*blob, places[k], Container::markValue(1, int(k)));
    for (int z = 0; z < window.m_cellsZ; ++z)
        for (int y = 0; y < window.m_cellsY; ++y)
            for (int x = 0; x < window.m_cellsX; ++x)
                ASSERT_EQ(window.m_cells[size_t(window.cellIndex(x, y, z))],
                          whole.m_cells[size_t(whole.cellIndex(x + 3, y + 2, z + 1))])
                    << x << "," << y << "," << z;
    // The material takes four bits whoever marks.
    EXPECT_EQ(Container::markValue(0x13, 2), (2u << 16) | (3u << 4) | 3u);
}

TEST(CollideCheck, MarkingCoversFilledCellsAndTheirNeighbours)
{
    voxelCollideCheck check(2.0f, 2.0f, 2.0f, 0.2f);  // 10^3 cells
    ASSERT_TRUE(check.setWindow({0, 0, 0}, {10, 10, 10}));
    auto item = packing_test::makeItem(3, 3, 3, 0.2f, [](int x, int y, int z) { return x == 1 && y == 1 && z == 1; });
    item->m_material = 2;
    packing3D::i32Vec3_t pos{-1, 4, 8};
    check.setVoxelFlag(7, item, pos);
    const Container& c = check.getContainer();
    int marked = 0;
    for (int z = 0; z < 10; ++z) {
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                const uint32_t v = c.m_cells[size_t(c.cellIndex(x, y, z))];
                const bool inBlock = x <= 1 && y >= 4 && y <= 6 && z >= 8;
                EXPECT_EQ(v != 0, inBlock) << x << "," << y << "," << z;
                if (inBlock) {
                    EXPECT_EQ(v, (7u << 16) | (2u << 4) | 3u);
                    EXPECT_EQ(c.m_occupied[size_t(c.cellIndex(x, y, z))], 1);
                    ++marked;
                }
            }
        }
    }
    EXPECT_EQ(marked, 2 * 3 * 2);  // the block around (0, 5, 9) clipped to the container
}

TEST(CollideCheck, TouchingCubesCollideAndOneEmptyCellApartDoNot)
{
    auto a = packing_test::makeCubeMesh(2.0f);
    struct Case {
        float gap;  // mm between the faces
        bool collide;
    };
    for (const Case& c : {Case{0.0f, true}, Case{0.2f, false}, Case{0.6f, false}}) {
        auto b = packing_test::makeCubeMesh(2.0f, bvmesh::Vector3(2.0f + c.gap, 0.3f, 0.0f));
        std::vector<int> hits;
        EXPECT_EQ(collide({b, a}, hits), c.collide) << "gap " << c.gap;
        EXPECT_EQ(hits, std::vector<int>{c.collide ? 1 : 0});
    }
    // Interpenetrating models collide however they are listed.
    auto crossing = packing_test::makeCubeMesh(2.0f, bvmesh::Vector3(1.1f, 0.7f, 0.5f));
    std::vector<int> hits;
    EXPECT_TRUE(collide({crossing, a}, hits));
    EXPECT_TRUE(collide({a, crossing}, hits));
    // Only surfaces are voxelized for this test: a model wholly inside
    // another, surfaces apart, is not reported.
    auto inside = packing_test::makeCubeMesh(1.0f, bvmesh::Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(collide({inside, a}, hits));
}

TEST(CollideCheck, ReportsWhichOfThreeModelsAreHit)
{
    auto tested = packing_test::makeBoxMesh(bvmesh::Vector3(6, 2, 2), bvmesh::Vector3(0, 0, 0));
    auto left = packing_test::makeCubeMesh(2.0f, bvmesh::Vector3(-1.0f, 1.0f, 0.0f));   // overlaps
    auto apart = packing_test::makeCubeMesh(2.0f, bvmesh::Vector3(2.0f, 3.0f, 0.0f));   // 1 mm away in y
    auto right = packing_test::makeCubeMesh(2.0f, bvmesh::Vector3(5.0f, -1.0f, 1.0f));  // overlaps
    std::vector<int> hits;
    EXPECT_TRUE(collide({tested, left, apart, right}, hits));
    EXPECT_EQ(hits, (std::vector<int>{1, 0, 1}));
}

TEST(CollideCheck, RegionBeyondTheItemRowIsNotComparedAsTheNextRow)
{
    // The tested item's only filled cell is (0, 1, 0); a fixed cell's margin
    // covers (3, 0, 0), which lies past the end of the item's first row.
    voxelCollideCheck check(2.0f, 2.0f, 1.0f, 0.2f);
    auto item = packing_test::makeItem(3, 2, 1, 0.2f, [](int x, int y, int) { return x == 0 && y == 1; });
    item->getFreeDegree2();
    auto fixed = packing_test::makeItem(1, 1, 1, 0.2f, [](int, int, int) { return true; });
    fixed->m_isFixed = true;
    fixed->m_fixedPos = bvmesh::Vector3(0.8f, 0.0f, 0.0f);  // cell 4
    bvmesh::Vector3 lo(0, 0, 0), hi(1.6f, 0.4f, 0.2f);
    std::vector<int> hits;
    EXPECT_FALSE(check.isCollide(item, {fixed}, lo, hi, hits));
    EXPECT_EQ(hits, std::vector<int>{0});
    EXPECT_EQ(fixed->m_packPos.x, 4);
}

TEST(CollideCheck, EmptyInputsGiveNoCollision)
{
    auto item = packing_test::makeSolidItem(3, 3, 3, 0.2f);
    item->getFreeDegree2();
    bvmesh::Vector3 lo(0, 0, 0), hi(1, 1, 1);
    std::vector<int> hits{5, 5};
    {
        voxelCollideCheck check(1.0f, 1.0f, 1.0f, 0.2f);
        EXPECT_FALSE(check.isCollide(item, {}, lo, hi, hits));
        EXPECT_TRUE(hits.empty());
    }
    {
        // A listed item that is not fixed is not marked.
        voxelCollideCheck check(1.0f, 1.0f, 1.0f, 0.2f);
        auto loose = packing_test::makeSolidItem(3, 3, 3, 0.2f);
        EXPECT_FALSE(check.isCollide(item, {loose}, lo, hi, hits));
        EXPECT_EQ(hits, std::vector<int>{0});
    }
    {
        // An empty region compares nothing.
        voxelCollideCheck check(1.0f, 1.0f, 1.0f, 0.2f);
        auto fixed = packing_test::makeSolidItem(3, 3, 3, 0.2f);
        fixed->m_isFixed = true;
        bvmesh::Vector3 flatHi(1, 1, 0);
        EXPECT_FALSE(check.isCollide(item, {fixed}, lo, flatHi, hits));
        EXPECT_EQ(hits, std::vector<int>{0});
    }
}

TEST(CollideCheck, OwnRunTableAndRunList)
{
    voxelCollideCheck check(4.0f, 2.0f, 1.0f, 0.2f);  // 20 x 10 x 5 cells
    EXPECT_EQ(check.m_oneCntMap.size(), size_t(packing3D::ONE_CNT_MAP_SIZE));
    EXPECT_EQ(check.m_oneCntMap[0xF00F], 4);
    auto item = packing_test::makeItem(17, 2, 1, 0.2f, [](int, int y, int) { return y == 1; });
    check.createItemBit16Arr(item);
    ASSERT_EQ(check.m_bit16Arr.size(), 2u);
    EXPECT_EQ(check.m_bit16Arr[0].num, 16);
    EXPECT_EQ(check.m_bit16Arr[0].pos, 20);  // row y = 1 in container cells
    EXPECT_EQ(check.m_bit16Arr[1].num, 1);
    EXPECT_EQ(check.m_bit16Arr[1].pos, 36);
}

TEST(CollideCheck, PartFarAwayOnALargePlatformStillLetsOverlapsCollide)
{
    // Two interpenetrating boxes and a tall part 300 mm away: the box around
    // all three holds about 2.4e9 cells at 0.2 mm, more than one container
    // could, yet the overlap is found.
    auto a = packing_test::makeCubeMesh(10.0f);
    auto b = packing_test::makeCubeMesh(10.0f, bvmesh::Vector3(5, 5, 0));
    auto far = packing_test::makeBoxMesh(bvmesh::Vector3(5, 5, 200), bvmesh::Vector3(300, 300, 0));
    std::vector<int> hits;
    bool decided = false;
    EXPECT_TRUE(collide({a, b, far}, hits, &decided));
    EXPECT_EQ(hits, (std::vector<int>{1, 0}));
    EXPECT_TRUE(decided);
    // Apart, they do not collide, and that is a decided answer.
    auto apart = packing_test::makeCubeMesh(10.0f, bvmesh::Vector3(11, 0, 0));
    EXPECT_FALSE(collide({a, apart, far}, hits, &decided));
    EXPECT_EQ(hits, (std::vector<int>{0, 0}));
    EXPECT_TRUE(decided);
}

TEST(CollideCheck, AnswersMatchOneContainerOfTheWholeFrameOnRandomPlates)
{
    // Plates of random blobs, fixed items overlapping each other, reaching
    // past the frame on every side, regions cut anywhere; compared in small
    // and large stored windows with the answer of one whole-frame container.
    constexpr float v = 0.2f;
    std::mt19937 rng(20261217);
    const auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const auto blob = [&]() {
        const int sx = uniform(1, 9), sy = uniform(1, 9), sz = uniform(1, 7);
        const unsigned seed = rng();
        return packing_test::makeItem(sx, sy, sz, v, [seed, sx, sy](int x, int y, int z) {
            return std::minstd_rand(seed + unsigned(x + sx * (y + sy * z)))() % 2 == 0;
        });
    };
    int collided = 0, clear = 0, someMissed = 0;
    for (int plate = 0; plate < 120; ++plate) {
        const std::array<int, 3> frame{uniform(10, 24), uniform(10, 24), uniform(8, 16)};
        auto tested = blob();
        tested->getFreeDegree2();
        tested->m_fixedPos = bvmesh::Vector3(float(uniform(-3, frame[0] - 6)), float(uniform(-3, frame[1] - 6)),
                                             float(uniform(-2, frame[2] - 5))) * v;
        std::vector<std::shared_ptr<PackItem>> fixed;
        for (int k = uniform(1, 5); k > 0; --k) {
            auto f = blob();
            f->m_isFixed = uniform(0, 6) > 0;
            f->m_fixedPos = tested->m_fixedPos + bvmesh::Vector3(float(uniform(-5, 4)), float(uniform(-5, 4)),
                                                                 float(uniform(-4, 3))) * v;
            fixed.push_back(f);
        }
        bvmesh::Vector3 lo =
            tested->m_fixedPos + bvmesh::Vector3(float(uniform(-2, 1)), float(uniform(-2, 1)), float(uniform(-2, 1))) * v;
        bvmesh::Vector3 hi = lo + bvmesh::Vector3(float(uniform(0, 14)), float(uniform(0, 14)), float(uniform(0, 10))) * v;
        const Answer expected = wholeFrameAnswer(*tested, fixed, v, frame, lo, hi);
        (expected.collide ? collided : clear)++;
        if (expected.collide && std::count(expected.hits.begin(), expected.hits.end(), 0) > 0)
            ++someMissed;
        for (int64_t windowCells : {int64_t(1), int64_t(7), int64_t(40), voxelCollideCheck::DEFAULT_WINDOW_CELLS}) {
            SCOPED_TRACE(testing::Message() << "plate " << plate << " window " << windowCells);
            // The frame in mm, a little over the cells so that truncation keeps them.
            voxelCollideCheck check((float(frame[0]) + 0.5f) * v, (float(frame[1]) + 0.5f) * v,
                                    (float(frame[2]) + 0.5f) * v, v);
            ASSERT_EQ(check.m_contX, frame[0]);
            check.m_windowCells = windowCells;
            Answer got;
            got.collide = check.isCollide(tested, fixed, lo, hi, got.hits);
            EXPECT_TRUE(got == expected) << "got " << got.collide << " expected " << expected.collide;
            EXPECT_TRUE(check.isDecided());
            EXPECT_LE(check.getContainer().m_cellCount, windowCells);
            for (const auto& f : fixed) {
                if (f->m_isFixed)
                    EXPECT_EQ(f->m_packPos.x, int(f->m_fixedPos.x / v));
            }
        }
    }
    EXPECT_GT(collided, 20);
    EXPECT_GT(clear, 20);
    EXPECT_GT(someMissed, 10);
}
