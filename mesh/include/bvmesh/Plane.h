#pragma once

#include "bvmesh/AABB.h"
#include "bvmesh/Vector3.h"

#include <utility>

namespace bvmesh {

// Result of Plane::getSide.
enum PlaneSide {
    SideNone = 0,
    SidePositive = 1,
    SideNegative = 2,
    SideBoth = 3,
};

// The points p with normal . p + d = 0; the positive side is where the normal
// points. The normal is stored as given, never normalised behind the caller's
// back, so distances are in units of its length until normalise() is called.
class Plane {
public:
    Vector3 normal;
    float d;

    Plane() : normal(), d(0.0f) {}
    Plane(float a, float b, float c, float offset) : normal(a, b, c), d(offset) {}
    Plane(const Vector3& n, float offset) : normal(n), d(offset) {}
    Plane(const Vector3& n, const Vector3& point) : normal(n), d(-n.dotProduct(point)) {}
    Plane(const Plane& other) = default;
    Plane& operator=(const Plane& other) = default;
    virtual ~Plane() {}

    void redefine(const Vector3& n, const Vector3& point)
    {
        normal = n;
        d = -n.dotProduct(point);
    }

    // Signed distance, in units of the normal's length.
    float getDistance(const Vector3& p) const { return normal.dotProduct(p) + d; }

    // SideNone for a point on the plane (or a NaN distance).
    PlaneSide getSide(const Vector3& p) const;
    PlaneSide getSide(const AABB& box) const;
    // A box given by centre and half size; touching the plane counts as both.
    PlaneSide getSide(const Vector3& centre, const Vector3& halfSize) const;

    // v with its component along the normal removed (exact for a unit normal).
    Vector3 projectVector(const Vector3& v) const;

    // Some point of the plane: two coordinates 1, the third solved for, on
    // the axis where the normal is not near zero.
    Vector3 getPointOnPlane() const;

    // Scales normal and d to a unit normal; returns the previous length.
    float normalise();

    // Crossing of the infinite line through p0 and p1 with the plane; false
    // (and the origin) when the line runs parallel.
    std::pair<bool, Vector3> intersectWithLine(const Vector3& p0, const Vector3& p1) const;

    bool operator==(const Plane& o) const { return normal == o.normal && d == o.d; }
    bool operator!=(const Plane& o) const { return !(*this == o); }
};

} // namespace bvmesh
