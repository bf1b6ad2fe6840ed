/*
 * Compares the geometry value types and the Math functions with results worked out by hand, edge
 * cases included. The expected numbers therefore also record conventions: which comparisons take
 * in their bounds, how corner order sets the sign of a normal, and what comes back beside a miss.
 * Many cases sit in tables that are run in a loop, with the case's name attached to a failure.
 * expectVec compares component by component where rounding is allowed for, and box builds cubes
 * for the box and ray tests. The tests share no changing state, so their order does not matter.
 */
#include "bvmesh/AABB.h"
#include "bvmesh/Math.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Plane.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Rect.h"
#include "bvmesh/Triangle.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

using namespace bvmesh;

namespace {

constexpr float kMax = std::numeric_limits<float>::max();

// A tolerance of 0 asks for equal components, and a NaN fails under any tolerance.
void expectVec(const Vector3& v, const Vector3& want, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, want.x, tol) << "x";
    EXPECT_NEAR(v.y, want.y, tol) << "y";
    EXPECT_NEAR(v.z, want.z, tol) << "z";
}

void expectVec(const Vector2& v, const Vector2& want, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, want.x, tol) << "x";
    EXPECT_NEAR(v.y, want.y, tol) << "y";
}

AABB box(float lo, float hi)
{
    return AABB(Vector3(lo, lo, lo), Vector3(hi, hi, hi));
}

} // namespace

// ---------------------------------------------------------------- boxes

TEST(AABB, InvalidBoxAndValidityRule)
{
    // Min starts at the largest float and max at the lowest, so the first merge replaces both.
    // Centre, size and half size are answered as zero here instead of overflowing to infinity.
    EXPECT_EQ(AABB::invalid.min, Vector3(kMax, kMax, kMax));
    EXPECT_EQ(AABB::invalid.max, Vector3(-kMax, -kMax, -kMax));
    EXPECT_FALSE(AABB::invalid.isValid());
    EXPECT_EQ(AABB::invalid.getCenter(), Vector3::zero);
    EXPECT_EQ(AABB::invalid.getSize(), Vector3::zero);
    EXPECT_EQ(AABB::invalid.getHalfSize(), Vector3::zero);

    // Inverted on one axis only: still valid, with a negative size.
    const AABB zInverted(Vector3(0, 0, 5), Vector3(1, 1, 4));
    EXPECT_TRUE(zInverted.isValid());
    EXPECT_EQ(zInverted.getSize(), Vector3(1, 1, -1));

    // A box of no size at the origin is valid, as min equal to max counts as in order. In the NaN
    // box, x compares false and y and z are inverted, so no axis is in order.
    EXPECT_TRUE(AABB().isValid());
    EXPECT_EQ(AABB().min, Vector3::zero);
    EXPECT_EQ(AABB::zero.max, Vector3::zero);
    EXPECT_FALSE(AABB(Vector3(NAN, 1, 1), Vector3(NAN, 0, 0)).isValid());
}

TEST(AABB, GrowingFromInvalid)
{
    AABB b = AABB::invalid;
    b.merge(AABB(Vector3(2, 3, 4), Vector3(2, 3, 4)));
    EXPECT_EQ(b.min, Vector3(2, 3, 4));
    EXPECT_EQ(b.max, Vector3(2, 3, 4));
    EXPECT_TRUE(b.isValid());
    EXPECT_EQ(b.getSize(), Vector3::zero);

    // Merging the invalid box changes nothing: the smaller of 2 and the largest float is 2, and
    // likewise for max.
    b.merge(AABB::invalid);
    EXPECT_EQ(b.min, Vector3(2, 3, 4));
    EXPECT_EQ(b.max, Vector3(2, 3, 4));

    b.merge(Vector3(-1, 5, 4));
    EXPECT_EQ(b.min, Vector3(-1, 3, 4));
    EXPECT_EQ(b.max, Vector3(2, 5, 4));
    EXPECT_EQ(b.getCenter(), Vector3(0.5f, 4, 4));
    EXPECT_EQ(b.getHalfSize(), Vector3(1.5f, 1, 0));

    b.translate(Vector3(1, 1, 1));
    EXPECT_EQ(b.min, Vector3(0, 4, 5));
    EXPECT_EQ(b.max, Vector3(3, 6, 5));
}

