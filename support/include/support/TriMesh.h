#pragma once

// A model's triangle mesh converted once into integer coordinates
// (0.0001 mm) with its placement applied, with its box and facet neighbours.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bvgeom/FaceAdjacency.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"

namespace support {

struct Point3i {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// Marks an empty neighbour slot.
constexpr int32_t kNoAdjacent = bvgeom::kNoAdjacentFace;

struct TriFacet {
    int32_t vertex[3] = {0, 0, 0};
    // Neighbours in the order they were found (a slot is not tied to an edge).
    int32_t adjacent[3] = {kNoAdjacent, kNoAdjacent, kNoAdjacent};
};

struct TriEdge {
    int32_t from = 0;
    int32_t to = 0;
    bool operator==(const TriEdge& o) const { return from == o.from && to == o.to; }
};

struct TriEdgeHash {
    size_t operator()(const TriEdge& e) const
    {
        return static_cast<size_t>(3 * static_cast<int64_t>(e.from) + e.to);
    }
};

class TriMesh {
public:
    using Model = std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>;

    TriMesh(const Model& model, int modelIndex);

    void convertFacets(const Model& model);
    void convertVertices(const Model& model);
    void generateAABB();
    // Links facets that run a shared edge in opposite directions, feeding each
    // facet's edges as v2→v0, v0→v1, v1→v2; facets naming a vertex at or past
    // vertexCount meet nothing.
    void generateAdjacents(size_t vertexCount);
    void makeAdjacent(int a, int b);

    int32_t m_modelIndex = -1;
    Point3i m_min;
    Point3i m_max;
    std::vector<Point3i> m_vertices;
    std::vector<TriFacet> m_facets;

private:
    void resetBox();
};

} // namespace support
