#pragma once

#include <vector>

#include "bvmesh/Vector3.h"
#include "bvrepair/SmallIdList.h"

namespace bvrepair {

// One vertex of the repair topology. The position lives in the repair mesh's
// position copy; the record knows its index there.
class Vertex {
public:
    enum Flag {
        FLAG_VISITED = 0x1,
    };

    Vertex() = default;
    Vertex(std::vector<bvmesh::Vector3>* positions, unsigned index, int id);
    Vertex(const Vertex& other) = default;
    Vertex& operator=(const Vertex& other) = default;
    // Moves keep the lists' storage: growing a record list does not copy them.
    Vertex(Vertex&& other) noexcept = default;
    Vertex& operator=(Vertex&& other) noexcept = default;

    // Rebinds the record to a position and clears its flags; the adjacency
    // lists stay as they are.
    void init(std::vector<bvmesh::Vector3>* positions, unsigned index);

    // Range-tested position of the vertex.
    const bvmesh::Vector3& position() const;

    bool isVisited() const { return (m_flags & FLAG_VISITED) != 0; }
    void setVisited(bool on) { m_flags = on ? (m_flags | FLAG_VISITED) : (m_flags & ~FLAG_VISITED); }

    // Each id is kept once.
    void addAdjFace(unsigned face);
    void addAdjEdge(unsigned edge);

    int m_id = -1;
    unsigned m_index = static_cast<unsigned>(-1);
    int m_flags = 0;
    // Six is the valence of a vertex inside a regular triangulation.
    using IdList = SmallIdList<6>;

    IdList m_adjEdges;  // edges ending at this vertex
    IdList m_adjFaces;  // live faces with this vertex as a corner
    std::vector<bvmesh::Vector3>* m_positions = nullptr;  // not owned
};

}  // namespace bvrepair
