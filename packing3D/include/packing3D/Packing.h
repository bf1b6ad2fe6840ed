#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bvmesh/AABB.h"
#include "packing3D/Container.h"
#include "packing3D/PackBits.h"
#include "packing3D/PackItem.h"
#include "packing3D/PackTypes.h"

namespace packing3D {

// Progress callback of a packing job: the progress record by value and the
// caller's pointer.
typedef void (*packCallback_t)(packProgress_t progress, void* user);

// Places pack items side by side on the platform plane of a container of
// voxels. Every item stands on the platform, keeps its shape, may make the
// quarter turns its permissions allow and keeps at least one empty voxel to
// every other item (each placed item marks a one-cell margin around its
// cells). One greedy pass, or a randomised search over many passes that
// keeps the best solution by a chosen criterion. Items that find no place
// are parked beside the platform (negative x and y) and flagged through
// m_hasOuterItem.
//
// A packing order is a vector of indices into m_items; the list position of
// an item is its position in that vector, and it is the owner written into
// the container cells the item marks.
//
// Used by one thread at a time; stopPacking and forceStopPacking may be
// called from any thread while a job runs.
class Packing {
public:
    using ItemPtr = std::shared_ptr<PackItem>;
    using Order = std::vector<int>;
    // A packing function: n occupancy bytes p[0], p[stride], ... into the top
    // bits of a 16-bit value.
    using BitFunc = std::function<uint16_t(unsigned char*, int)>;

    // x, y, z: container size in mm. With sort, the items are ordered by the
    // first item order (fixed first, then material, then larger grids).
    // option is kept for callers and read by nothing.
    Packing(const std::vector<ItemPtr>& items, float x, float y, float z, float voxelSize, bool option, bool sort);
    ~Packing();

    Packing(const Packing&) = delete;
    Packing& operator=(const Packing&) = delete;

    // Prepares the solver for a new job on a container of the given size (all
    // cells cleared). Results, footprint, best fill rate and height and
    // m_hasOuterItem keep their values until the next job.
    void initPacking(const std::vector<ItemPtr>& items, float x, float y, float z, float voxelSize, bool option,
                     bool sort);
    // mode 0: first item order; any other mode: the second one (footprint
    // area, then height, then fill rate).
    void sortPackItems(int mode);

    // The whole job: parks items that can never fit, turns items that fit
    // only turned, then runs one pass (count < 2) or a randomised search of up
    // to 2*count + 1 passes. False (nothing changed but m_packOrder) when
    // there are no items or the container has no cells.
    bool doPackZ0(int count, PACKORDER packOrder, PACKINGSLN sln, packCallback_t callback, void* user, float start,
                  float end);
    bool doSAPackZ0(int count, Order& order, i32Vec3_t& limit, PACKORDER packOrder, PACKINGSLN sln,
                    packCallback_t callback, void* user, float start, float end);
    // Random swaps of non-fixed items in the middle fifth of the order.
    void genNewSultion(Order& order);
    // The narrower scan limit of the search's second phase, from the used
    // extents (bestX, bestY) of the best solution on a container of X x Y
    // cells: pack order 6 narrows limit.x, pack order 5 limit.y, never below
    // maxSide; other pack orders leave the limit alone.
    static void narrowScanLimit(i32Vec3_t& limit, int X, int Y, int bestX, int bestY, int maxSide, float voxelSize,
                                PACKORDER packOrder);

    // One pass over the order on a cleared container; with newSolution the
    // items first make random quarter turns. Always true.
    bool doOnePackZ0(Order& order, int pass, bool newSolution, i32Vec3_t& limit, PACKORDER packOrder,
                     packCallback_t callback, void* user, float start, float end);
    // Random quarter turns for the non-fixed items of the order; turns
    // accumulate from pass to pass.
    void initOneSoultion(Order& order);

    // Rebuilds m_results and the footprint from the order; returns the number
    // of results outside the platform.
    int setReult(const Order& order);
    // The same records into out, without counting, printing or footprint.
    int setReult(const Order& order, std::vector<packResult_t>& out);
    // Platform map of the items standing on the platform: 2 under an item.
    void getContainZ0();
    // fillRate and height (mm) of the kept solution; the caller's footprint
    // vector and the solver's map exchange contents. The returned records stay
    // valid until the next job or the solver's destruction.
    const std::vector<packResult_t>& getResult(float& fillRate, float& height, std::vector<unsigned int>& footprint,
                                               std::vector<packmaterial_t>& materials);

    // Filled cells over the used extent of the last pass (0 for no extent).
    float getFillRate() const;
    void getCurMaxXYZ(int& x, int& y, int& z) const;
    const Container& getContainer() const { return m_container; }

    // Ends a search before its next first-phase pass.
    void stopPacking() { m_isStop = true; }
    // Also ends every pass at its next check.
    void forceStopPacking() { m_isForceStop = true; }

    bool resultOutofPlatform(const Order& order) const;
    int getItemsMaxSize(const Order& order) const;
    bvmesh::AABB updateAABB(Order order) const;

    // Reproducible runs: every random draw of this solver (the quarter turns
    // and the swaps) then comes from generators seeded with the given value
    // instead of the clock and the system's entropy source.
    void setRandomSeed(uint32_t seed);
    void clearRandomSeed();
    bool hasRandomSeed() const { return m_seeded; }

    // --- one pass: insertion and collision tests ---

