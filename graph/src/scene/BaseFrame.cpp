/*
 * Draws the printer's floor, grid, holes and optional platform mesh, and picks the faces of the
 * build volume with a ray. Two heights exist side by side: m_boundingBox.max.z keeps the full one,
 * while m_size.z holds the shown one, which update() derives from the models before render() and
 * renderForImage() draw. render() turns the viewing angle into one opacity, then draws platform,
 * floor and grid between beginRender() and endRender(), which save and restore the GL state.
 */
#include "graph/BaseFrame.h"

#include <GL/gl.h>

#include <cmath>

#include "bvmesh/Math.h"
#include "graph/ColorManager.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"

namespace graph {

// The box must be filled before update(), which reads the full height from it. The zero box stands
// for a scene without models, so a 200 x 200 x 400 frame starts with a shown height of 5.
BaseFrame::BaseFrame(const bvmesh::Vector3& size, const bvmesh::Vector2& recommendSize, Scene* scene)
    : m_size(size), m_scene(scene), m_recommendSize(recommendSize)
{
    m_boundingBox = bvmesh::AABB(bvmesh::Vector3(-size.x / 2, -size.y / 2, 0.0f),
                                 bvmesh::Vector3(size.x / 2, size.y / 2, size.z));
    update(bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(0, 0, 0)));
}

bool BaseFrame::hasPlatformMesh() const { return m_platformMesh && m_platformMesh->mesh(); }

float BaseFrame::platformMeshHeight() const
{
    if (!hasPlatformMesh())
        return 0.0f;
    const bvmesh::AABB& box = m_platformMesh->mesh()->getAABB();
    return box.max.z - box.min.z;
}

// Replaces the box outright, unlike updateBoundingBox(), so the top can also drop.
void BaseFrame::setFrameSize(const bvmesh::Vector3& size, const bvmesh::Vector2& recommendSize)
{
    m_size = size;
    m_recommendSize = recommendSize;
    m_boundingBox.max = bvmesh::Vector3(size.x / 2, size.y / 2, size.z);
    m_boundingBox.min = bvmesh::Vector3(-size.x / 2, -size.y / 2, -platformMeshHeight());
}

// Takes z from the box, since m_size.z may hold only the shown height.
bvmesh::Vector3 BaseFrame::getCurrentSize() const { return bvmesh::Vector3(m_size.x, m_size.y, m_boundingBox.max.z); }

bvmesh::AABB BaseFrame::getFrameBoundingBox() const
{
    return bvmesh::AABB(bvmesh::Vector3(-m_size.x / 2, -m_size.y / 2, 0.0f),
                        bvmesh::Vector3(m_size.x / 2, m_size.y / 2, m_boundingBox.max.z));
}

void BaseFrame::setPlatformMesh(const std::shared_ptr<RenderMesh>& mesh)
{
    m_platformMesh = mesh;
    updateBoundingBox();
}

void BaseFrame::updateBoundingBox()
{
    // The box top keeps the printer's full height: on tall printers the shown
    // height follows the models and must not become the ceiling that later
    // shown-height updates are measured against.
    const float top = std::max(m_boundingBox.max.z, m_size.z);
    m_boundingBox.max = bvmesh::Vector3(m_size.x / 2, m_size.y / 2, top);
    m_boundingBox.min = bvmesh::Vector3(-m_size.x / 2, -m_size.y / 2, -platformMeshHeight());
}

// A frame lower than 1.5 times its width or depth shows its full height. A taller one follows the
// models' top plus 5, capped at the full height: at 200 x 200 x 400, models reaching 120 give 125
// and models reaching 398 give 400.
void BaseFrame::update(const bvmesh::AABB& modelsBox)
{
    const float H = m_boundingBox.max.z;
    const float w = m_size.x, d = m_size.y;
    if (H < 1.5f * w - 0.001f || H < 1.5f * d - 0.001f) {
        m_size.z = H;
        return;
    }
    const float t = modelsBox.max.z;
    const float e = t > 0.001f ? t + 5.0f : 5.0f;
    m_size.z = (e - H > 0.001f) ? H : e;
}

bvmesh::AABB BaseFrame::modelsBoxOfScene() const
{
    if (!m_scene)
        return bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(0, 0, 0));
    bvmesh::AABB box = m_scene->getBoundingBox(true, false);
    // The scene returns an invalid box when it has nothing to measure. The negated test also
    // catches NaN, which min > max would miss.
    if (!(box.min.z <= box.max.z))
        box = bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(0, 0, 0));
    return box;
}

