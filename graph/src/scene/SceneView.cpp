// View transforms of the scene: preset views, framing, projection, zoom, pan
// and rotation, the maps between viewport, camera space and scene space, and
// the print-volume tests.
#include <GL/gl.h>
#include <GL/glu.h>

#include <QOpenGLContext>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "bvmesh/Math.h"
#include "bvmesh/Matrix3.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/SvgModel.h"

namespace graph {

namespace {

// Guards the GL calls in setFrustum, setViewPort and getViewportDepth, so matrices and viewport
// can be set up without a current context. gluProject and gluUnProject need none, as they work on
// the arrays passed in.
bool hasContext() { return QOpenGLContext::currentContext() != nullptr; }

bvmesh::Matrix4 moveBy(const bvmesh::Vector3& v) { return bvmesh::Matrix4::makeTranslation(v); }

void project(const bvmesh::Vector3& p, const bvmesh::Matrix4& modelView, const double* projection,
             const int* viewport, double out[3])
{
    double mv[16];
    PublicFunc::toGLMatrix(modelView, mv);
    gluProject(p.x, p.y, p.z, mv, projection, viewport, &out[0], &out[1], &out[2]);
}

// `depth` is window depth, 0 on the near plane and 1 on the far plane, so two calls with 0 and 1
// give the ends of the line of sight through a pixel.
void unproject(double x, double y, double depth, const bvmesh::Matrix4& modelView, const double* projection,
               const int* viewport, double out[3])
{
    double mv[16];
    PublicFunc::toGLMatrix(modelView, mv);
    gluUnProject(x, y, depth, mv, projection, viewport, &out[0], &out[1], &out[2]);
}

bvmesh::Vector3 toVector(const double p[3])
{
    return bvmesh::Vector3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}

}  // namespace

// Gives the turn about x and z in degrees. The mode's value is the row number, so table and enum
// must keep the same order: mode 0 gives 27 and 30. Values outside 0 to 26 give 0 and 0.
void viewModeAngles(ViewMode mode, float& x, float& z)
{
    static const float table[27][2] = {
        {27, 30},  {90, 0},    {-90, 0},  {0, 0},    {0, 180},  {0, 90},    {0, -90},  {0, 45},    {0, 135},
        {0, -45},  {0, -135},  {45, 0},   {135, 0},  {-45, 0},  {-135, 0},  {45, 90},  {45, -90},  {-45, -90},
        {-45, 90}, {45, 45},   {45, 135}, {45, -45}, {45, -135}, {-45, 45}, {-45, 135}, {-45, -45}, {-45, -135},
    };
    if (mode < 0 || mode > 26) {
        x = 0.0f;
        z = 0.0f;
        return;
    }
    x = table[mode][0];
    z = table[mode][1];
}

// With assertions on, a missing camera stops the program here; with NDEBUG it only prints, so
// callers still need their own null check.
void Scene::assertCamera() const
{
    assert(m_camera && "m_camera");
    if (!m_camera)
        std::fprintf(stderr, "ASSERT: \"m_camera\" in file src/Scene\n");
}

// Clears rotation, scale and shift first, so the angles are absolute and not added to the current
// view. The turn must come before resetScene, which measures the frame's box through the turned
// view matrix.
void Scene::setView(const ViewMode& mode)
{
    float ax = 0.0f, az = 0.0f;
    viewModeAngles(mode, ax, az);
    m_rotateMatrix = bvmesh::Matrix4::identity;
    m_scaleMatrix = bvmesh::Matrix4::identity;
    m_translate = bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    m_viewMatrixDirty = true;
    rotate(bvmesh::Vector3(ax, 0.0f, az), bvmesh::Vector3(0.0f, 0.0f, 0.0f), ModelSpace);
    resetScene(mode, 0.7f);
    updateCamera();
    m_viewMatrixDirty = true;
}

// Backs the camera off along negative y until the frame's half height takes up the share `fill` of
// the 45 degree view. A half height of 70 with fill 0.7 gives m_orthoHeight 100 and a distance of
// 100 / 0.414, about 241, plus `d`, which moves the reference from y = 0 to the box's front, or to
// its centre for HomeView.
void Scene::resetScene(const ViewMode& mode, float fill)
{
    assertCamera();
    if (!m_camera)
        return;
    const bvmesh::AABB box = PublicFunc::transformBox(getViewMatrix(), baseFrame().getBoundingBox());
    const float h = box.getSize().z * 0.5f;
    const bvmesh::Vector3 centre = box.getCenter();
    const float d = mode == HomeView ? std::fabs(centre.y) : std::fabs(box.min.y);
    const float t = std::tan(22.5f * bvmesh::Math::deg2Rad);
    m_orthoHeight = h / fill;
    m_camera->setPosition(bvmesh::Vector3(0.0f, -(h / fill / t + d), 0.0f));
    setFrustum();
    // Projects the box centre to learn its depth, then maps the viewport's middle back at that
    // depth. The difference in z is the shift that brings the centre to mid-screen.
    double c[3];
    project(centre, m_camera->getViewMatrix(), m_projectionMatrix, m_viewport, c);
    double p[3];
    unproject(m_viewport[2] / 2, m_viewport[3] / 2, c[2], m_camera->getViewMatrix(), m_projectionMatrix,
              m_viewport, p);
    float z = static_cast<float>(p[2]) - centre.z;
    if (m_projectionMode == Perspective)
        z /= (1.55f - t);
    // Replaces the shift instead of adding to it, so the result fits only if m_translate was zero
    // on entry, as setView leaves it.
    m_translate = bvmesh::Vector3(0.0f, 0.0f, z);
    m_viewMatrixDirty = true;
}

void Scene::setFrustum()
{
    const double w = m_viewport[2];
    const double h = m_viewport[3] > 0 ? m_viewport[3] : 1;
    const double n = m_camera ? m_camera->getNear() : 1.0;
    const double f = m_camera ? m_camera->getFar() : 1000.0;
    double* m = m_projectionMatrix;
    std::fill(m, m + 16, 0.0);
    if (m_projectionMode != Perspective) {
        // The view box is symmetric, so its half extents are enough. With m_orthoHeight 100, scale
        // factor 2 and an 800 by 400 viewport, `top` is 50 and `right` is 100.
        const double a = m_orthoHeight;
        const double s = scaleFactor();
        const double right = (w * a / h) / s, top = a / s;
        // glOrtho(-right, right, -top, top, n, f)
        m[0] = 1.0 / right;
        m[5] = 1.0 / top;
        m[10] = -2.0 / (f - n);
        m[14] = -(f + n) / (f - n);
        m[15] = 1.0;
    } else {
        // gluPerspective(45, w / h, n, f)
        const double cot = 1.0 / std::tan(22.5 * 3.14159265358979323846 / 180.0);
        m[0] = cot / (w / h);
        m[5] = cot;
        m[10] = (f + n) / (n - f);
        m[11] = -1.0;
        m[14] = 2.0 * f * n / (n - f);
    }
    if (hasContext()) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glLoadMatrixd(m_projectionMatrix);
        // Reads the matrix back so that project and unproject work with the values GL holds.
        glGetDoublev(GL_PROJECTION_MATRIX, m_projectionMatrix);
        // transformCamera and transform multiply whichever matrix is current, so modelview mode is
        // restored here.
        glMatrixMode(GL_MODELVIEW);
    }
    updateCamera();
}