TEST(AABB, Relations)
{
    // intersect takes in touching faces. overlap is one-sided and lets the bounds coincide, so a
    // box overlaps itself. contain is strict at tolerance 0, so a box does not contain itself
    // until the tolerance gives it room.
    const struct {
        const char* name;
        AABB a, b;
        bool intersect, overlap, contain0, contain001;
    } cases[] = {
        // a.intersect(b), a.overlap(b) (a inside b), a.contain(b, 0), a.contain(b, 0.001)
        {"shared face", box(0, 1), box(1, 2), true, false, false, false},
        {"same box", box(0, 1), box(0, 1), true, true, false, true},
        {"inner in outer", box(0.2f, 0.8f), box(0, 1), true, true, false, false},
        {"outer around inner", box(0, 1), box(0.2f, 0.8f), true, false, true, true},
        {"apart", box(0, 1), box(1.5f, 2), false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.intersect(c.b), c.intersect);
        EXPECT_EQ(c.a.overlap(c.b), c.overlap);
        EXPECT_EQ(c.a.contain(c.b, 0.0f), c.contain0);
        EXPECT_EQ(c.a.contain(c.b, 0.001f), c.contain001);
    }
}

TEST(Rect, Operations)
{
    Rect r(Vector2(0, 0), Vector2(2, 2));
    // extend moves both corners outwards, so the size grows by twice the amount and the centre
    // stays at 1, 1.
    r.extend(1.0f);
    EXPECT_EQ(r.min, Vector2(-1, -1));
    EXPECT_EQ(r.max, Vector2(3, 3));
    r.extend(Vector2(1, 0));
    EXPECT_EQ(r.min, Vector2(-2, -1));
    EXPECT_EQ(r.max, Vector2(4, 3));
    EXPECT_EQ(r.getCenter(), Vector2(1, 1));
    EXPECT_EQ(r.getSize(), Vector2(6, 4));
    EXPECT_EQ(r.getHalfSize(), Vector2(3, 2));

    // No validity rule: the invalid rectangle's size overflows to -inf.
    const Vector2 s = Rect::invalid.getSize();
    EXPECT_TRUE(std::isinf(s.x) && s.x < 0);
    EXPECT_TRUE(std::isinf(s.y) && s.y < 0);

    Rect grown = Rect::invalid;
    grown.merge(Rect(Vector2(1, 2), Vector2(3, 4)));
    grown.merge(Rect(Vector2(-1, 3), Vector2(0, 5)));
    EXPECT_EQ(grown.min, Vector2(-1, 2));
    EXPECT_EQ(grown.max, Vector2(3, 5));
    // As with boxes, overlap asks whether the rectangle it is called on lies inside the other, so
    // swapping the two changes the answer.
    EXPECT_TRUE(Rect(Vector2(0, 3), Vector2(1, 4)).overlap(grown));
    EXPECT_FALSE(grown.overlap(Rect(Vector2(0, 3), Vector2(1, 4))));
    grown.translate(Vector2(1, -2));
    EXPECT_EQ(grown.min, Vector2(0, 0));
    EXPECT_EQ(Rect().max, Vector2::zero);
    EXPECT_EQ(Rect::zero.min, Vector2::zero);
}

// ---------------------------------------------------------------- planes

TEST(Plane, KeepsNormalUntilNormalised)
{
    // d is minus the dot product of normal and point, -(2 * 3) = -6. Until normalise is called,
    // distances are scaled by the normal's length: the point at z 4 gives 2 * 4 - 6 = 2 though it
    // is 1 away. normalise divides d along with the normal and returns the old length.
    Plane p(Vector3(0, 0, 2), Vector3(0, 0, 3));
    EXPECT_EQ(p.normal, Vector3(0, 0, 2));
    EXPECT_EQ(p.d, -6.0f);
    EXPECT_EQ(p.getDistance(Vector3(0, 0, 4)), 2.0f);
    EXPECT_EQ(p.normalise(), 2.0f);
    EXPECT_EQ(p.normal, Vector3(0, 0, 1));
    EXPECT_EQ(p.d, -3.0f);

    // A zero normal has no direction, so normalise returns 0 and leaves it alone instead of
    // dividing.
    Plane zero;
    EXPECT_EQ(zero.normalise(), 0.0f);
    EXPECT_EQ(zero.normal, Vector3::zero);

    Plane q(1, 2, 3, 4);
    EXPECT_EQ(q.normal, Vector3(1, 2, 3));
    EXPECT_EQ(q.d, 4.0f);
    // A normal with a point derives d, while a number passed in place of the point is stored as d
    // unchanged, which puts the origin at +2 in the last check.
    q.redefine(Vector3::unitX, Vector3(5, 9, 9));
    EXPECT_EQ(q.d, -5.0f);
    EXPECT_EQ(Plane(Vector3::unitY, 2.0f).getDistance(Vector3::zero), 2.0f);
}

