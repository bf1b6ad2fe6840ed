#pragma once

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// One triangle: a normal and the vertices P0, P1, P2. The record does not keep
// the normal in step with the vertices by itself; the operations that change
// vertices recompute it as the unit (P1 - P0) x (P2 - P1).
class Triangle {
public:
    Vector3 m_normal;

    Triangle() = default;
    // Computes the normal from the vertices.
    Triangle(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    // Keeps the given normal exactly (a mesh's stored face normal).
    Triangle(const Vector3& normal, const Vector3& p0, const Vector3& p1, const Vector3& p2)
        : m_normal(normal), m_vertices{p0, p1, p2}
    {
    }
    ~Triangle() = default;

    void calculateNormal();

    // All vertices within 0.001 of P0's height.
    bool parallelXYPlane() const;
    // min z <= z < max z, and never for a flat triangle.
    bool intersectsXYPlane(float z) const;

    AABB getBoundingBox() const;

    // index 0..2.
    Vector3 getVertex(int index);
    const Vector3& getVertex(int index) const;
    void setVertex(int index, const Vector3& v);

    // Moves the vertices by the matrix (with the homogeneous divide) and
    // recomputes the normal from them.
    void transform(const Matrix4& matrix);

private:
    Vector3 m_vertices[3];
};

} // namespace bvmesh
