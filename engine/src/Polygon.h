#pragma once

// The engine's integer polygon toolkit lives in the shared geometry library;
// the engine's paths are in µm.

#include "bvgeom/Polygon.h"

namespace bvslicer {

using bvgeom::AABB2i;
using bvgeom::join_type_t;
using bvgeom::joinMiter;
using bvgeom::joinRound;
using bvgeom::joinSquare;
using bvgeom::Point2i;
using bvgeom::Polygon;
using bvgeom::ring_limits_t;

} // namespace bvslicer
