#include "graph/Support.h"

#include <GL/gl.h>

#include "graph/Model.h"
#include "graph/RenderMesh.h"
#include "graph/PublicFunc.h"

namespace graph {

Support::Support(const std::vector<support::MeshTypeInfo>& parts, const support::SupportData& data,
                 const support::SupportStructureParam& param)
    : m_parts(parts), m_data(data), m_param(param)
{
}

void Support::setParentModel(const std::shared_ptr<Model>& model, bool attach)
{
    m_parent = model;
    setAttachFlag(attach);
}

void Support::transform(const bvmesh::Matrix4& change)
{
    m_transformMatrix = change.concatenate(m_transformMatrix);
    setDirtyFlag();
}

void Support::getNestMeshList(std::vector<support::MeshTypeInfo>& out) const
{
    for (const auto& p : m_parts) {
        support::MeshTypeInfo placed = p;
        placed.matrix = m_transformMatrix.concatenate(p.matrix);
        out.push_back(placed);
    }
}

bvmesh::AABB Support::getAABB() const
{
    bvmesh::AABB box = bvmesh::AABB::invalid;
    for (const auto& p : m_parts)
        if (p.mesh)
            box.merge(PublicFunc::calcAABB(p.mesh->vertices(), m_transformMatrix.concatenate(p.matrix)));
    return box;
}

bvmesh::Rect Support::getProjectionRect(const bvmesh::Matrix4& view, const double* projection,
                                        const int* viewport) const
{
    bvmesh::Rect r = bvmesh::Rect::invalid;
    for (const auto& p : m_parts)
        if (p.mesh)
            r.merge(PublicFunc::calcProjectRect(p.mesh, view.concatenate(m_transformMatrix.concatenate(p.matrix)),
                                                projection, viewport));
    return r;
}

bool Support::pointPick(PickInfo& info, const bvmesh::Ray& ray) const
{
    bool found = false;
    float best = FLOAT_MAX;
    std::vector<PickResult> hits;
    for (const auto& p : m_parts) {
        if (!p.mesh)
            continue;
        const bvmesh::Matrix4 m = m_transformMatrix.concatenate(p.matrix);
        if (!PublicFunc::pointPick(p.mesh, PublicFunc::transformRay(ray, m.inverse()), hits))
            continue;
        const bvmesh::Vector3 point = PublicFunc::transformPoint(m, hits.front().point);
        const float d = ray.origin.distance(point);
        if (d < best) {
            best = d;
            info.point = point;
            info.normal = (PublicFunc::getNormalMatrix(m) * hits.front().normal).normalisedCopy();
            info.triangle = p.mesh->getTriangle(hits.front().faceIndex);
            info.triangle.transform(m);
            info.distance = d;
            found = true;
        }
    }
    return found;
}

bool Support::rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                            const double* projection, const int* viewport) const
{
    for (const auto& p : m_parts)
        if (p.mesh && PublicFunc::rectanglePick(p.mesh, view.concatenate(m_transformMatrix.concatenate(p.matrix)),
                                                projection, viewport, a, b))
            return true;
    return false;
}

void Support::renderParts() const
{
    for (const auto& p : m_parts) {
        glPushMatrix();
        double gl[16];
        PublicFunc::toGLMatrix(m_transformMatrix.concatenate(p.matrix), gl);
        glMultMatrixd(gl);
        RenderMesh::drawShared(p.mesh);
        glPopMatrix();
    }
}

std::shared_ptr<Support> Support::duplicate(const std::shared_ptr<Model>& model) const
{
    auto copy = std::make_shared<Support>(m_parts, m_data, m_param);
    copy->m_transformMatrix = m_transformMatrix;
    copy->m_parent = model;
    return copy;
}

SupportContact::SupportContact(const std::shared_ptr<Model>& model, const std::shared_ptr<Support>& support)
    : m_model(model), m_support(support)
{
    updatePosition();
}

void SupportContact::updatePosition()
{
    if (!m_support)
        return;
    m_pos = PublicFunc::transformPoint(m_support->transformMatrix(), m_support->data().contact);
    m_transformMatrix = bvmesh::Matrix4::makeTranslation(m_pos);
}

bool SupportContact::pointPick(PickInfo& info, const bvmesh::Ray& ray) const
{
    // The marker is a small ball of 0.5 mm around the contact point.
    const bvmesh::Vector3 toCentre = m_pos - ray.origin;
    const bvmesh::Vector3 dir = ray.direction.normalisedCopy();
    const float t = toCentre.dotProduct(dir);
    if (t <= 0.0f || (ray.origin + dir * t).distance(m_pos) > 0.5f)
        return false;
    info.point = m_pos;
    info.normal = -dir;
    info.distance = t;
    return true;
}

std::shared_ptr<SupportContact> SupportContact::duplicate(const std::shared_ptr<Model>& model,
                                                          const std::shared_ptr<Support>& support) const
{
    auto copy = std::make_shared<SupportContact>(model, support);
    copy->m_pos = m_pos;
    copy->m_transformMatrix = m_transformMatrix;
    return copy;
}

}  // namespace graph
