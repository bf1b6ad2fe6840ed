#pragma once

#include "bvmesh/Vector3.h"
#include "bvrepair/Box3.h"
#include "bvrepair/Face.h"

namespace bvrepair {

// Tests between faces of the repair mesh. The face pair test is exact for
// the float corners as stored and judges a pair alike whichever face comes
// first. Faces that meet properly along a common edge or at a common corner
// are not reported.
// What the face pair test reads of a face it tests many others against,
// worked out once: its vertex indices, its corners and the terms of its
// plane. The face must not change while the record is in use.
struct PairQuery {
    explicit PairQuery(const Face& face);
    const Face* face;
    int corners[3];
    double point[3][3];
    // The plane's minors of (P1 - P0, P2 - P0) and the sums of their
    // products' magnitudes, which bound the rounding of a side test.
    double minor[3];
    double magnitude[3];
};

class Intersect {
public:
    // isFaceFaceIntersection with the first face's record made ahead: the
    // same verdict, for a face met by many others.
    static bool isFaceFaceIntersection(const PairQuery& f1, const Face& f2, bool& overlap);
    // True when the faces' common part reaches inside one of them, past the
    // sides and corners of both: faces crossing, one poking through the
    // other, a corner resting inside the other face, faces in one plane
    // lying partly on each other. Sides that only touch or cross, a corner
    // on a side, the common corner or side itself do not count. overlap is
    // set when they lie on each other in one plane (for faces without
    // common corners: whenever all their corners lie in one plane).
    static bool isFaceFaceIntersection(Face& f1, Face& f2, bool& overlap);
    // The faces share an edge and their far corners do not lie in one
    // plane with it, or a single corner with the other corners of one face
    // strictly on one side of the other's plane: isFaceFaceIntersection
    // finds them apart, whichever comes first. False says nothing.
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
