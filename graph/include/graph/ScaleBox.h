#pragma once

#include "bvmesh/AABB.h"

namespace graph {

// The selection's box during a scale drag, drawn as a white wire box.
class ScaleBox {
public:
    ScaleBox() : m_box(bvmesh::AABB::invalid) {}
    explicit ScaleBox(const bvmesh::AABB& box) : m_box(box) {}
    ScaleBox(const bvmesh::Vector3& min, const bvmesh::Vector3& max) : m_box(min, max) {}

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setBox(const bvmesh::AABB& box) { m_box = box; }
    const bvmesh::AABB& box() const { return m_box; }
    void render();
    void beginRender();
    void endRender();

    bool m_visible = true;
    bvmesh::AABB m_box;
};

}  // namespace graph
