/*
 * Checks the matrix types against answers obtained another way: small integer results worked by
 * hand, elementary rotations written out from sine and cosine, and a plain triple-loop product.
 * The helpers compare element by element with an absolute tolerance, and a tolerance of 0 asks for
 * exact values. Many tests seed their outputs with values that cannot be right, so a result that
 * was not written shows up as a failure. Vectors are columns, so in a product the right-hand
 * matrix acts first, and the expected values depend on that order.
 */
#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>

using bvmesh::Matrix3;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

constexpr float kPi = 3.14159265358979323846f;

void expectVec(const Vector3& v, const Vector3& want, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, want.x, tol) << "x";
    EXPECT_NEAR(v.y, want.y, tol) << "y";
    EXPECT_NEAR(v.z, want.z, tol) << "z";
}

void expectMat(const Matrix3& m, const Matrix3& want, float tol = 1e-5f)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m[r][c], want[r][c], tol) << "element " << r << "," << c;
}

void expectMat(const Matrix4& m, const Matrix4& want, float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[r][c], want[r][c], tol) << "element " << r << "," << c;
}

Matrix3 diag(float a, float b, float c)
{
    return Matrix3(a, 0, 0, 0, b, 0, 0, 0, c);
}

// Elementary right-handed rotations, written out independently of the code
// under test.
Matrix3 rotX(float a)
{
    return Matrix3(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
}
Matrix3 rotY(float a)
{
    return Matrix3(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
}
Matrix3 rotZ(float a)
{
    return Matrix3(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
}

// Starts from zero and accumulates row times column through the raw m array, so operator* can be
// checked against a product that does not use it.
Matrix3 mul(const Matrix3& a, const Matrix3& b)
{
    Matrix3 out = Matrix3::zero;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

// Multiplies the transpose by the matrix and expects the identity, which proves unit,
// perpendicular columns. The determinant check is still needed because a mirror such as diag(-1,
// 1, 1) passes the first part, yet its determinant is -1.
bool isRotation(const Matrix3& m, float tol = 1e-5f)
{
    const Matrix3 mtm = mul(m.transpose(), m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(mtm.m[r][c] - (r == c ? 1.0f : 0.0f)) > tol)
                return false;
    return std::fabs(m.determinant() - 1.0f) < tol;
}

} // namespace

TEST(Matrix3, ProductsTransposeDeterminant)
{
    // The last element is 10 because 9 would make the rows dependent. The determinant is 1 * (50 -
    // 48) - 2 * (40 - 42) + 3 * (32 - 35) = -3.
    const Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
    const Matrix3 b(0, 1, 0, -1, 0, 0, 0, 0, 2);
    expectMat(a * b, mul(a, b));
    EXPECT_FLOAT_EQ(a.determinant(), -3.0f);
    expectMat(a.transpose(), Matrix3(1, 4, 7, 2, 5, 8, 3, 6, 10));

    const Vector3 v(1, -1, 2);
    expectVec(a * v, Vector3(1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 20));
    // v on the left multiplies by the transpose.
    expectVec(v * a, a.transpose() * v);

    expectMat(a + b - b, a);
    expectMat(-a, a * -1.0f);
    expectMat(2.0f * a, a + a);
    EXPECT_TRUE(a == Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 10));
    EXPECT_FALSE(a == b);
}

TEST(Matrix3, ColumnsAndAxes)
{
    Matrix3 m = Matrix3::zero;
    // The axes become columns, not rows: (1, 2, 3) runs down the left side of the expected matrix.
    m.fromAxes(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    EXPECT_EQ(m, Matrix3(1, 4, 7, 2, 5, 8, 3, 6, 9));
    EXPECT_EQ(m.getColumn(1), Vector3(4, 5, 6));
    m.setColumn(2, Vector3::unitZ);
    EXPECT_EQ(m.getColumn(2), Vector3::unitZ);
    EXPECT_EQ(Matrix3(), Matrix3::identity);
}

TEST(Matrix3, InverseWithTolerance)
{
    // The determinant is compared with the tolerance 0.001, not with zero. The first case has 0.05
    // * 0.1 * 0.1 = 0.0005 and is refused although it is invertible. In "singular rows" the second
    // row is twice the first, and "general" has determinant 2 * 12 + 1 * 1 = 25, hence the factor
    // 1/25.
    const struct {
        const char* name;
        Matrix3 m;
        bool ok;
        Matrix3 out; // the inverse, or the unscaled adjugate when singular
    } cases[] = {
        {"det 0.0005 within tolerance", diag(0.05f, 0.1f, 0.1f), false, diag(0.01f, 0.005f, 0.005f)},
        {"uniform scale", diag(2, 2, 2), true, diag(0.5f, 0.5f, 0.5f)},
        {"singular rows", Matrix3(1, 2, 3, 2, 4, 6, 0, 1, 1), false,
         Matrix3(4 * 1 - 6 * 1, 3 * 1 - 2 * 1, 2 * 6 - 3 * 4, 6 * 0 - 2 * 1, 1 * 1 - 3 * 0, 3 * 2 - 1 * 6,
                 2 * 1 - 4 * 0, 2 * 0 - 1 * 1, 1 * 4 - 2 * 2)},
        {"general", Matrix3(2, 0, 1, 1, 3, 0, 0, 1, 4), true,
         Matrix3(12, 1, -3, -4, 8, 1, 1, -2, 6) * (1.0f / 25.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded with the identity so that a refused inversion must still be seen to write the
        // adjugate.
        Matrix3 out = Matrix3::identity;
        EXPECT_EQ(c.m.inverse(out, 0.001f), c.ok);
        expectMat(out, c.out, 1e-6f);
        // The overload that returns the matrix gives the same adjugate on refusal and has no flag
        // to say so; a caller that must tell the cases apart needs the other overload.
        expectMat(c.m.inverse(0.001f), c.out, 1e-6f);
        if (c.ok)
            expectMat(c.m * out, Matrix3::identity);
    }
}

TEST(Matrix3, EulerXYZRoundTrips)
{
    // Each y lies strictly between -pi/2 and pi/2 and each x and z within -pi to pi, so exactly
    // one set of angles can come back. With y = 1.5 the cosine is only about 0.07, which magnifies
    // rounding and explains the looser 1e-4 below.
    const Vector3 angles[] = {
        {0.1f, 0.2f, 0.3f}, {0, 0, 0}, {-1.0f, 0.5f, 2.5f}, {3.0f, -1.2f, -3.0f}, {0.7f, 1.5f, -0.4f},
    };
    for (const Vector3& a : angles) {
        SCOPED_TRACE(testing::Message() << a.x << ", " << a.y << ", " << a.z);
        Matrix3 m;
        m.fromEulerAnglesXYZ(a.x, a.y, a.z);
        // The expected order Rx * Ry * Rz turns a column vector about z first, then y, then x.
        expectMat(m, mul(mul(rotX(a.x), rotY(a.y)), rotZ(a.z)));
        // 9 lies outside the range of angles tested, so an output left unwritten cannot pass.
        float x = 9, y = 9, z = 9;
        EXPECT_TRUE(m.toEulerAnglesXYZ(x, y, z));
        EXPECT_NEAR(x, a.x, 1e-4f);
        EXPECT_NEAR(y, a.y, 1e-4f);
        EXPECT_NEAR(z, a.z, 1e-4f);
    }
}

TEST(Matrix3, EulerXYZGimbalLock)
{
    // y = +pi/2: only x + z is determined.
    Matrix3 up;
    up.fromEulerAnglesXYZ(0.3f, kPi / 2, 0.2f);
    // This element is sin(y). Setting it to exactly 1 makes the locked case certain, whatever
    // rounding fromEulerAnglesXYZ left behind.
    up[0][2] = 1.0f;
    float x = 9, y = 9, z = 9;
    EXPECT_FALSE(up.toEulerAnglesXYZ(x, y, z));
    // With z fixed at 0 the whole turn goes into x: 0.3 + 0.2 = 0.5. The angles differ from the
    // input, but they rebuild the same matrix below.
    EXPECT_EQ(z, 0.0f);
    EXPECT_NEAR(y, kPi / 2, 1e-6f);
    EXPECT_NEAR(x, 0.5f, 1e-5f);
    Matrix3 back;
    back.fromEulerAnglesXYZ(x, y, z);
    expectMat(back, up, 1e-5f);

    Matrix3 down;
    down.fromEulerAnglesXYZ(0.3f, -kPi / 2, 0.2f);
    down[0][2] = -1.0f;
    EXPECT_FALSE(down.toEulerAnglesXYZ(x, y, z));
    EXPECT_EQ(z, 0.0f);
    // At y = -pi/2 only x - z is determined, so x is 0.3 - 0.2 = 0.1.
    EXPECT_NEAR(x, 0.1f, 1e-5f);

    // Rounding past 1 must not turn the angle into NaN.
    Matrix3 over = Matrix3::zero;
    // This literal rounds to the next float above 1, where asin has no real result. The other two
    // elements complete a quarter turn about y.
    over[0][2] = 1.0000001f;
    over[1][1] = 1.0f;
    over[2][0] = -1.0f;
    EXPECT_FALSE(over.toEulerAnglesXYZ(x, y, z));
    EXPECT_FALSE(std::isnan(y));
    EXPECT_FALSE(std::isnan(x));
}

TEST(Matrix3, AngleAxis)
{
    Vector3 axis;
    float angle = -1;
    // No turn has no axis of its own, so unitX is the agreed answer, and callers always get a unit
    // vector here.
    Matrix3::identity.toAngleAxis(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3::unitX);

    // Half turns take the branch of the largest diagonal element.
    const struct {
        // At half a turn the matrix is symmetric, so the differences of mirrored elements that
        // normally give the axis are all zero. The diagonal has to supply it: diag(-1, 1, -1) has
        // its largest element in the middle, hence y.
        Matrix3 m;
        Vector3 axis;
    } halfTurns[] = {
        {diag(-1, 1, -1), Vector3::unitY},
        {diag(1, -1, -1), Vector3::unitX},
        {diag(-1, -1, 1), Vector3::unitZ},
    };
    for (const auto& c : halfTurns) {
        c.m.toAngleAxis(axis, angle);
        EXPECT_FLOAT_EQ(angle, kPi);
        expectVec(axis, c.axis, 0);
    }

    // Round trip through fromAngleAxis; the rotation is right-handed.
    const Vector3 unitAxis = Vector3(1, 2, 2) / 3.0f;
    Matrix3 r;
    r.fromAngleAxis(unitAxis, 1.0f);
    EXPECT_TRUE(isRotation(r));
    r.toAngleAxis(axis, angle);
    EXPECT_NEAR(angle, 1.0f, 1e-5f);
    expectVec(axis, unitAxis);
    r.fromAngleAxis(Vector3::unitZ, kPi / 2);
    expectVec(r * Vector3::unitX, Vector3::unitY);

    // A rotation product whose trace rounds just above 3 stays angle 0.
    Matrix3 nearIdentity = Matrix3::identity;
    // The trace becomes about 3.0000002 and (trace - 1) / 2 slightly more than 1, which acos would
    // turn into NaN.
    nearIdentity[0][0] = 1.0000002f;
    nearIdentity.toAngleAxis(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3::unitX);
}

TEST(Matrix3, MakeupMatrixTurnsFromOntoTo)
{
    // Equal and opposite pairs need their own handling because their cross product is zero and
    // yields no axis. All inputs here have unit length.
    const struct {
        const char* name;
        Vector3 from, to;
    } cases[] = {
        {"equal", Vector3::unitZ, Vector3::unitZ},
        {"opposite z", Vector3::unitZ, Vector3::negativeUnitZ},
        {"opposite x", Vector3::unitX, Vector3::negativeUnitX},
        {"opposite y", Vector3::unitY, Vector3::negativeUnitY},
        {"x to y", Vector3::unitX, Vector3::unitY},
        {"general", Vector3(1, 2, 3).normalisedCopy(), Vector3(-2, 0.5f, 1).normalisedCopy()},
        {"opposite off the axes", Vector3(1, 1, 1).normalisedCopy(), -Vector3(1, 1, 1).normalisedCopy()},
        {"hole axis", Vector3(0.6f, 0, -0.8f), Vector3::unitZ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix3 m = Matrix3::zero;
        m.makeupMatrix(c.from, c.to);
        // Negating every element would also send a vector to its opposite, so checking the mapped
        // vector alone would not rule out a mirror.
        EXPECT_TRUE(isRotation(m)) << "a turn, never a mirror";
        expectVec(m * c.from, c.to);
    }

    Matrix3 m;
    m.makeupMatrix(Vector3::unitZ, Vector3::unitZ);
    expectMat(m, Matrix3::identity, 0);
    // Opposite z: axis (0, -1, 0), a half turn about y.
    m.makeupMatrix(Vector3::unitZ, Vector3::negativeUnitZ);
    expectMat(m, diag(-1, 1, -1), 1e-6f);
    // Opposite x: axis (0, 0, 1).
    m.makeupMatrix(Vector3::unitX, Vector3::negativeUnitX);
    expectMat(m, diag(-1, -1, 1), 1e-6f);
}

TEST(Matrix3, HasScale)
{
    Matrix3 rotation;
    rotation.fromEulerAnglesXYZ(0.4f, -1.1f, 2.0f);
    const struct {
        Matrix3 m;
        bool scaled;
    } cases[] = {
        {Matrix3::identity, false},
        {rotation, false},
        {diag(1, 1, 1.01f), true},   // 1.0201 - 1 > 0.001
        {diag(1, 1, 1.0004f), false}, // 1.0008 - 1 <= 0.001
        {diag(-1, 1, 1), false},      // a mirror is not a scale
        {diag(1, NAN, 1), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m.hasScale(), c.scaled);
}

TEST(Matrix3, OrthonormalizeAndQdu)
{
    Matrix3 skewed(2, 1, 0.5f, 0, 3, 0.2f, 0.1f, 0, 4);
    Matrix3 q = skewed;
    q.orthonormalize();
    EXPECT_TRUE(isRotation(q));
    // The first column only loses its length; its direction is kept and the other columns are
    // adjusted to it.
    expectVec(q.getColumn(0), skewed.getColumn(0).normalisedCopy());

    Matrix3 qq;
    Vector3 d, u;
    skewed.qduDecomposition(qq, d, u);
    EXPECT_TRUE(isRotation(qq));
    // u holds the elements above the diagonal in the order xy, xz, yz. Multiplying rotation, scale
    // and shear in this order must restore the input.
    const Matrix3 upper(1, u.x, u.y, 0, 1, u.z, 0, 0, 1);
    expectMat(mul(mul(qq, diag(d.x, d.y, d.z)), upper), skewed);
}

TEST(Matrix4, ConcatenateAppliesRightOperandFirst)
{
    Matrix3 r;
    r.fromAngleAxis(Vector3::unitZ, kPi / 2);
    const Matrix4 t = Matrix4::makeTranslation(Vector3(10, 0, 0));
    const Matrix4 tr = t.concatenate(Matrix4(r));
    // The turn takes (1, 0, 0) to (0, 1, 0) and the move then adds 10 in x. Swapped, the point
    // moves to (11, 0, 0) first and turns to (0, 11, 0).
    expectVec(tr * Vector3(1, 0, 0), Vector3(10, 1, 0));
    expectVec((Matrix4(r) * t) * Vector3(1, 0, 0), Vector3(0, 11, 0));
    expectMat(tr * Matrix4::identity, tr, 0);
}

TEST(Matrix4, PointTransformDividesByW)
{
    EXPECT_EQ(Matrix4::identity * Vector3(1, 2, 3), Vector3(1, 2, 3));
    Matrix4 w2 = Matrix4::identity;
    w2[3][3] = 2.0f;
    EXPECT_EQ(w2 * Vector3(1, 2, 3), Vector3(0.5f, 1, 1.5f));
    EXPECT_FALSE(w2.isAffine());
    EXPECT_TRUE(Matrix4::identity.isAffine());
    EXPECT_TRUE(Matrix4::zeroAffine.isAffine());
    EXPECT_FALSE(Matrix4::zero.isAffine());
}

TEST(Matrix4, Constants)
{
    EXPECT_EQ(Matrix4(), Matrix4::identity);
    // The top left clip corner (-1, 1) maps to (0, 0) and the bottom right (1, -1) to (1, 1), so y
    // is flipped while z passes through.
    expectVec(Matrix4::clipSpace2dToImageSpace * Vector3(-1, 1, 0.3f), Vector3(0, 0, 0.3f), 0);
    expectVec(Matrix4::clipSpace2dToImageSpace * Vector3(1, -1, 0), Vector3(1, 1, 0), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Matrix4::zero.ptr()[i], 0.0f);
}

TEST(Matrix4, DeterminantAndInverse)
{
    const Matrix4 m(2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(m.determinant(), 24.0f);
    // The bottom row is 1 1 1 5, so this matrix is not affine and needs the full inverse. The
    // expansion below gives 4 * 24 + 1 * 6 = 102.
    const Matrix4 full(1, 2, 0, 1, 0, 1, 3, 2, 4, 0, 1, 0, 1, 1, 1, 5);
    // Expansion done by hand along the third row.
    EXPECT_FLOAT_EQ(full.determinant(), 4 * (2 * 3 * 5 + 0 * 2 * 1 + 1 * 1 * 1 - 1 * 3 * 1 - 2 * 2 * 1 - 0 * 1 * 5)
                                            + 1 * (1 * 1 * 5 + 2 * 2 * 1 + 1 * 0 * 1 - 1 * 1 * 1 - 1 * 2 * 1
                                                   - 2 * 0 * 5));
    for (const Matrix4& a : {m, full}) {
        expectMat(a * a.inverse(), Matrix4::identity);
        expectMat(a.inverse() * a, Matrix4::identity);
    }

    // No singularity test: a singular matrix gives non-finite elements.
    const Matrix4 singular = Matrix4::makeScaling(Vector3(1, 0, 1));
    EXPECT_EQ(singular.determinant(), 0.0f);
    const Matrix4 inv = singular.inverse();
    bool anyNonFinite = false;
    for (int i = 0; i < 16; ++i)
        anyNonFinite = anyNonFinite || !std::isfinite(inv.ptr()[i]);
    EXPECT_TRUE(anyNonFinite);
}

TEST(Matrix4, MakeTransformDecomposesBack)
{
    // Three different positive scales make a mix-up of axes visible. Without rotation, (1, 1, 1)
    // becomes (2, 3, 4) and then (7, -3, 11).
    const Vector3 p(5, -6, 7), s(2, 3, 4);
    const Vector3 eulers[] = {{0, 0, 0}, {0.3f, -0.2f, 1.1f}, {kPi, 0, 0}, {-2.0f, 1.2f, 0.4f}};
    for (const Vector3& e : eulers) {
        Matrix3 r;
        r.fromEulerAnglesXYZ(e.x, e.y, e.z);
        // Starting from zero shows that makeTransform also writes the bottom row; a leftover 0
        // there would make the point transform divide by zero.
        Matrix4 m = Matrix4::zero;
        m.makeTransform(p, s, r);
        // translate * rotate * scale
        expectVec(m * Vector3(1, 1, 1), r * Vector3(2, 3, 4) + p, 1e-4f);

        Vector3 pos, scale;
        Matrix3 rot = Matrix3::zero;
        m.decomposition(pos, scale, rot);
        expectVec(pos, p, 0);
        expectVec(scale, s, 1e-4f);
        expectMat(rot, r, 1e-5f);
    }
}

TEST(Matrix4, LookAt)
{
    Matrix4 view = Matrix4::zero;
    view.lookAt(Vector3(0, 0, 10), Vector3::zero, Vector3::unitY);
    expectMat(view, Matrix4::makeTranslation(Vector3(0, 0, -10)), 0);

    view.lookAt(Vector3(10, 0, 0), Vector3::zero, Vector3::unitZ);
    // The rows are the view axes in world space: right is y, up is z, and backward is x, pointing
    // from the target to the eye. The last column is minus each axis dotted with the eye, so only
    // backward gives -10.
    expectMat(view, Matrix4(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, -10, 0, 0, 0, 1), 1e-6f);
    // The target lies straight ahead, on the negative view axis.
    expectVec(view * Vector3::zero, Vector3(0, 0, -10), 1e-6f);
}

TEST(MatrixDeathTest, PreconditionsAssertWithFileAndCondition)
{
    Matrix4 projective = Matrix4::identity;
    projective[3][2] = 1.0f;
    Vector3 p, s;
    Matrix3 r;
    // The patterns match the source file name and the text of the asserted condition, so renaming
    // the file or rewording the condition breaks this test.
    EXPECT_DEATH(projective.decomposition(p, s, r), "Matrix4\\.cpp.*isAffine\\(\\)");
    EXPECT_DEATH((void)Matrix3::identity.getColumn(3), "Matrix3\\.cpp.*col < 3");
}
