/*
 * Turns overhang areas and lines into rows of single-point support paths. An area is split into
 * wide, medium and thin zones, which become inset rings or centre lines, and the path walk spaces
 * points evenly along them. Wide areas are peeled ring by ring until no wide ring is left.
 * Separate lines are laid one after another, with later lines cut back around those already laid,
 * at a spacing ratio the caller can adjust from the previous totals. Counts, laid paths and the
 * tail of the output list must stay in step, because callers find or remove points by counting
 * back from the end.
 */
#include "support/SupportAddPointPoly.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/BoostGeo.h"
#include "support/MedialAxis.h"

namespace support {

namespace {

// The layer is a placeholder here; the caller that knows the slice writes z and id afterwards.
SupportPath pointAt(const ClipperLib::IntPoint& p)
{
    SupportPath path;
    SupportPoint sp;
    sp.pt = p;
    sp.z = 0;
    path.points.push_back(sp);
    return path;
}

// removeTinyPolygon with a limit that may exceed 32 bits (wide spacings).
void dropBelow(Paths& paths, double minArea)
{
    // Area is signed by orientation, so the absolute value is needed to judge holes too. Each path
    // is measured alone, which means a small hole is dropped and thereby filled.
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [minArea](const Path& p) { return std::fabs(ClipperLib::Area(p)) < minArea; }),
                paths.end());
}

// The path walk stops at the last vertex, so without the repeated first vertex the closing edge of
// a ring would get no points.
void closeRings(const Paths& rings, Paths& out)
{
    for (const Path& ring : rings) {
        if (ring.empty())
            continue;
        Path closed = ring;
        closed.push_back(ring.front());
        out.push_back(std::move(closed));
    }
}

} // namespace

// ------------------------------------------------------------ path walk

void SupportAddPointPath::nextPoint(const Path& path, ClipperLib::IntPoint& point, float& position, double distance,
                                    int tolerance)
{
    // Position is a vertex index with a fraction: 2.4 lies between vertices 2 and 3, and both 2.4
    // and 2.0 continue towards vertex 3. On (0,0), (100,0), (100,100) with distance 130 and
    // tolerance 5, the walk uses up the first edge, has 30 left, and ends at (100,30) with
    // position 1.3.
    double g = distance;
    std::size_t v = static_cast<std::size_t>(std::ceil(position));
    if (std::floor(position) == position)
        ++v;
    while (g >= tolerance) {
        if (v >= path.size())
            return; // never past the last vertex: the point stays where the walk reached
        const ClipperLib::IntPoint& target = path[v];
        const double o = std::hypot(static_cast<double>(target.X - point.X), static_cast<double>(target.Y - point.Y));
        if (o > g + tolerance) {
            const double t = g / o;
            point = ClipperLib::IntPoint(
                static_cast<ClipperLib::cInt>(std::trunc(target.X * t + point.X * (1.0 - t))),
                static_cast<ClipperLib::cInt>(std::trunc(target.Y * t + point.Y * (1.0 - t))));
            // The fraction measures the stretch from the previous point, not the full edge. That
            // suffices, because just its floor and ceiling are read to find the next vertex.
            position = static_cast<float>(v) - 1.0f + static_cast<float>(t);
            return;
        }
        // An end within the tolerance of a vertex snaps to it, which avoids leaving a tiny
        // remainder of the edge for the next step.
        if (o > g - tolerance) {
            point = target;
            position = static_cast<float>(v);
            return;
        }
        point = target;
        position = static_cast<float>(v);
        g -= o;
        ++v;
    }
}

int SupportAddPointPath::addPathPoints(const Path& path, int step, int tolerance, std::vector<SupportPath>& out)
{
    if (path.empty())
        return 0;
    const double len = Polygon::length(path, false);
    // A step below one unit would ask for more points than the path has room
    // for; one unit is the finest row.
    const double stepLen = std::max(1, step);
    long long n;
    double d;
    if (stepLen >= len) {
        n = 1;
        d = len;
    } else {
        // The step is stretched or squeezed to fit a whole number of points. Length 1000 with step
        // 300 gives n = 3 and a step of 333, placing points near 166, 499 and 832, about half a
        // step from both ends. A path no longer than one step gets a single point at its middle.
        n = std::llround(len / stepLen);
        d = len / static_cast<double>(n);
    }
    const long long whole = static_cast<long long>(d);
    ClipperLib::IntPoint point = path.front();
    float position = 0.0f;
    nextPoint(path, point, position, static_cast<double>(whole / 2), tolerance);
    out.push_back(pointAt(point));
    for (long long i = 1; i < n; ++i) {
        nextPoint(path, point, position, static_cast<double>(whole), tolerance);
        out.push_back(pointAt(point));
    }
    return static_cast<int>(n);
}

