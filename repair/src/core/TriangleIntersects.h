#pragma once

#include <cmath>
#include <utility>

namespace bvrepair {

// Moeller's triangle-triangle test with intersection line, in a variant
// with tolerances of its own and special cases for corners or edges that lie
// in the other triangle's plane, plus two coplanar tests used by the pair
// test for faces sharing one corner. V is a three-float point with
// operator[], dotProduct and crossProduct (bvmesh::Vector3).
//
// Normals passed in are unit normals; plane distances and 2D determinants
// are single precision, compared against the tolerances in double.
template <typename V>
class TriangleIntersects {
public:
    // Plane distances below this count as 0.
    static constexpr double kPlaneEps = 1e-8;
    // Margin of the 2D edge-edge crossing: touching at an end does not cross.
    static constexpr double kEdgeMargin = 1e-8;
    // |N1 . N2| above this: the planes are parallel.
    static constexpr double kParallelCos = 0.99999;

    // Drops the axis of the largest normal component (ties as below).
    static void projectionAxes(const V& N, int& i0, int& i1)
    {
        const float ax = std::fabs(N[0]);
        const float ay = std::fabs(N[1]);
        const float az = std::fabs(N[2]);
        if (ax > ay) {
            if (ax > az) {
                i0 = 1;
                i1 = 2;
            } else {
                i0 = 0;
                i1 = 1;
            }
        } else {
            if (az > ay) {
                i0 = 0;
                i1 = 1;
            } else {
                i0 = 0;
                i1 = 2;
            }
        }
    }

    // P strictly inside U0 U1 U2 in the projection; edges and corners are outside.
    static bool pointInTriStrict(const V& P, const V& U0, const V& U1, const V& U2, int i0, int i1)
    {
        const float d0 = edgeSide(P, U0, U1, i0, i1);
        const float d1 = edgeSide(P, U1, U2, i0, i1);
        const float d2 = edgeSide(P, U2, U0, i0, i1);
        return d0 * d1 > 0.0f && d0 * d2 > 0.0f;
    }

    // Proper crossing of edges V0V1 and U0U1 in the projection, with a margin
    // so that touching ends, parallel and collinear edges do not cross.
    static bool edgeEdgeCross(const V& V0, const V& V1, const V& U0, const V& U1, int i0, int i1)
    {
        const float Ax = V1[i0] - V0[i0];
        const float Ay = V1[i1] - V0[i1];
        const float Bx = U0[i0] - U1[i0];
        const float By = U0[i1] - U1[i1];
        const float Cx = V0[i0] - U0[i0];
        const float Cy = V0[i1] - U0[i1];
        const double f = Ay * Bx - Ax * By;
        const double d = By * Cx - Bx * Cy;
        const double e = Ax * Cy - Ay * Cx;
        if (f > 0.0) {
            return d >= kEdgeMargin && d <= f - kEdgeMargin && e >= kEdgeMargin && e <= f - kEdgeMargin;
        }
        if (f < 0.0) {
            return d >= f + kEdgeMargin && d <= -kEdgeMargin && e >= f + kEdgeMargin && e <= -kEdgeMargin;
        }
        return false;
    }

    static bool edge_against_tri_edge(const V& V0, const V& V1, const V& U0, const V& U1, const V& U2,
                                      int i0, int i1)
    {
        return edgeEdgeCross(V0, V1, U0, U1, i0, i1) || edgeEdgeCross(V0, V1, U1, U2, i0, i1) ||
               edgeEdgeCross(V0, V1, U2, U0, i0, i1);
    }

    // Both triangles lie in the plane with normal N.
    static bool coplanar_tri_tri(const V& N, const V& V0, const V& V1, const V& V2, const V& U0,
                                 const V& U1, const V& U2)
    {
        int i0 = 0;
        int i1 = 1;
        projectionAxes(N, i0, i1);
        if (edge_against_tri_edge(V0, V1, U0, U1, U2, i0, i1) ||
            edge_against_tri_edge(V1, V2, U0, U1, U2, i0, i1) ||
            edge_against_tri_edge(V2, V0, U0, U1, U2, i0, i1)) {
            return true;
        }
        return pointInTriStrict(V0, U0, U1, U2, i0, i1) || pointInTriStrict(U0, V0, V1, V2, i0, i1);
    }

    // Edge P0P1 in the plane of triangle U (normal N).
    static bool coplanar_edge_tri(const V& P0, const V& P1, const V& U0, const V& U1, const V& U2,
                                  const V& N)
    {
        int i0 = 0;
        int i1 = 1;
        projectionAxes(N, i0, i1);
        return edge_against_tri_edge(P0, P1, U0, U1, U2, i0, i1) ||
               pointInTriStrict(P0, U0, U1, U2, i0, i1) || pointInTriStrict(P1, U0, U1, U2, i0, i1);
    }

