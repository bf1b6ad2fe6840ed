#pragma once

// The support library's planar toolkit on integer contours (0.0001 mm):
// point arithmetic, Clipper booleans and offsets, splitting into parts,
// point tests, ring simplification, clean-up, measures and the repair of ring
// orientation by nesting depth.
//
// A path is a ring (last point not repeated; walks include the closing edge)
// or, where an operation says so, an open polyline. Outer rings have
// positive signed area, holes negative, islands in holes positive again.
// Differences and intersections fill even-odd, unions and splitting non-zero.
// Operations that fill `out` replace its content; `out` may be an input.

#include <clipper.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bvgeom/Polygon.h"

namespace support {

using Path = ClipperLib::Path;
using Paths = ClipperLib::Paths;

// Integer box (0.0001 mm); the empty box has min at INT64_MAX, max at
// INT64_MIN.
using AABB2i = bvgeom::AABB2i;

ClipperLib::IntPoint operator-(const ClipperLib::IntPoint& a);
ClipperLib::IntPoint operator+(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b);
ClipperLib::IntPoint operator-(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b);
ClipperLib::IntPoint& operator+=(ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b);
ClipperLib::IntPoint& operator-=(ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b);
// Coordinates scaled in double and truncated toward zero.
ClipperLib::IntPoint operator*(const ClipperLib::IntPoint& a, double f);
// Multiplication by the reciprocal 1 / d (so 49 / 49.0 gives 0).
ClipperLib::IntPoint operator/(const ClipperLib::IntPoint& a, double d);
ClipperLib::IntPoint& operator*=(ClipperLib::IntPoint& a, double f);
ClipperLib::IntPoint& operator/=(ClipperLib::IntPoint& a, double d);
// x first, then y.
bool operator<(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b);

class Polygon {
public:
    Polygon() = delete;

    // ---- booleans ----
    static void difference(const Paths& a, const Paths& b, Paths& out);
    static void intersect(const Paths& a, const Paths& b, Paths& out);
    // a subject, b clip.
    static void union_(const Paths& a, const Paths& b, Paths& out);
    static void union_(const Paths& a, Paths& out);

    // ---- offsets (miter limit 2; miter joins with arc tolerance 0.25) ----
    static void offset(const Paths& paths, int delta, Paths& out);
    static void offset(const Paths& paths, int delta1, int delta2, Paths& out);
    // One path as a line: closed loop, or open with square ends.
    static void offset(const Path& path, bool closed, int delta, Paths& out);
    // Round joins with arc tolerance min(tolerance, |delta| / 2).
    static void offsetRound(const Paths& paths, int delta, int tolerance, Paths& out);
    // Every path as an open polyline with round joins and ends.
    static void offsetLines(const Paths& paths, int delta, Paths& out);

    // ---- parts ----
    // Appends the parts (outer ring, then its holes) of the non-zero union;
    // the parts of islands inside a hole come before the part of the hole.
    static void split(const Paths& paths, std::vector<Paths>& parts);
    static void splitPolyTree(const ClipperLib::PolyNode& node, std::vector<Paths>& parts);

    // ---- point tests ----
    // Inside or on the boundary; fewer than three points contain nothing.
    static bool isPointInPolygon(const Path& path, const ClipperLib::IntPoint& p);
    // Inside or on the first path and neither inside nor on any further path.
    static bool isPointInPart(const Paths& part, const ClipperLib::IntPoint& p);
    static bool isPointInPolygons(const Paths& paths, const ClipperLib::IntPoint& p);

    // ---- simplification and clean-up ----
    // One pass over the ring: tolerance t (area and spike distance) and
    // spacing s in units, angle limit in degrees (points whose corner is
    // straighter than it go).
    static void optimizePolygon(Path& path, int tolerance, int spacing, float angle);
    // optimizePolygon on every path, then paths below three points go.
    static void optimizePolygons(Paths& paths, int tolerance, int spacing, float angle);
    // The ring with the points dropped that lie within tolerance of the chord
    // that replaces them (point 0 stays, a stretch is at most 64 points):
    // every dropped stretch stays within tolerance of the ring kept, so
    // growing the kept ring by d + tolerance covers the original grown by d.
    // Dense scan sections lose most of their points, and an offset's union,
    // whose work grows with the crossings of neighbouring offset edges, far
    // fewer of them. A ring that would keep fewer than 3 points is kept whole.
    static void thinRing(const Path& ring, int64_t tolerance, Path& out);
    static void removeInvalidPoint(Path& path, const std::vector<bool>& removed, int tolerance);
    static void removeInvalidPath(Paths& paths, size_t minPoints);
    // Drops paths whose absolute area is below minArea (units²).
    static void removeTinyPolygon(Paths& paths, int minArea);
    // Shrink by delta and grow back, simplifying after each step.
    static void offset2AndOptimize(const Paths& paths, int delta, Paths& out, int tolerance, int spacing);

    // ---- measures ----
    static AABB2i aabb(const Path& path);
    static AABB2i aabb(const Paths& paths);
    static double area(const Paths& paths);
    // Running sum in single precision.
    static double length(const Path& path, bool closed);
    // Along the ring from index `from` forward to index `to` (the whole ring
    // when equal).
    static double length(const Path& path, size_t from, size_t to);
    static double signedArea2(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                              const ClipperLib::IntPoint& c);
};

// Reverses rings of a path set so that orientation alternates with nesting
// depth: outer rings positive, holes negative, islands positive, …
class PolyOrderFix {
public:
    struct ptr_area_t {
        Path* path = nullptr;
        double area = 0.0;
    };

    void fixPointOrder(Paths& paths);
    void sortByArea(Paths& paths);
    void getAabbs();
    void genPolyTree();
    void fixOrder();
    void fixOrder(int index);
    void clear();

    std::vector<ptr_area_t> m_polys;
    std::vector<AABB2i> m_aabbs;
    std::vector<int32_t> m_parents;
    std::vector<std::vector<int32_t>> m_children;
};

} // namespace support
