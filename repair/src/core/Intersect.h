#pragma once

#include <cstdint>

#include "bvmesh/Vector3.h"
#include "bvrepair/Box3.h"
#include "bvrepair/Face.h"

namespace bvrepair {

// What the pair tests read of a face, in one cache line: its corners'
// vertex indices and positions and its normal, copied from the face.
struct alignas(64) FaceRecord {
    int m_corners[3] = {0, 0, 0};
    bvmesh::Vector3 m_points[3];
    bvmesh::Vector3 m_normal;

    const bvmesh::Vector3& corner(int k) const { return m_points[k]; }
    int cornerOf(int vertex) const
    {
        return m_corners[0] == vertex ? 0 : m_corners[1] == vertex ? 1 : m_corners[2] == vertex ? 2 : -1;
    }
};

// Exact-as-floats tests between faces of the repair mesh. Faces that meet
// properly along a common edge or at a common corner are not reported; the
// stored unit normals of the faces must be current.
class Intersect {
public:
    // True when the faces intersect. overlap is set when they lie on each
    // other in one plane (for faces without common corners: when the planes
    // were found coplanar).
    static bool isFaceFaceIntersection(Face& f1, Face& f2, bool& overlap);
    // The same test on the faces' records: the same verdict bit for bit.
    static bool isFaceFaceIntersection(const FaceRecord& f1, const FaceRecord& f2, bool& overlap);
    // The faces share an edge their planes are not folded over, or a
    // single corner with one face wholly on one side of the other's plane:
    // isFaceFaceIntersection finds them apart, whichever comes first. False
    // says nothing.
    static bool settledApart(const FaceRecord& f1, const FaceRecord& f2);
    // The segment passes through the interior of the face; touching an edge
    // or a corner of the face does not count.
    static bool intersectionOfSegment2Triangle(const bvmesh::Vector3& p0, const bvmesh::Vector3& p1,
                                               const Face& face);
    // Ray from origin along direction, hitting the face's interior within the
    // direction's length.
    static bool intersectionOfLine2Triangle(const Face& face, const bvmesh::Vector3& origin,
                                            const bvmesh::Vector3& direction);
    // Entry point of the ray into the box (the origin itself when inside).
    static bool intersectionOfLine2Box(const Box3& box, const bvmesh::Vector3& origin,
                                       const bvmesh::Vector3& direction, bvmesh::Vector3& hit);
};

}  // namespace bvrepair
