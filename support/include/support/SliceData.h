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
};

struct LayerData {
    std::vector<ModelData> models;
};

// layers[0] is the lowest layer.
struct SliceData {
    std::vector<LayerData> layers;
};

} // namespace support