    // Marks the fixed items that lead the order at their fixed positions.
    bool insertFixedItems(const Order& order);
    // List position at which the scan continues, or -1 when no item fits the
    // container; startIndex gets the position of the first fitting item.
    int getStartPackItem(const Order& order, bool fixedInserted, int& startIndex);
    // Row pass (rows along x) from list position first.
    bool packingSubZ0XY(const Order& order, int first, int pass, i32Vec3_t limit, packCallback_t callback, void* user,
                        float start, float end);
    // Column pass (columns along y), retrying failed items with z turns.
    bool packingSubZ0YX(const Order& order, int first, int pass, i32Vec3_t limit, packCallback_t callback, void* user,
                        float start, float end);
    bool insertItemZ0XY(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& limit);
    bool insertItemZ0YX(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& limit);
    // First free place on the platform (z = 0) in a scan along the runs of
    // packOrder; with jumpPastCollisions a collision skips its whole block.
    bool insertItemZ0(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& limit, PACKORDER packOrder,
                      bool jumpPastCollisions);
    // 0 when the item's filled cells meet no occupied cell at pos, else the
    // length of the longest colliding block of the first colliding run.
    int isValidSubCPU(const ItemPtr& item, const i32Vec3_t& pos, PACKORDER packOrder, const BitFunc& function);
    // Marks the item's cells and a one-cell margin with owner k.
    void setVoxelFlag(int k, const ItemPtr& item, const i32Vec3_t& pos, PACKORDER packOrder);
    // True when the item at pos would hook into a placed neighbour.
    bool isInterLock(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& pos,
                     const std::vector<uint8_t>& freeDegree);
    bool projectIntersect(const ItemPtr& item, const i32Vec3_t& pos, const ItemPtr& neighbour);
    bool isAroundVoxel(const ItemPtr& item, int, const i32Vec3_t& pos, int id, const ItemPtr& neighbour);
    bool isArond(int x0, int x1, int y0, int y1, int z0, int z1, int id);
    bool adjustLimitSize(const ItemPtr& item, int& limitX, int& limitY, int& limitZ);

    // --- occupancy tables ---

    // Fills the process-wide run-length table (always the same contents).
    void createOneCntMap();
    static uint16_t getBit1(unsigned char* p, int stride) { return packCells(p, stride, 1); }
    static uint16_t getBit2(unsigned char* p, int stride) { return packCells(p, stride, 2); }
    static uint16_t getBit3(unsigned char* p, int stride) { return packCells(p, stride, 3); }
    static uint16_t getBit4(unsigned char* p, int stride) { return packCells(p, stride, 4); }
    static uint16_t getBit5(unsigned char* p, int stride) { return packCells(p, stride, 5); }
    static uint16_t getBit6(unsigned char* p, int stride) { return packCells(p, stride, 6); }
    static uint16_t getBit7(unsigned char* p, int stride) { return packCells(p, stride, 7); }
    static uint16_t getBit8(unsigned char* p, int stride) { return packCells(p, stride, 8); }
    static uint16_t getBit9(unsigned char* p, int stride) { return packCells(p, stride, 9); }
    static uint16_t getBit10(unsigned char* p, int stride) { return packCells(p, stride, 10); }
    static uint16_t getBit11(unsigned char* p, int stride) { return packCells(p, stride, 11); }
    static uint16_t getBit12(unsigned char* p, int stride) { return packCells(p, stride, 12); }
    static uint16_t getBit13(unsigned char* p, int stride) { return packCells(p, stride, 13); }
    static uint16_t getBit14(unsigned char* p, int stride) { return packCells(p, stride, 14); }
    static uint16_t getBit15(unsigned char* p, int stride) { return packCells(p, stride, 15); }
    // Rebuilds m_bit16Arr for the item, runs along y for pack orders 1 and 2,
    // along x otherwise.
    void createItemBit16Arr(const ItemPtr& item, PACKORDER packOrder);
    int getContinueOneNum(unsigned char* grid, const ItemPtr& item);

    // Longest block of adjacent one bits of every 16-bit value.
    static int m_oneCntMap[ONE_CNT_MAP_SIZE];

    int m_contX = 0;
    int m_contY = 0;
    int m_contZ = 0;
    int m_layerCells = 0;
    Container m_container;
    std::vector<ItemPtr> m_items;
    int m_curZ = 0;  // used extents of the current pass, cells
    int m_curY = 0;
    int m_curX = 0;
    int m_maxStartZ = 0;
    int m_usedCells = 0;
    std::vector<packResult_t> m_results;  // the kept solution
    float m_bestFillRate = 0.0f;
    int m_bestZ = 0;  // cells
    bool m_option = false;
    std::vector<itemPosVal16_t> m_bit16Arr;  // runs of the item under test
    std::vector<packmaterial_t> m_materials;
    int m_totalNum = 0;  // item insertions of the whole job, for progress
    std::atomic<bool> m_isStop{false};
    std::atomic<bool> m_isForceStop{false};
    bool m_hasOuterItem = false;
    std::vector<uint32_t> m_footprint;  // x + y*X
    int m_limitX = 0;
    int m_limitY = 0;
    PACKORDER m_packOrder = PACKORDER_COLUMNS;
    std::array<BitFunc, 16> m_getBitFunc;

private:
    void setUp(const std::vector<ItemPtr>& items, bool option, bool sort);
    void bindBitFuncs();
    // A draw of the C library generator, or of the seeded one.
    int drawC();
    int drawInt(int lo, int hi);
    void reseedC();
    float passFillRate() const;
    void reportProgress(packCallback_t callback, void* user, int orderSize, int pass, int k, float start, float end);
    void park(const ItemPtr& item);

    bool m_seeded = false;
    uint32_t m_seed = 0;
    std::mt19937 m_cRandom;
    std::mt19937 m_intRandom;
};

}  // namespace packing3D
