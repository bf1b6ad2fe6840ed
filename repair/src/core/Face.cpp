/*
 * Measures one triangle from its three corner ids and a position list held by pointer, and finds
 * its sides and corners by id. The normal, area, girth and box are stored in the face, so they go
 * stale when a corner or position changes. Side k joins corner k to the next one, which leaves
 * corner (k + 2) % 3 opposite.
 */
#include "bvrepair/Face.h"

#include <stdexcept>

#include "IdList.h"

namespace bvrepair {

Face::Face(std::vector<bvmesh::Vector3>* positions, int a, int b, int c) : m_positions(positions)
{
    m_corners[0] = a;
    m_corners[1] = b;
    m_corners[2] = c;
}

void Face::throwWithoutPositions()
{
    throw std::out_of_range("face without positions");
}

void Face::calNormal()
{
    const bvmesh::Vector3& p0 = corner(0);
    m_normal = (corner(1) - p0).crossProduct(corner(2) - p0);
    m_normal.normalise();
}

void Face::calArea()
{
    const bvmesh::Vector3& p0 = corner(0);
    const bvmesh::Vector3& p1 = corner(1);
    const bvmesh::Vector3& p2 = corner(2);
    // Each cross product is twice the area, so this averages two estimates: a 3-4-5 triangle gives
    // 0.25 * (12 + 12) = 6.
    m_area = 0.25f * ((p0 - p1).crossProduct(p2 - p0).length() + (p1 - p2).crossProduct(p0 - p2).length());
}

float Face::calSignedVolume(const bvmesh::Vector3& p) const
{
    const bvmesh::Vector3 a = corner(0) - p;
    const bvmesh::Vector3 b = corner(1) - p;
    const bvmesh::Vector3 c = corner(2) - p;
    // A sixth of the triple product is the volume of the tetrahedron with apex p; reversing the
    // winding flips its sign.
    return a.dotProduct(b.crossProduct(c)) * 0.16666667f;
}

void Face::calGirth()
{
    const bvmesh::Vector3& p0 = corner(0);
    const bvmesh::Vector3& p1 = corner(1);
    const bvmesh::Vector3& p2 = corner(2);
    m_girth = (p1 - p0).length() + (p2 - p1).length() + (p0 - p2).length();
}

void Face::calBBox()
{
    const bvmesh::Vector3& p0 = corner(0);
    m_box.m_min = p0;
    m_box.m_max = p0;
    for (int k = 1; k < 3; ++k) {
        m_box.m_min.makeFloor(corner(k));
        m_box.m_max.makeCeil(corner(k));
    }
}

bvmesh::Vector3 Face::getEdgeOppositePntV(int edge) const
{
    if (edge < 0) {  // unset sides hold -1
        return bvmesh::Vector3::zero;
    }
    if (edge == m_sides[0]) {
        return corner(2);
    }
    if (edge == m_sides[1]) {
        return corner(0);
    }
    if (edge == m_sides[2]) {
        return corner(1);
    }
    // An edge that is no side also gives zero, which looks the same as a corner at the origin.
    return bvmesh::Vector3::zero;
}

int Face::sideOf(int edge) const
{
    for (int k = 0; k < 3; ++k) {
        if (m_sides[k] == edge) {
            return k;
        }
    }
    return -1;
}

int Face::cornerOf(int vertex) const
{
    for (int k = 0; k < 3; ++k) {
        if (m_corners[k] == vertex) {
            return k;
        }
    }
    return -1;
}

void Face::addAdjFace(unsigned face) { addOnce(m_adjFaces, face); }

void Face::addOverlapFace(unsigned face) { addOnce(m_overlapFaces, face); }

void Face::addInterSectFace(int face) { addOnce(m_intersectFaces, face); }

}  // namespace bvrepair