// --------------------------------------------------------------- layouts

void SupportAddPointPoly::initVals(const SupportParam& param, int areaTolerance, int spacingTolerance)
{
    m_areaTolerance = areaTolerance;
    m_spacingTolerance = spacingTolerance;
    m_spacing = static_cast<int32_t>(std::round(static_cast<double>(param.spacing) * 10000.0));
}

// Without all, the wide totals survive, since the wide points stay in out while the thin ones are
// laid again.
void SupportAddPointPoly::resetSupportAddInfo(support_add_info_t& info, bool all)
{
    info.thinCount = 0;
    info.thinPaths.clear();
    if (all) {
        info.wideCount = 0;
        info.widePaths.clear();
    }
}

void SupportAddPointPoly::simplify(Paths& p) const
{
    Polygon::optimizePolygons(p, m_areaTolerance, m_spacingTolerance, 179.9f);
}

void SupportAddPointPoly::open(Paths& p, int d) const
{
    Polygon::offset2AndOptimize(p, d, p, m_areaTolerance, m_spacingTolerance);
}

// Wide is what remains of the area after open at 0.84 s; medium is what remains of the rest after
// open at 0.5 s. Thin is whatever neither covers, or the whole area when both come out empty.
void SupportAddPointPoly::splitThinPolys(const Paths& area, int s, Paths& wide, Paths& medium, Paths& thin) const
{
    wide = area;
    open(wide, static_cast<int>(0.84 * s));
    if (!wide.empty()) {
        Polygon::difference(area, wide, medium);
        // Widened before multiplying: s = 50000 squares to 2.5e9, beyond a 32-bit int.
        dropBelow(medium, static_cast<double>(static_cast<int64_t>(s) * s));
    } else {
        medium = area;
    }
    open(medium, static_cast<int>(0.5 * s));
    if (wide.empty() && medium.empty()) {
        thin = area;
        return;
    }
    // Growing the larger zones by a tenth of s before subtracting them keeps slivers along their
    // borders from being taken for thin areas.
    const int g = static_cast<int>(0.1 * s);
    Paths grown;
    thin = area;
    if (!wide.empty()) {
        Polygon::offset(wide, g, grown);
        simplify(grown);
        Polygon::difference(thin, grown, thin);
    }
    if (!medium.empty()) {
        Polygon::offset(medium, g, grown);
        simplify(grown);
        Polygon::difference(thin, grown, thin);
    }
    Polygon::removeTinyPolygon(thin, m_areaTolerance * m_areaTolerance);
    open(thin, m_areaTolerance / 2);
}

void SupportAddPointPoly::getSupportLayoutPaths(const Paths& area, int s, Paths& wideRings, Paths& mediumRings,
                                                Paths& thinLines) const
{
    Paths wide, medium, thin;
    splitThinPolys(area, s, wide, medium, thin);
    Paths rings;
    if (!wide.empty()) {
        // Half a spacing in from the edge here, together with the full spacing that
        // addWidePolysPoints peels off per pass, puts successive rings at 0.5, 1.5 and 2.5 s.
        Polygon::offset(wide, -static_cast<int>(0.5 * s), rings);
        closeRings(rings, wideRings);
    }
    if (!medium.empty()) {
        Polygon::offset(medium, -static_cast<int>(0.35 * s), rings);
        closeRings(rings, mediumRings);
    }
    if (!thin.empty()) {
        std::vector<Paths> parts;
        Polygon::split(thin, parts);
        for (const Paths& part : parts) {
            MedialAxis axis;
            Paths lines;
            axis.construct(part, static_cast<int>(0.5 * s), lines);
            thinLines.insert(thinLines.end(), lines.begin(), lines.end());
        }
    }
}

