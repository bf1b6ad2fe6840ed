#pragma once

// Contact tags of the support-spacing stage. The tip parts at the top of each
// post-support tip that reach the model above, and the foot parts that stand
// on the model below, hold the model and must not be cut away from it; they
// are tagged 1 (tip contact) or 2 (foot contact). Every other part keeps or
// gets tag 0 and is spaced from the model.

#include <cstddef>

#include "SliceData.h"
#include "SpaceAabb.h"

namespace bvslicer {

class SpaceMark {
public:
    explicit SpaceMark(const SpaceAabb& aabbs);

    // tipShare and bottomShare: the fractions of the stage's progress that
    // tagging the tips and the feet report.
    void init_vals(const slicer_config_t& config, float tipShare, float bottomShare);

    // Tags the tops of the first tip volume's tips (from the top layer down).
    void process_post_tip(slice_data_t& sliceData);
    // Tags the parts of the first foot volume that stand on a model.
    void process_post_bottom(slice_data_t& sliceData);

    // First volume index of the type in model layer 0, or -1.
    static int get_volume_index(slice_data_t& sliceData, volume_type_t type);

    // True when nothing of the same tip volume continues above the part.
    bool is_post_tip_top(const slice_data_t& sliceData, int volume, int layer, int part) const;
    // Tags the part and the parts connected to it below, down to
    // max(tipTopLayerCnt, 1) layers counted from the part's layer.
    void mark_post_tip_top(slice_data_t& sliceData, int volume, int layer, int part) const;
    // Clears the part's tag unless a general model part in otherLayer lies
    // within spliceDist of it; leaves it alone when otherLayer is no model
    // layer.
    void exclude_non_splice_ends(slice_data_t& sliceData, int volume, int layer, int part, int otherLayer) const;

    int precision() const { return m_precision; }
    int tipTopLayerCnt() const { return m_tipTopLayerCnt; }
    int spliceDist() const { return m_spliceDist; }

private:
    int m_precision = 0;       // µm
    int m_tipTopLayerCnt = 0;  // layers
    int m_spliceDist = 0;      // µm; negative when the outer compensation exceeds it
    float m_tipShare = 0.0f;
    float m_bottomShare = 0.0f;
    const SpaceAabb& m_aabbs;
};

} // namespace bvslicer
