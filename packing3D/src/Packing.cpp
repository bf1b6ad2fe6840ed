/*
 * Runs packing passes over a list of items and turns the placements into results. Set-up takes the
 * cell counts from the container, so the container must be initialised first. A pass clears the
 * grid, may turn the items at random, projects them, inserts the fixed ones and then scans for
 * places for the others. Afterwards the grid positions are converted to lengths and a footprint of
 * the bottom is built, which the result getter hands over. An order is a list of indices into
 * m_items, so sorting the items changes what an existing order refers to.
 */
#include "packing3D/Packing.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "packing3D/Util.h"

namespace packing3D {

// Shared by all solvers and filled once, before the first one finishes its set-up.
int Packing::m_oneCntMap[ONE_CNT_MAP_SIZE];

namespace {

// Orders a float key larger first; a value that compares with nothing (NaN)
// sorts after every number, so the comparison stays a strict weak order.
// Returns -1 when a goes first, 1 when b goes first, 0 when they are equal.
int compareLargerFirst(float a, float b)
{
    const bool aNan = std::isnan(a), bNan = std::isnan(b);
    if (aNan || bNan)
        return aNan == bNan ? 0 : (aNan ? 1 : -1);
    if (a > b)
        return -1;
    if (b > a)
        return 1;
    return 0;
}

// Last tie-breaker in both orders. Different turns can share a key: 180 degrees about axis 1 and
// 90 degrees about axis 2 both give 64800, and axis 0 gives 0 for any angle. The stable sort then
// keeps the incoming order.
int turnKey(const PackItem& item)
{
    return item.m_rotAngle * int(item.m_rotAxis) * 360;
}

// Fixed items first, then lower material class, then larger bounding grids,
// then more solid ones.
bool firstOrder(const Packing::ItemPtr& a, const Packing::ItemPtr& b)
{
    if (a->m_isFixed != b->m_isFixed)
        return a->m_isFixed;
    if (a->m_material != b->m_material)
        return a->m_material < b->m_material;
    if (a->m_wordCount != b->m_wordCount)
        return a->m_wordCount > b->m_wordCount;
    const int byFill = compareLargerFirst(a->m_fillRate, b->m_fillRate);
    if (byFill != 0)
        return byFill < 0;
    return turnKey(*a) > turnKey(*b);
}

// Fixed first, material, then clearly larger footprints, taller items and
// clearly more solid ones; the 20 % and 10 % tolerances keep near-equal parts
// in the order of the later keys.
bool secondOrder(const Packing::ItemPtr& a, const Packing::ItemPtr& b)
{
    if (a->m_isFixed != b->m_isFixed)
        return a->m_isFixed;
    if (a->m_material != b->m_material)
        return a->m_material < b->m_material;
    const double areaA = double(a->m_sizeX) * a->m_sizeY;
    const double areaB = double(b->m_sizeX) * b->m_sizeY;
    // Areas 100, 115 and 130 show the tolerance at work: 115 is level with both others, since
    // neither ratio exceeds 1.2, yet 130 goes before 100.
    if (areaA > 1.2 * areaB)
        return true;
    if (areaB > 1.2 * areaA)
        return false;
    if (a->m_sizeZ != b->m_sizeZ)
        return a->m_sizeZ > b->m_sizeZ;
    if (double(a->m_fillRate) > 1.1 * double(b->m_fillRate))
        return true;
    if (double(b->m_fillRate) > 1.1 * double(a->m_fillRate))
        return false;
    if (a->m_wordCount != b->m_wordCount)
        return a->m_wordCount > b->m_wordCount;
    return turnKey(*a) > turnKey(*b);
}

}  // namespace

// The container is built in the initialiser list because setUp copies its cell counts.
Packing::Packing(const std::vector<ItemPtr>& items, float x, float y, float z, float voxelSize, bool option,
                 bool sort)
    : m_container(x, y, z, voxelSize)
{
    setUp(items, option, sort);
}

Packing::~Packing() = default;

void Packing::initPacking(const std::vector<ItemPtr>& items, float x, float y, float z, float voxelSize, bool option,
                          bool sort)
{
    m_container.initContainer(x, y, z, voxelSize);
    setUp(items, option, sort);
}

void Packing::setUp(const std::vector<ItemPtr>& items, bool option, bool sort)
{
    // Checked in debug builds only; the sort dereferences each pointer, so callers must not pass a
    // null item.
    assert(std::none_of(items.begin(), items.end(), [](const ItemPtr& item) { return !item; }));
    // The list is copied, so sorting below leaves the caller's vector in its order.
    m_items = items;
    m_option = option;
    m_bit16Arr.clear();
    m_materials.clear();
    m_curX = m_curY = m_curZ = 0;
    m_maxStartZ = 0;
    m_isStop = false;
    m_isForceStop = false;
    m_packOrder = PACKORDER_COLUMNS;
    // A refused container has zero counts, and these copies then become zero too.
    m_contX = m_container.m_cellsX;
    m_contY = m_container.m_cellsY;
    m_contZ = m_container.m_cellsZ;
    m_layerCells = m_contX * m_contY;
    m_limitX = m_contX;
    m_limitY = m_contY;
    createOneCntMap();
    if (sort)
        sortPackItems(0);
    bindBitFuncs();
}

void Packing::bindBitFuncs()
{
    // Slot 0 has no reader, so the table must not be called through with an index of 0.
    m_getBitFunc[0] = nullptr;
    m_getBitFunc[1] = &Packing::getBit1;
    m_getBitFunc[2] = &Packing::getBit2;
    m_getBitFunc[3] = &Packing::getBit3;
    m_getBitFunc[4] = &Packing::getBit4;
    m_getBitFunc[5] = &Packing::getBit5;
    m_getBitFunc[6] = &Packing::getBit6;
    m_getBitFunc[7] = &Packing::getBit7;
    m_getBitFunc[8] = &Packing::getBit8;
    m_getBitFunc[9] = &Packing::getBit9;
    m_getBitFunc[10] = &Packing::getBit10;
    m_getBitFunc[11] = &Packing::getBit11;
    m_getBitFunc[12] = &Packing::getBit12;
    m_getBitFunc[13] = &Packing::getBit13;
    m_getBitFunc[14] = &Packing::getBit14;
    m_getBitFunc[15] = &Packing::getBit15;
}

void Packing::sortPackItems(int mode)
{
    // The second order compares with tolerances and is no strict weak order;
    // a merge sort stays within the range whatever the comparison answers.
    if (mode != 0)
        std::stable_sort(m_items.begin(), m_items.end(), secondOrder);
    else
        std::stable_sort(m_items.begin(), m_items.end(), firstOrder);
}

void Packing::createOneCntMap()
{
    // Every solver would write the same contents; filling the table once keeps
    // solvers on different threads from writing it while another reads.
    static std::once_flag filled;
    std::call_once(filled, [] { fillOneCntMap(m_oneCntMap); });
}

// The runs hold offsets computed from m_contX and m_contY and the item's present orientation, so
// they have to be rebuilt after a turn or a change of container. Each call replaces the runs of
// the item before.
void Packing::createItemBit16Arr(const ItemPtr& item, PACKORDER packOrder)
{
    createItemRuns(*item, packOrder, m_contX, m_contY, m_oneCntMap, m_bit16Arr);
}

int Packing::getContinueOneNum(unsigned char* grid, const ItemPtr& item)
{
    return longestEqualRun(grid, *item);
}

// --- one pass ---

bool Packing::doOnePackZ0(Order& order, int pass, bool newSolution, i32Vec3_t& limit, PACKORDER packOrder,
                          packCallback_t callback, void* user, float start, float end)
{
    m_usedCells = 0;
    m_container.reset();
    m_curX = m_curY = m_curZ = 0;
    m_maxStartZ = 0;
    m_hasOuterItem = false;

    // Must come before the projections, which describe the orientation the item has when they are
    // taken.
    if (newSolution)
        initOneSoultion(order);

    for (int index : order)
        m_items[size_t(index)]->getPackItemXYZProject();

    // Fixed items go in before the start item is chosen, and the choice is told whether any
    // insertion took place.
    const bool fixedInserted = insertFixedItems(order);
    int startIndex = -1;
    const int k = getStartPackItem(order, fixedInserted, startIndex);
    const auto clockStart = std::chrono::steady_clock::now();
    std::printf("totalNum: %i, itemListSize: %i\n", m_totalNum, int(order.size()));

    if (k >= 0 && k < int(order.size())) {
        if (packOrder == PACKORDER_COLUMNS)
            packingSubZ0YX(order, k, pass, limit, callback, user, start, end);
        else
            packingSubZ0XY(order, k, pass, limit, callback, user, start, end);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clockStart).count();
        std::printf("[Packing] ------- end one pack time = %.1f ms\n", ms);
    } else {
        // Nothing was scanned: the whole container counts as used.
        m_curX = m_contX;
        m_curY = m_contY;
        // With the extent set to the full container, the fill rate of this pass is measured
        // against its whole volume.
        m_curZ = m_contZ;
    }
    return true;
}

