#pragma once

// The layer part graph of the contour-stack contact search: every layer cut
// into parts (one connected region of one model), each part linked to the
// parts of the layer below it rests on, and what overhangs of it. Plane
// coordinates in 0.0001 mm, areas in square units, heights in layers.

#include <clipper.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "support/Polygon.h"
#include "support/SliceData.h"
#include "support/SupportData.h"

namespace support {

struct part_graph_node_t;

// One contact between a part and a part of the layer directly below it;
// owned by the upper part.
struct part_intersection_t {
    part_graph_node_t* lower = nullptr;
    part_graph_node_t* upper = nullptr;
    Paths polygons;      // one connected piece of the overlap
    Paths expandedPolys; // the area the contact is taken to carry
    std::map<int32_t, Paths> tractions;
};

// One overhang piece: an area (polygons) or, when the grown contacts cover
// it, its centre lines (lines).
struct part_overhang_t {
    Paths polygons;
    Paths lines;
};

struct part_graph_node_t {
    int32_t layer = 0;
    int32_t modelIndex = 0;
    Paths polygons; // outer ring, then its holes
    AABB2i aabb;
    Paths supportedPolys;
    std::list<part_overhang_t> overhangs;
    std::vector<part_intersection_t*> upperIntersections; // not owned
    std::list<part_intersection_t> lowerIntersections;
};

// Nodes never move while the graph exists: records point at them.
struct part_graph_layer_t {
    std::list<part_graph_node_t> nodes;
};

struct support_part_graph_t {
    std::vector<part_graph_layer_t> layers;
};

// Builds the graph from the slice layers.
class SupportCreateGraph {
public:
    void initVals(const SupportParam& param, int areaTolerance, int spacingTolerance, int bottomLayer);
    void setProgressCallback(ProgressCallback cb, void* user, int start, int end);
    void createGraph(const SliceData& slices, support_part_graph_t& graph);

    void createLayerNodes(const SliceData& slices, support_part_graph_t& graph);
    void calcIntersectionAndOverhang(support_part_graph_t& graph);
    bool intersectAndDiffLower(Paths& rest, AABB2i& box, const part_graph_node_t& lower, Paths& overlap) const;
    void addIntersection(part_graph_node_t& upper, part_graph_node_t& lower, const Paths& overlap) const;
    void addOverhangs(part_graph_node_t& node, const Paths& rest) const;
    double getUpperArea(const part_graph_node_t& node, int depth) const;
    void recalcOverhangs(part_graph_node_t& node) const;
    void removeThinBottomNodes(support_part_graph_t& graph) const;

    int32_t m_areaTolerance = 250;
    int32_t m_spacingTolerance = 50;
    int32_t m_contactGrowth = 0;
    int32_t m_layerOpening = 500;
    int32_t m_overhangOpening = 0;
    int32_t m_minContactArea = 1000000;
    int32_t m_minRestArea = 250000;
    // What is left of an overhang piece after the grown contacts are taken
    // away counts below this as covered; the rest-area limit of this stage.
    int32_t m_minCoveredArea = 250000;
    int32_t m_tipArea = 0;
    int32_t m_bottomLayer = 0;
    int32_t m_progressStart = 0;
    int32_t m_progressSpan = 0;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;

private:
    void report(int percent) const;
    void simplify(Paths& p) const;
};

} // namespace support
