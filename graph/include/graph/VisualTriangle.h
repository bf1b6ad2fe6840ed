/*
 * Keeps its own copy of one triangle beside a visibility flag and a shared reference to a mesh
 * model, each with its own setter.
 */
#pragma once

#include <memory>

#include "bvmesh/Triangle.h"
#include "bvmesh/Vector3.h"

namespace graph {

class MeshModel;

// The red outline of the picked facet, corners in scene coordinates.
class VisualTriangle {
public:
    VisualTriangle();
    VisualTriangle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c);
    VisualTriangle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                   const bvmesh::Vector3& normal);
    explicit VisualTriangle(const bvmesh::Triangle& triangle);

    // Leaves visibility and model as they were, so moving to another model's facet takes setModel
    // as well.
    void setTriangle(const bvmesh::Triangle& triangle) { m_triangle = triangle; }
    void setTriangle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c);
    const bvmesh::Triangle& triangle() const { return m_triangle; }
    void show() { m_visible = true; }
    void hide() { m_visible = false; }
    bool isVisible() const { return m_visible; }
    void setModel(const std::shared_ptr<MeshModel>& model) { m_model = model; }
    // The reference follows later setModel calls; copy the pointer to hold on to the present
    // model.
    const std::shared_ptr<MeshModel>& model() const { return m_model; }
    void render();
    void beginRender();
    void endRender();

private:
    bvmesh::Triangle m_triangle;
    bool m_visible = true;
    // Shared ownership keeps the model alive until setModel replaces it, with null to let go.
    std::shared_ptr<MeshModel> m_model;
};

}  // namespace graph
