#pragma once

// Make-hole stage: drain holes and other cut-outs arrive as models of their
// own (make-hole volumes); in every model layer their cross-sections are cut
// out of the general and dental-die models. Supports are not cut, and the
// make-hole volumes stay in the layers (they are never printed).

#include <clipper.hpp>

#include <vector>

#include "Polygon.h"
#include "SliceData.h"

namespace bvslicer {

struct opt_data_t;

class MakeHole {
public:
    // One hole part of the current layer.
    struct holeInfo_t {
        const ClipperLib::Paths& polygons; // the part's outline polygons
        AABB2i box;
    };

    explicit MakeHole(const opt_data_t& opt);

    void doCraft(slice_data_t& sliceData);

    // Every part of every make-hole volume of the layer, in volume and part order.
    static std::vector<holeInfo_t> get_holes_info(const layer_data_t& layer);
    // Cuts the holes out of one part's outline polygons.
    static void diff_holes(part_data_t& part, const std::vector<holeInfo_t>& holes);
    // Cuts the holes out of every part of every model volume of the layer and
    // drops the parts left empty.
    static void diff_holes(layer_data_t& layer, const std::vector<holeInfo_t>& holes);

private:
    const opt_data_t& m_opt;
};

} // namespace bvslicer
