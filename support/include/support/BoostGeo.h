#pragma once

// Boost.Geometry on the library's integer contours: clipping polylines by
// polygons, centroids, distances and ring coverage. A path is a ring
// (counter-clockwise outer, open: first point not repeated) or an open
// polyline; a path set taken as a polygon has its outer ring first and its
// holes after it. Distances are in point units (0.0001 mm).
//
// Empty geometry where Boost cannot answer (centroids, the point-to-ring
// distance) raises Boost's exception; callers pass non-empty input.

#include <clipper.hpp>

#include <vector>

namespace support {

// A polyline view of a path it does not own: valid while that path set is
// neither destroyed nor resized.
struct linestr_ptr_t {
    const ClipperLib::Path* path = nullptr;
};

// One view per path, same order.
std::vector<linestr_ptr_t> paths2MultiLinestr(const ClipperLib::Paths& paths);

class BoostGeo {
public:
    BoostGeo() = delete;

    using Path = ClipperLib::Path;
    using Paths = ClipperLib::Paths;
    using IntPoint = ClipperLib::IntPoint;

    // Fragments of line outside polys, appended to out; line itself when polys
    // has no path.
    static void diffLinestrPolys(const Path& line, const Paths& polys, Paths& out);
    // The fragments of every line outside polys; out is replaced (it may be
    // lines). With no path in polys out becomes a copy of lines.
    static void diffLinestrsPolys(const Paths& lines, const Paths& polys, Paths& out);
    // Fragments of line inside each polygon that has a path, appended to out.
    static void intersectLinestrMultiPolys(const Path& line, const std::vector<Paths>& polygons, Paths& out);
    // Fragments of every line inside polys, appended to out.
    static void intersectLinestrsPolys(const Paths& lines, const Paths& polys, Paths& out);

    // Area-weighted centroid; the first point for a degenerate polygon.
    static IntPoint getPolysCentroid(const Paths& polys);
    // Length-weighted centroids; the first point when all length is zero.
    static IntPoint getLinestrCentroid(const Path& line);
    static IntPoint getLinestrsCentroid(const Paths& lines);

    // 0 when the polygons meet, else the least distance between them.
    static double getPolysPolysDist(const Paths& a, const Paths& b);
    // 0 inside or on the ring, else the distance to its nearest edge (the
    // closing edge included).
    static double getRingPointDist(const Path& ring, const IntPoint& point);
    // True when no point of inner lies outside outer (boundary counts as
    // covered). Either orientation of the rings is accepted.
    static bool isCoveredByRing(const Path& inner, const Path& outer);
};

} // namespace support
