/*
 * Draws signed axis arrows with fixed-function OpenGL from one common origin. AxisArrow gives its
 * six arrows their direction and colour once, at construction, and before a draw refreshes their
 * visibility and length from the extents if m_dirty is set. It then sets the shared GL state and
 * lets the arrows draw themselves along their local +Z.
 */
#include "graph/AxisArrow.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

namespace graph {

Arrow::Arrow(double length) : m_length(static_cast<float>(length)) {}

Arrow::~Arrow()
{
    if (m_quadric)
        gluDeleteQuadric(m_quadric);
}

// Leaves out m_quadric: the destructor deletes it, so a shared handle would be deleted twice. The
// copy creates its own when it first renders.
Arrow::Arrow(const Arrow& o)
    : m_visible(o.m_visible), m_highlighted(o.m_highlighted), m_length(o.m_length), m_position(o.m_position),
      m_rotation(o.m_rotation), m_color(o.m_color), m_highlightColor(o.m_highlightColor)
{
}

Arrow& Arrow::operator=(const Arrow& o)
{
    m_visible = o.m_visible;
    m_highlighted = o.m_highlighted;
    m_length = o.m_length;
    m_position = o.m_position;
    m_rotation = o.m_rotation;
    m_color = o.m_color;
    m_highlightColor = o.m_highlightColor;
    return *this;
}

void Arrow::beginRender()
{
    glPushMatrix();
    glTranslatef(m_position.x, m_position.y, m_position.z);
    glRotatef(m_rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(m_rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(m_rotation.z, 0.0f, 0.0f, 1.0f);
    const Color& c = m_highlighted ? m_highlightColor : m_color;
    glColor4f(c.r, c.g, c.b, c.a);
    glLineWidth(3.0f);
}

void Arrow::endRender() { glPopMatrix(); }

void Arrow::render()
{
    if (!m_visible)
        return;
    beginRender();
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    // The last 2 units belong to the cone: at length 10 the shaft runs from 0 to 8 and the cone
    // from 8 to 10.
    glVertex3f(0.0f, 0.0f, m_length - 2.0f);
    glEnd();
    if (!m_quadric)
        m_quadric = gluNewQuadric();
    if (m_quadric) {
        glTranslatef(0.0f, 0.0f, m_length - 2.0f);
        gluCylinder(m_quadric, 1.0, 0.0, 2.0, 16, 1);
    }
    endRender();
}

AxisArrow::AxisArrow(const bvmesh::Vector3& extents, const bvmesh::Vector3& origin)
    : m_origin(origin), m_extents(extents)
{
    initArrows();
}

void AxisArrow::initArrows()
{
    // Turns local +Z to +X, -X, +Y, -Y, +Z and -Z. updateArrows relies on this order.
    const bvmesh::Vector3 rotations[6] = {{0, 90, 0}, {0, -90, 0}, {-90, 0, 0}, {90, 0, 0}, {0, 0, 0}, {180, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        m_arrows[i].m_rotation = rotations[i];
        m_arrows[i].m_color = m_axisColors[i / 2];
    }
}

void AxisArrow::updateArrows()
{
    const float e[3] = {m_extents.x, m_extents.y, m_extents.z};
    for (int axis = 0; axis < 3; ++axis) {
        Arrow& plus = m_arrows[2 * axis];
        Arrow& minus = m_arrows[2 * axis + 1];
        // The sign picks the arrow: extents (10, -5, 0) show +X with length 10, -Y with length 5
        // and nothing for Z.
        plus.m_visible = e[axis] > 0.001f;
        minus.m_visible = e[axis] < -0.001f;
        plus.m_length = minus.m_length = std::fabs(e[axis]);
    }
    m_dirty = false;
}

void AxisArrow::beginRender()
{
    glPushMatrix();
    // Arrow changes colour and line width without restoring them, so they are saved here for the
    // whole group.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glLineWidth(2.0f);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glTranslatef(m_origin.x, m_origin.y, m_origin.z);
}

void AxisArrow::endRender()
{
    glPopAttrib();
    glPopMatrix();
}

void AxisArrow::render()
{
    if (!m_visible)
        return;
    if (m_dirty)
        updateArrows();
    beginRender();
    for (Arrow& a : m_arrows)
        a.render();
    endRender();
}

}  // namespace graph
