/*
 * Runs Boost.Geometry algorithms on Clipper paths: cutting lines by polygons, simplification,
 * centroids, hulls, distances and containment tests. Empty input is answered here without calling
 * the algorithm; otherwise paths are copied into Boost geometries and the result goes back in
 * Clipper types or as a plain value. Nothing is kept between calls. A polygon argument is an outer
 * ring followed by holes, so an empty first path makes the whole polygon count as empty.
 */
#include "bvgeom/BoostGeo.h"

#include "bvgeom/detail/BoostIntGeometry.h"

namespace bvgeom {

namespace bg = boost::geometry;
using bgi::Line;
using bgi::MultiLine;
using bgi::MultiPoint;
using bgi::Poly;
using bgi::Ring;
using bgi::toLine;
using bgi::toPoly;
using bgi::toRing;

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

bool hasPoints(const Paths& paths)
{
    for (const Path& path : paths)
        if (!path.empty())
            return true;
    return false;
}

// Boost refuses the centroid of a geometry without points; such input means
// "no centre" here.
template <typename Geometry>
IntPoint centroidOf(const Geometry& geometry)
{
    IntPoint centre(0, 0);
    try {
        bg::centroid(geometry, centre);
    } catch (const bg::centroid_exception&) {
        // A (0, 0) result is ambiguous, since a shape centred on the origin gives it too; a caller
        // who must tell the two apart has to test its input.
        return IntPoint(0, 0);
    }
    return centre;
}

} // namespace

Paths BoostGeo::difference_linestr_poly(const Path& line, const Paths& poly)
{
    Paths out;
    // An empty polygon gives an empty result, not the whole line.
    if (line.empty() || poly.empty() || poly[0].empty())
        return out;
    // A line from (0, 0) to (30, 0) crossing a square that spans x 10 to 20 leaves two fragments
    // here, 0 to 10 and 20 to 30.
    MultiLine fragments;
    bg::difference(toLine(line), toPoly(poly), fragments);
    bgi::appendFragments(fragments, out);
    return out;
}

Paths BoostGeo::intersect_linestr_poly(const Path& line, const Paths& poly)
{
    Paths out;
    if (line.empty() || poly.empty() || poly[0].empty())
        return out;
    MultiLine fragments;
    bg::intersection(toLine(line), toPoly(poly), fragments);
    bgi::appendFragments(fragments, out);
    return out;
}

Path BoostGeo::simplify_ring(const Path& ring, double tolerance)
{
    // Three points are the fewest that enclose an area, so triangles and smaller rings come back
    // unchanged.
    if (tolerance < 0.0 || ring.size() <= 3)
        return ring;
    Ring simplified;
    bg::simplify(toRing(ring), simplified, tolerance);
    Path out(simplified.begin(), simplified.end());
    // Boost may hand the ring back closed; our contours never repeat their
    // first point.
    if (out.size() > 1 && out.front() == out.back())
        out.pop_back();
    return out;
}

IntPoint BoostGeo::get_centroid_ring(const Path& ring)
{
    if (ring.empty())
        return IntPoint(0, 0);
    return centroidOf(toRing(ring));
}

IntPoint BoostGeo::get_centroid_poly(const Paths& poly)
{
    if (poly.empty() || poly[0].empty())
        return IntPoint(0, 0);
    return centroidOf(toPoly(poly));
}

IntPoint BoostGeo::get_centroid_linestr(const Path& line)
{
    if (line.empty())
        return IntPoint(0, 0);
    return centroidOf(toLine(line));
}

IntPoint BoostGeo::get_centroid_linestrs(const Paths& lines)
{
    if (!hasPoints(lines))
        return IntPoint(0, 0);
    // Going through one multi-line makes Boost weight the lines by length; averaging separate
    // centroids would let short lines count as much as long ones.
    MultiLine multi;
    multi.reserve(lines.size());
    for (const Path& line : lines)
        if (!line.empty())
            multi.push_back(toLine(line));
    return centroidOf(multi);
}

Path BoostGeo::get_convex_hull(const Paths& paths)
{
    MultiPoint points;
    for (const Path& path : paths)
        points.insert(points.end(), path.begin(), path.end());
    if (points.empty())
        return Path();
    Ring hull;
    bg::convex_hull(points, hull);
    return Path(hull.begin(), hull.end());
}

// GCC 12 takes the inlined destruction of the temporary linestring for a
// free of a non-heap pointer; the vector owns heap memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
double BoostGeo::get_point_linestr_dist(const IntPoint& p, const Path& line)
{
    if (line.empty())
        return 0.0;
    if (line.size() == 1)
        return bg::distance(p, line.front());
    const Line polyline = toLine(line);
    return bg::distance(p, polyline);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

double BoostGeo::get_poly_poly_dist(const Paths& a, const Paths& b)
{
    // Zero also means touching or overlapping, so empty input cannot be told from contact by the
    // result.
    if (a.empty() || b.empty() || a[0].empty() || b[0].empty())
        return 0.0;
    return bg::distance(toPoly(a), toPoly(b));
}

bool BoostGeo::is_covered_by_ring(const Path& a, const Path& b)
{
    // The order of the two tests decides the case where both are empty: a counts as covered.
    if (a.empty())
        return true;
    if (b.empty())
        return false;
    return bg::covered_by(toRing(a), toRing(b));
}

bool BoostGeo::is_covered_by_poly(const Paths& a, const Paths& b)
{
    if (a.empty() || a[0].empty())
        return true;
    if (b.empty() || b[0].empty())
        return false;
    return bg::covered_by(toPoly(a), toPoly(b));
}

bool BoostGeo::is_intersect_poly_poly(const Paths& a, const Paths& b)
{
    if (a.empty() || b.empty() || a[0].empty() || b[0].empty())
        return false;
    return bg::intersects(toPoly(a), toPoly(b));
}

} // namespace bvgeom
