/*
 * Two-float vector arithmetic for planar geometry, with everything inline in the header. The
 * operators return new values, while the compound assignments, normalise, makeFloor and makeCeil
 * change the object in place. Distances are built from subtraction and length, and the squared
 * forms skip the square root for callers that only compare. Rect grows its corners through
 * makeFloor and makeCeil.
 */
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>

namespace bvmesh {

// A point or direction in the plane (millimetres), two consecutive floats.
// Boost.Geometry adapts it as a 2D point in bvmesh/Vector2Geometry.h.
class Vector2 {
public:
    float x, y;

    constexpr Vector2() : x(0.0f), y(0.0f) {}
    constexpr Vector2(float fx, float fy) : x(fx), y(fy) {}

    // The index check exists only in builds with assertions; without them any index other than 0
    // yields y.
    float operator[](std::size_t i) const
    {
        assert(i < 2);
        return i == 0 ? x : y;
    }
    float& operator[](std::size_t i)
    {
        assert(i < 2);
        return i == 0 ? x : y;
    }

    // Callers may step from x to y through this pointer, so the two floats must stay adjacent and
    // in this order.
    float* ptr() { return &x; }
    const float* ptr() const { return &x; }

    // Exact comparison without tolerance: +0 equals -0, and a vector holding a NaN is unequal even
    // to itself.
    bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2& v) const { return !(*this == v); }

    Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
    Vector2 operator-(const Vector2& v) const { return Vector2(x - v.x, y - v.y); }
    Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    Vector2 operator*(const Vector2& v) const { return Vector2(x * v.x, y * v.y); }
    Vector2 operator/(float scalar) const
    {
        assert(scalar != 0.0f);
        // One division and two multiplications, so the last bit can differ from dividing each
        // coordinate.
        const float inv = 1.0f / scalar;
        return Vector2(x * inv, y * inv);
    }

    Vector2& operator+=(const Vector2& v) { x += v.x; y += v.y; return *this; }
    Vector2& operator-=(const Vector2& v) { x -= v.x; y -= v.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2& operator/=(float scalar)
    {
        assert(scalar != 0.0f);
        const float inv = 1.0f / scalar;
        x *= inv; y *= inv;
        return *this;
    }

    float length() const { return std::sqrt(x * x + y * y); }
    float squaredLength() const { return x * x + y * y; }
    float distance(const Vector2& v) const { return (*this - v).length(); }
    float squaredDistance(const Vector2& v) const { return (*this - v).squaredLength(); }
    float dotProduct(const Vector2& v) const { return x * v.x + y * v.y; }
    // z of the 3D cross product: positive when v lies counter-clockwise of this.
    float crossProduct(const Vector2& v) const { return x * v.y - y * v.x; }

    // Scales to unit length and returns the previous length; zero stays zero.
    float normalise()
    {
        const float len = length();
        // Guards the division: (3, 4) returns 5 and becomes (0.6, 0.8), while a length of 0 or NaN
        // leaves the coordinates as they were.
        if (len > 0.0f) {
            const float inv = 1.0f / len;
            x *= inv; y *= inv;
        }
        return len;
    }
    Vector2 normalisedCopy() const
    {
        Vector2 v(*this);
        v.normalise();
        return v;
    }

    Vector2 midPoint(const Vector2& v) const { return (*this + v) * 0.5f; }
    void makeFloor(const Vector2& v)
    {
        // A NaN in v fails the comparison and leaves the coordinate unchanged. Starting from
        // Rect::invalid, the first finite point replaces both coordinates.
        if (v.x < x) x = v.x;
        if (v.y < y) y = v.y;
    }
    void makeCeil(const Vector2& v)
    {
        if (v.x > x) x = v.x;
        if (v.y > y) y = v.y;
    }

    static const Vector2 zero;
    static const Vector2 unitX;
    static const Vector2 unitY;
    static const Vector2 negativeUnitX;
    static const Vector2 negativeUnitY;
    static const Vector2 unitScale;
};

inline Vector2 operator*(float s, const Vector2& v) { return v * s; }

// Defined after the class because Vector2 is incomplete inside its own body; inline lets each
// including source file share one definition.
inline constexpr Vector2 Vector2::zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::unitX{1.0f, 0.0f};
inline constexpr Vector2 Vector2::unitY{0.0f, 1.0f};
inline constexpr Vector2 Vector2::negativeUnitX{-1.0f, 0.0f};
inline constexpr Vector2 Vector2::negativeUnitY{0.0f, -1.0f};
inline constexpr Vector2 Vector2::unitScale{1.0f, 1.0f};

} // namespace bvmesh
