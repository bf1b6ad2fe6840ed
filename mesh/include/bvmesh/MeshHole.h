#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "bvmesh/Vector3.h"

namespace bvmesh {

// Detector of cylindrical holes in one closed mesh. It is bound by reference
// to the mesh's vertex and index arrays and to the set and vector that
// receive the result (the mesh must outlive it), and lives for one run only.
// The stages themselves are in MeshHoleDetector, behind this header.
class MeshHole {
public:
    // One face edge as an undirected line.
    struct Line {
        int minV = 0;           // smaller vertex id (the start, for border lines)
        int maxV = 0;           // larger vertex id (the end, for border lines)
        int face = 0;           // face the edge was taken from
        bool reversed = false;  // the face runs along the edge from maxV to minV
    };

    // A directed edge.
    struct Edge {
        int from = 0;
        int to = 0;
        bool operator<(const Edge& o) const { return from < o.from || (from == o.from && to < o.to); }
        bool operator==(const Edge& o) const { return from == o.from && to == o.to; }
    };

    // One detected hole axis; area (mm^2, a projected area) weighs the axis
    // when the directions of several holes are combined.
    struct Axis {
        Axis() = default;
        Axis(const Vector3& p, const Vector3& d, float r, float a) : point(p), dir(d), radius(r), area(a) {}
        Vector3 point;
        Vector3 dir;
        float radius = 0.0f;
        float area = 0.0f;
    };

    // Result of a cylinder fit (mm).
    struct Cylinder {
        Vector3 point;           // on the axis, at the height of the first fitted vertex
        Vector3 dir;             // unit axis direction
        float radius = 0.0f;
        float length = 0.0f;     // extent of the fitted vertices along dir
        float deviation = 0.0f;  // largest radial deviation from radius
    };

    MeshHole(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
             std::set<int>& holeFaces, Vector3& holeDir);
    ~MeshHole();

    MeshHole(const MeshHole&) = delete;
    MeshHole& operator=(const MeshHole&) = delete;

    // True when detection ran to its end, also when no hole was found: the
    // bound set then holds the hole faces and the bound vector the main hole
    // direction ((0, 0, -1) when there is none). False for a mesh whose edges
    // do not pair up, one whose faces are not consistently oriented or one
    // with indices outside its vertex array; the set and vector are then left
    // as they were. Never throws.
    bool findHoles();

private:
    const std::vector<Vector3>& m_vertices;
    const std::vector<uint32_t>& m_indices;
    std::set<int>& m_holeFaces;
    Vector3& m_holeDir;
    int m_vertexCount;
    int m_faceCount;
};

}  // namespace bvmesh