    // Edges P0P1 and Q0Q1 and triangle T in one plane (normal N). P0 is a
    // corner of T wherever this is used, so only P1 is tested against T.
    static bool coplanar_edge_edge(const V& P0, const V& P1, const V& Q0, const V& Q1, const V& T0,
                                   const V& T1, const V& T2, const V& N)
    {
        int i0 = 0;
        int i1 = 1;
        projectionAxes(N, i0, i1);
        return edgeEdgeCross(P0, P1, Q0, Q1, i0, i1) || pointInTriStrict(P1, T0, T1, T2, i0, i1);
    }

    // Interval of one triangle on the intersection line (projected onto one
    // axis) and its two end points. Returns true only when all three
    // distances are 0 (coplanar), in which case nothing is written.
    static bool compute_intervals_isectline(const V& VERT0, const V& VERT1, const V& VERT2, float VV0,
                                            float VV1, float VV2, float D0, float D1, float D2,
                                            float D0D1, float D0D2, float& isect0, float& isect1,
                                            V& isectpoint0, V& isectpoint1)
    {
        if (D0D1 > 0.0f) {
            // D0 and D1 on one side, D2 on the other or on the plane.
            isect2(VERT2, VERT0, VERT1, VV2, VV0, VV1, D2, D0, D1, isect0, isect1, isectpoint0, isectpoint1);
        } else if (D0D2 > 0.0f) {
            isect2(VERT1, VERT0, VERT2, VV1, VV0, VV2, D1, D0, D2, isect0, isect1, isectpoint0, isectpoint1);
        } else if (D1 * D2 > 0.0f || D0 != 0.0f) {
            isect2(VERT0, VERT1, VERT2, VV0, VV1, VV2, D0, D1, D2, isect0, isect1, isectpoint0, isectpoint1);
        } else if (D1 != 0.0f) {
            isect2(VERT1, VERT0, VERT2, VV1, VV0, VV2, D1, D0, D2, isect0, isect1, isectpoint0, isectpoint1);
        } else if (D2 != 0.0f) {
            isect2(VERT2, VERT0, VERT1, VV2, VV0, VV1, D2, D0, D1, isect0, isect1, isectpoint0, isectpoint1);
        } else {
            return true;
        }
        return false;
    }

