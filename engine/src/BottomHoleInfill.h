#pragma once

// Bottom-hole infill stage: in the first layers of every general or
// dental-die model, holes of a cross-section with nothing of the same model
// beneath them (a cavity or channel opening downward) are filled with a
// honeycomb, so the print does not start with an unsupported opening. Holes
// that lie over material already stay open.

#include <clipper.hpp>

#include <cstddef>

#include "HexaMask.h"
#include "SliceData.h"

namespace bvslicer {

class BottomHoleInfill {
public:
    using Path = ClipperLib::Path;
    using Paths = ClipperLib::Paths;
    using IntPoint = ClipperLib::IntPoint;

    void init_vals(const slicer_config_t& config);
    void doCraft(slice_data_t& sliceData);

    // Volumes of model layer 0 of type general model or dental die.
    static int get_proc_volume_cnt(const slice_data_t& sliceData);
    // First model layer in which the volume has a part; the number of model
    // layers when it has none.
    static size_t get_proc_begin_layer(const slice_data_t& sliceData, size_t volume);

    // Fills the holes of one part's outline polygons that below does not
    // cover with honeycomb, in place.
    void make_hole_infill(Paths& solid, const Paths& below, const IntPoint& centre) const;
    // True when all but less than 0.25 mm² of the (positive) hole lies over below.
    static bool is_covered(const Paths& below, const Path& hole);

    int layerCnt() const { return m_layerCnt; }
    const HexaMask& mask() const { return m_mask; }

private:
    int m_layerCnt = 0;
    HexaMask m_mask;
};

} // namespace bvslicer
