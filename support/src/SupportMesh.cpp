/*
 * Builds the meshes for support parts and caches them, so that repeated requests share one mesh.
 * getMesh picks a shape by type: posts, balls, joints and cuboids come from fixed unit-size meshes
 * made on first use, while other types get a frustum cached by its two radii. createShape and
 * createCuboid build the geometry by hand, from z = 0 to z = 1, with one normal per triangle.
 */
#include "support/SupportMesh.h"

#include <cmath>

#include "bvmesh/Math.h"
#include "bvmesh/Simple3DObject.h"

namespace support {

using bvmesh::Vector3;

bool SupportMesh::FrustumKey::matches(const FrustumKey& o) const
{
    return std::fabs(topRadius - o.topRadius) <= 0.001f && std::fabs(bottomRadius - o.bottomRadius) <= 0.001f;
}

SupportMesh::~SupportMesh()
{
    destory();
}

// Drops only the cache's references; a mesh still held by a caller lives on, and the next getMesh
// call builds a new one.
void SupportMesh::destory()
{
    m_cuboid.reset();
    m_cylinder.reset();
    m_sphere.reset();
    m_semiSphere.reset();
    for (auto& entry : m_frustums)
        entry.second.reset();
    m_frustums.clear();
}

// The returned pointer is the cached mesh itself, so editing it changes what later callers of the
// same shape receive.
std::shared_ptr<bvmesh::Mesh> SupportMesh::getMesh(SupportMeshType type, const SupportStructureParam& param) const
{
    switch (static_cast<int32_t>(type)) {
    case Post:
        if (!m_cylinder)
            m_cylinder = createShape(1.0f, 1.0f);
        return m_cylinder;
    case Ball:
    case TopBall:
    case BottomBall:
        if (!m_sphere)
            m_sphere = bvmesh::Simple3DObject::makeSphere(1.0f, 16, 16);
        return m_sphere;
    case Joint:
        if (!m_semiSphere)
            m_semiSphere = bvmesh::Simple3DObject::makeSemiSphere(1.0f, 16, true);
        return m_semiSphere;
    case Cuboid:
        if (!m_cuboid)
            m_cuboid = createCuboid(1.0f);
        return m_cuboid;
    default:
        break;
    }
    FrustumKey key;
    // Tips narrow towards z = 1: a tipDiameter of 0.4 and postDiameter of 1.0 give radii 0.2 and
    // 0.5.
    if (type == TopTip || type == BottomTip) {
        key.topRadius = param.tipDiameter * 0.5f;
        key.bottomRadius = param.postDiameter * 0.5f;
    } else {
        key.topRadius = param.postDiameter * 0.5f;
        key.bottomRadius = param.baseDiameter * 0.5f;
    }
    // The first entry within 0.001 on both radii wins, so the result may differ from the request
    // by that much.
    for (const auto& entry : m_frustums)
        if (entry.first.matches(key))
            return entry.second;
    auto mesh = createShape(key.topRadius, key.bottomRadius);
    m_frustums.emplace_back(key, mesh);
    return mesh;
}

std::shared_ptr<bvmesh::Mesh> SupportMesh::createShape(float topRadius, float bottomRadius) const
{
    auto mesh = std::make_shared<bvmesh::Mesh>("Frustum");
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    auto& n = mesh->normals();
    const float step = bvmesh::Math::deg2Rad * 22.5f;
    // Layout: 0 is the top centre, 1-16 the top ring, 17 the bottom centre, 18-33 the bottom ring.
    // The index arithmetic below depends on it.
    v.reserve(34);
    v.emplace_back(0.0f, 0.0f, 1.0f);
    for (int k = 0; k < 16; ++k)
        v.emplace_back(topRadius * std::cos(k * step), topRadius * std::sin(k * step), 1.0f);
    v.emplace_back(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 16; ++k)
        v.emplace_back(bottomRadius * std::cos(k * step), bottomRadius * std::sin(k * step), 0.0f);
    idx.reserve(192);
    n.reserve(64);
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) { idx.insert(idx.end(), {a, b, c}); };
    for (uint32_t i = 1; i <= 15; ++i) {
        tri(0, i, i + 1);
        n.push_back(Vector3::unitZ);
    }
    tri(0, 16, 1);
    n.push_back(Vector3::unitZ);
    for (uint32_t i = 18; i <= 32; ++i) {
        // Reversed order compared with the top cap, so the face points down.
        tri(17, i + 1, i);
        n.push_back(Vector3::negativeUnitZ);
    }
    tri(17, 18, 33);
    n.push_back(Vector3::negativeUnitZ);
    auto pair = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
        // Both triangles lie in one flat side panel, so one normal serves both.
        Vector3 normal = bvmesh::Math::calculateFaceNormal(v[a], v[b], v[c]);
        normal.normalise();
        tri(a, b, c);
        tri(d, e, f);
        n.push_back(normal);
        n.push_back(normal);
    };
    for (uint32_t i = 1; i <= 15; ++i)
        pair(i, 17 + i, 18 + i, i, 18 + i, i + 1);
    // Closes the side by wrapping from the last ring vertices, 16 and 33, to the first, 1 and 18.
    pair(16, 33, 18, 16, 18, 1);
    mesh->updateBoundingBox();
    return mesh;
}

std::shared_ptr<bvmesh::Mesh> SupportMesh::createCuboid(float h) const
{
    auto mesh = std::make_shared<bvmesh::Mesh>("Cuboid");
    mesh->vertices() = {{h, -h, 0}, {h, h, 0}, {-h, h, 0}, {-h, -h, 0},
                        {h, -h, 1}, {h, h, 1}, {-h, h, 1}, {-h, -h, 1}};
    mesh->indices() = {0, 4, 3, 3, 4, 7, 2, 6, 5, 2, 5, 1, 2, 7, 6, 2, 3, 7,
                       0, 1, 4, 1, 5, 4, 4, 5, 6, 4, 6, 7, 0, 2, 1, 0, 3, 2};
    // Order must follow the index list, where each run of six indices forms one face.
    const Vector3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& nn : normals) {
        mesh->normals().push_back(nn);
        mesh->normals().push_back(nn);
    }
    mesh->updateBoundingBox();
    return mesh;
}

} // namespace support
