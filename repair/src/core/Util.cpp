/*
 * Plain geometry on points, with no state kept between calls: weights within a triangle,
 * projection onto a plane, closeness to a segment, side of a line and angle at a corner. The
 * inside test rests on the weights; the other functions stand alone.
 */
#include "Util.h"

#include <cmath>

namespace bvrepair {

bvmesh::Vector3 Util::getBaryCoordInATriangle(const bvmesh::Vector3& p, const bvmesh::Vector3& a,
                                              const bvmesh::Vector3& b, const bvmesh::Vector3& c)
{
    bvmesh::Vector3 n = (b - a).crossProduct(c - a);
    n.normalise();
    // Each weight is twice the signed area of the triangle that p makes with the opposite edge. n
    // follows the winding a, b, c, so a weight turns negative once p passes that edge.
    const float wa = n.dotProduct((b - p).crossProduct(c - p));
    const float wb = n.dotProduct((c - p).crossProduct(a - p));
    const float wc = n.dotProduct((a - p).crossProduct(b - p));
    const float s = wa + wb + wc;  // twice the triangle's area
    if (static_cast<double>(s) < 1e-6) {
        return bvmesh::Vector3(0.33333334f, 0.33333334f, 0.33333334f);
    }
    return bvmesh::Vector3(wa / s, wb / s, wc / s);
}

bool Util::isPointInTriangle(const bvmesh::Vector3& p, const bvmesh::Vector3& a, const bvmesh::Vector3& b,
                             const bvmesh::Vector3& c)
{
    const bvmesh::Vector3 w = getBaryCoordInATriangle(p, a, b, c);
    return w.x >= 0.0f && w.y >= 0.0f && w.z >= 0.0f;
}

bvmesh::Vector3 Util::getMapPntOnPlane(bvmesh::Vector3 p, const bvmesh::Vector3& q, const bvmesh::Vector3& n)
{
    const float d0 = n.dotProduct(p - q);
    const float d1 = n.dotProduct(p + n - q);
    if ((d0 < 0.0f) != (d1 < 0.0f)) {
        const float t = std::fabs(d0) / (std::fabs(d0) + std::fabs(d1));
        return p + n * t;
    }
    // Both heights have one sign, so the line is extended beyond p or p + n: with unit n, d0 = 2
    // and d1 = 3 give p - n * 2.
    return ((p + n) * d0 - p * d1) / (d0 - d1);
}

bool Util::isPointInSegment(const bvmesh::Vector3& p, const bvmesh::Vector3& a, const bvmesh::Vector3& b,
                            float tolerance)
{
    const bvmesh::Vector3 d = b - a;
    const bvmesh::Vector3 ap = p - a;
    const double dx = d.x, dy = d.y, dz = d.z;
    const double px = ap.x, py = ap.y, pz = ap.z;
    const double length2 = dx * dx + dy * dy + dz * dz;
    if (length2 < 1e-6) {
        return false;
    }
    // Not divided by the length, so the foot lies on the segment for 0 to length2. For a =
    // (0,0,0), b = (10,0,0), p = (3,4,0): t = 30, length2 = 100, distance2 = 25 - 9 = 16.
    const double t = dx * px + dy * py + dz * pz;
    if (t < 0.0 || t > length2) {
        return false;
    }
    const double distance2 = px * px + py * py + pz * pz - t * t / length2;
    return static_cast<double>(tolerance * tolerance) > distance2;
}

bool Util::isPntInSameSide(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& p1,
                           const bvmesh::Vector3& p2)
{
    const bvmesh::Vector3 ab = b - a;
    return ab.crossProduct(p1 - a).dotProduct(ab.crossProduct(p2 - a)) > 0.0f;
}

double Util::getCosofAngleAOB(const bvmesh::Vector3& A, const bvmesh::Vector3& O, const bvmesh::Vector3& B)
{
    bvmesh::Vector3 u = A - O;
    bvmesh::Vector3 v = B - O;
    u.normalise();
    v.normalise();
    return static_cast<double>(u.dotProduct(v));
}

}  // namespace bvrepair
