#pragma once

// Spacing masks of the support-spacing stage. From every contact part (tag 1
// or 2) a mask spreads through the connected untagged support parts, layer by
// layer away from the model, shrinking by layerShrink on every side per
// layer. The gap later leaves the masked area of a part standing, so it opens
// gradually beside a contact instead of cutting the support off right there.

#include <clipper.hpp>

#include <vector>

#include "Polygon.h"
#include "SliceData.h"
#include "SpaceAabb.h"

namespace bvslicer {

class SpaceAngle {
public:
    using Paths = ClipperLib::Paths;

    // One mask waiting to be applied to the parts of the next layer.
    struct mask_info_t {
        int layer = 0;  // the layer it belongs to
        Paths polys;
        AABB2i aabb;    // box of polys
    };

    explicit SpaceAngle(const SpaceAabb& aabbs);

    // share: the fraction of the stage's progress the masks report.
    void init_vals(const slicer_config_t& config, float share);

    // Seeds a mask walk from every contact part of every tip and foot volume.
    void gen_space_angle_mask(slice_data_t& sliceData);
    // One walk from the polygons of a contact part in a layer; direction +1
    // walks up (feet), -1 down (tips).
    void gen_space_angle_mask(slice_data_t& sliceData, int layer, const Paths& polys, const AABB2i& aabb,
                              int direction);
    // Pushes polys shrunk by layerShrink as the mask of the layer, unless
    // nothing is left of them. The last two arguments are not used.
    void push_next_mask(std::vector<mask_info_t>& masks, int layer, const Paths& polys, const AABB2i& aabb,
                        int direction) const;
    // Unites polys into the part's spacing mask.
    static void add_mask_polys(part_data_t& part, const Paths& polys);

    int precision() const { return m_precision; }
    int layerShrink() const { return m_layerShrink; }

private:
    int m_precision = 0;    // µm
    int m_layerShrink = 0;  // µm a mask loses on every side per layer
    float m_share = 0.0f;
    const SpaceAabb& m_aabbs;
};

} // namespace bvslicer
