#pragma once

// Die-hole stage: widens or narrows the die holes of every dental-die volume
// by an offset chosen from each hole's mean cross-section area, in the layers
// where the hole is closed and along its open outlines above. Other volumes
// are not touched.

#include <map>

#include "DieHoleDetect.h"
#include "DieHoleFun.h"
#include "DieHoleInfo.h"
#include "DieHoleOutline.h"
#include "SliceData.h"

namespace bvslicer {

struct opt_data_t;

class DieHole {
public:
    explicit DieHole(const opt_data_t& opt);

    void doCraft(slice_data_t& data);
    void init_vals(const slicer_config_t& config);
    // Detection, outlines and offsets of one volume; start and span are its
    // share of the stage's progress.
    void process_volume(slice_data_t& data, int volume, float start, float span);
    // Hole index -> signed offset in µm (positive widens).
    void get_offset_dist(const die_hole_data_t& data, std::map<int, int>& offsets) const;
    // Applies the offsets to every part of the volume in one layer.
    void do_offset(layer_data_t& layer, int volume, const die_hole_ldata_t& ldata,
                   const std::map<int, int>& offsets) const;

    int precision = 0; // µm
    DieHoleDetect detect;
    DieHoleOutline outline;
    DieHoleInfo info;
    DieHoleFun fun;
};

} // namespace bvslicer