void Packing::setRandomSeed(uint32_t seed)
{
    m_seeded = true;
    m_seed = seed;
    m_cRandom.seed(seed);
    // The second generator starts from an altered seed so that the two sequences do not run in
    // step. One serves drawC, the other drawInt.
    m_intRandom.seed(seed ^ 0x9E3779B9u);
}

void Packing::clearRandomSeed()
{
    // The generators keep their state; draws merely switch back to the C library and Util.
    m_seeded = false;
}

void Packing::reseedC()
{
    // A seeded solver keeps its own sequences running from pass to pass.
    if (!m_seeded)
        std::srand(unsigned(std::time(nullptr)));
}

int Packing::drawC()
{
    // Both sources cover 0 to RAND_MAX, so the remainders taken by the callers mean the same with
    // and without a seed.
    if (m_seeded)
        return std::uniform_int_distribution<int>(0, RAND_MAX)(m_cRandom);
    return std::rand();
}

int Packing::drawInt(int lo, int hi)
{
    if (!m_seeded)
        return Util::random_int(lo, hi);
    // The distribution requires lo <= hi, so reversed bounds are exchanged. Both ends can be
    // drawn.
    if (hi < lo)
        std::swap(lo, hi);
    return std::uniform_int_distribution<int>(lo, hi)(m_intRandom);
}

