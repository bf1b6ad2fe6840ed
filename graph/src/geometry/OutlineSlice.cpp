/*
 * Cuts placed meshes and SLC data at the middle of one layer and collects the outer ring of each
 * separate section part. Each mesh is first reduced to the triangles at the cut, then sliced
 * together with the SLC inputs, and the resulting polygons are split into parts. The ring helpers
 * at the end forward to the support library, so callers need only Clipper types.
 */
#include "geometry/OutlineSlice.h"

#include <algorithm>

#include "support/BoostGeo.h"
#include "support/Polygon.h"
#include "support/SliceData.h"
#include "support/Slicer.h"
#include "support/SupportData.h"
#include "support/TriMesh.h"

namespace graph {

namespace {

// Only the triangles reaching the cut height take part in its section; the
// slicer gets those alone (placed), which keeps a re-slice at every label
// move cheap on large models.
std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> band(
    const std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& input, float z)
{
    const auto& src = *input.first;
    std::vector<bvmesh::Vector3> placed(src.vertices().size());
    for (size_t i = 0; i < placed.size(); ++i)
        placed[i] = input.second * src.vertices()[i];
    auto out = std::make_shared<bvmesh::Mesh>();
    // -1 marks a vertex not copied yet; triangles that share a vertex keep sharing it in the
    // reduced mesh.
    std::vector<int> remap(placed.size(), -1);
    const auto& idx = src.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const float a = placed[idx[t]].z, b = placed[idx[t + 1]].z, c = placed[idx[t + 2]].z;
        // Both tests are strict, so a triangle that only touches the cut stays: heights 1, 2, 3
        // with z = 1 are kept.
        if (std::min({a, b, c}) > z || std::max({a, b, c}) < z)
            continue;
        for (int k = 0; k < 3; ++k) {
            int& r = remap[idx[t + k]];
            if (r < 0) {
                r = int(out->vertices().size());
                out->vertices().push_back(placed[idx[t + k]]);
            }
            out->indices().push_back(uint32_t(r));
        }
    }
    out->updateBoundingBox();
    // The vertices are already transformed; returning the input matrix would place them twice.
    return {out, bvmesh::Matrix4::identity};
}

}  // namespace

void sliceOuterRings(const OutlineSliceInput& input, float firstBottom, float thickness, ClipperLib::Paths& rings)
{
    // Only the first layer's section (its middle) is used by the callers.
    const float cut = firstBottom + thickness / 2;
    std::vector<support::TriMesh> meshes;
    for (const auto& m : input.meshes) {
        if (!m.first)
            continue;
        auto reduced = band(m, cut);
        if (!reduced.first->indices().empty())
            meshes.emplace_back(reduced, -1);
    }
    std::vector<support::SlcInfo> slcs;
    for (const auto& s : input.slcs) {
        support::SlcInfo info;
        info.slcData = s.data;
        info.matrix = s.matrix;
        info.aabb = s.box;
        slcs.push_back(info);
    }
    support::SliceData data;
    // The meshes now hold only triangles around `cut`, so these heights must stay in step with it.
    support::Slicer(250, 50).doSlice(meshes, slcs, firstBottom, thickness, data);
    for (const auto& layer : data.layers)
        for (const auto& model : layer.models) {
            std::vector<ClipperLib::Paths> parts;
            support::Polygon::split(model.polygons, parts);
            // The front path is taken as the part's outline and its other paths are dropped; rings
            // already in the output stay.
            for (const auto& part : parts)
                if (!part.empty())
                    rings.push_back(part.front());
        }
}

double ringLength(const ClipperLib::Path& ring) { return support::Polygon::length(ring, true); }

// The point must use the ring's integer units: 1 mm is 10000 for rings from sliceOuterRings.
double ringPointDistance(const ClipperLib::Path& ring, const ClipperLib::IntPoint& p)
{
    return support::BoostGeo::getRingPointDist(ring, p);
}

bool ringContains(const ClipperLib::Path& ring, const ClipperLib::IntPoint& p)
{
    return support::Polygon::isPointInPolygon(ring, p);
}

}  // namespace graph
