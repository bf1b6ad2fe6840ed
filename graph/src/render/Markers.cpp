// The drawing pin, the picked-facet outline and the scale box.
#include <GL/gl.h>

#include "bvmesh/Matrix3.h"
#include "graph/DrawingPin.h"
#include "graph/PublicFunc.h"
#include "graph/ScaleBox.h"
#include "graph/VisualTriangle.h"

namespace graph {

void DrawingPin::setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    // A null mesh is ignored and the pin keeps the one it had.
    if (mesh)
        m_mesh.setMesh(mesh);
}

void DrawingPin::update(const bvmesh::Vector3& position, const bvmesh::Vector3& direction,
                        const std::shared_ptr<Model>& model)
{
    m_position = position;
    m_direction = direction;
    m_model = model;
    // Only this copy is normalised; m_direction keeps the vector as it was passed in.
    bvmesh::Vector3 n = direction;
    n.normalise();
    bvmesh::Matrix3 r;
    r.makeupMatrix(bvmesh::Vector3(0.0f, 0.0f, 1.0f), n);
    // Combines the turn between +Z and the direction with the move to the position, so beginRender
    // has a single matrix to apply.
    m_matrix = bvmesh::Matrix4::makeTranslation(position).concatenate(bvmesh::Matrix4(r));
}

void DrawingPin::beginRender()
{
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    const float red[4] = {0.9f, 0.0f, 0.0f, 1.0f};
    // With lighting on, the colour comes from the material. 128 is the highest shininess OpenGL
    // accepts.
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, red);
    glMaterialfv(GL_FRONT, GL_SPECULAR, red);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
    double m[16];
    PublicFunc::toGLMatrix(m_matrix, m);
    glMultMatrixd(m);
}

void DrawingPin::endRender()
{
    glPopAttrib();
    glPopMatrix();
}

void DrawingPin::render()
{
    // The model is only tested here, not drawn: without one the pin stays hidden even if its mesh
    // is set.
    if (!m_model || !m_mesh.mesh())
        return;
    beginRender();
    m_mesh.render();
    endRender();
}

VisualTriangle::VisualTriangle() = default;

VisualTriangle::VisualTriangle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c)
    : m_triangle(a, b, c)
{
}

VisualTriangle::VisualTriangle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                               const bvmesh::Vector3& normal)
    : m_triangle(normal, a, b, c)
{
}

VisualTriangle::VisualTriangle(const bvmesh::Triangle& triangle) : m_triangle(triangle) {}

void VisualTriangle::setTriangle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c)
{
    m_triangle = bvmesh::Triangle(a, b, c);
}

void VisualTriangle::beginRender()
{
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Lighting must be off for the plain glColor3f red in render to be the colour that appears.
    glDisable(GL_LIGHTING);
    glLineWidth(1.5f);
}

void VisualTriangle::endRender()
{
    glPopAttrib();
    glPopMatrix();
}

void VisualTriangle::render()
{
    if (!m_visible)
        return;
    beginRender();
    glColor3f(1.0f, 0.0f, 0.0f);
    // The loop closes itself from the third vertex back to the first, so three vertices give three
    // edges.
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 3; ++i) {
        const bvmesh::Vector3& v = m_triangle.getVertex(i);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
    endRender();
}

void ScaleBox::beginRender()
{
    // Covers just what ScaleBox changes: colour, enable flags and line width. endRender pops in
    // the reverse order.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glLineWidth(2.0f);
}

void ScaleBox::endRender()
{
    glPopMatrix();
    glPopAttrib();
}

void ScaleBox::render()
{
    if (!m_visible)
        return;
    beginRender();
    glColor3f(1.0f, 1.0f, 1.0f);
    const bvmesh::Vector3& a = m_box.min;
    const bvmesh::Vector3& b = m_box.max;
    // Corners 0 to 3 go round the face at min z and 4 to 7 repeat that order at max z, so corner i
    // + 4 lies straight across from corner i. The edge table depends on this numbering.
    const bvmesh::Vector3 c[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                                  {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    // Four edges of the min z face, four of the max z face, then the four that join them, such as
    // 2 to 6.
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glBegin(GL_LINES);
    for (const auto& e : edges) {
        glVertex3f(c[e[0]].x, c[e[0]].y, c[e[0]].z);
        glVertex3f(c[e[1]].x, c[e[1]].y, c[e[1]].z);
    }
    glEnd();
    endRender();
}

}  // namespace graph
