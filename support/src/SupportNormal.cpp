/*
 * Gives support paths the direction of the model surface they start on and drops those starting on
 * a hole face. Where a path needs a lookup, its mesh's vertices are placed once and its faces
 * sorted into an XY grid; a vertical ray through the path's first point then picks the face. The
 * grid stores face numbers only, so it must be built from the same indices and placed vertices the
 * ray test reads.
 */
#include "support/SupportNormal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bvmesh/Math.h"
#include "bvmesh/Matrix3.h"
#include "bvmesh/Ray.h"

namespace support {

using bvmesh::Vector3;

// Lists faces by the XY cells they may cover. When it stops early the grid stays empty, which
// sends pointPick back to testing every face.
void PickIndex::build(const std::vector<uint32_t>& indices, const std::vector<Vector3>& placed)
{
    cells.clear();
    columns = rows = 0;
    if (placed.empty() || indices.size() < 3)
        return;
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (const Vector3& v : placed) {
        minX = std::min(minX, v.x);
        minY = std::min(minY, v.y);
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
    }
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY))
        return;
    const std::size_t faces = indices.size() / 3;
    // About four faces per cell on average.
    const double area = std::max(1e-6, double(maxX - minX) * double(maxY - minY));
    // A 10 by 10 extent with 400 faces gives sqrt(100 * 4 / 400) = 1, hence 11 columns and 11
    // rows.
    cell = static_cast<float>(std::max(0.05, std::sqrt(area * 4.0 / static_cast<double>(faces))));
    columns = std::min(4096, static_cast<int>((maxX - minX) / cell) + 1);
    rows = std::min(4096, static_cast<int>((maxY - minY) / cell) + 1);
    // Refits the cell to the final counts: 11 columns over 10 units make it about 0.9092. Where
    // the 4096 cap applied, this widens it so the grid still spans the model; the slight excess
    // keeps the largest coordinate inside the last cell, where facesAt accepts it.
    cell = std::max((maxX - minX) / static_cast<float>(columns), (maxY - minY) / static_cast<float>(rows)) * 1.0001f +
           1e-6f;
    originX = minX;
    originY = minY;
    cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), {});
    for (std::size_t f = 0; f < faces; ++f) {
        const uint32_t a = indices[3 * f], b = indices[3 * f + 1], c = indices[3 * f + 2];
        if (a >= placed.size() || b >= placed.size() || c >= placed.size())
            continue;
        const float x0 = std::min({placed[a].x, placed[b].x, placed[c].x});
        const float x1 = std::max({placed[a].x, placed[b].x, placed[c].x});
        const float y0 = std::min({placed[a].y, placed[b].y, placed[c].y});
        const float y1 = std::max({placed[a].y, placed[b].y, placed[c].y});
        // One extra cell on each side absorbs rounding at cell borders. Faces enter in rising
        // order and at most once per cell, so each list is ascending.
        const int i0 = std::max(0, static_cast<int>((x0 - originX) / cell) - 1);
        const int i1 = std::min(columns - 1, static_cast<int>((x1 - originX) / cell) + 1);
        const int j0 = std::max(0, static_cast<int>((y0 - originY) / cell) - 1);
        const int j1 = std::min(rows - 1, static_cast<int>((y1 - originY) / cell) + 1);
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j)
                cells[static_cast<std::size_t>(j) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(i)]
                    .push_back(static_cast<int>(f));
    }
}

// Null means there is no grid; an empty list means the point lies outside it or no face is near.
// The pointer holds only until the next build.
const std::vector<int>* PickIndex::facesAt(float x, float y) const
{
    static const std::vector<int> none;
    if (cells.empty())
        return nullptr;
    const float fx = (x - originX) / cell;
    const float fy = (y - originY) / cell;
    // The negated comparisons also turn away NaN, which must not reach the casts below.
    if (!(fx >= 0.0f) || !(fy >= 0.0f) || fx >= static_cast<float>(columns) || fy >= static_cast<float>(rows))
        return &none;
    return &cells[static_cast<std::size_t>(fy) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(fx)];
}

