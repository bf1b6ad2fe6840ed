#pragma once

#include <memory>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Plane.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Vector3.h"
#include "graph/PickInfo.h"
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

// The plane along which models are cut, carried as a disc that spans the
// models to be cut. This form keeps the geometry the editing commands move
// (plane, disc placement, box); drawing and picking the disc come with the
// cut tool.
class CutPlane {
public:
    CutPlane() = default;

    void show() { m_visible = true; }
    void hide() { m_visible = false; }
    bool isVisible() const { return m_visible; }
    void setScene(Scene* scene) { m_scene = scene; }
    Scene* scene() const { return m_scene; }

    void update(const bvmesh::Plane& plane);
    const bvmesh::Plane& plane() const { return m_plane; }
    // Sizes the disc to reach 5 mm beyond the box and places it in the plane.
    void setCutAABB(const bvmesh::AABB& box);
    void updateTransform();
    const bvmesh::AABB& aabb() const;
    const bvmesh::Matrix4& transformMatrix() const { return m_transform; }
    float radius() const { return m_radius; }

    // The disc is not drawn or hit in this form.
    void render() {}
    bool pointPick(PickInfo&, const bvmesh::Ray&) const { return false; }
    void setPicked(bool picked) { m_picked = picked; }
    bool isPicked() const { return m_picked; }

    // Moves plane and disc by v (mm).
    void translate(const bvmesh::Vector3& v);
    // Turns plane and disc by `angle` radians about `axis` through `centre`.
    void rotate(const bvmesh::Vector3& axis, float angle, RotatePolicy policy, const bvmesh::Vector3& centre);

private:
    bool m_visible = true;
    bool m_picked = false;
    bvmesh::Plane m_plane;
    float m_radius = 1.0f;
    bvmesh::Vector3 m_centre;
    std::shared_ptr<bvmesh::Mesh> m_mesh;
    bvmesh::Matrix4 m_transform = bvmesh::Matrix4::identity;
    Scene* m_scene = nullptr;
    mutable bvmesh::AABB m_aabb = bvmesh::AABB::invalid;
    mutable bool m_aabbDirty = false;
};

}  // namespace graph