TEST(Plane, Sides)
{
    const Plane p(Vector3::unitZ, Vector3(0, 0, 1));
    EXPECT_EQ(p.getSide(Vector3(5, 5, 1)), SideNone);
    EXPECT_EQ(p.getSide(Vector3(0, 0, 2)), SidePositive);
    EXPECT_EQ(p.getSide(Vector3(0, 0, 0)), SideNegative);
    EXPECT_EQ(p.getSide(Vector3(0, 0, NAN)), SideNone);

    // A box is judged by its centre's distance s and its half size r along the normal. From z 1.5
    // to 2 the centre lies 0.75 above the plane and r is 0.25, so it is clear. From 1 to 2 both
    // are 0.5, which still counts as touching. The invalid box has centre and half size zero, so s
    // is -1 and r is 0.
    const struct {
        AABB b;
        PlaneSide side;
    } boxes[] = {
        {AABB(Vector3(0, 0, 0), Vector3(1, 1, 2)), SideBoth},      // straddles
        {AABB(Vector3(0, 0, 1), Vector3(1, 1, 2)), SideBoth},      // touches from above (s = r)
        {AABB(Vector3(0, 0, 1.5f), Vector3(1, 1, 2)), SidePositive},
        {AABB(Vector3(0, 0, -1), Vector3(1, 1, 0.5f)), SideNegative},
        {AABB::invalid, SideNegative}, // the origin with half size 0
    };
    for (const auto& c : boxes)
        EXPECT_EQ(p.getSide(c.b), c.side);
}

TEST(Plane, PointsProjectionAndLines)
{
    EXPECT_EQ(Plane(Vector3::unitZ, -5.0f).getPointOnPlane(), Vector3(1, 1, 5));
    // Near-zero components sit next to large ones here. The loop asks only that the returned point
    // lies on the plane, not which coordinate was solved for.
    const Plane planes[] = {
        Plane(Vector3(2, 1, 0), 4.0f), Plane(Vector3(0.0005f, 3, 1), -2.0f), Plane(Vector3(0, 0.0001f, -2), 1.0f)};
    for (const Plane& p : planes)
        EXPECT_NEAR(p.getDistance(p.getPointOnPlane()), 0.0f, 1e-5f);

    const Plane flat(Vector3::unitZ, 0.0f);
    EXPECT_EQ(flat.projectVector(Vector3(1, 2, 3)), Vector3(1, 2, 0));

    // A direction without a z part never meets the plane. The miss carries a zero point, which
    // could also be a real answer, so callers must look at the flag.
    const auto parallel = flat.intersectWithLine(Vector3::zero, Vector3(1, 0, 0));
    EXPECT_FALSE(parallel.first);
    EXPECT_EQ(parallel.second, Vector3::zero);
    // The whole line counts, also beyond the second point.
    const auto beyond = Plane(Vector3::unitX, -10.0f).intersectWithLine(Vector3::zero, Vector3(1, 0, 0));
    EXPECT_TRUE(beyond.first);
    expectVec(beyond.second, Vector3(10, 0, 0));
    // The second argument is another point on the line, not a direction: from (0, 0, 2) through
    // (1, 0, 1) the line drops one for each step in x and reaches z 0 at x 2.
    const auto slanted = flat.intersectWithLine(Vector3(0, 0, 2), Vector3(1, 0, 1));
    EXPECT_TRUE(slanted.first);
    expectVec(slanted.second, Vector3(2, 0, 0));
}

// ---------------------------------------------------------------- Math

TEST(Math, Constants)
{
    // Equality without a tolerance, so that deriving a constant another way, which can shift its
    // last bit, shows up here.
    EXPECT_EQ(Math::pi, 3.1415927f);
    EXPECT_EQ(Math::twoPi, 6.2831855f);
    EXPECT_EQ(Math::halfPi, 1.5707964f);
    EXPECT_EQ(Math::deg2Rad, 0.017453292f);
    // One unit in the last place below the float nearest 180 / pi.
    EXPECT_EQ(Math::rad2Deg, 57.295776f);
    EXPECT_EQ(Math::rad2Deg, std::nextafter(static_cast<float>(180.0 / M_PI), 0.0f));
}

