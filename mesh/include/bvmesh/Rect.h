#pragma once

#include "bvmesh/Vector2.h"

#include <limits>

namespace bvmesh {

// Axis-aligned rectangle, corners kept as given. Unlike AABB it has no
// validity rule: an inverted rectangle simply has a negative size. Grown from
// Rect::invalid by merging.
class Rect {
public:
    Vector2 min;
    Vector2 max;

    constexpr Rect() : min(), max() {}
    constexpr Rect(const Vector2& minCorner, const Vector2& maxCorner) : min(minCorner), max(maxCorner) {}
    constexpr Rect(float minX, float minY, float maxX, float maxY) : min(minX, minY), max(maxX, maxY) {}

    Vector2 getCenter() const { return (min + max) * 0.5f; }
    Vector2 getSize() const { return max - min; }
    Vector2 getHalfSize() const { return (max - min) * 0.5f; }

    void merge(const Rect& other)
    {
        min.makeFloor(other.min);
        max.makeCeil(other.max);
    }
    void merge(const Vector2& point)
    {
        min.makeFloor(point);
        max.makeCeil(point);
    }

    // This rectangle lies inside `other` (shared edges allowed).
    bool overlap(const Rect& other) const
    {
        return other.min.x <= min.x && other.min.y <= min.y && max.x <= other.max.x && max.y <= other.max.y;
    }

    void translate(const Vector2& v)
    {
        min += v;
        max += v;
    }

    // Grows by `amount` on every side.
    void extend(float amount)
    {
        min -= Vector2(amount, amount);
        max += Vector2(amount, amount);
    }
    void extend(const Vector2& v)
    {
        min -= v;
        max += v;
    }

    static const Rect zero;
    static const Rect invalid;
};

inline constexpr Rect Rect::zero{};
inline constexpr Rect Rect::invalid{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};

} // namespace bvmesh
