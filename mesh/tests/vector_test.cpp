// Boost.Geometry 1.74 still includes a header it has deprecated itself.
#define BOOST_ALLOW_DEPRECATED_HEADERS

#include "bvmesh/Vector2.h"
#include "bvmesh/Vector2Geometry.h"
#include "bvmesh/Vector3.h"

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_map>
#include <vector>

using bvmesh::Vector2;
using bvmesh::Vector3;

namespace {

// Checks the components one by one, so a failure names the axis that is off. A tolerance of 0 asks
// for equal values, though 0.0f and -0.0f still pass as the same.
void expectVec(const Vector3& v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

} // namespace

TEST(Vector3, LayoutIsThreePackedFloats)
{
    static_assert(sizeof(Vector3) == 3 * sizeof(float), "renderers take vertex arrays as packed floats");
    static_assert(std::is_trivially_copyable<Vector3>::value, "plain value type");
    // Two vectors give six floats. The loop reads all of them through the first vector's pointer,
    // so the 4 of the second vector has to sit at packed[3], with no padding before it.
    std::vector<Vector3> verts = {{1, 2, 3}, {4, 5, 6}};
    const float* packed = verts.data()->ptr();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(packed[i], float(i + 1));
}

TEST(Vector3, ConstantsAndDefault)
{
    expectVec(Vector3(), 0, 0, 0, 0);
    const struct {
        Vector3 v;
        float x, y, z;
    } cases[] = {
        {Vector3::zero, 0, 0, 0},          {Vector3::unitX, 1, 0, 0},
        {Vector3::unitY, 0, 1, 0},         {Vector3::unitZ, 0, 0, 1},
        {Vector3::negativeUnitX, -1, 0, 0}, {Vector3::negativeUnitY, 0, -1, 0},
        {Vector3::negativeUnitZ, 0, 0, -1}, {Vector3::unitScale, 1, 1, 1},
    };
    for (const auto& c : cases)
        expectVec(c.v, c.x, c.y, c.z, 0);
}

TEST(Vector3, Arithmetic)
{
    const Vector3 a(1, 2, 3), b(-4, 5, 0.5f);
    expectVec(a + b, -3, 7, 3.5f);
    expectVec(a - b, 5, -3, 2.5f);
    expectVec(-a, -1, -2, -3);
    expectVec(a * 2.0f, 2, 4, 6);
    expectVec(2.0f * a, 2, 4, 6);
    // Division multiplies by the reciprocal.
    expectVec(Vector3(1, 2, 3) / 4.0f, 0.25f, 0.5f, 0.75f, 0);
    // Each step is undone by a later one, so c ends where it began: y goes 2, 7, 2, 6, 2. A third
    // has no exact float, which is why the final check keeps the default tolerance.
    Vector3 c = a;
    c += b;
    c -= b;
    c *= 3.0f;
    c /= 3.0f;
    expectVec(c, 1, 2, 3);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[1], 2.0f);
    EXPECT_EQ(a[2], 3.0f);
    // Writing through the index has to change the member itself, so the non-const operator must
    // return a reference.
    c[2] = 9.0f;
    EXPECT_EQ(c.z, 9.0f);
}