// Casts a ray upwards from radius below the point and keeps the nearest hit; the outputs are
// written only on a hit. The hit point is in placed space, but the normal is in the mesh's own
// space, so the caller has to transform it. The mesh must not be null.
bool SupportNormal::pointPick(const Vector3& point, const std::shared_ptr<bvmesh::Mesh>& mesh,
                              const std::vector<Vector3>& placed, float radius, Vector3& hitPoint,
                              Vector3& hitNormal, int& hitFace, const PickIndex* index)
{
    const auto& idx = mesh->indices();
    if (idx.size() < 3)
        return false;
    const bvmesh::Ray ray(Vector3(point.x, point.y, point.z - radius), Vector3::unitZ);
    const float low = point.z - radius;
    const float high = point.z + radius;
    float best = std::numeric_limits<float>::max();
    bool found = false;
    auto test = [&](std::size_t f) {
        const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
        if (a >= placed.size() || b >= placed.size() || c >= placed.size())
            return;
        const Vector3 &pa = placed[a], &pb = placed[b], &pc = placed[c];
        if ((pa.z < low && pb.z < low && pc.z < low) || (pa.z > high && pb.z > high && pc.z > high))
            return;
        const auto hit = bvmesh::Math::intersects(ray, pa, pb, pc);
        // Strictly nearer, so of several faces hit at equal distance the lowest-numbered one
        // stays, whichever scan below is used.
        if (hit.first && hit.second < best) {
            best = hit.second;
            hitPoint = ray.origin + ray.direction * hit.second;
            if (f < mesh->normals().size()) {
                hitNormal = mesh->normals()[f];
            } else {
                const auto& v = mesh->vertices();
                hitNormal = bvmesh::Math::calculateFaceNormal(v[a], v[b], v[c]).normalisedCopy();
            }
            hitFace = static_cast<int>(f);
            found = true;
        }
    };
    const std::vector<int>* faces = index ? index->facesAt(point.x, point.y) : nullptr;
    if (faces) {
        // Ascending face order, as the full scan visits them.
        for (int f : *faces)
            test(static_cast<std::size_t>(f));
    } else {
        for (std::size_t f = 0; f < idx.size() / 3; ++f)
            test(f);
    }
    return found;
}

// Returns 0 in every case; the results are the changes made to paths. With slcModels but no
// meshes, every path gets the straight-down normal.
int SupportNormal::generatePathNormal(std::vector<SupportPath>& paths, const ModelInfo& info,
                                      const SupportParam& param)
{
    if (info.meshes.empty() && info.slcModels.empty())
        return 0;
    const std::size_t meshCount = info.meshes.size();
    std::vector<bvmesh::Matrix3> normalMatrices(meshCount);
    std::vector<std::vector<Vector3>> placed(meshCount);
    std::vector<PickIndex> indices(meshCount);
    std::vector<bool> prepared(meshCount, false);
    auto prepare = [&](std::size_t i) {
        if (prepared[i])
            return;
        prepared[i] = true;
        const MeshInfoAABB& model = info.meshes[i];
        // The inverse transpose keeps normals perpendicular to the placed
        // surface under non-uniform scaling; an orthonormalised inverse
        // would not.
        normalMatrices[i] = model.matrix.inverse().extract3x3Matrix().transpose();
        if (!model.mesh)
            return;
        placed[i].reserve(model.mesh->vertices().size());
        for (const Vector3& v : model.mesh->vertices())
            placed[i].push_back(model.matrix * v);
        indices[i].build(model.mesh->indices(), placed[i]);
    };
    const float radius = 10.0f * param.layerHeight;
    // Backwards, so that erasing entry k shifts only paths already handled.
    for (std::size_t k = paths.size(); k-- > 0;) {
        SupportPath& path = paths[k];
        if (path.id < 0 || static_cast<std::size_t>(path.id) >= meshCount || path.points.empty()) {
            path.normal = Vector3::negativeUnitZ;
            continue;
        }
        const std::size_t i = static_cast<std::size_t>(path.id);
        const MeshInfoAABB& model = info.meshes[i];
        if (!model.mesh) {
            path.normal = Vector3::negativeUnitZ;
            continue;
        }
        const bool holes = model.mesh->hasHoleFace();
        const bool hasDirection = std::fabs(path.normal.x) >= 1e-6f || std::fabs(path.normal.y) >= 1e-6f ||
                                  std::fabs(path.normal.z) >= 1e-6f;
        // A direction already present is kept unless the mesh has hole faces: then the pick runs
        // anyway, since only the hit face tells whether the path must go.
        if (!holes && hasDirection)
            continue;
        prepare(i);
        SupportPoint& first = path.points.front();
        // X and Y are stored in ten-thousandths and z as a layer number: X 125000 is 12.5, and z
        // 40 at layer height 0.05 is 2.
        const Vector3 at(static_cast<float>(static_cast<double>(first.pt.X) / 10000.0),
                         static_cast<float>(static_cast<double>(first.pt.Y) / 10000.0),
                         static_cast<float>(first.z) * param.layerHeight);
        Vector3 hit, normal;
        int face = -1;
        if (!pointPick(at, model.mesh, placed[i], radius, hit, normal, face, &indices[i])) {
            path.normal = Vector3::negativeUnitZ;
            continue;
        }
        if (holes && model.mesh->isHoleFace(face)) {
            paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        first.pt.X = static_cast<ClipperLib::cInt>(std::round(static_cast<double>(hit.x) * 10000.0));
        first.pt.Y = static_cast<ClipperLib::cInt>(std::round(static_cast<double>(hit.y) * 10000.0));
        path.normal = (normalMatrices[i] * normal).normalisedCopy();
    }
    return 0;
}

} // namespace support
