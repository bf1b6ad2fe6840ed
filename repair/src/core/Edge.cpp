/*
 * Builds mesh edges whose two vertex ids are stored smaller first, so a-b and b-a describe the
 * same edge.
 */
#include "bvrepair/Edge.h"

#include <algorithm>

#include "IdList.h"

namespace bvrepair {

Edge::Edge(std::vector<bvmesh::Vector3>* positions, int a, int b)
    : m_v1(std::min(a, b)), m_v2(std::max(a, b)), m_positions(positions)
{
}

Edge::Edge(const Edge& other, int a, int b) : Edge(other.m_positions, a, b) {}

void Edge::addAdjFace(unsigned face) { addOnce(m_adjFaces, face); }

}  // namespace bvrepair