// Gives each movable item with at least one permitted axis a random turn, starting from the
// orientation it has now, so turns add up over passes. With a seed, the result depends on the
// order of the items and on the number of draws each one uses; adding or removing a draw shifts
// the turns of the items after it.
void Packing::initOneSoultion(Order& order)
{
    reseedC();
    for (int index : order) {
        const ItemPtr& item = m_items[size_t(index)];
        if (item->m_isFixed)
            continue;
        // Drawn before the permission test, so a movable item without any permission still uses up
        // one number.
        const int r0 = drawC();
        if (item->m_enableRotX == 0 && item->m_enableRotY == 0 && item->m_enableRotZ == 0)
            continue;
        drawC();  // discarded; the draws that follow keep their place in the sequence
        // One to three quarter turns, that is 90, 180 or 270 degrees; a turn of zero is not drawn.
        const int turns = drawInt(1, 3);
        const int r2 = drawC() % 100;
        int axis = r0 % 3;
        int angle = turns * 90;

        const int sx = item->m_sizeX, sy = item->m_sizeY, sz = item->m_sizeZ;
        // The product is cut to an int: for a side of 7 the limit is 8, so a side of 9 counts as
        // longer and one of 8 does not.
        const auto scaled = [](int s) { return int(1.2 * s); };
        const auto quarterFrom = [](int b) { return (b % 2 != 0) ? 90 : 270; };
        // Elongated parts are preferably laid down along their long side.
        if (sz > scaled(sx) && sz > scaled(sy)) {
            // A turn about z leaves a part that is long in z standing. For r2 from 0 to 79, about
            // 80 % of the cases, the axis becomes x or y with a quarter turn, which lays a 10 x 10
            // x 30 part flat. The new axis may be a forbidden one; the permission step further
            // down replaces it.
            if (axis == 2 && r2 < 80 && (item->m_enableRotX == 1 || item->m_enableRotY == 1)) {
                const int a = drawC(), b = drawC();
                axis = a % 2;
                angle = quarterFrom(b);
            }
        } else if (sy > scaled(sx) && sy > scaled(sz)) {
            // Here a quarter turn about x would stand the long y side upright, so y or z is
            // preferred.
            if (axis == 0 && r2 < 80 && (item->m_enableRotY == 1 || item->m_enableRotZ == 1)) {
                const int a = drawC(), b = drawC();
                axis = 1 + a % 2;
                angle = quarterFrom(b);
            }
        } else if (sx > scaled(sy)) {
            // Likewise for a long x side, which a quarter turn about y would raise.
            if (axis == 1 && r2 < 80 && (item->m_enableRotX == 1 || item->m_enableRotZ == 1)) {
                const int a = drawC(), b = drawC();
                axis = (a % 2 == 0) ? 2 : 0;
                angle = quarterFrom(b);
            }
        }

        // Keep the axis within the permissions.
        const bool px = item->m_enableRotX != 0, py = item->m_enableRotY != 0, pz = item->m_enableRotZ != 0;
        if (pz && !px && !py) {
            axis = 2;
            // A half turn leaves the footprint sx by sy as it was; in about one case in ten it
            // becomes a quarter turn, which exchanges the two sides.
            if (r2 < 10 && angle == 180 && sx > sy)
                angle = (drawC() % 2 != 0) ? 90 : 270;
        } else if (py && !px && !pz) {
            axis = 1;
        } else if (px && !py && !pz) {
            axis = 0;
        } else if (py && pz && !px) {
            // With two axes permitted, the forbidden one is swapped for either of them on an even
            // or odd draw; the angle is kept. The following branches do the same for the other
            // pairs.
            if (axis == 0)
                axis = (drawC() % 2 == 0) ? 2 : 1;
        } else if (px && pz && !py) {
            if (axis == 1)
                axis = (drawC() % 2 == 0) ? 2 : 0;
        } else if (px && py) {
            // With all three permitted, the axis drawn above stands.
            if (axis == 2 && !pz)
                axis = (drawC() % 2 == 0) ? 1 : 0;
        }
        // The answer is ignored: a turn that would not fit leaves the item as it was, and the pass
        // goes on with that orientation.
        item->rotate(Voxel::ROT_AXIS(axis), angle, m_contX, m_contY, m_contZ);
    }
}

