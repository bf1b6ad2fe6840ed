#include "Intersect.h"

#include <cmath>
#include <cstdio>

#include "TriangleIntersects.h"

namespace bvrepair {

namespace {

using Tri = TriangleIntersects<bvmesh::Vector3>;

// |N1 . N2| above this: two faces over a common edge may be folded flat.
constexpr double kFoldCos = 0.999;
// Plane distances below this count as 0 where faces share corners.
constexpr double kSharedEps = 5e-8;
// Determinant limit of the ray-triangle test.
constexpr double kRayEps = 1e-8;

float zeroSmall(float d) { return std::fabs(static_cast<double>(d)) < kSharedEps ? 0.0f : d; }

Box3 boxOf(const Face& face)
{
    Box3 box;
    box.m_min = face.corner(0);
    box.m_max = box.m_min;
    for (int k = 1; k < 3; ++k) {
        box.m_min.makeFloor(face.corner(k));
        box.m_max.makeCeil(face.corner(k));
    }
    return box;
}

bool withinOnAxis(const Box3& box, const bvmesh::Vector3& p, std::size_t axis)
{
    return p[axis] >= box.m_min[axis] && p[axis] <= box.m_max[axis];
}

// The distances of the free corners of faces sharing one corner S,
// f1 = (S, A1, B1) and f2 = (S, A2, B2), from the other face's plane: dA1,
// dB1 from f2's, dA2, dB2 from f1's. The same four whichever face is f1.
void sideDistances(const Face& f1, const Face& f2, int s1, int s2, float (&d)[4])
{
    const bvmesh::Vector3& N1 = f1.m_normal;
    const bvmesh::Vector3& N2 = f2.m_normal;
    const bvmesh::Vector3& A1 = f1.corner((s1 + 1) % 3);
    const bvmesh::Vector3& B1 = f1.corner((s1 + 2) % 3);
    const bvmesh::Vector3& A2 = f2.corner((s2 + 1) % 3);
    const bvmesh::Vector3& B2 = f2.corner((s2 + 2) % 3);
    const float n2w0 = N2.dotProduct(f2.corner(0));
    d[0] = zeroSmall(N2.dotProduct(A1) - n2w0);
    d[1] = zeroSmall(N2.dotProduct(B1) - n2w0);
    const float n1v0 = N1.dotProduct(f1.corner(0));
    d[2] = zeroSmall(N1.dotProduct(A2) - n1v0);
    d[3] = zeroSmall(N1.dotProduct(B2) - n1v0);
}

// One face wholly on one side of the other's plane.
bool apartAtCorner(const float (&d)[4]) { return d[0] * d[1] > 0.0f || d[2] * d[3] > 0.0f; }

// Faces sharing exactly one corner S: f1 = (S, A1, B1), f2 = (S, A2, B2).
bool oneSharedCorner(const Face& f1, const Face& f2, int s1, int s2, bool& overlap)
{
    const bvmesh::Vector3& N1 = f1.m_normal;
    const bvmesh::Vector3& N2 = f2.m_normal;
    const bvmesh::Vector3& S = f1.corner(s1);
    const bvmesh::Vector3& A1 = f1.corner((s1 + 1) % 3);
    const bvmesh::Vector3& B1 = f1.corner((s1 + 2) % 3);
    const bvmesh::Vector3& A2 = f2.corner((s2 + 1) % 3);
    const bvmesh::Vector3& B2 = f2.corner((s2 + 2) % 3);

    float d[4];
    sideDistances(f1, f2, s1, s2, d);
    if (apartAtCorner(d)) {
        return false;
    }
    const float dA1 = d[0], dB1 = d[1], dA2 = d[2], dB2 = d[3];
    if (dA1 * dB1 != 0.0f) {
        if (dA2 * dB2 == 0.0f) {
            if (dA2 == 0.0f && dB2 == 0.0f) {
                const bool hit = Tri::coplanar_edge_tri(A2, B2, f1.corner(0), f1.corner(1), f1.corner(2), N1);
                overlap = hit;
                return hit;
            }
            const bvmesh::Vector3& C = dA2 == 0.0f ? A2 : B2;
            if (Tri::coplanar_edge_edge(S, C, A1, B1, f1.corner(0), f1.corner(1), f1.corner(2), N1)) {
                return true;
            }
        }
    } else {
        if (dA1 == 0.0f && dB1 == 0.0f) {
            const bool hit = Tri::coplanar_edge_tri(A1, B1, f2.corner(0), f2.corner(1), f2.corner(2), N2);
            overlap = hit;
            return hit;
        }
        const bvmesh::Vector3& C = dA1 == 0.0f ? A1 : B1;
        if (Tri::coplanar_edge_edge(S, C, A2, B2, f2.corner(0), f2.corner(1), f2.corner(2), N2)) {
            return true;
        }
    }
    return Intersect::intersectionOfSegment2Triangle(A1, B1, f2) ||
           Intersect::intersectionOfSegment2Triangle(A2, B2, f1);
}

// Faces over a common edge with planes this far apart are not folded onto
// each other, whichever face is f1.
bool apartAtEdge(const bvmesh::Vector3& N1, const bvmesh::Vector3& N2)
{
    return std::fabs(static_cast<double>(N1.dotProduct(N2))) <= kFoldCos;
}

// Faces sharing the edge (s0, s1): only faces folded flat onto each other count.
bool twoSharedCorners(const Face& f1, const Face& f2, int s0, int s1, bool& overlap)
{
    const bvmesh::Vector3& N1 = f1.m_normal;
    const bvmesh::Vector3& N2 = f2.m_normal;
    if (apartAtEdge(N1, N2)) {
        return false;
    }
    int q1 = 0;
    while (q1 < 3 && (f1.m_corners[q1] == s0 || f1.m_corners[q1] == s1)) {
        ++q1;
    }
    int q2 = 0;
    while (q2 < 3 && (f2.m_corners[q2] == s0 || f2.m_corners[q2] == s1)) {
        ++q2;
    }
    if (q1 == 3 || q2 == 3) {
        return false;  // a face with repeated corners has no far corner
    }
    const bvmesh::Vector3& Q1 = f1.corner(q1);
    const bvmesh::Vector3& Q2 = f2.corner(q2);
    const float d1 = zeroSmall(N2.dotProduct(Q1) - N2.dotProduct(f2.corner(0)));
    const float d2 = zeroSmall(N1.dotProduct(Q2) - N1.dotProduct(f1.corner(0)));
    if (d1 != 0.0f && d2 != 0.0f) {
        return false;
    }
    const bvmesh::Vector3& S0 = f1.corner(f1.cornerOf(s0));
    const bvmesh::Vector3& S1 = f1.corner(f1.cornerOf(s1));
    const float side = (Q1 - S0).crossProduct(Q1 - S1).dotProduct((Q2 - S0).crossProduct(Q2 - S1));
    if (side > 0.0f) {
        overlap = true;
        return true;
    }
    return false;
}

// The corner matches of two faces (at most three): their places in each
// face, in the order of f1's corners. As many whichever face is f1.
int sharedCorners(const Face& f1, const Face& f2, int (&sharedIn1)[3], int (&sharedIn2)[3])
{
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (f1.m_corners[i] == f2.m_corners[j] && count < 3) {
                sharedIn1[count] = i;
                sharedIn2[count] = j;
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

bool Intersect::settledApart(const Face& f1, const Face& f2)
{
    int sharedIn1[3];
    int sharedIn2[3];
    const int count = sharedCorners(f1, f2, sharedIn1, sharedIn2);
    if (count == 2) {
        return apartAtEdge(f1.m_normal, f2.m_normal);
    }
    if (count == 1) {
        float d[4];
        sideDistances(f1, f2, sharedIn1[0], sharedIn2[0], d);
        return apartAtCorner(d);
    }
    return false;
}

bool Intersect::isFaceFaceIntersection(Face& f1, Face& f2, bool& overlap)
{
    overlap = false;
    int sharedIn1[3];
    int sharedIn2[3];
    const int count = sharedCorners(f1, f2, sharedIn1, sharedIn2);

    if (count == 3) {
        std::printf("no point-------------overlay\n");
        overlap = true;
        return true;
    }
    if (count == 2) {
        return twoSharedCorners(f1, f2, f1.m_corners[sharedIn1[0]], f1.m_corners[sharedIn1[1]], overlap);
    }
    if (count == 1) {
        return oneSharedCorner(f1, f2, sharedIn1[0], sharedIn2[0], overlap);
    }
    bvmesh::Vector3 point1;
    bvmesh::Vector3 point2;
    return Tri::tri_tri_intersect_with_isectline(f1.corner(0), f1.corner(1), f1.corner(2), f1.m_normal,
                                                 f2.corner(0), f2.corner(1), f2.corner(2), f2.m_normal,
                                                 overlap, point1, point2, true);
}

bool Intersect::intersectionOfSegment2Triangle(const bvmesh::Vector3& p0, const bvmesh::Vector3& p1,
                                               const Face& face)
{
    Box3 segment;
    segment.m_min = p0;
    segment.m_max = p0;
    segment.m_min.makeFloor(p1);
    segment.m_max.makeCeil(p1);
    // The face's box is taken from its corners, so the test does not depend
    // on a stored box being current.
    const Box3 box = boxOf(face);
    if (!segment.overlaps(box)) {
        return false;
    }
    bvmesh::Vector3 hit;
    if (!intersectionOfLine2Box(box, p0, p1 - p0, hit)) {
        return false;
    }
    if (!(withinOnAxis(segment, hit, 0) && withinOnAxis(segment, hit, 1) && withinOnAxis(segment, hit, 2))) {
        return false;
    }
    return intersectionOfLine2Triangle(face, p0, p1 - p0);
}

bool Intersect::intersectionOfLine2Triangle(const Face& face, const bvmesh::Vector3& origin,
                                            const bvmesh::Vector3& direction)
{
    bvmesh::Vector3 dir = direction;
    const float length = dir.length();
    if (length > 0.0f) {
        dir = dir / length;
    }
    const bvmesh::Vector3& P0 = face.corner(0);
    const bvmesh::Vector3 E1 = face.corner(1) - P0;
    const bvmesh::Vector3 E2 = face.corner(2) - P0;
    const bvmesh::Vector3 p = dir.crossProduct(E2);
    const float det = E1.dotProduct(p);
    const bvmesh::Vector3 s = origin - P0;
    const float u = s.dotProduct(p);
    const bvmesh::Vector3 q = s.crossProduct(E1);
    const float v = dir.dotProduct(q);

    if (static_cast<double>(det) > kRayEps) {
        if (u < 0.0f || u > det || v < 0.0f || u + v > det) {
            return false;
        }
    } else if (static_cast<double>(det) < -kRayEps) {
        if (u > 0.0f || u < det || v > 0.0f || u + v < det) {
            return false;
        }
    } else {
        return false;  // parallel to the face's plane
    }
    const float t = E2.dotProduct(q) / det;
    if (t < 0.0f || t > length) {
        return false;
    }
    // Hits on an edge or a corner of the face do not count.
    const float bu = u / det;
    const float bv = v / det;
    return bu > 0.0f && bv > 0.0f && bu + bv < 1.0f;
}

bool Intersect::intersectionOfLine2Box(const Box3& box, const bvmesh::Vector3& origin,
                                       const bvmesh::Vector3& direction, bvmesh::Vector3& hit)
{
    bool inside = true;
    bool outside[3] = {false, false, false};
    float candidate[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        if (origin[i] < box.m_min[i]) {
            candidate[i] = box.m_min[i];
            outside[i] = true;
            inside = false;
        } else if (origin[i] > box.m_max[i]) {
            candidate[i] = box.m_max[i];
            outside[i] = true;
            inside = false;
        }
    }
    if (inside) {
        hit = origin;
        return true;
    }
    float t[3];
    for (std::size_t i = 0; i < 3; ++i) {
        t[i] = (outside[i] && direction[i] != 0.0f) ? (candidate[i] - origin[i]) / direction[i] : -1.0f;
    }
    std::size_t axis = 0;
    if (t[1] > t[axis]) {
        axis = 1;
    }
    if (t[2] > t[axis]) {
        axis = 2;
    }
    if (t[axis] < 0.0f) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (i == axis) {
            hit[i] = candidate[i];
            continue;
        }
        hit[i] = origin[i] + t[axis] * direction[i];
        if (hit[i] < box.m_min[i] || hit[i] > box.m_max[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace bvrepair