// In orthographic mode the camera's place follows from the box diagonal: 1500 puts it at y = -750
// with far at 1500, while 600 gives -300 and the minimum far of 1000. In perspective only far
// changes.
void Scene::updateCamera()
{
    if (!m_camera || !m_baseFrame)
        return;
    const bvmesh::AABB box = PublicFunc::transformBox(getViewMatrix(), m_baseFrame->getBoundingBox());
    const float diag = box.getSize().length();
    if (m_projectionMode == Orthographic)
        m_camera->setPosition(bvmesh::Vector3(0.0f, -0.5f * diag, 0.0f));
    m_camera->setFar(std::max(1000.0, static_cast<double>(diag)));
}

// Rebuilds the cached matrix on demand, so code that changes m_translate, m_scaleMatrix or
// m_rotateMatrix must set m_viewMatrixDirty. Points are rotated first, then scaled, then shifted.
// The reference is to the cache itself, so its contents change with a later rebuild.
const bvmesh::Matrix4& Scene::getViewMatrix() const
{
    if (m_viewMatrixDirty) {
        m_viewMatrix = moveBy(m_translate).concatenate(m_scaleMatrix).concatenate(m_rotateMatrix);
        m_viewMatrixDirty = false;
    }
    return m_viewMatrix;
}

const bvmesh::Matrix4& Scene::getCameraViewMatrix() const
{
    assertCamera();
    static const bvmesh::Matrix4 none = bvmesh::Matrix4::identity;
    return m_camera ? m_camera->getViewMatrix() : none;
}

