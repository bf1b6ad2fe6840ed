#include "bvmesh/Matrix3.h"

#include <cmath>

namespace bvmesh {

namespace {

// The float nearest pi and pi / 2, the bounds the angle conversions compare
// against.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = 1.57079632679489661923f;

// Arc functions of values that rounding may push just past +-1 (a product of
// rotations has a trace of 3.0000002): clamping keeps a valid rotation from
// turning into NaN angles.
float clampedAcos(float v)
{
    return std::acos(v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v));
}

float clampedAsin(float v)
{
    return std::asin(v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v));
}

// Rotation about `axis` (used as given, not normalised) from the cosine and
// sine of the angle.
void setRotation(float (&m)[3][3], const Vector3& axis, float c, float s)
{
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    m[0][0] = x * x * t + c;
    m[0][1] = x * y * t - z * s;
    m[0][2] = x * z * t + y * s;
    m[1][0] = x * y * t + z * s;
    m[1][1] = y * y * t + c;
    m[1][2] = y * z * t - x * s;
    m[2][0] = x * z * t - y * s;
    m[2][1] = y * z * t + x * s;
    m[2][2] = z * z * t + c;
}

} // namespace

Vector3 Matrix3::getColumn(std::size_t col) const
{
    assert(col < 3);
    return Vector3(m[0][col], m[1][col], m[2][col]);
}

void Matrix3::setColumn(std::size_t col, const Vector3& v)
{
    assert(col < 3);
    m[0][col] = v.x;
    m[1][col] = v.y;
    m[2][col] = v.z;
}

void Matrix3::fromAxes(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis)
{
    setColumn(0, xAxis);
    setColumn(1, yAxis);
    setColumn(2, zAxis);
}

bool Matrix3::operator==(const Matrix3& o) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

Matrix3 Matrix3::operator+(const Matrix3& o) const
{
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m[r][c] + o.m[r][c];
    return out;
}

Matrix3 Matrix3::operator-(const Matrix3& o) const
{
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m[r][c] - o.m[r][c];
    return out;
}

Matrix3 Matrix3::operator-() const
{
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = -m[r][c];
    return out;
}

Matrix3 Matrix3::operator*(float s) const
{
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m[r][c] * s;
    return out;
}

Matrix3 Matrix3::operator*(const Matrix3& o) const
{
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m[r][0] * o.m[0][c] + m[r][1] * o.m[1][c] + m[r][2] * o.m[2][c];
    return out;
}

Vector3 operator*(const Vector3& v, const Matrix3& mat)
{
    return Vector3(v.x * mat.m[0][0] + v.y * mat.m[1][0] + v.z * mat.m[2][0],
                   v.x * mat.m[0][1] + v.y * mat.m[1][1] + v.z * mat.m[2][1],
                   v.x * mat.m[0][2] + v.y * mat.m[1][2] + v.z * mat.m[2][2]);
}

Matrix3 Matrix3::transpose() const
{
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m[c][r];
    return out;
}

float Matrix3::determinant() const
{
    const float cof00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float cof10 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float cof20 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    return m[0][0] * cof00 + m[0][1] * cof10 + m[0][2] * cof20;
}

bool Matrix3::inverse(Matrix3& out, float tolerance) const
{
    out.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    out.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    out.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    out.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    out.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    out.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    out.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    out.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    out.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];

    const float det = m[0][0] * out.m[0][0] + m[0][1] * out.m[1][0] + m[0][2] * out.m[2][0];
    if (std::fabs(det) <= tolerance)
        return false;

    const float invDet = 1.0f / det;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] *= invDet;
    return true;
}

Matrix3 Matrix3::inverse(float tolerance) const
{
    Matrix3 out = Matrix3::zero;
    inverse(out, tolerance);
    return out;
}

void Matrix3::orthonormalize()
{
    Vector3 c0 = getColumn(0);
    Vector3 c1 = getColumn(1);
    Vector3 c2 = getColumn(2);

    c0 *= 1.0f / c0.length();

    c1 -= c0 * c0.dotProduct(c1);
    c1 *= 1.0f / c1.length();

    const float d02 = c0.dotProduct(c2);
    const float d12 = c1.dotProduct(c2);
    c2 -= c0 * d02 + c1 * d12;
    c2 *= 1.0f / c2.length();

    fromAxes(c0, c1, c2);
}

void Matrix3::qduDecomposition(Matrix3& q, Vector3& d, Vector3& u) const
{
    const Vector3 c0 = getColumn(0);
    const Vector3 c1 = getColumn(1);
    const Vector3 c2 = getColumn(2);

    Vector3 q0 = c0 * (1.0f / c0.length());
    Vector3 q1 = c1 - q0 * q0.dotProduct(c1);
    q1 *= 1.0f / q1.length();
    Vector3 q2 = c2 - q0 * q0.dotProduct(c2) - q1 * q1.dotProduct(c2);
    q2 *= 1.0f / q2.length();

    q.fromAxes(q0, q1, q2);
    if (q.determinant() < 0.0f)
        q = -q;

    // R = q^T M, upper triangle only.
    q0 = q.getColumn(0);
    q1 = q.getColumn(1);
    q2 = q.getColumn(2);
    const float r00 = q0.dotProduct(c0);
    const float r01 = q0.dotProduct(c1);
    const float r02 = q0.dotProduct(c2);
    const float r11 = q1.dotProduct(c1);
    const float r12 = q1.dotProduct(c2);
    const float r22 = q2.dotProduct(c2);

    d = Vector3(r00, r11, r22);
    u = Vector3(r01 / r00, r02 / r00, r12 / r11);
}

