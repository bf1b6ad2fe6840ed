#pragma once

// The layered contours of the build plate's models: one entry per model and
// layer, closed integer rings in 0.0001 mm.

#include <clipper.hpp>

#include <cstdint>
#include <vector>

namespace support {

struct ModelData {
    int32_t modelIndex = 0;
    ClipperLib::Paths polygons;
    // Where a mesh section was closed across an opening of the mesh (a
    // hole in a scan, a missing face): straight two-point lines, from the
    // end of the cut surface to where it goes on. The polygons run along
    // them too, but no face of the model lies there.
    ClipperLib::Paths chords;
};

struct LayerData {
    std::vector<ModelData> models;
};

// layers[0] is the lowest layer.
struct SliceData {
    std::vector<LayerData> layers;
};

} // namespace support
