/*
 * Holds a vertex as an index into a position list reached by pointer, so coordinates are looked up
 * afresh on each call.
 */
#include "bvrepair/Vertex.h"

#include <stdexcept>

#include "IdList.h"

namespace bvrepair {

Vertex::Vertex(std::vector<bvmesh::Vector3>* positions, unsigned index, int id)
    : m_id(id), m_index(index), m_positions(positions)
{
}

void Vertex::init(std::vector<bvmesh::Vector3>* positions, unsigned index)
{
    // The id and the adjacency lists keep their contents.
    m_positions = positions;
    m_index = index;
    m_flags = 0;
}

const bvmesh::Vector3& Vertex::position() const
{
    if (m_positions == nullptr) {
        throw std::out_of_range("vertex without positions");
    }
    // An index past the end also throws std::out_of_range.
    return m_positions->at(m_index);
}

void Vertex::addAdjFace(unsigned face) { addOnce(m_adjFaces, face); }

void Vertex::addAdjEdge(unsigned edge) { addOnce(m_adjEdges, edge); }

}  // namespace bvrepair
