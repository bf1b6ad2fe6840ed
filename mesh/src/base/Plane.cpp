/*
 * Answers side, projection and intersection queries for the plane where normal · p + d = 0;
 * projectVector relies on a unit normal, which normalise() provides.
 */
#include "bvmesh/Plane.h"

#include <cmath>

namespace bvmesh {

PlaneSide Plane::getSide(const Vector3& p) const
{
    const float s = getDistance(p);
    if (s < 0.0f)
        return SideNegative;
    if (s > 0.0f)
        return SidePositive;
    return SideNone;
}

PlaneSide Plane::getSide(const AABB& box) const
{
    return getSide(box.getCenter(), box.getHalfSize());
}

PlaneSide Plane::getSide(const Vector3& centre, const Vector3& halfSize) const
{
    const float s = getDistance(centre);
    // Largest distance of a box corner from the centre along the normal.
    const float r = std::fabs(normal.x * halfSize.x) + std::fabs(normal.y * halfSize.y)
        + std::fabs(normal.z * halfSize.z);
    // A box that just touches the plane counts as SideBoth: with normal (0,0,1) and half size
    // (1,2,3), r is 3, so distance 3 gives SideBoth and 3.5 SidePositive.
    if (s < -r)
        return SideNegative;
    if (s > r)
        return SidePositive;
    return SideBoth;
}

Vector3 Plane::projectVector(const Vector3& v) const
{
    return v - normal * normal.dotProduct(v);
}

Vector3 Plane::getPointOnPlane() const
{
    // Two coordinates are fixed at 1 and the third is solved for, dividing by a component that is
    // not near zero: normal (0,0,1) with d = -5 gives (1,1,5).
    if (std::fabs(normal.x) > 0.001f)
        return Vector3(-(normal.y + normal.z + d) / normal.x, 1.0f, 1.0f);
    if (std::fabs(normal.y) > 0.001f)
        return Vector3(1.0f, -(normal.x + normal.z + d) / normal.y, 1.0f);
    return Vector3(1.0f, 1.0f, -(normal.x + normal.y + d) / normal.z);
}

float Plane::normalise()
{
    const float len = normal.length();
    if (len > 0.0f) {
        const float inv = 1.0f / len;
        normal *= inv;
        // Scaling d along with the normal keeps the plane where it was.
        d *= inv;
    }
    return len;
}

std::pair<bool, Vector3> Plane::intersectWithLine(const Vector3& p0, const Vector3& p1) const
{
    const Vector3 u = (p1 - p0).normalisedCopy();
    const float t = normal.dotProduct(u);
    if (t > -0.0001f && t < 0.0001f)
        return {false, Vector3::zero};
    // The line is unbounded, so s may be negative or reach past p1.
    const float s = -(normal.dotProduct(p0) + d) / t;
    return {true, p0 + u * s};
}

} // namespace bvmesh
