/*
 * Decides which tip and foot parts count as contacts with the model, and writes the decision into
 * each part's tag. Both passes first tag candidates and then let exclude_non_splice_ends clear
 * those with no general model part near enough in the adjacent layer: the layer above for tips,
 * the one below for feet. Tip candidates are found by looking for parts with no continuation above
 * and following them downwards. Outline intersections and distances are computed only after the
 * bounding boxes overlap, so the boxes must match the current part indices.
 */
#include "SpaceMark.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "BoostGeo.h"
#include "ProgressMgr.h"

namespace bvslicer {

namespace {

// Settings arrive clamped by the configuration reader.
int to_um(float mm)
{
    return static_cast<int>(mm * 1000.0f);
}

const ClipperLib::Paths& outline(const part_data_t& part)
{
    return part.polygons.at(polyOutline);
}

} // namespace

SpaceMark::SpaceMark(const SpaceAabb& aabbs)
    : m_aabbs(aabbs)
{
}

void SpaceMark::init_vals(const slicer_config_t& config, float tipShare, float bottomShare)
{
    m_precision = to_um(config.precision);
    // A layer height of 0 makes the count infinite (or undefined); the walk
    // down a tip stops at the bottom layer anyway, so a huge count is enough.
    const float layers = std::roundf(config.supportSpace.tipTopHeight / config.layerHeight);
    // The cap comes before the cast because converting a float outside the int range is undefined.
    // A NaN fails both comparisons and ends up as 0. A height of 1 mm with 0.2 mm layers gives 5.
    if (layers >= 1.0e9f)
        m_tipTopLayerCnt = 1000000000;
    else
        m_tipTopLayerCnt = layers > 0.0f ? static_cast<int>(layers) : 0;
    // The outer compensation uses up part of the allowed distance: 0.5 mm with an offset of 0.25
    // mm leaves 250 µm. If the result is negative, no distance can satisfy it, and each part
    // tested against an existing layer loses its tag.
    m_spliceDist = to_um(config.supportSpace.maxSpliceDist)
        - (config.dimension.enable ? to_um(config.dimension.outerOfs) : 0);
    m_tipShare = tipShare;
    m_bottomShare = bottomShare;
}

int SpaceMark::get_volume_index(slice_data_t& sliceData, volume_type_t type)
{
    if (sliceData.layers.empty())
        return -1;
    // Only layer 0 is searched, and callers use the index for all layers, so volumes must keep the
    // same position throughout. Callers still check the index against each layer's volume count.
    const std::vector<volume_data_t>& volumes = sliceData.layers.front().volumes;
    for (size_t v = 0; v < volumes.size(); ++v)
        if (volumes[v].type == type)
            return static_cast<int>(v);
    return -1;
}

void SpaceMark::process_post_tip(slice_data_t& sliceData)
{
    const int tip = get_volume_index(sliceData, volumePostSupportTip);
    if (tip < 0)
        return;
    const int n = static_cast<int>(sliceData.layers.size());
    // The order must be top down. Marking a tip tags parts in lower layers, and these are tested
    // later when the loop gets there; going upwards would put tags back on parts already cleared.
    for (int l = n - 1; l >= 0; --l) {
        std::vector<volume_data_t>& volumes = sliceData.layers[size_t(l)].volumes;
        if (size_t(tip) < volumes.size()) {
            const int partCount = static_cast<int>(volumes[size_t(tip)].parts.size());
            for (int p = 0; p < partCount; ++p) {
                const part_data_t& part = volumes[size_t(tip)].parts[size_t(p)];
                if (part.tag != 1 && is_post_tip_top(sliceData, tip, l, p))
                    mark_post_tip_top(sliceData, tip, l, p);
                // The tag is read again because the marking above may just have set it. Parts
                // tagged from a higher layer come here too, so each layer of a tip has to prove
                // its own closeness to the model.
                if (part.tag == 1)
                    exclude_non_splice_ends(sliceData, tip, l, p, l + 1);
            }
        }
        ProgressMgr::update(craftSpace, "space", m_tipShare * float(n - l) / float(n));
    }
}

void SpaceMark::process_post_bottom(slice_data_t& sliceData)
{
    const int foot = get_volume_index(sliceData, volumePostSupportBottom);
    if (foot < 0)
        return;
    const int n = static_cast<int>(sliceData.layers.size());
    for (int l = 0; l < n; ++l) {
        std::vector<volume_data_t>& volumes = sliceData.layers[size_t(l)].volumes;
        if (size_t(foot) < volumes.size()) {
            const int partCount = static_cast<int>(volumes[size_t(foot)].parts.size());
            for (int p = 0; p < partCount; ++p) {
                // Every foot part starts as a contact and is cleared if no model is near below. On
                // layer 0 there is no layer below to test, so the tag stays.
                volumes[size_t(foot)].parts[size_t(p)].tag = 2;
                exclude_non_splice_ends(sliceData, foot, l, p, l - 1);
            }
        }
        ProgressMgr::update(craftSpace, "space", m_tipShare + m_bottomShare * float(l + 1) / float(n));
    }
}

bool SpaceMark::is_post_tip_top(const slice_data_t& sliceData, int volume, int layer, int part) const
{
    const int n = static_cast<int>(sliceData.layers.size());
    if (layer >= n - 1)
        return true;
    const ClipperLib::Paths& polys = outline(sliceData.layers.at(size_t(layer)).volumes.at(size_t(volume)).parts.at(size_t(part)));
    const AABB2i& box = m_aabbs.get_part_aabb(volume, size_t(layer), size_t(part));

    const layer_data_t& above = sliceData.layers[size_t(layer + 1)];
    if (size_t(volume) >= above.volumes.size())
        return true;
    const std::vector<part_data_t>& parts = above.volumes[size_t(volume)].parts;
    // A single overlapping part above is enough to show that the tip continues.
    for (size_t q = 0; q < parts.size(); ++q) {
        if (!m_aabbs.get_part_aabb(volume, size_t(layer + 1), q).overlaps(box))
            continue;
        if (!Polygon::intersect(outline(parts[q]), polys).empty())
            return false;
    }
    return true;
}

void SpaceMark::mark_post_tip_top(slice_data_t& sliceData, int volume, int layer, int part) const
{
    // The first layer that is not tagged. From layer 10 with a count of 3 it is 7, so layers 10, 9
    // and 8 are tagged; with a count of 0 only layer 10 is. The floor of -1 lets the walk reach
    // layer 0.
    const int lowest = std::max(layer - m_tipTopLayerCnt, -1);
    std::vector<std::pair<int, int>> stack{ { layer, part } };
    // Parts whose continuation below was already followed: several tips may
    // join and split again, and expanding every route to a part would grow
    // exponentially with the number of layers. The tags come out the same.
    std::set<std::pair<int, int>> expanded;
    while (!stack.empty()) {
        const std::pair<int, int> at = stack.back();
        stack.pop_back();
        const int l = at.first;
        part_data_t& current = sliceData.layers.at(size_t(l)).volumes.at(size_t(volume)).parts.at(size_t(at.second));
        current.tag = 1;
        if (l - 1 <= lowest || !expanded.insert(at).second)
            continue;

        const layer_data_t& below = sliceData.layers[size_t(l - 1)];
        if (size_t(volume) >= below.volumes.size())
            continue;
        const AABB2i& box = m_aabbs.get_part_aabb(volume, size_t(l), size_t(at.second));
        const std::vector<part_data_t>& parts = below.volumes[size_t(volume)].parts;
        for (size_t r = 0; r < parts.size(); ++r) {
            if (!m_aabbs.get_part_aabb(volume, size_t(l - 1), r).overlaps(box))
                continue;
            if (!Polygon::intersect(outline(parts[r]), outline(current)).empty())
                stack.emplace_back(l - 1, static_cast<int>(r));
        }
    }
}

void SpaceMark::exclude_non_splice_ends(slice_data_t& sliceData, int volume, int layer, int part,
                                        int otherLayer) const
{
    const int n = static_cast<int>(sliceData.layers.size());
    if (otherLayer < 0 || otherLayer >= n)
        return;
    part_data_t& support = sliceData.layers.at(size_t(layer)).volumes.at(size_t(volume)).parts.at(size_t(part));
    const ClipperLib::Paths& polys = outline(support);
    // The box is widened by the splice distance so that a model part lying beside the support,
    // without overlapping it, still reaches the exact distance test.
    const AABB2i reach = SpaceAabb::grow(m_aabbs.get_part_aabb(volume, size_t(layer), size_t(part)), m_spliceDist);

    const layer_data_t& other = sliceData.layers[size_t(otherLayer)];
    const size_t volumeCount = std::min(other.volumes.size(), m_aabbs.volume_count());
    for (size_t u = 0; u < volumeCount; ++u) {
        // Supports and other volume types never justify a contact.
        if (other.volumes[u].type != volumeGeneral)
            continue;
        const std::vector<part_data_t>& parts = other.volumes[u].parts;
        for (size_t r = 0; r < parts.size(); ++r) {
            if (!m_aabbs.get_part_aabb(int(u), size_t(otherLayer), r).overlaps(reach))
                continue;
            if (BoostGeo::get_poly_poly_dist(outline(parts[r]), polys) <= double(m_spliceDist))
                return;
        }
    }
    // Reached only when no model part was close enough; a match returns earlier and leaves the tag
    // as the caller set it.
    support.tag = 0;
}

} // namespace bvslicer
