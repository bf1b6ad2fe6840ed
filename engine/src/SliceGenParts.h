#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <vector>

#include "SliceData.h"

namespace bvslicer {

// Turns the closed contours of one model in one layer into the parts of its
// volume, applying the dimension compensation: outer boundaries and holes move
// by their own amounts (print mode dlpBase), or every boundary moves by the
// exposure profile's outline offset (print mode ref). Make-hole bodies get the
// opposite compensation so the hole they cut is compensated like a hole.
class SliceGenParts
{
public:
    void initVals(const slicer_config_t& config);

    void genParts(const ClipperLib::Paths& contours, const ref_config_t& ref, const ref_section_t* section,
                  bool isHole, volume_data_t& volume) const;

    ClipperLib::Paths offsetPolygons(const ClipperLib::Paths& contours, int inner, int outer) const;
    static void splitInnerOuter(const ClipperLib::Paths& contours, std::vector<ClipperLib::Paths>& inners,
                                std::vector<ClipperLib::Paths>& outers);
    void offsetParts(std::vector<ClipperLib::Paths>& inners, std::vector<ClipperLib::Paths>& outers, int inner,
                     int outer, ClipperLib::Paths& result) const;

    int32_t innerOfs = 0;  // um, hole boundaries move into the hole by this
    int32_t outerOfs = 0;  // um, outer boundaries move outward by this
    int32_t precision = 0; // um
    int32_t minArea = 0;   // um^2, smaller offset leftovers are dropped
};

} // namespace bvslicer
