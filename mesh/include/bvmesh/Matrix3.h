#pragma once

#include "bvmesh/Vector3.h"

#include <cassert>
#include <cstddef>

namespace bvmesh {

// 3x3 float matrix, row-major: element (r, c) is m[r][c]. Vectors are
// columns, so M * v transforms v and the columns of a rotation are the images
// of the unit axes. Used for rotations and normal transforms.
class Matrix3 {
public:
    float m[3][3];

    // Identity.
    constexpr Matrix3() : m{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}} {}
    constexpr Matrix3(float m00, float m01, float m02,
                      float m10, float m11, float m12,
                      float m20, float m21, float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}}
    {
    }

    float* operator[](std::size_t row)
    {
        assert(row < 3);
        return m[row];
    }
    const float* operator[](std::size_t row) const
    {
        assert(row < 3);
        return m[row];
    }

    Vector3 getColumn(std::size_t col) const;
    void setColumn(std::size_t col, const Vector3& v);
    // The three vectors become columns 0, 1 and 2.
    void fromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);

    bool operator==(const Matrix3& o) const;
    bool operator!=(const Matrix3& o) const { return !(*this == o); }

    Matrix3 operator+(const Matrix3& o) const;
    Matrix3 operator-(const Matrix3& o) const;
    Matrix3 operator-() const;
    Matrix3 operator*(float s) const;
    Matrix3 operator*(const Matrix3& o) const;
    Vector3 operator*(const Vector3& v) const
    {
        return Vector3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                       m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                       m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }

    Matrix3 transpose() const;
    float determinant() const;

    // Writes the adjugate into out; when |det| > tolerance it is divided by
    // the determinant and true returned, otherwise out keeps the unscaled
    // adjugate and false is returned.
    bool inverse(Matrix3& out, float tolerance = 0.001f) const;
    // The inverse, or the adjugate when within tolerance of singular.
    Matrix3 inverse(float tolerance = 0.001f) const;

    // Gram-Schmidt over columns 0, 1, 2 in place; degenerate columns give
    // non-finite values.
    void orthonormalize();
    // M = Q * D * U: q orthonormal with positive determinant, d the per-axis
    // scale, u the shear (u01, u02, u12).
    void qduDecomposition(Matrix3& q, Vector3& d, Vector3& u) const;

    // Angle in radians; the axis of fromAngleAxis is used as given.
    void toAngleAxis(Vector3& axis, float& angle) const;
    void fromAngleAxis(const Vector3& axis, float angle);

    // Rx(x) * Ry(y) * Rz(z), radians. toEulerAnglesXYZ returns false in gimbal
    // lock (y at +-pi/2), where z is set to 0.
    bool toEulerAnglesXYZ(float& x, float& y, float& z) const;
    void fromEulerAnglesXYZ(float x, float y, float z);

    // True when any column's squared length differs from 1 by more than 0.001.
    bool hasScale() const;

    // The rotation turning direction `from` onto direction `to` (unit vectors).
    void makeupMatrix(const Vector3& from, const Vector3& to);

    static const Matrix3 zero;
    static const Matrix3 identity;
};

inline Matrix3 operator*(float s, const Matrix3& mat) { return mat * s; }
// v^T * M, which equals M^T * v.
Vector3 operator*(const Vector3& v, const Matrix3& mat);

inline constexpr Matrix3 Matrix3::zero{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Matrix3 Matrix3::identity{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

} // namespace bvmesh
