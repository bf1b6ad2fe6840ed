#pragma once

#include "bvmesh/Vector3.h"

namespace bvrepair {

// Small geometric helpers on single-precision points (mm).
class Util {
public:
    // Barycentric weights (of a, b, c) of p, measured along the triangle's
    // normal, so p is judged by its projection onto the triangle's plane. A
    // triangle of (almost) no area gives one third each.
    static bvmesh::Vector3 getBaryCoordInATriangle(const bvmesh::Vector3& p, const bvmesh::Vector3& a,
                                                   const bvmesh::Vector3& b, const bvmesh::Vector3& c);
    // All three weights >= 0: edges and corners count as inside.
    static bool isPointInTriangle(const bvmesh::Vector3& p, const bvmesh::Vector3& a,
                                  const bvmesh::Vector3& b, const bvmesh::Vector3& c);
    // Where the line through p along n meets the plane through q with normal n.
    // n must not be zero.
    static bvmesh::Vector3 getMapPntOnPlane(bvmesh::Vector3 p, const bvmesh::Vector3& q,
                                            const bvmesh::Vector3& n);
    // p lies within tolerance of segment ab and its foot lies on the segment;
    // false for a segment shorter than 0.001.
    static bool isPointInSegment(const bvmesh::Vector3& p, const bvmesh::Vector3& a,
                                 const bvmesh::Vector3& b, float tolerance);
    // p1 and p2 strictly on the same side of line ab.
    static bool isPntInSameSide(const bvmesh::Vector3& a, const bvmesh::Vector3& b,
                                const bvmesh::Vector3& p1, const bvmesh::Vector3& p2);
    // Cosine of the angle at O between O->A and O->B; 0 for a zero-length arm.
    static double getCosofAngleAOB(const bvmesh::Vector3& A, const bvmesh::Vector3& O,
                                   const bvmesh::Vector3& B);
};

}  // namespace bvrepair
