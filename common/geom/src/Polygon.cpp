/*
 * Implements the measures, booleans, offsets, splitting and clean-up of integer paths on top of
 * Clipper. Booleans and offsets build a new Clipper object for each operation, so no state passes
 * from one call to the next. Splitting starts from a non-zero union delivered as a tree whose
 * levels alternate between outer contours and holes, and the splitting functions differ in how
 * they walk it. Clean-up works in place: simplification marks points of a ring while walking it
 * once, then contours left with too few points are dropped.
 */
#include "bvgeom/Polygon.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace bvgeom {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

constexpr double kMiterLimit = 2.0;
constexpr double kArcTolerance = 0.25;

// Once less than this much of a segment is left after trimming, the moved end
// takes the place of its neighbour instead of leaving a sliver segment (coordinate units).
constexpr double kTrimMergeDist = 10.0;

double segmentLength(const IntPoint& a, const IntPoint& b)
{
    const double dx = static_cast<double>(b.X - a.X);
    const double dy = static_cast<double>(b.Y - a.Y);
    return std::sqrt(dx * dx + dy * dy);
}

// The sum must fit in 64 bits, which holds while the points are less than 2^31 apart on each axis.
int64_t dist2(const IntPoint& a, const IntPoint& b)
{
    const int64_t dx = a.X - b.X;
    const int64_t dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}

// The point `fraction` of the way from `from` to `to`; the fraction is single
// precision and the coordinates are truncated toward zero.
IntPoint moveToward(const IntPoint& from, const IntPoint& to, float fraction)
{
    const float dx = static_cast<float>(to.X - from.X) * fraction;
    const float dy = static_cast<float>(to.Y - from.Y) * fraction;
    return IntPoint(from.X + static_cast<cInt>(dx), from.Y + static_cast<cInt>(dy));
}

Paths booleanOp(const Paths& subject, const Paths* clip, ClipperLib::ClipType type,
                ClipperLib::PolyFillType fill)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    if (clip)
        clipper.AddPaths(*clip, ClipperLib::ptClip, true);
    Paths result;
    clipper.Execute(type, result, fill, fill);
    return result;
}

Paths offsetWith(const Paths& paths, double delta, ClipperLib::JoinType join, ClipperLib::EndType end,
                 double arcTolerance)
{
    ClipperLib::ClipperOffset offsetter(kMiterLimit, arcTolerance);
    offsetter.AddPaths(paths, join, end);
    Paths result;
    offsetter.Execute(result, delta);
    return result;
}

// The absolute value matters because shrinking passes a negative delta: delta -100 with arc 40
// gives 20, delta 10 with arc 40 gives 5.
double roundArcTolerance(double delta, double arc)
{
    return std::min(arc, std::fabs(delta)) * 0.5;
}

void unionTree(const Paths& paths, ClipperLib::PolyTree& tree)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
}

// Depth 0 holds the outer contours, depth 1 their holes, depth 2 the islands in those holes, and
// so on. Contours with different parents share a level, so the nesting itself is lost.
void collectLevels(const ClipperLib::PolyNode& node, size_t depth, std::vector<Paths>& levels)
{
    for (const ClipperLib::PolyNode* child : node.Childs) {
        if (levels.size() <= depth)
            levels.resize(depth + 1);
        levels[depth].push_back(child->Contour);
        collectLevels(*child, depth + 1, levels);
    }
}

