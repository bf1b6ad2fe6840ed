#pragma once

// Contact points found on the slice layers (used when the scene holds a
// contour-stack model): builds the layer part graph, places the earlier
// contacts, analyses the traction and lays out the points.

#include <map>
#include <utility>
#include <vector>

#include "bvmesh/AABB.h"
#include "support/SliceData.h"
#include "support/SupportAddPoint.h"
#include "support/SupportPartGraph.h"
#include "support/SupportTraction.h"

namespace support {

class SupportLayoutProj {
public:
    // boxes: one per model (mm), in the order of a layer's model entries.
    // New contacts are appended to out.
    void makeLayout(const SliceData& slices, const SupportParam& param, const std::vector<bvmesh::AABB>& boxes,
                    std::vector<SupportPath>& out, const std::vector<EarlierContact>& earlier);
    void setProgressCallback(ProgressCallback cb, void* user, int start, int end, bool hasEarlierContacts);

    void initVals(const SliceData& slices, const SupportParam& param, const std::vector<bvmesh::AABB>& boxes);
    static int getBottomLayer(const SliceData& slices);
    static std::map<int, int> getEndLayerMap(const SliceData& slices, const SupportParam& param,
                                             const std::vector<bvmesh::AABB>& boxes);

    int32_t m_areaTolerance = 250;
    int32_t m_spacingTolerance = 50;
    support_part_graph_t m_graph;
    SupportCreateGraph m_createGraph;
    SupportTraction m_traction;
    SupportProcOld m_procOld;
    SupportAddPoint m_addPoint;
};

} // namespace support
