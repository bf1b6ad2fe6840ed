#pragma once

#include <memory>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Plane.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector3.h"
#include "graph/PickInfo.h"
#include "graph/RenderMesh.h"
#include "graph/Types.h"

namespace graph {

// Orientation of the cut plane: free (through a screen line) or normal to an
// axis.
typedef int CutPlaneType;
enum : int {
    CPT_NONE = 0,
    CPT_AXIS_X = 1,
    CPT_AXIS_Y = 2,
    CPT_AXIS_Z = 3,
};

// The plane along which models are cut, shown as a thin translucent disc
// that reaches 5 mm beyond the models to be cut. Held by shared pointer (the
// edit manager, the handles and the move and rotate commands share it); the
// scene keeps a plain pointer while it shows it.
class CutPlane {
public:
    CutPlane() = default;

    void show();
    void hide();
    bool isVisible() const { return m_visible; }
    void setScene(Scene* scene) { m_scene = scene; }
    Scene* scene() const { return m_scene; }

    // Stores a different plane; the disc follows with the next setCutAABB.
    void update(const bvmesh::Plane& plane);
    const bvmesh::Plane& plane() const { return m_plane; }
    // Sizes the disc to reach 5 mm beyond the box and places it in the plane.
    void setCutAABB(const bvmesh::AABB& box);
    void updateTransform();
    const bvmesh::AABB& aabb() const;
    void needUpdateAABB();
    const bvmesh::Matrix4& transformMatrix() const { return m_transform; }
    float radius() const { return m_radius; }
    const bvmesh::Vector3& centre() const { return m_centre; }
    const std::shared_ptr<bvmesh::Mesh>& mesh() const { return m_mesh.mesh(); }

    void render();
    // Tests a world ray against the disc; point and normal come in the
    // disc's own frame, the info's object and triangle stay as they were.
    bool pointPick(PickInfo& info, const bvmesh::Ray& ray) const;
    void setPicked(bool picked);
    bool isPicked() const { return m_picked; }

    // Moves plane and disc by v (mm).
    void translate(const bvmesh::Vector3& v);
    // Turns plane and disc by `angle` radians about `axis` through `centre`.
    void rotate(const bvmesh::Vector3& axis, float angle, RotatePolicy policy, const bvmesh::Vector3& centre);

private:
    void requestRedraw();

    bool m_visible = true;
    bool m_picked = false;
    bvmesh::Plane m_plane;
    float m_radius = 1.0f;
    bvmesh::Vector3 m_centre{0.0f, 0.0f, 0.0f};
    RenderMesh m_mesh;
    bvmesh::Matrix4 m_transform = bvmesh::Matrix4::identity;
    Scene* m_scene = nullptr;
    mutable bvmesh::AABB m_aabb = bvmesh::AABB::invalid;
    mutable bool m_aabbDirty = false;
};

}  // namespace graph
