/*
 * Welds the corners of a triangle mesh, first at exactly equal positions, then, if open edges
 * remain, also rim corners lying close together. One overload merely supplies the buffers for the
 * other, which pairs edges on the exact ids, derives a tolerance, and pairs again on looser ids.
 * The exact result stays in out unless the second pairing wins, so the early returns leave it in
 * place.
 */
#include "bvmesh/MeshWeld.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bvmesh/MeshTopology.h"

namespace bvmesh {

OpenCornerWeld weldOpenCorners(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices)
{
    OpenCornerWeld out;
    std::vector<uint32_t> scratch;
    weldOpenCorners(vertices, indices, out, scratch);
    return out;
}

void weldOpenCorners(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices, OpenCornerWeld& out,
                     std::vector<uint32_t>& scratch)
{
    const std::size_t n = vertices.size();
    out.tolerance = 0;
    out.openBefore = out.openAfter = 0;
    out.vertexId = weldVertices(vertices, 0.0);
    if (n == 0 || indices.size() < 3) {
        out.edges = MeshEdges();
        return;
    }
    pairEdges(indices, n, out.edges, scratch, out.vertexId);
    const MeshEdges& exact = out.edges;
    out.openBefore = exact.openEdges();
    out.openAfter = out.openBefore;
    if (out.openBefore == 0)
        return;

    // The ends of the open edges, as their exact vertices, and the shortest
    // open edge that has a length.
    std::vector<uint8_t> rim(n, 0);
    double shortest = INFINITY;
    const auto length = [&](uint32_t a, uint32_t b) {
        const Vector3 d = vertices[a] - vertices[b];
        return std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    };
    for (std::size_t e = 0; e < exact.edgeCount(); ++e) {
        if (exact.uses(static_cast<uint32_t>(e)) != 1)
            continue;
        const uint32_t a = exact.ends[2 * e], b = exact.ends[2 * e + 1];
        rim[a] = rim[b] = 1;
        const double l = length(a, b);
        if (l > 0)
            shortest = std::min(shortest, l);
    }
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vector3& p : vertices)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(p[k]));
            hi[k] = std::max(hi[k], double(p[k]));
        }
    const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                      (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // Half the shortest open edge caps the tolerance, keeping the two ends of such an edge out of
    // each other's reach: a shortest edge of 0.2 allows at most 0.1. With only zero-length open
    // edges, shortest stays infinite and the diagonal's share decides.
    const double tolerance = std::min(kOpenWeldShare * diagonal, 0.5 * shortest);
    if (!(tolerance > 0) || !std::isfinite(tolerance))
        return;

    const std::vector<uint32_t> near = weldVertices(vertices, tolerance, rim);
    std::vector<uint32_t> id(n);
    bool moved = false;
    for (std::size_t v = 0; v < n; ++v) {
        // Going through the exact id matters because rim marks only exact vertices; corners at one
        // position also keep sharing an id this way.
        id[v] = near[out.vertexId[v]];
        moved |= id[v] != out.vertexId[v];
    }
    if (!moved)
        return; // no open corner lies near another
    MeshEdges welded = pairEdges(indices, n, id);
    const std::size_t open = welded.openEdges();
    // A tie keeps the exact weld and its tolerance of 0, so corners move only when that closes
    // edges.
    if (open < out.openBefore) {
        out.vertexId.swap(id);
        out.openAfter = open;
        out.tolerance = tolerance;
        out.edges = std::move(welded);
    }
}

} // namespace bvmesh
