/*
 * Provides integer polygon operations on Clipper paths, plus a repair pass for ring orientation.
 * Much of the geometry is delegated to bvgeom, while round offsets, the two-set union, point
 * tests, ring thinning and perimeter sums are worked out here. The Polygon functions keep no state
 * between calls. PolyOrderFix does: its steps share index-aligned arrays and must run in the order
 * sort, boxes, tree, repair, clear, because the tree search relies on the sorting and the repair
 * relies on the tree.
 */
#include "support/Polygon.h"

#include <algorithm>
#include <cmath>

#include "bvmesh/Math.h"
#include "support/BoostGeo.h"

namespace support {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

namespace {

constexpr double kMiterLimit = 2.0;
// The largest distance, in coordinate units, by which a flattened arc may stray from the true one.
// Smaller values give more vertices.
constexpr double kArcTolerance = 0.25;

// The result is built in a local and swapped in at the end, so out may be the same object as
// paths.
void offsetInto(const Paths& paths, double delta, ClipperLib::JoinType join, ClipperLib::EndType end,
                double arcTolerance, Paths& out)
{
    ClipperLib::ClipperOffset offsetter(kMiterLimit, arcTolerance);
    offsetter.AddPaths(paths, join, end);
    Paths result;
    offsetter.Execute(result, delta);
    out.swap(result);
}

double segmentLength(const IntPoint& a, const IntPoint& b)
{
    const double dx = static_cast<double>(b.X - a.X);
    const double dy = static_cast<double>(b.Y - a.Y);
    return std::sqrt(dx * dx + dy * dy);
}

// The running sums of lengths are kept in single precision.
void addLength(float& sum, const IntPoint& a, const IntPoint& b)
{
    sum = static_cast<float>(static_cast<double>(sum) + segmentLength(a, b));
}

// Stays in integers so that comparisons with a squared tolerance are exact. Each square is made
// unsigned before the addition, which leaves room for a sum above the signed 64-bit range.
uint64_t dist2(const IntPoint& a, const IntPoint& b)
{
    const int64_t dx = a.X - b.X;
    const int64_t dy = a.Y - b.Y;
    return static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
}

} // namespace

// ---- point operators ----

IntPoint operator-(const IntPoint& a)
{
    // These operators live in support while IntPoint belongs to ClipperLib, so argument-dependent
    // lookup does not find them. Code outside this namespace has to bring them in explicitly.
    return IntPoint(-a.X, -a.Y);
}

IntPoint operator+(const IntPoint& a, const IntPoint& b)
{
    return IntPoint(a.X + b.X, a.Y + b.Y);
}

IntPoint operator-(const IntPoint& a, const IntPoint& b)
{
    return IntPoint(a.X - b.X, a.Y - b.Y);
}

IntPoint& operator+=(IntPoint& a, const IntPoint& b)
{
    a.X += b.X;
    a.Y += b.Y;
    return a;
}

IntPoint& operator-=(IntPoint& a, const IntPoint& b)
{
    a.X -= b.X;
    a.Y -= b.Y;
    return a;
}

// The casts truncate toward zero instead of rounding: (7, -7) * 0.5 gives (3, -3).
IntPoint operator*(const IntPoint& a, double f)
{
    return IntPoint(static_cast<cInt>(static_cast<double>(a.X) * f), static_cast<cInt>(static_cast<double>(a.Y) * f));
}

IntPoint operator/(const IntPoint& a, double d)
{
    const double r = 1.0 / d;
    return IntPoint(static_cast<cInt>(static_cast<double>(a.X) * r), static_cast<cInt>(static_cast<double>(a.Y) * r));
}

IntPoint& operator*=(IntPoint& a, double f)
{
    a = a * f;
    return a;
}

IntPoint& operator/=(IntPoint& a, double d)
{
    a = a / d;
    return a;
}

// Orders by X, then by Y. This is a strict ordering, so it suits sorting and ordered containers,
// and equal points compare false both ways.
bool operator<(const IntPoint& a, const IntPoint& b)
{
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
}

// ---- booleans ----

void Polygon::difference(const Paths& a, const Paths& b, Paths& out)
{
    out = bvgeom::Polygon::difference(a, b);
}

void Polygon::intersect(const Paths& a, const Paths& b, Paths& out)
{
    out = bvgeom::Polygon::intersect(a, b);
}

void Polygon::union_(const Paths& a, const Paths& b, Paths& out)
{
    // b as clip: a region counts when either set fills it by itself.
    ClipperLib::Clipper clipper;
    // The separate roles matter when windings oppose each other. Where a winds +1 and b winds -1,
    // two subjects would sum to 0 and leave a gap, whereas here each set is non-zero on its own
    // and the area is filled.
    clipper.AddPaths(a, ClipperLib::ptSubject, true);
    clipper.AddPaths(b, ClipperLib::ptClip, true);
    Paths result;
    clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    out.swap(result);
}

void Polygon::union_(const Paths& a, Paths& out)
{
    out = bvgeom::Polygon::union_(a);
}

// ---- offsets ----

void Polygon::offset(const Paths& paths, int delta, Paths& out)
{
    out = bvgeom::Polygon::offset(paths, static_cast<double>(delta));
}

void Polygon::offset(const Paths& paths, int delta1, int delta2, Paths& out)
{
    out = bvgeom::Polygon::offset(paths, static_cast<double>(delta1), static_cast<double>(delta2));
}

void Polygon::offset(const Path& path, bool closed, int delta, Paths& out)
{
    out = bvgeom::Polygon::offsetPath(path, static_cast<double>(delta), closed);
}

void Polygon::offsetRound(const Paths& paths, int delta, int tolerance, Paths& out)
{
    // Caps the arc tolerance at half the offset distance, so a small offset is not given a
    // tolerance larger than itself. With delta 10 and tolerance 8 the value is 5, and fabs keeps
    // the cap positive for negative deltas.
    const double arc = std::min(static_cast<double>(tolerance), std::fabs(static_cast<double>(delta) / 2.0));
    offsetInto(paths, static_cast<double>(delta), ClipperLib::jtRound, ClipperLib::etClosedPolygon, arc, out);
}

// Treats the paths as open lines and gives them round ends, so the result is closed outlines
// around the strokes.
void Polygon::offsetLines(const Paths& paths, int delta, Paths& out)
{
    offsetInto(paths, static_cast<double>(delta), ClipperLib::jtRound, ClipperLib::etOpenRound, kArcTolerance, out);
}

// ---- parts ----

void Polygon::split(const Paths& paths, std::vector<Paths>& parts)
{
    std::vector<Paths> found = bvgeom::Polygon::split(paths);
    parts.reserve(parts.size() + found.size());
    for (Paths& part : found)
        parts.push_back(std::move(part));
}

void Polygon::splitPolyTree(const ClipperLib::PolyNode& node, std::vector<Paths>& parts)
{
    bvgeom::Polygon::splitPolyTree(node, parts);
}

// ---- point tests ----

bool Polygon::isPointInPolygon(const Path& path, const IntPoint& p)
{
    if (path.size() < 3)
        return false;
    // PointInPolygon returns 0 outside, 1 inside and -1 on the boundary, so a point on an edge
    // counts as inside.
    return ClipperLib::PointInPolygon(p, path) != 0;
}

// Expects the outer ring first and its holes after it. Since edges count as inside a ring, a point
// on the outer edge belongs to the part, but a point on a hole's edge does not.
bool Polygon::isPointInPart(const Paths& part, const IntPoint& p)
{
    if (part.empty() || !isPointInPolygon(part[0], p))
        return false;
    for (size_t i = 1; i < part.size(); ++i)
        if (isPointInPolygon(part[i], p))
            return false;
    return true;
}

// Splits the whole set again on each call. To test many points against the same paths, call split
// once and use isPointInPart.
bool Polygon::isPointInPolygons(const Paths& paths, const IntPoint& p)
{
    std::vector<Paths> parts;
    split(paths, parts);
    for (const Paths& part : parts)
        if (isPointInPart(part, p))
            return true;
    return false;
}

// ---- simplification and clean-up ----

void Polygon::optimizePolygon(Path& path, int tolerance, int spacing, float angle)
{
    if (path.empty())
        return;
    // Squares in 64 bits: the products overflow 32 bits from 46341 on.
    const int64_t t2 = static_cast<int64_t>(tolerance) * tolerance;
    const int64_t s2 = static_cast<int64_t>(spacing) * spacing;
    bvgeom::ring_limits_t limits;
    limits.fanArea2 = static_cast<double>(t2);
    limits.shortLen2 = s2;
    limits.spikeLen2 = t2;
    // The angle is given in degrees: 90 yields a cosine near 0, and 179.9 yields about -0.9999985,
    // close to a straight line.
    limits.cosLimit = static_cast<double>(std::cos(angle / 180.0f * bvmesh::Math::pi));
    limits.minKeepLen2 = t2;
    limits.endAtOldAnchor = true;
    bvgeom::Polygon::simplifyRing(path, limits);
}

// Drops points that lie within tolerance of a chord between kept points. Rings of fewer than 8
// points are copied unchanged. out must not be the same object as ring, because it is cleared
// before ring is read.
void Polygon::thinRing(const Path& ring, int64_t tolerance, Path& out)
{
    out.clear();
    const size_t n = ring.size();
    if (n < 8) {
        out = ring;
        return;
    }
    const double t2 = static_cast<double>(tolerance) * static_cast<double>(tolerance);
    // Whether every point strictly between a and b lies within tolerance of
    // the segment ring[a]-ring[b] (indices taken round the ring).
    const auto stretchFits = [&](size_t a, size_t b) {
        const IntPoint& p = ring[a % n];
        const IntPoint& q = ring[b % n];
        const double dx = static_cast<double>(q.X - p.X);
        const double dy = static_cast<double>(q.Y - p.Y);
        const double len2 = dx * dx + dy * dy;
        for (size_t k = a + 1; k < b; ++k) {
            const IntPoint& r = ring[k % n];
            const double rx = static_cast<double>(r.X - p.X);
            const double ry = static_cast<double>(r.Y - p.Y);
            double along = len2 > 0.0 ? (rx * dx + ry * dy) / len2 : 0.0;
            // Clamping measures the distance to the segment and not to its endless line, so a
            // point that runs past either end is still caught. If both ends coincide, the distance
            // is taken to that point.
            along = std::min(1.0, std::max(0.0, along));
            const double ex = rx - along * dx;
            const double ey = ry - along * dy;
            if (ex * ex + ey * ey > t2)
                return false;
        }
        return true;
    };
    // Greedy from point 0, which is kept: each kept point reaches as far
    // along the ring as a chord within tolerance goes (a stretch is at most
    // 64 points long, which bounds the work per point).
    size_t a = 0;
    out.push_back(ring[0]);
    while (a < n) {
        size_t b = a + 1;
        // b may reach n, which wraps to point 0, so the closing stretch is checked too. The search
        // stops at the first chord that fails, even if a longer one would fit.
        while (b + 1 <= n && b + 1 - a <= 64 && stretchFits(a, b + 1))
            ++b;
        if (b >= n)
            break;
        out.push_back(ring[b]);
        a = b;
    }
    // Fewer than three kept points no longer enclose an area, so the whole ring is returned
    // instead.
    if (out.size() < 3)
        out = ring;
}

void Polygon::optimizePolygons(Paths& paths, int tolerance, int spacing, float angle)
{
    for (Path& path : paths)
        optimizePolygon(path, tolerance, spacing, angle);
    // Runs after the simplification because that can shrink a ring below three points.
    removeInvalidPath(paths, 3);
}

// Compacts the path in place, keeping the order. Points beyond the end of removed are kept.
void Polygon::removeInvalidPoint(Path& path, const std::vector<bool>& removed, int tolerance)
{
    size_t k = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (i >= removed.size() || !removed[i])
            path[k++] = path[i];
    path.resize(k);
    const uint64_t t2 = static_cast<uint64_t>(static_cast<int64_t>(tolerance) * tolerance);
    // Two survivors closer than the tolerance are dropped together. With tolerance 10, an offset
    // of (6, 7) gives 85 < 100 and clears the path, while (6, 8) gives exactly 100 and stays.
    if (k == 2 && dist2(path[0], path[1]) < t2)
        path.clear();
}

void Polygon::removeInvalidPath(Paths& paths, size_t minPoints)
{
    bvgeom::Polygon::removeInvalidElem(paths, minPoints);
}

void Polygon::removeTinyPolygon(Paths& paths, int minArea)
{
    bvgeom::Polygon::removeTinyPolygon(paths, minArea);
}

// Offsets by -delta and then by +delta, simplifying after each pass so that the second offset
// starts from the reduced rings. out carries the intermediate result and is both input and output
// of the second offset.
void Polygon::offset2AndOptimize(const Paths& paths, int delta, Paths& out, int tolerance, int spacing)
{
    offset(paths, -delta, out);
    optimizePolygons(out, tolerance, spacing, 179.9f);
    offset(out, delta, out);
    optimizePolygons(out, tolerance, spacing, 179.9f);
}

// ---- measures ----

AABB2i Polygon::aabb(const Path& path)
{
    return bvgeom::Polygon::aabb(path);
}

AABB2i Polygon::aabb(const Paths& paths)
{
    return bvgeom::Polygon::aabb(paths);
}

double Polygon::area(const Paths& paths)
{
    return bvgeom::Polygon::area(paths);
}

double Polygon::length(const Path& path, bool closed)
{
    const size_t n = path.size();
    if (n < 2)
        return 0.0;
    float sum = 0.0f;
    for (size_t i = 0; i + 1 < n; ++i)
        addLength(sum, path[i], path[i + 1]);
    // The closing edge is added separately. A closed path of two points therefore counts its
    // single segment twice, there and back.
    if (closed)
        addLength(sum, path[n - 1], path[0]);
    return sum;
}

// Walks forward round the ring from one index to the other, wrapping at the end: with 4 points,
// from 3 to 1 adds the edges 3-0 and 0-1. Out-of-range indices give 0.
double Polygon::length(const Path& path, size_t from, size_t to)
{
    const size_t n = path.size();
    if (n == 0 || from >= n || to >= n)
        return 0.0;
    float sum = 0.0f;
    size_t i = from;
    // The test comes after the step, so equal indices measure the full ring and not zero.
    do {
        const size_t next = (i + 1) % n;
        addLength(sum, path[i], path[next]);
        i = next;
    } while (i != to);
    return sum;
}

double Polygon::signedArea2(const IntPoint& a, const IntPoint& b, const IntPoint& c)
{
    return bvgeom::Polygon::signedArea2(a, b, c);
}

// ---- orientation repair ----

void PolyOrderFix::fixPointOrder(Paths& paths)
{
    sortByArea(paths);
    getAabbs();
    genPolyTree();
    fixOrder();
    clear();
}

void PolyOrderFix::sortByArea(Paths& paths)
{
    m_polys.clear();
    m_polys.reserve(paths.size());
    // Stores pointers into paths, so the vector must not grow, shrink or be reordered until
    // clear() has run.
    for (Path& path : paths)
        m_polys.push_back({&path, ClipperLib::Area(path)});
    // Compares sizes without the sign, since the windings cannot be trusted yet. Enclosing rings
    // end up after the rings they contain.
    std::sort(m_polys.begin(), m_polys.end(),
              [](const ptr_area_t& a, const ptr_area_t& b) { return std::fabs(a.area) < std::fabs(b.area); });
}

void PolyOrderFix::getAabbs()
{
    m_aabbs.clear();
    m_aabbs.reserve(m_polys.size());
    for (const ptr_area_t& poly : m_polys)
        m_aabbs.push_back(Polygon::aabb(*poly.path));
}

void PolyOrderFix::genPolyTree()
{
    const size_t n = m_polys.size();
    m_parents.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const AABB2i& inner = m_aabbs[i];
        // Looking only at later, larger-or-equal rings means the first match is the tightest
        // enclosure and thus the direct parent. It also rules out cycles, so the recursion in
        // fixOrder ends.
        for (size_t k = i + 1; k < n; ++k) {
            const AABB2i& outer = m_aabbs[k];
            // The cheap box comparison comes first and spares the costly ring test for pairs that
            // cannot be nested.
            if (outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX &&
                outer.maxY >= inner.maxY && BoostGeo::isCoveredByRing(*m_polys[i].path, *m_polys[k].path)) {
                m_parents[i] = static_cast<int32_t>(k);
                break;
            }
        }
    }
    m_children.assign(n, {});
    for (size_t i = 0; i < n; ++i)
        if (m_parents[i] >= 0)
            m_children[static_cast<size_t>(m_parents[i])].push_back(static_cast<int32_t>(i));
}

