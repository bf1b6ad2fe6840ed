#pragma once

// The engine's Boost.Geometry relations live in the shared geometry library;
// the engine's paths are in µm.

#include "bvgeom/BoostGeo.h"

namespace bvslicer {

using bvgeom::BoostGeo;

} // namespace bvslicer
