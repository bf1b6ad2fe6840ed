// Mesh merging, levelling planes and the collision check of PublicFunc.
#include <cmath>
#include <cstdio>

#include "bvmesh/HalfEdgeMesh.h"
#include "bvmesh/MeshLevel.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/SlcModel.h"
#include "packing3D/PackItem.h"
#include "packing3D/Voxelizer.h"
#include "packing3D/voxelCollideCheck.h"

namespace graph {

namespace {

// Joins meshes into one, finds the plane a mesh can be levelled on, and marks which models of a
// set collide. The two levelling functions share a pattern: build a half-edge mesh, ask MeshLevel
// for a plane, and fall back to a downward one. The collision check runs in two passes over the
// same records: it first turns models into voxel items, then tests each record against the later
// ones whose boxes meet its own. gridCells guards the first pass, so an oversized model is judged
// by its box instead.
constexpr float kCollisionVoxelSize = 0.2f;  // mm
constexpr float kCollisionMargin = 0.4f;     // mm added to the container on each axis

// Cells of a grid over the box, counted in 64 bits so that a huge box cannot
// wrap around to a small (and wrongly accepted) number.
int64_t gridCells(const bvmesh::AABB& box, float voxelSize)
{
    // A flat axis still counts as one cell, so the product never drops to zero: a 10 x 10 x 0 mm
    // box at 0.2 mm gives 50 * 50 * 1 = 2500.
    double cells = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double extent = static_cast<double>(box.max[axis]) - static_cast<double>(box.min[axis]);
        cells *= std::max(1.0, std::ceil(extent / voxelSize));
        // The limit lies below INT64_MAX, which keeps the final cast from double defined.
        if (!std::isfinite(cells) || cells > 9.0e18)
            return INT64_MAX;
    }
    return static_cast<int64_t>(cells);
}

}  // namespace

// An empty list gives null, but a list holding only null meshes gives a mesh without vertices.
// Just vertices and indices are filled here, not normals.
std::shared_ptr<bvmesh::Mesh> PublicFunc::mergeMeshInfo(const MeshList& meshes)
{
    if (meshes.empty())
        return nullptr;
    size_t vertexCount = 0, indexCount = 0;
    for (const auto& m : meshes) {
        if (m.first) {
            vertexCount += m.first->vertices().size();
            indexCount += m.first->indices().size();
        }
    }
    auto merged = std::make_shared<bvmesh::Mesh>();
    auto& v = merged->vertices();
    auto& idx = merged->indices();
    v.reserve(vertexCount);
    idx.reserve(indexCount);
    for (const auto& m : meshes) {
        if (!m.first)
            continue;
        // Must be read before this mesh's vertices are appended: after a first mesh of 8 vertices,
        // index 2 of the second becomes 10.
        const uint32_t base = static_cast<uint32_t>(v.size());
        for (const auto& p : m.first->vertices())
            v.push_back(m.second * p);
        for (uint32_t i : m.first->indices())
            idx.push_back(i + base);
    }
    return merged;
}

// The result tells about the topology, not the plane: true means the mesh is not closed and
// consistently oriented. A plane is stored in the mesh either way.
bool PublicFunc::calcMeshLevelPlane(bvmesh::Mesh& mesh)
{
    bvmesh::HalfEdgeMesh halfEdges(mesh.vertices(), mesh.indices());
    bvmesh::Plane plane;
    if (!bvmesh::MeshLevel::getLevelPlane(halfEdges, mesh.normals(), plane))
        plane = bvmesh::Plane(bvmesh::Vector3(0.0f, 0.0f, -1.0f), 0.0f);
    mesh.setMaxPlane(plane);
    return !halfEdges.isClosedAndOriented();
}

void PublicFunc::calcMeshModelLevelPlane(const MeshModel& model, bvmesh::Plane& out)
{
    const auto& mesh = model.getModelMesh();
    const bvmesh::Matrix4 full = model.fullTransformedMatrix();
    std::vector<bvmesh::Vector3> vertices;
    vertices.reserve(mesh->vertices().size());
    for (const auto& p : mesh->vertices())
        vertices.push_back(full * p);
    const auto& idx = mesh->indices();
    // Normals are recomputed from the transformed corners, since a non-uniform scale would tilt
    // the stored ones. A face with a bad index keeps its slot, so normal i still belongs to face
    // i.
    std::vector<bvmesh::Vector3> normals(mesh->normals().size());
    for (size_t i = 0; i < normals.size() && 3 * i + 2 < idx.size(); ++i) {
        const uint32_t a = idx[3 * i], b = idx[3 * i + 1], c = idx[3 * i + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size())
            continue;
        bvmesh::Vector3 n = (vertices[b] - vertices[a]).crossProduct(vertices[c] - vertices[a]);
        n.normalise();
        normals[i] = n;
    }
    bvmesh::HalfEdgeMesh halfEdges(vertices, idx);
    if (!bvmesh::MeshLevel::getLevelPlane(halfEdges, normals, out))
        out = bvmesh::Plane(bvmesh::Vector3(0.0f, 0.0f, -1.0f), 0.0f);
}

