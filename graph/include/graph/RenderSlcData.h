#pragma once

#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/SlcParser.h"

namespace graph {

// 2D box; the empty box has min at the largest float and max at its negative.
struct AABB2f {
    float minX = 3.4028235e38f;
    float minY = 3.4028235e38f;
    float maxX = -3.4028235e38f;
    float maxY = -3.4028235e38f;
    void merge(float x, float y)
    {
        if (x < minX) minX = x;
        if (y < minY) minY = y;
        if (x > maxX) maxX = x;
        if (y > maxY) maxY = y;
    }
    bool contains(float x, float y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};

struct LayerLoop {
    int contour = 0;
    AABB2f box;
};

// One outer boundary (first loop) with its holes.
struct LayerPolygon {
    AABB2f box;
    std::vector<LayerLoop> loops;
};

struct LayerPolygons {
    AABB2f box;
    std::vector<LayerPolygon> polygons;
};

// Render data of a contour stack: its box, a per-layer polygon index and the
// display lists (compiled on the first draw with a current context).
class RenderSlcData {
public:
    explicit RenderSlcData(const std::shared_ptr<bvmesh::slc_data_t>& data);
    ~RenderSlcData();
    RenderSlcData(const RenderSlcData&) = delete;
    RenderSlcData& operator=(const RenderSlcData&) = delete;

    const std::shared_ptr<bvmesh::slc_data_t>& data() const { return m_data; }
    const bvmesh::AABB& aabb() const { return m_aabb; }
    const std::vector<LayerPolygons>& layerPolygons() const { return m_layers; }
    bool isUnrenderable() const { return m_unrenderable; }
    void render();

private:
    void buildIndex();
    void compile();

    std::shared_ptr<bvmesh::slc_data_t> m_data;
    bvmesh::AABB m_aabb = bvmesh::AABB::invalid;
    std::vector<LayerPolygons> m_layers;
    unsigned m_displayList = 0;
    unsigned m_listCount = 0;
    bool m_unrenderable = false;
};

}  // namespace graph