TEST(Math, FaceNormalAndClampedArcs)
{
    // Corners that run counter-clockwise seen from +z give a normal along +z. It is not scaled to
    // length 1: the edges (0, 4, 0) and (0, 0, 3) give (12, 0, 0), twice the area of 6.
    EXPECT_EQ(Math::calculateFaceNormal(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    // Length is twice the area.
    EXPECT_FLOAT_EQ(Math::calculateFaceNormal(Vector3(0, 0, 0), Vector3(0, 4, 0), Vector3(0, 0, 3)).length(), 12.0f);

    // Arguments beyond -1 and 1, as rounding can produce, are clamped instead of turning into NaN.
    // A NaN argument ends in the lower clamp and is treated as -1.
    const struct {
        float x, asin, acos;
    } cases[] = {
        {1.0001f, Math::halfPi, 0.0f}, {1.0f, Math::halfPi, 0.0f}, {-2.0f, -Math::halfPi, Math::pi},
        {-1.0f, -Math::halfPi, Math::pi}, {NAN, -Math::halfPi, Math::pi}, {0.5f, std::asin(0.5f), std::acos(0.5f)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Math::ASin(c.x), c.asin) << c.x;
        EXPECT_EQ(Math::ACos(c.x), c.acos) << c.x;
    }
}

TEST(Math, RayAgainstBox)
{
    const AABB cube = box(-1, 1);
    // t counts in lengths of the direction, so doubling the direction halves it from 4 to 2. A
    // start inside the box or on its face gives 0, and running along an edge counts as a hit. In
    // the slanted case the ray reaches y -1 at t 1, still outside in x, and enters at x -1 at t 2.
    const struct {
        const char* name;
        Ray ray;
        bool hit;
        float t;
    } cases[] = {
        {"from below", Ray(Vector3(0, 0, -5), Vector3::unitZ), true, 4},
        {"direction not unit", Ray(Vector3(0, 0, -5), Vector3(0, 0, 2)), true, 2},
        {"from the centre", Ray(Vector3::zero, Vector3::unitX), true, 0},
        {"starting on the min-z face", Ray(Vector3(0, 0, -1), Vector3::unitZ), true, 0},
        {"along an edge", Ray(Vector3(1, 1, -5), Vector3::unitZ), true, 4},
        {"through the max-x face", Ray(Vector3(5, 0.5f, 0), Vector3::negativeUnitX), true, 4},
        {"nearest face wins", Ray(Vector3(-3, -2, 0), Vector3(1, 1, 0)), true, 2},
        {"pointing away", Ray(Vector3(0, 0, -5), Vector3::negativeUnitZ), false, 0},
        {"passing beside", Ray(Vector3(2, 0, -5), Vector3::unitZ), false, 0},
        {"parallel to faces outside", Ray(Vector3(0, 3, 0), Vector3::unitX), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Math::intersects(c.ray, cube);
        EXPECT_EQ(r.first, c.hit);
        EXPECT_FLOAT_EQ(r.second, c.t);
    }
}

TEST(Math, RayAgainstSphere)
{
    // The test is on the whole line: a sphere behind the start still hits, with t negative, so a
    // caller that wants only what lies ahead must check the sign. Touching counts, as the grazing
    // line passes at exactly the radius.
    const struct {
        const char* name;
        Ray ray;
        Vector3 centre;
        bool hit;
        float t;
    } cases[] = {
        // t is the nearest point of the line to the centre, not the entry.
        {"head on", Ray(Vector3(0, 0, -5), Vector3::unitZ), Vector3::zero, true, 5},
        {"off the origin", Ray(Vector3(3, 0, -5), Vector3::unitZ), Vector3(3, 0, 0), true, 5},
        {"grazing", Ray(Vector3(1, 0, -5), Vector3::unitZ), Vector3::zero, true, 5},
        {"behind", Ray(Vector3(0, 0, 5), Vector3::unitZ), Vector3::zero, true, -5},
        {"sideways miss", Ray(Vector3(0, 0, -5), Vector3::unitX), Vector3::zero, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Math::intersects(c.ray, c.centre, 1.0f);
        EXPECT_EQ(r.first, c.hit);
        EXPECT_FLOAT_EQ(r.second, c.t);
    }
}

TEST(Math, RayAgainstTriangle)
{
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // As with the sphere, a negative t is reported as a hit. Either corner order hits, corners and
    // edges belong to the triangle, and a line within the triangle's plane is a miss.
    const struct {
        const char* name;
        Ray ray;
        bool reversed;
        bool hit;
        float t;
    } cases[] = {
        {"front", Ray(Vector3(0.25f, 0.25f, 1), Vector3::negativeUnitZ), false, true, 1},
        {"back face also hits", Ray(Vector3(0.25f, 0.25f, 1), Vector3::negativeUnitZ), true, true, 1},
        {"behind the origin", Ray(Vector3(0.25f, 0.25f, 1), Vector3::unitZ), false, true, -1},
        {"through a corner", Ray(Vector3(0, 0, 2), Vector3::negativeUnitZ), false, true, 2},
        {"through an edge (u + w = det)", Ray(Vector3(0.5f, 0.5f, 3), Vector3::negativeUnitZ), false, true, 3},
        {"on the other edge (u = 0)", Ray(Vector3(0, 0.5f, 3), Vector3::negativeUnitZ), true, true, 3},
        {"outside", Ray(Vector3(0.75f, 0.75f, 1), Vector3::negativeUnitZ), false, false, 0},
        {"parallel", Ray(Vector3(0.25f, 0.25f, 0), Vector3::unitX), false, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = k.reversed ? Math::intersects(k.ray, a, c, b) : Math::intersects(k.ray, a, b, c);
        EXPECT_EQ(r.first, k.hit);
        EXPECT_FLOAT_EQ(r.second, k.t);
        const auto viaRecord = Math::intersects(k.ray, k.reversed ? Triangle(a, c, b) : Triangle(a, b, c));
        EXPECT_EQ(viaRecord, r);
    }
    // Degenerate triangle: never a hit.
    EXPECT_FALSE(Math::intersects(Ray(Vector3(0, 0, 1), Vector3::negativeUnitZ), a, a, b).first);
}

TEST(Math, CircleAgainstSegmentAndTriangle)
{
    const Vector2 o(0, 0);
    // The circle of radius 1 stays clear of a segment 2 away but touches the one at x 1, and
    // touching counts. The point returned is the one on the segment nearest the centre.
    EXPECT_FALSE(Math::intersects(o, 1.0f, Vector2(2, -1), Vector2(2, 1)).first);
    auto seg = Math::intersects(o, 1.0f, Vector2(1, -1), Vector2(1, 1));
    EXPECT_TRUE(seg.first);
    expectVec(seg.second, Vector2(1, 0));
    seg = Math::intersects(o, 1.0f, Vector2(0.5f, 0.5f), Vector2(5, 5));
    EXPECT_TRUE(seg.first);
    expectVec(seg.second, Vector2(0.5f, 0.5f)); // an end point inside the circle

    const Vector2 a(-2, -2), b(2, -2), c(0, 3);
    // The point depends on what is found: the centre itself when it lies in the triangle, else a
    // corner in the circle or the nearest point of an edge. Radius 0.1 in the first case keeps the
    // edges out of reach, so only the centre test can succeed.
    const struct {
        const char* name;
        Vector2 centre;
        float radius;
        bool hit;
        Vector2 point;
    } cases[] = {
        {"centre inside", Vector2(0, 0), 0.1f, true, Vector2(0, 0)},
        {"corner in circle", Vector2(2.5f, -2), 1.0f, true, b},
        {"edge reached", Vector2(0, -2.5f), 1.0f, true, Vector2(0, -2)},
        {"apart", Vector2(5, 5), 1.0f, false, Vector2()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = Math::intersects(k.centre, k.radius, a, b, c);
        EXPECT_EQ(r.first, k.hit);
        if (k.hit)
            expectVec(r.second, k.point);
    }
    // The centre test assumes counter-clockwise corners.
    EXPECT_FALSE(Math::intersects(Vector2(0, 0), 0.1f, a, c, b).first);

    EXPECT_TRUE(Math::isPointInCircle(o, 1.0f, Vector2(1, 0)));
    EXPECT_FALSE(Math::isPointInCircle(o, 1.0f, Vector2(1, 0.01f)));
}

TEST(Math, CircleAgainstTriangleInSpace)
{
    // Flat triangle: the hit takes its height.
    auto r = Math::intersects(Vector2(0, 0), 0.1f, Vector3(-2, -2, 4), Vector3(2, -2, 4.0005f), Vector3(0, 3, 4));
    EXPECT_TRUE(r.first);
    // Blending the corner heights would give 4.00015, the second corner having weight 0.3, and
    // that is outside the tolerance.
    expectVec(r.second, Vector3(0, 0, 4));

    // A ramp rising along x from z 0 to z 4 over 4 mm of ground.
    r = Math::intersects(Vector2(1, 0.5f), 0.1f, Vector3(0, 0, 0), Vector3(4, 0, 4), Vector3(0, 4, 0));
    EXPECT_TRUE(r.first);
    EXPECT_NEAR(r.second.z, Vector2(1, 0.5f).length(), 1e-5f);

    r = Math::intersects(Vector2(9, 9), 0.1f, Vector3(0, 0, 0), Vector3(4, 0, 4), Vector3(0, 4, 0));
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, Vector3::zero);

    // An upright triangle seen edge-on from above has no ground run; the
    // answer is its top, not a division by zero.
    r = Math::intersects(Vector2(0, 0), 0.1f, Vector3(0, 0, 0), Vector3(0, 0, 5), Vector3(1, 0, 0));
    EXPECT_TRUE(r.first);
    EXPECT_TRUE(std::isfinite(r.second.z));
    EXPECT_EQ(r.second.z, 5.0f);
}

TEST(Math, PointInPolygon)
{
    const std::vector<Vector2> ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const std::vector<Vector2> reversed(ring.rbegin(), ring.rend());
    const std::vector<Vector2> open{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The answers fit counting the edges crossed to the right of the point, odd meaning inside.
    // From (-0.5, 0.5) that is x 0 and x 1 in the closed ring but only x 1 in the open one, so
    // callers must repeat the first point at the end. The bottom edge is inside and the top is
    // not, so of two stacked squares just one claims a point on the shared edge.
    const struct {
        const char* name;
        const std::vector<Vector2>* polygon;
        Vector2 point;
        bool inside;
    } cases[] = {
        {"centre", &ring, {0.5f, 0.5f}, true},
        {"centre, reversed ring", &reversed, {0.5f, 0.5f}, true},
        {"right of it", &ring, {1.5f, 0.5f}, false},
        {"left of it", &ring, {-0.5f, 0.5f}, false},
        {"on the right edge", &ring, {1, 0.5f}, false},
        {"on the bottom edge", &ring, {0.5f, 0}, true},
        {"on the top edge", &ring, {0.5f, 1}, false},
        // Without the closing point the left edge is never examined.
        {"left of the open ring", &open, {-0.5f, 0.5f}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Math::isPointInPolygon(c.point, *c.polygon), c.inside) << c.name;
    EXPECT_FALSE(Math::isPointInPolygon(Vector2(0, 0), {Vector2(0, 0)}));
    EXPECT_FALSE(Math::isPointInPolygon(Vector2(0, 0), {}));
}

TEST(Math, DecomposeMatrix)
{
    Matrix3 r;
    // The angle goes in as radians and comes back from decomposeMatrix in degrees, per axis.
    r.fromAngleAxis(Vector3::unitY, 30.0f * Math::deg2Rad);
    Matrix4 m;
    m.makeTransform(Vector3(1, 2, 3), Vector3(2, 2, 0.5f), r);
    Vector3 position, scale, rotation;
    Math::decomposeMatrix(m, position, scale, rotation);
    expectVec(position, Vector3(1, 2, 3), 0);
    expectVec(scale, Vector3(2, 2, 0.5f));
    expectVec(rotation, Vector3(0, 30, 0), 1e-3f);

    Math::decomposeMatrix(Matrix4::identity, position, scale, rotation);
    expectVec(rotation, Vector3::zero, 0);
}

TEST(Math, Split)
{
    // The old content shows that split empties the list first. The start is left out and the end
    // included: steps of 0.25 over a length of 1 give 0.25, 0.5, 0.75 and 1.
    std::vector<Vector2> points{{9, 9}};
    Math::split(points, Vector2(0, 0), Vector2(1, 0), 0.25f);
    ASSERT_EQ(points.size(), 4u);
    expectVec(points[0], Vector2(0.25f, 0));
    expectVec(points[3], Vector2(1, 0), 0); // reached exactly
    Math::split(points, Vector2(0, 0), Vector2(1, 0), 0.3f);
    EXPECT_EQ(points.size(), 3u);
    Math::split(points, Vector2(0, 0), Vector2(0, -2), 0.5f);
    ASSERT_EQ(points.size(), 4u);
    expectVec(points[1], Vector2(0, -1));
    // Equal ends have no direction to step in and yield no points.
    Math::split(points, Vector2(3, 3), Vector2(3, 3), 0.5f);
    EXPECT_TRUE(points.empty());
}

TEST(Math, SegmentCrossingAtIntegerHeight)
{
    // A hit needs each segment's ends strictly on opposite sides of the other, so an end that
    // merely touches is a miss. For the hit, c-d goes from (1, -1) to (3, 1) and passes height 0
    // at x 2.
    const struct {
        const char* name;
        Vector2 a, b, c, d;
        int y;
        bool hit;
        float x;
    } cases[] = {
        {"crossing", {-5, 0}, {5, 0}, {1, -1}, {3, 1}, 0, true, 2},
        {"c-d above the line", {-5, 0}, {5, 0}, {1, 1}, {3, 2}, 0, false, 0},
        {"c on the line", {-5, 0}, {5, 0}, {1, 0}, {3, 2}, 0, false, 0},
        {"a-b through c", {0, -1}, {2, 1}, {1, 0}, {1, 2}, 1, false, 0},
        {"a and b on one side of c-d", {5, 0}, {8, 0}, {1, -1}, {3, 1}, 0, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // No case expects this value, so a hit that leaves out unwritten is noticed.
        Vector2 out(-7, -7);
        EXPECT_EQ(Math::intersect(k.a, k.b, k.c, k.d, k.y, out), k.hit);
        if (k.hit)
            expectVec(out, Vector2(k.x, static_cast<float>(k.y)));
    }
}

TEST(Math, EdgeCrossing)
{
    const Vector2 unused(123, 456);
    // The edge p0-p1 is examined, and p2 decides when p1 lies on the line: going on to the other
    // side is a crossing, turning back is not. A height of 0.0005 still counts as on the line.
    // When only p0 is on the line nothing is reported, which keeps a ring's corner from being
    // counted by two edges in turn.
    const struct {
        const char* name;
        Vector2 p0, p1, p2;
        bool hit;
        Vector2 out;
    } cases[] = {
        {"through a vertex", {0, -1}, {1, 0}, {2, 1}, true, {1, 0}},
        {"touching vertex", {0, -1}, {1, 0}, {2, -1}, false, {}},
        {"plain crossing", {0, -1}, {2, 1}, {5, 5}, true, {1, 0}},
        {"downwards", {4, 2}, {0, -2}, {5, 5}, true, {2, 0}},
        {"all below", {0, -1}, {1, -2}, {2, -1}, false, {}},
        {"all on", {0, 0}, {1, 0.0005f}, {2, 0}, false, {}},
        {"edge on the line, leaving it", {0, 0}, {1, 0}, {2, 1}, true, {0, 0}},
        {"p1 off, p0 on", {0, 0}, {1, 1}, {2, -1}, false, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Vector2 out(-7, -7);
        EXPECT_EQ(Math::intersect(unused, unused, k.p0, k.p1, k.p2, 0.0f, out), k.hit);
        if (k.hit)
            expectVec(out, k.out);
    }
}

TEST(Math, PolygonScanLine)
{
    // A diamond as a closed ring; the scan line through its side corners
    // crosses each corner once, a line through the middle crosses twice.
    const std::vector<Vector2> diamond{{0, -2}, {2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    const Vector2 lo(-2, -2), hi(2, 2);
    std::vector<Vector2> out;
    // The points follow the order of the ring's edges, not of x, so the right side comes before
    // the left.
    EXPECT_TRUE(Math::intersect(Vector2(-10, 0), Vector2(10, 0), diamond, lo, hi, 1.0f, out));
    ASSERT_EQ(out.size(), 2u);
    expectVec(out[0], Vector2(1, 1));
    expectVec(out[1], Vector2(-1, 1));

    out.clear();
    EXPECT_TRUE(Math::intersect(Vector2(-10, 0), Vector2(10, 0), diamond, lo, hi, 0.0f, out));
    ASSERT_EQ(out.size(), 2u);
    expectVec(out[0], Vector2(2, 0));
    expectVec(out[1], Vector2(-2, 0));

    out.clear();
    // Height 2.5 is above the bounds and the segment from x 3 lies beside them, so both are turned
    // down. The single point shows that true does not promise a crossing: out has to be checked as
    // well.
    EXPECT_FALSE(Math::intersect(Vector2(-10, 0), Vector2(10, 0), diamond, lo, hi, 2.5f, out));
    EXPECT_FALSE(Math::intersect(Vector2(3, 0), Vector2(10, 0), diamond, lo, hi, 0.0f, out));
    EXPECT_TRUE(Math::intersect(Vector2(-10, 0), Vector2(10, 0), {Vector2(0, 0)}, lo, hi, 0.0f, out));
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- triangles

TEST(Triangle, Normals)
{
    static_assert(std::is_trivially_copyable<Triangle>::value, "plain value type, copied freely");
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    // The normal is computed from the corners in order and scaled to length 1, so swapping two
    // corners flips it, and edges of length 2 and 7 still give (1, 0, 0).
    EXPECT_EQ(Triangle().m_normal, Vector3::zero);
    EXPECT_EQ(Triangle().getVertex(2), Vector3::zero);
    EXPECT_EQ(Triangle(p0, p1, p2).m_normal, Vector3(0, 0, 1));
    EXPECT_EQ(Triangle(p0, p2, p1).m_normal, Vector3(0, 0, -1));
    expectVec(Triangle(Vector3(0, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 7)).m_normal, Vector3(1, 0, 0));

    // The stored normal is kept as handed in.
    const Triangle given(Vector3(0, 0, 5), p0, p1, p2);
    EXPECT_EQ(given.m_normal, Vector3(0, 0, 5));
    EXPECT_EQ(given.getVertex(1), p1);

    // Three equal corners give a zero cross product. It stays zero through each way of recomputing
    // it, where dividing by its length would give NaN.
    Triangle same(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1));
    EXPECT_EQ(same.m_normal, Vector3::zero);
    same.calculateNormal();
    EXPECT_EQ(same.m_normal, Vector3::zero);
    same.transform(Matrix4::makeTranslation(Vector3(1, 0, 0)));
    EXPECT_EQ(same.m_normal, Vector3::zero);

    // Changing a corner recomputes the normal, so the (9, 9, 9) handed in is lost. The new corner
    // on the other side of the x axis turns the winding around.
    Triangle edited(Vector3(9, 9, 9), p0, p1, p2);
    edited.setVertex(2, Vector3(0, -1, 0));
    EXPECT_EQ(edited.getVertex(2), Vector3(0, -1, 0));
    EXPECT_EQ(edited.m_normal, Vector3(0, 0, -1));
}

TEST(Triangle, TransformRecomputesNormal)
{
    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    // transform moves the corners without reordering them and derives the normal anew, so a mirror
    // in x or y reverses the winding and with it the normal.
    const struct {
        const char* name;
        Matrix4 m;
        Vector3 v0, normal;
    } cases[] = {
        {"translation", Matrix4::makeTranslation(Vector3(1, 2, 3)), Vector3(1, 2, 3), Vector3(0, 0, 1)},
        {"mirror in x", Matrix4::makeScaling(Vector3(-1, 1, 1)), Vector3(0, 0, 0), Vector3(0, 0, -1)},
        {"mirror in y", Matrix4::makeScaling(Vector3(1, -1, 1)), Vector3(0, 0, 0), Vector3(0, 0, -1)},
        // Mirroring across the triangle's own plane moves nothing.
        {"mirror in z", Matrix4::makeScaling(Vector3(1, 1, -1)), Vector3(0, 0, 0), Vector3(0, 0, 1)},
        {"non-uniform scale", Matrix4::makeScaling(Vector3(3, 0.5f, 2)), Vector3(0, 0, 0), Vector3(0, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Triangle t(p0, p1, p2);
        t.transform(c.m);
        EXPECT_EQ(t.getVertex(0), c.v0);
        expectVec(t.m_normal, c.normal, 0);
    }
    Triangle t(p0, p1, p2);
    t.transform(Matrix4::makeTranslation(Vector3(1, 2, 3)));
    EXPECT_EQ(t.getVertex(2), Vector3(1, 3, 3));
}

TEST(Triangle, HeightsAndBox)
{
    // Height differences of 0.0005 from the first corner pass as level, one of 0.002 does not.
    EXPECT_TRUE(Triangle(Vector3(0, 0, 1.0f), Vector3(1, 0, 1.0005f), Vector3(0, 1, 0.9995f)).parallelXYPlane());
    EXPECT_FALSE(Triangle(Vector3(0, 0, 1.0f), Vector3(1, 0, 1.002f), Vector3(0, 1, 1.0f)).parallelXYPlane());

    const Triangle spanning(Vector3(0, 0, 0), Vector3(1, 0, 2), Vector3(0, 1, 1));
    // The range of heights takes in its lowest and leaves out its highest, so where two triangles
    // meet at a height, the one below does not count. A level triangle has an empty range and is
    // not crossed even at its own height.
    const struct {
        float z;
        bool crosses;
    } heights[] = {{0.0f, true}, {1.5f, true}, {2.0f, false}, {-0.1f, false}};
    for (const auto& h : heights)
        EXPECT_EQ(spanning.intersectsXYPlane(h.z), h.crosses) << h.z;
    const Triangle flat(Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(0, 1, 1));
    EXPECT_FALSE(flat.intersectsXYPlane(1.0f));

    const AABB b = Triangle(Vector3(0, 0, 0), Vector3(2, -1, 3), Vector3(1, 4, -2)).getBoundingBox();
    EXPECT_EQ(b.min, Vector3(0, -1, -2));
    EXPECT_EQ(b.max, Vector3(2, 4, 3));
}

// EXPECT_DEATH runs the call in a child process and matches what it prints to stderr. The patterns
// contain the text of the condition, down to the missing space in >=0 for getVertex, so rewording
// or reformatting those checks breaks this test.
TEST(GeometryDeathTest, PreconditionsAssertWithFileAndCondition)
{
    const Triangle t;
    Triangle mutableT;
    EXPECT_DEATH((void)t.getVertex(3), "Triangle\\.cpp.*index < 3 && index >=0");
    EXPECT_DEATH((void)t.getVertex(-1), "Triangle\\.cpp.*index < 3 && index >=0");
    EXPECT_DEATH(mutableT.setVertex(3, Vector3::zero), "Triangle\\.cpp.*index < 3 && index >= 0");
    // A step of 0 would never reach the end of the segment, so split demands a positive one.
    std::vector<Vector2> points;
    EXPECT_DEATH(Math::split(points, Vector2(0, 0), Vector2(1, 0), 0.0f), "Math\\.cpp.*sep > 0\\.0f");
}
