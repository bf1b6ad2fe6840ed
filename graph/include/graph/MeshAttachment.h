#pragma once

#include <memory>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Rect.h"
#include "bvmesh/Vector2.h"
#include "graph/Object.h"
#include "graph/PickInfo.h"

namespace graph {

// A child of a model made of one mesh placed by one matrix (raft, drain hole,
// text label). The child refers to its model weakly: the model owns its
// children, so a strong reference back would keep both alive for ever.
class MeshAttachment : public Object {
public:
    MeshAttachment() = default;
    MeshAttachment(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
                   const bvmesh::Matrix4& matrix);

    std::shared_ptr<Model> model() const { return m_model.lock(); }
    void setModel(const std::shared_ptr<Model>& model) { m_model = model; }
    const std::shared_ptr<bvmesh::Mesh>& mesh() const { return m_mesh; }
    void setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh);
    const bvmesh::Matrix4& transformMatrix() const { return m_transformMatrix; }
    void setTransformMatrix(const bvmesh::Matrix4& matrix);

    // Applies a change matrix given in scene coordinates.
    virtual void transform(const bvmesh::Matrix4& change);
    // Box in scene coordinates; the empty box without a mesh.
    bvmesh::AABB aabb() const;
    // Nearest hit of a scene ray on the placed mesh.
    virtual bool pointPick(PickInfo& info, const bvmesh::Ray& ray);
    virtual bool rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                               const double* projection, const int* viewport);
    virtual void render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip);

protected:
    std::weak_ptr<Model> m_model;
    std::shared_ptr<bvmesh::Mesh> m_mesh;
    bvmesh::Matrix4 m_transformMatrix = bvmesh::Matrix4::identity;
};

}  // namespace graph

#include "graph/SupportRaft.h"

// The drain hole and the text label are attachments too; users of the
// attachments get all kinds from this header.
#include "graph/FontModel.h"
#include "graph/HoleStructure.h"
