#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <functional>

namespace bvmesh {

// A point or direction in millimetres, single precision. The three floats are
// consecutive and nothing else is stored, so a std::vector<Vector3> is a packed
// array of 3n floats that renderers and writers take as such.
class Vector3 {
public:
    float x, y, z;

    constexpr Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}

    float operator[](std::size_t i) const
    {
        assert(i < 3);
        return i == 0 ? x : (i == 1 ? y : z);
    }
    float& operator[](std::size_t i)
    {
        assert(i < 3);
        return i == 0 ? x : (i == 1 ? y : z);
    }

    float* ptr() { return &x; }
    const float* ptr() const { return &x; }

    // Exact comparison: vertex welding keys hash maps on positions, so two
    // vertices are the same only when all three floats are identical.
    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return !(*this == v); }

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    // Component-wise product, e.g. applying a per-axis scale.
    Vector3 operator*(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    Vector3 operator/(float scaler) const
    {
        assert(scaler != 0.0f);
        const float inv = 1.0f / scaler;
        return Vector3(x * inv, y * inv, z * inv);
    }

    Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator*=(const Vector3& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
    Vector3& operator/=(float scaler)
    {
        assert(scaler != 0.0f);
        const float inv = 1.0f / scaler;
        x *= inv; y *= inv; z *= inv;
        return *this;
    }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float squaredLength() const { return x * x + y * y + z * z; }
    float distance(const Vector3& v) const { return (*this - v).length(); }
    float squaredDistance(const Vector3& v) const { return (*this - v).squaredLength(); }
    float dotProduct(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    Vector3 crossProduct(const Vector3& v) const
    {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }

    // Scales to unit length and returns the previous length. A zero vector
    // stays zero: only a length above 0 is divided out.
    float normalise()
    {
        const float len = length();
        if (len > 0.0f) {
            const float inv = 1.0f / len;
            x *= inv; y *= inv; z *= inv;
        }
        return len;
    }
    Vector3 normalisedCopy() const
    {
        Vector3 v(*this);
        v.normalise();
        return v;
    }

    Vector3 midPoint(const Vector3& v) const { return (*this + v) * 0.5f; }
    // Component-wise minimum / maximum with another vector, in place.
    void makeFloor(const Vector3& v)
    {
        if (v.x < x) x = v.x;
        if (v.y < y) y = v.y;
        if (v.z < z) z = v.z;
    }
    void makeCeil(const Vector3& v)
    {
        if (v.x > x) x = v.x;
        if (v.y > y) y = v.y;
        if (v.z > z) z = v.z;
    }

    static const Vector3 zero;
    static const Vector3 unitX;
    static const Vector3 unitY;
    static const Vector3 unitZ;
    static const Vector3 negativeUnitX;
    static const Vector3 negativeUnitY;
    static const Vector3 negativeUnitZ;
    static const Vector3 unitScale;
};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

// Constant-initialised, so usable from other translation units' static
// initialisers without ordering concerns.
inline constexpr Vector3 Vector3::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::unitX{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::unitY{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::unitZ{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::negativeUnitX{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::negativeUnitY{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::negativeUnitZ{0.0f, 0.0f, -1.0f};
inline constexpr Vector3 Vector3::unitScale{1.0f, 1.0f, 1.0f};

// Hash for unordered containers keyed by exact vertex position; std::hash of
// float maps +0 and -0 alike, so it agrees with operator==.
struct Vector3Hash {
    std::size_t operator()(const Vector3& v) const
    {
        const std::hash<float> h;
        std::size_t seed = h(v.x);
        seed ^= h(v.y) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
        seed ^= h(v.z) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
        return seed;
    }
};

} // namespace bvmesh
