/*
 * Builds integer rectangles and squares as closed contours and measures areas and line lengths.
 * The shapes all come from one corner order in rect, and the hole variants reverse it, so the sign
 * of the shoelace area tells the two apart.
 */
#include "support/PolygonFixtures.h"

#include <cmath>

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace polyfix {

Path rect(long long x0, long long y0, long long x1, long long y1)
{
    // The order is counter-clockwise only while x0 < x1 and y0 < y1; swapping the ends of one axis
    // turns it clockwise.
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Path holeRect(long long x0, long long y0, long long x1, long long y1)
{
    return reversed(rect(x0, y0, x1, y1));
}

Path square(long long cx, long long cy, long long half)
{
    return rect(cx - half, cy - half, cx + half, cy + half);
}

Path hole(long long cx, long long cy, long long half)
{
    return reversed(square(cx, cy, half));
}

Path squareAt(long long x0, long long y0, long long side)
{
    return rect(x0, y0, x0 + side, y0 + side);
}

Path holeAt(long long x0, long long y0, long long side)
{
    return reversed(squareAt(x0, y0, side));
}

Path reversed(const Path& p)
{
    return Path(p.rbegin(), p.rend());
}

double shoelace(const Path& p)
{
    double a = 0.0;
    for (size_t i = 0; i < p.size(); ++i) {
        const IntPoint& u = p[i];
        const IntPoint& v = p[(i + 1) % p.size()];
        // Coordinates become doubles before multiplying, so large ones do not overflow an integer
        // product. rect(0, 0, 2, 1) adds 0 + 2 + 2 + 0 = 4, halved below to 2.
        a += static_cast<double>(u.X) * static_cast<double>(v.Y) - static_cast<double>(v.X) * static_cast<double>(u.Y);
    }
    return a / 2.0;
}

double totalShoelace(const Paths& ps)
{
    double a = 0.0;
    for (const Path& p : ps)
        a += shoelace(p);
    return a;
}

double filledArea(const Paths& paths)
{
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    double sum = 0;
    // Clipper orients holes in its result against the outer contours, so their areas are negative
    // and subtract: a square of side 20 with a centred hole of side 10 gives 400 - 100 = 300.
    for (const Path& p : out)
        sum += ClipperLib::Area(p);
    return sum;
}

double lineLength(const Path& line)
{
    double sum = 0;
    // Writing k + 1 < size, not k < size - 1, keeps an empty line from wrapping the unsigned size.
    // No segment joins the last point to the first.
    for (size_t k = 0; k + 1 < line.size(); ++k)
        sum += std::hypot(double(line[k + 1].X - line[k].X), double(line[k + 1].Y - line[k].Y));
    return sum;
}

double polylineLength(const Paths& lines)
{
    double sum = 0.0;
    for (const Path& p : lines)
        for (size_t i = 0; i + 1 < p.size(); ++i)
            sum += std::hypot(static_cast<double>(p[i + 1].X - p[i].X), static_cast<double>(p[i + 1].Y - p[i].Y));
    return sum;
}

} // namespace polyfix
