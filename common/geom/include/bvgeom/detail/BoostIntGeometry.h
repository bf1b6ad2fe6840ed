#pragma once

// Boost.Geometry's view of the integer Clipper types, shared by the .cpp files
// that run Boost.Geometry on them (never include it from a header of an
// interface). A point is 2D cartesian with 64-bit coordinates; a ring is
// counter-clockwise and open (the first point is not repeated), as Clipper
// returns outer contours; a polygon is a first ring with its holes.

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

#include <clipper.hpp>

BOOST_GEOMETRY_REGISTER_POINT_2D(ClipperLib::IntPoint, ClipperLib::cInt, boost::geometry::cs::cartesian, X, Y)

namespace bvgeom {
namespace bgi {

namespace bg = boost::geometry;

using Ring = bg::model::ring<ClipperLib::IntPoint, false, false>;
using Poly = bg::model::polygon<ClipperLib::IntPoint, false, false>;
using Line = bg::model::linestring<ClipperLib::IntPoint>;
using MultiLine = bg::model::multi_linestring<Line>;
using MultiPoint = bg::model::multi_point<ClipperLib::IntPoint>;

inline Ring toRing(const ClipperLib::Path& path)
{
    return Ring(path.begin(), path.end());
}

inline Line toLine(const ClipperLib::Path& path)
{
    return Line(path.begin(), path.end());
}

// First path the outer ring, the others its holes.
inline Poly toPoly(const ClipperLib::Paths& paths)
{
    Poly poly;
    if (paths.empty())
        return poly;
    poly.outer().assign(paths[0].begin(), paths[0].end());
    poly.inners().reserve(paths.size() - 1);
    for (size_t i = 1; i < paths.size(); ++i)
        poly.inners().emplace_back(paths[i].begin(), paths[i].end());
    return poly;
}

// Moves the fragments to the end of out, in order.
inline void appendFragments(MultiLine& fragments, ClipperLib::Paths& out)
{
    out.reserve(out.size() + fragments.size());
    for (Line& fragment : fragments)
        out.emplace_back(std::make_move_iterator(fragment.begin()), std::make_move_iterator(fragment.end()));
}

} // namespace bgi
} // namespace bvgeom
