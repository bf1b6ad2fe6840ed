#pragma once

#include "bvmesh/AABB.h"

namespace graph {

// Corner brackets of a box, drawn from one vertex buffer shared by all boxes.
class RenderBoundingBox {
public:
    explicit RenderBoundingBox(const bvmesh::AABB& box = bvmesh::AABB()) : m_aabb(box) {}
    void setBoundingBox(const bvmesh::AABB& box) { m_aabb = box; }
    void render();
    static void initVBO();
    // The 48 bracket vertices in the cube -1..1 (x, y, z each).
    static const float* bracketVertices();

    static unsigned RenderId;

private:
    bvmesh::AABB m_aabb;
};

}  // namespace graph
