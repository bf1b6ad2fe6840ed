#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "bvmesh/Vector3.h"

namespace bvmesh {

// Detector of cylindrical holes in one mesh. It is bound by reference to the
// mesh's arrays and to the set and vector that receive the result, and lives
// for one run only.
class MeshHole {
public:
    MeshHole(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
             std::set<int>& holeFaces, Vector3& axis);
    ~MeshHole();

    MeshHole(const MeshHole&) = delete;
    MeshHole& operator=(const MeshHole&) = delete;

    // True when detection ran (also when no hole was found); the bound set then
    // holds the faces of the holes and the bound axis their main direction.
    bool findHoles();

private:
    const std::vector<Vector3>& m_vertices;
    const std::vector<uint32_t>& m_indices;
    std::set<int>& m_holeFaces;
    Vector3& m_axis;
    size_t m_vertexCount;
    size_t m_faceCount;
};

}  // namespace bvmesh