void BaseFrame::render()
{
    bvmesh::Vector3 up(0.0f, 0.0f, 1.0f);
    if (m_scene)
        up = PublicFunc::getNormalMatrix(m_scene->getViewMatrix()) * up;
    float a = 1.0f;
    // In view space up.y nears 1 when the camera looks along the floor and 0 when it looks
    // straight down. An up.y of 0.6 gives an opacity of 0.4; 0.9 gives 0.1, which skips the
    // platform mesh and leaves floor and grid at 0.2. An opaque platform mesh keeps it at 1.
    if ((!hasPlatformMesh() || m_platformMeshTransparent) && up.y > 0.0f)
        a = 1.0f - up.y;
    update(modelsBoxOfScene());
    beginRender(std::fabs(1.0f - a) > 0.001f);
    if (a > 0.2f)
        renderPlatformMesh(a);
    else
        a = 0.2f;
    m_lastAlpha = a;
    // The grid lies at the floor's own height, so the floor must not write depth or the two would
    // fight. The depth test stays on so that models drawn earlier can hide both.
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    renderFloor(a);
    renderFloorGrid(a);
    endRender();
}

void BaseFrame::beginRender(bool transparent)
{
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_LIGHTING);
    if (transparent) {
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
    }
}

void BaseFrame::endRender()
{
    glPopAttrib();
    glPopMatrix();
}

void BaseFrame::renderPlatformMesh(float alpha)
{
    if (!hasPlatformMesh())
        return;
    glPushMatrix();
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, -1.0f);
    // Puts the mesh's top 0.2 below z = 0 wherever its origin lies; a top at 3 means a shift of
    // -3.2.
    glTranslatef(0.0f, 0.0f, -0.2f - m_platformMesh->mesh()->getAABB().max.z);
    const Color& c = ColorManager::instance()->getModelColor();
    const float colour[4] = {c.r, c.g, c.b, alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
    ModelShaderParam param;
    param.showOverhang = false;
    param.overhangSin = 0.0f;
    param.floorColorFlag = false;
    param.clipUpperValue = FLOAT_MAX;
    param.clipLowerValue = FLOAT_MIN;
    param.overhangColor = Color(1, 1, 1, 1);
    param.colorOnFloor = Color(1, 1, 1, 1);
    param.modelTransform = bvmesh::Matrix4::identity;
    ShaderManager* shaders = ShaderManager::instance();
    if (shaders->useModelShader(param)) {
        m_platformMesh->render();
        shaders->unuseModelShader();
    }
    glPopMatrix();
}

namespace {

void quad(float x0, float y0, float x1, float y1, float z)
{
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
}

}  // namespace

void BaseFrame::renderFloor(float alpha)
{
    const Color& c = ColorManager::instance()->frameFloorColor();
    const float w = m_size.x / 2, d = m_size.y / 2;
    glColor4f(c.r, c.g, c.b, alpha);
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    quad(-w, -d, w, d, m_floorZ);
    glEnd();
}

// Here s is half the frame's extent along one axis and g the spacing, which must be above zero for
// the loop to end. Lines are 0.6 wide, so the 0.3 keeps the last one inside the edge. With s = 100
// and g = 10, lines run from 10 to 90 and the edge strip starts at 99.4; a stripStart of -1 means
// no strip.
void BaseFrame::gridLines(float s, float g, std::vector<float>& positions, float& stripStart)
{
    positions.clear();
    float last = 0.0f;
    for (float p = g; p <= s - 0.3f; p += g) {
        positions.push_back(p);
        last = p;
    }
    stripStart = -1.0f;
    if (last < s - 0.3f)
        stripStart = (last + 0.6f < s) ? s - 0.6f : last + 0.6f;
}

void BaseFrame::renderFloorGrid(float alpha)
{
    const Color& c = ColorManager::instance()->frameLineColor();
    const float w = m_size.x / 2, d = m_size.y / 2, z = m_floorZ;
    const float g = static_cast<float>(m_gridSpace);
    glColor4f(c.r, c.g, c.b, alpha);
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    // gridLines() starts one spacing from the middle, so the two centre lines are drawn here and
    // its results are mirrored below.
    quad(-0.3f, -d, 0.3f, d, z);
    quad(-w, -0.3f, w, 0.3f, z);
    std::vector<float> lines;
    float strip = 0.0f;
    gridLines(w, g, lines, strip);
    for (float x : lines) {
        quad(x - 0.3f, -d, x + 0.3f, d, z);
        quad(-x - 0.3f, -d, -x + 0.3f, d, z);
    }
    if (strip >= 0.0f) {
        quad(strip, -d, w, d, z);
        quad(-w, -d, -strip, d, z);
    }
    gridLines(d, g, lines, strip);
    for (float y : lines) {
        quad(-w, y - 0.3f, w, y + 0.3f, z);
        quad(-w, -y - 0.3f, w, -y + 0.3f, z);
    }
    if (strip >= 0.0f) {
        quad(-w, strip, w, d, z);
        quad(-w, -d, w, -strip, z);
    }
    glEnd();
    // Without a platform mesh, a triangle outside the negative y edge marks the front: a spacing
    // of 10 gives a base 40 wide and a tip 10 beyond the edge.
    if (!hasPlatformMesh()) {
        glBegin(GL_TRIANGLES);
        glNormal3f(0.0f, 0.0f, 1.0f);
        glVertex3f(-2 * g, -d - 1.0f, z);
        glVertex3f(0.0f, -d - g, z);
        glVertex3f(2 * g, -d - 1.0f, z);
        glEnd();
    }
}

