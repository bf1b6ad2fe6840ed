/*
 * Holds the cutting plane and the thin disc that shows it. The plane is the set of points where
 * normal · x + d is 0, and m_transform places a disc mesh, centred on its own origin, on that
 * plane. setCutAABB sizes the disc to the models and positions it; translate and rotate then
 * change the plane and the transform together. The disc's box is cached behind m_aabbDirty, which
 * has to be set whenever the transform changes.
 */
#include "graph/CutPlane.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/ColorManager.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"

namespace graph {

namespace {

constexpr UpdateType kUpdateCutPlane = 8;
constexpr float kMinRadius = 5.0f;  // mm the disc reaches beyond the models

}  // namespace

void CutPlane::requestRedraw()
{
    if (m_scene)
        m_scene->needRerender(kUpdateCutPlane);
}

void CutPlane::show()
{
    if (m_visible)
        return;
    m_visible = true;
    requestRedraw();
}

void CutPlane::hide()
{
    if (!m_visible)
        return;
    m_visible = false;
    requestRedraw();
}

void CutPlane::update(const bvmesh::Plane& plane)
{
    // Exact comparison, so that repeating the same plane causes no redraw. Only the equation is
    // stored here; the disc moves when updateTransform next runs, for instance through setCutAABB.
    if (plane.d == m_plane.d && plane.normal == m_plane.normal)
        return;
    m_plane = plane;
    requestRedraw();
}

void CutPlane::setCutAABB(const bvmesh::AABB& box)
{
    // An empty box (nothing selected) has no size: the smallest disc, where
    // the disc already was, instead of an endless one.
    float r = kMinRadius;
    if (box.isValid()) {
        // Half the diagonal plus the reach: a flat box of 6 by 8 has the half size (3, 4, 0) with
        // length 5, which gives a radius of 10.
        r = std::max(kMinRadius, box.getHalfSize().length() + kMinRadius);
        m_centre = box.getCenter();
    }
    // The mesh is rebuilt only when the radius really changes; a mere move of the box needs just a
    // new transform.
    if (!m_mesh.mesh() || std::fabs(r - m_radius) > 0.001f) {
        // The cylinder stands on its base; centred on its own origin the
        // disc lies half above and half below the plane, and the centre of
        // its box (the position the cut panel shows and moves to) is a point
        // of the plane, not 0.1 mm beside it.
        auto disc = bvmesh::Simple3DObject::makeCylinder(r, 0.2f, 64);
        const bvmesh::Vector3 middle = disc->getAABB().getCenter();
        for (auto& v : disc->vertices())
            v = v - middle;
        disc->updateBoundingBox();
        m_mesh.setMesh(disc);
        m_radius = r;
    }
    updateTransform();
    m_aabb = PublicFunc::calcAABB(m_mesh.mesh()->vertices(), m_transform);
    // updateTransform has set the flag, but the box was computed right after it and is current.
    m_aabbDirty = false;
}

void CutPlane::updateTransform()
{
    if (!m_mesh.mesh())
        return;
    const bvmesh::Vector3 n = m_plane.normal;
    const bvmesh::Vector3 c0 = m_mesh.mesh()->getAABB().getCenter();
    bvmesh::Matrix3 r;
    r.makeupMatrix(bvmesh::Vector3(0.0f, 0.0f, 1.0f), n);
    const float nn = n.dotProduct(n);
    // Drops m_centre perpendicularly onto the plane. With normal (0,0,1), d = -10 and a centre at
    // z = 4, g is 6 and the disc lands at z = 10. Dividing by nn allows normals that are not of
    // unit length; a zero normal leaves the centre where it is.
    const float g = nn > 0.0f ? -(n.dotProduct(m_centre) + m_plane.d) / nn : 0.0f;
    const bvmesh::Vector3 p = m_centre + n * g;
    m_transform = bvmesh::Matrix4::makeTranslation(p)
                      .concatenate(bvmesh::Matrix4::makeTranslation(c0))
                      .concatenate(bvmesh::Matrix4(r))
                      .concatenate(bvmesh::Matrix4::makeTranslation(-c0));
    m_aabbDirty = true;
}

const bvmesh::AABB& CutPlane::aabb() const
{
    // Recomputed on demand, so several moves in a row cost one pass over the vertices. Without a
    // mesh the box is invalid.
    if (m_aabbDirty) {
        m_aabb = m_mesh.mesh() ? PublicFunc::calcAABB(m_mesh.mesh()->vertices(), m_transform) : bvmesh::AABB::invalid;
        m_aabbDirty = false;
    }
    return m_aabb;
}

void CutPlane::needUpdateAABB()
{
    m_aabbDirty = true;
    requestRedraw();
}

void CutPlane::render()
{
    if (!m_visible || !m_mesh.mesh())
        return;
    glPushMatrix();
    // Saves the state changed below, so that material and blending do not leak into what is drawn
    // next.
    glPushAttrib(0xFFFFF);
    const ColorManager* colours = ColorManager::instance();
    const Color& c = m_picked ? colours->m_cutPlanePickedColor : colours->m_cutPlaneColor;
    const float colour[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glMaterialf(GL_FRONT, GL_SHININESS, 0.0f);
    // The colour's alpha only shows with blending on; the disc is meant to
    // let the models behind it show through.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float s = m_scene ? m_scene->scaleFactor() : 1.0f;
    // Divides the thickness by the scene's scale factor: at 4, the 0.2 becomes 0.05. This affects
    // drawing only; picking and the box use the full thickness.
    const float thin = s > 0.0f ? 1.0f / s : 1.0f;
    double gl[16];
    PublicFunc::toGLMatrix(m_transform.concatenate(bvmesh::Matrix4::makeScaling(bvmesh::Vector3(1.0f, 1.0f, thin))),
                           gl);
    glMultMatrixd(gl);
    m_mesh.render();
    glPopAttrib();
    glPopMatrix();
}

bool CutPlane::pointPick(PickInfo& info, const bvmesh::Ray& ray) const
{
    if (!m_mesh.mesh())
        return false;
    // Moving the ray into the disc's own space spares transforming the mesh. On a miss info stays
    // untouched.
    const bvmesh::Ray local = PublicFunc::transformRay(ray, m_transform.inverse());
    std::vector<PickResult> hits;
    if (!PublicFunc::pointPick(m_mesh.mesh(), local, hits) || hits.empty())
        return false;
    info.distance = hits.front().distance;
    info.point = hits.front().point;
    info.normal = hits.front().normal;
    return true;
}

void CutPlane::setPicked(bool picked)
{
    if (picked == m_picked)
        return;
    m_picked = picked;
    requestRedraw();
}

void CutPlane::translate(const bvmesh::Vector3& v)
{
    if (std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f)
        return;
    m_transform = bvmesh::Matrix4::makeTranslation(v).concatenate(m_transform);
    // Keeps the equation in step with the disc: with normal (0,0,1) and d = -10, a move by 3 along
    // z gives d = -13, the plane z = 13. A move within the plane leaves d as it is.
    m_plane.d -= m_plane.normal.dotProduct(v);
    m_aabbDirty = true;
    requestRedraw();
}

void CutPlane::rotate(const bvmesh::Vector3& axis, float angle, RotatePolicy, const bvmesh::Vector3& centre)
{
    bvmesh::Matrix3 q;
    q.fromAngleAxis(axis, angle);
    m_transform = bvmesh::Matrix4::makeTranslation(centre)
                      .concatenate(bvmesh::Matrix4(q))
                      .concatenate(bvmesh::Matrix4::makeTranslation(-centre))
                      .concatenate(m_transform);
    m_plane.normal = q * m_plane.normal;
    // Makes the turned plane pass through centre, so centre has to lie on the plane before the
    // turn; otherwise the plane would shift as well. The centre of aabb(), which RotateCommand
    // passes, meets this after setCutAABB.
    m_plane.d = -m_plane.normal.dotProduct(centre);
    m_aabbDirty = true;
    requestRedraw();
}

}  // namespace graph
