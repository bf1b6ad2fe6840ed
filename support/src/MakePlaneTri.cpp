/*
 * Triangulates the flat area between the cavity outlines of two adjoining layers and records where
 * the triangulation put new points on those outlines. makeTri gathers both layers' contours into
 * one vertex list, runs the tessellator and appends the vertices it creates; processNewVexs then
 * traces each created vertex back to contour edges and stores it in the point list of that
 * contour. m_srcVexs and m_newVexs carry this link between the steps, so their order must match
 * the vertex list. PlaneTriProc works on plain triangle lists: it finds neighbours across shared
 * edges, aligns windings and measures connected patches.
 */
#include "support/MakePlaneTri.h"

#include <cmath>
#include <unordered_map>
#include <utility>

namespace support {

namespace {

// GLU's non-zero winding rule.
constexpr unsigned kWindingNonZero = 100131;

// The two ends weigh differently, so the directions of an edge hash apart: (1, 2) gives 5 and (2,
// 1) gives 7. Other pairs may collide, such as (0, 5) with (1, 2), and the map then tells them
// apart by comparing the pairs.
struct EdgeHash {
    size_t operator()(const std::pair<int32_t, int32_t>& e) const
    {
        return static_cast<size_t>(static_cast<int64_t>(e.first) * 3 + e.second);
    }
};

// Appends one vertex and one source record per contour point, in step, so a vertex index is also
// an index into sources. The records point at the contours and point lists, which must not move
// while the records are in use.
void addContours(HollowLayer& layer, bool upper, std::vector<double>& vertices,
                 std::vector<MakePlaneTri::src_vex_t>& sources, std::vector<int>& ends)
{
    for (HollowPart& part : layer.parts) {
        // The two layers meet at the top of the lower one and the bottom of the upper one, so each
        // gets its new points on that side.
        HollowPointLists& lists = upper ? part.bottomPoints : part.topPoints;
        for (size_t d = 0; d < part.interiors.size(); ++d) {
            const Paths& contours = part.interiors[d].polys;
            for (size_t c = 0; c < contours.size(); ++c) {
                const ClipperLib::Path& contour = contours[c];
                if (contour.empty())
                    continue;
                const int m = static_cast<int>(contour.size());
                for (int s = 0; s < m; ++s) {
                    // The upper layer's contours are fed in backwards, which gives them the
                    // opposite winding to the lower layer's. The record keeps k, the position in
                    // the stored contour, not the order of feeding.
                    const int k = upper ? m - 1 - s : s;
                    vertices.push_back(static_cast<double>(contour[static_cast<size_t>(k)].X));
                    vertices.push_back(static_cast<double>(contour[static_cast<size_t>(k)].Y));
                    vertices.push_back(0.0);
                    sources.push_back({&contour, &lists[d][c], k});
                }
                // Running totals, not lengths: contours of 4 and 3 points give 4 and 7.
                ends.push_back(static_cast<int>(sources.size()));
            }
        }
    }
}

} // namespace

// vertices has to be empty on entry, because source records and vertices are matched by index from
// 0. On false, the largest connected patch is smaller than minArea, in squared contour units;
// vertices and triangles are still filled, but no new point has been added to the layers.
bool MakePlaneTri::makePlaneTri(HollowLayer& lower, HollowLayer& upper, std::vector<double>& vertices,
                                std::vector<int>& triangles, double minArea)
{
    initNewPointData(lower);
    initNewPointData(upper);
    makeTri(lower, upper, vertices, triangles);
    if (minArea > PlaneTriProc::getMaxSurfaceArea(triangles, vertices))
        return false;
    processNewVexs(vertices);
    return true;
}

void MakePlaneTri::initNewPointData(HollowLayer& layer)
{
    for (HollowPart& part : layer.parts) {
        for (HollowPointLists* lists : {&part.topPoints, &part.bottomPoints}) {
            lists->resize(part.interiors.size());
            for (size_t d = 0; d < part.interiors.size(); ++d)
                (*lists)[d].resize(part.interiors[d].polys.size());
        }
    }
}

void MakePlaneTri::makeTri(HollowLayer& lower, HollowLayer& upper, std::vector<double>& vertices,
                           std::vector<int>& triangles)
{
    // The source records point into the point lists, which must exist.
    initNewPointData(lower);
    initNewPointData(upper);
    std::vector<int> ends;
    m_srcVexs.clear();
    m_newVexs.clear();
    addContours(lower, false, vertices, m_srcVexs, ends);
    addContours(upper, true, vertices, m_srcVexs, ends);
    if (m_srcVexs.empty())
        return;
    bvmesh::GluPoly2Tri tess(kWindingNonZero);
    // Errors are ignored: whatever triangles came out are used.
    tess.getIndex(vertices.data(), static_cast<int>(m_srcVexs.size()), ends, m_newVexs, triangles);
    // Appended in record order behind the n source vertices, so vertex n + k belongs to
    // m_newVexs[k]. getEndVexIdxs relies on this.
    for (const bvmesh::p2t_vex_info_t& v : m_newVexs) {
        vertices.push_back(v.vex[0]);
        vertices.push_back(v.vex[1]);
        vertices.push_back(v.vex[2]);
    }
}

// Each record names two segments that meet at the new vertex, in slots 0-1 and 2-3, and each
// segment is handled on its own. A record is skipped whole if one of its indices is outside the
// vertex list or one segment has both ends at the same place.
void MakePlaneTri::processNewVexs(const std::vector<double>& vertices)
{
    auto samePlace = [&vertices](int a, int b) {
        return vertices[static_cast<size_t>(a) * 3] == vertices[static_cast<size_t>(b) * 3] &&
               vertices[static_cast<size_t>(a) * 3 + 1] == vertices[static_cast<size_t>(b) * 3 + 1];
    };
    const size_t total = vertices.size() / 3;
    for (bvmesh::p2t_vex_info_t& record : m_newVexs) {
        bool valid = true;
        for (int s : record.vexIdx)
            valid = valid && s >= 0 && static_cast<size_t>(s) < total;
        if (!valid)
            continue;
        if (samePlace(record.vexIdx[0], record.vexIdx[1]) || samePlace(record.vexIdx[2], record.vexIdx[3]))
            continue;
        for (int e = 0; e < 4; e += 2) {
            // The indices and weights are passed by reference and rewritten inside the record, so
            // later records that trace back through this one already find contour points.
            if (preProcessVexInfo(vertices, record.vex, record.vexIdx[e], record.vexIdx[e + 1], record.weight[e],
                                  record.weight[e + 1]))
                pushNewPointInfo(record.vex, record.vexIdx[e], record.vexIdx[e + 1], record.weight[e],
                                 record.weight[e + 1]);
        }
    }
}

// Replaces a segment that ends at a created vertex by the contour edge it lies on. It collects the
// contour points reachable from either end, then looks for a pair that are neighbours on one
// contour and lie in the same directions from the point as the original ends. Segments between two
// contour points pass unchanged. False means no edge fits well enough.
bool MakePlaneTri::preProcessVexInfo(const std::vector<double>& vertices, const double* point, int& indexA,
                                     int& indexB, double& weightA, double& weightB)
{
    const int n = static_cast<int>(m_srcVexs.size());
    if (indexA < n && indexB < n)
        return true;
    std::set<int> endsA, endsB;
    // Each walk starts with the other end marked as visited, so it can't cross the segment and
    // collect the points on the far side.
    std::set<int> visitedA{indexB}, visitedB{indexA};
    getEndVexIdxs(indexA, endsA, visitedA);
    getEndVexIdxs(indexB, endsB, visitedB);
    if (endsA.empty())
        return false;
    double best = 0.0;
    int bestI = -1, bestJ = -1;
    for (int i : endsA) {
        for (int j : endsB) {
            const src_vex_t& si = m_srcVexs[static_cast<size_t>(i)];
            const src_vex_t& sj = m_srcVexs[static_cast<size_t>(j)];
            if (si.contour != sj.contour)
                continue;
            // The last and first points of a contour are neighbours too, since the outline is
            // closed.
            const int last = static_cast<int>(si.contour->size()) - 1;
            const bool adjacent = std::abs(si.index - sj.index) == 1 || (si.index == last && sj.index == 0) ||
                                  (sj.index == last && si.index == 0);
            if (!adjacent)
                continue;
            const double score = getEndVexDot(vertices, point, i, indexA) * getEndVexDot(vertices, point, j, indexB);
            if (score > best) {
                best = score;
                bestI = i;
                bestJ = j;
            }
        }
    }
    // The score is the product of two cosines, so both directions have to fit closely: 0.96 twice
    // gives 0.92 and passes, 0.94 twice gives 0.88 and fails.
    if (!(best > 0.9))
        return false;
    indexA = bestI;
    indexB = bestJ;
    // Each end gets the distance to the opposite end, so the nearer end weighs more. A point 1
    // unit from A and 3 from B gets weights 3 and 1; pushNewPointInfo divides by their sum.
    weightA = getVexDist(vertices, point, bestJ);
    weightB = getVexDist(vertices, point, bestI);
    return true;
}

// Stores the point as an edge number and a fraction along that edge. Edge k runs from contour
// point k - 1 to point k, and edge 0 closes the outline from the last point to point 0. A zero
// weight means the point sits on an end, so nothing is added.
void MakePlaneTri::pushNewPointInfo(const double* point, int indexA, int indexB, double weightA, double weightB)
{
    if (weightA == 0.0 || weightB == 0.0)
        return;
    const int n = static_cast<int>(m_srcVexs.size());
    if (indexA < 0 || indexB < 0 || indexA >= n || indexB >= n)
        return;
    const src_vex_t& a = m_srcVexs[static_cast<size_t>(indexA)];
    const src_vex_t& b = m_srcVexs[static_cast<size_t>(indexB)];
    const bool aLow = a.index <= b.index;
    const src_vex_t& lo = aLow ? a : b;
    const src_vex_t& hi = aLow ? b : a;
    const double wLo = aLow ? weightA : weightB;
    const double wHi = aLow ? weightB : weightA;
    HollowPointInfo info;
    info.x = point[0];
    info.y = point[1];
    // Points 3 and 4 with weights 1 and 3 give edge 4 and t = 0.75, three quarters of the way to
    // point 4. Points 0 and 3 of a four-point contour take the other branch, edge 0, where t runs
    // towards point 0. The test for 1 keeps the edge between points 0 and 1 out of that branch.
    if (lo.index != 0 || hi.index == 1) {
        info.edge = hi.index;
        info.t = wHi / (weightA + weightB);
    } else {
        info.edge = 0;
        info.t = wLo / (weightA + weightB);
    }
    lo.points->push_back(info);
}

// Follows created vertices back through their records until it reaches contour points, which go
// into ends. With 8 source vertices, index 9 leads to record 1. visited stops the recursion from
// circling between records that refer to each other.
void MakePlaneTri::getEndVexIdxs(int index, std::set<int>& ends, std::set<int>& visited)
{
    visited.insert(index);
    const int n = static_cast<int>(m_srcVexs.size());
    if (index < n) {
        if (index >= 0)
            ends.insert(index);
        return;
    }
    const size_t k = static_cast<size_t>(index - n);
    if (k >= m_newVexs.size())
        return;
    const bvmesh::p2t_vex_info_t record = m_newVexs[k];
    if (record.vexIdx[0] != record.vexIdx[1]) {
        for (int e = 0; e < 2; ++e)
            if (!visited.count(record.vexIdx[e]))
                getEndVexIdxs(record.vexIdx[e], ends, visited);
    }
    if (record.vexIdx[2] != record.vexIdx[3]) {
        for (int e = 2; e < 4; ++e)
            if (!visited.count(record.vexIdx[e]))
                getEndVexIdxs(record.vexIdx[e], ends, visited);
    }
}

// Cosine of the angle at point between the directions to a and b. A vertex lying on the point has
// no direction and gives 0, which rules its pair out.
double MakePlaneTri::getEndVexDot(const std::vector<double>& vertices, const double* point, int a, int b)
{
    const double ax = vertices[static_cast<size_t>(a) * 3] - point[0];
    const double ay = vertices[static_cast<size_t>(a) * 3 + 1] - point[1];
    const double bx = vertices[static_cast<size_t>(b) * 3] - point[0];
    const double by = vertices[static_cast<size_t>(b) * 3 + 1] - point[1];
    const double la = std::hypot(ax, ay);
    const double lb = std::hypot(bx, by);
    if (la == 0.0 || lb == 0.0)
        return 0.0;
    return (ax * bx + ay * by) / (la * lb);
}

double MakePlaneTri::getVexDist(const std::vector<double>& vertices, const double* point, int a)
{
    return std::hypot(vertices[static_cast<size_t>(a) * 3] - point[0],
                      vertices[static_cast<size_t>(a) * 3 + 1] - point[1]);
}

// ---- PlaneTriProc ----

std::vector<int32_t> PlaneTriProc::getNeighbors(const std::vector<int32_t>& trianglesA,
                                                const std::vector<int32_t>& trianglesB)
{
    const size_t countA = trianglesA.size() / 3;
    const size_t count = countA + trianglesB.size() / 3;
    std::vector<int32_t> table(count * 3, kEmpty);
    std::unordered_multimap<std::pair<int32_t, int32_t>, int32_t, EdgeHash> open;
    open.reserve(count * 3);
    for (size_t e = 0; e < count; ++e) {
        const int32_t* t = e < countA ? &trianglesA[e * 3] : &trianglesB[(e - countA) * 3];
        for (int k = 0; k < 3; ++k) {
            const int32_t p = t[k];
            const int32_t q = t[(k + 1) % 3];
            auto found = open.find({q, p});
            if (found != open.end()) {
                setNeighbor(table, static_cast<int>(e), found->second, false);
                open.erase(found);
                continue;
            }
            found = open.find({p, q});
            if (found != open.end()) {
                setNeighbor(table, static_cast<int>(e), found->second, true);
                open.erase(found);
                continue;
            }
            open.insert({{p, q}, static_cast<int32_t>(e)});
        }
    }
    return table;
}

// The sign of an entry carries the winding: neighbour 4 is stored as 5 when consistent and as -5
// when inverted. Adding 1 lets triangle 0 have a sign too, and the absolute value minus 1 gives
// the index back. Slots fill in the order matches are found and don't tell which edge is shared.
void PlaneTriProc::setNeighbor(std::vector<int32_t>& table, int a, int b, bool inverted)
{
    auto put = [&table](int t, int32_t value) {
        int32_t* slots = &table[static_cast<size_t>(t) * 3];
        for (int s = 0; s < 3; ++s) {
            if (slots[s] == kEmpty) {
                slots[s] = value;
                return;
            }
        }
        slots[2] = value;
    };
    put(a, inverted ? ~b : b + 1);
    put(b, inverted ? ~a : a + 1);
}

// Turns the plane triangles to agree with the side triangles, whose winding is the reference and
// stays as it is. A plane triangle inverted against a side triangle starts a flip that spreads
// through its patch. The table is built before the first swap, so its signs describe the original
// windings throughout.
void PlaneTriProc::fixPlaneTriWinding(std::vector<int32_t>& planeTriangles, const std::vector<int32_t>& sideTriangles)
{
    const std::vector<int32_t> table = getNeighbors(planeTriangles, sideTriangles);
    const int planeCount = static_cast<int>(planeTriangles.size() / 3);
    std::vector<bool> visited(static_cast<size_t>(planeCount), false);
    for (int i = 0; i < planeCount; ++i) {
        if (visited[static_cast<size_t>(i)])
            continue;
        for (int s = 0; s < 3; ++s) {
            const int32_t v = table[static_cast<size_t>(i) * 3 + static_cast<size_t>(s)];
            // Only side triangles count as a start: with 10 plane triangles, an inverted side
            // triangle 2 has index 12 and entry -13, which decodes to 12.
            if (v < 0 && ~v >= planeCount) {
                fixNeighborFaces(table, planeTriangles, visited, i, true);
                break;
            }
        }
    }
}

void PlaneTriProc::fixNeighborFaces(const std::vector<int32_t>& table, std::vector<int32_t>& planeTriangles,
                                    std::vector<bool>& visited, int start, bool flip)
{
    const int planeCount = static_cast<int>(planeTriangles.size() / 3);
    std::vector<std::pair<int, bool>> stack{{start, flip}};
    visited[static_cast<size_t>(start)] = true;
    while (!stack.empty()) {
        const auto [e, f] = stack.back();
        stack.pop_back();
        if (f)
            std::swap(planeTriangles[static_cast<size_t>(e) * 3], planeTriangles[static_cast<size_t>(e) * 3 + 1]);
        for (int s = 0; s < 3; ++s) {
            const int32_t v = table[static_cast<size_t>(e) * 3 + static_cast<size_t>(s)];
            if (v == kEmpty)
                continue;
            const int64_t n = std::llabs(static_cast<int64_t>(v)) - 1;
            if (n < planeCount && !visited[static_cast<size_t>(n)]) {
                // A neighbour needs the same treatment as this triangle if they agreed originally,
                // and the opposite if they were inverted. Thus a flipped triangle passes the flip
                // on across positive entries, an unflipped one across negative entries.
                stack.push_back({static_cast<int>(n), f ? v > 0 : v < 0});
                visited[static_cast<size_t>(n)] = true;
            }
        }
    }
}

// Triangles joined by shared edges form a patch, and the patch with the largest total counts, not
// the sum of all. Without triangles the result is 0.
double PlaneTriProc::getMaxSurfaceArea(const std::vector<int32_t>& triangles, const std::vector<double>& vertices)
{
    const std::vector<int32_t> table = getNeighbors(triangles, {});
    const size_t count = triangles.size() / 3;
    std::vector<bool> visited(count, false);
    double best = 0.0;
    for (size_t i = 0; i < count; ++i)
        if (!visited[i])
            best = std::max(best, getSurfaceArea(table, triangles, vertices, visited, static_cast<int>(i)));
    return best;
}

double PlaneTriProc::getSurfaceArea(const std::vector<int32_t>& table, const std::vector<int32_t>& triangles,
                                    const std::vector<double>& vertices, std::vector<bool>& visited, int start)
{
    const int count = static_cast<int>(triangles.size() / 3);
    std::vector<int> stack{start};
    visited[static_cast<size_t>(start)] = true;
    double sum = 0.0;
    while (!stack.empty()) {
        const int e = stack.back();
        stack.pop_back();
        const double* a = &vertices[static_cast<size_t>(triangles[static_cast<size_t>(e) * 3]) * 3];
        const double* b = &vertices[static_cast<size_t>(triangles[static_cast<size_t>(e) * 3 + 1]) * 3];
        const double* c = &vertices[static_cast<size_t>(triangles[static_cast<size_t>(e) * 3 + 2]) * 3];
        // Half the cross product, made positive so that winding doesn't matter: (0, 0), (4, 0),
        // (0, 3) give 6.
        sum += std::fabs((c[1] - a[1]) * (b[0] - a[0]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
        for (int s = 0; s < 3; ++s) {
            const int32_t v = table[static_cast<size_t>(e) * 3 + static_cast<size_t>(s)];
            if (v == kEmpty)
                continue;
            const int64_t n = std::llabs(static_cast<int64_t>(v)) - 1;
            if (n < count && !visited[static_cast<size_t>(n)]) {
                // Marked when pushed, not when popped, so a triangle reached from two sides is
                // counted once.
                visited[static_cast<size_t>(n)] = true;
                stack.push_back(static_cast<int>(n));
            }
        }
    }
    return sum;
}

} // namespace support
