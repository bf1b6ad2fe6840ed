/*
 * Computes the cavity of a hollowed model layer by layer, leaving a wall of the set thickness. The
 * first pass shrinks each part's contours by the full thickness; the second cuts that raw cavity
 * back against the layers within reach above and below and splits the result into separate pieces.
 * Both passes use the settings that initVals converts to integer units, so it has to run first.
 * The last step frees the contours and raw cavities, leaving the interiors as the result.
 */
#include "support/Hollow.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace support {

namespace {

constexpr float kAngleLimit = 179.9f;

// Ten thousand units to the millimetre, rounded to the nearest: 2 mm becomes 20000.
int64_t toUnits(float mm)
{
    return std::llround(static_cast<double>(mm) * 10000.0);
}

// Orders by X, then Y, so the set in splitInteriorParts treats two points as the same only when
// both integer coordinates match.
struct PointLess {
    bool operator()(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) const
    {
        return a.X < b.X || (a.X == b.X && a.Y < b.Y);
    }
};

// A neighbour layer's parts shrunk by the part of the wall that is left at
// its height distance.
struct ShrunkPart {
    AABB2i aabb;
    Paths polys;
};

// Cuts region back to what the given shrunk parts leave inside, box-first.
void intersectShrunk(HollowPoly& region, const std::vector<ShrunkPart>& parts, int64_t minArea, int64_t tolerance,
                     int64_t arcTolerance)
{
    Paths collected;
    for (const ShrunkPart& part : parts) {
        const AABB2i& box = part.aabb;
        // Boxes that only touch count as overlapping, so a part is skipped only when a gap
        // separates it from the region.
        if (region.aabb.maxX >= box.minX && box.maxX >= region.aabb.minX && region.aabb.maxY >= box.minY &&
            box.maxY >= region.aabb.minY)
            collected.insert(collected.end(), part.polys.begin(), part.polys.end());
    }
    // No part of the neighbour layer lies near the region, so nothing there can cover the cavity
    // and it is dropped whole.
    if (collected.empty()) {
        region.polys.clear();
    } else {
        Polygon::intersect(region.polys, collected, region.polys);
        Polygon::removeTinyPolygon(region.polys, static_cast<int>(minArea));
        Polygon::optimizePolygons(region.polys, static_cast<int>(tolerance), static_cast<int>(arcTolerance),
                                  kAngleLimit);
    }
    // The next neighbour is tested against this box, so it has to follow the region as it shrinks.
    region.aabb = Polygon::aabb(region.polys);
}

} // namespace

void MakeInterior::initVals(const HollowParam& param)
{
    m_step = toUnits(param.step);
    m_thickness = toUnits(param.thickness);
    // Rounded up so the range covers the full wall: 2 mm at a step of 0.75 gives 2.67, so 3
    // layers. The stride below is cut down instead, but never under 1: a checkStep of 1 at a step
    // of 0.25 tests every fourth layer.
    m_layerRange = static_cast<int32_t>(std::ceil(param.thickness / param.step));
    m_layerStride = static_cast<int32_t>(std::max(1.0f, param.checkStep / param.step));
    m_tolerance = toUnits(param.tolerance);
    m_arcTolerance = toUnits(param.arcTolerance);
    m_minArea = m_tolerance * m_tolerance;
}

void MakeInterior::setCallback(ProgressCallback callback, void* user, float start, float end)
{
    m_callback = callback;
    m_userData = user;
    m_progressStart = start;
    m_progressSpan = end - start;
}

void MakeInterior::report(float value)
{
    if (m_callback)
        m_callback(static_cast<int>(value), m_userData);
}

// The order is fixed: genInterior reads the raw cavities that genRawInterior stores as well as the
// original contours, and clearObsoletePolys then empties both.
void MakeInterior::makeInterior(HollowData& data)
{
    genRawInterior(data);
    genInterior(data);
    clearObsoletePolys(data);
}

