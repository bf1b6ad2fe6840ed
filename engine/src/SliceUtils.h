#pragma once

// Queries and edits on the layer data that several stages share.

#include <clipper.hpp>

#include "OptParser.h"
#include "Polygon.h"
#include "SliceData.h"

namespace bvslicer {

class SliceUtils {
public:
    using Paths = ClipperLib::Paths;

    // The platform rectangle centred on the origin, counter-clockwise.
    static Paths get_platform_polys(const config_poly2img_t& poly2img);
    // Clips the set to the platform rectangle.
    static void cut_outPlatform_poly(Paths& paths, const config_poly2img_t& poly2img);
    // A copy of paths minus the layer's printed model outlines grown by gap
    // µm; make-hole and raft volumes are left out. Tiny leftovers (< 400 µm²)
    // are removed.
    static Paths diff_layer(const Paths& paths, const layer_data_t& layer, int gap);
    // Model type to volume type; throws for a value outside the model types.
    static volume_type_t partType2VolumeType(obj_type_t type);
    // Extent in mm of everything printed: x and y from the outlines, z from 0
    // to the total height of all layers.
    static void get_print_range(const slice_data_t& sliceData, float min[3], float max[3]);
    // Box of the polygon sets of one kind of volume index v over all model
    // layers; empty when there are none.
    static AABB2i get_volume_aabb(const slice_data_t& sliceData, size_t v, part_polygon_type_t kind);
    // Centre of that box; (0, 0) for a volume without polygons.
    static ClipperLib::IntPoint get_volume_center(const slice_data_t& sliceData, size_t v,
                                                  part_polygon_type_t kind);
    // Volumes of the type in the first model layer.
    static int get_volume_count(const slice_data_t& sliceData, volume_type_t type);
    // Drops the parts whose outline set is empty, keeping the order.
    static void remove_empty_part(volume_data_t& volume);
};

} // namespace bvslicer
