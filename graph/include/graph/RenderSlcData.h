#pragma once

#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/SlcParser.h"

struct GLUtesselator;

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

// One contour of a layer: its position in the layer and its box.
struct LayerLoop {
    int contour = 0;
    AABB2f box;
};

// A contour with the contours it directly holds: the first loop is the outer
// boundary, the others are its holes.
struct LayerPolygon {
    AABB2f box;
    std::vector<LayerLoop> loops;
};

struct LayerPolygons {
    AABB2f box;
    std::vector<LayerPolygon> polygons;
};

// Draws a contour stack as extruded slabs (tessellated bottom and top faces
// and side walls per layer) from display lists, and groups each layer's
// contours by containment for picking.
class RenderSlcData {
public:
    explicit RenderSlcData(const std::shared_ptr<bvmesh::slc_data_t>& data);
    ~RenderSlcData();
    RenderSlcData(const RenderSlcData&) = delete;
    RenderSlcData& operator=(const RenderSlcData&) = delete;

    const std::shared_ptr<bvmesh::slc_data_t>& data() const { return m_data; }
    const bvmesh::AABB& aabb() const { return m_aabb; }
    const std::vector<LayerPolygons>& layerPolygons() const { return m_layerPolygons; }
    bool isUnrenderable() const { return m_unrenderable; }
    const std::vector<unsigned>& displayLists() const { return m_displayLists; }
    void render();
    // 0, or the OpenGL error code. Raises std::bad_alloc (after marking the
    // stack unrenderable) when OpenGL runs out of memory.
    int generateDisplayList();
    void calcAABB();
    void destoryDisplayList();

    void makePolygons();
    void makeSortedLayerPolygon(LayerPolygon& polygon, int layer);
    void makeLayerPolygonTree(const LayerPolygon& polygon, int layer);
    bool isParent(const LayerPolygon& polygon, int layer, int parentPos, int childPos) const;
    static void mergeAABB2f(AABB2f& into, const AABB2f& box);

private:
    void renderSurface(int layer, std::vector<double>& scratch, float z, bool top);
    void renderSide(int layer, float thickness, float z);

    bool m_unrenderable = false;
    std::vector<unsigned> m_displayLists;
    bvmesh::AABB m_aabb = bvmesh::AABB::invalid;
    std::shared_ptr<bvmesh::slc_data_t> m_data;
    std::vector<LayerPolygons> m_layerPolygons;
    GLUtesselator* m_tess = nullptr;
};

}  // namespace graph