void PolyOrderFix::fixOrder()
{
    for (size_t i = 0; i < m_parents.size(); ++i)
        if (m_parents[i] < 0)
            fixOrder(static_cast<int>(i));
}

// Handles an outer ring and its holes, then recurses two levels down. For nested rings of area
// 100, 50 and 4, all positive, 100 stays, 50 is reversed as a hole, and 4 stays as an island. The
// stored areas are not updated after a reversal, which works because each ring is visited once.
void PolyOrderFix::fixOrder(int index)
{
    const ptr_area_t& outer = m_polys[static_cast<size_t>(index)];
    if (outer.area < 0.0)
        std::reverse(outer.path->begin(), outer.path->end());
    for (int32_t c : m_children[static_cast<size_t>(index)]) {
        const ptr_area_t& hole = m_polys[static_cast<size_t>(c)];
        if (hole.area > 0.0)
            std::reverse(hole.path->begin(), hole.path->end());
        for (int32_t g : m_children[static_cast<size_t>(c)])
            fixOrder(g);
    }
}

void PolyOrderFix::clear()
{
    // Swapping with an empty temporary releases the memory, whereas vector::clear() would keep the
    // capacity.
    std::vector<ptr_area_t>().swap(m_polys);
    std::vector<AABB2i>().swap(m_aabbs);
    std::vector<int32_t>().swap(m_parents);
    std::vector<std::vector<int32_t>>().swap(m_children);
}

} // namespace support
