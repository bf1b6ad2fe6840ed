#include "bvmesh/MeshHole.h"

namespace bvmesh {

MeshHole::MeshHole(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                   std::set<int>& holeFaces, Vector3& axis)
    : m_vertices(vertices),
      m_indices(indices),
      m_holeFaces(holeFaces),
      m_axis(axis),
      m_vertexCount(vertices.size()),
      m_faceCount(indices.size() / 3) {}

MeshHole::~MeshHole() = default;

bool MeshHole::findHoles() {
    // No detection yet: report a completed run that found no hole, with the
    // default direction straight down.
    m_axis = Vector3(0.0f, 0.0f, -1.0f);
    return true;
}

}  // namespace bvmesh
