/*
 * Records one integer bounding box per part outline, indexed by volume, layer and part, and hands
 * the boxes out to tests that want a cheap check first. init_aabbs has to run before any lookup,
 * and again whenever parts are added or reordered, because the boxes are matched to parts by index
 * alone.
 */
#include "SpaceAabb.h"

#include <stdexcept>
#include <string>

namespace bvslicer {

void SpaceAabb::init_aabbs(const slice_data_t& sliceData)
{
    m_aabbs.clear();
    if (sliceData.layers.empty())
        return;
    const size_t volumeCount = sliceData.layers.front().volumes.size();
    // Each volume gets an entry for every layer up front, so a layer lacking that volume holds an
    // empty list.
    m_aabbs.assign(volumeCount, volume_aabbs_t(sliceData.layers.size()));
    for (size_t l = 0; l < sliceData.layers.size(); ++l) {
        const layer_data_t& layer = sliceData.layers[l];
        for (size_t v = 0; v < volumeCount && v < layer.volumes.size(); ++v) {
            std::vector<AABB2i>& boxes = m_aabbs[v][l];
            boxes.reserve(layer.volumes[v].parts.size());
            for (const part_data_t& part : layer.volumes[v].parts)
                boxes.push_back(Polygon::aabb(part.polygons.at(polyOutline)));
        }
    }
}

const SpaceAabb::volume_aabbs_t& SpaceAabb::get_volume_aabbs(int volume) const
{
    if (volume < 0 || size_t(volume) >= m_aabbs.size())
        throw std::out_of_range("no part boxes for volume " + std::to_string(volume));
    return m_aabbs[size_t(volume)];
}

const AABB2i& SpaceAabb::get_part_aabb(int volume, size_t layer, size_t part) const
{
    return get_volume_aabbs(volume).at(layer).at(part);
}

AABB2i SpaceAabb::grow(const AABB2i& box, int64_t d)
{
    // A box 100 wide with d = -50 gives the empty box, while d = -49 leaves a width of 2.
    if (box.isEmpty() || box.maxX - box.minX <= -2 * d || box.maxY - box.minY <= -2 * d)
        return AABB2i();
    AABB2i grown;
    grown.minX = box.minX - d;
    grown.minY = box.minY - d;
    grown.maxX = box.maxX + d;
    grown.maxY = box.maxY + d;
    return grown;
}

} // namespace bvslicer
