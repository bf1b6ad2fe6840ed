// The packing job: pre-pass, one greedy pass or the randomised search over
// passes, and the random swaps of an order.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "packing3D/Packing.h"

namespace packing3D {

namespace {

void printPassLine(int index, float fill, float lastFill, int bestZ, int x, int y, int z)
{
    std::printf("[PackPro] ------it =  %d packing---- fillrate=%f curFillrate=%f bestz=%d--curXYZ = %d %d %d -\n",
                index, double(fill), double(lastFill), bestZ, x, y, z);
}

void printOuterRefused()
{
    std::printf("[PackPro] ------cur has outer model and last not\n");
}

}  // namespace

// Parks items that cannot fit, turns some of the others about z, then runs one pass or the search.
// It returns false only when there are no items, no positive container side or too few cells for
// the sizes. Items left outside still give true and show in m_hasOuterItem.
bool Packing::doPackZ0(int count, PACKORDER packOrder, PACKINGSLN sln, packCallback_t callback, void* user,
                       float start, float end)
{
    m_packOrder = packOrder;
    const int X = m_contX, Y = m_contY, Z = m_contZ;
    // The product is taken in 64 bits, because three int sides can overflow 32 bits and then slip
    // through the test against m_cellCount.
    if (m_items.empty() || std::max({X, Y, Z}) <= 0 ||
        int64_t(m_container.m_cellCount) < int64_t(X) * Y * Z)
        return false;

    m_footprint.assign(size_t(X) * size_t(Y), 0u);
    // Results of an earlier job must not stand for this one when no pass of
    // this job is accepted.
    m_results.clear();

    // Items that can never fit are parked at once; items that fit only
    // turned are turned before the first pass.
    Order order;
    // Kept apart from m_hasOuterItem, because parked items never enter order and doSAPackZ0 sets
    // that flag anew from its results.
    bool parked = false;
    const int largest = std::max({X, Y, Z});
    for (size_t i = 0; i < m_items.size(); ++i) {
        PackItem& item = *m_items[i];
        std::printf("item----x=%d--y=%d---z=%d, xyz=%d freeType=%d  fillrate=%f\n", item.m_sizeX, item.m_sizeY,
                    item.m_sizeZ, int(item.m_wordCount), item.m_freeDegreeKinds, double(item.m_fillRate));
        // A side longer than the longest container side fits in no quarter turn. An item taller
        // than Z is also out when its x and y turns are both off, since a z turn keeps its height.
        // In a container of 200 x 300 x 100, an item of 50 x 50 x 120 is parked only in that case.
        if (item.m_sizeX > largest || item.m_sizeY > largest || item.m_sizeZ > largest ||
            (item.m_enableRotX == 0 && item.m_enableRotY == 0 && item.m_sizeZ > Z)) {
            // Negative x or y means outside to the later tests. The index staggers the items in y:
            // item 3 with m_sizeY 40 gets y = -10 - 3 - 40 = -53.
            item.m_packPos.x = -10 - item.m_sizeX;
            item.m_packPos.y = -10 - int(i) - item.m_sizeY;
            item.m_packPos.z = 0;
            parked = true;
            continue;
        }
        order.push_back(int(i));
        if (X < item.m_sizeX && item.m_sizeY <= X && item.isEnableRotZ()) {
            item.rotate(Voxel::ROT_Z, 90, X, Y, Z);
            item.m_enableRotZ = 0;
        } else if (Y <= item.m_sizeY && item.m_sizeX <= Y && item.isEnableRotZ()) {
            item.rotate(Voxel::ROT_Z, 90, X, Y, Z);
            item.m_enableRotZ = 0;
        }
    }

    // The scan starts with the whole container; doSAPackZ0 takes the limit by reference and may
    // narrow it for its second round.
    i32Vec3_t limit{X, Y, Z};
    const int n = int(order.size());
    if (count < 2) {
        m_totalNum = n;
        doOnePackZ0(order, 0, true, limit, m_packOrder, callback, user, start, end);
        setReult(order);
        m_bestFillRate = passFillRate();
        m_bestZ = m_curZ;
    } else {
        // doSAPackZ0 numbers its passes up to 2 * count, so progress is measured against 2 * count
        // + 1 passes of n items.
        m_totalNum = (2 * count + 1) * n;
        doSAPackZ0(count, order, limit, m_packOrder, sln, callback, user, start, end);
    }
    if (parked)
        m_hasOuterItem = true;

    // This last report brings progress to end, also when the passes were stopped early.
    if (callback) {
        packProgress_t progress;
        progress.progress = (end - start) + start;
        progress.pass = count;
        progress.done = n;
        callback(progress, user);
    }
    return true;
}

// Works in two rounds of up to count passes. The first keeps the best pass by the goal in sln; the
// second runs only while the kept solution has items outside, and then only their number decides.
bool Packing::doSAPackZ0(int count, Order& order, i32Vec3_t& limit, PACKORDER packOrder, PACKINGSLN sln,
                         packCallback_t callback, void* user, float start, float end)
{
    Order copy = order;
    int bestX = 0, bestY = 0;
    int outCount = 0;
    float lastFill = 0.0f;
    bool bestOuter = true;  // the accepted solution has an item outside; true while none is accepted
    m_bestFillRate = 0.0f;

    bool done = false;
    for (int i = 0; i < count && !done; ++i) {
        // Both flags end the round between passes; the item scans also watch m_isForceStop while a
        // pass runs.
        if (m_isStop || m_isForceStop)
            break;
        // Pass number 1 is left out: with count = 3 this round uses 0, 2 and 3, and the second
        // round goes on with 4, 5 and 6.
        if (i == 0)
            doOnePackZ0(order, 0, false, limit, packOrder, callback, user, start, end);
        else
            doOnePackZ0(copy, i + 1, true, limit, packOrder, callback, user, start, end);
        const float fill = passFillRate();
        printPassLine(i, fill, lastFill, m_bestZ, m_curX, m_curY, m_curZ);
        // Once a solution with everything inside is held, a pass that leaves an item outside is
        // refused, however good its fill rate.
        if (!bestOuter && m_hasOuterItem) {
            printOuterRefused();
            continue;
        }

        bool accept = false;
        if (sln == PACKINGSLN_MIN_X || sln == PACKINGSLN_MIN_Y) {
            const int best = (sln == PACKINGSLN_MIN_X) ? bestX : bestY;
            const int current = (sln == PACKINGSLN_MIN_X) ? m_curX : m_curY;
            const bool candidate = best == 0 || (best > 0 && current <= best);
            if (candidate) {
                if (resultOutofPlatform(copy)) {
                    m_hasOuterItem = true;
                    bestOuter = true;
                    // With items outside, a pass is taken only at the end of the round, when no
                    // further pass can do better.
                    accept = (i == count - 1);
                } else {
                    m_hasOuterItem = false;
                    accept = true;
                }
            }
        } else {
            // At equal fill the lower stack wins: 0.42 at z = 120 replaces 0.42 at z = 150.
            accept = fill > m_bestFillRate || (fill == m_bestFillRate && m_curZ < m_bestZ);
        }
        if (!accept)
            continue;

        outCount = setReult(copy);
        m_bestFillRate = fill;
        bestY = m_curY;
        m_bestZ = m_curZ;
        bestX = m_curX;
        bestOuter = m_hasOuterItem;
        lastFill = fill;
        // Every item found a place: the fill-rate search is done.
        if (sln == PACKINGSLN_FILL_RATE && !bestOuter)
            done = true;
    }

    // Items are still parked: narrow the scan to a square-ish region of the
    // best solution's area and try again.
    if (!done && bestOuter && order.size() >= 2) {
        narrowScanLimit(limit, m_contX, m_contY, bestX, bestY, getItemsMaxSize(order), m_container.m_voxelSize,
                        packOrder);

        for (int j = 0; j < count; ++j) {
            doOnePackZ0(copy, count + 1 + j, true, limit, packOrder, callback, user, start, end);
            const float fill = passFillRate();
            printPassLine(j, fill, lastFill, m_bestZ, m_curX, m_curY, m_curZ);
            if (!bestOuter && m_hasOuterItem) {
                printOuterRefused();
                continue;
            }
            // Positions live on the items, so this pass must be counted before the next one
            // overwrites them.
            const int outNow = int(std::count_if(copy.begin(), copy.end(), [this](int index) {
                const i32Vec3_t& p = m_items[size_t(index)]->m_packPos;
                return p.x < 0 || p.y < 0;
            }));
            if (outNow < outCount) {
                outCount = setReult(copy);
                m_bestFillRate = fill;
                lastFill = fill;
                m_bestZ = m_curZ;
                bestOuter = m_hasOuterItem;
            }
        }
    }

    // During the search the flag describes the latest pass; here it is set from the results that
    // were kept. No results at all count as outside.
    m_hasOuterItem = m_results.empty() || std::any_of(m_results.begin(), m_results.end(), [](const packResult_t& r) {
                         return r.x < 0.0f || r.y < 0.0f;
                     });
    std::printf("[PackPro] ------ bestFillRate = %f ----z=%d\n", double(m_bestFillRate), m_curZ);
    return true;
}

void Packing::narrowScanLimit(i32Vec3_t& limit, int X, int Y, int bestX, int bestY, int maxSide, float voxelSize,
                              PACKORDER packOrder)
{
    // The margin is twice 10 mm, truncated per 10 mm.
    const int margin = 2 * int(10.0f / voxelSize);
    const int area = bestX * bestY;
    if (packOrder == PACKORDER_ROWS) {
        if (Y - bestY > margin) {
            // Width of a rectangle that has the best area and the container's proportions, but
            // never below the longest item side. With X = 200, Y = 300 and a best extent of 200 x
            // 150, it is int(sqrt(2/3 * 30000) + 1) = 142.
            limit.x = std::max(maxSide, int(std::sqrt(float(X) / float(Y) * float(area)) + 1.0f));
            const int t = Y - margin;
            if (t > 0 && (float(Y) / float(X)) * float(limit.x) >= float(t))
                limit.x = std::max(maxSide, int(std::sqrt(double(area / t + 1))));
        }
    } else if (packOrder == PACKORDER_COLUMNS) {
        if (X - bestX > margin) {
            limit.y = std::max(maxSide, int(std::sqrt(float(Y) / float(X) * float(area)) + 1.0f));
            const int t = X - margin;
            if (t > 0 && (float(X) / float(Y)) * float(limit.y) >= float(t))
                limit.y = std::max(maxSide, int(std::sqrt(double(area / t + 1))));
        }
    }
}

void Packing::genNewSultion(Order& order)
{
    // Only the single-material form exists: nothing fills the material list.
    const int n = int(order.size());
    // Only positions from the middle fifth start a swap, and partners come from i onwards, so the
    // first 40 percent of the order stays put. For n = 10 these are positions 4 and 5; a list of
    // one is unchanged. Fixed items keep their places, and insertFixedItems needs them at the
    // front.
    const int from = int(0.4 * n), to = int(0.6 * n);
    for (int i = from; i < to; ++i) {
        if (m_items[size_t(order[size_t(i)])]->m_isFixed)
            continue;
        const int j = drawInt(i, n - 1);
        if (j != i && !m_items[size_t(order[size_t(j)])]->m_isFixed)
            std::swap(order[size_t(i)], order[size_t(j)]);
    }
}

}  // namespace packing3D
