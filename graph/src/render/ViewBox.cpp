/*
 * Draws a cube of 54 clickable quads that turns with the scene's view, and finds which of its 26
 * regions lies under the cursor. The constructor builds the geometry, but nothing is drawn until
 * both texture sets have been uploaded with a GL context current. Each render stores the
 * projection and model-view matrices it used, and picking casts its ray through those, so a pick
 * matches the cube last drawn. Picking also updates the hovered region, which the next render
 * highlights. A quad's index ties everything together: it selects four vertices, one normal and,
 * through the region table, a region number.
 */
#include "graph/ViewBox.h"

#include <cmath>

#include <GL/gl.h>

#include <QOpenGLContext>
#include <limits>

#include "bvmesh/Math.h"
#include "bvmesh/Matrix3.h"
#include "graph/ColorManager.h"
#include "graph/PublicFunc.h"
#include "graph/OpenGLFunctions.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"

namespace graph {

namespace {

// Half-width of a face's central square on a cube reaching from -1 to 1; the band from 0.67 to 1
// belongs to the edge and corner regions.
constexpr float kA = 0.67f;

// Sign pattern (x, y, z) and region number of the edge and corner regions,
// in quad order after the six faces.
struct Region {
    // A zero means the region spans the middle band on that axis. The count of nonzero signs is
    // the number of quads: two for an edge, three for a corner.
    int s[3];
    int number;
};

// The order fixes the quad numbering: 12 edges with 2 quads and 8 corners with 3 take up quads 6
// to 53. Adding or removing a region also changes the total of 54 that is written out in
// regionOfQuad and pointPick.
const Region kEdgeCornerRegions[] = {
    {{-1, -1, 0}, 7},  {{1, -1, 0}, 9},   {{1, 1, 0}, 10},   {{-1, 1, 0}, 8},   {{0, -1, 1}, 11},
    {{0, -1, -1}, 13}, {{0, 1, -1}, 14},  {{0, 1, 1}, 12},   {{-1, 0, 1}, 15},  {{1, 0, 1}, 16},
    {{1, 0, -1}, 17},  {{-1, 0, -1}, 18}, {{-1, -1, 1}, 19}, {{1, -1, 1}, 21},  {{1, 1, 1}, 22},
    {{-1, 1, 1}, 20},  {{-1, -1, -1}, 23}, {{1, -1, -1}, 25}, {{1, 1, -1}, 26}, {{-1, 1, -1}, 24},
};

// Indexed by face quad in the order init lays them out: left, right, top, bottom, front, back. The
// two textures sets follow the same order.
const int kFaceRegions[6] = {5, 6, 1, 2, 3, 4};

void range(int sign, float& lo, float& hi)
{
    if (sign == 0) {
        lo = -kA;
        hi = kA;
    } else if (sign > 0) {
        lo = kA;
        hi = 1.0f;
    } else {
        lo = -1.0f;
        hi = -kA;
    }
}

}  // namespace

ViewBox::ViewBox(Scene* scene) : m_scene(scene) { init(); }

ViewBox::~ViewBox()
{
    // Texture names can only be deleted with a context current; without one they are left alone.
    if (m_texturesCreated && QOpenGLContext::currentContext()) {
        glDeleteTextures(6, m_textures);
        glDeleteTextures(6, m_hoverTextures);
    }
}

// Walks the region table, subtracting each region's quad count until the remainder falls inside
// one. Quad 8 starts as 2, passes the first edge (2 quads) to become 0, and so yields region 9. An
// index outside 0 to 53 gives 0, the value for no region.
int ViewBox::regionOfQuad(int quad)
{
    if (quad < 0 || quad >= 54)
        return 0;
    if (quad < 6)
        return kFaceRegions[quad];
    int q = quad - 6;
    for (const Region& r : kEdgeCornerRegions) {
        const int count = (r.s[0] != 0) + (r.s[1] != 0) + (r.s[2] != 0);
        if (q < count)
            return r.number;
        q -= count;
    }
    return 0;
}

void ViewBox::init()
{
    const float a = kA;
    m_vertices = {
        {-1, -a, a}, {-1, a, a},  {-1, a, -a}, {-1, -a, -a},  // left
        {1, a, a},   {1, -a, a},  {1, -a, -a}, {1, a, -a},    // right
        {-a, -a, 1}, {a, -a, 1},  {a, a, 1},   {-a, a, 1},    // top
        {-a, -a, -1}, {-a, a, -1}, {a, a, -1}, {a, -a, -1},   // bottom
        {-a, -1, a}, {-a, -1, -a}, {a, -1, -a}, {a, -1, a},   // front
        {-a, 1, -a}, {-a, 1, a},  {a, 1, a},   {a, 1, -a},    // back
    };
    // One normal per quad, not per vertex, so the normal of quad q belongs to vertices 4q to 4q +
    // 3.
    m_normals = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    m_texCoords = {{1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1},
                   {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0},
                   {0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    // Appends one quad for each cube side a region touches. Region 7, signs (-1, -1, 0), gets a
    // strip on the x = -1 side and another on the y = -1 side, each spanning -0.67 to 0.67 in z.
    for (const Region& r : kEdgeCornerRegions) {
        for (int k = 0; k < 3; ++k) {
            if (r.s[k] == 0)
                continue;
            // The two other axes are taken in cyclic order, so the corners below run
            // counter-clockwise around the positive k axis; quads on a negative side come out
            // reversed and need the swap.
            const int u = (k + 1) % 3, v = (k + 2) % 3;
            float ulo, uhi, vlo, vhi;
            range(r.s[u], ulo, uhi);
            range(r.s[v], vlo, vhi);
            bvmesh::Vector3 n(0, 0, 0);
            float* nc = &n.x;
            nc[k] = static_cast<float>(r.s[k]);
            const float corners[4][2] = {{ulo, vlo}, {uhi, vlo}, {uhi, vhi}, {ulo, vhi}};
            bvmesh::Vector3 quad[4];
            for (int i = 0; i < 4; ++i) {
                float* p = &quad[i].x;
                p[k] = static_cast<float>(r.s[k]);
                p[u] = corners[i][0];
                p[v] = corners[i][1];
            }
            // Counter-clockwise seen from outside.
            if ((quad[1] - quad[0]).crossProduct(quad[2] - quad[1]).dotProduct(n) < 0.0f)
                std::swap(quad[1], quad[3]);
            for (const auto& p : quad)
                m_vertices.push_back(p);
            m_normals.push_back(n);
        }
    }
}

void ViewBox::updateTexture(unsigned texture, const QImage& image)
{
    // Rows of a QImage are padded to 4 bytes, which the unpack alignment of 4 matches; a 5-pixel
    // RGB row takes 16 bytes, not 15.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, rgb.width(), rgb.height(), 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.constBits());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // No mipmaps are uploaded, and the default minifying filter needs them, so a plain filter must
    // be set for the texture to be usable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Both arrays must hold six images. The texture names are generated once; later calls replace
// their contents.
void ViewBox::updateTexture(QImage* images, QImage* hoverImages)
{
    if (!images || !hoverImages || !QOpenGLContext::currentContext())
        return;
    if (!m_texturesCreated) {
        glGenTextures(6, m_textures);
        glGenTextures(6, m_hoverTextures);
        m_texturesCreated = true;
    }
    for (int i = 0; i < 6; ++i) {
        updateTexture(m_textures[i], images[i]);
        updateTexture(m_hoverTextures[i], hoverImages[i]);
    }
}

void ViewBox::beginRender()
{
    saveDrawState();
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glShadeModel(GL_FLAT);
    glDisable(GL_CULL_FACE);
    // Depth writes must be on before the clear below, since glClear leaves the depth buffer
    // untouched while they are masked.
    glDepthMask(GL_TRUE);
    int vp[4];
    m_scene->getViewport(vp);
    // Half the view's size, so one unit of the projection below is one pixel and the origin is the
    // view's centre; an 800 by 600 view spans -400 to 400 and -300 to 300. The cube's offset
    // counts from that centre.
    const int w = (vp[2] - vp[0]) / 2, h = (vp[3] - vp[1]) / 2;
    // The cube sits in front of everything: the scene's depths must not hide
    // it. Only the square the cube and its axes can reach is cleared, as
    // clearing the whole view costs a software renderer milliseconds a frame.
    const int reach = static_cast<int>(std::ceil(2.0f * (m_size + 5.0f)));
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0] + w + m_x - reach, vp[1] + h + m_y - reach, 2 * reach, 2 * reach);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-w, w, -h, h, 0.1, 1000.0);
    glGetDoublev(GL_PROJECTION_MATRIX, m_projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float ambient[4] = {0.85f, 0.85f, 0.85f, 1.0f};
    const float other[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const float direction[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, other);
    glLightfv(GL_LIGHT0, GL_SPECULAR, other);
    // Set while the model-view matrix is the identity, so the light stays fixed relative to the
    // viewer as the cube turns. The zero fourth component makes it directional.
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glTranslatef(static_cast<float>(m_x), static_cast<float>(m_y), -500.0f);
}

void ViewBox::endRender()
{
    restoreDrawState();
}

void ViewBox::renderTextureFace(int face, bool hovered)
{
    glBindTexture(GL_TEXTURE_2D, hovered ? m_hoverTextures[face] : m_textures[face]);
    ViewBoxParam param;
    param.textureFlag = true;
    param.color = Color(1, 1, 1, 1);
    param.imageTexture = 0;
    ShaderManager* shaders = ShaderManager::instance();
    const bool bound = shaders->useViewBoxShader(param);
    glBegin(GL_QUADS);
    const bvmesh::Vector3& n = m_normals[face];
    glNormal3f(n.x, n.y, n.z);
    for (int i = 4 * face; i < 4 * face + 4; ++i) {
        glTexCoord2f(m_texCoords[i].x, m_texCoords[i].y);
        glVertex3f(m_vertices[i].x, m_vertices[i].y, m_vertices[i].z);
    }
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    if (bound)
        shaders->unuseViewBoxShader();
}

void ViewBox::renderColorFace(int first, int count, bool hovered)
{
    ColorManager* colors = ColorManager::instance();
    ViewBoxParam param;
    param.textureFlag = false;
    param.color = hovered ? colors->viewBoxPickedColor() : colors->viewBoxColor();
    param.imageTexture = 0;
    ShaderManager* shaders = ShaderManager::instance();
    const bool bound = shaders->useViewBoxShader(param);
    // With no shader bound the fixed pipeline draws the quads, and as lighting is on, the colour
    // has to come from the material.
    if (!bound) {
        const float c[4] = {param.color.r, param.color.g, param.color.b, param.color.a};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c);
    }
    glBegin(GL_QUADS);
    for (int q = first; q < first + count; ++q) {
        const bvmesh::Vector3& n = m_normals[q];
        glNormal3f(n.x, n.y, n.z);
        for (int i = 4 * q; i < 4 * q + 4; ++i)
            glVertex3f(m_vertices[i].x, m_vertices[i].y, m_vertices[i].z);
    }
    glEnd();
    if (bound)
        shaders->unuseViewBoxShader();
}

void ViewBox::render()
{
    if (!m_scene || !m_texturesCreated || !m_visible)
        return;
    beginRender();
    bvmesh::Matrix3 r = m_scene->getFullViewMatrix().extract3x3Matrix();
    // Leaves only the rotation of the view, so zooming the scene does not resize the cube.
    r.orthonormalize();
    double m[16];
    PublicFunc::toGLMatrix(bvmesh::Matrix4(r), m);
    glMultMatrixd(m);
    glScalef(m_size, m_size, m_size);
    glEnable(GL_TEXTURE_2D);
    for (int face = 0; face < 6; ++face)
        renderTextureFace(face, m_hoverRegion == kFaceRegions[face]);
    glDisable(GL_TEXTURE_2D);
    int quad = 6;
    for (const Region& r : kEdgeCornerRegions) {
        const int count = (r.s[0] != 0) + (r.s[1] != 0) + (r.s[2] != 0);
        renderColorFace(quad, count, m_hoverRegion == r.number);
        quad += count;
    }
    // Read after the scaling and before the state is restored: picking needs the full transform to
    // bring its ray into the cube's own -1 to 1 coordinates.
    glGetDoublev(GL_MODELVIEW_MATRIX, m_modelView);
    m_drawn = true;
    endRender();
}

// Tests the quad as two triangles sharing the diagonal from corner 0 to corner 2 and reports the
// nearer hit. On a miss the distance is the largest float.
bool ViewBox::pickFace(int quad, const bvmesh::Ray& ray, float& distance) const
{
    const bvmesh::Vector3* v = &m_vertices[4 * quad];
    bool hit = false;
    distance = std::numeric_limits<float>::max();
    const auto a = bvmesh::Math::intersects(ray, v[0], v[1], v[2]);
    if (a.first) {
        hit = true;
        distance = a.second;
    }
    const auto b = bvmesh::Math::intersects(ray, v[0], v[2], v[3]);
    if (b.first && b.second < distance) {
        hit = true;
        distance = b.second;
    }
    return hit;
}

int ViewBox::pointPick(const bvmesh::Vector2& cursor)
{
    // A hidden (or never drawn) cube is not on screen and must not take the
    // click that was meant for the scene behind it.
    if (!m_scene || !m_visible || !m_drawn)
        return 0;
    int vp[4];
    m_scene->getViewport(vp);
    const bvmesh::Ray ray = PublicFunc::getRay(cursor, vp, m_projection, m_modelView);
    float best = std::numeric_limits<float>::max();
    int winner = -1;
    for (int q = 0; q < 54; ++q) {
        float d = 0.0f;
        // The nearest quad wins, which rules out the far side of the cube. At equal distances the
        // lower index stays, so a face beats an edge.
        if (pickFace(q, ray, d) && d < best) {
            best = d;
            winner = q;
        }
    }
    const int region = winner < 0 ? 0 : regionOfQuad(winner);
    // A redraw is requested only when the hovered region changes, not on each cursor move; leaving
    // the cube counts as a change to 0.
    if (region != m_hoverRegion) {
        m_scene->needRerender(UpdateViewBox);
        m_hoverRegion = region;
    }
    return region;
}

void ViewBox::renderAxis()
{
    // The size is applied to the coordinates here, so these lines expect a model-view matrix
    // without the cube's scaling. Each axis starts at the cube's lowest corner and runs 5 units
    // past its edge.
    const float s = m_size;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glBegin(GL_LINES);
    glColor3f(1, 0, 0);
    glVertex3f(-s, -s, -s);
    glVertex3f(s + 5, -s, -s);
    glColor3f(0, 1, 0);
    glVertex3f(-s, -s, -s);
    glVertex3f(-s, s + 5, -s);
    glColor3f(0, 0, 1);
    glVertex3f(-s, -s, -s);
    glVertex3f(-s, -s, s + 5);
    glEnd();
    glPopAttrib();
}

}  // namespace graph