void writeSvg(const Paths& paths, const std::string& file, double scale, bool closed)
{
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out)
        throw std::runtime_error("export svg failed!");

    const AABB2i box = Polygon::aabb(paths);
    // The centre of the box lands in the middle of the canvas: with scale 0.005 the canvas
    // measures 1000 and the centre maps to 500. Anything farther than 100000 units from it falls
    // outside.
    const double cx = box.isEmpty() ? 0.0 : 0.5 * (static_cast<double>(box.minX) + static_cast<double>(box.maxX));
    const double cy = box.isEmpty() ? 0.0 : 0.5 * (static_cast<double>(box.minY) + static_cast<double>(box.maxY));
    const double size = 200000.0 * scale;
    auto mapX = [&](cInt x) { return (static_cast<double>(x) - cx + 100000.0) * scale; };
    auto mapY = [&](cInt y) { return (static_cast<double>(y) - cy + 100000.0) * scale; };

    // A new stream takes the global locale, which could write decimal commas or digit grouping and
    // spoil the numbers in the SVG.
    out.imbue(std::locale::classic());
    out << "<?xml version=\"1.0\" standalone=\"no\"?>\n"
        << "<svg width=\"" << size << "\" height=\"" << size
        << "\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (const Path& path : paths) {
        const size_t n = path.size();
        const size_t segments = n < 2 ? 0 : (closed ? n : n - 1);
        for (size_t i = 0; i < segments; ++i) {
            const IntPoint& a = path[i];
            const IntPoint& b = path[(i + 1) % n];
            out << "<line x1=\"" << mapX(a.X) << "\" y1=\"" << mapY(a.Y) << "\" x2=\"" << mapX(b.X)
                << "\" y2=\"" << mapY(b.Y) << "\" style=\"stroke:black;stroke-width:1\"/>\n";
        }
    }
    out << "</svg>\n";
    if (!out)
        throw std::runtime_error("export svg failed!");
}

} // namespace

// ---- AABB2i ----

void AABB2i::merge(const IntPoint& p)
{
    minX = std::min(minX, static_cast<int64_t>(p.X));
    minY = std::min(minY, static_cast<int64_t>(p.Y));
    maxX = std::max(maxX, static_cast<int64_t>(p.X));
    maxY = std::max(maxY, static_cast<int64_t>(p.Y));
}

void AABB2i::merge(const AABB2i& other)
{
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
}

bool AABB2i::overlaps(const AABB2i& other) const
{
    // The comparisons below would accept an inverted box: min 8 and max 2 against 0 to 10 passes
    // both 8 <= 10 and 0 <= 2.
    if (isEmpty() || other.isEmpty())
        return false;
    return minX <= other.maxX && other.minX <= maxX && minY <= other.maxY && other.minY <= maxY;
}

// ---- Point2i ----

int64_t Point2i::get_dist2(const IntPoint& a, const IntPoint& b, const IntPoint& p, IntPoint& closest)
{
    const double abX = static_cast<double>(b.X - a.X);
    const double abY = static_cast<double>(b.Y - a.Y);
    const double apDot = static_cast<double>(p.X - a.X) * abX + static_cast<double>(p.Y - a.Y) * abY;
    const double bpDot = static_cast<double>(p.X - b.X) * abX + static_cast<double>(p.Y - b.Y) * abY;
    // The signs of the two dots tell whether p lies before a, beyond b or between them. Coinciding
    // a and b give apDot 0 and end here, so the division below never meets a zero length. For a
    // (0, 0), b (10, 0) and p (5, 3) the dots are 50 and -50, t is 0.5, closest is (5, 0) and the
    // result 9.
    if (apDot <= 0.0) {
        closest = a;
    } else if (bpDot >= 0.0) {
        closest = b;
    } else {
        const double t = apDot / (abX * abX + abY * abY);
        closest.X = static_cast<cInt>(static_cast<double>(a.X) + abX * t);
        closest.Y = static_cast<cInt>(static_cast<double>(a.Y) + abY * t);
    }
    return dist2(p, closest);
}

// ---- measures ----

AABB2i Polygon::aabb(const Path& path)
{
    AABB2i box;
    for (const IntPoint& p : path)
        box.merge(p);
    return box;
}

AABB2i Polygon::aabb(const Paths& paths)
{
    AABB2i box;
    for (const Path& path : paths)
        for (const IntPoint& p : path)
            box.merge(p);
    return box;
}

double Polygon::area(const Path& path)
{
    return ClipperLib::Area(path);
}

double Polygon::area(const Paths& paths)
{
    // Holes have negative area and so subtract themselves: a 100 by 100 outer contour with a 20 by
    // 20 hole sums to 9600.
    double sum = 0.0;
    for (const Path& path : paths)
        sum += ClipperLib::Area(path);
    return sum;
}

double Polygon::area(const std::vector<Paths>& parts)
{
    double sum = 0.0;
    for (const Paths& part : parts)
        sum += area(part);
    return sum;
}

