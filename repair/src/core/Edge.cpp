#include "bvrepair/Edge.h"

#include <algorithm>

namespace bvrepair {

Edge::Edge(std::vector<bvmesh::Vector3>* positions, int a, int b)
    : m_v1(std::min(a, b)), m_v2(std::max(a, b)), m_positions(positions)
{
    m_adjFaces.reserve(2);
}

Edge::Edge(const Edge& other, int a, int b) : Edge(other.m_positions, a, b) {}

void Edge::addAdjFace(unsigned face)
{
    if (std::find(m_adjFaces.begin(), m_adjFaces.end(), face) == m_adjFaces.end()) {
        m_adjFaces.push_back(face);
    }
}

}  // namespace bvrepair
