#pragma once

// Open outlines of die holes. Above its last closed contour a die hole can go
// on as a notch open to one side, its wall now part of the model's outer
// contour or of a merged hole. Working upward a layer at a time, the builder
// collects the stretches of the layer's contours that run along the hole's
// outline of the layer below; they are stored per hole index in openHoles and
// become the reference for the layer above.
//
// Units: integer micrometres.

#include <clipper.hpp>

#include <vector>

#include "DieHoleDetect.h"
#include "DieHoleOutlineTrim.h"
#include "SliceData.h"

namespace bvslicer {

class DieHoleOutline {
public:
    void init_vals(const slicer_config_t& config);

    // Fills openHoles of data.layers[i] from data.layers[i - 1]; layer is the
    // slice's layer i, i >= 1.
    void get_layer_incomplete_holes_linestrs(const layer_data_t& layer, int volume, int i,
                                             die_hole_data_t& data) const;
    // Pieces of the layer's contours that follow a closed lower outline.
    ClipperLib::Paths get_incomplete_holes_linestrs(const layer_data_t& layer, int volume,
                                                    const ClipperLib::Path& top,
                                                    const std::vector<ClipperLib::Path>& shared,
                                                    const ClipperLib::Path& lower) const;
    // Pieces that follow a set of open lower line strings.
    ClipperLib::Paths get_incomplete_holes_linestrs(const layer_data_t& layer, int volume,
                                                    const ClipperLib::Path& top,
                                                    const std::vector<ClipperLib::Path>& shared,
                                                    const ClipperLib::Paths& lower) const;
    // The pieces of one contour; appends to out.
    void get_incomplete_holes_linestrs(const ClipperLib::Path& contour, const ClipperLib::Path& top,
                                       const ClipperLib::Path& lower, const ClipperLib::Paths& band,
                                       bool closedLower, ClipperLib::Paths& out) const;
    // Drops every piece that lies along a piece at least 1.3 times as long.
    void remove_overlaped_incomplete_holes_linestrs(ClipperLib::Paths& pieces) const;
    // Index of the piece of j and k to drop, or -1.
    int get_overlaped_linestr(const ClipperLib::Paths& pieces, const std::vector<double>& lengths, int j,
                              int k) const;

    int precision = 0;   // µm
    int layerHeight = 0; // µm
    DieHoleOutlineTrim trim;
};

} // namespace bvslicer