bvmesh::Matrix4 Scene::getFullViewMatrix() const { return getCameraViewMatrix().concatenate(getViewMatrix()); }

bvmesh::Matrix4 Scene::combinedViewMatrix() const { return getFullViewMatrix(); }

void Scene::transformCamera() const
{
    if (!m_camera)
        return;
    double m[16];
    PublicFunc::toGLMatrix(m_camera->getViewMatrix(), m);
    glMultMatrixd(m);
}

// Call after transformCamera: glMultMatrixd multiplies on the right, and that order gives the same
// product as getFullViewMatrix. Both need a current context.
void Scene::transform() const
{
    double m[16];
    PublicFunc::toGLMatrix(getViewMatrix(), m);
    glMultMatrixd(m);
}

// Angles are in degrees. A ModelSpace turn goes on the right and acts before the existing
// rotation, about the model's own axes; a ViewSpace turn goes on the left and acts after it.
void Scene::rotate(const bvmesh::Vector3& angles, const bvmesh::Vector3& pivotIn, const RotateSpace& space)
{
    bvmesh::Vector3 pivot = pivotIn;
    // Rotation is applied before scale, so a view-space pivot is taken back through the scale: at
    // scale 2 about the origin, (10, 0, 0) becomes (5, 0, 0). The shift is not undone, so the
    // pivot must be relative to m_translate.
    if (space == ViewSpace)
        pivot = m_scaleMatrix.inverse() * pivot;
    bvmesh::Matrix3 r;
    r.fromEulerAnglesXYZ(angles.x * bvmesh::Math::deg2Rad, angles.y * bvmesh::Math::deg2Rad,
                         angles.z * bvmesh::Math::deg2Rad);
    const bvmesh::Matrix4 turn =
        moveBy(pivot).concatenate(bvmesh::Matrix4(r)).concatenate(moveBy(-pivot));
    if (space == ModelSpace)
        m_rotateMatrix = m_rotateMatrix.concatenate(turn);
    else if (space == ViewSpace)
        m_rotateMatrix = turn.concatenate(m_rotateMatrix);
    m_viewMatrixDirty = true;
}

bvmesh::Matrix4 Scene::makeScaleMatrix(const bvmesh::Vector3& s, const bvmesh::Vector3& centre) const
{
    return moveBy(centre).concatenate(bvmesh::Matrix4::makeScaling(s)).concatenate(moveBy(-centre));
}

// Refuses a scale that would push the frame's far side more than 100000 units beyond the camera in
// y. Without a camera or frame it refuses as well, which makes scale do nothing.
bool Scene::canScale(const bvmesh::Matrix4& candidate) const
{
    if (!m_camera || !m_baseFrame)
        return false;
    const bvmesh::AABB box = PublicFunc::transformBox(candidate, m_baseFrame->getBoundingBox());
    return !(box.max.y - m_camera->position().y > 100000.0f);
}

