#pragma once

// Round holes of the build platform carried through the raft. A platform hole
// that no model or support stands on is cut out of the raft outline, so resin
// can drain through it; one that something stands on stays closed.

#include <clipper.hpp>

#include <vector>

#include "OptParser.h"
#include "SliceData.h"

namespace bvslicer {

class RaftHoles {
public:
    using Path = ClipperLib::Path;
    using Paths = ClipperLib::Paths;

    // Cuts every free hole out of outline (µm). layer is the first model layer,
    // the one standing on the raft.
    void make_holes(Paths& outline, const layer_data_t& layer, const std::vector<opt_plat_hole_t>& holes);

    // One 32-gon per hole, in list order.
    Paths make_hole_polys(const std::vector<opt_plat_hole_t>& holes);
    // Counter-clockwise 32-gon of the circle at (x, y) mm with radius r mm, in
    // µm. Throws for a hole whose points do not fit the engine's coordinates.
    Path make_hole_path(float x, float y, float r);
    // True when a model or support of the layer touches the hole, unless a
    // make-hole part that comes first in volume order covers it.
    bool is_intersect_layer(const Path& hole, const layer_data_t& layer);
};

} // namespace bvslicer
