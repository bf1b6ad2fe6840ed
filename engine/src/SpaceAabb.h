#pragma once

// Bounding boxes of every part's outline, taken once before the spacing stage
// cuts anything, so that all pairwise tests of the stage can be guarded by
// cheap box overlaps. The boxes are not updated when supports are cut.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Polygon.h"
#include "SliceData.h"

namespace bvslicer {

class SpaceAabb {
public:
    // [model layer][part index] of one volume.
    using volume_aabbs_t = std::vector<std::vector<AABB2i>>;

    // Takes the boxes of all volumes of model layer 0 over all model layers.
    // A layer holding fewer volumes than layer 0 gets no boxes for the
    // missing ones.
    void init_aabbs(const slice_data_t& sliceData);

    // Throws std::out_of_range for a volume the boxes were not taken for.
    const volume_aabbs_t& get_volume_aabbs(int volume) const;
    // Box of one part; std::out_of_range for an unknown part.
    const AABB2i& get_part_aabb(int volume, size_t layer, size_t part) const;

    size_t volume_count() const { return m_aabbs.size(); }

    // The box grown by d µm on every side (d < 0 shrinks it). A box too small
    // to shrink that far, or an empty one, gives the empty box.
    static AABB2i grow(const AABB2i& box, int64_t d);

private:
    std::vector<volume_aabbs_t> m_aabbs; // [volume][layer][part]
};

} // namespace bvslicer
