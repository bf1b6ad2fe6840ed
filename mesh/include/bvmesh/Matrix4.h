#pragma once

#include "bvmesh/Matrix3.h"
#include "bvmesh/Vector3.h"

#include <cassert>
#include <cstddef>

namespace bvmesh {

// 4x4 float matrix, row-major with the translation in the last column
// (m[0][3], m[1][3], m[2][3]); points are columns, so A * B applied to a point
// runs B first. Every model placement in the scene is one of these.
class Matrix4 {
public:
    float m[4][4];

    // Identity.
    constexpr Matrix4()
        : m{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
            {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}
    {
    }
    constexpr Matrix4(float m00, float m01, float m02, float m03,
                      float m10, float m11, float m12, float m13,
                      float m20, float m21, float m22, float m23,
                      float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
    {
    }
    // Rotation/scale block from a 3x3 matrix, no translation.
    explicit constexpr Matrix4(const Matrix3& r)
        : m{{r.m[0][0], r.m[0][1], r.m[0][2], 0.0f}, {r.m[1][0], r.m[1][1], r.m[1][2], 0.0f},
            {r.m[2][0], r.m[2][1], r.m[2][2], 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}
    {
    }

    float* operator[](std::size_t row)
    {
        assert(row < 4);
        return m[row];
    }
    const float* operator[](std::size_t row) const
    {
        assert(row < 4);
        return m[row];
    }

    // The sixteen floats, row by row.
    float* ptr() { return &m[0][0]; }
    const float* ptr() const { return &m[0][0]; }

    bool operator==(const Matrix4& o) const;
    bool operator!=(const Matrix4& o) const { return !(*this == o); }

    // this * other.
    Matrix4 concatenate(const Matrix4& other) const;
    Matrix4 operator*(const Matrix4& other) const { return concatenate(other); }

    // Point transform with the homogeneous divide (always performed; w' = 1
    // for affine matrices).
    Vector3 operator*(const Vector3& v) const
    {
        const float invW = 1.0f / (m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3]);
        return Vector3((m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3]) * invW,
                       (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3]) * invW,
                       (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]) * invW);
    }

    Matrix4 transpose() const;

    Vector3 getTrans() const { return Vector3(m[0][3], m[1][3], m[2][3]); }
    void setTrans(const Vector3& v)
    {
        m[0][3] = v.x;
        m[1][3] = v.y;
        m[2][3] = v.z;
    }
    // The upper-left 3x3 block (rotation and scale).
    Matrix3 extract3x3Matrix() const;

    // Exactly affine: last row (0, 0, 0, 1).
    bool isAffine() const
    {
        return m[3][0] == 0.0f && m[3][1] == 0.0f && m[3][2] == 0.0f && m[3][3] == 1.0f;
    }

    float determinant() const;
    // Adjugate times 1 / determinant. A singular matrix is not detected: its
    // result has non-finite elements.
    Matrix4 inverse() const;

    // translate * rotate * scale.
    void makeTransform(const Vector3& position, const Vector3& scale, const Matrix3& orientation);
    // Reverse of makeTransform for affine matrices (shear is discarded).
    void decomposition(Vector3& position, Vector3& scale, Matrix3& orientation) const;

    // View matrix looking from eye towards target; overwrites all elements.
    void lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

    static Matrix4 makeTranslation(const Vector3& v);
    static Matrix4 makeScaling(const Vector3& s);

    static const Matrix4 zero;
    static const Matrix4 zeroAffine;
    static const Matrix4 identity;
    // Maps clip-space x, y in [-1, 1] to image coordinates in [0, 1], y down.
    static const Matrix4 clipSpace2dToImageSpace;
};

inline constexpr Matrix4 Matrix4::zero{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Matrix4 Matrix4::zeroAffine{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix4 Matrix4::identity{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix4 Matrix4::clipSpace2dToImageSpace{0.5f, 0.0f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f,
                                                          0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

} // namespace bvmesh
