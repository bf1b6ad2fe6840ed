#pragma once

// The raft stage: the plate of solid layers the models stand on. It fills the
// raft layers laid out by pre-slicing with one raft volume each, following
// either the bounding rectangle of the models' first layer or their traced
// footprints grown by the margin, with the free platform holes cut through,
// an optional bevelled rim that continues as an edge ring into the first
// model layers, and the model names embossed on top. Existing volumes are
// never changed; raft volumes are only appended.
//
// Lengths are integer µm in the platform frame, origin at the platform centre.

#include <clipper.hpp>

#include <cstdint>
#include <vector>

#include "OptParser.h"
#include "RaftName.h"
#include "SliceData.h"
#include "bvcommon/ConfigParser.h"

namespace bvslicer {

class Raft {
public:
    using Paths = ClipperLib::Paths;

    explicit Raft(const opt_data_t& options);

    void doCraft(slice_data_t& data);

    void init_vals(const slice_data_t& data);
    void init_time_ratio(const slicer_config_t& config);
    // Rectangle around every printed part of the first model layer, grown by
    // the margin with square corners.
    Paths gen_raft_bound(const slice_data_t& data);
    // Union of the volume footprints, grown by the margin with round corners.
    Paths gen_raft_outline(const slice_data_t& data);
    // Projection of one volume onto the platform, sampled every
    // outlineLayerStep model layers. start and span place its progress.
    Paths gen_volume_outline(const slice_data_t& data, int volume, float start, float span);
    // Appends a raft volume to every raft layer and returns the top layer's
    // polygons. outer and holes are the outline's boundaries for the bevel.
    Paths make_raft(slice_data_t& data, const Paths& outline, const Paths& outer, const Paths& holes);
    // Continues the bevel as a ring into the first model layers.
    void make_raft_edge(slice_data_t& data, const Paths& outer);
    Paths gen_edge_outline(const Paths& outer, int layerIndex);
    // Embosses the model names on the raft's top face top.
    void make_raft_name(slice_data_t& data, const Paths& top);
    Paths gen_name_outline(slice_data_t& data, const Paths& top);

    int32_t layerHeight = 0;       // µm
    int32_t precision = 0;         // µm, simplification tolerance
    int32_t margin = 0;            // µm
    bool squareOutline = true;
    int32_t outlineLayerStep = 1;  // model layers between footprint samples
    bool bevelEdge = false;
    bool nameEnable = false;
    int32_t edgeAngle = 30;        // degrees
    int32_t edgeLayerCnt = 0;      // model layers the edge ring reaches into
    int32_t edgeWidth = 0;         // µm, horizontal width of the bevel wall
    int32_t nameLayerCnt = 0;      // model layers of embossed text
    config_poly2img_t platform;
    RaftName raftName;
    std::vector<Paths> volumeOutlines; // footprint per volume index
    const opt_data_t& options;

    // Progress: number of footprints to trace, footprints traced, and the
    // shares of the outline, raft layers, names and edge phases.
    float outlineTaskCnt = 0;
    float outlineTaskDone = 0;
    float timeRatio[4] = {};

private:
    static void report(float fraction);
};

} // namespace bvslicer
