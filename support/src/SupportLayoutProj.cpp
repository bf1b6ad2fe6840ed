/*
 * Runs the layout of support points for one set of sliced models. makeLayout gives the parameters
 * to four stages, then passes one shared graph through them in a fixed order, and the last stage
 * writes its paths to the caller's vector. The graph's layers are cleared at the end, so the next
 * run does not start on top of the old ones.
 */
#include "support/SupportLayoutProj.h"

#include <algorithm>
#include <cmath>

namespace support {

// An input without a single polygon gives 0, the same answer as one whose first layer already has
// them.
int SupportLayoutProj::getBottomLayer(const SliceData& slices)
{
    for (std::size_t l = 0; l < slices.layers.size(); ++l)
        for (const ModelData& m : slices.layers[l].models)
            if (!m.polygons.empty())
                return static_cast<int>(l);
    return 0;
}

std::map<int, int> SupportLayoutProj::getEndLayerMap(const SliceData& slices, const SupportParam& param,
                                                     const std::vector<bvmesh::AABB>& boxes)
{
    std::map<int, int> ends;
    if (slices.layers.empty() || boxes.empty())
        return ends;
    const auto& first = slices.layers.front().models;
    const int layers = static_cast<int>(slices.layers.size());
    for (std::size_t i = 0; i < boxes.size() && i < first.size(); ++i) {
        int end = layers;
        if (param.bottomSupport) {
            // With a bottom thickness of 1.0, a box that starts at 0.5 and layers of 0.05, the end
            // is layer 30. A layer height of zero gives an infinite value or NaN, which becomes 0,
            // and the cap of 2e9 keeps the cast within int.
            const float v = std::round((param.bottomThickness + boxes[i].min.z) / param.layerHeight);
            end = std::isfinite(v) ? static_cast<int>(std::max(0.0f, std::min(v, 2e9f))) : 0;
        }
        // When two models share an index, emplace keeps the entry of the first.
        ends.emplace(first[i].modelIndex, end);
    }
    return ends;
}

void SupportLayoutProj::initVals(const SliceData& slices, const SupportParam& param,
                                 const std::vector<bvmesh::AABB>& boxes)
{
    const int bottom = getBottomLayer(slices);
    const std::map<int, int> ends = getEndLayerMap(slices, param, boxes);
    m_areaTolerance = 250;
    m_spacingTolerance = 50;
    m_createGraph.initVals(param, m_areaTolerance, m_spacingTolerance, bottom);
    m_traction.initVals(param, m_areaTolerance, m_spacingTolerance, bottom);
    m_procOld.initVals(param, m_areaTolerance, m_spacingTolerance);
    m_addPoint.initVals(param, m_areaTolerance, m_spacingTolerance, bottom, ends);
}

void SupportLayoutProj::setProgressCallback(ProgressCallback cb, void* user, int start, int end,
                                            bool hasEarlierContacts)
{
    const double w = end - start;
    auto r = [](double v) { return static_cast<int>(std::round(v)); };
    if (hasEarlierContacts) {
        // For a bar from 0 to 100 the stages get 0-36, 38-43, 43-75 and 75-100.
        const int g = r(start + 0.36 * w);
        const int p = r(g + 0.02 * w);
        const int t = r(p + 0.05 * w);
        const int u = r(t + 0.32 * w);
        m_createGraph.setProgressCallback(cb, user, start, g);
        m_procOld.setProgressCallback(cb, user, p, t);
        m_traction.setProgressCallback(cb, user, t, u);
        m_addPoint.setProgressCallback(cb, user, u, end);
    } else {
        // Here 0 to 100 splits into 0-35, 35-75 and 75-100, and m_procOld gets an empty range.
        const int t = r(start + 0.35 * w);
        const int u = r(t + 0.4 * w);
        m_createGraph.setProgressCallback(cb, user, start, t);
        m_procOld.setProgressCallback(cb, user, t, t);
        m_traction.setProgressCallback(cb, user, t, u);
        m_addPoint.setProgressCallback(cb, user, u, end);
    }
}

void SupportLayoutProj::makeLayout(const SliceData& slices, const SupportParam& param,
                                   const std::vector<bvmesh::AABB>& boxes, std::vector<SupportPath>& out,
                                   const std::vector<EarlierContact>& earlier)
{
    initVals(slices, param, boxes);
    m_createGraph.createGraph(slices, m_graph);
    std::vector<EarlierContact> located;
    m_procOld.preProcOldSupPoints(m_graph, earlier, located);
    m_procOld.procOldSupPolys(m_graph, located);
    m_traction.analyzeTraction(m_graph);
    m_addPoint.addSupportPoints(m_graph, out);
    for (auto& layer : m_graph.layers)
        layer.nodes.clear();
    m_graph.layers.clear();
}

} // namespace support
