#pragma once

#include <memory>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector3.h"
#include "graph/Object.h"
#include "graph/PickInfo.h"
#include "graph/Types.h"

namespace graph {

class RenderMesh;

// The marker where a support touches its model. All contacts draw the
// scene's one marker mesh; while that has no mesh the marker is a ball of
// 0.5 mm that only picks. The model is held weakly (it owns its contacts); the support
// strongly.
class SupportContact : public Object {
public:
    // Stands at the support's stored contact point until updatePosition.
    SupportContact(RenderMesh* mesh, const std::shared_ptr<Support>& support);
    // Stands at once at the support's placed contact point.
    SupportContact(const std::shared_ptr<Model>& model, const std::shared_ptr<Support>& support);

    std::shared_ptr<Support> support() const { return m_support; }
    std::shared_ptr<Model> parentModel() const { return m_model.lock(); }
    std::shared_ptr<Model> model() const { return m_model.lock(); }
    void setParentModel(const std::shared_ptr<Model>& model) { m_model = model; }
    const bvmesh::Vector3& pos() const { return m_pos; }
    const bvmesh::Matrix4& transformMatrix() const { return m_transformMatrix; }
    void setTransformMatrix(const bvmesh::Matrix4& matrix) { m_transformMatrix = matrix; }
    RenderMesh* renderMesh() const { return m_renderMesh; }

    // The support's contact point under the support's placement.
    void updatePosition();
    Color getColor() const;
    void beginRender(ModelRenderMode mode) const;
    void endRender() const;
    void render();
    // The nearest hit on the marker; the distance is left to the caller.
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray) const;
    std::shared_ptr<SupportContact> duplicate(const std::shared_ptr<Model>& model,
                                              const std::shared_ptr<Support>& support) const;

private:
    RenderMesh* marker() const;

    RenderMesh* m_renderMesh = nullptr;
    std::shared_ptr<Support> m_support;
    bvmesh::Vector3 m_pos;
    bvmesh::Matrix4 m_transformMatrix = bvmesh::Matrix4::identity;
    std::weak_ptr<Model> m_model;
};

}  // namespace graph
