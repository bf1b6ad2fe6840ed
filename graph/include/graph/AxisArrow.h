#pragma once

#include "bvmesh/Vector3.h"
#include "graph/Types.h"

struct GLUquadric;

namespace graph {

// One arrow along its local +z: a shaft line to length - 2 and a cone of
// base radius 1 and height 2 at the tip.
class Arrow {
public:
    explicit Arrow(double length = 1.0);
    ~Arrow();
    Arrow(const Arrow& other);
    Arrow& operator=(const Arrow& other);

    void render();
    void beginRender();
    void endRender();

    bool m_visible = true;
    bool m_highlighted = false;
    float m_length;
    bvmesh::Vector3 m_position{0.0f, 0.0f, 0.0f};
    bvmesh::Vector3 m_rotation{0.0f, 0.0f, 0.0f};  // degrees about x, then y, then z
    Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    Color m_highlightColor{1.0f, 1.0f, 1.0f, 1.0f};

private:
    GLUquadric* m_quadric = nullptr;
};

// Six arrows (+x, -x, +y, -y, +z, -z) showing a move drag's offset per axis.
class AxisArrow {
public:
    AxisArrow(const bvmesh::Vector3& extents = bvmesh::Vector3(0.0f, 0.0f, 0.0f),
              const bvmesh::Vector3& origin = bvmesh::Vector3(0.0f, 0.0f, 0.0f));

    void setExtents(const bvmesh::Vector3& extents)
    {
        m_extents = extents;
        m_dirty = true;
    }
    void setOrigin(const bvmesh::Vector3& origin) { m_origin = origin; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void initArrows();
    void updateArrows();
    void render();
    void beginRender();
    void endRender();
    const Arrow& arrow(int i) const { return m_arrows[i]; }

    bvmesh::Vector3 m_origin;
    bvmesh::Vector3 m_extents;
    Arrow m_arrows[6];
    Color m_axisColors[3] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    bool m_visible = false;
    bool m_dirty = true;
};

}  // namespace graph
