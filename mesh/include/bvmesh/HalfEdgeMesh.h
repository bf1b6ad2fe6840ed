#pragma once

#include <cstdint>
#include <vector>

#include "bvmesh/Vector3.h"

namespace bvmesh {

// Half-edge adjacency over a triangle mesh held as a vertex array and an
// index array (three corners per triangle). Built on demand, used and
// dropped: the vertex array is referenced, not copied, so the caller keeps it
// alive and unchanged while the half-edge mesh is in use.
//
// Half-edges 3i, 3i+1, 3i+2 belong to triangle i and follow its corner order,
// so the input winding is kept. Records are only appended or marked removed
// (nullIndex), never erased, so indices stay stable.
class HalfEdgeMesh {
public:
    static constexpr uint32_t nullIndex = 0xFFFFFFFFu;

    struct HEMVertex {
        // Half-edges starting at this vertex, in the order they were made.
        std::vector<uint32_t> edges;
    };

    struct HEMEdge {
        uint32_t to = nullIndex;     // destination vertex; null once removed
        uint32_t pair = nullIndex;   // opposite half-edge; null on a boundary
        uint32_t facet = nullIndex;  // owning triangle
        uint32_t next = nullIndex;   // next half-edge of the same triangle
    };

    struct HEMFacet {
        uint32_t edge = nullIndex;  // first half-edge; null once removed
    };

    // Each half-edge is paired with the earliest made half-edge running the
    // other way that is still unpaired once the triangles before it are in,
    // so on an edge shared by more than two triangles the triangle order
    // decides; O(n log n) time and O(n) memory on any input.
    // Trailing indices that do not make a whole triangle are ignored. A
    // triangle with a corner outside the vertex array is entered as removed
    // and counted by invalidFacetCount(), so a broken index array never leads
    // to reads outside the arrays.
    HalfEdgeMesh(const std::vector<Vector3>& vertexs, const std::vector<uint32_t>& indices);
    // The vertex array is only referenced: a temporary would be gone at once.
    HalfEdgeMesh(std::vector<Vector3>&& vertexs, const std::vector<uint32_t>& indices) = delete;

    // True when every live half-edge has an opposite and no vertex has two
    // outgoing half-edges to the same vertex; true for an empty mesh. False
    // when the index array held corners outside the vertex array.
    bool isClosedAndOriented() const;

    size_t invalidFacetCount() const { return m_invalidFacets; }

    // Unnormalised normal of the triangle owning half-edge h; its length is
    // twice the triangle's area (mm²).
    Vector3 getFacetRawNormal(unsigned h) const;

    // Appends three corners per live triangle. A triangle built from (a, b, c)
    // comes out as (b, c, a): same winding, rotated by one corner.
    void getTriIndexs(std::vector<uint32_t>& out) const;

    // Appends the vertices still used by a live triangle to out, renumbers the
    // half-edges to it and makes out the mesh's vertex array (out must outlive
    // the mesh). The outgoing lists keep the old numbering: afterwards the mesh
    // serves for reading triangles.
    void shrinkVertexs(std::vector<Vector3>& out);

    // Adds the triangle (P, S, Q) across two consecutive unpaired boundary
    // half-edges a (P to Q) and b (Q to S), pairing it with both. The new first
    // half-edge (P to S) is the new boundary. The new half-edges are not
    // entered in any outgoing list. Nothing is checked beyond index ranges.
    void addFacet(unsigned a, unsigned b, unsigned& newEdge, unsigned& newFacet);

    // Removes the triangle owning half-edge h; its neighbours become boundary
    // half-edges. Removing an already removed triangle does nothing.
    void removeFacet(unsigned h);

    // The first half-edge leaving v towards w that has no opposite yet, or null.
    // Searches v's outgoing list: linear in v's valence.
    unsigned getPairEdge(unsigned v, unsigned w) const;

    const std::vector<Vector3>& vertexs() const { return *m_vertexs; }
    const std::vector<HEMVertex>& hemVertexs() const { return m_hemVertexs; }
    const std::vector<HEMEdge>& hemEdges() const { return m_hemEdges; }
    const std::vector<HEMFacet>& hemFacets() const { return m_hemFacets; }

    // Origin of half-edge h: the destination of the half-edge before it.
    uint32_t origin(unsigned h) const;

private:
    void pairEdges(const std::vector<uint32_t>& indices);

    const std::vector<Vector3>* m_vertexs;
    std::vector<HEMVertex> m_hemVertexs;
    std::vector<HEMEdge> m_hemEdges;
    std::vector<HEMFacet> m_hemFacets;
    size_t m_invalidFacets = 0;
};

} // namespace bvmesh