void BaseFrame::renderForImage()
{
    update(modelsBoxOfScene());
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    renderFloor(1.0f);
    glPopAttrib();
    glPopMatrix();
}

// Each hole becomes a polygon of 20 corners, 18 degrees apart. Without the shader it is still
// drawn, in the colour set here.
void BaseFrame::renderPlatHoles()
{
    glPushMatrix();
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    ShaderManager* shaders = ShaderManager::instance();
    const bool bound = shaders->useFrameHoleShader(m_size.x, m_size.y);
    for (const PlatHole& h : m_platHoles) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < 20; ++i) {
            const float t = static_cast<float>(i) * 2.0f * 3.14159265f / 20.0f;
            glVertex3f(h.x + h.radius * std::cos(t), h.y + h.radius * std::sin(t), m_floorZ);
        }
        glEnd();
    }
    if (bound)
        shaders->unuseFrameHoleShader();
    glPopMatrix();
}

// Keeps the nearest hit in front of the ray's origin among the 12 triangles of the shown box, and
// asks for a redraw only when the picked face changes.
bool BaseFrame::pointPick(FramePicked& face, const bvmesh::Ray& ray)
{
    const float w = m_size.x / 2, d = m_size.y / 2, h = m_size.z;
    const bvmesh::Vector3 c[8] = {{-w, -d, 0}, {w, -d, 0}, {w, d, 0}, {-w, d, 0},
                                  {-w, -d, h}, {w, -d, h}, {w, d, h}, {-w, d, h}};
    // Two triangles per face: front, back, left, right, top, bottom.
    static const int faces[6][4] = {{0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4},
                                    {1, 2, 6, 5}, {4, 5, 6, 7}, {0, 1, 2, 3}};
    float best = FLOAT_MAX;
    int picked = PickedNone;
    for (int f = 0; f < 6; ++f) {
        const int* q = faces[f];
        const bvmesh::Vector3 tris[2][3] = {{c[q[0]], c[q[1]], c[q[2]]}, {c[q[0]], c[q[2]], c[q[3]]}};
        for (const auto& t : tris) {
            const auto hit = bvmesh::Math::intersects(ray, t[0], t[1], t[2]);
            if (hit.first && hit.second > 0.0f && hit.second < best) {
                best = hit.second;
                // Relies on FramePicked numbering the faces from 1 in table order, so the top,
                // index 4, becomes 5.
                picked = f + 1;
            }
        }
    }
    if (picked != m_framePicked && m_scene)
        m_scene->needRerender(UpdateFrame);
    m_framePicked = static_cast<FramePicked>(picked);
    face = m_framePicked;
    return m_framePicked != PickedNone;
}

// Asks for no redraw itself; the result tells the caller whether a face had been picked.
bool BaseFrame::resetPickedFrame()
{
    if (m_framePicked == PickedNone)
        return false;
    m_framePicked = PickedNone;
    return true;
}

// Only points within 0.001 of z = 0 count. With radius 3 and margin 1, a point 3.5 from the centre
// is on the hole and one at 4 is not.
bool BaseFrame::isOnPlatHoles(const bvmesh::Vector3& p, float margin) const
{
    if (std::fabs(p.z) > 0.001f)
        return false;
    for (const PlatHole& h : m_platHoles) {
        const float dx = p.x - h.x, dy = p.y - h.y;
        if (h.radius + margin > std::sqrt(dx * dx + dy * dy))
            return true;
    }
    return false;
}

Color BaseFrame::frameColor(bool first, bool second) const
{
    if (!second)
        return Color(0.5f, 0.0f, 0.0f, 0.25f);
    return first ? Color(0.5f, 0.0f, 0.0f, 0.1f) : Color(1.0f, 1.0f, 1.0f, 0.1f);
}

}  // namespace graph