double Polygon::length(const Path& path, bool closed)
{
    const size_t n = path.size();
    if (n < 2)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i + 1 < n; ++i)
        sum += segmentLength(path[i], path[i + 1]);
    if (closed)
        sum += segmentLength(path[n - 1], path[0]);
    return sum;
}

double Polygon::length(const Paths& paths, bool closed)
{
    double sum = 0.0;
    for (const Path& path : paths)
        sum += length(path, closed);
    return sum;
}

double Polygon::signedArea2(const IntPoint& a, const IntPoint& b, const IntPoint& c)
{
    return static_cast<double>(b.X - a.X) * static_cast<double>(c.Y - a.Y)
         - static_cast<double>(b.Y - a.Y) * static_cast<double>(c.X - a.X);
}

// ---- point queries ----

bool Polygon::pointInPolygon(const Path& path, const IntPoint& p)
{
    // Clipper answers 0 for outside, 1 for inside and -1 for on the boundary, so comparing with 1
    // excludes the edge.
    return ClipperLib::PointInPolygon(p, path) == 1;
}

bool Polygon::pointInPolygon(const Paths& paths, const IntPoint& p)
{
    if (paths.empty())
        return false;
    // Only 0 rejects, which lets the outer boundary (-1) count as inside; for the holes only 1
    // rejects, so a hole's edge still belongs to the part.
    if (ClipperLib::PointInPolygon(p, paths[0]) == 0)
        return false;
    for (size_t i = 1; i < paths.size(); ++i)
        if (ClipperLib::PointInPolygon(p, paths[i]) == 1)
            return false;
    return true;
}

int Polygon::findClosestPoint(const Path& path, const IntPoint& p, int64_t& bestDist2)
{
    int best = -1;
    bestDist2 = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < path.size(); ++i) {
        const int64_t d = dist2(path[i], p);
        if (d < bestDist2) {
            bestDist2 = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

IntPoint Polygon::findClosestPos(const Paths& paths, bool closed, const IntPoint& p)
{
    IntPoint best = p;
    int64_t bestDist2 = std::numeric_limits<int64_t>::max();
    for (const Path& path : paths) {
        const size_t n = path.size();
        if (n < 2)
            continue;
        const size_t segments = closed ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) {
            IntPoint candidate;
            const int64_t d = Point2i::get_dist2(path[i], path[(i + 1) % n], p, candidate);
            if (d < bestDist2) {
                bestDist2 = d;
                best = candidate;
            }
        }
    }
    return best;
}

// ---- trimming ----

void Polygon::trimBack(Path& path, int64_t dist)
{
    // Whole segments are used up from the end until the remaining distance falls inside one.
    // Trimming 150 from (0, 0), (100, 0), (200, 0) takes the last segment, leaves 50 for the next
    // and ends the path at (50, 0).
    double remain = static_cast<double>(dist);
    for (size_t i = path.size(); i-- > 1;) {
        const double g = segmentLength(path[i], path[i - 1]);
        // Being strict, this test fails for zero-length segments as long as dist is not negative,
        // so g is not zero in the division below.
        if (remain < g) {
            const IntPoint moved = moveToward(path[i], path[i - 1], static_cast<float>(remain / g));
            if (g - remain <= kTrimMergeDist) {
                path[i - 1] = moved;
                path.resize(i);
            } else {
                path[i] = moved;
                path.resize(i + 1);
            }
            return;
        }
        remain -= g;
    }
    // The trim consumed the whole path; its first point stays, so a path with points never becomes
    // empty.
    if (path.size() > 1)
        path.resize(1);
}

void Polygon::trimFront(Path& path, int64_t dist)
{
    // The erase at the end steps back from end(), which an empty path does not allow.
    if (path.size() < 2)
        return;
    double remain = static_cast<double>(dist);
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const double g = segmentLength(path[i], path[i + 1]);
        if (remain < g) {
            const IntPoint moved = moveToward(path[i], path[i + 1], static_cast<float>(remain / g));
            if (g - remain <= kTrimMergeDist) {
                path[i + 1] = moved;
                path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i + 1));
            } else {
                path[i] = moved;
                path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
        remain -= g;
    }
    path.erase(path.begin(), path.end() - 1);
}

