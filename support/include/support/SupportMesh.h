#pragma once

// The cache of unit part meshes that every placed support part shares: tip
// and base frustums (one per radius pair), the unit cylinder, sphere,
// hemisphere and cuboid. Meshes are created on first request and never
// changed afterwards.

#include <memory>
#include <utility>
#include <vector>

#include "bvmesh/Mesh.h"
#include "support/SupportData.h"

namespace support {

class SupportMesh {
public:
    // Radii in mm of the circles at z = 1 (top) and z = 0 (bottom).
    struct FrustumKey {
        float topRadius = 0.0f;
        float bottomRadius = 0.0f;
        // Within 0.001 mm in both radii: one shared mesh.
        bool matches(const FrustumKey& o) const;
    };

    SupportMesh() = default;
    ~SupportMesh();
    SupportMesh(const SupportMesh&) = delete;
    SupportMesh& operator=(const SupportMesh&) = delete;

    // Any value outside the enumeration gives the base frustum.
    std::shared_ptr<bvmesh::Mesh> getMesh(SupportMeshType type, const SupportStructureParam& param) const;
    // Empties the cache; meshes already handed out stay valid for their holders.
    void destory();
    // Frustum of height 1: 34 vertices, 64 outward triangles.
    std::shared_ptr<bvmesh::Mesh> createShape(float topRadius, float bottomRadius) const;
    // 2h × 2h × 1, centred on the z axis, from z = 0 to z = 1.
    std::shared_ptr<bvmesh::Mesh> createCuboid(float halfWidth) const;

    std::size_t frustumCount() const { return m_frustums.size(); }

private:
    mutable std::shared_ptr<bvmesh::Mesh> m_cuboid;
    mutable std::shared_ptr<bvmesh::Mesh> m_cylinder;
    mutable std::shared_ptr<bvmesh::Mesh> m_sphere;
    mutable std::shared_ptr<bvmesh::Mesh> m_semiSphere;
    // Searched entry by entry: a tolerant comparison is no strict weak
    // order, so it cannot key an ordered map.
    mutable std::vector<std::pair<FrustumKey, std::shared_ptr<bvmesh::Mesh>>> m_frustums;
};

} // namespace support
