/*
 * Cuts lines with polygons and measures centroids, distances and containment on Clipper paths by
 * converting them for Boost.Geometry. The line cuts gather Boost's fragments and send them through
 * one shared step that appends them to Clipper paths. Centroids of shapes without length or area
 * are answered up front with a vertex of the input, while empty input to a centroid ends in
 * Boost's exception. No state is kept between calls.
 */
#include "support/BoostGeo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/BoostGeoTypes.h"

namespace support {

namespace bg = boost::geometry;
using bvgeom::bgi::Line;
using bvgeom::bgi::MultiLine;
using bvgeom::bgi::Poly;
using bvgeom::bgi::Ring;
using bvgeom::bgi::toLine;
using bvgeom::bgi::toPoly;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// A counter-clockwise copy of the ring, as Boost expects it.
Ring ccwRing(const Path& path)
{
    Ring ring(path.begin(), path.end());
    if (ClipperLib::Area(path) < 0.0)
        std::reverse(ring.begin(), ring.end());
    return ring;
}

// Length of the open line, without a closing segment. It is exactly 0 for a single point or for
// repeats of one point, which the centroid methods test for.
double lineLength(const Path& line)
{
    double sum = 0.0;
    for (size_t i = 1; i < line.size(); ++i)
        sum += std::hypot(static_cast<double>(line[i].X - line[i - 1].X),
                          static_cast<double>(line[i].Y - line[i - 1].Y));
    return sum;
}

double pointSegmentDist(const IntPoint& p, const IntPoint& a, const IntPoint& b)
{
    const double abx = static_cast<double>(b.X - a.X);
    const double aby = static_cast<double>(b.Y - a.Y);
    const double apx = static_cast<double>(p.X - a.X);
    const double apy = static_cast<double>(p.Y - a.Y);
    const double len2 = abx * abx + aby * aby;
    // Position of the foot of the perpendicular along a→b, clamped below to the segment. For
    // a=(0,0), b=(10,0), p=(13,4), t is 1.3, clamped to 1, and the distance is hypot(3, 4) = 5. A
    // zero-length segment takes t = 0, the distance to a.
    double t = len2 > 0.0 ? (apx * abx + apy * aby) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(apx - t * abx, apy - t * aby);
}

} // namespace

// Each view holds the address of a path in the argument, so paths must outlive the views and must
// not be resized meanwhile.
std::vector<linestr_ptr_t> paths2MultiLinestr(const Paths& paths)
{
    std::vector<linestr_ptr_t> views;
    views.reserve(paths.size());
    for (const Path& path : paths)
        views.push_back({&path});
    return views;
}

void pathsAppendBgMultiLinestr(Paths& paths, BgMultiLinestring& lines)
{
    bvgeom::bgi::appendFragments(lines, paths);
    // Empties each line but leaves the number of lines in the container as it was.
    for (BgLinestring& line : lines)
        line.clear();
}

// Adds to what out already holds, whereas diffLinestrsPolys replaces it.
void BoostGeo::diffLinestrPolys(const Path& line, const Paths& polys, Paths& out)
{
    if (polys.empty()) {
        out.push_back(line);
        return;
    }
    MultiLine fragments;
    bg::difference(toLine(line), toPoly(polys), fragments);
    pathsAppendBgMultiLinestr(out, fragments);
}

void BoostGeo::diffLinestrsPolys(const Paths& lines, const Paths& polys, Paths& out)
{
    if (polys.empty()) {
        if (&out != &lines)
            out = lines;
        return;
    }
    const Poly poly = toPoly(polys);
    MultiLine fragments;
    for (const Path& line : lines) {
        MultiLine part;
        bg::difference(toLine(line), poly, part);
        for (Line& fragment : part)
            fragments.push_back(std::move(fragment));
    }
    // Cleared only now because out may be the same object as lines, which the loop above still
    // reads.
    out.clear();
    pathsAppendBgMultiLinestr(out, fragments);
}

