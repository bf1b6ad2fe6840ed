/*
 * Keeps a picked point, its direction and the model it lies on beside a mesh and a placement
 * matrix, with visibility derived from the model pointer instead of a separate flag.
 */
#pragma once

#include <memory>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "graph/RenderMesh.h"

namespace graph {

class Model;

// The red pin that marks a picked surface point and its direction; shown
// exactly while it stands on a model.
class DrawingPin {
public:
    void setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh);
    void setPosition(const bvmesh::Vector3& p) { m_position = p; }
    const bvmesh::Vector3& position() const { return m_position; }
    // Stores the vector as given, without normalising it, and leaves m_matrix unchanged, as
    // setPosition() does.
    void setDirection(const bvmesh::Vector3& d) { m_direction = d; }
    const bvmesh::Vector3& direction() const { return m_direction; }
    void setModel(const std::shared_ptr<Model>& model) { m_model = model; }
    const std::shared_ptr<Model>& model() const { return m_model; }
    bool isVisible() const { return m_model != nullptr; }
    const bvmesh::Matrix4& matrix() const { return m_matrix; }
    void update(const bvmesh::Vector3& position, const bvmesh::Vector3& direction,
                const std::shared_ptr<Model>& model);
    void render();
    void beginRender();
    void endRender();

private:
    bvmesh::Vector3 m_position{0.0f, 0.0f, 0.0f};
    bvmesh::Vector3 m_direction{0.0f, 0.0f, 1.0f};
    bvmesh::Matrix4 m_matrix = bvmesh::Matrix4::identity;
    RenderMesh m_mesh;
    // Shared ownership keeps the model alive while the pin refers to it; null, the initial value,
    // makes isVisible() false.
    std::shared_ptr<Model> m_model;
};

}  // namespace graph
