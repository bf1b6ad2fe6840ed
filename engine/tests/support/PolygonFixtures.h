#pragma once

// Integer polygons for the tests (µm) and measures of them written without
// the engine's polygon toolkit, so that a test and the code it checks cannot
// share a mistake.

#include <clipper.hpp>

namespace polyfix {

// Counter-clockwise rectangle (an outer contour).
ClipperLib::Path rect(long long x0, long long y0, long long x1, long long y1);
// Clockwise rectangle (a hole).
ClipperLib::Path holeRect(long long x0, long long y0, long long x1, long long y1);
// Counter-clockwise square around a centre, by half its side.
ClipperLib::Path square(long long cx, long long cy, long long half);
// Clockwise square around a centre.
ClipperLib::Path hole(long long cx, long long cy, long long half);
// Counter-clockwise square from its lower left corner, by its side.
ClipperLib::Path squareAt(long long x0, long long y0, long long side);
// Clockwise square from its lower left corner.
ClipperLib::Path holeAt(long long x0, long long y0, long long side);
ClipperLib::Path reversed(const ClipperLib::Path& p);

// Signed shoelace area (µm²): positive counter-clockwise.
double shoelace(const ClipperLib::Path& p);
// Sum of the signed areas of a path set.
double totalShoelace(const ClipperLib::Paths& ps);
// Filled area (µm²) under the even-odd rule, as Clipper's union measures it.
double filledArea(const ClipperLib::Paths& paths);
// Length of an open line.
double lineLength(const ClipperLib::Path& line);
// Length of a set of open lines.
double polylineLength(const ClipperLib::Paths& lines);

} // namespace polyfix
