/*
 * Computes the cavity of a single part without changing the slice data. gen_heax_hollow takes the
 * part's interior from gen_sparse_interior, which shrinks it layer by layer through
 * intersect_layer_volume, and then cuts the rest into honeycomb cells. init_vals must have set the
 * skin counts and the mask before.
 */
#include "HexaHollow.h"

#include <algorithm>

namespace bvslicer {

using ClipperLib::Paths;

void HexaHollow::init_vals(bool hollowTouchPlat, int topSolidCnt, int bottomSolidCnt, int wall, float density,
                           int zStep, int precision, int minArea)
{
    m_hollowTouchPlat = hollowTouchPlat;
    m_topSolidCnt = topSolidCnt;
    m_bottomSolidCnt = bottomSolidCnt;
    m_density = density;
    // A step below one layer would never leave the skin loops.
    m_zStep = std::max(1, zStep);
    m_precision = precision;
    m_minArea = minArea;
    m_mask.init_vals(wall, density);
}

Paths HexaHollow::gen_heax_hollow(const slice_data_t& sliceData, const IntPoint& centre, int volume, int layer,
                                  int part) const
{
    Paths region = gen_sparse_interior(sliceData, volume, layer, part, m_topSolidCnt, m_bottomSolidCnt, m_zStep,
                                       m_minArea, m_precision);
    if (region.empty())
        return region;
    // Without a usable honeycomb (density 0.001 or less) the cavity is plain.
    if (m_mask.usable())
        region = Polygon::intersect(region, m_mask.get_hexa_mask(region, centre));
    // Cells cut off by the region's edge can leave slivers, so small pieces are removed again
    // although the region was filtered before.
    Polygon::removeTinyPolygon(region, m_minArea);
    Polygon::optimizePolygons(region, m_precision);
    return region;
}

Paths HexaHollow::gen_sparse_interior(const slice_data_t& sliceData, int volume, int layer, int part,
                                      int topSolidCnt, int bottomSolidCnt, int zStep, int minArea,
                                      int precision) const
{
    const part_data_t& self = sliceData.layers.at(layer).volumes.at(volume).parts.at(part);
    const auto interior = self.polygons.find(polyInterior);
    // Infill stores no interior for a part whose inset is too small; such a part stays solid.
    if (interior == self.polygons.end())
        return {};
    Paths region = interior->second;

    // Near the platform the cavity may reach down to the first layer, and no
    // top skin is asked for either.
    if (layer - bottomSolidCnt < 0 && m_hollowTouchPlat)
        return region;

    const int n = static_cast<int>(sliceData.layers.size());
    const int step = std::max(1, zStep);
    // A layer that lacks this volume counts as open surface, so nothing of the region may stay
    // hollow.
    auto clipTo = [&](int l, AABB2i& box) {
        const auto& volumes = sliceData.layers[l].volumes;
        if (static_cast<size_t>(volume) < volumes.size())
            intersect_layer_volume(region, box, volumes[volume], minArea, precision);
        else
            region.clear();
    };

    AABB2i box = Polygon::aabb(region);
    // Both loops start at the farthest layer, so the full skin depth is tested whatever the step.
    // For layer 50 with 5 bottom layers, 8 top layers and step 3 they sample 45 and 48, then 57,
    // 54 and 51.
    for (int l = std::max(layer - bottomSolidCnt, 0); l < layer && !region.empty(); l += step)
        clipTo(l, box);
    for (int l = std::min(layer + topSolidCnt, n) - 1; l > layer && !region.empty(); l -= step)
        clipTo(l, box);
    return region;
}

void HexaHollow::intersect_layer_volume(Paths& region, AABB2i& box, const volume_data_t& volumeInOtherLayer,
                                        int minArea, int precision)
{
    // The parts are gathered before clipping because the region may lie over several of them;
    // clipping against one after the other would keep only what they all share.
    Paths gathered;
    for (const part_data_t& other : volumeInOtherLayer.parts) {
        const auto interior = other.polygons.find(polyInterior);
        if (interior == other.polygons.end())
            continue;
        if (!Polygon::aabb(interior->second).overlaps(box))
            continue;
        gathered.insert(gathered.end(), interior->second.begin(), interior->second.end());
    }
    if (gathered.empty()) {
        region.clear();
        return;
    }
    region = Polygon::intersect(region, gathered);
    Polygon::removeTinyPolygon(region, minArea);
    Polygon::optimizePolygons(region, precision);
    // The smaller box lets the next sampled layer skip more parts.
    box = Polygon::aabb(region);
}

} // namespace bvslicer