// Multiplies the current scale, so 1.5 applied twice gives 2.25. The scale acts before the shift,
// so m_translate is taken off the centre: with a shift of 20 and a centre at 50, scaling is about
// 30, and that point still lands on 50.
void Scene::scale(float factor, const bvmesh::Vector3& centre)
{
    const bvmesh::Vector3 c = centre - m_translate;
    const bvmesh::Matrix4 candidate =
        makeScaleMatrix(bvmesh::Vector3(factor, factor, factor), c).concatenate(m_scaleMatrix);
    if (!canScale(candidate))
        return;
    m_scaleMatrix = candidate;
    updateCamera();
    m_viewMatrixDirty = true;
}

// The cursor gives no depth, so the world origin's depth is used; the point under the cursor at
// that depth becomes the fixed point of the zoom.
void Scene::mouseScale(float factor, float x, float y)
{
    const float depth = worldToViewport(bvmesh::Vector3(0.0f, 0.0f, 0.0f)).z;
    scale(factor, viewportToWorld(static_cast<int>(x), static_cast<int>(y), depth));
}

// Sets an absolute scale, unlike scale. The floor of 0.2 keeps the matrix invertible, which rotate
// relies on for its pivot.
void Scene::setScale(float s, const bvmesh::Vector3& centre)
{
    s = std::max(s, 0.2f);
    m_scaleMatrix = makeScaleMatrix(bvmesh::Vector3(s, s, s), centre);
    updateCamera();
    m_viewMatrixDirty = true;
}

void Scene::translate(const bvmesh::Vector3& offset)
{
    m_translate = m_translate + offset;
    m_viewMatrixDirty = true;
}

void Scene::setTranslate(const bvmesh::Vector3& offset)
{
    m_translate = offset;
    m_viewMatrixDirty = true;
}

void Scene::setPosition(const bvmesh::Vector3& offset) { setTranslate(offset); }

void Scene::setProjectionMode(ProjectionMode mode)
{
    if (mode == m_projectionMode)
        return;
    if (m_camera) {
        // updateCamera overwrites the camera position in orthographic mode, so the perspective
        // distance is saved on leaving and put back on return.
        if (m_projectionMode == Perspective)
            m_perspectiveDistance = m_camera->position().y;
        if (mode == Perspective)
            m_camera->setPosition(bvmesh::Vector3(0.0f, m_perspectiveDistance, 0.0f));
    }
    m_projectionMode = mode;
    needRerender(UpdateAll);
}

