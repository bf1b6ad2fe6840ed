#pragma once

// Hollowing stage: every part of a general or dental-die model keeps a shell
// along its outline and solid skins under its top and over its bottom
// surfaces; the cavity in between is filled with a honeycomb whose walls take
// the configured fraction of the interior. The part's interior (the outline
// shrunk by the shell) is kept as its polyInterior set.

#include <clipper.hpp>

#include "HexaHollow.h"
#include "SliceData.h"

namespace bvslicer {

class Infill {
public:
    void init_vals(const slicer_config_t& config);
    void doCraft(slice_data_t& sliceData);

    // Writes the interior of every part of one volume in every model layer,
    // reporting progress from progressStart to progressEnd.
    void gen_innner_shell(slice_data_t& sliceData, int volume, float progressStart, float progressEnd) const;

    const HexaHollow& hollow() const { return m_hollow; }
    int minArea() const { return m_minArea; }

private:
    bool m_hollowTouchPlat = false;
    int m_topSolidCnt = 0;     // layers
    int m_bottomSolidCnt = 0;  // layers
    int m_shellThickness = 0;  // µm
    int m_precision = 0;       // µm
    int m_minArea = 0;         // µm²
    HexaHollow m_hollow;
};

} // namespace bvslicer
