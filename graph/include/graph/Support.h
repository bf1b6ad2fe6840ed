#pragma once

#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Rect.h"
#include "graph/Object.h"
#include "graph/PickInfo.h"
#include "graph/SupportTypes.h"

namespace graph {

// One generated support: its part meshes placed in the support's frame, and
// the matrix that moves the support with its model. It refers to its model
// weakly (the model owns its supports).
class Support : public Object {
public:
    Support() = default;
    Support(const std::vector<support::MeshTypeInfo>& parts, const support::SupportData& data,
            const support::SupportStructureParam& param);

    std::shared_ptr<Model> parentModel() const { return m_parent.lock(); }
    void setParentModel(const std::shared_ptr<Model>& model, bool attach);

    const support::SupportData& data() const { return m_data; }
    support::SupportData& data() { return m_data; }
    const support::SupportStructureParam& param() const { return m_param; }
    const std::vector<support::MeshTypeInfo>& supportParts() const { return m_parts; }
    const bvmesh::Matrix4& transformMatrix() const { return m_transformMatrix; }
    void setTransformMatrix(const bvmesh::Matrix4& matrix) { m_transformMatrix = matrix; }

    // Applies a change matrix given in scene coordinates.
    void transform(const bvmesh::Matrix4& change);
    // Every part with its full placement, in part order.
    void getNestMeshList(std::vector<support::MeshTypeInfo>& out) const;
    bvmesh::AABB getAABB() const;
    bvmesh::Rect getProjectionRect(const bvmesh::Matrix4& view, const double* projection, const int* viewport) const;
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray) const;
    bool rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                       const double* projection, const int* viewport) const;
    // Draws every part under the current OpenGL state.
    void renderParts() const;
    // A copy with the same parts and placement, parented to the given model.
    std::shared_ptr<Support> duplicate(const std::shared_ptr<Model>& model) const;

private:
    std::weak_ptr<Model> m_parent;
    std::vector<support::MeshTypeInfo> m_parts;
    support::SupportData m_data;
    support::SupportStructureParam m_param;
    bvmesh::Matrix4 m_transformMatrix = bvmesh::Matrix4::identity;
};

// The marker of one support's contact point on its model.
class SupportContact : public Object {
public:
    SupportContact(const std::shared_ptr<Model>& model, const std::shared_ptr<Support>& support);

    std::shared_ptr<Model> model() const { return m_model.lock(); }
    std::shared_ptr<Support> support() const { return m_support; }
    const bvmesh::Vector3& pos() const { return m_pos; }
    const bvmesh::Matrix4& transformMatrix() const { return m_transformMatrix; }
    // Recomputes the placement from the support's contact point.
    void updatePosition();
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray) const;
    void render() {}
    std::shared_ptr<SupportContact> duplicate(const std::shared_ptr<Model>& model,
                                              const std::shared_ptr<Support>& support) const;

private:
    std::weak_ptr<Model> m_model;
    std::shared_ptr<Support> m_support;
    bvmesh::Vector3 m_pos;
    bvmesh::Matrix4 m_transformMatrix = bvmesh::Matrix4::identity;
};

}  // namespace graph
