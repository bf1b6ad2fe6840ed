#pragma once

// Summaries of die holes: each hole's mean cross-section area, the quantity
// by which its offset is chosen, and a representative outline. Holes are
// measured above the area step, where a die's holes often widen into a
// socket near the bottom.

#include <clipper.hpp>

#include <map>

#include "DieHoleDetect.h"

namespace bvslicer {

struct die_hole_info_t {
    float area = 0.0f;          // mean area of the hole's outlines over the layers measured, µm²
    ClipperLib::Path outline;   // outline in the lowest layer measured (positive ring)
};

class DieHoleInfo {
public:
    // One summary per hole index that occurs in the layers measured; callers
    // pass an empty map.
    void get_die_hole_info(const die_hole_data_t& data, std::map<int, die_hole_info_t>& out) const;
    // First layer measured: the layer at which the total hole area drops
    // sharply, 0 when it never does.
    int get_area_step_layer(const die_hole_data_t& data) const;
    // Total area of one layer's closed outlines, indexed and shared.
    float get_layer_area(const die_hole_ldata_t& ldata) const;
};

} // namespace bvslicer