// ---- booleans ----

Paths Polygon::difference(const Paths& a, const Paths& b)
{
    // With even-odd fill, an area covered by two paths of the same operand counts as outside. An
    // operand with overlapping contours has to go through union_ first if the overlap is to stay
    // filled.
    return booleanOp(a, &b, ClipperLib::ctDifference, ClipperLib::pftEvenOdd);
}

Paths Polygon::intersect(const Paths& a, const Paths& b)
{
    return booleanOp(a, &b, ClipperLib::ctIntersection, ClipperLib::pftEvenOdd);
}

Paths Polygon::union_(const Paths& a, const Paths& b)
{
    ClipperLib::Clipper clipper;
    // Both sets enter as subjects, so their windings add up: a clockwise contour of b lying on a
    // counter-clockwise one of a gives 1 - 1 = 0, which is outside.
    clipper.AddPaths(a, ClipperLib::ptSubject, true);
    clipper.AddPaths(b, ClipperLib::ptSubject, true);
    Paths result;
    clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return result;
}

Paths Polygon::union_(const Paths& a)
{
    return booleanOp(a, nullptr, ClipperLib::ctUnion, ClipperLib::pftNonZero);
}

// ---- offsets ----

Paths Polygon::offset(const Paths& paths, double d)
{
    return offsetWith(paths, d, ClipperLib::jtMiter, ClipperLib::etClosedPolygon, kArcTolerance);
}

Paths Polygon::offset(const Paths& paths, double d1, double d2)
{
    // The order of signs matters: -50 then 50 removes an 80 wide strip for good, while 50 then -50
    // closes an 80 wide gap.
    return offset(offset(paths, d1), d2);
}

Paths Polygon::offset(const Paths& paths, double d1, double d2, double d3)
{
    return offset(offset(offset(paths, d1), d2), d3);
}

Paths Polygon::offset(const Paths& paths, double d, join_type_t join)
{
    return offsetWith(paths, d, static_cast<ClipperLib::JoinType>(join), ClipperLib::etClosedPolygon,
                      kArcTolerance);
}

Paths Polygon::offsetRound(const Paths& paths, double d, double arc)
{
    return offsetWith(paths, d, ClipperLib::jtRound, ClipperLib::etClosedPolygon, roundArcTolerance(d, arc));
}

Paths Polygon::offsetPath(const Path& path, double d, bool closed)
{
    // Square ends reach d beyond the end points: a straight open path 100 long with d 10 becomes
    // 120 by 20, where offsetPathButt gives 100 by 20.
    return offsetWith(Paths{path}, d, ClipperLib::jtMiter,
                      closed ? ClipperLib::etClosedLine : ClipperLib::etOpenSquare, kArcTolerance);
}

Paths Polygon::offsetPathButt(const Path& path, double d)
{
    return offsetWith(Paths{path}, d, ClipperLib::jtMiter, ClipperLib::etOpenButt, kArcTolerance);
}

Paths Polygon::offsetPathRound(const Path& path, double d, bool closed, double arc)
{
    // Only the corners are round; the ends of an open path stay square.
    return offsetWith(Paths{path}, d, ClipperLib::jtRound,
                      closed ? ClipperLib::etClosedLine : ClipperLib::etOpenSquare, roundArcTolerance(d, arc));
}

Paths Polygon::offsetOptimized(const Paths& paths, double d, int eps)
{
    Paths result = offset(paths, d);
    optimizePolygons(result, eps);
    return result;
}

Paths Polygon::offsetOptimized(const Paths& paths, double d1, double d2, int eps)
{
    return offsetOptimized(offsetOptimized(paths, d1, eps), d2, eps);
}

Paths Polygon::offsetOptimized(const Paths& paths, double d, int eps, join_type_t join)
{
    Paths result = offset(paths, d, join);
    optimizePolygons(result, eps);
    return result;
}

// ---- splitting ----

std::vector<Paths> Polygon::split(const Paths& paths)
{
    ClipperLib::PolyTree tree;
    unionTree(paths, tree);
    std::vector<Paths> parts;
    splitPolyTree(tree, parts);
    return parts;
}

