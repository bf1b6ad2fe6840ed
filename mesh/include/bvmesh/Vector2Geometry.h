#pragma once

// Boost.Geometry adaptation of bvmesh::Vector2 as a 2D Cartesian point with
// float coordinates, so rings and polygons of Vector2 feed the library's
// algorithms directly. Kept apart from Vector2.h to keep Boost out of the
// many files that only need the vector.

#include "bvmesh/Vector2.h"

#include <boost/geometry/core/access.hpp>
#include <boost/geometry/core/coordinate_dimension.hpp>
#include <boost/geometry/core/coordinate_system.hpp>
#include <boost/geometry/core/coordinate_type.hpp>
#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/core/tags.hpp>
#include <boost/geometry/geometries/register/point.hpp>

BOOST_GEOMETRY_REGISTER_POINT_2D(bvmesh::Vector2, float, boost::geometry::cs::cartesian, x, y)
