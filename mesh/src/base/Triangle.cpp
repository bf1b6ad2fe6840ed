/*
 * Holds three vertices and a normal derived from them. Construction, setVertex and transform each
 * recompute the normal, so the two stay in step. The height tests and the bounding box read only
 * the vertices.
 */
#include "bvmesh/Triangle.h"

#include <cassert>
#include <cmath>

namespace bvmesh {

Triangle::Triangle(const Vector3& p0, const Vector3& p1, const Vector3& p2)
    : m_vertices{p0, p1, p2}
{
    calculateNormal();
}

void Triangle::calculateNormal()
{
    // Vertex order sets the direction: (0,0,0), (1,0,0), (0,1,0) give a = (1,0,0), b = (-1,1,0)
    // and normal (0,0,1).
    const Vector3 a = m_vertices[1] - m_vertices[0];
    const Vector3 b = m_vertices[2] - m_vertices[1];
    // A degenerate triangle keeps the zero cross product as its normal.
    m_normal = a.crossProduct(b).normalisedCopy();
}

bool Triangle::parallelXYPlane() const
{
    return std::fabs(m_vertices[1].z - m_vertices[0].z) <= 0.001f
        && std::fabs(m_vertices[2].z - m_vertices[0].z) <= 0.001f;
}

bool Triangle::intersectsXYPlane(float z) const
{
    if (parallelXYPlane())
        return false;
    const float zMin = std::fmin(m_vertices[0].z, std::fmin(m_vertices[1].z, m_vertices[2].z));
    const float zMax = std::fmax(m_vertices[0].z, std::fmax(m_vertices[1].z, m_vertices[2].z));
    // The top is excluded: a triangle from z 0 to 1 is hit at 0 but not at 1, where one starting
    // at 1 takes over.
    return zMin <= z && z < zMax;
}

AABB Triangle::getBoundingBox() const
{
    AABB box = AABB::invalid;
    for (const Vector3& v : m_vertices)
        box.merge(v);
    return box;
}

// Returns a copy, so changing it alters neither the triangle nor its normal.
Vector3 Triangle::getVertex(int index)
{
    assert(index < 3 && index >=0);
    return m_vertices[index];
}

const Vector3& Triangle::getVertex(int index) const
{
    assert(index < 3 && index >=0);
    return m_vertices[index];
}

void Triangle::setVertex(int index, const Vector3& v)
{
    assert(index < 3 && index >= 0);
    m_vertices[index] = v;
    calculateNormal();
}

void Triangle::transform(const Matrix4& matrix)
{
    for (Vector3& v : m_vertices)
        v = matrix * v;
    calculateNormal();
}

} // namespace bvmesh
