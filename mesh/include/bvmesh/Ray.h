#pragma once

#include "bvmesh/Vector3.h"

namespace bvmesh {

// A picking ray: origin + t * direction. The direction need not be of unit
// length; t is then in units of its length.
class Ray {
public:
    Vector3 origin;
    Vector3 direction;

    Ray() : origin(), direction() {}
    Ray(const Vector3& o, const Vector3& dir) : origin(o), direction(dir) {}

    Vector3 getPoint(float t) const { return origin + direction * t; }
    Vector3 operator*(float t) const { return getPoint(t); }
};

} // namespace bvmesh
