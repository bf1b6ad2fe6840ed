#include "bvmesh/MeshLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bvmesh/HalfEdgeMesh.h"

namespace bvmesh {

namespace {

// Normals closer than this (dot product) count as the same direction.
constexpr float kSameDirection = 0.99999f;
// Coplanar candidates differ in offset by less than this (mm).
constexpr float kSameOffset = 0.0001f;
// A candidate facing straight down has a normal z below this.
constexpr float kFacingDown = -0.9999999f;
constexpr float kDownBonus = 1.5f;
// Candidates whose areas differ by at most this factor count as equally large.
constexpr float kAreaTolerance = 1.05f;
// A vertex further than this in front of a candidate plane rules it out (mm).
constexpr float kInFront = 0.005f;

// NaN areas (from broken geometry) sort behind every real area, where the
// cut at area 0 removes them.
float sortArea(float area)
{
    return std::isnan(area) ? -std::numeric_limits<float>::infinity() : area;
}

// Likewise a NaN normal sorts behind every real direction.
float sortDown(float z)
{
    return std::isnan(z) ? std::numeric_limits<float>::infinity() : z;
}

void sortByAreaDescending(std::vector<MeshLevel::PlaneInfo>& planes)
{
    std::stable_sort(planes.begin(), planes.end(),
                     [](const MeshLevel::PlaneInfo& a, const MeshLevel::PlaneInfo& b) {
                         return sortArea(a.area) > sortArea(b.area);
                     });
}

// The smallest region selLargePlanes keeps, for a surface of `total` mm²:
// small meshes keep regions down to 1 % of their surface, large ones are
// capped at 25 mm² unless that falls below 0.2 % of the surface.
float largeRegionThreshold(float total)
{
    return std::max(0.002f * total, std::min(25.0f, 0.01f * total));
}

// One candidate per flat region, as getPlanes makes them, but only regions of
// at least keepFrom mm² are stored (all of them when keepFrom is NaN), so a
// mesh of millions of tiny regions holds no list of them; total is the sum of
// every region's area in region order, as selLargePlanes adds it up.
void collectPlanes(const HalfEdgeMesh& mesh, const std::vector<Vector3>& triangleNormals,
                   std::vector<MeshLevel::PlaneInfo>& planes, float keepFrom, float& total)
{
    const std::vector<HalfEdgeMesh::HEMFacet>& facets = mesh.hemFacets();
    const std::vector<HalfEdgeMesh::HEMEdge>& edges = mesh.hemEdges();
    total = 0.0f;
    if (triangleNormals.size() < facets.size())
        return;

    std::vector<char> visited(facets.size(), 0);
    std::vector<uint32_t> stack;
    for (size_t seed = 0; seed < facets.size(); ++seed) {
        if (facets[seed].edge == HalfEdgeMesh::nullIndex || visited[seed])
            continue;

        const Vector3& reference = triangleNormals[seed];
        stack.assign(1, static_cast<uint32_t>(seed));
        visited[seed] = 1;
        float sum = 0.0f;
        float largestArea = 0.0f;
        uint32_t largest = static_cast<uint32_t>(seed);

        while (!stack.empty()) {
            const uint32_t t = stack.back();
            stack.pop_back();
            const uint32_t first = facets[t].edge;
            const float area = 0.5f * mesh.getFacetRawNormal(first).length();
            if (area > largestArea)
                largest = t;

            uint32_t h = first;
            for (int k = 0; k < 3; ++k, h = edges[h].next) {
                const uint32_t opposite = edges[h].pair;
                if (opposite == HalfEdgeMesh::nullIndex)
                    continue;
                const uint32_t u = edges[opposite].facet;
                if (visited[u] || facets[u].edge == HalfEdgeMesh::nullIndex)
                    continue;
                if (reference.dotProduct(triangleNormals[u]) > kSameDirection) {
                    visited[u] = 1;
                    stack.push_back(u);
                }
            }
            sum += area;
            if (area > largestArea)
                largestArea = area;
        }

        total += sum;
        if (sum < keepFrom)
            continue;
        const Vector3& normal = triangleNormals[largest];
        const Vector3& onPlane = mesh.vertexs()[edges[facets[largest].edge].to];
        MeshLevel::PlaneInfo info;
        info.plane = Plane(normal, onPlane);
        info.area = sum;
        planes.push_back(info);
    }
}

} // namespace

bool MeshLevel::getLevelPlane(const HalfEdgeMesh& mesh, const std::vector<Vector3>& triangleNormals,
                              Plane& out)
{
    // Only regions selLargePlanes would keep are stored. Their bound comes
    // from the surface's area, summed here face by face; the sum by regions
    // differs only in rounding, so half that bound keeps every region the
    // exact one does.
    float surface = 0.0f;
    for (const HalfEdgeMesh::HEMFacet& f : mesh.hemFacets())
        if (f.edge != HalfEdgeMesh::nullIndex)
            surface += 0.5f * mesh.getFacetRawNormal(f.edge).length();
    std::vector<PlaneInfo> planes;
    float total = 0.0f;
    collectPlanes(mesh, triangleNormals, planes, 0.5f * largeRegionThreshold(surface), total);
    const float threshold = largeRegionThreshold(total);
    planes.erase(std::remove_if(planes.begin(), planes.end(),
                                [threshold](const PlaneInfo& p) { return p.area < threshold; }),
                 planes.end());
    mergePlanes(planes);
    const unsigned chosen = findLevelPlane(mesh, planes);
    if (chosen == noPlane)
        return false;
    out.normal = planes[chosen].plane.normal;
    out.d = planes[chosen].plane.d;
    return true;
}

void MeshLevel::getPlanes(const HalfEdgeMesh& mesh, const std::vector<Vector3>& triangleNormals,
                          std::vector<PlaneInfo>& planes)
{
    float total = 0.0f;
    collectPlanes(mesh, triangleNormals, planes, std::numeric_limits<float>::quiet_NaN(), total);
}

void MeshLevel::selLargePlanes(std::vector<PlaneInfo>& planes)
{
    float total = 0.0f;
    for (const PlaneInfo& p : planes)
        total += p.area;
    const float threshold = largeRegionThreshold(total);
    planes.erase(std::remove_if(planes.begin(), planes.end(),
                                [threshold](const PlaneInfo& p) { return p.area < threshold; }),
                 planes.end());
}

void MeshLevel::mergePlanes(std::vector<PlaneInfo>& planes)
{
    for (size_t i = 0; i < planes.size(); ++i) {
        if (!(planes[i].area > 0.0f))
            continue;
        for (size_t j = i + 1; j < planes.size(); ++j) {
            if (!(planes[j].area > 0.0f))
                continue;
            const Plane& a = planes[i].plane;
            const Plane& b = planes[j].plane;
            if (a.normal.dotProduct(b.normal) > kSameDirection &&
                std::fabs(a.d - b.d) < kSameOffset) {
                planes[i].area += planes[j].area;
                planes[j].area = 0.0f;
            }
        }
    }
    sortByAreaDescending(planes);
    auto cut = std::find_if(planes.begin(), planes.end(),
                            [](const PlaneInfo& p) { return !(p.area > 0.0f); });
    planes.erase(cut, planes.end());
}

unsigned MeshLevel::findLevelPlane(const HalfEdgeMesh& mesh, std::vector<PlaneInfo>& planes)
{
    for (PlaneInfo& p : planes) {
        if (p.plane.normal.z < kFacingDown)
            p.area *= kDownBonus;
    }

    // "Larger by more than 5 %, else pointing further down" is not transitive,
    // so it cannot drive a sort directly. Sort by area, then cut the list into
    // runs that lie within 5 % of their largest member and order each run by
    // normal z. Every pair that differs by more than 5 % keeps the larger one
    // first; every pair inside a run is ordered by how far it points down.
    sortByAreaDescending(planes);
    for (size_t begin = 0; begin < planes.size();) {
        const float leader = planes[begin].area;
        size_t end = begin + 1;
        while (end < planes.size() && planes[end].area * kAreaTolerance >= leader)
            ++end;
        std::stable_sort(planes.begin() + static_cast<std::ptrdiff_t>(begin),
                         planes.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const PlaneInfo& a, const PlaneInfo& b) {
                             return sortDown(a.plane.normal.z) < sortDown(b.plane.normal.z);
                         });
        begin = end;
    }

    const std::vector<Vector3>& vertexs = mesh.vertexs();
    for (size_t i = 0; i < planes.size(); ++i) {
        const Plane& plane = planes[i].plane;
        const bool anyInFront = std::any_of(vertexs.begin(), vertexs.end(), [&plane](const Vector3& v) {
            return plane.normal.dotProduct(v) + plane.d > kInFront;
        });
        if (!anyInFront)
            return static_cast<unsigned>(i);
    }
    return noPlane;
}

} // namespace bvmesh
