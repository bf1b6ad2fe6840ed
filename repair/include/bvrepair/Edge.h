#pragma once

#include <vector>

#include "bvmesh/Vector3.h"
#include "bvrepair/SmallIdList.h"

namespace bvrepair {

// One undirected edge of the repair topology: the smaller vertex index is
// always first, so the record never tells a face's orientation.
class Edge {
public:
    enum Flag {
        FLAG_VISITED = 0x1,
        FLAG_REMOVED = 0x2,  // no face left on the edge
    };

    Edge(std::vector<bvmesh::Vector3>* positions, int a, int b);
    // Takes the position list of other.
    Edge(const Edge& other, int a, int b);
    Edge(const Edge& other) = default;
    Edge& operator=(const Edge& other) = default;
    // Moves keep the lists' storage: growing a record list does not copy them.
    Edge(Edge&& other) noexcept = default;
    Edge& operator=(Edge&& other) noexcept = default;

    bool isVisited() const { return (m_flags & FLAG_VISITED) != 0; }
    void setVisited(bool on) { m_flags = on ? (m_flags | FLAG_VISITED) : (m_flags & ~FLAG_VISITED); }
    bool isRemoved() const { return (m_flags & FLAG_REMOVED) != 0; }
    void setRemoved(bool on) { m_flags = on ? (m_flags | FLAG_REMOVED) : (m_flags & ~FLAG_REMOVED); }

    bool hasVertex(int v) const { return m_v1 == v || m_v2 == v; }
    // The end that is not v (the first end when v is neither).
    int otherVertex(int v) const { return m_v1 == v ? m_v2 : m_v1; }
    bool joins(int a, int b) const
    {
        return (a < b) ? (m_v1 == a && m_v2 == b) : (m_v1 == b && m_v2 == a);
    }

    // The id is kept once.
    void addAdjFace(unsigned face);

    int m_id = -1;
    int m_flags = 0;
    int m_v1 = -1;  // smaller vertex index
    int m_v2 = -1;  // larger vertex index
    std::vector<bvmesh::Vector3>* m_positions = nullptr;  // not owned
    SmallIdList<2> m_adjFaces;
};

}  // namespace bvrepair
