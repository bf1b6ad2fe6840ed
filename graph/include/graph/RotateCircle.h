#pragma once

#include <utility>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/RenderMesh.h"
#include "graph/Types.h"

namespace graph {

// A filled circular sector showing the angle swept by a ring rotation.
class AngleShape {
public:
    AngleShape(float radius = 1.0f, float degree = 0.0f);
    void setRadius(float radius);
    void setDegree(float degree);
    double degree() const { return m_degree; }
    double radius() const { return m_radius; }
    void render();
    void beginRender();
    void endRender();

    double m_radius;
    double m_degree;
    bool m_visible = true;
    bool m_changed = true;
    bvmesh::Vector3 m_position{0.0f, 0.0f, 0.0f};
    bvmesh::Vector3 m_rotation{0.0f, 0.0f, 0.0f};  // degrees about x, then y, then z
    Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
};

// One flat rotation ring in its local xy plane; local angle 0 is local +x.
class Circle {
public:
    Circle(float radius = 1.0f, float size = 0.5f);
    void setRadius(float radius);
    void setSize(float size);
    RenderMesh& circleMesh();
    void render();
    void renderMesh();
    void beginRender();
    void endRender();
    // Inner-edge point of the ring in the cursor's direction (local frame).
    bvmesh::Vector3 getIntersectPointOnPlane(const bvmesh::Vector2& cursor);
    static float getDegreeValue(const bvmesh::Vector3& point);
    // false (and the outputs untouched) when the cursor ray runs parallel to
    // the ring's plane.
    bool getIntersectPointAndDegree(const bvmesh::Vector2& cursor, bvmesh::Vector3& point, float& degree);
    std::pair<bool, float> pointPick(const bvmesh::Ray& ray);
    bvmesh::Matrix4 rotationMatrix() const;

    float m_radius;
    float m_size;
    bvmesh::Vector3 m_rotation{0.0f, 0.0f, 0.0f};  // length = angle in degrees, direction = axis
    Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_visible = true;
    bool m_dirty = true;
    double m_modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double m_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RenderMesh m_mesh;
};

// The three rotation rings around the selection with the swept-angle sector,
// ring picking and the angle measurement of a ring drag.
class RotateCircle {
public:
    enum Axis : int { AxisNone = 0, AxisXRing = 1, AxisYRing = 2, AxisZRing = 4 };

    explicit RotateCircle(float radius = 1.0f);
    void initRotateAxis();
    void show(int mask);
    void hide();
    bool isShown() const;
    void setRadius(float radius);
    void setSize(float size);
    void setCenter(const bvmesh::Vector3& centre);
    const bvmesh::Vector3& center() const { return m_center; }
    void showAngleArc();
    void hideAngleArc();
    bool isAngleArcShown() const { return m_angleArc.m_visible; }
    int pointPick(const bvmesh::Vector2& cursor, const bvmesh::Matrix4& view, const double* projection,
                  const int* viewport);
    float setBeginAngleArc(const bvmesh::Vector2& cursor, bvmesh::Vector3& point);
    void setBeginAngleArc(float angle);
    float setEndAngleArc(const bvmesh::Vector2& cursor, bvmesh::Vector3& point);
    void setEndAngleArc(float angle);
    // Continuous end angle for a ring angle read at the cursor.
    float unwrapEndAngle(float angle);
    // One drag step with the ring angle read at the cursor: stores the
    // continuous end angle, updates the sector and returns the end angle.
    float advanceEndAngle(float ringAngle);
    static float wrapSweep(float sweep);
    void getIntersectPointAndDegree(const bvmesh::Vector2& cursor, bvmesh::Vector3& point, float& degree);
    Color getRotateAxisColor() const;
    bvmesh::Ray getRay(const bvmesh::Vector2& cursor, const bvmesh::Matrix4& view, const double* projection,
                       const int* viewport) const;
    bool intersectBall(const bvmesh::Ray& ray, bvmesh::Vector3& point) const;
    void render();
    void beginRender();
    void endRender();

    int axis() const { return m_axis; }
    void setAxis(int axis) { m_axis = axis; }
    // Whether the rings look other than when last drawn: a hover pick asks
    // for a frame only then.
    bool needRerender() const { return m_needRerender; }
    float beginAngle() const { return m_beginAngle; }
    float endAngle() const { return m_endAngle; }
    Circle* activeCircle();

    bool m_needRerender = true;
    float m_radius;
    float m_size = 0.5f;
    bvmesh::Vector3 m_center{0.0f, 0.0f, 0.0f};
    int m_axis = AxisNone;
    AngleShape m_angleArc;
    Circle m_circleX;
    Circle m_circleY;
    Circle m_circleZ;
    float m_beginAngle = 0.0f;
    float m_endAngle = 0.0f;
};

}  // namespace graph
