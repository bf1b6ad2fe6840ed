/*
 * Shows three rings for turning an object about X, Y or Z, finds the ring under the cursor and
 * measures the angle of a drag. RotateCircle::pointPick stores the hit ring in m_axis, which then
 * decides the highlight and which ring reads the angles. A drag begins with setBeginAngleArc and
 * continues with setEndAngleArc, while AngleShape draws the sweep between them. Angle readings use
 * the matrices a Circle captured when it was last drawn, so a ring must be rendered before it can
 * be read.
 */
#include "graph/RotateCircle.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <limits>

#include "bvmesh/Math.h"
#include "bvmesh/Matrix3.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"

namespace graph {

namespace {

bool near(double a, double b) { return std::fabs(a - b) <= 0.001; }

// OpenGL applies the last call to the vertices first, so z turns the shape in its own plane before
// y and x tilt it.
void rotateXYZ(const bvmesh::Vector3& r)
{
    glRotatef(r.x, 1.0f, 0.0f, 0.0f);
    glRotatef(r.y, 0.0f, 1.0f, 0.0f);
    glRotatef(r.z, 0.0f, 0.0f, 1.0f);
}

const Color kActiveColor{0.902f, 0.408f, 0.047f, 1.0f};

}  // namespace

// ---- AngleShape -----------------------------------------------------------------

AngleShape::AngleShape(float radius, float degree) : m_radius(radius), m_degree(degree) {}

void AngleShape::setRadius(float radius)
{
    if (radius <= 0.0f)
        return;
    if (!near(radius, m_radius)) {
        m_radius = radius;
        m_changed = true;
    }
}

void AngleShape::setDegree(float degree)
{
    if (!near(degree, m_degree)) {
        m_degree = degree;
        m_changed = true;
    }
}

void AngleShape::beginRender()
{
    glPushMatrix();
    const float colour[4] = {m_color.r, m_color.g, m_color.b, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    glTranslatef(m_position.x, m_position.y, m_position.z);
    rotateXYZ(m_rotation);
}

void AngleShape::endRender() { glPopMatrix(); }

void AngleShape::render()
{
    if (!m_visible)
        return;
    beginRender();
    const double a = m_degree * bvmesh::Math::deg2Rad;
    // Orders the limits so the loop always counts upwards: a sweep of -30 degrees runs from -30 to
    // 0.
    const double s = a > 0.001 ? 0.0 : a;
    const double e = a > 0.001 ? a : 0.0;
    const double step = 2.0 * bvmesh::Math::deg2Rad;
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    // Places rim points every 2 degrees; the vertex after the loop lands exactly on the end. A
    // sweep of 5 gives 0, 2, 4 and then 5.
    for (double t = s; t < e; t += step) {
        glNormal3f(0.0f, 0.0f, 1.0f);
        glVertex3d(m_radius * std::cos(t), m_radius * std::sin(t), 0.0);
    }
    glNormal3f(0.0f, 0.0f, 1.0f);
    glVertex3d(m_radius * std::cos(e), m_radius * std::sin(e), 0.0);
    glEnd();
    endRender();
}

// ---- Circle -----------------------------------------------------------------------

Circle::Circle(float radius, float size) : m_radius(radius), m_size(size) {}

void Circle::setRadius(float radius)
{
    if (!near(radius, m_radius)) {
        m_radius = radius;
        m_dirty = true;
    }
}

void Circle::setSize(float size)
{
    if (!near(size, m_size)) {
        m_size = size;
        m_dirty = true;
    }
}

// Rebuilds the mesh only after a change of radius or size. Drawing and picking both come through
// here, so they use the same shape.
RenderMesh& Circle::circleMesh()
{
    if (m_dirty) {
        m_mesh.setMesh(bvmesh::Simple3DObject::makeDisk(m_radius, m_radius + m_size, 0.1f, 96));
        m_dirty = false;
    }
    return m_mesh;
}

bvmesh::Matrix4 Circle::rotationMatrix() const
{
    // m_rotation is an axis multiplied by an angle in degrees, unlike the per-axis angles of
    // AngleShape: (0, -90, 0) means 90 degrees about (0, -1, 0). Zero length has no axis to divide
    // out, hence the identity.
    const float angle = m_rotation.length();
    if (angle <= 0.0f)
        return bvmesh::Matrix4::identity;
    bvmesh::Matrix3 r;
    r.fromAngleAxis(m_rotation / angle, angle * bvmesh::Math::deg2Rad);
    return bvmesh::Matrix4(r);
}

void Circle::beginRender()
{
    glPushMatrix();
    if (near(m_color.a, 1.0)) {
        const float colour[4] = {m_color.r, m_color.g, m_color.b, m_color.a};
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    } else {
        glColor4f(m_color.r, m_color.g, m_color.b, m_color.a);
    }
    const float angle = m_rotation.length();
    if (angle > 0.0f)
        glRotatef(angle, m_rotation.x / angle, m_rotation.y / angle, m_rotation.z / angle);
}

void Circle::endRender()
{
    // Read before the pop, so the matrices still contain the ring's own rotation and whatever the
    // caller applied, such as the centre. Cursor readings can then treat the ring's plane as z =
    // 0.
    glGetDoublev(GL_MODELVIEW_MATRIX, m_modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, m_projection);
    glPopMatrix();
}

void Circle::renderMesh() { circleMesh().render(); }

void Circle::render()
{
    if (!m_visible)
        return;
    beginRender();
    renderMesh();
    endRender();
}

bvmesh::Vector3 Circle::getIntersectPointOnPlane(const bvmesh::Vector2& cursor)
{
    bvmesh::Vector3 point;
    float degree = 0.0f;
    getIntersectPointAndDegree(cursor, point, degree);
    return rotationMatrix().inverse() * point;
}

// Converts a point in the ring's plane to degrees. atan covers only -90 to 90, so the left half
// adds 180 and the lower right quarter adds 360: (-1, 1) gives 135 and (1, -1) gives 315. Straight
// down is the exception and gives -90.
float Circle::getDegreeValue(const bvmesh::Vector3& p)
{
    const double x = p.x, y = p.y;
    if (std::fabs(x) <= 0.001)
        return y > 0.001 ? 90.0f : -90.0f;
    const double a = std::atan(y / x) * 180.0 / 3.14159265358979323846;
    if (x < -0.001)
        return static_cast<float>(a + 180.0);
    if (x > 0.001 && a < -0.001)
        return static_cast<float>(a + 360.0);
    return static_cast<float>(a);
}

// Returns false and leaves both outputs untouched when there is no usable reading. The cursor goes
// to gluUnProject unchanged, so its y must count from the bottom of the window.
bool Circle::getIntersectPointAndDegree(const bvmesh::Vector2& cursor, bvmesh::Vector3& point, float& degree)
{
    int viewport[4];
    Scene::instance()->getViewport(viewport);
    double n[3], f[3];
    gluUnProject(cursor.x, cursor.y, 0.0, m_modelView, m_projection, viewport, &n[0], &n[1], &n[2]);
    gluUnProject(cursor.x, cursor.y, 1.0, m_modelView, m_projection, viewport, &f[0], &f[1], &f[2]);
    const double dz = f[2] - n[2];
    // A view ray parallel to the ring's plane never meets it: no reading.
    if (std::fabs(dz) < 1e-12)
        return false;
    // Solves for z = 0 on the line from the near to the far point: near z 10 and far z -30 give t
    // = 0.25.
    const double t = -n[2] / dz;
    bvmesh::Vector3 local(static_cast<float>(n[0] + t * (f[0] - n[0])), static_cast<float>(n[1] + t * (f[1] - n[1])),
                          0.0f);
    if (!std::isfinite(local.x) || !std::isfinite(local.y))
        return false;
    local.normalise();
    // Pushes the hit out or in to the ring's radius, so the cursor need not be on the ring itself.
    local = local * m_radius;
    degree = getDegreeValue(local);
    // Turned by the ring's rotation but without the centre, so the point is relative to the middle
    // of the rings.
    point = rotationMatrix() * local;
    return true;
}

std::pair<bool, float> Circle::pointPick(const bvmesh::Ray& ray)
{
    const auto& mesh = circleMesh().mesh();
    if (!mesh || mesh->faceCount() == 0)
        return {false, 0.0f};
    const bvmesh::Matrix4 r = rotationMatrix();
    // Moves the ray into the ring's frame instead of turning the mesh. The hit is turned back
    // before measuring, which makes distances from different rings comparable.
    const bvmesh::Ray local = PublicFunc::transformRay(ray, r.inverse());
    std::vector<PickResult> hits;
    if (!PublicFunc::pointPick(mesh, local, hits) || hits.empty())
        return {false, 0.0f};
    const bvmesh::Vector3 hit = r * hits.front().point;
    return {true, ray.origin.distance(hit)};
}

// ---- RotateCircle -----------------------------------------------------------------

RotateCircle::RotateCircle(float radius)
    : m_radius(radius), m_angleArc(radius, 0.0f), m_circleX(radius, 0.5f), m_circleY(radius, 0.5f),
      m_circleZ(radius, 0.5f)
{
    initRotateAxis();
}

void RotateCircle::initRotateAxis()
{
    m_circleX.m_rotation = bvmesh::Vector3(0.0f, -90.0f, 0.0f);
    // These colours last only until render replaces them.
    m_circleX.m_color = Color(1, 0, 0, 1);
    m_circleY.m_rotation = bvmesh::Vector3(-90.0f, 0.0f, 0.0f);
    m_circleY.m_color = Color(0, 1, 0, 1);
    m_circleZ.m_rotation = bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    m_circleZ.m_color = Color(0, 0, 1, 1);
    m_circleX.m_visible = m_circleY.m_visible = m_circleZ.m_visible = false;
    m_angleArc.m_visible = false;
}

void RotateCircle::show(int mask)
{
    // A mask of 0 means all three rings; otherwise each bit shows its own ring.
    const bool x = mask == 0 || (mask & AxisXRing), y = mask == 0 || (mask & AxisYRing),
               z = mask == 0 || (mask & AxisZRing);
    if (x == m_circleX.m_visible && y == m_circleY.m_visible && z == m_circleZ.m_visible)
        return;
    m_circleX.m_visible = x;
    m_circleY.m_visible = y;
    m_circleZ.m_visible = z;
    m_needRerender = true;
}

void RotateCircle::hide()
{
    if (!isShown() && !m_angleArc.m_visible)
        return;
    m_circleX.m_visible = m_circleY.m_visible = m_circleZ.m_visible = false;
    m_angleArc.m_visible = false;
    m_needRerender = true;
}

void RotateCircle::setCenter(const bvmesh::Vector3& centre)
{
    if (centre == m_center)
        return;
    m_center = centre;
    m_needRerender = true;
}

bool RotateCircle::isShown() const { return m_circleX.m_visible || m_circleY.m_visible || m_circleZ.m_visible; }

void RotateCircle::setRadius(float radius)
{
    if (near(radius, m_radius))
        return;
    m_radius = radius;
    m_circleX.setRadius(radius);
    m_circleY.setRadius(radius);
    m_circleZ.setRadius(radius);
    m_angleArc.setRadius(radius);
    m_needRerender = true;
}

void RotateCircle::setSize(float size)
{
    if (near(size, m_size))
        return;
    m_size = size;
    m_circleX.setSize(size);
    m_circleY.setSize(size);
    m_circleZ.setSize(size);
    m_needRerender = true;
}

void RotateCircle::showAngleArc()
{
    m_angleArc.m_visible = true;
    m_needRerender = true;
}

void RotateCircle::hideAngleArc()
{
    m_angleArc.m_visible = false;
    m_needRerender = true;
}

// Null when no ring is picked, which callers must check.
Circle* RotateCircle::activeCircle()
{
    switch (m_axis) {
    case AxisXRing:
        return &m_circleX;
    case AxisYRing:
        return &m_circleY;
    case AxisZRing:
        return &m_circleZ;
    default:
        return nullptr;
    }
}

bvmesh::Ray RotateCircle::getRay(const bvmesh::Vector2& cursor, const bvmesh::Matrix4& view,
                                 const double* projection, const int* viewport) const
{
    // Adding the centre to the view makes the ray relative to it, as the rings know nothing of
    // m_center.
    return PublicFunc::getRay(cursor, view.concatenate(bvmesh::Matrix4::makeTranslation(m_center)), viewport,
                              projection);
}

int RotateCircle::pointPick(const bvmesh::Vector2& cursor, const bvmesh::Matrix4& view, const double* projection,
                            const int* viewport)
{
    // With no ring shown, m_axis keeps its value although AxisNone is returned.
    if (!isShown())
        return AxisNone;
    const bvmesh::Ray ray = getRay(cursor, view, projection, viewport);
    float best = std::numeric_limits<float>::max();
    int result = AxisNone;
    Circle* rings[3] = {&m_circleX, &m_circleY, &m_circleZ};
    const int ids[3] = {AxisXRing, AxisYRing, AxisZRing};
    for (int i = 0; i < 3; ++i) {
        if (!rings[i]->m_visible)
            continue;
        const auto hit = rings[i]->pointPick(ray);
        // Where rings overlap, the one closest to the ray's origin wins.
        if (hit.first && hit.second < best) {
            best = hit.second;
            result = ids[i];
        }
    }
    // Asks for a redraw only when the highlight moves to another ring, not on every cursor move.
    if (result != m_axis) {
        m_axis = result;
        m_needRerender = true;
    }
    return result;
}

float RotateCircle::setBeginAngleArc(const bvmesh::Vector2& cursor, bvmesh::Vector3& point)
{
    float angle = 0.0f;
    point = bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    // Without an active ring or a usable reading, the drag starts at angle 0.
    if (Circle* ring = activeCircle())
        ring->getIntersectPointAndDegree(cursor, point, angle);
    setBeginAngleArc(angle);
    return angle;
}

void RotateCircle::setBeginAngleArc(float angle)
{
    m_angleArc.m_rotation = bvmesh::Vector3(0.0f, 0.0f, angle);
    m_beginAngle = angle;
    m_endAngle = angle;
    m_angleArc.setDegree(0.0f);
    m_needRerender = true;
}

// Keeps the angle continuous where readings jump between 360 and 0, adding or taking one turn at
// most. Going up from 300 with the end at 350, a reading of 10 becomes 370; going down from 60
// with the end at 10, a reading of 355 becomes -5. With almost no sweep yet, the reading stays as
// it is.
float RotateCircle::unwrapEndAngle(float a)
{
    const float d = m_endAngle - m_beginAngle;
    if (d > 0.001f && a + 180.0f - m_endAngle < -0.001f)
        a += 360.0f;
    else if (d < -0.001f && a - (m_endAngle + 180.0f) > 0.001f)
        a -= 360.0f;
    return a;
}

// Limits only the drawn arc: a sweep of 365 is shown as 5, while m_endAngle keeps the full value.
float RotateCircle::wrapSweep(float s)
{
    if (s >= 359.999f)
        return s - 360.0f;
    if (s <= -359.999f)
        return s + 360.0f;
    return s;
}

float RotateCircle::setEndAngleArc(const bvmesh::Vector2& cursor, bvmesh::Vector3& point)
{
    float angle = 0.0f;
    Circle* ring = activeCircle();
    // An edge-on ring gives no reading: the drag keeps its last angle, so the
    // model is not turned by a meaningless (NaN) amount.
    if (ring && !ring->getIntersectPointAndDegree(cursor, point, angle))
        return m_endAngle;
    if (!ring)
        point = bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    return advanceEndAngle(angle);
}

float RotateCircle::advanceEndAngle(float ringAngle)
{
    // The previous m_endAngle is needed here, so unwrapping comes before the assignment.
    const float a = unwrapEndAngle(ringAngle);
    m_endAngle = a;
    m_angleArc.setDegree(wrapSweep(m_endAngle - m_beginAngle));
    m_needRerender = true;
    return a;
}

// Changes only the drawn arc; m_endAngle stays, so the next cursor reading still continues from
// the last one.
void RotateCircle::setEndAngleArc(float angle)
{
    m_angleArc.setDegree(wrapSweep(angle - m_beginAngle));
    m_needRerender = true;
}

void RotateCircle::getIntersectPointAndDegree(const bvmesh::Vector2& cursor, bvmesh::Vector3& point, float& degree)
{
    if (Circle* ring = activeCircle())
        ring->getIntersectPointAndDegree(cursor, point, degree);
}

// Returns the ring's current colour, which is the highlight once render has drawn it as active.
Color RotateCircle::getRotateAxisColor() const
{
    switch (m_axis) {
    case AxisXRing:
        return m_circleX.m_color;
    case AxisYRing:
        return m_circleY.m_color;
    case AxisZRing:
        return m_circleZ.m_color;
    default:
        return Color(1, 1, 1, 1);
    }
}

// Finds where the ray enters a ball of m_radius around the origin, so the ray must be relative to
// the centre and have a unit direction. From (0, 0, 10) along (0, 0, -1) with radius 5, b is -10
// and q is 25, so the point is (0, 0, 5). A ray that only touches the ball counts as a miss.
bool RotateCircle::intersectBall(const bvmesh::Ray& ray, bvmesh::Vector3& point) const
{
    const bvmesh::Vector3& o = ray.origin;
    const bvmesh::Vector3& d = ray.direction;
    const float b = d.dotProduct(o);
    const float q = m_radius * m_radius + b * b - o.dotProduct(o);
    if (!(q > 0.0f))
        return false;
    point = o + d * (-b - std::sqrt(q));
    return true;
}

void RotateCircle::beginRender()
{
    glPushMatrix();
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glTranslatef(m_center.x, m_center.y, m_center.z);
}

void RotateCircle::endRender()
{
    glPopAttrib();
    glPopMatrix();
    m_needRerender = false;
}

void RotateCircle::render()
{
    if (!isShown())
        return;
    beginRender();
    m_circleX.m_color = m_axis == AxisXRing ? kActiveColor : Color(0.918f, 0.353f, 0.353f, 1.0f);
    m_circleY.m_color = m_axis == AxisYRing ? kActiveColor : Color(0.188f, 0.808f, 0.667f, 1.0f);
    m_circleZ.m_color = m_axis == AxisZRing ? kActiveColor : Color(0.294f, 0.533f, 0.925f, 1.0f);
    // The tilt matches that of the active ring, and the begin angle turns the arc in its plane.
    // The Z ring needs no tilt, so the rotation from setBeginAngleArc already fits.
    if (m_axis == AxisXRing)
        m_angleArc.m_rotation = bvmesh::Vector3(0.0f, -90.0f, m_beginAngle);
    else if (m_axis == AxisYRing)
        m_angleArc.m_rotation = bvmesh::Vector3(-90.0f, 0.0f, m_beginAngle);
    m_angleArc.m_color = kActiveColor;
    m_angleArc.render();
    m_circleX.render();
    m_circleY.render();
    m_circleZ.render();
    endRender();
}

}  // namespace graph
