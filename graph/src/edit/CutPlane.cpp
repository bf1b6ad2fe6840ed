#include "graph/CutPlane.h"

#include <algorithm>
#include <cmath>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"

namespace graph {

namespace {

constexpr UpdateType kUpdateCutPlane = 8;

}  // namespace

void CutPlane::update(const bvmesh::Plane& plane)
{
    if (plane.d == m_plane.d && plane.normal == m_plane.normal)
        return;
    m_plane = plane;
    if (m_scene)
        m_scene->needRerender(kUpdateCutPlane);
}

void CutPlane::setCutAABB(const bvmesh::AABB& box)
{
    const float r = std::max(5.0f, box.getHalfSize().length() + 5.0f);
    m_centre = box.getCenter();
    if (!m_mesh || std::fabs(r - m_radius) > 0.001f) {
        m_mesh = bvmesh::Simple3DObject::makeCylinder(r, 0.2f, 64);
        m_radius = r;
    }
    updateTransform();
    m_aabbDirty = true;
}

void CutPlane::updateTransform()
{
    if (!m_mesh)
        return;
    const bvmesh::Vector3 n = m_plane.normal;
    const bvmesh::Vector3 c0 = m_mesh->getAABB().getCenter();
    bvmesh::Matrix3 r;
    r.makeupMatrix(bvmesh::Vector3(0.0f, 0.0f, 1.0f), n);
    const float nn = n.dotProduct(n);
    const float g = nn > 0.0f ? -(n.dotProduct(m_centre) + m_plane.d) / nn : 0.0f;
    const bvmesh::Vector3 p = m_centre + n * g;
    m_transform = bvmesh::Matrix4::makeTranslation(p)
                      .concatenate(bvmesh::Matrix4::makeTranslation(c0))
                      .concatenate(bvmesh::Matrix4(r))
                      .concatenate(bvmesh::Matrix4::makeTranslation(-c0));
    m_aabbDirty = true;
}

const bvmesh::AABB& CutPlane::aabb() const
{
    if (m_aabbDirty) {
        m_aabb = m_mesh ? PublicFunc::calcAABB(m_mesh->vertices(), m_transform) : bvmesh::AABB::invalid;
        m_aabbDirty = false;
    }
    return m_aabb;
}

void CutPlane::translate(const bvmesh::Vector3& v)
{
    if (std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f)
        return;
    m_transform = bvmesh::Matrix4::makeTranslation(v).concatenate(m_transform);
    m_plane.d -= m_plane.normal.dotProduct(v);
    m_aabbDirty = true;
    if (m_scene)
        m_scene->needRerender(kUpdateCutPlane);
}

void CutPlane::rotate(const bvmesh::Vector3& axis, float angle, RotatePolicy, const bvmesh::Vector3& centre)
{
    bvmesh::Matrix3 q;
    q.fromAngleAxis(axis, angle);
    m_transform = bvmesh::Matrix4::makeTranslation(centre)
                      .concatenate(bvmesh::Matrix4(q))
                      .concatenate(bvmesh::Matrix4::makeTranslation(-centre))
                      .concatenate(m_transform);
    m_plane.normal = q * m_plane.normal;
    m_plane.d = -m_plane.normal.dotProduct(centre);
    m_aabbDirty = true;
    if (m_scene)
        m_scene->needRerender(kUpdateCutPlane);
}

}  // namespace graph