// Does not rebuild the projection matrix, so a new aspect ratio takes effect only after
// setFrustum.
void Scene::setViewPort(int x, int y, int width, int height)
{
    // A zero-sized (minimised) view would divide by zero in the aspect ratio
    // and in the mouse-rotation speed.
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width <= 0 ? 1 : width;
    m_viewport[3] = height <= 0 ? 1 : height;
    if (hasContext())
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    std::printf("Scene, viewport(%i, %i, %i, %i)\n", m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
}

void Scene::getViewport(int* out) const
{
    assert(out && "viewport");
    if (!out)
        return;
    std::copy(m_viewport, m_viewport + 4, out);
}

// World here means after the view matrix: only the camera matrix is applied. sceneToViewport also
// applies the scene's rotation, scale and shift.
bvmesh::Vector3 Scene::worldToViewport(const bvmesh::Vector3& point) const
{
    double p[3];
    project(point, getCameraViewMatrix(), m_projectionMatrix, m_viewport, p);
    return toVector(p);
}

bvmesh::Vector3 Scene::viewportToWorld(int x, int y, float depth) const
{
    double p[3];
    unproject(x, y, depth, getCameraViewMatrix(), m_projectionMatrix, m_viewport, p);
    return toVector(p);
}

bvmesh::Vector3 Scene::viewportToWorld(int x, int y) const
{
    return viewportToWorld(x, y, worldToViewport(bvmesh::Vector3(0.0f, 0.0f, 0.0f)).z);
}

bvmesh::Vector3 Scene::sceneToViewport(const bvmesh::Vector3& point) const
{
    double p[3];
    project(point, getFullViewMatrix(), m_projectionMatrix, m_viewport, p);
    return toVector(p);
}

bvmesh::Vector3 Scene::viewportToScene(int x, int y, float depth) const
{
    double p[3];
    unproject(x, y, depth, getFullViewMatrix(), m_projectionMatrix, m_viewport, p);
    return toVector(p);
}

float Scene::getViewportDepth(int x, int y) const
{
    float depth = 0.0f;
    if (!hasContext())
        return depth;
    glGetError();
    glReadPixels(x - m_viewport[0], y - m_viewport[1], 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

bvmesh::Vector3 Scene::viewportToScene(int x, int y) const
{
    float depth = getViewportDepth(x, y);
    // Depth 1 is the far plane, where nothing was drawn. The platform plane z = 0 is tried first,
    // and its point is used if it lies within the frame's x and y range; otherwise the scene
    // origin's depth stands in.
    if (depth == 1.0f) {
        const bvmesh::Vector3 p =
            getPointOnXYPlane(bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y)), 0.0f, false);
        const bvmesh::AABB frame = m_baseFrame ? m_baseFrame->getBoundingBox() : bvmesh::AABB::invalid;
        if (frame.min.x <= p.x && p.x <= frame.max.x && frame.min.y <= p.y && p.y <= frame.max.y)
            return p;
        depth = sceneToViewport(bvmesh::Vector3(0.0f, 0.0f, 0.0f)).z;
    }
    return viewportToScene(x, y, depth);
}

// Cuts the line from the near point `n` to the far point `f` with a horizontal plane. `out` needs
// room for four floats: the point, then its distance from the near point, measured after clamping.
void Scene::getPointOnXYPlane(const bvmesh::Vector2& point, float height, bool clamp, float out[4]) const
{
    const bvmesh::Matrix4 mv = getFullViewMatrix();
    double n[3], f[3];
    unproject(point.x, point.y, 0.0, mv, m_projectionMatrix, m_viewport, n);
    unproject(point.x, point.y, 1.0, mv, m_projectionMatrix, m_viewport, f);
    double r[3];
    // When both ends have nearly the same z, or lie on the same side of z = 0, the far end is
    // returned instead of a crossing.
    if (std::fabs(static_cast<float>(n[2]) - static_cast<float>(f[2])) <= 0.001f ||
        static_cast<float>(n[2] * f[2]) >= -0.001f) {
        r[0] = f[0];
        r[1] = f[1];
        r[2] = f[2];
    } else {
        // `k` is the ratio in which the plane divides the line. For near z 100, far z -300 and
        // height 0, k is 1/3; with x running from 0 to 40, the result is (0 + 40/3) / (4/3) = 10.
        const double k = (height - n[2]) / (f[2] - height);
        r[0] = (n[0] + k * f[0]) / (1.0 + k);
        r[1] = (n[1] + k * f[1]) / (1.0 + k);
        r[2] = height;
    }
    if (clamp && m_baseFrame) {
        const bvmesh::AABB& box = m_baseFrame->getBoundingBox();
        r[0] = std::max(std::min(r[0], static_cast<double>(box.max.x)), static_cast<double>(box.min.x));
        r[1] = std::max(std::min(r[1], static_cast<double>(box.max.y)), static_cast<double>(box.min.y));
    }
    out[0] = static_cast<float>(r[0]);
    out[1] = static_cast<float>(r[1]);
    out[2] = static_cast<float>(r[2]);
    const double dx = r[0] - n[0], dy = r[1] - n[1], dz = r[2] - n[2];
    out[3] = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

bvmesh::Vector3 Scene::getPointOnXYPlane(const bvmesh::Vector2& point, float height, bool clamp) const
{
    float out[4];
    getPointOnXYPlane(point, height, clamp, out);
    return bvmesh::Vector3(out[0], out[1], out[2]);
}

// Finds the point on the cursor's line of sight that is closest to `reference` when seen from
// above, and takes its z. For a line from (0, -100, 50) to (0, 100, -50) and a reference with y =
// -50, `s` is 0.25 and the result is (0, -50, 25).
bvmesh::Vector3 Scene::getVertical3DPoint(int x, int y, const bvmesh::Vector3& reference) const
{
    const bvmesh::Matrix4 mv = getFullViewMatrix();
    double n[3], f[3];
    unproject(x, y, 0.0, mv, m_projectionMatrix, m_viewport, n);
    unproject(x, y, 1.0, mv, m_projectionMatrix, m_viewport, f);
    const double dx = f[0] - n[0], dy = f[1] - n[1];
    const double l = dx * dx + dy * dy;
    // Looking straight down, the line is a single point in x and y, and dividing by `l` would
    // fail.
    if (l == 0.0)
        return reference;
    const double s = ((reference.x - n[0]) * dx + (reference.y - n[1]) * dy) / l;
    return bvmesh::Vector3(static_cast<float>(n[0] + s * dx), static_cast<float>(n[1] + s * dy),
                           static_cast<float>(n[2] + s * (f[2] - n[2])));
}

bvmesh::Ray Scene::getSceneRay(const bvmesh::Vector2& point) const
{
    return PublicFunc::getRay(point, getFullViewMatrix(), m_viewport, m_projectionMatrix);
}

// The frame is centred on x = y = 0, so a width of 200 accepts x from -100 to 100, with 0.0025 of
// slack at each side.
bool Scene::isPointInFrame(const bvmesh::Vector2& p) const
{
    if (!m_baseFrame)
        return false;
    const bvmesh::Vector3& s = m_baseFrame->getFrameSize();
    const float w = s.x, d = s.y;
    return !(p.x + w / 2 < -0.0025f || p.x - w / 2 > 0.0025f || p.y + d / 2 < -0.0025f || p.y - d / 2 > 0.0025f);
}

bool Scene::isAABBInFrame(const bvmesh::AABB& box) const
{
    assert(m_baseFrame && "m_baseFrame");
    if (!m_baseFrame)
        return false;
    // An empty box has nothing that could stick out, so it counts as inside.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z))
        return true;
    const bvmesh::Vector3& s = m_baseFrame->getFrameSize();
    const float w = s.x, d = s.y, h = s.z;
    // In z the frame runs from 0 up to its height instead of being centred, with a slack of 0.005.
    return !(box.min.x + w / 2 < -0.0025f || box.max.x - w / 2 > 0.0025f || box.min.y + d / 2 < -0.0025f ||
             box.max.y - d / 2 > 0.0025f || box.min.z < -0.005f || box.max.z - h > 0.005f);
}

bool Scene::isModelInFrame(const std::vector<std::shared_ptr<Model>>& models) const
{
    return isAABBInFrame(PublicFunc::getModelAABB(models, true));
}

bool Scene::isGcodeInFrame(SvgModel* model) const { return model ? isAABBInFrame(model->aabb()) : false; }

// The lowest point must lie within 0.005 of z = 0 in either direction, so both floating and sunken
// models fail: 0.004 passes, -0.01 does not. Models with an empty box are skipped, and an empty
// list gives true.
bool Scene::isModelOnPlatform(const std::vector<std::shared_ptr<Model>>& models) const
{
    for (const auto& m : models) {
        const bvmesh::AABB& box = m->allAABB();
        if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z))
            continue;
        if (std::fabs(box.min.z) > 0.005f)
            return false;
    }
    return true;
}

}  // namespace graph
