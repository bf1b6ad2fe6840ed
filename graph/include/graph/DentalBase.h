#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "bvmesh/HalfEdgeMesh.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"

namespace graph {

struct DentalBaseParam {
    float baseHeight = 5.0f;  // mm beyond the model's extent
    int direction = 0;        // 0 automatic, 1 up, anything else down
    bool optimise = false;
};

// Boundary half-edges of one open rim, in walking order.
using DentalLoop = std::vector<unsigned>;

// Closes an open dental scan into a solid: straight walls from every rim to a
// flat base plane beyond the model, each wall ring closed by a flat floor.
class DentalMakeBase {
public:
    // False (output untouched) when no rim of at least 25 mm is left.
    // defective is set when small rims were left open or a rim could not be
    // closed (a loop that does not come back to its start, a floor the
    // triangulator rejected): such a base must not pass as clean.
    bool makeBase(const std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& model,
                  const DentalBaseParam& param, const std::shared_ptr<bvmesh::Mesh>& output,
                  bvmesh::Vector3& baseCentre, bvmesh::Vector3& baseDirection, bool& defective);

    std::vector<DentalLoop> findHoles();
    DentalLoop findHole(unsigned start, std::set<unsigned>& visited);
    unsigned findNextHoleEdge(unsigned vertex, const std::set<unsigned>& visited) const;
    bool removeSmallHoles(std::vector<DentalLoop>& loops, float limit) const;
    bool getHoleDirection(const std::vector<DentalLoop>& loops) const;
    static void calcRangeZ(const std::vector<bvmesh::Vector3>& vertices, float& minimum, float& maximum);
    // False when the floor could not be triangulated.
    bool addBase(const DentalLoop& loop, float baseZ, std::vector<bvmesh::Vector3>& vertices,
                 std::vector<uint32_t>& indices) const;

    const bvmesh::HalfEdgeMesh* mesh() const { return m_mesh.get(); }

private:
    std::vector<bvmesh::Vector3> m_vertices;  // placed vertices of the current call
    std::vector<bvmesh::Vector3> m_shrunk;    // output vertices the mesh refers to after shrinking
    std::unique_ptr<bvmesh::HalfEdgeMesh> m_mesh;
    bvmesh::Vector3 m_apex;  // centroid of the placed vertices, apex of the direction test
    bool m_brokenLoop = false;
};

// Clean-up and rim smoothing of an open scan before its base is built.
class DentalOptimize {
public:
    static void removeIsolatedFacets(bvmesh::HalfEdgeMesh& mesh);
    static std::vector<std::vector<unsigned>> getFacetParts(const bvmesh::HalfEdgeMesh& mesh);
    static void smoothConcaveEdges(bvmesh::HalfEdgeMesh& mesh, DentalLoop& loop);
    static void smoothXySharpEdges(bvmesh::HalfEdgeMesh& mesh, DentalLoop& loop);

    // Scores of a corner (a, b); FLOAT_MAX for a corner that must not be filled.
    static float estimateFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b, float limit);
    static float estimateFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b);
    // False when the ear or the neighbouring facet is degenerate.
    static bool estimateFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b, bool side, float& dihedral,
                               float& apex, float& deviation);
    static float getEdgeAngle(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b);
    static float getEdgeXyAngle(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b);
    static bool isInsideOutFacets(const bvmesh::HalfEdgeMesh& mesh, unsigned a, unsigned b);
    // Deviation limit of notch filling: (perimeter / entries clamped to 50..1000)^3.
    static float notchLimit(const bvmesh::HalfEdgeMesh& mesh, const DentalLoop& loop);
    static float loopPerimeter(const bvmesh::HalfEdgeMesh& mesh, const DentalLoop& loop);

private:
    template <class Score>
    static void fillEars(bvmesh::HalfEdgeMesh& mesh, DentalLoop& loop, Score score);
};

}  // namespace graph
