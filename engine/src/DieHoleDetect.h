#pragma once

// Die holes of dental-die models: holes that run from the top of a model down
// to its bottom layer. The detector finds the hole regions of one volume in
// every layer, links them from layer to layer into holes with stable indices
// and keeps only those that qualify as die holes. It changes no polygon.
//
// Units: integer micrometres, areas µm².

#include <clipper.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProgressMgr.h"
#include "SliceData.h"

namespace bvslicer {

// One hole region of one volume in one layer. Nodes are owned by the node
// list of one detection; the links between neighbours only point at them.
struct die_hole_node_t {
    int layer = 0;
    std::vector<die_hole_node_t*> upperNodes; // regions of the layer above this one continues
    std::vector<die_hole_node_t*> lowerNodes; // regions of the layer below that continue this one
    std::vector<int> ids;                     // hole ids carried; several after a merge
    // A complete node holds one ring, the hole contour reversed so that its
    // area is positive; an open node holds a clip result of any number of rings.
    ClipperLib::Paths polys;
    ClipperLib::IntPoint bboxMin{ std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() };
    ClipperLib::IntPoint bboxMax{ std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() };
    // False for an open continuation below a hole that lost its closed contour.
    bool complete = false;
};

// All nodes of one detection, top layer first. Owning the nodes here frees
// every node, links and all, when the detection ends.
using die_hole_nodes_t = std::vector<std::unique_ptr<die_hole_node_t>>;

// The die holes of one volume in one layer.
struct die_hole_ldata_t {
    std::map<int, ClipperLib::Path> holes;      // hole index -> closed outline (positive ring)
    std::map<int, ClipperLib::Paths> openHoles; // hole index -> open outline pieces (line strings)
    std::vector<ClipperLib::Path> sharedHoles;  // outlines of merged holes, tied to no index
};

// The die holes of one volume.
struct die_hole_data_t {
    int holeCount = 0;
    std::map<int, int> holeTopLayer;      // hole index -> layer of the hole's topmost region
    std::vector<die_hole_ldata_t> layers; // same indexing as the slice's layers
};

class DieHoleDetect {
public:
    // One candidate for handing an id to a lower node.
    struct id_score_t {
        int id = 0;
        die_hole_node_t* node = nullptr;
        float score = 0.0f;
        float dist = 0.0f;
    };

    void init_vals(const slicer_config_t& config, craft_type_t craft, const std::string& name);

    // footprint receives the union of the volume's outlines over all layers.
    void detect_die_holes(const slice_data_t& data, int volume, die_hole_data_t& holes,
                          ClipperLib::Paths& footprint, float start, float span);
    void detect_die_holes(const slice_data_t& data, int volume, die_hole_data_t& holes, float start, float span);

    void detect_all_holes(const slice_data_t& data, int volume, die_hole_nodes_t& nodes,
                          ClipperLib::Paths& footprint, float start, float span);
    bool make_complete_hole(const ClipperLib::Path& path, die_hole_nodes_t& nodes, size_t prevCount,
                            size_t curCount, int layer, const ClipperLib::Paths& footprint,
                            die_hole_node_t& node);
    void make_incomplete_holes(die_hole_nodes_t& nodes, size_t prevCount, size_t& curCount, int layer,
                               const ClipperLib::Paths& layerPolys);
    void set_holes_ids(die_hole_nodes_t& nodes);
    void assign_hole_ids(die_hole_node_t& node, const std::map<int, die_hole_node_t*>& ref);
    bool assign_hole_id(die_hole_node_t& node, int id, const std::vector<id_score_t>& list);
    void remove_invalid_ids(die_hole_nodes_t& nodes);
    bool is_hole_path_valid(const std::vector<die_hole_node_t*>& path) const;
    void group_holes(const die_hole_nodes_t& nodes, die_hole_data_t& holes);

    int precision = 0;            // µm
    int64_t minHoleArea = 0;      // µm²
    int64_t maxEstimatedArea = 0; // µm²
    int stepDist = 0;             // µm a wall at the least hole angle moves per layer
    craft_type_t craftType = craftDieHole;
    std::string name;
};

} // namespace bvslicer
