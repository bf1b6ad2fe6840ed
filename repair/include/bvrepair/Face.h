#pragma once

#include <cstddef>
#include <vector>

#include "bvmesh/Vector3.h"
#include "bvrepair/Box3.h"
#include "bvrepair/SmallIdList.h"

namespace bvrepair {

// One triangle of the repair topology. Face ids never shift: a removed face
// stays in the list with its removed mark, and every operation skips it.
//
// A record is two cache lines, aligned to them: the first holds what the
// passes over every face read (corners, sides, area, shell, box, flags),
// the second the rest, so that such a pass touches one line per face.
class alignas(64) Face {
public:
    enum Flag {
        FLAG_VISITED = 0x1,
        FLAG_REMOVED = 0x2,
        FLAG_QUERIED = 0x80,  // already used as query face of the intersection check
    };

    Face(std::vector<bvmesh::Vector3>* positions, int a, int b, int c);
    Face(const Face& other) = default;
    Face& operator=(const Face& other) = default;
    // Moves keep the lists' storage: growing a record list does not copy them.
    Face(Face&& other) noexcept = default;
    Face& operator=(Face&& other) noexcept = default;

    // Range-tested position of corner k (0..2); an out-of-range vertex index
    // raises std::out_of_range.
    // Inline: the checks call it for every face several times over.
    const bvmesh::Vector3& corner(int k) const
    {
        if (m_positions == nullptr) {
            throwWithoutPositions();
        }
        // A negative index converts to a huge one and fails the range test too.
        return m_positions->at(static_cast<std::size_t>(static_cast<unsigned>(m_corners[k])));
    }

    // Unit normal of (P1 - P0) x (P2 - P0); a zero cross product is stored as is.
    void calNormal();
    // Mean of the half cross-product lengths taken at corner 0 and corner 2.
    void calArea();
    // det(P0 - p, P1 - p, P2 - p) / 6: positive when p lies on the side
    // opposite the normal.
    float calSignedVolume(const bvmesh::Vector3& p) const;
    void calGirth();
    void calBBox();

    // Position of the corner opposite the side with this edge id; the zero
    // vector when the edge is not one of the face's sides.
    bvmesh::Vector3 getEdgeOppositePntV(int edge) const;
    // Index (0..2) of the side with this edge id, or -1.
    int sideOf(int edge) const;
    // Index (0..2) of the corner with this vertex index, or -1.
    int cornerOf(int vertex) const;
    bool hasEqualCorners() const
    {
        return m_corners[0] == m_corners[1] || m_corners[1] == m_corners[2] ||
               m_corners[0] == m_corners[2];
    }

    bool isVisited() const { return (m_flags & FLAG_VISITED) != 0; }
    void setVisited(bool on) { m_flags = on ? (m_flags | FLAG_VISITED) : (m_flags & ~FLAG_VISITED); }
    bool isRemoved() const { return (m_flags & FLAG_REMOVED) != 0; }
    void setRemoved(bool on) { m_flags = on ? (m_flags | FLAG_REMOVED) : (m_flags & ~FLAG_REMOVED); }

    // Each id is kept once.
    void addAdjFace(unsigned face);
    void addOverlapFace(unsigned face);
    void addInterSectFace(int face);

    int m_id = -1;
    int m_corners[3];           // vertex indices in winding order
    int m_sides[3] = {-1, -1, -1};  // edge ids; side k runs from corner k to corner k+1
    float m_area = 0.0f;
    int m_shell = 0;
    Box3 m_box;
    int m_flags = 0;
    bvmesh::Vector3 m_normal;
    float m_girth = 0.0f;       // perimeter, mm
    SmallIdList<3> m_adjFaces;  // faces sharing a side
    std::vector<bvmesh::Vector3>* m_positions = nullptr;  // not owned
    // Filled by the intersection check for the few faces that cross or
    // overlap another: a pointer each in the record until then.
    SparseIdList<int> m_intersectFaces;
    SparseIdList<unsigned> m_overlapFaces;

private:
    [[noreturn]] static void throwWithoutPositions();
};

}  // namespace bvrepair
