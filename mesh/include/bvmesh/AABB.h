#pragma once

#include "bvmesh/Vector3.h"

#include <limits>

namespace bvmesh {

// Axis-aligned float box. The corners are kept as given; nothing reorders
// them. Boxes are grown from AABB::invalid (min at the largest float, max at
// its negative) by merging points or boxes; the default box is the zero box
// at the origin, not an empty one.
class AABB {
public:
    Vector3 min;
    Vector3 max;

    constexpr AABB() : min(), max() {}
    constexpr AABB(const Vector3& minCorner, const Vector3& maxCorner) : min(minCorner), max(maxCorner) {}

    // A box is invalid only when min > max on all three axes; a box inverted
    // on one or two axes still counts as valid.
    bool isValid() const { return max.x >= min.x || max.y >= min.y || max.z >= min.z; }

    // Centre, size and half size are zero for an invalid box.
    Vector3 getCenter() const { return isValid() ? (min + max) * 0.5f : Vector3(); }
    Vector3 getSize() const { return isValid() ? max - min : Vector3(); }
    Vector3 getHalfSize() const { return isValid() ? (max - min) * 0.5f : Vector3(); }

    // Component-wise union without a validity test: merging AABB::invalid
    // changes nothing, merging into AABB::invalid yields the other box.
    void merge(const AABB& other)
    {
        min.makeFloor(other.min);
        max.makeCeil(other.max);
    }
    void merge(const Vector3& point)
    {
        min.makeFloor(point);
        max.makeCeil(point);
    }

    // The closed boxes share a point (touching faces count).
    bool intersect(const AABB& other) const;
    // This box lies inside `other` (shared faces allowed).
    bool overlap(const AABB& other) const;
    // `other` lies inside this box with the given slack; strict, so with a
    // tolerance of 0 the boxes may not share a face.
    bool contain(const AABB& other, float tolerance) const;

    void translate(const Vector3& v)
    {
        min += v;
        max += v;
    }

    static const AABB invalid;
    static const AABB zero;
};

inline constexpr AABB AABB::invalid{
    Vector3(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()),
    Vector3(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max())};
inline constexpr AABB AABB::zero{};

} // namespace bvmesh
