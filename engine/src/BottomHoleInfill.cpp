/*
 * Gives unsupported holes near the underside of a model a honeycomb. Each treated volume is walked
 * upward from its own first layer while the outlines already passed are gathered as the material
 * beneath. Every hole is compared with that material, and those left open are replaced by
 * honeycomb cells directly in the layer's outline, which later stages then read.
 */
#include "BottomHoleInfill.h"

#include <algorithm>

#include "Polygon.h"
#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// Uncovered area a hole may keep and still count as covered (µm², 0.25 mm²).
constexpr double kMaxUncoveredArea = 250000.0;

bool isTreated(volume_type_t type)
{
    return type == volumeGeneral || type == volumeDentalDie;
}

} // namespace

void BottomHoleInfill::init_vals(const slicer_config_t& config)
{
    const config_bottom_hole_infill_t& settings = config.bottomHoleInfill;
    m_layerCnt = settings.layerCnt;
    // Turns millimetres into whole µm, the unit of the paths: 0.5 becomes 500.
    m_mask.init_vals(static_cast<int>(settings.infillThickness * 1000.0f), settings.density);
}

void BottomHoleInfill::doCraft(slice_data_t& sliceData)
{
    if (!sliceData.config.bottomHoleInfill.enable || sliceData.layers.empty())
        return;
    init_vals(sliceData.config);
    // A density of (nearly) 0 means walls of no share: open holes stay open.
    if (!m_mask.usable() || m_layerCnt <= 0)
        return;

    const int c = get_proc_volume_cnt(sliceData);
    if (c == 0)
        return;

    const size_t n = sliceData.layers.size();
    const auto& firstVolumes = sliceData.layers.front().volumes;
    // Counts treated volumes only, unlike v, so progress stays in step with c: with c = 2, the
    // second volume half done reports (1 + 0.5) / 2 = 0.75.
    int k = 0;
    for (size_t v = 0; v < firstVolumes.size(); ++v) {
        if (!isTreated(firstVolumes[v].type))
            continue;
        // One centre per volume keeps the cells aligned from layer to layer.
        const IntPoint centre = SliceUtils::get_volume_center(sliceData, v, polyOutline);
        const size_t first = get_proc_begin_layer(sliceData, v);
        // A volume starting at layer 40 with a count of 3 gets layers 40 to 42. One without parts
        // has first equal to n, so last is n too and the loop, with its division by last - first,
        // never runs.
        const size_t last = std::min(first + static_cast<size_t>(m_layerCnt), n);
        Paths below;
        for (size_t l = first; l < last; ++l) {
            auto& volumes = sliceData.layers[l].volumes;
            if (v < volumes.size()) {
                for (part_data_t& part : volumes[v].parts) {
                    Paths& outline = part.polygons.at(polyOutline);
                    make_hole_infill(outline, below, centre);
                    // Merged after the infill, so the honeycomb walls count as material for the
                    // layers above.
                    below = Polygon::union_(below, outline);
                }
            }
            const float done = static_cast<float>(l - first + 1) / static_cast<float>(last - first);
            ProgressMgr::update(craftBottomHoleInfill, "bottomHoleInfill",
                                (static_cast<float>(k) + done) / static_cast<float>(c));
        }
        ++k;
    }
}

int BottomHoleInfill::get_proc_volume_cnt(const slice_data_t& sliceData)
{
    if (sliceData.layers.empty())
        return 0;
    const auto& volumes = sliceData.layers.front().volumes;
    return static_cast<int>(
        std::count_if(volumes.begin(), volumes.end(), [](const volume_data_t& v) { return isTreated(v.type); }));
}

size_t BottomHoleInfill::get_proc_begin_layer(const slice_data_t& sliceData, size_t volume)
{
    const size_t n = sliceData.layers.size();
    for (size_t l = 0; l < n; ++l) {
        const auto& volumes = sliceData.layers[l].volumes;
        if (volume < volumes.size() && !volumes[volume].parts.empty())
            return l;
    }
    return n;
}

void BottomHoleInfill::make_hole_infill(Paths& solid, const Paths& below, const IntPoint& centre) const
{
    Paths remaining;
    Paths openHoles;
    for (const Path& ring : solid) {
        // Orientation tells outer contours (positive area) from holes. A hole is reversed before
        // the comparison, so that it has positive area as a solid region.
        if (Polygon::area(ring) > 0.0) {
            remaining.push_back(ring);
            continue;
        }
        Path reversed(ring.rbegin(), ring.rend());
        if (is_covered(below, reversed))
            remaining.push_back(ring);
        else
            openHoles.push_back(std::move(reversed));
    }
    if (openHoles.empty())
        return;

    const Paths cells = Polygon::intersect(openHoles, m_mask.get_hexa_mask(openHoles, centre));
    // The open holes were left out of remaining, which makes their places solid; cutting only the
    // cells leaves the walls between them standing.
    solid = Polygon::difference(remaining, cells);
}

bool BottomHoleInfill::is_covered(const Paths& below, const Path& hole)
{
    // For a hole of 1,000,000 µm², 80 % cover leaves 200,000 and counts as covered, while 70 %
    // leaves 300,000 and does not. A hole smaller than the limit passes even with nothing below
    // it.
    return Polygon::area(Polygon::difference(Paths{hole}, below)) < kMaxUncoveredArea;
}

} // namespace bvslicer