TEST(Vector3, ProductsAndLengths)
{
    const Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_FLOAT_EQ(a.dotProduct(b), 4 - 10 + 18);
    // (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x)
    expectVec(a.crossProduct(b), 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
    // Fixes the handedness: X cross Y is +Z, and swapped operands would give -Z.
    expectVec(Vector3::unitX.crossProduct(Vector3::unitY), 0, 0, 1, 0);
    // 9 + 16 + 144 = 169, whose root is exactly 13.
    EXPECT_FLOAT_EQ(Vector3(3, 4, 12).length(), 13.0f);
    EXPECT_FLOAT_EQ(Vector3(3, 4, 12).squaredLength(), 169.0f);
    EXPECT_FLOAT_EQ(a.distance(a + Vector3(0, 3, 4)), 5.0f);
}

TEST(Vector3, NormaliseKeepsZeroAndReturnsLength)
{
    Vector3 v(0, 3, 4);
    EXPECT_FLOAT_EQ(v.normalise(), 5.0f);
    expectVec(v, 0, 0.6f, 0.8f);

    // A zero vector has no direction, and dividing by its length would fill it with NaN. It must
    // stay as it is and report length 0.
    Vector3 zero;
    EXPECT_EQ(zero.normalise(), 0.0f);
    expectVec(zero, 0, 0, 0, 0);
    expectVec(Vector3::zero.normalisedCopy(), 0, 0, 0, 0);
}

TEST(Vector3, EqualityIsExactAndHashAgrees)
{
    EXPECT_TRUE(Vector3(1, 2, 3) == Vector3(1, 2, 3));
    // 3.0000002f rounds to the next float above 3, so even the smallest possible difference counts
    // as unequal.
    EXPECT_FALSE(Vector3(1, 2, 3) == Vector3(1, 2, 3.0000002f));
    EXPECT_TRUE(Vector3(0.0f, 0, 0) == Vector3(-0.0f, 0, 0));

    std::unordered_map<Vector3, int, bvmesh::Vector3Hash> index;
    index[Vector3(1, 2, 3)] = 7;
    // 0.0f and -0.0f compare equal but differ in their sign bit. The hash must map both to one
    // value, or the lookup with 0.0f below could miss the entry and insert a new 0.
    index[Vector3(-0.0f, 0, 0)] = 8;
    EXPECT_EQ(index.count(Vector3(1, 2, 3)), 1u);
    EXPECT_EQ(index.count(Vector3(1, 2, 3.0000002f)), 0u);
    EXPECT_EQ(index[Vector3(0.0f, 0, 0)], 8);
}

TEST(Vector2, ArithmeticAndConstants)
{
    // The operands are chosen so that the results compared with EXPECT_EQ are exact in binary,
    // such as 3 / 4 = 0.75.
    const Vector2 a(3, 4), b(1, -2);
    EXPECT_EQ(a + b, Vector2(4, 2));
    EXPECT_EQ(a - b, Vector2(2, 6));
    EXPECT_EQ(-a, Vector2(-3, -4));
    EXPECT_EQ(a * 0.5f, Vector2(1.5f, 2));
    EXPECT_EQ(a / 4.0f, Vector2(0.75f, 1.0f));
    EXPECT_FLOAT_EQ(a.length(), 5.0f);
    EXPECT_FLOAT_EQ(a.dotProduct(b), 3 - 8);
    // In two dimensions the cross product is a single number: 1 * 1 - 0 * 0 = 1.
    EXPECT_FLOAT_EQ(Vector2::unitX.crossProduct(Vector2::unitY), 1.0f);
    Vector2 z;
    EXPECT_EQ(z.normalise(), 0.0f);
    EXPECT_EQ(z, Vector2::zero);

    const std::pair<Vector2, Vector2> constants[] = {
        {Vector2::zero, {0, 0}},          {Vector2::unitX, {1, 0}},
        {Vector2::unitY, {0, 1}},         {Vector2::negativeUnitX, {-1, 0}},
        {Vector2::negativeUnitY, {0, -1}}, {Vector2::unitScale, {1, 1}},
    };
    for (const auto& c : constants)
        EXPECT_EQ(c.first, c.second);
}

TEST(Vector2, WorksAsBoostGeometryPoint)
{
    namespace bg = boost::geometry;
    using Ring = bg::model::ring<Vector2, false, true>; // counter-clockwise, closed
    // The last point repeats the first because the ring type is closed. The order matters too:
    // Boost's area is signed, and a clockwise square would give -4.
    Ring square{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    EXPECT_FLOAT_EQ(bg::area(square), 4.0f);
    EXPECT_TRUE(bg::within(Vector2(1, 1), square));
    EXPECT_FALSE(bg::within(Vector2(3, 1), square));
    EXPECT_FLOAT_EQ(static_cast<float>(bg::distance(Vector2(0, 0), Vector2(3, 4))), 5.0f);
}

// Programming errors stop the program with the file and the failed condition,
// also in release builds.
TEST(VectorDeathTest, DivisionByZeroAsserts)
{
    // The statement runs in a child process whose error output must match the pattern. The
    // asserted condition is part of it, so renaming the divisor in either header breaks the match.
    EXPECT_DEATH({ Vector3(1, 2, 3) / 0.0f; }, "Vector3\\.h.*scaler != 0\\.0f");
    EXPECT_DEATH({ Vector2(1, 2) / 0.0f; }, "Vector2\\.h.*scalar != 0\\.0f");
    // 3 is the first index past z, the tightest case for the bounds check.
    EXPECT_DEATH({ Vector3 v; (void)v[3]; }, "i < 3");
}
