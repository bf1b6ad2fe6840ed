#pragma once

// Two stages between the layer part graph and the point placement: the
// contacts of supports that exist already become supported discs, and every
// contact learns how much area of the layers above hangs on it.

#include <clipper.hpp>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/SupportData.h"
#include "support/SupportPartGraph.h"

namespace support {

// An earlier contact: position and layer, and the tip diameter (mm) of the
// support that made it.
using EarlierContact = std::pair<SupportPoint, float>;

class SupportProcOld {
public:
    void initVals(const SupportParam& param, int areaTolerance, int spacingTolerance);
    void setProgressCallback(ProgressCallback cb, void* user, int start, int end);

    // Moves every earlier contact down to the layer where the material under
    // it begins; contacts outside the graph's layers are skipped.
    void preProcOldSupPoints(support_part_graph_t& graph, const std::vector<EarlierContact>& earlier,
                             std::vector<EarlierContact>& located) const;
    void procOldSupPolys(support_part_graph_t& graph, const std::vector<EarlierContact>& located) const;
    Paths makeSupPolys(const ClipperLib::IntPoint& centre, float tipDiameter) const;
    void excludeOvercloseOverhang(part_graph_node_t* node, const Paths& area) const;

    int32_t m_areaTolerance = 250;
    int32_t m_spacingTolerance = 50;
    int32_t m_discScale = 0;
    int32_t m_discMargin = 0;
    int32_t m_layerStep = 0;
    int32_t m_progressStart = 0;
    int32_t m_progressSpan = 0;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
};

class SupportTraction {
public:
    void initVals(const SupportParam& param, int areaTolerance, int spacingTolerance, int bottomLayer);
    void setProgressCallback(ProgressCallback cb, void* user, int start, int end);

    void analyzeTraction(support_part_graph_t& graph);
    void addLowersTraction(part_graph_node_t& node, int layer, const Paths& area) const;
    void addDistantTraction(part_graph_node_t& node, const Paths& area) const;
    void mergeTractions(part_intersection_t& contact, int upperLayer) const;

    int32_t m_minTractionArea = 1000000;
    int32_t m_bottomLayer = 0;
    int32_t m_rangeLayers = 0;
    int32_t m_exactLayers = 0;
    std::vector<int32_t> m_mergeTable;
    int32_t m_progressStart = 0;
    int32_t m_progressSpan = 0;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;

private:
    Paths unsupported(const part_graph_node_t& node, const Paths& area) const;
};

} // namespace support