// --- results ---

int Packing::setReult(const Order& order, std::vector<packResult_t>& out)
{
    out.clear();
    out.reserve(order.size());
    // Results follow the sequence of the order, not that of m_items.
    for (int index : order) {
        const PackItem& item = *m_items[size_t(index)];
        const float s = item.m_voxelSize;
        packResult_t result;
        result.id = item.m_itemId;
        result.x = float(item.m_packPos.x) * s;
        result.y = float(item.m_packPos.y) * s;
        result.z = float(item.m_packPos.z) * s;
        result.matrix = item.m_totalRot;
        // An item that still reaches over the platform edge (a fixed item
        // hanging over it) is reported completely beside the platform.
        if ((item.m_packPos.x < 0 || item.m_packPos.y < 0) &&
            (float(item.m_sizeX) * s + float(item.m_packPos.x) > -1.0f ||
             float(item.m_sizeY) * s + float(item.m_packPos.y) > -1.0f)) {
            // One cell more than the item's size: 10 cells of 0.5 mm are reported at -5.5 mm and
            // end at -0.5 mm, clear of the platform edge at 0.
            result.x = float(-item.m_sizeX - 1) * s;
            result.y = float(-item.m_sizeY - 1) * s;
            m_hasOuterItem = true;
        }
        out.push_back(result);
    }
    return 0;
}

