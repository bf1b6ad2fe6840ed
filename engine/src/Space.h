#pragma once

// Support-spacing stage: in every model layer, a gap of supportSpace.space is
// cut between each support cross-section (post, tip and foot volumes) and
// the general models of the same layer, so supports do not fuse with the
// model wherever they pass close to it. Where the support is meant to hold
// the model - tip tops reaching the model above and feet standing on the
// model below - the parts are tagged and left whole, and the spacing masks
// spreading from them keep support material inside the gap so it opens
// gradually. A gap of 0 switches the stage off.

#include <clipper.hpp>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "Polygon.h"
#include "SliceData.h"
#include "SpaceAabb.h"
#include "SpaceAngle.h"
#include "SpaceMark.h"

namespace bvslicer {

class Space {
public:
    using Paths = ClipperLib::Paths;

    // (volume index, part index) of a model part in the current layer.
    using part_idx_t = std::pair<int, int>;
    struct part_idx_hash_t {
        size_t operator()(const part_idx_t& idx) const;
    };
    // A model part's outline grown by the gap, with its box.
    struct grown_part_t {
        Paths polys;
        AABB2i aabb;
    };
    using part_cache_t = std::unordered_map<part_idx_t, grown_part_t, part_idx_hash_t>;

    Space();
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;

    void init_vals(const slicer_config_t& config);
    void doCraft(slice_data_t& sliceData);

    // Cuts the gap into every untagged support part (every post part) of
    // every model layer; parts left empty are removed.
    void make_space(slice_data_t& sliceData);
    // Cuts the grown general model parts of the layer out of one support
    // part, sparing its spacing mask. aabb is the part's box taken before
    // anything was cut.
    void diff_part(part_data_t& part, const AABB2i& aabb, const layer_data_t& layer, size_t layerIndex);
    // solid minus grownModel, or minus (grownModel minus mask) when there is
    // a mask; aabb becomes the box of the result.
    static void do_diff(Paths& solid, AABB2i& aabb, const Paths& grownModel, const Paths& mask);

    int space() const { return m_space; }
    int maxSpaceAngle() const { return m_maxSpaceAngle; }
    int precision() const { return m_precision; }
    const SpaceMark& mark() const { return m_mark; }
    const SpaceAngle& angle() const { return m_angle; }

private:
    int m_space = 0;          // µm
    int m_maxSpaceAngle = 0;  // degrees
    int m_precision = 0;      // µm
    float m_progressStart = 0.6f; // where the cutting starts in the stage's progress
    part_cache_t m_partCache;     // emptied after every layer
    SpaceAabb m_aabbs;
    SpaceMark m_mark;
    SpaceAngle m_angle;
};

} // namespace bvslicer
