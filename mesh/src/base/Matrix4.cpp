/*
 * Builds, combines and takes apart 4x4 transforms for column vectors: the rotation and scale sit
 * in the upper left 3x3 block and the translation in the last column. The inverse and the
 * determinant both expand the matrix into signed 3x3 minors through one helper. Composing and
 * decomposing mirror each other, the latter handing the 3x3 block to the QDU decomposition of
 * Matrix3.
 */
#include "bvmesh/Matrix4.h"

namespace bvmesh {

// Exact comparison without tolerance, so a matrix holding a NaN is not equal even to itself.
bool Matrix4::operator==(const Matrix4& o) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

// Computes this * other, so a column vector is transformed by `other` first and by this matrix
// second.
Matrix4 Matrix4::concatenate(const Matrix4& other) const
{
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[r][0] * other.m[0][c] + m[r][1] * other.m[1][c] + m[r][2] * other.m[2][c]
                + m[r][3] * other.m[3][c];
    return out;
}

Matrix4 Matrix4::transpose() const
{
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[c][r];
    return out;
}

Matrix3 Matrix4::extract3x3Matrix() const
{
    return Matrix3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

namespace {

// Determinant of the 3x3 minor made of rows r0..r2 and columns c0..c2.
float minor3(const float (&m)[4][4], int r0, int r1, int r2, int c0, int c1, int c2)
{
    return m[r0][c0] * (m[r1][c1] * m[r2][c2] - m[r2][c1] * m[r1][c2])
        - m[r0][c1] * (m[r1][c0] * m[r2][c2] - m[r2][c0] * m[r1][c2])
        + m[r0][c2] * (m[r1][c0] * m[r2][c1] - m[r2][c0] * m[r1][c1]);
}

} // namespace

float Matrix4::determinant() const
{
    return m[0][0] * minor3(m, 1, 2, 3, 1, 2, 3) - m[0][1] * minor3(m, 1, 2, 3, 0, 2, 3)
        + m[0][2] * minor3(m, 1, 2, 3, 0, 1, 3) - m[0][3] * minor3(m, 1, 2, 3, 0, 1, 2);
}

// Needs a non-zero determinant: the division below has no tolerance test, unlike Matrix3::inverse.
Matrix4 Matrix4::inverse() const
{
    // Cofactor C(r, c) = (-1)^(r+c) * minor(r, c); the inverse is C^T / det.
    static const int others[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    float cof[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float minor = minor3(m, others[r][0], others[r][1], others[r][2],
                                       others[c][0], others[c][1], others[c][2]);
            cof[r][c] = ((r + c) % 2 == 0) ? minor : -minor;
        }
    }
    // Expansion along row 0 reuses the cofactors, whose signs are already applied, hence only plus
    // signs.
    const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2] + m[0][3] * cof[0][3];
    const float invDet = 1.0f / det;

    Matrix4 out;
    // The swapped indices cof[c][r] do the transposition.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = cof[c][r] * invDet;
    return out;
}

// Scale multiplies the columns, so it acts before the rotation, and the translation comes last.
// With no rotation, scale 2 and position (5, 0, 0), the point (1, 0, 0) goes to (7, 0, 0).
void Matrix4::makeTransform(const Vector3& position, const Vector3& scale, const Matrix3& orientation)
{
    for (int r = 0; r < 3; ++r) {
        m[r][0] = orientation.m[r][0] * scale.x;
        m[r][1] = orientation.m[r][1] * scale.y;
        m[r][2] = orientation.m[r][2] * scale.z;
    }
    m[0][3] = position.x;
    m[1][3] = position.y;
    m[2][3] = position.z;
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

// The shear is computed but dropped, so makeTransform restores the matrix only if it had none. The
// orientation is kept a proper rotation; a mirroring matrix therefore gives three negative scales:
// scaling by (-1, 1, 1) comes back as (-1, -1, -1) with a half turn about x.
void Matrix4::decomposition(Vector3& position, Vector3& scale, Matrix3& orientation) const
{
    assert(isAffine());
    Vector3 shear;
    extract3x3Matrix().qduDecomposition(orientation, scale, shear);
    position = getTrans();
}

// View matrix whose z axis points from the target back to the eye, so the view runs along -z: eye
// (0, 0, 5) and target (0, 0, 0) put the target at (0, 0, -5). The eye must differ from the target
// and `up` must not be parallel to the view direction, or a cross product or difference vanishes
// before it is normalised.
void Matrix4::lookAt(const Vector3& eye, const Vector3& target, const Vector3& up)
{
    const Vector3 z = (eye - target).normalisedCopy();
    const Vector3 x = up.crossProduct(z).normalisedCopy();
    // Already of unit length, as z and x are perpendicular unit vectors.
    const Vector3 y = z.crossProduct(x);

    *this = Matrix4(x.x, x.y, x.z, -x.dotProduct(eye),
                    y.x, y.y, y.z, -y.dotProduct(eye),
                    z.x, z.y, z.z, -z.dotProduct(eye),
                    0.0f, 0.0f, 0.0f, 1.0f);
}

Matrix4 Matrix4::makeTranslation(const Vector3& v)
{
    Matrix4 out;
    out.setTrans(v);
    return out;
}

Matrix4 Matrix4::makeScaling(const Vector3& s)
{
    return Matrix4(s.x, 0.0f, 0.0f, 0.0f, 0.0f, s.y, 0.0f, 0.0f, 0.0f, 0.0f, s.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

} // namespace bvmesh
