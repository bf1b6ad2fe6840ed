/*
 * Spreads shrinking masks from tagged contact parts into the untagged support parts connected to
 * them, and stores the result under polySpacingMask. The outer gen_space_angle_mask starts one
 * walk per contact part; the inner one works through a stack of masks, each applied to the next
 * layer in the walk's direction and then pushed on, smaller. Contact tags and bounding boxes must
 * be in place beforehand, and init_vals sets the shrink step that both rely on.
 */
#include "SpaceAngle.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "ProgressMgr.h"

namespace bvslicer {

namespace {

bool is_support(volume_type_t type)
{
    return type == volumePostSupport || type == volumePostSupportTip || type == volumePostSupportBottom;
}

} // namespace

SpaceAngle::SpaceAngle(const SpaceAabb& aabbs)
    : m_aabbs(aabbs)
{
}

void SpaceAngle::init_vals(const slicer_config_t& config, float share)
{
    m_precision = static_cast<int>(config.precision * 1000.0f);
    const float radians = static_cast<float>(config.supportSpace.maxSpaceAngle) * 3.14159265358979f / 180.0f;
    const int layerUm = static_cast<int>(config.layerHeight * 1000.0f);
    // The horizontal run of the angle over one layer, truncated to whole µm: 30 degrees at a 0.2
    // mm layer gives tan(30) * 200 = 115.47, so 115. An angle of 0 gives no shrink, and a walk
    // then ends only where the supports or the layers do.
    m_layerShrink = static_cast<int>(std::tan(radians) * static_cast<float>(layerUm));
    m_share = share;
}

void SpaceAngle::gen_space_angle_mask(slice_data_t& sliceData)
{
    const int n = static_cast<int>(sliceData.layers.size());
    for (int l = 0; l < n; ++l) {
        const layer_data_t& layer = sliceData.layers[size_t(l)];
        // Boxes exist only for the volumes of layer 0, and asking for one beyond them throws.
        const size_t volumeCount = std::min(layer.volumes.size(), m_aabbs.volume_count());
        for (size_t v = 0; v < volumeCount; ++v) {
            const volume_data_t& volume = layer.volumes[v];
            if (volume.type != volumePostSupportTip && volume.type != volumePostSupportBottom)
                continue;
            for (size_t p = 0; p < volume.parts.size(); ++p) {
                const part_data_t& part = volume.parts[p];
                if (part.tag != 1 && part.tag != 2)
                    continue;
                // Feet hold the model below, so their masks spread upward;
                // tips hold it from below and spread downward.
                const int direction = part.tag == 2 ? 1 : -1;
                gen_space_angle_mask(sliceData, l, part.polygons.at(polyOutline),
                                     m_aabbs.get_part_aabb(int(v), size_t(l), p), direction);
            }
        }
        ProgressMgr::update(craftSpace, "space", m_share * float(l + 1) / float(n));
    }
}

void SpaceAngle::gen_space_angle_mask(slice_data_t& sliceData, int layer, const Paths& polys, const AABB2i& aabb,
                                      int direction)
{
    const int n = static_cast<int>(sliceData.layers.size());
    std::vector<mask_info_t> masks;
    // A part takes one walk's mask once, however many routes lead to it.
    std::unordered_set<const part_data_t*> reached;
    // The seed is shrunk before its first use, so a part k layers away gets the contact outline
    // reduced k times: with a step of 115 µm, about 345 µm per side at the third layer.
    push_next_mask(masks, layer, polys, aabb, direction);

    while (!masks.empty()) {
        const mask_info_t mask = std::move(masks.back());
        masks.pop_back();
        const int next = mask.layer + direction;
        if (next < 0 || next >= n)
            continue;
        layer_data_t& nextLayer = sliceData.layers[size_t(next)];
        const size_t volumeCount = std::min(nextLayer.volumes.size(), m_aabbs.volume_count());
        for (size_t v = 0; v < volumeCount; ++v) {
            volume_data_t& volume = nextLayer.volumes[v];
            if (!is_support(volume.type))
                continue;
            for (size_t q = 0; q < volume.parts.size(); ++q) {
                part_data_t& part = volume.parts[q];
                // Contact parts neither take a mask nor pass one on, so a walk stops at them.
                if (part.tag != 0 || reached.count(&part))
                    continue;
                if (!m_aabbs.get_part_aabb(int(v), size_t(next), q).overlaps(mask.aabb))
                    continue;
                if (Polygon::intersect(mask.polys, part.polygons.at(polyOutline)).empty())
                    continue;
                // The whole mask is stored, not clipped to the part. Every route to a layer
                // therefore carries the same polygons, which is why taking the mask once per part
                // is enough and the stack order does not matter.
                add_mask_polys(part, mask.polys);
                push_next_mask(masks, next, mask.polys, mask.aabb, direction);
                reached.insert(&part);
            }
        }
    }
}

void SpaceAngle::push_next_mask(std::vector<mask_info_t>& masks, int layer, const Paths& polys, const AABB2i&,
                                int) const
{
    Paths shrunk = Polygon::offsetOptimized(polys, -m_layerShrink, m_precision);
    // Once the polygons have shrunk away nothing is pushed, which ends this branch of the walk.
    if (shrunk.empty())
        return;
    mask_info_t mask;
    mask.layer = layer;
    mask.aabb = Polygon::aabb(shrunk);
    mask.polys = std::move(shrunk);
    masks.push_back(std::move(mask));
}

void SpaceAngle::add_mask_polys(part_data_t& part, const Paths& polys)
{
    // Masks from earlier walks are kept and united with the new one, since a part may be reached
    // from several contacts.
    auto found = part.polygons.find(polySpacingMask);
    if (found == part.polygons.end())
        part.polygons[polySpacingMask] = polys;
    else
        found->second = Polygon::union_(found->second, polys);
}

} // namespace bvslicer
