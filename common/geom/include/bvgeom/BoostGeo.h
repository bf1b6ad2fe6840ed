#pragma once

// Polygon relations and measures that Clipper does not offer, answered by
// Boost.Geometry over the engine's integer paths. A path is taken as an open
// polyline (linestring) or as a closed counter-clockwise ring without a
// repeated last point; a path set as a polygon whose first path is the outer
// ring and the others its holes (the form of a part). Empty inputs give the
// neutral results noted below without calling into Boost.

#include <clipper.hpp>

namespace bvgeom {

class BoostGeo {
public:
    using Path = ClipperLib::Path;
    using Paths = ClipperLib::Paths;
    using IntPoint = ClipperLib::IntPoint;

    // Fragments of the polyline outside the polygon, as open paths; none for an
    // empty polygon.
    static Paths difference_linestr_poly(const Path& line, const Paths& poly);
    // Fragments of the polyline inside or on the polygon; none for an empty one.
    static Paths intersect_linestr_poly(const Path& line, const Paths& poly);
    // Douglas-Peucker simplification (tolerance in coordinate units); a copy for a negative
    // tolerance or a path of at most three points.
    static Path simplify_ring(const Path& ring, double tolerance);

    // Centroids; (0, 0) for empty input.
    static IntPoint get_centroid_ring(const Path& ring);
    static IntPoint get_centroid_poly(const Paths& poly);
    static IntPoint get_centroid_linestr(const Path& line);
    static IntPoint get_centroid_linestrs(const Paths& lines);

    // Counter-clockwise open ring around all points; empty without points.
    static Path get_convex_hull(const Paths& paths);

    // Distances in coordinate units; 0 for empty input.
    static double get_point_linestr_dist(const IntPoint& p, const Path& line);
    static double get_poly_poly_dist(const Paths& a, const Paths& b);

    // True when no point of a lies outside b.
    static bool is_covered_by_ring(const Path& a, const Path& b);
    static bool is_covered_by_poly(const Paths& a, const Paths& b);
    // False when either is empty.
    static bool is_intersect_poly_poly(const Paths& a, const Paths& b);
};

} // namespace bvgeom
