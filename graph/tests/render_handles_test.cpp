/*
 * Checks the geometry behind the on-screen handles without drawing: ring angles and drags, ray
 * hits on rings and ball, arrow sizes, the pin's placement and the view cube's regions. A drag
 * starts with setBeginAngleArc, each new angle goes through advanceEndAngle, and m_angleArc holds
 * the resulting sweep; setEndAngleArc takes the angle from a cursor position instead. That last
 * path needs the shared Scene's viewport and the matrices stored in the ring, so the test fills in
 * both first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graph/AxisArrow.h"
#include "graph/DrawingPin.h"
#include "graph/RotateCircle.h"
#include "graph/Scene.h"
#include "graph/ViewBox.h"

using namespace graph;
using bvmesh::Ray;
using bvmesh::Vector2;
using bvmesh::Vector3;

TEST(RotateRing, RingAngleOfAPoint)
{
    // Angles run counterclockwise from +x, up to 315 for (1, -1). An x close to zero is a case of
    // its own: y above zero gives exactly 90, anything else -90, so straight down is -90 rather
    // than 270 and the origin has an answer too. A plain arctangent would put (0.0005, 2) at about
    // 89.986, outside the tolerance.
    struct Case {
        Vector3 p;
        float degrees;
    } cases[] = {
        {{1, 0, 0}, 0},    {{1, 1, 0}, 45},    {{0, 1, 0}, 90},  {{-1, 1, 0}, 135},  {{-1, 0, 0}, 180},
        {{-1, -1, 0}, 225}, {{1, -1, 0}, 315}, {{0, -1, 0}, -90}, {{0.0005f, 2, 0}, 90}, {{0, 0, 0}, -90},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Circle::getDegreeValue(c.p), c.degrees, 1e-3f) << c.p.x << "," << c.p.y;
}

TEST(RotateRing, DragAcrossTheSeamStaysContinuous)
{
    // A step that jumps across 0 is shifted by a full turn to stay near the previous end. From
    // 355, a 5 becomes 365 and the sweep is 365 - 350 = 15; from 5, a 350 becomes -10 and the
    // sweep is -10 - 10 = -20.
    struct Case {
        float begin;
        std::vector<float> steps;
        float end;
        float sweep;
    } cases[] = {
        {350, {355, 5}, 365, 15},
        {359, {1}, 1, -358},  // the first step is not unwrapped
        {10, {5, 350}, -10, -20},
        {0, {90, 180, 270, 355, 10}, 370, 10},  // past a full turn the sector wraps
        {100, {120, 110}, 110, 10},
    };
    for (const Case& c : cases) {
        RotateCircle rings(10.0f);
        rings.setBeginAngleArc(c.begin);
        for (float s : c.steps)
            rings.advanceEndAngle(s);
        EXPECT_FLOAT_EQ(rings.endAngle(), c.end) << c.begin;
        EXPECT_NEAR(rings.m_angleArc.degree(), c.sweep, 1e-3) << c.begin;
    }
    // A full turn in either direction counts as no sweep; 359 is still kept.
    EXPECT_FLOAT_EQ(RotateCircle::wrapSweep(360.0f), 0.0f);
    EXPECT_FLOAT_EQ(RotateCircle::wrapSweep(-360.0f), 0.0f);
    EXPECT_FLOAT_EQ(RotateCircle::wrapSweep(359.0f), 359.0f);
}

TEST(RotateRing, EdgeOnRingLeavesTheDragUnchanged)
{
    Scene::instance()->setViewPort(0, 0, 200, 200);
    RotateCircle rings(10.0f);
    rings.show(0);
    rings.setAxis(RotateCircle::AxisZRing);
    // The z ring seen exactly edge-on: the eye looks along the ring's plane.
    double edgeOn[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, -50, 1};
    // A scale of 0.05 shows 20 units each side of the centre, so in the 200 pixel viewport one
    // pixel is 0.2 units.
    double ortho[16] = {0.05, 0, 0, 0, 0, 0.05, 0, 0, 0, 0, -0.01, 0, 0, 0, 0, 1};
    std::copy(edgeOn, edgeOn + 16, rings.m_circleZ.m_modelView);
    std::copy(ortho, ortho + 16, rings.m_circleZ.m_projection);
    rings.setBeginAngleArc(30.0f);
    rings.advanceEndAngle(40.0f);
    // A marker value: with the ring edge-on the cursor gives no usable angle, so the point must
    // stay unwritten and the end angle must stay at 40, keeping the sweep at 40 - 30 = 10.
    Vector3 point(7, 7, 7);
    const float end = rings.setEndAngleArc(Vector2(120, 90), point);
    EXPECT_FLOAT_EQ(end, 40.0f);
    EXPECT_TRUE(std::isfinite(rings.m_angleArc.degree()));
    EXPECT_NEAR(rings.m_angleArc.degree(), 10.0, 1e-4);
    EXPECT_EQ(point, Vector3(7, 7, 7));

    // Seen from above the same ring reads the cursor's direction.
    double above[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1};
    std::copy(above, above + 16, rings.m_circleZ.m_modelView);
    Vector3 p;
    float degree = -1;
    // The cursor is 40 pixels above the centre, which is 8 units, yet p.y comes out as 10: the
    // point is moved along its direction onto the ring.
    ASSERT_TRUE(rings.m_circleZ.getIntersectPointAndDegree(Vector2(100, 140), p, degree));  // straight up
    EXPECT_NEAR(degree, 90.0f, 1e-3f);
    EXPECT_NEAR(p.y, 10.0f, 1e-3f);  // on the inner edge
}

TEST(RotateRing, ShowMasksPicksAndBall)
{
    RotateCircle rings(10.0f);
    EXPECT_FALSE(rings.isShown());
    // The argument is a bit mask: 5 = 1 + 4 shows x and z. Zero does not mean none, as the y ring
    // appears with it; hiding takes hide().
    rings.show(5);
    EXPECT_TRUE(rings.m_circleX.m_visible);
    EXPECT_FALSE(rings.m_circleY.m_visible);
    EXPECT_TRUE(rings.m_circleZ.m_visible);
    rings.show(0);
    EXPECT_TRUE(rings.m_circleY.m_visible);
    rings.hide();
    EXPECT_FALSE(rings.isShown());
    rings.setAxis(RotateCircle::AxisYRing);
    EXPECT_EQ(rings.pointPick(Vector2(0, 0), bvmesh::Matrix4::identity, nullptr, nullptr), 0);
    EXPECT_EQ(rings.axis(), RotateCircle::AxisYRing);  // kept while hidden

    // The z ring (inner radius 10, width 0.5) hit from above at radius 10.2.
    Circle z(10.0f, 0.5f);
    auto hit = z.pointPick(Ray(Vector3(10.2f, 0, 50), Vector3(0, 0, -1)));
    EXPECT_TRUE(hit.first);
    EXPECT_NEAR(hit.second, 50.0f, 0.1f);
    EXPECT_FALSE(z.pointPick(Ray(Vector3(5, 0, 50), Vector3(0, 0, -1))).first);
    // The x ring stands in the yz plane.
    Circle x(10.0f, 0.5f);
    x.m_rotation = Vector3(0, -90, 0);
    EXPECT_TRUE(x.pointPick(Ray(Vector3(50, 0, 10.2f), Vector3(-1, 0, 0))).first);

    Vector3 point(1, 2, 3);
    // The ray crosses the ball of radius 10 at z = 10 and z = -10; the crossing nearer the ray's
    // start is returned.
    EXPECT_TRUE(rings.intersectBall(Ray(Vector3(0, 0, 50), Vector3(0, 0, -1)), point));
    EXPECT_NEAR(point.z, 10.0f, 1e-4f);
    Vector3 untouched(1, 2, 3);
    EXPECT_FALSE(rings.intersectBall(Ray(Vector3(10, 0, 50), Vector3(0, 0, -1)), untouched));  // grazes
    EXPECT_FALSE(rings.intersectBall(Ray(Vector3(20, 0, 50), Vector3(0, 0, -1)), untouched));
    EXPECT_EQ(untouched, Vector3(1, 2, 3));
    EXPECT_EQ(rings.getRotateAxisColor(), rings.m_circleY.m_color);
}

TEST(HandleShapes, AxisArrowsFollowTheExtents)
{
    // Each axis has two arrows, positive direction first: y = -3 hides arrow 2 and gives arrow 3
    // length 3. An extent of 0.0005 counts as zero, so both x arrows stay hidden.
    AxisArrow arrows(Vector3(0.0005f, -3.0f, 12.0f), Vector3(0, 0, 0));
    arrows.updateArrows();
    EXPECT_FALSE(arrows.arrow(0).m_visible);
    EXPECT_FALSE(arrows.arrow(1).m_visible);
    EXPECT_FALSE(arrows.arrow(2).m_visible);
    EXPECT_TRUE(arrows.arrow(3).m_visible);
    EXPECT_FLOAT_EQ(arrows.arrow(3).m_length, 3.0f);
    EXPECT_TRUE(arrows.arrow(4).m_visible);
    EXPECT_FLOAT_EQ(arrows.arrow(4).m_length, 12.0f);
    EXPECT_EQ(arrows.arrow(5).m_rotation, Vector3(180, 0, 0));
    EXPECT_EQ(arrows.arrow(2).m_color, Color(0, 1, 0, 1));
}

TEST(HandleShapes, DrawingPinStandsOnThePointAlongTheDirection)
{
    DrawingPin pin;
    EXPECT_FALSE(pin.isVisible());
    auto owner = std::shared_ptr<Model>();
    // With an empty owner the pin stays invisible but still takes the new position and direction.
    // Its matrix uses the direction at unit length, so the tip is at z = 3 - 1 = 2, not 3 - 4.
    pin.update(Vector3(1, 2, 3), Vector3(0, 0, -4), owner);
    EXPECT_FALSE(pin.isVisible());
    EXPECT_EQ(pin.direction(), Vector3(0, 0, -4));  // kept as given
    const Vector3 tip = pin.matrix() * Vector3(0, 0, 1);
    EXPECT_NEAR(tip.x, 1.0f, 1e-5f);
    EXPECT_NEAR(tip.z, 2.0f, 1e-5f);  // one unit along -z from the point
}

TEST(ViewCube, RegionNumbersOfTheQuads)
{
    // Neighbouring quads can share a region, as 6 and 7 do. Valid quads are 0 to 53, matching the
    // 54 * 4 = 216 vertices below; 54 is past the end and gives 0, the same answer as no pick.
    struct Case {
        int quad;
        int region;
    } cases[] = {{0, 5}, {1, 6}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 7}, {7, 7}, {8, 9}, {12, 8}, {14, 11},
                 {20, 12}, {22, 15}, {29, 18}, {30, 19}, {32, 19}, {33, 21}, {36, 22}, {39, 20}, {42, 23},
                 {45, 25}, {48, 26}, {53, 24}, {54, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ViewBox::regionOfQuad(c.quad), c.region) << c.quad;
    ViewBox cube(nullptr);
    EXPECT_EQ(cube.vertices().size(), 216u);
    // Every corner lies on the cube's surface.
    for (const Vector3& v : cube.vertices())
        EXPECT_FLOAT_EQ(std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))), 1.0f);
    EXPECT_EQ(cube.pointPick(Vector2(0, 0)), 0);  // no scene: no pick
}
