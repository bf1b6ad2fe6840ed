/*
 * Draws a bounding box as short brackets at its eight corners. The brackets are built once for a
 * cube from -1 to 1 and kept in one vertex buffer, whose name RenderId is shared by all instances;
 * render moves and scales them to the box. Nothing is drawn without the OpenGL 2.1 functions.
 */
#include "graph/RenderBoundingBox.h"

#include <GL/gl.h>

#include "graph/ColorManager.h"
#include "graph/OpenGLFunctions.h"

namespace graph {

unsigned RenderBoundingBox::RenderId = 0;

namespace {

// For each corner three segments 0.2 inwards along x, y and z.
float* makeBrackets()
{
    // 8 corners with 3 segments of 2 vertices make 48 vertices, the count initVBO and render also
    // use.
    static float v[48 * 3];
    static const float corners[8][3] = {{1, 1, 1},   {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1},
                                        {-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}};
    int at = 0;
    for (const auto& c : corners) {
        for (int axis = 0; axis < 3; ++axis) {
            for (int k = 0; k < 3; ++k)
                v[at++] = c[k];
            // Corner (1, 1, -1) on the z axis gives the end point (1, 1, -0.8).
            for (int k = 0; k < 3; ++k)
                v[at++] = k == axis ? c[k] * 0.8f : c[k];
        }
    }
    return v;
}

}  // namespace

const float* RenderBoundingBox::bracketVertices()
{
    static const float* v = makeBrackets();
    return v;
}

void RenderBoundingBox::initVBO()
{
    // The name is also checked against the current context: if it is no buffer there, a new one is
    // made.
    if (RenderId != 0 && graph::glIsBuffer(RenderId))
        return;
    graph::glGenBuffers(1, &RenderId);
    glEnableClientState(GL_VERTEX_ARRAY);
    graph::glBindBuffer(GL_ARRAY_BUFFER, RenderId);
    graph::glBufferData(GL_ARRAY_BUFFER, 48 * 3 * sizeof(float), bracketVertices(), GL_STATIC_DRAW);
    graph::glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void RenderBoundingBox::render()
{
    if (!isSupportOpenGL_2_1())
        return;
    initVBO();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glLineWidth(2.0f);
    const bvmesh::Vector3 c = m_aabb.getCenter();
    const bvmesh::Vector3 h = m_aabb.getHalfSize();
    glTranslatef(c.x, c.y, c.z);
    // Half sizes fit because the cube reaches 1 from its centre: a half size of 5 gives brackets 1
    // long.
    glScalef(h.x, h.y, h.z);
    const Color& colour = ColorManager::instance()->boundingBoxColor();
    glColor4f(colour.r, colour.g, colour.b, colour.a);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    graph::glBindBuffer(GL_ARRAY_BUFFER, RenderId);
    // With a buffer bound, the null pointer means offset 0 in it, so the bind must come first.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glDrawArrays(GL_LINES, 0, 48);
    graph::glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    glPopMatrix();
    glPopAttrib();
}

}  // namespace graph