void PublicFunc::collisionCheck(std::vector<CollisionInfo>& infos)
{
    // With fewer than two records, isCollide keeps whatever value the caller left in it.
    if (infos.size() < 2)
        return;
    const float voxelSize = kCollisionVoxelSize;
    std::vector<std::shared_ptr<packing3D::PackItem>> items(infos.size());
    // Records whose grid would exceed what the placement library can hold;
    // they are judged by their boxes, which may only err towards "collides".
    std::vector<bool> tooLarge(infos.size(), false);
    for (size_t i = 0; i < infos.size(); ++i) {
        CollisionInfo& info = infos[i];
        items[i] = std::make_shared<packing3D::PackItem>();
        if (gridCells(info.aabb, voxelSize) > packing3D::Voxel::MAX_VOXELS) {
            std::printf("collision check: model grid too large, judged by its box\n");
            tooLarge[i] = true;
            continue;
        }
        bool ok = false;
        if (PublicFunc::isMeshModel(info.model)) {
            auto mesh = PublicFunc::modelToMeshModel(info.model)->getModelMesh();
            ok = packing3D::Voxelizer::voxelizeMesh(mesh, info.matrix, info.aabb, voxelSize, items[i], true, false);
        } else if (auto slc = PublicFunc::modelToSlcModel(info.model)) {
            if (slc->renderData())
                ok = packing3D::Voxelizer::voxelizeMesh(slc->renderData()->data(), info.matrix, info.aabb, voxelSize,
                                                        items[i], true, false);
        }
        if (ok) {
            items[i]->m_modelMatrix = info.matrix;
            items[i]->m_fixedPos = info.aabb.min;
            items[i]->getFreeDegree2();
        } else {
            packing3D::Voxelizer::isForceStop(false);
        }
    }
    for (size_t i = 0; i < infos.size(); ++i) {
        items[i]->m_itemId = static_cast<uint16_t>(i);
        infos[i].isCollide = false;
    }
    // Each pair is met once, with the lower index as subject, so a hit has to mark both records.
    for (size_t l = 0; l < infos.size(); ++l) {
        auto& subject = items[l];
        // An earlier round may have left this item fixed and shifted as an obstacle, so both
        // fields are set again.
        subject->m_isFixed = false;
        subject->m_fixedPos = infos[l].aabb.min;
        std::vector<std::shared_ptr<packing3D::PackItem>> obstacles;
        std::vector<size_t> owners;
        bvmesh::AABB obstacleBox = bvmesh::AABB::invalid;
        for (size_t m = l + 1; m < infos.size(); ++m) {
            if (!infos[l].aabb.intersect(infos[m].aabb))
                continue;
            if (tooLarge[l] || tooLarge[m]) {
                infos[l].isCollide = true;
                infos[m].isCollide = true;
                continue;
            }
            items[m]->m_isFixed = true;
            items[m]->m_fixedPos = infos[m].aabb.min;
            obstacles.push_back(items[m]);
            // owners runs parallel to obstacles and maps a hit back to its record.
            owners.push_back(m);
            obstacleBox.merge(infos[m].aabb);
        }
        if (obstacles.empty())
            continue;
        const bvmesh::AABB& own = infos[l].aabb;
        // Only the overlap of the subject with the joint obstacle box needs testing. On x, a
        // subject at 5..15 and obstacles at 12..30 give 12..15.
        bvmesh::Vector3 regionMin(std::max(own.min.x, obstacleBox.min.x), std::max(own.min.y, obstacleBox.min.y),
                                  std::max(own.min.z, obstacleBox.min.z));
        bvmesh::Vector3 regionMax(std::min(own.max.x, obstacleBox.max.x), std::min(own.max.y, obstacleBox.max.y),
                                  std::min(own.max.z, obstacleBox.max.z));
        // Everything moves so that the joint box starts at the origin. In that example the region
        // becomes 7..10 and the container 25 + 0.4 mm long.
        bvmesh::AABB work = own;
        work.merge(obstacleBox);
        subject->m_fixedPos -= work.min;
        for (auto& o : obstacles)
            o->m_fixedPos -= work.min;
        regionMin -= work.min;
        regionMax -= work.min;
        const bvmesh::Vector3 size = work.getSize();
        packing3D::voxelCollideCheck check(size.x + kCollisionMargin, size.y + kCollisionMargin,
                                           size.z + kCollisionMargin, voxelSize);
        std::vector<int> hits;
        if (check.isCollide(subject, obstacles, regionMin, regionMax, hits)) {
            infos[l].isCollide = true;
            for (size_t k = 0; k < hits.size() && k < owners.size(); ++k)
                if (!infos[owners[k]].isCollide)
                    infos[owners[k]].isCollide = hits[k] != 0;
        }
        // Positions are absolute again for the next subject.
        subject->m_fixedPos = infos[l].aabb.min;
    }
}

}  // namespace graph