void Matrix3::toAngleAxis(Vector3& axis, float& angle) const
{
    const float trace = m[0][0] + m[1][1] + m[2][2];
    angle = clampedAcos((trace - 1.0f) * 0.5f);

    if (angle <= 0.0f) {
        // No rotation: any axis will do.
        axis = Vector3::unitX;
        return;
    }
    if (angle < kPi) {
        axis = Vector3(m[2][1] - m[1][2], m[0][2] - m[2][0], m[1][0] - m[0][1]);
        axis.normalise();
        return;
    }

    // Half turn: the matrix is symmetric, so the axis comes from the row of
    // the largest diagonal element.
    auto fromRow0 = [&] {
        axis.x = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f) * 0.5f;
        const float half = 0.5f / axis.x;
        axis.y = m[0][1] * half;
        axis.z = m[0][2] * half;
    };
    auto fromRow1 = [&] {
        axis.y = std::sqrt(m[1][1] - m[0][0] - m[2][2] + 1.0f) * 0.5f;
        const float half = 0.5f / axis.y;
        axis.x = m[0][1] * half;
        axis.z = m[1][2] * half;
    };
    auto fromRow2 = [&] {
        axis.z = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f) * 0.5f;
        const float half = 0.5f / axis.z;
        axis.x = m[0][2] * half;
        axis.y = m[1][2] * half;
    };
    if (m[0][0] < m[1][1]) {
        if (m[1][1] >= m[2][2])
            fromRow1();
        else
            fromRow2();
    } else {
        if (m[0][0] >= m[2][2])
            fromRow0();
        else
            fromRow2();
    }
}

void Matrix3::fromAngleAxis(const Vector3& axis, float angle)
{
    setRotation(m, axis, std::cos(angle), std::sin(angle));
}

bool Matrix3::toEulerAnglesXYZ(float& x, float& y, float& z) const
{
    y = clampedAsin(m[0][2]);
    if (y < kHalfPi) {
        if (y > -kHalfPi) {
            x = std::atan2(-m[1][2], m[2][2]);
            z = std::atan2(-m[0][1], m[0][0]);
            return true;
        }
        // Gimbal lock: only x - z is determined; z is pinned to 0.
        z = 0.0f;
        x = -std::atan2(m[1][0], m[1][1]);
        return false;
    }
    // Gimbal lock: only x + z is determined; z is pinned to 0.
    z = 0.0f;
    x = std::atan2(m[1][0], m[1][1]);
    return false;
}

void Matrix3::fromEulerAnglesXYZ(float x, float y, float z)
{
    float c = std::cos(x), s = std::sin(x);
    const Matrix3 rx(1.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, s, c);
    c = std::cos(y);
    s = std::sin(y);
    const Matrix3 ry(c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c);
    c = std::cos(z);
    s = std::sin(z);
    const Matrix3 rz(c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f);
    *this = rx * (ry * rz);
}

bool Matrix3::hasScale() const
{
    for (std::size_t col = 0; col < 3; ++col) {
        // Written as a negated <= so that a NaN length counts as scaled.
        if (!(std::fabs(1.0f - getColumn(col).squaredLength()) <= 0.001f))
            return true;
    }
    return false;
}

void Matrix3::makeupMatrix(const Vector3& from, const Vector3& to)
{
    Vector3 axis = from.crossProduct(to);
    const float n = axis.squaredLength();
    float sine;
    if (std::fabs(n) <= 1e-6f) {
        // Parallel or opposite: rotate about any axis perpendicular to `from`
        // (a half turn for opposite directions, nothing for equal ones).
        sine = 0.0f;
        if (std::fabs(from.x) <= 1e-6f)
            axis = Vector3(0.0f, -from.z, from.y);
        else if (std::fabs(from.y) <= 1e-6f)
            axis = Vector3(-from.z, 0.0f, from.x);
        else if (std::fabs(from.z) <= 1e-6f)
            axis = Vector3(from.y, -from.x, 0.0f);
        // Otherwise the tiny cross product is still perpendicular to `from`,
        // unless it vanished exactly (e.g. to == -from off the axes): with a
        // zero axis the formula below would give -I, a mirror, not a turn.
        if (axis.normalise() == 0.0f) {
            axis = Vector3(0.0f, -from.z, from.y);
            axis.normalise();
        }
    } else {
        sine = std::sqrt(n);
        axis *= 1.0f / sine;
    }
    const float cosine = from.normalisedCopy().dotProduct(to.normalisedCopy());
    setRotation(m, axis, cosine, sine);
}

} // namespace bvmesh
