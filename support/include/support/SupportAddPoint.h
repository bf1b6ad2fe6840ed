#pragma once

// The last stage of the contour-stack contact search: walks the layer part
// graph upward, lets support rise through the contacts, and lays points over
// what still overhangs, as many as the traction from above asks for.

#include <clipper.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "support/SupportAddPointPoly.h"
#include "support/SupportPartGraph.h"

namespace support {

class SupportAddPointOverhang {
public:
    void initVals(const SupportParam& param, int areaTolerance, int spacingTolerance);
    // Returns the number of points added to out.
    int addPoints(std::list<part_overhang_t>& overhangs, int count, Paths& layoutPaths,
                  std::vector<SupportPath>& out);
    void iterativeAddPoints(const Paths& lines, int count, support_add_info_t& info, std::vector<SupportPath>& out);
    // Orders lines by their centroids along the longer side of their box,
    // alternating the direction from call to call.
    void sortByCentorid(const Paths& lines, Paths& sorted);

    int32_t m_areaTolerance = 250;
    int32_t m_spacingTolerance = 50;
    bool m_sortAscending = false;
    SupportAddPointPoly m_poly;
};

class SupportAddPoint {
public:
    void initVals(const SupportParam& param, int areaTolerance, int spacingTolerance, int bottomLayer,
                  const std::map<int, int>& endLayers);
    void setProgressCallback(ProgressCallback cb, void* user, int start, int end);
    void addSupportPoints(support_part_graph_t& graph, std::vector<SupportPath>& out);

    void updateBottomSupportPolys(support_part_graph_t& graph) const;
    void diffSupportedPolys(part_graph_node_t& node) const;
    void limitThinNodeSupportPolys(part_graph_node_t& node) const;
    float getMaxTractionValue(const part_graph_node_t& node, int layer) const;
    void updateSupportPolys(part_graph_node_t& node, const Paths& layoutPaths) const;

    int32_t m_areaTolerance = 250;
    int32_t m_spacingTolerance = 50;
    int32_t m_contactGrowth = 0;
    float m_pointArea = 0.0f;
    float m_supportRatio = 0.0f;
    int32_t m_bottomLayer = 0;
    std::map<int, int> m_endLayers;
    int32_t m_maxEndLayer = 0;
    SupportAddPointOverhang m_overhang;
    int32_t m_progressStart = 0;
    int32_t m_progressSpan = 0;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;

private:
    void simplify(Paths& p) const;
};

} // namespace support
