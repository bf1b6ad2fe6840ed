#pragma once

// The layer data of one slicing job. A single slice_data_t is created empty by
// the run, filled by pre-slicing and rewritten in place by every later stage;
// the exporters read the finished record.
//
// Units: lengths are integer micrometres (layer heights int32, polygon points
// int64), areas µm². The xy origin is the centre of the build platform; outer
// contours have positive area, holes negative, and a part is an outer contour
// followed by the holes directly inside it.

#include <clipper.hpp>

#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

#include "NameData.h"
#include "bvcommon/ConfigParser.h"
#include "bvcommon/RefParser.h"

namespace bvslicer {

// What a volume is. Values 0 to 5 equal the model type the volume was sliced
// from; the raft stage adds raft volumes.
enum volume_type_t : int32_t {
    volumeGeneral = 0,
    volumeDentalDie = 1,
    volumePostSupport = 2,
    volumePostSupportTip = 3,
    volumePostSupportBottom = 4,
    volumeMakeHole = 5, // cut out of the other volumes, never rasterised
    volumeRaft = 6,
};

// Kinds of polygon sets a part carries.
enum part_polygon_type_t : int32_t {
    // The outline shrunk by the shell thickness; written only by hollowing and
    // never rasterised.
    polyInterior = 0,
    // The solid area of the part: outer contour and its holes. This is what
    // gets rasterised and measured.
    polyOutline = 1,
    // Areas collected by the support-spacing stage.
    polySpacingMask = 2,
};

struct part_data_t {
    // Contact tag of post-support tip and foot parts: 0 none, 1 tip contact,
    // 2 foot contact. Only the support-spacing stage changes it.
    int32_t tag = 0;
    std::map<part_polygon_type_t, ClipperLib::Paths> polygons;
};

struct volume_data_t {
    volume_type_t type = volumeGeneral;
    std::vector<part_data_t> parts;
};

struct layer_data_t {
    int32_t thickness = 0; // µm
    // Height of the slicing plane (the middle of the layer), µm. Raft layers:
    // height above the platform; model layers: model coordinates after the
    // shift that puts the first model layer's bottom at 0.
    int32_t z = 0;
    // One entry per volume; the same volume index names the same model in
    // every model layer.
    std::vector<volume_data_t> volumes;
    // Exposure section covering this layer in print mode ref, null otherwise.
    // Points into slice_data_t::ref, which outlives the layers.
    const ref_section_t* section = nullptr;
};

struct slice_data_t {
    time_t sliceTime = 0; // seconds since the epoch
    slicer_config_t config;
    ref_config_t ref;
    // Model layers, bottom to top. The exporters print raftLayers first.
    std::vector<layer_data_t> layers;
    // Layers whose bottom lies below the raft thickness, bottom to top.
    std::vector<layer_data_t> raftLayers;
    // Name glyphs per volume index; empty for models without a name file.
    std::vector<NameData> names;
};

} // namespace bvslicer