int SupportAddPointPoly::addWidePolysPoints(const Paths& area, support_add_info_t& info,
                                            std::vector<SupportPath>& out) const
{
    // A spacing of zero would never shrink the area below, and the loop would not end.
    if (m_spacing <= 0)
        return 0;
    Paths w = area;
    int sum = 0;
    // The shrunken area is split afresh on each pass, so the core of a wide region may end up as
    // medium rings or thin lines. A pass without wide rings is the last.
    while (!w.empty()) {
        Paths wideRings, mediumRings, thinLines;
        getSupportLayoutPaths(w, m_spacing, wideRings, mediumRings, thinLines);
        for (const Path& p : wideRings) {
            sum += SupportAddPointPath::addPathPoints(p, m_spacing, m_spacingTolerance, out);
            info.widePaths.push_back(p);
        }
        for (const Path& p : mediumRings) {
            sum += SupportAddPointPath::addPathPoints(p, static_cast<int>(1.1 * m_spacing), m_spacingTolerance, out);
            info.widePaths.push_back(p);
        }
        // Centre lines found here count as wide as well, so the thin-line retries neither remove
        // them nor change their spacing.
        for (const Path& p : thinLines) {
            sum += SupportAddPointPath::addPathPoints(p, m_spacing, m_spacingTolerance, out);
            info.widePaths.push_back(p);
        }
        if (!wideRings.empty()) {
            Polygon::offset(w, -m_spacing, w);
            simplify(w);
        } else {
            w.clear();
        }
    }
    for (std::size_t i = out.size() - static_cast<std::size_t>(sum); i < out.size(); ++i)
        out[i].normal = bvmesh::Vector3::negativeUnitZ;
    // Added rather than assigned, because the caller runs this once per overhang piece with the
    // same info.
    info.wideCount += sum;
    return sum;
}

// Expects the thin part of info to be empty: thinCount is overwritten while thinPaths is appended
// to. Spacing 30000 at ratio 1.5 gives a step of 45000 and a clearance of 33750.
int SupportAddPointPoly::addThinPolysPoints(const Paths& lines, float ratio, support_add_info_t& info,
                                            std::vector<SupportPath>& out) const
{
    const int step = static_cast<int>(static_cast<float>(m_spacing) * ratio);
    const int clearance = static_cast<int>(static_cast<double>(step) * 0.75);
    Paths l = lines;
    int total = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i].empty())
            continue;
        total += SupportAddPointPath::addPathPoints(l[i], step, m_spacingTolerance, out);
        Paths zone;
        Polygon::offset(l[i], false, clearance, zone);
        simplify(zone);
        Paths appended;
        for (std::size_t j = i + 1; j < l.size(); ++j) {
            if (l[j].empty())
                continue;
            Paths pieces;
            BoostGeo::diffLinestrPolys(l[j], zone, pieces);
            if (pieces.empty()) {
                l[j].clear();
                continue;
            }
            // The first remaining piece keeps its place in the order; further pieces go to the
            // end, where the outer loop still reaches them because it rereads the size. They wait
            // until the inner loop is done, as this zone has already been cut from them.
            l[j] = pieces.front();
            appended.insert(appended.end(), pieces.begin() + 1, pieces.end());
        }
        l.insert(l.end(), appended.begin(), appended.end());
        info.thinPaths.push_back(l[i]);
    }
    info.thinCount = total;
    return total;
}

// Assumes the number of points falls in proportion to the spacing. Twenty points for 10 wanted at
// ratio 1 give ratio 2 and set low to 1, the last ratio known to be too dense. Too few points move
// halfway back towards low. Count must be above zero.
float SupportAddPointPoly::estimateSpaceRatio(const support_add_info_t& info, float ratio, float& low, float& high,
                                              int count)
{
    const int n = info.wideCount + info.thinCount;
    if (n > count) {
        low = ratio;
        high = static_cast<float>(n) * ratio / static_cast<float>(count);
        return high;
    }
    if (n < count)
        return (ratio + low) * 0.5f;
    return ratio;
}

} // namespace support