void Polygon::splitPolyTree(const ClipperLib::PolyNode& node, std::vector<Paths>& parts)
{
    // Expects the tree root or a hole as node, whose children are outer contours. Their children
    // are holes, and the recursion into each hole picks up the islands before the enclosing part
    // is pushed.
    for (const ClipperLib::PolyNode* outer : node.Childs) {
        Paths part{outer->Contour};
        for (const ClipperLib::PolyNode* hole : outer->Childs) {
            part.push_back(hole->Contour);
            splitPolyTree(*hole, parts);
        }
        parts.push_back(std::move(part));
    }
}

void Polygon::splitOuterInner(const Paths& paths, Paths& outers, Paths& inners)
{
    ClipperLib::PolyTree tree;
    unionTree(paths, tree);
    for (const ClipperLib::PolyNode* top : tree.Childs) {
        outers.push_back(top->Contour);
        std::vector<Paths> below;
        // Starting from an outer contour shifts the roles: its holes are read as outers and their
        // islands as holes. That does no harm here, since only the flat collection of contours
        // below the top is wanted.
        splitPolyTree(*top, below);
        for (Paths& part : below) {
            for (Path& contour : part) {
                std::reverse(contour.begin(), contour.end());
                inners.push_back(std::move(contour));
            }
        }
    }
}

std::vector<Paths> Polygon::split2levels(const Paths& paths)
{
    ClipperLib::PolyTree tree;
    unionTree(paths, tree);
    std::vector<Paths> levels;
    collectLevels(tree, 0, levels);
    return levels;
}

void Polygon::split2polyTree(const Paths& paths, ClipperLib::PolyTree& tree)
{
    unionTree(paths, tree);
}

// ---- clean-up ----

void Polygon::optimizePolygon(Path& path, int eps)
{
    // A path of one or two points has no candidate with two distinct
    // neighbours; it is left as it is.
    if (path.size() < 3 || eps <= 0)
        return;
    const int64_t eps2 = static_cast<int64_t>(eps) * eps;
    ring_limits_t limits;
    limits.fanArea2 = static_cast<double>(eps2);
    // Half of eps squared, capped at 100: eps 10 drops points closer than about 7 units to the
    // anchor, and from eps 15 on the limit stays at 10 units.
    limits.shortLen2 = std::min<int64_t>(eps2 / 2, 100);
    limits.spikeLen2 = eps2;
    // A cosine of -1 is a perfectly straight run; with this limit a corner counts as straight when
    // it bends by less than about 0.08 degrees.
    limits.cosLimit = -0.999999;
    limits.minKeepLen2 = eps2;
    simplifyRing(path, limits);
}

