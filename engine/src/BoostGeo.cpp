/*
 * Answers geometric questions about Clipper paths by copying them into Boost.Geometry models,
 * running one Boost algorithm and copying any resulting geometry back. A polygon travels as a list
 * of paths whose first entry is the outer contour and whose others are its holes. Orientation is
 * taken as given and not corrected, so callers must pass outer contours counter-clockwise and
 * holes clockwise. Input without points is mostly answered before Boost is called.
 */
#include "BoostGeo.h"

// Boost 1.74 geometry still pulls in a header that Boost itself marks as
// deprecated; the notice says nothing about our code.
#ifndef BOOST_ALLOW_DEPRECATED_HEADERS
#define BOOST_ALLOW_DEPRECATED_HEADERS
#endif
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_linestring.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/register/point.hpp>
#include <boost/geometry/geometries/ring.hpp>

// Lets Boost use Clipper's points directly. The macro opens Boost's own namespaces, so it has to
// stand outside bvslicer. Coordinates remain integers, so computed points land on whole units.
BOOST_GEOMETRY_REGISTER_POINT_2D(ClipperLib::IntPoint, ClipperLib::cInt, boost::geometry::cs::cartesian, X, Y)

namespace bvslicer {

namespace bg = boost::geometry;

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// Clipper returns outer contours counter-clockwise and never repeats the
// first point at the end.
using Ring = bg::model::ring<IntPoint, false, false>;
using Poly = bg::model::polygon<IntPoint, false, false>;
using Line = bg::model::linestring<IntPoint>;
using MultiLine = bg::model::multi_linestring<Line>;
using MultiPoint = bg::model::multi_point<IntPoint>;

Ring toRing(const Path& path)
{
    return Ring(path.begin(), path.end());
}

// Adds no closing edge: a contour of four points passed as a line has three segments.
Line toLine(const Path& path)
{
    return Line(path.begin(), path.end());
}

// First path the outer ring, the others its holes.
Poly toPoly(const Paths& paths)
{
    Poly poly;
    // Also keeps paths.size() - 1 below from wrapping around on an empty list.
    if (paths.empty())
        return poly;
    poly.outer().assign(paths[0].begin(), paths[0].end());
    poly.inners().reserve(paths.size() - 1);
    for (size_t i = 1; i < paths.size(); ++i)
        poly.inners().emplace_back(paths[i].begin(), paths[i].end());
    return poly;
}

void appendPieces(const MultiLine& pieces, Paths& out)
{
    for (const Line& piece : pieces)
        out.emplace_back(piece.begin(), piece.end());
}

// A list holding only empty paths counts as having no points, which a plain empty() test would
// miss.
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
        // The origin doubles as the "no centre" answer, so callers cannot tell it from a real
        // centre at (0, 0).
        return IntPoint(0, 0);
    }
    return centre;
}

} // namespace

Paths BoostGeo::difference_linestr_poly(const Path& line, const Paths& poly)
{
    Paths out;
    if (line.empty() || poly.empty() || poly[0].empty())
        return out;
    MultiLine pieces;
    bg::difference(toLine(line), toPoly(poly), pieces);
    appendPieces(pieces, out);
    return out;
}

Paths BoostGeo::intersect_linestr_poly(const Path& line, const Paths& poly)
{
    Paths out;
    if (line.empty() || poly.empty() || poly[0].empty())
        return out;
    // Keeps the stretches inside the polygon. For a line from x = 0 to 30 through a square
    // spanning x = 10 to 20, this yields the piece from 10 to 20, while the difference yields 0 to
    // 10 and 20 to 30.
    MultiLine pieces;
    bg::intersection(toLine(line), toPoly(poly), pieces);
    appendPieces(pieces, out);
    return out;
}

Path BoostGeo::simplify_ring(const Path& ring, double tolerance)
{
    // A triangle has no point to spare, and a negative tolerance means no simplification; both
    // return the ring as it came.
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

// The centre is weighted by segment length, not by point count. For (0,0), (10,0), (10,30) the
// midpoints (5,0) and (10,15) weigh 10 and 30, giving (8.75, 11.25) before it is brought to whole
// units.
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
    MultiLine multi;
    multi.reserve(lines.size());
    for (const Path& line : lines)
        if (!line.empty())
            multi.push_back(toLine(line));
    return centroidOf(multi);
}

// Builds a single hull around the points of all paths together, so gaps between them are bridged
// and holes or orientation play no part. Squares spanning 0 to 10 and 20 to 30 in x share one hull
// from 0 to 30.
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

double BoostGeo::get_point_linestr_dist(const IntPoint& p, const Path& line)
{
    if (line.empty())
        return 0.0;
    if (line.size() == 1)
        return bg::distance(p, line.front());
    const Line polyline = toLine(line);
    return bg::distance(p, polyline);
}

// Polygons that touch or overlap have distance 0.0, and so does a pair in which one is empty.
double BoostGeo::get_poly_poly_dist(const Paths& a, const Paths& b)
{
    if (a.empty() || b.empty() || a[0].empty() || b[0].empty())
        return 0.0;
    return bg::distance(toPoly(a), toPoly(b));
}

bool BoostGeo::is_covered_by_ring(const Path& a, const Path& b)
{
    if (a.empty())
        return true;
    if (b.empty())
        return false;
    // Points on the border count as covered, so a ring covers itself.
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
    // Touching borders are enough, and so is one polygon lying inside the other; lying wholly
    // within a hole of the other is not.
    return bg::intersects(toPoly(a), toPoly(b));
}

} // namespace bvslicer
