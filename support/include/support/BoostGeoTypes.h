#pragma once

// Boost.Geometry's types for the library's integer contours, for the .cpp
// files that run Boost.Geometry themselves (keeps Boost out of the other
// headers).

#include "bvgeom/detail/BoostIntGeometry.h"
#include "support/BoostGeo.h"

namespace support {

using BgLinestring = bvgeom::bgi::Line;
using BgMultiLinestring = bvgeom::bgi::MultiLine;

// Moves every linestring of lines to the end of paths; lines is left with
// empty linestrings.
void pathsAppendBgMultiLinestr(ClipperLib::Paths& paths, BgMultiLinestring& lines);

} // namespace support
