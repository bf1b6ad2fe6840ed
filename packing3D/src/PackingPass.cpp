// One packing pass: fixed items, the first item, the row and column scans,
// the occupancy and interlock tests and the marking of placed items.
#include <algorithm>
#include <cassert>

#include "packing3D/Packing.h"

namespace packing3D {

namespace {

constexpr uint32_t OCCUPIED = Container::CELL_OCCUPIED;

// Free-degree code of an item's cell. Items built without free degrees (or
// whose table does not cover the grid) answer from the bits: filled or open.
struct CellCodes {
    // Both members are references, so an object of this type must not outlive the item or the
    // table it was built from.
    const PackItem& item;
    const std::vector<uint8_t>& table;
    bool covered;

    CellCodes(const PackItem& it, const std::vector<uint8_t>& degrees)
        : item(it), table(degrees), covered(int64_t(degrees.size()) >= it.voxelCount())
    {
    }
    uint8_t operator()(int index) const
    {
        if (covered)
            return table[size_t(index)];
        // Every open cell then has the same code, so the test for two differing hollows in
        // isInterLock cannot fire for such an item.
        return item.isFilled(index) ? Voxel::FILLED_DEGREE : uint8_t(6);
    }
};

}  // namespace

// Puts the item wholly beyond the platform corner, with gaps of 50 mm in x and 10 mm in y turned
// into cells. At 1 mm per cell a 30 x 20 item goes to (-80, -30). The callers set m_hasOuterItem
// themselves.
void Packing::park(const ItemPtr& item)
{
    const float s = item->m_voxelSize;
    item->m_packPos.x = int(-50.0f / s - float(item->m_sizeX));
    item->m_packPos.y = int(-10.0f / s - float(item->m_sizeY));
    item->m_packPos.z = 0;
}

void Packing::reportProgress(packCallback_t callback, void* user, int orderSize, int pass, int k, float start,
                             float end)
{
    if (!callback)
        return;
    // The lower bound of 1 keeps the division valid when m_totalNum is 0. With 10 items, pass 2, k
    // = 5 and a total of 110, the fraction is 25 / 110, which is then mapped onto start..end.
    const float total = float(std::max(1, m_totalNum));
    packProgress_t progress;
    progress.progress = (float(orderSize * pass + k) / total) * (end - start) + start;
    progress.pass = pass;
    progress.done = k + 1;
    callback(progress, user);
}

// Marks the leading fixed items at their given positions without testing for fit or collision. It
// stops at the first item that is not fixed, so a fixed item further back in the order is not
// marked here. Returns whether at least one was marked.
bool Packing::insertFixedItems(const Order& order)
{
    bool marked = false;
    const float s = m_container.m_voxelSize;
    for (size_t k = 0; k < order.size(); ++k) {
        if (m_isForceStop)
            break;
        const ItemPtr& item = m_items[size_t(order[k])];
        if (!item->m_isFixed)
            break;
        i32Vec3_t pos;
        // Millimetres become cells by truncation: 12.7 mm at 0.5 mm per cell gives cell 25.
        pos.x = int(item->m_fixedPos.x / s);
        pos.y = int(item->m_fixedPos.y / s);
        pos.z = int(item->m_fixedPos.z / s);
        setVoxelFlag(int(k), item, pos, m_packOrder);
        item->m_packPos = pos;
        marked = true;
    }
    return marked;
}

// Looks for the first free item that fits as it stands and parks the bigger ones it meets on the
// way. The result is the list position from which the scan should go on, or -1 when no item fits;
// startIndex is then left unwritten.
int Packing::getStartPackItem(const Order& order, bool fixedInserted, int& startIndex)
{
    for (size_t k = 0; k < order.size(); ++k) {
        const ItemPtr& item = m_items[size_t(order[k])];
        if (item->m_isFixed)
            continue;
        if (item->m_sizeX <= m_contX && item->m_sizeY <= m_contY && item->m_sizeZ <= m_contZ) {
            startIndex = int(k);
            // The origin may already be taken by a fixed item, so this item is left to the scan,
            // which has to start at k itself and not behind it.
            if (fixedInserted)
                return int(k);
            // With nothing fixed the item goes to the origin without a collision test, which
            // relies on the container being empty at this point.
            const i32Vec3_t origin;
            item->m_packPos = origin;
            setVoxelFlag(int(k), item, origin, m_packOrder);
            return int(k) + 1;
        }
        // Too big for the container: parked beside the platform, one row per
        // list position so that such items do not all lie on one spot.
        const float s = item->m_voxelSize;
        item->m_packPos.x = int(-50.0f / s - float(item->m_sizeX));
        item->m_packPos.y = int(-10.0f / s - float(k) - float(item->m_sizeY));
        item->m_packPos.z = 0;
    }
    return -1;
}

// Places the items from first onwards row by row and parks those without a place. Fixed items are
// skipped because insertFixedItems deals with them. A forced stop also returns true, and the items
// not yet reached keep the positions they had.
bool Packing::packingSubZ0XY(const Order& order, int first, int pass, i32Vec3_t limit, packCallback_t callback,
                             void* user, float start, float end)
{
    const int n = int(order.size());
    for (int k = std::max(0, first); k < n; ++k) {
        const ItemPtr& item = m_items[size_t(order[size_t(k)])];
        if (item->m_isFixed)
            continue;
        if (m_isForceStop)
            return true;
        // isValidSubCPU reads the shared m_bit16Arr, so the runs must belong to this item and
        // follow the axis of the coming scan.
        createItemBit16Arr(item, PACKORDER_ROW_STACK);
        if (!insertItemZ0XY(order, k, item, limit)) {
            park(item);
            m_hasOuterItem = true;
        }
        reportProgress(callback, user, n, pass, k, start, end);
    }
    return true;
}

// Column counterpart of packingSubZ0XY, which also tries quarter turns before it gives up. The
// turns stay on the item, so an item that finds no place after three turns is parked in its last
// orientation.
bool Packing::packingSubZ0YX(const Order& order, int first, int pass, i32Vec3_t limit, packCallback_t callback,
                             void* user, float start, float end)
{
    const int n = int(order.size());
    for (int k = std::max(0, first); k < n; ++k) {
        const ItemPtr& item = m_items[size_t(order[size_t(k)])];
        if (item->m_isFixed)
            continue;
        if (m_isForceStop)
            return true;
        createItemBit16Arr(item, PACKORDER_ROW_STACK_Y);
        bool placed = insertItemZ0YX(order, k, item, limit);
        // Up to three more attempts, each after a quarter turn about z where
        // the item may turn; the attempts are counted, not the turns.
        for (int attempt = 0; !placed && attempt < 3; ++attempt) {
            if (m_isForceStop)
                return true;
            // The projections must be refreshed here, because projectIntersect notices a turn only
            // by changed table sizes. An item with a 20 x 20 base has the same sizes after the
            // turn and would be tested with its old shadows.
            if (item->isEnableRotZ() && item->rotate(Voxel::ROT_Z, 90, m_contX, m_contY, m_contZ))
                item->getPackItemXYZProject();
            // The runs describe the item as it now stands; those from before a turn would test the
            // wrong cells.
            createItemBit16Arr(item, PACKORDER_ROW_STACK_Y);
            placed = insertItemZ0YX(order, k, item, limit);
        }
        if (!placed) {
            if (m_isForceStop)
                return true;  // left as it was, not parked
            park(item);
            m_hasOuterItem = true;
        }
        reportProgress(callback, user, n, pass, k, start, end);
    }
    return true;
}

bool Packing::insertItemZ0XY(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& limit)
{
    // Rows may jump by the step that a collision returns; columns, in insertItemZ0YX, go on cell
    // by cell.
    return insertItemZ0(order, k, item, limit, PACKORDER_ROW_STACK, true);
}

bool Packing::insertItemZ0YX(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& limit)
{
    return insertItemZ0(order, k, item, limit, PACKORDER_ROW_STACK_Y, false);
}

// Tries positions on the floor only, z = 0, and takes the first one that passes three tests:
// material of the corner cell, collision, interlock. Success marks the container and stores the
// position. False means no place or a forced stop, which callers tell apart by m_isForceStop.
bool Packing::insertItemZ0(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& limit,
                           PACKORDER packOrder, bool jumpPastCollisions)
{
    const int X = m_contX, Y = m_contY;
    const int sx = item->m_sizeX, sy = item->m_sizeY;
    if (item->m_sizeZ > m_contZ || sx <= 0 || sy <= 0)
        return false;
    // The scan walks the run axis (x for rows, y for columns) and steps the
    // other one after each full line.
    const bool alongY = runsAlongY(packOrder);
    const int runSize = alongY ? sy : sx, lineSize = alongY ? sx : sy;
    const int runLimit = alongY ? limit.y : limit.x, lineLimit = alongY ? limit.x : limit.y;
    const int runCont = alongY ? Y : X, lineCont = alongY ? X : Y;
    // Both bounds are needed: narrowScanLimit raises a limit to the longest item side, which can
    // be more than the container has on that axis.
    for (int line = 0; line + lineSize <= lineLimit && line + lineSize <= lineCont; ++line) {
        int run = 0;
        while (run < runLimit) {
            if (m_isForceStop)
                return false;
            if (run + runSize > runLimit || run + runSize > runCont)
                break;
            const int x = alongY ? line : run, y = alongY ? run : line;
            // With z = 0 the cell index is just x + y * X. Material 0 does not rule a position
            // out, whereas another item's differing material does.
            const MaterialType material = Container::materialOf(m_container.m_cells[size_t(x + y * X)]);
            if (material != 0 && material != item->m_material) {
                ++run;
                continue;
            }
            const i32Vec3_t pos{x, y, 0};
            const int skip = isValidSubCPU(item, pos, packOrder, BitFunc());
            if (skip > 0) {
                run += jumpPastCollisions ? skip : 1;  // past the whole colliding block, or one cell
                continue;
            }
            // This is the costliest test, so it runs only at positions that are already free of
            // collisions.
            if (isInterLock(order, k, item, pos, item->m_freeDegree)) {
                ++run;
                continue;
            }
            setVoxelFlag(k, item, pos, packOrder);
            item->m_packPos = pos;
            return true;
        }
    }
    return false;
}

// Compares the item's 16-bit runs with the occupied cells and stops at the first hit. Since
// insertItemZ0 takes 0 as free, m_oneCntMap must hold a positive step for every non-zero pattern.
int Packing::isValidSubCPU(const ItemPtr& item, const i32Vec3_t& pos, PACKORDER packOrder, const BitFunc& function)
{
    // Every run must lie inside the container: the scans only try positions
    // where the whole item fits.
    assert(pos.x >= 0 && pos.y >= 0 && pos.z >= 0 && pos.x + item->m_sizeX <= m_contX &&
           pos.y + item->m_sizeY <= m_contY && pos.z + item->m_sizeZ <= m_contZ);
    const bool alongY = runsAlongY(packOrder);
    // Neighbouring cells lie 1 apart along x and m_contX apart along y. In a container 200 wide,
    // cell (5, 3, 0) has index 605 and the next one in y has 805.
    const int stride = alongY ? m_contX : 1;
    const int base = pos.z * m_layerCells + pos.y * m_contX + pos.x;
    const int runAxisLength = alongY ? item->m_sizeY : item->m_sizeX;
    unsigned char* occupied = m_container.m_occupied.data();
    for (const itemPosVal16_t& run : m_bit16Arr) {
        if (run.num < 1 || run.num > 16)
            continue;
        // run.pos is added to a container index, so it has to be an offset in container cells, not
        // in cells of the item's own grid.
        unsigned char* p = occupied + base + run.pos;
        uint32_t combined;
        // insertItemZ0 passes an empty function, so its scans go through packCells.
        if (function && !(run.num == 16 && runAxisLength > 15))
            combined = function(p, stride);
        else
            combined = packCells(p, stride, run.num);
        // A set bit is a cell that both the item and the container fill; overlapping boxes alone
        // are no collision.
        const uint32_t hit = combined & run.val & 0xFFFFu;
        if (hit != 0)
            return m_oneCntMap[hit];
    }
    return 0;
}

// Records a placement: it widens the extents of the pass, adds to the used volume and marks the
// cells. The owner written into them is the list position k, not the index in m_items, so the
// order must not change while these marks are in use.
void Packing::setVoxelFlag(int k, const ItemPtr& item, const i32Vec3_t& pos, PACKORDER packOrder)
{
    const int sx = item->m_sizeX, sy = item->m_sizeY, sz = item->m_sizeZ;
    switch (packOrder) {
    case PACKORDER_ROW_STACK:
    case PACKORDER_ROW_STACK_Y:
        m_curZ = std::max(m_curZ, pos.z + sz);
        m_maxStartZ = std::max(m_maxStartZ, pos.z);
        if (m_maxStartZ >= 1) {
            // Something stands on another item: the whole footprint counts.
            m_curY = m_contY;
            m_curX = m_contX;
        } else {
            // Extents are exclusive ends: an item 30 wide at x = 10 raises m_curX to at least 40.
            m_curY = std::max(m_curY, pos.y + sy);
            m_curX = std::max(m_curX, pos.x + sx);
        }
        break;
    case PACKORDER_ROW_PLAIN_Y:
    case PACKORDER_ROW_PLAIN:
    case PACKORDER_COLUMNS:
    case PACKORDER_ROWS:
        m_curZ = std::max(m_curZ, pos.z + sz);
        m_curY = std::max(m_curY, pos.y + sy);
        m_curX = std::max(m_curX, pos.x + sx);
        break;
    default:
        break;
    }
    // Counts filled voxels and not the box, so hollows do not add to the used volume.
    m_usedCells += item->m_filledCount;

    m_container.markItem(*item, pos, Container::markValue(item->m_material, k));
}

// Tells whether the item would hook into something already placed. It first collects the owners of
// occupied cells inside the item's box, then drops those whose projections do not meet, and last
// asks whether a remaining one also reaches beyond the box. It expects a position without
// collisions.
bool Packing::isInterLock(const Order& order, int k, const ItemPtr& item, const i32Vec3_t& pos,
                          const std::vector<uint8_t>& freeDegree)
{
    const int n = int(order.size());
    std::vector<int> seen(size_t(n), 0);
    std::vector<int> code(size_t(n), -1);
    // The item's own list position is preset, so it is never collected as its own neighbour.
    if (k >= 0 && k < n)
        seen[size_t(k)] = -1;
    std::vector<int> neighbours;

    const CellCodes cellCode(*item, freeDegree);
    const int sx = item->m_sizeX, sy = item->m_sizeY, sz = item->m_sizeZ;
    const uint32_t* cells = m_container.m_cells.data();
    int i = 0;
    for (int z = 0; z < sz; ++z) {
        for (int y = 0; y < sy; ++y) {
            for (int x = 0; x < sx; ++x, ++i) {
                const int cx = pos.x + x, cy = pos.y + y, cz = pos.z + z;
                if (!m_container.contains(cx, cy, cz))
                    continue;
                const uint32_t value = cells[m_container.cellIndex(cx, cy, cz)];
                if (!(value & OCCUPIED))
                    continue;
                // From the full table, g is 0, 1 or 2 in a hollow and 6 in the open. A neighbour
                // met first at 6 and then at 1 therefore already counts as hooked.
                const uint8_t g = cellCode(i);
                if (g == Voxel::FILLED_DEGREE)
                    continue;
                const int id = Container::ownerOf(value);
                if (id >= n)
                    continue;  // not an owner of this order
                // A neighbour reaching in through two differently open
                // hollows of the item hooks into it.
                if (code[size_t(id)] == -1)
                    code[size_t(id)] = g;
                else if (code[size_t(id)] != g)
                    return true;
                // Each owner is listed once, however many of its cells lie in the box.
                if (seen[size_t(id)] == 0) {
                    neighbours.push_back(id);
                    seen[size_t(id)] = 1;
                }
            }
        }
    }
    if (neighbours.empty())
        return false;

    neighbours.erase(std::remove_if(neighbours.begin(), neighbours.end(),
                                    [&](int id) {
                                        return !projectIntersect(item, pos, m_items[size_t(order[size_t(id)])]);
                                    }),
                     neighbours.end());
    for (int id : neighbours) {
        const ItemPtr& neighbour = m_items[size_t(order[size_t(id)])];
        // Parked neighbours have negative coordinates and take up no room in the container.
        if (neighbour->m_packPos.x < 0 || neighbour->m_packPos.y < 0)
            continue;
        if (isAroundVoxel(item, 0, pos, id, neighbour))
            return true;
    }
    return false;
}

// A quick filter: two shapes stay candidates only if their shadows share a cell in all three
// planes, within the overlap of their boxes. The item is taken at pos, because its m_packPos is
// not yet set for this trial; the neighbour is taken where it stands.
bool Packing::projectIntersect(const ItemPtr& item, const i32Vec3_t& pos, const ItemPtr& neighbour)
{
    const PackItem& a = *item;
    const PackItem& b = *neighbour;
    // Projections that do not match the grid (never computed, or the grid
    // turned since) are recomputed before they are read.
    const auto current = [](const PackItem& p) {
        const size_t sx = size_t(std::max(0, p.m_sizeX)), sy = size_t(std::max(0, p.m_sizeY)),
                     sz = size_t(std::max(0, p.m_sizeZ));
        return p.m_xyProject.size() == sx * sy && p.m_yzProject.size() == sy * sz && p.m_xzProject.size() == sx * sz;
    };
    if (!current(a))
        item->getPackItemXYZProject();
    if (!current(b))
        neighbour->getPackItemXYZProject();

    const i32Vec3_t& q = b.m_packPos;
    const int x0 = std::max(pos.x, q.x), x1 = std::min(pos.x + a.m_sizeX, q.x + b.m_sizeX);
    const int y0 = std::max(pos.y, q.y), y1 = std::min(pos.y + a.m_sizeY, q.y + b.m_sizeY);
    const int z0 = std::max(pos.z, q.z), z1 = std::min(pos.z + a.m_sizeZ, q.z + b.m_sizeZ);
    // The ranges are half-open, so boxes that only touch, such as x 0..30 and 30..60, have no
    // overlap.
    if (y1 <= y0 || z1 <= z0 || x1 <= x0)
        return false;

    bool common = false;
    for (int y = y0; y < y1 && !common; ++y)
        for (int x = x0; x < x1 && !common; ++x)
            common = a.m_xyProject[size_t((x - pos.x) + (y - pos.y) * a.m_sizeX)] &&
                     b.m_xyProject[size_t((x - q.x) + (y - q.y) * b.m_sizeX)];
    if (!common)
        return false;
    common = false;
    for (int z = z0; z < z1 && !common; ++z)
        for (int y = y0; y < y1 && !common; ++y)
            common = a.m_yzProject[size_t((y - pos.y) + (z - pos.z) * a.m_sizeY)] &&
                     b.m_yzProject[size_t((y - q.y) + (z - q.z) * b.m_sizeY)];
    if (!common)
        return false;
    common = false;
    // This table runs along z first, with index z + x * m_sizeZ, unlike the other two, where the
    // first letter of the name runs fastest.
    for (int x = x0; x < x1 && !common; ++x)
        for (int z = z0; z < z1 && !common; ++z)
            common = a.m_xzProject[size_t((z - pos.z) + (x - pos.x) * a.m_sizeZ)] &&
                     b.m_xzProject[size_t((z - q.z) + (x - q.x) * b.m_sizeZ)];
    return common;
}

// Searches the slabs around the item's box for cells of the neighbour, but only on sides where the
// neighbour's box sticks out. For an item over x 10..40 and a neighbour over x 5..30, that is the
// slab x 5..10 across the item's y range. Since the neighbour also lies inside the box, a hit
// means that it passes through the box wall.
bool Packing::isAroundVoxel(const ItemPtr& item, int, const i32Vec3_t& pos, int id, const ItemPtr& neighbour)
{
    const int ax0 = pos.x, ax1 = pos.x + item->m_sizeX;
    const int ay0 = pos.y, ay1 = pos.y + item->m_sizeY;
    const int az0 = pos.z, az1 = pos.z + item->m_sizeZ;
    const i32Vec3_t& q = neighbour->m_packPos;
    const int bx0 = q.x, bx1 = q.x + neighbour->m_sizeX;
    const int by0 = q.y, by1 = q.y + neighbour->m_sizeY;
    const int bz0 = q.z, bz1 = q.z + neighbour->m_sizeZ;
    // The neighbour reaches beyond the item's box on some side.
    if (bx0 < ax0 && isArond(bx0, ax0, ay0, ay1, bz0, bz1, id))
        return true;
    if (ax1 < bx1 && isArond(ax1, bx1, ay0, ay1, bz0, bz1, id))
        return true;
    if (by0 < ay0 && isArond(ax0, ax1, by0, ay0, bz0, bz1, id))
        return true;
    if (ay1 < by1 && isArond(ax0, ax1, ay1, by1, bz0, bz1, id))
        return true;
    if (bz0 < az0 && isArond(ax0, ax1, ay0, ay1, bz0, az0, id))
        return true;
    if (az1 < bz1 && isArond(ax0, ax1, ay0, ay1, az1, bz1, id))
        return true;
    return false;
}

bool Packing::isArond(int x0, int x1, int y0, int y1, int z0, int z1, int id)
{
    // Clipping keeps cellIndex inside the grid, and a slab wholly outside becomes an empty range,
    // which gives false.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, m_contX);
    y1 = std::min(y1, m_contY);
    z1 = std::min(z1, m_contZ);
    const uint32_t* cells = m_container.m_cells.data();
    for (int z = z0; z < z1; ++z) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // Only a marked cell has an owner; a free cell's zero bits
                // would otherwise name the item at list position 0.
                const uint32_t value = cells[m_container.cellIndex(x, y, z)];
                if ((value & OCCUPIED) && Container::ownerOf(value) == id)
                    return true;
            }
        }
    }
    return false;
}

// Widens a scan region for one more item: first in y up to m_limitY, and in x only once y has
// reached its bound. From limitY = 100 with m_limitY = 300 and an item 40 deep, the next limit is
// 141. The height is the container's from the start.
bool Packing::adjustLimitSize(const ItemPtr& item, int& limitX, int& limitY, int& limitZ)
{
    limitZ = m_contZ;
    if (limitY < m_limitY)
        limitY = std::min(m_limitY, limitY + item->m_sizeY + 1);
    else
        limitX = std::min(m_limitX, limitX + item->m_sizeX + 1);
    return false;
}

}  // namespace packing3D