void MakeInterior::genRawInterior(HollowData& data)
{
    const size_t n = data.layers.size();
    for (size_t i = 0; i < n; ++i) {
        for (HollowPart& part : data.layers[i].parts) {
            Polygon::offsetRound(part.polys, -static_cast<int>(m_thickness), static_cast<int>(m_arcTolerance),
                                 part.rawPolys);
            Polygon::optimizePolygons(part.rawPolys, static_cast<int>(m_tolerance), static_cast<int>(m_arcTolerance),
                                      kAngleLimit);
            part.rawAabb = Polygon::aabb(part.rawPolys);
        }
        // This pass takes the first 40 percent of the span and genInterior the rest. With a range
        // of 10 to 60 it ends at 30.
        report(m_progressStart + m_progressSpan * 0.4f * static_cast<float>(i + 1) / static_cast<float>(n));
    }
}

void MakeInterior::genInterior(HollowData& data)
{
    const int n = static_cast<int>(data.layers.size());
    const int r = m_layerRange;
    const int s = std::max(1, static_cast<int>(m_layerStride));
    // The first r and last r layers lie within a wall of the model's ends and get no cavity. With
    // n = 10 and r = 4 only layers 4 and 5 are worked on; with n = 8 none is left. Returning here
    // also keeps the divisor n - 2r of the progress value above zero.
    if (r >= n - r)
        return;

    // A point of the cavity must keep the wall thickness t from the surface
    // in every direction, not only within its own layer. A layer d steps
    // away (height distance h = d × step) therefore only has to hold the
    // point sqrt(t² − h²) inside its contour: cutting every neighbour back by
    // the full t would thicken the wall wherever the surface slopes (a 2 mm
    // wall on a sphere of radius 10 came out about 2.6 mm). The neighbours'
    // contours shrunk by these distances are made when first needed and
    // dropped once no later layer can reach them.
    std::vector<std::vector<std::vector<ShrunkPart>>> shrunk(static_cast<size_t>(n));
    std::vector<std::vector<bool>> made(static_cast<size_t>(n));
    const double t = static_cast<double>(m_thickness);
    // Returns layer j shrunk for a distance of d layers, computing it on the first request. The
    // outer list gets its r + 1 slots once, so a returned reference stays valid until the layer is
    // dropped. done is kept apart from the list because a layer without parts has an empty but
    // finished result.
    auto neighbour = [&](int j, int d) -> const std::vector<ShrunkPart>& {
        std::vector<std::vector<ShrunkPart>>& byDistance = shrunk[static_cast<size_t>(j)];
        std::vector<bool>& done = made[static_cast<size_t>(j)];
        if (byDistance.empty()) {
            byDistance.resize(static_cast<size_t>(r) + 1);
            done.assign(static_cast<size_t>(r) + 1, false);
        }
        std::vector<ShrunkPart>& parts = byDistance[static_cast<size_t>(d)];
        if (done[static_cast<size_t>(d)])
            return parts;
        done[static_cast<size_t>(d)] = true;
        const double h = static_cast<double>(m_step) * d;
        // For a 2 mm wall and a 0.75 mm step, t is 20000: one layer away h is 7500 and the inset
        // 18540, two away 15000 and 13229, three away 22500, past the wall, so the contour is used
        // unshrunk.
        const int64_t inset = h >= t ? 0 : std::llround(std::sqrt(t * t - h * h));
        const std::vector<HollowPart>& source = data.layers[static_cast<size_t>(j)].parts;
        parts.resize(source.size());
        for (size_t p = 0; p < source.size(); ++p) {
            ShrunkPart& out = parts[p];
            if (inset >= m_thickness) {
                out.polys = source[p].rawPolys;
                out.aabb = source[p].rawAabb;
                continue;
            }
            if (inset > 0) {
                Polygon::offsetRound(source[p].polys, -static_cast<int>(inset), static_cast<int>(m_arcTolerance),
                                     out.polys);
                Polygon::optimizePolygons(out.polys, static_cast<int>(m_tolerance), static_cast<int>(m_arcTolerance),
                                          kAngleLimit);
            } else {
                out.polys = source[p].polys;
            }
            out.aabb = Polygon::aabb(out.polys);
        }
        return parts;
    };

    for (int i = r; i <= n - r - 1; ++i) {
        for (HollowPart& part : data.layers[static_cast<size_t>(i)].parts) {
            HollowPoly region;
            region.aabb = part.rawAabb;
            region.polys = part.rawPolys;
            // Starts at the farthest layer and walks inwards, so a stride above 1 skips near
            // layers but not the one at the end of the range. With i = 10, r = 4 and s = 3 it
            // tests 6 and 9 below, then 14 and 11 above.
            for (int j = std::max(0, i - r); j < i && !region.polys.empty(); j += s)
                intersectShrunk(region, neighbour(j, i - j), m_minArea, m_tolerance, m_arcTolerance);
            // As far up as down: the layer one wall above still has to hold
            // the cavity, or the roof comes out a layer thinner than the floor.
            for (int j = std::min(n - 1, i + r); j > i && !region.polys.empty(); j -= s)
                intersectShrunk(region, neighbour(j, j - i), m_minArea, m_tolerance, m_arcTolerance);
            std::vector<Paths> fragments;
            splitInteriorParts(region, fragments);
            part.interiors.clear();
            part.interiors.reserve(fragments.size());
            for (Paths& fragment : fragments) {
                HollowPoly poly;
                // The box must be taken before the fragment is moved away on the next line.
                poly.aabb = Polygon::aabb(fragment);
                poly.polys = std::move(fragment);
                part.interiors.push_back(std::move(poly));
            }
        }
        // Layer i − r is below every later layer's reach.
        const size_t gone = static_cast<size_t>(i - r);
        std::vector<std::vector<ShrunkPart>>().swap(shrunk[gone]);
        std::vector<bool>().swap(made[gone]);
        report(m_progressStart + 0.4f * m_progressSpan +
               0.6f * m_progressSpan * static_cast<float>(i - r + 1) / static_cast<float>(n - 2 * r));
    }
}

