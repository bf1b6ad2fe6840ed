/*
 * Hollows the chosen volumes in place. For each one, gen_innner_shell first stores an inset of the
 * outlines as interiors in all layers; only then are cavities computed and subtracted. That order
 * matters because a cavity depends on the interiors of the layers below and above it. The
 * subtraction changes outlines alone, so layers handled later still see the full interiors.
 */
#include "Infill.h"

#include <algorithm>
#include <vector>

#include "Polygon.h"
#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

using ClipperLib::IntPoint;
using ClipperLib::Paths;

namespace {

// Walls larger than this still leave the interior its own minimum area.
constexpr int64_t kMaxMinArea = 100000; // µm², 0.1 mm²

// mm to µm, truncated toward zero in single precision.
int toUm(float mm)
{
    return static_cast<int>(mm * 1000.0f);
}

// Volumes of other types are left solid.
bool isHollowed(volume_type_t type)
{
    return type == volumeGeneral || type == volumeDentalDie;
}

} // namespace

void Infill::init_vals(const slicer_config_t& config)
{
    const config_infill_t& infill = config.infill;
    m_hollowTouchPlat = infill.hollowTouchPlat;
    m_topSolidCnt = infill.topSolidCnt;
    m_bottomSolidCnt = infill.bottomSolidCnt;
    m_shellThickness = toUm(infill.shellThickness);
    m_precision = toUm(config.precision);
    const int wall = toUm(infill.infillThickness);
    // The square of the wall, up to the cap: 200 µm gives 40000 µm², 500 µm would give 250000 and
    // is held at 100000. The product is 64-bit, since an int overflows for walls above 46340 µm.
    m_minArea = static_cast<int>(std::min(static_cast<int64_t>(wall) * wall, kMaxMinArea));

    // Layers per skin sample; a layer height of 0 (or a ratio beyond reason)
    // samples every layer.
    const float ratio = infill.zPrecision / config.layerHeight;
    // The ratio is cut to whole layers: 0.5 mm at 0.2 mm per layer gives 2. Infinity and NaN from
    // a zero layer height fail the comparisons and give 1.
    const int zStep = (ratio >= 1.0f && ratio < 1.0e6f) ? static_cast<int>(ratio) : 1;

    m_hollow.init_vals(m_hollowTouchPlat, m_topSolidCnt, m_bottomSolidCnt, wall, infill.density, zStep,
                       m_precision, m_minArea);
}

void Infill::doCraft(slice_data_t& sliceData)
{
    const config_infill_t& infill = sliceData.config.infill;
    // Walls of more than 99.5 % leave nothing worth hollowing.
    if (!infill.enable || !(static_cast<double>(infill.density) <= 0.995) || sliceData.layers.empty())
        return;
    init_vals(sliceData.config);

    const int n = static_cast<int>(sliceData.layers.size());
    // With 100 layers, 5 bottom and 8 top layers, 5 to 91 are hollowed, or 0 to 91 if the cavity
    // may touch the platform. When the skins use up all layers the range is empty and the loop
    // below does not run.
    const int bottomFirst = m_hollowTouchPlat ? 0 : m_bottomSolidCnt;
    const int topEnd = n - m_topSolidCnt;

    std::vector<int> targets;
    const auto& firstVolumes = sliceData.layers.front().volumes;
    for (size_t v = 0; v < firstVolumes.size(); ++v)
        if (isHollowed(firstVolumes[v].type))
            targets.push_back(static_cast<int>(v));
    const float c = static_cast<float>(targets.size());

    for (size_t k = 0; k < targets.size(); ++k) {
        const int v = targets[k];
        const float base = static_cast<float>(k) / c;
        // The shell takes the first 30 % of a volume's share of the progress; for the second of
        // two volumes that is 0.5 to 0.65.
        gen_innner_shell(sliceData, v, base, base + 0.3f / c);

        // One centre per volume keeps the cells aligned through all layers.
        const IntPoint centre = SliceUtils::get_volume_center(sliceData, static_cast<size_t>(v), polyInterior);
        for (int l = bottomFirst; l < topEnd; ++l) {
            auto& volumes = sliceData.layers[l].volumes;
            if (static_cast<size_t>(v) < volumes.size()) {
                auto& parts = volumes[v].parts;
                for (size_t p = 0; p < parts.size(); ++p) {
                    const Paths cavity = m_hollow.gen_heax_hollow(sliceData, centre, v, l, static_cast<int>(p));
                    Paths& outline = parts[p].polygons.at(polyOutline);
                    // An empty cavity leaves the outline exactly as it was and saves a clipping
                    // run.
                    if (!cavity.empty())
                        outline = Polygon::difference(outline, cavity);
                }
            }
            const float done = static_cast<float>(l - bottomFirst) / static_cast<float>(topEnd - bottomFirst);
            ProgressMgr::update(craftInfill, "infill", base + (0.3f + 0.7f * done) / c);
        }
    }
}

void Infill::gen_innner_shell(slice_data_t& sliceData, int volume, float progressStart, float progressEnd) const
{
    const size_t n = sliceData.layers.size();
    for (size_t i = 0; i < n; ++i) {
        auto& volumes = sliceData.layers[i].volumes;
        if (static_cast<size_t>(volume) < volumes.size()) {
            for (part_data_t& part : volumes[volume].parts) {
                Paths inner = Polygon::offset(part.polygons.at(polyOutline), -m_shellThickness, joinRound);
                // Where the inset vanishes or gets too small no interior is stored, which later
                // means no cavity here and solid skin in the neighbouring layers.
                if (Polygon::area(inner) >= m_minArea) {
                    Polygon::optimizePolygons(inner, m_precision);
                    part.polygons.emplace(polyInterior, std::move(inner));
                }
            }
        }
        // Counting from i + 1 ends exactly at progressEnd, where the cavity loop takes over.
        const float done = static_cast<float>(i + 1) / static_cast<float>(n);
        ProgressMgr::update(craftInfill, "infill", progressStart + (progressEnd - progressStart) * done);
    }
}

} // namespace bvslicer
