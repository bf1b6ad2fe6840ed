#include <gtest/gtest.h>

#include <GL/gl.h>

#include "graph/RotateCircle.h"
#include "graph/Scene.h"
#include "support/GlContext.h"

using namespace graph;
using bvmesh::Vector2;
using bvmesh::Vector3;

// Rings drawn under a camera looking down -z (+-20 mm over 200 pixels):
// the drawn z ring is hit by its own pick and measures cursor angles with
// the matrices it captured while drawing.
TEST(RotateRings, DrawnRingIsPickedAndMeasuresAngles)
{
    graphtest::GlContext gl(200, 200, 20.0f);
    ASSERT_TRUE(gl.isValid());
    Scene::instance()->setViewPort(0, 0, 200, 200);
    RotateCircle rings(10.0f);
    rings.setSize(1.0f);
    rings.show(RotateCircle::AxisZRing);
    gl.clear();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    rings.render();
    EXPECT_FALSE(rings.needRerender());
    int x = 0, y = 0;
    gl.toWindow(10.5f, 0.0f, x, y);
    const QColor ring = gl.pixel(x, y);
    EXPECT_GT(ring.blue(), ring.red() + 40) << ring.name().toStdString();
    gl.toWindow(5.0f, 0.0f, x, y);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));  // inside the ring
    gl.image().save("/tmp/render_rings.png");

    double projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    int viewport[4] = {0, 0, 200, 200};
    gl.toWindow(10.5f, 0.0f, x, y);
    EXPECT_EQ(rings.pointPick(Vector2(x + 0.5f, y + 0.5f), bvmesh::Matrix4::identity, projection, viewport),
              RotateCircle::AxisZRing);
    EXPECT_EQ(rings.axis(), RotateCircle::AxisZRing);
    gl.toWindow(0.0f, 0.0f, x, y);
    EXPECT_EQ(rings.pointPick(Vector2(x + 0.5f, y + 0.5f), bvmesh::Matrix4::identity, projection, viewport), 0);

    rings.setAxis(RotateCircle::AxisZRing);
    Vector3 point;
    gl.toWindow(0.0f, 15.0f, x, y);  // straight up from the centre
    EXPECT_NEAR(rings.setBeginAngleArc(Vector2(x + 0.5f, y + 0.5f), point), 90.0f, 1.0f);
    EXPECT_NEAR(point.y, 10.0f, 0.1f);
    gl.toWindow(-15.0f, 0.0f, x, y);  // a quarter turn on
    EXPECT_NEAR(rings.setEndAngleArc(Vector2(x + 0.5f, y + 0.5f), point), 180.0f, 1.0f);
    EXPECT_NEAR(rings.m_angleArc.degree(), 90.0, 1.0);
}