// Stores the results in the solver, rebuilds the footprint and returns how many items are reported
// at a negative x or y. The printed number is the place in the order, not the item id.
int Packing::setReult(const Order& order)
{
    setReult(order, m_results);
    int outside = 0;
    for (size_t i = 0; i < m_results.size(); ++i) {
        if (m_results[i].x < 0.0f || m_results[i].y < 0.0f) {
            std::printf("........ out of platform item = %d\n", int(i));
            ++outside;
        }
    }
    getContainZ0();
    return outside;
}

// Projects items that start at the bottom onto a grid of one value per column, 2 where covered and
// 0 elsewhere. It walks all of m_items, not just one order. Cells at any height of such an item
// count, so an overhang covers its column too.
void Packing::getContainZ0()
{
    const int X = m_contX, Y = m_contY;
    std::vector<uint32_t> footprint(size_t(std::max(0, X)) * size_t(std::max(0, Y)), 0u);
    for (const ItemPtr& item : m_items) {
        const i32Vec3_t pos = item->m_packPos;
        if (pos.x < 0 || pos.y < 0 || pos.z > 0 || item->m_sizeY <= 0)
            continue;
        item->forEachFilled([&](int, int x, int y, int) {
            const int cx = pos.x + x, cy = pos.y + y;
            // Neither index can be negative, as pos was checked above, so the upper bounds
            // suffice. With X = 100, cell (3, 1) of an item at (4, 2) lands in 3 * 100 + 7 = 307.
            if (cx < X && cy < Y)
                footprint[size_t(cy) * size_t(X) + size_t(cx)] = 2u;
        });
    }
    m_footprint.swap(footprint);
}

const std::vector<packResult_t>& Packing::getResult(float& fillRate, float& height,
                                                    std::vector<unsigned int>& footprint,
                                                    std::vector<packmaterial_t>& materials)
{
    fillRate = m_bestFillRate;
    materials = m_materials;
    height = float(m_bestZ) * m_container.m_voxelSize;
    // The swap hands the footprint over and leaves the caller's old vector in the solver, so a
    // second call needs another setReult first. The returned reference shows the contents of
    // m_results, which the next setReult replaces.
    footprint.swap(m_footprint);
    return m_results;
}

// Used cells divided by the box from the origin to the current extent: 10000 cells in 50 x 40 x 20
// give 0.25. The product is formed in 64 bits because three extents can exceed an int.
float Packing::passFillRate() const
{
    // An extent of no cells (only items parked or hanging off the platform)
    // has no fill rate; 0 keeps it out of every comparison.
    const int64_t volume = int64_t(m_curY) * m_curX * m_curZ;
    if (volume <= 0)
        return 0.0f;
    return float(m_usedCells) / float(volume);
}

float Packing::getFillRate() const
{
    return passFillRate();
}

void Packing::getCurMaxXYZ(int& x, int& y, int& z) const
{
    x = m_curX;
    y = m_curY;
    z = m_curZ;
}

// Looks at the grid positions themselves, z included, whereas the count from setReult uses the
// reported x and y.
bool Packing::resultOutofPlatform(const Order& order) const
{
    return std::any_of(order.begin(), order.end(), [this](int index) {
        const i32Vec3_t& p = m_items[size_t(index)]->m_packPos;
        return p.x < 0 || p.y < 0 || p.z < 0;
    });
}

// Longest horizontal side among the items in their present orientation; the height is left out,
// and an empty order gives 0.
int Packing::getItemsMaxSize(const Order& order) const
{
    int largest = 0;
    for (int index : order) {
        const PackItem& item = *m_items[size_t(index)];
        largest = std::max({largest, item.m_sizeX, item.m_sizeY});
    }
    return largest;
}

bvmesh::AABB Packing::updateAABB(Order order) const
{
    // An empty order returns this invalid box unchanged, so callers have to allow for it.
    bvmesh::AABB box = bvmesh::AABB::invalid;
    for (int index : order)
        box.merge(m_items[size_t(index)]->m_aabb);
    return box;
}

}  // namespace packing3D