bool Polygon::simplifyRing(Path& path, const ring_limits_t& limits)
{
    const size_t n = path.size();
    if (n == 0)
        return false;

    std::vector<bool> removed(n, false);
    bool anyRemoved = false;

    // Wraps past the end of the ring. The loop is sure to stop because the current anchor is never
    // marked as removed.
    auto nextKept = [&](size_t i) {
        do {
            i = (i + 1) % n;
        } while (removed[i]);
        return i;
    };

    // Beginning with the last point as anchor makes index 0 the first candidate, so the seam of
    // the ring is examined too. With one or two points the successor is the anchor itself and
    // nothing can be dropped.
    size_t anchor = n - 1;
    size_t c = 0;
    size_t s = 1 % n;
    if (s == anchor)
        return false;
    for (;;) {
        bool passEnded = false;
        // Drops candidates while the fan of triangles they span with the
        // anchor stays thinner than the limit in total.
        auto removeCandidate = [&]() {
            removed[c] = true;
            anyRemoved = true;
            ++c;
            if (c >= n) {
                passEnded = true;
                return;
            }
            s = nextKept(s);
            // Meeting the anchor means only it and the candidate are left, and neither may go.
            passEnded = s == anchor;
        };

        // Summing over the run keeps a gentle curve from being eaten away in small bites: with a
        // limit of 100 and triangles of 30 each, the sums 30, 60 and 90 drop three candidates and
        // 120 keeps the fourth. A limit of 0 drops nothing here.
        double fanArea = 0.0;
        for (;;) {
            fanArea += std::fabs(signedArea2(path[anchor], path[c], path[s]));
            if (fanArea >= limits.fanArea2)
                break;
            removeCandidate();
            if (passEnded)
                break;
        }
        if (passEnded)
            break;

        // Near-duplicate points, spikes back onto the anchor and points lying
        // between their neighbours on a straight line.
        for (;;) {
            const IntPoint& a = path[anchor];
            const IntPoint& p = path[c];
            const IntPoint& next = path[s];
            bool drop = dist2(a, p) < limits.shortLen2 || dist2(a, next) < limits.spikeLen2;
            if (!drop) {
                // Both vectors point from the candidate to its neighbours, so a straight run gives
                // cosine -1: (0, 0), (10, 0), (20, 0) yields -100 / (10 * 10) and is dropped by a
                // limit of -0.999999, while a right angle yields 0 and stays.
                const int64_t ux = a.X - p.X;
                const int64_t uy = a.Y - p.Y;
                const int64_t vx = next.X - p.X;
                const int64_t vy = next.Y - p.Y;
                const double dot = static_cast<double>(ux * vx + uy * vy);
                const double lu = std::sqrt(static_cast<double>(ux) * static_cast<double>(ux) +
                                            static_cast<double>(uy) * static_cast<double>(uy));
                const double lv = std::sqrt(static_cast<double>(vx) * static_cast<double>(vx) +
                                            static_cast<double>(vy) * static_cast<double>(vy));
                // A zero-length side gives NaN, which drops nothing.
                drop = dot / (lu * lv) < limits.cosLimit;
            }
            if (!drop)
                break;
            removeCandidate();
            if (passEnded)
                break;
        }
        if (passEnded)
            break;

        // The candidate stays and becomes the anchor.
        const size_t oldAnchor = anchor;
        anchor = c;
        ++c;
        if (c >= n)
            break;
        s = nextKept(s);
        if (s == (limits.endAtOldAnchor ? oldAnchor : anchor))
            break;
    }

    if (!anyRemoved)
        return false;
    // Points were only marked so far because the walk addresses them by index; the survivors are
    // copied out in their original order.
    Path kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (!removed[i])
            kept.push_back(path[i]);
    // Two points far enough apart stay in the path although they enclose no area, so callers
    // wanting contours have to filter by size, as optimizePolygons does.
    if (kept.size() == 2 && dist2(kept[0], kept[1]) < limits.minKeepLen2)
        kept.clear();
    path.swap(kept);
    return true;
}

void Polygon::optimizePolygons(Paths& paths, int eps)
{
    for (Path& path : paths)
        optimizePolygon(path, eps);
    removeInvalidElem(paths, 3);
}

void Polygon::removeInvalidElem(Paths& paths, size_t minPoints)
{
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [minPoints](const Path& path) { return path.size() < minPoints; }),
                paths.end());
}

void Polygon::removeTinyPolygon(Paths& paths, int minArea)
{
    // Compared by absolute area, so small holes go as well and their place becomes filled: with
    // minArea 100 a 9 by 9 hole disappears and a 10 by 10 one stays.
    const double limit = static_cast<double>(minArea);
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [limit](const Path& path) { return std::fabs(ClipperLib::Area(path)) < limit; }),
                paths.end());
}

void Polygon::removeInnerPolys(Paths& paths)
{
    ClipperLib::PolyTree tree;
    unionTree(paths, tree);
    Paths outers;
    outers.reserve(static_cast<size_t>(tree.ChildCount()));
    // Islands inside holes vanish along with the holes, as they too lie below a top-level contour.
    for (const ClipperLib::PolyNode* top : tree.Childs)
        outers.push_back(top->Contour);
    paths.swap(outers);
}

// ---- diagnostics ----

void Polygon::exportPolygonSvg(const Paths& paths, const std::string& file, double scale)
{
    writeSvg(paths, file, scale, true);
}

void Polygon::exportPathSvg(const Paths& paths, const std::string& file, double scale)
{
    writeSvg(paths, file, scale, false);
}

} // namespace bvgeom