void MakeInterior::intersectLayer(HollowPoly& region, const HollowLayer& layer)
{
    Paths collected;
    for (const HollowPart& part : layer.parts) {
        const AABB2i& box = part.rawAabb;
        if (region.aabb.maxX >= box.minX && box.maxX >= region.aabb.minX && region.aabb.maxY >= box.minY &&
            box.maxY >= region.aabb.minY)
            collected.insert(collected.end(), part.rawPolys.begin(), part.rawPolys.end());
    }
    if (collected.empty()) {
        region.polys.clear();
    } else {
        Polygon::intersect(region.polys, collected, region.polys);
        Polygon::removeTinyPolygon(region.polys, static_cast<int>(m_minArea));
        Polygon::optimizePolygons(region.polys, static_cast<int>(m_tolerance), static_cast<int>(m_arcTolerance),
                                  kAngleLimit);
    }
    region.aabb = Polygon::aabb(region.polys);
}

// Pulls repeated vertices apart before splitting, across all contours of the region. A repeat
// moves towards the vertex before it by half the arc tolerance: with a tolerance of 100 and that
// vertex 200 units away, the factor is 0.25 and the shift 50 units. A repeat that coincides with
// its predecessor has no direction to move in and stays. The region's own contours are changed.
void MakeInterior::splitInteriorParts(HollowPoly& region, std::vector<Paths>& out)
{
    std::set<ClipperLib::IntPoint, PointLess> seen;
    const double half = static_cast<double>(m_arcTolerance) * 0.5;
    for (Path& contour : region.polys) {
        const size_t m = contour.size();
        for (size_t k = 0; k < m; ++k) {
            ClipperLib::IntPoint& v = contour[k];
            if (seen.count(v)) {
                const ClipperLib::IntPoint& prev = contour[k == 0 ? m - 1 : k - 1];
                const ClipperLib::IntPoint d = prev - v;
                const double len = std::hypot(static_cast<double>(d.X), static_cast<double>(d.Y));
                if (len > 0.0)
                    v = v + d * (half / len);
            }
            seen.insert(v);
        }
    }
    out.clear();
    Polygon::split(region.polys, out);
}

void MakeInterior::clearObsoletePolys(HollowData& data)
{
    for (HollowLayer& layer : data.layers) {
        for (HollowPart& part : layer.parts) {
            // Swapping with an empty temporary gives the memory back, which clear() need not do.
            Paths().swap(part.polys);
            Paths().swap(part.rawPolys);
        }
    }
}

} // namespace support