    // N1, N2: unit normals of V and U. With wantLine the end points of the
    // intersection segment are written when the result is true.
    static bool tri_tri_intersect_with_isectline(const V& V0, const V& V1, const V& V2, const V& N1,
                                                 const V& U0, const V& U1, const V& U2, const V& N2,
                                                 bool& coplanar, V& point1, V& point2, bool wantLine)
    {
        const float n1v0 = N1.dotProduct(V0);
        float du0 = zeroSmall(N1.dotProduct(U0) - n1v0);
        float du1 = zeroSmall(N1.dotProduct(U1) - n1v0);
        float du2 = zeroSmall(N1.dotProduct(U2) - n1v0);
        const float du0du1 = du0 * du1;
        const float du0du2 = du0 * du2;
        if (du0du1 > 0.0f && du0du2 > 0.0f) {
            return false;
        }
        const float n2u0 = N2.dotProduct(U0);
        float dv0 = zeroSmall(N2.dotProduct(V0) - n2u0);
        float dv1 = zeroSmall(N2.dotProduct(V1) - n2u0);
        float dv2 = zeroSmall(N2.dotProduct(V2) - n2u0);
        const float dv0dv1 = dv0 * dv1;
        const float dv0dv2 = dv0 * dv2;
        if (dv0dv1 > 0.0f && dv0dv2 > 0.0f) {
            return false;
        }

        const int zeroV = (dv0 == 0.0f) + (dv1 == 0.0f) + (dv2 == 0.0f);
        const int zeroU = (du0 == 0.0f) + (du1 == 0.0f) + (du2 == 0.0f);
        if (zeroV == 3 || zeroU == 3) {
            coplanar = true;
            return coplanar_tri_tri(N1, V0, V1, V2, U0, U1, U2);
        }
        if (std::fabs(static_cast<double>(N1.dotProduct(N2))) > kParallelCos) {
            if (zeroV > 0 || zeroU > 0) {
                coplanar = true;
                return coplanar_tri_tri(N1, V0, V1, V2, U0, U1, U2);
            }
            return false;
        }

        // An edge lying in the other plane.
        if (zeroV == 2) {
            if (dv0 == 0.0f && dv1 == 0.0f) {
                return coplanar_edge_tri(V0, V1, U0, U1, U2, N2);
            }
            if (dv1 == 0.0f && dv2 == 0.0f) {
                return coplanar_edge_tri(V1, V2, U0, U1, U2, N2);
            }
            return coplanar_edge_tri(V2, V0, U0, U1, U2, N2);
        }
        if (zeroU == 2) {
            if (du0 == 0.0f && du1 == 0.0f) {
                return coplanar_edge_tri(U0, U1, V0, V1, V2, N1);
            }
            if (du1 == 0.0f && du2 == 0.0f) {
                return coplanar_edge_tri(U1, U2, V0, V1, V2, N1);
            }
            return coplanar_edge_tri(U2, U0, V0, V1, V2, N1);
        }

        // A single corner lying in the other plane, strictly inside the other triangle.
        if (zeroV == 1) {
            const V& P = dv0 == 0.0f ? V0 : (dv1 == 0.0f ? V1 : V2);
            int i0 = 0;
            int i1 = 1;
            projectionAxes(N2, i0, i1);
            if (pointInTriStrict(P, U0, U1, U2, i0, i1)) {
                return true;
            }
        }
        if (zeroU == 1) {
            const V& P = du0 == 0.0f ? U0 : (du1 == 0.0f ? U1 : U2);
            int i0 = 0;
            int i1 = 1;
            projectionAxes(N1, i0, i1);
            if (pointInTriStrict(P, V0, V1, V2, i0, i1)) {
                return true;
            }
        }

        // Direction of the intersection line; project onto its largest axis.
        const V D = N1.crossProduct(N2);
        int index = 0;
        float maxc = std::fabs(D[0]);
        if (std::fabs(D[1]) > maxc) {
            maxc = std::fabs(D[1]);
            index = 1;
        }
        if (std::fabs(D[2]) > maxc) {
            index = 2;
        }

        float isectA[2] = {0.0f, 0.0f};
        float isectB[2] = {0.0f, 0.0f};
        V pointA1, pointA2, pointB1, pointB2;
        coplanar = compute_intervals_isectline(V0, V1, V2, V0[index], V1[index], V2[index], dv0, dv1, dv2,
                                               dv0dv1, dv0dv2, isectA[0], isectA[1], pointA1, pointA2);
        coplanar = compute_intervals_isectline(U0, U1, U2, U0[index], U1[index], U2[index], du0, du1, du2,
                                               du0du1, du0du2, isectB[0], isectB[1], pointB1, pointB2);

        int smallest1 = 0;
        int smallest2 = 0;
        if (isectA[0] > isectA[1]) {
            std::swap(isectA[0], isectA[1]);
            smallest1 = 1;
        }
        if (isectB[0] > isectB[1]) {
            std::swap(isectB[0], isectB[1]);
            smallest2 = 1;
        }
        // Intervals that only touch do not count.
        if (isectB[0] >= isectA[1] || isectA[0] >= isectB[1]) {
            return false;
        }
        if (!wantLine) {
            return true;
        }

        if (isectB[0] < isectA[0]) {
            point1 = smallest1 == 0 ? pointA1 : pointA2;
            if (isectB[1] < isectA[1]) {
                point2 = smallest2 == 0 ? pointB2 : pointB1;
            } else {
                point2 = smallest1 == 0 ? pointA2 : pointA1;
            }
        } else {
            point1 = smallest2 == 0 ? pointB1 : pointB2;
            if (isectB[1] > isectA[1]) {
                point2 = smallest1 == 0 ? pointA2 : pointA1;
            } else {
                point2 = smallest2 == 0 ? pointB2 : pointB1;
            }
        }
        return true;
    }

private:
    static float zeroSmall(float d) { return std::fabs(static_cast<double>(d)) < kPlaneEps ? 0.0f : d; }

    // Signed side of P against the directed edge S->E in the projection.
    static float edgeSide(const V& P, const V& S, const V& E, int i0, int i1)
    {
        const float a = E[i1] - S[i1];
        const float b = -(E[i0] - S[i0]);
        const float c = -a * S[i0] - b * S[i1];
        return a * P[i0] + b * P[i1] + c;
    }

    // Interval ends where the edges from VTX0 to VTX1 and to VTX2 cross the
    // other plane; VTX0 is the corner alone on its side.
    static void isect2(const V& VTX0, const V& VTX1, const V& VTX2, float VV0, float VV1, float VV2,
                       float D0, float D1, float D2, float& isect0, float& isect1, V& isectpoint0,
                       V& isectpoint1)
    {
        float tmp = D0 / (D0 - D1);
        isect0 = VV0 + (VV1 - VV0) * tmp;
        isectpoint0 = VTX0 + (VTX1 - VTX0) * tmp;
        tmp = D0 / (D0 - D2);
        isect1 = VV0 + (VV2 - VV0) * tmp;
        isectpoint1 = VTX0 + (VTX2 - VTX0) * tmp;
    }
};

}  // namespace bvrepair
