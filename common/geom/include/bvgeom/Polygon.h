#pragma once

// Integer polygon toolkit shared by the engine and the support library. Every
// geometric step works on Clipper paths in the caller's unit (µm in the
// engine, 0.0001 mm in the support library): a path is a closed contour (last
// point not repeated) unless called open, a path set is filled with the non-zero rule, outer
// contours have positive signed area and holes negative, and a part is a path
// set whose first path is the outer contour followed by its direct holes.
//
// All operations are static and stateless; every boolean and offset builds a
// fresh Clipper object, so they may be called from anywhere in any order.

#include <clipper.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace bvgeom {

// Integer box in coordinate units. The empty box has min at INT64_MAX and max at INT64_MIN,
// so merging anything into it gives that thing's box.
struct AABB2i {
    int64_t minX = std::numeric_limits<int64_t>::max();
    int64_t minY = std::numeric_limits<int64_t>::max();
    int64_t maxX = std::numeric_limits<int64_t>::min();
    int64_t maxY = std::numeric_limits<int64_t>::min();

    bool isEmpty() const { return minX > maxX || minY > maxY; }
    void merge(const ClipperLib::IntPoint& p);
    void merge(const AABB2i& other);
    // Closed boxes: touching counts as overlap. Empty boxes overlap nothing.
    bool overlaps(const AABB2i& other) const;
};

// Corner style of an offset, numbered as Clipper's join types.
enum join_type_t : int32_t {
    joinSquare = 0,
    joinRound = 1,
    joinMiter = 2,
};

struct Point2i {
    // Squared distance from p to the segment a-b and the nearest point of the
    // segment (interior points truncated toward zero).
    static int64_t get_dist2(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                             const ClipperLib::IntPoint& p, ClipperLib::IntPoint& closest);
};

// Thresholds of one ring simplification pass (Polygon::simplifyRing). The
// pass walks the ring once with an anchor (the last kept point), a candidate
// and a successor:
// - a run of candidates is dropped while the triangles they span with the
//   anchor add up to less than fanArea2 (twice the area, square units);
// - a candidate is dropped when it lies closer than shortLen2 (squared) to the
//   anchor, when the successor lies closer than spikeLen2 (squared) to the
//   anchor, or when the cosine of its corner is below cosLimit (the ring runs
//   nearly straight through it);
// - after the pass, a ring left with at most two points closer than
//   minKeepLen2 (squared) is emptied.
// endAtOldAnchor: when a kept candidate becomes the anchor, the pass ends as
// the successor reaches the previous anchor (otherwise the new one).
struct ring_limits_t {
    double fanArea2 = 0.0;
    int64_t shortLen2 = 0;
    int64_t spikeLen2 = 0;
    double cosLimit = -1.0;
    int64_t minKeepLen2 = 0;
    bool endAtOldAnchor = false;
};

class Polygon {
public:
    using Path = ClipperLib::Path;
    using Paths = ClipperLib::Paths;
    using IntPoint = ClipperLib::IntPoint;

    // ---- measures ----
    static AABB2i aabb(const Path& path);
    static AABB2i aabb(const Paths& paths);
    // Signed area in square units, positive for counter-clockwise (outer) contours.
    static double area(const Path& path);
    static double area(const Paths& paths);
    static double area(const std::vector<Paths>& parts);
    static double length(const Path& path, bool closed);
    static double length(const Paths& paths, bool closed);
    // Twice the signed area of the triangle a, b, c.
    static double signedArea2(const IntPoint& a, const IntPoint& b, const IntPoint& c);

    // ---- point queries ----
    // Strictly inside; a point on the boundary is outside.
    static bool pointInPolygon(const Path& path, const IntPoint& p);
    // Inside or on the first path (outer contour) and not strictly inside any
    // of the further paths (its holes).
    static bool pointInPolygon(const Paths& paths, const IntPoint& p);
    // Index of the nearest vertex, -1 and INT64_MAX for an empty path.
    static int findClosestPoint(const Path& path, const IntPoint& p, int64_t& dist2);
    // Nearest point on any segment of the set; p itself when there is none.
    static IntPoint findClosestPos(const Paths& paths, bool closed, const IntPoint& p);

    // ---- trimming of open paths ----
    static void trimBack(Path& path, int64_t dist);
    static void trimFront(Path& path, int64_t dist);

    // ---- booleans ----
    static Paths difference(const Paths& a, const Paths& b);
    static Paths intersect(const Paths& a, const Paths& b);
    static Paths union_(const Paths& a, const Paths& b);
    static Paths union_(const Paths& a);

    // ---- offsets (delta in coordinate units, positive grows areas; miter limit 2) ----
    static Paths offset(const Paths& paths, double d);
    static Paths offset(const Paths& paths, double d1, double d2);
    static Paths offset(const Paths& paths, double d1, double d2, double d3);
    static Paths offset(const Paths& paths, double d, join_type_t join);
    // Round corners with arc tolerance min(arc, |d|) / 2.
    static Paths offsetRound(const Paths& paths, double d, double arc);
    // A path as a line of half-width d: closed loop, or open with square ends.
    static Paths offsetPath(const Path& path, double d, bool closed);
    static Paths offsetPathButt(const Path& path, double d);
    static Paths offsetPathRound(const Path& path, double d, bool closed, double arc);
    // Offset, then simplify each result contour and drop those left with
    // fewer than three points.
    static Paths offsetOptimized(const Paths& paths, double d, int eps);
    static Paths offsetOptimized(const Paths& paths, double d1, double d2, int eps);
    static Paths offsetOptimized(const Paths& paths, double d, int eps, join_type_t join);

    // ---- splitting ----
    // Parts of the set (non-zero union); parts of islands inside a hole come
    // before the part that owns the hole.
    static std::vector<Paths> split(const Paths& paths);
    static void splitPolyTree(const ClipperLib::PolyNode& node, std::vector<Paths>& parts);
    // Top-level contours to outers; every contour below them, reversed, to
    // inners.
    static void splitOuterInner(const Paths& paths, Paths& outers, Paths& inners);
    // One path set per depth of the union's tree.
    static std::vector<Paths> split2levels(const Paths& paths);
    static void split2polyTree(const Paths& paths, ClipperLib::PolyTree& tree);

    // ---- clean-up ----
    // Removes near-collinear, near-duplicate and zero-area points of one closed
    // contour in place; eps in coordinate units (0 leaves the path alone).
    static void optimizePolygon(Path& path, int eps);
    // The one-pass ring simplification behind optimizePolygon, with every
    // threshold given: see ring_limits_t. Returns whether a point was removed.
    static bool simplifyRing(Path& path, const ring_limits_t& limits);
    static void optimizePolygons(Paths& paths, int eps);
    static void removeInvalidElem(Paths& paths, size_t minPoints);
    // Drops paths whose absolute area is below minArea square units.
    static void removeTinyPolygon(Paths& paths, int minArea);
    static void removeInnerPolys(Paths& paths);

    // ---- diagnostics ----
    static void exportPolygonSvg(const Paths& paths, const std::string& file, double scale);
    static void exportPathSvg(const Paths& paths, const std::string& file, double scale);
};

} // namespace bvgeom
