#pragma once

#include "bvmesh/Vector3.h"
#include "bvrepair/Box3.h"
#include "bvrepair/Face.h"

namespace bvrepair {

// Exact-as-floats tests between faces of the repair mesh. Faces that meet
// properly along a common edge or at a common corner are not reported; the
// stored unit normals of the faces must be current.
class Intersect {
public:
    // True when the faces intersect. overlap is set when they lie on each
    // other in one plane (for faces without common corners: when the planes
    // were found coplanar).
    static bool isFaceFaceIntersection(Face& f1, Face& f2, bool& overlap);
    // The faces share an edge their planes are not folded over, or a
    // single corner with one face wholly on one side of the other's plane:
    // isFaceFaceIntersection finds them apart, whichever comes first. False
    // says nothing.
    static bool settledApart(const Face& f1, const Face& f2);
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
