#pragma once

#include "bvmesh/AABB.h"

namespace graph {

// The printer's build volume as the scene objects see it: models outside its
// box are drawn in the error colours.
class BaseFrame {
public:
    bvmesh::AABB getFrameBoundingBox() const { return m_box; }
    void setFrameBoundingBox(const bvmesh::AABB& box) { m_box = box; }

private:
    bvmesh::AABB m_box{bvmesh::Vector3(-100.0f, -100.0f, 0.0f), bvmesh::Vector3(100.0f, 100.0f, 200.0f)};
};

}  // namespace graph