// Each polygon set is cut on its own, so a stretch of the line inside two overlapping sets is
// added twice.
void BoostGeo::intersectLinestrMultiPolys(const Path& line, const std::vector<Paths>& polygons, Paths& out)
{
    const Line l = toLine(line);
    for (const Paths& polys : polygons) {
        if (polys.empty())
            continue;
        MultiLine fragments;
        bg::intersection(l, toPoly(polys), fragments);
        pathsAppendBgMultiLinestr(out, fragments);
    }
}

// Pieces are appended while lines is still being walked, so out has to be a different object here.
void BoostGeo::intersectLinestrsPolys(const Paths& lines, const Paths& polys, Paths& out)
{
    if (polys.empty())
        return;
    const Poly poly = toPoly(polys);
    for (const Path& line : lines) {
        MultiLine fragments;
        bg::intersection(toLine(line), poly, fragments);
        pathsAppendBgMultiLinestr(out, fragments);
    }
}

IntPoint BoostGeo::getPolysCentroid(const Paths& polys)
{
    IntPoint centre(0, 0);
    if (polys.empty() || polys[0].empty()) {
        bg::centroid(Poly(), centre); // raises Boost's exception for empty input
        return centre;
    }
    // An area centroid divides by the area. A flat first contour such as (0,0), (10,0), (20,0)
    // therefore yields its first vertex (0,0).
    if (ClipperLib::Area(polys[0]) == 0.0)
        return polys[0][0];
    try {
        bg::centroid(toPoly(polys), centre);
    } catch (const bg::centroid_exception&) {
        return polys[0][0];
    }
    return centre;
}

IntPoint BoostGeo::getLinestrCentroid(const Path& line)
{
    IntPoint centre(0, 0);
    if (line.empty()) {
        bg::centroid(Line(), centre);
        return centre;
    }
    if (lineLength(line) == 0.0)
        return line[0];
    bg::centroid(toLine(line), centre);
    return centre;
}

IntPoint BoostGeo::getLinestrsCentroid(const Paths& lines)
{
    IntPoint centre(0, 0);
    MultiLine multi;
    const Path* first = nullptr;
    double total = 0.0;
    for (const Path& line : lines) {
        if (line.empty())
            continue;
        if (!first)
            first = &line;
        total += lineLength(line);
        multi.push_back(toLine(line));
    }
    if (!first) {
        bg::centroid(MultiLine(), centre);
        return centre;
    }
    if (total == 0.0)
        return (*first)[0];
    // Lines weigh by length: one of length 10 with its middle at x = 0 and one of length 30 with
    // its middle at x = 40 give x = 30.
    bg::centroid(multi, centre);
    return centre;
}

double BoostGeo::getPolysPolysDist(const Paths& a, const Paths& b)
{
    return bg::distance(toPoly(a), toPoly(b));
}

double BoostGeo::getRingPointDist(const Path& ring, const IntPoint& point)
{
    if (ring.empty())
        BOOST_THROW_EXCEPTION(bg::empty_input_exception());
    // PointInPolygon returns 1 strictly inside and -1 on the boundary; a boundary point goes on to
    // the loop. Fewer than three vertices enclose nothing.
    if (ring.size() >= 3 && ClipperLib::PointInPolygon(point, ring) == 1)
        return 0.0;
    if (ring.size() == 1)
        return std::hypot(static_cast<double>(point.X - ring[0].X), static_cast<double>(point.Y - ring[0].Y));
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i < ring.size(); ++i)
        best = std::min(best, pointSegmentDist(point, ring[i], ring[(i + 1) % ring.size()]));
    return best;
}

bool BoostGeo::isCoveredByRing(const Path& inner, const Path& outer)
{
    if (outer.size() < 3)
        return false;
    const Ring o = ccwRing(outer);
    // Too few points for a ring, so they are tested one by one. Points on the outer boundary count
    // as covered; an empty inner path does not.
    if (inner.size() < 3) {
        for (const IntPoint& p : inner)
            if (!bg::covered_by(p, o))
                return false;
        return !inner.empty();
    }
    return bg::covered_by(ccwRing(inner), o);
}

} // namespace support
