#pragma once

// A reader of the sliced-layer SVG file written from its line layout, sharing
// no code with the writer: one <g id="layer-N" area="..."> line per layer,
// then one <path d="M x y L x y ... Z ..."> line per part, in mm.

#include <clipper.hpp>

#include <string>
#include <vector>

namespace svgread {

struct SvgLayer {
    double area = 0;            // the group's area attribute, cm²
    ClipperLib::Paths contours; // every closed contour of the layer's paths, µm
};

// The layers of the file in order; none when it cannot be read.
std::vector<SvgLayer> readSvgLayers(const std::string& path);

} // namespace svgread
