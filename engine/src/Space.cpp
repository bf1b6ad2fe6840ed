/*
 * Cuts a gap between support parts and the general models of the same layer. doCraft first
 * collects the part boxes, then lets the marking and angle helpers prepare tags and spacing masks,
 * and last runs make_space, which rewrites the support outlines layer by layer. The boxes are
 * shared with both helpers and looked up by volume, layer and part index, so parts must keep their
 * positions until a volume is finished. Grown model outlines are cached within one layer because
 * several support parts can lie near the same model part.
 */
#include "Space.h"

#include <algorithm>
#include <cstdint>

#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

namespace {

bool is_support(volume_type_t type)
{
    // Other volume types pass through the cutting unchanged.
    return type == volumePostSupport || type == volumePostSupportTip || type == volumePostSupportBottom;
}

} // namespace

size_t Space::part_idx_hash_t::operator()(const part_idx_t& idx) const
{
    // Computed with wrap-around and read back as a signed 32-bit value.
    const uint32_t mixed = static_cast<uint32_t>(idx.first) * 131u + static_cast<uint32_t>(idx.second);
    // Collisions cost only time, as the map still compares the full pair: (0, 131) and (1, 0) both
    // give 131.
    return static_cast<size_t>(static_cast<int64_t>(static_cast<int32_t>(mixed)));
}

Space::Space()
    : m_mark(m_aabbs)
    , m_angle(m_aabbs)
{
    m_partCache.max_load_factor(1.0f);
}

void Space::init_vals(const slicer_config_t& config)
{
    m_space = static_cast<int>(config.supportSpace.space * 1000.0f);
    m_maxSpaceAngle = config.supportSpace.maxSpaceAngle;
    m_precision = static_cast<int>(config.precision * 1000.0f);
    m_progressStart = 0.6f;
    m_mark.init_vals(config, 0.09f, 0.01f);
    m_angle.init_vals(config, 0.25f);
}

void Space::doCraft(slice_data_t& sliceData)
{
    if (sliceData.layers.empty() || sliceData.config.supportSpace.space == 0.0f)
        return;
    init_vals(sliceData.config);
    // The order matters: cutting reads the boxes, tags and masks, so it has to come last.
    m_aabbs.init_aabbs(sliceData);
    m_mark.process_post_tip(sliceData);
    m_mark.process_post_bottom(sliceData);
    m_angle.gen_space_angle_mask(sliceData);
    make_space(sliceData);
}

void Space::make_space(slice_data_t& sliceData)
{
    const size_t n = sliceData.layers.size();
    for (size_t l = 0; l < n; ++l) {
        layer_data_t& layer = sliceData.layers[l];
        const size_t volumeCount = std::min(layer.volumes.size(), m_aabbs.volume_count());
        for (size_t v = 0; v < volumeCount; ++v) {
            volume_data_t& volume = layer.volumes[v];
            if (!is_support(volume.type))
                continue;
            // Posts never hold the model, so every post part is spaced.
            const bool everyPart = volume.type == volumePostSupport;
            for (size_t p = 0; p < volume.parts.size(); ++p) {
                part_data_t& part = volume.parts[p];
                // A tagged tip or foot part is skipped and stays joined to the model.
                if (everyPart || part.tag == 0)
                    diff_part(part, m_aabbs.get_part_aabb(int(v), l, p), layer, l);
            }
            // Only now: the boxes are indexed by the parts as they were.
            SliceUtils::remove_empty_part(volume);
        }
        // The key holds no layer index, so entries left over would cut the next layer with this
        // layer's outlines.
        m_partCache.clear();
        // Cutting fills the share from 0.6 to 1: with 10 layers, l = 5 reports 0.8.
        ProgressMgr::update(craftSpace, "space", m_progressStart + (1.0f - m_progressStart) * float(l) / float(n));
    }
}

void Space::diff_part(part_data_t& part, const AABB2i& aabb, const layer_data_t& layer, size_t layerIndex)
{
    static const Paths noMask;
    const auto maskEntry = part.polygons.find(polySpacingMask);
    const Paths& mask = maskEntry == part.polygons.end() ? noMask : maskEntry->second;
    Paths solid = part.polygons.at(polyOutline);
    AABB2i solidBox = aabb;

    const size_t volumeCount = std::min(layer.volumes.size(), m_aabbs.volume_count());
    for (size_t u = 0; u < volumeCount; ++u) {
        const volume_data_t& model = layer.volumes[u];
        // Only general models open a gap; dental dies, for instance, do not.
        if (model.type != volumeGeneral)
            continue;
        for (size_t q = 0; q < model.parts.size(); ++q) {
            const part_idx_t key(static_cast<int>(u), static_cast<int>(q));
            const auto cached = m_partCache.find(key);
            if (cached != m_partCache.end()) {
                // The box from before any cut is used; cutting only removes material, so it still
                // covers what is left.
                if (cached->second.aabb.overlaps(aabb))
                    do_diff(solid, solidBox, cached->second.polys, mask);
                continue;
            }
            const AABB2i& modelBox = m_aabbs.get_part_aabb(static_cast<int>(u), layerIndex, q);
            // The cheap box test comes before the offset. With a gap of 200, a model box ending at
            // x = 1000 reaches a support starting at 1150.
            if (!SpaceAabb::grow(modelBox, m_space).overlaps(aabb))
                continue;
            grown_part_t grown;
            grown.polys = Polygon::offsetOptimized(model.parts[q].polygons.at(polyOutline), m_space, m_precision);
            grown.aabb = Polygon::aabb(grown.polys);
            // Must precede the emplace, which moves the polygons out of grown.
            do_diff(solid, solidBox, grown.polys, mask);
            m_partCache.emplace(key, std::move(grown));
        }
    }
    Polygon::optimizePolygons(solid, m_precision);
    // May store an empty set; make_space then removes the part.
    part.polygons[polyOutline] = std::move(solid);
}

void Space::do_diff(Paths& solid, AABB2i& aabb, const Paths& grownModel, const Paths& mask)
{
    if (mask.empty())
        solid = Polygon::difference(solid, grownModel);
    else
        solid = Polygon::difference(solid, Polygon::difference(grownModel, mask));
    aabb = Polygon::aabb(solid);
}

} // namespace bvslicer
