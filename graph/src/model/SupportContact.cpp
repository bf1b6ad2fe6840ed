/*
 * Draws and picks the marker that stands at a support's contact point. updatePosition takes the
 * contact from the support's data and carries it through the support's matrix into m_pos, which
 * render and pointPick both read, so it has to run again after the support moves. The marker mesh
 * is the contact's own or the scene's shared one, and picking still works without a mesh by
 * testing a small ball.
 */
#include "graph/SupportContact.h"

#include <GL/gl.h>

#include "graph/ColorManager.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"
#include "graph/Support.h"
#include "model/SupportPartBuilder.h"
#include "model/SupportDrawState.h"

namespace graph {

namespace {

// Radius of the pick ball used when no marker mesh is set, mm.
constexpr float kBallRadius = 0.5f;

}  // namespace

RenderMesh* SupportContact::marker() const
{
    // Contacts made without a marker use the scene's, which every contact
    // of the scene shares.
    return m_renderMesh ? m_renderMesh : &Scene::instance()->supportContact();
}

SupportContact::SupportContact(RenderMesh* mesh, const std::shared_ptr<Support>& support)
    : m_renderMesh(mesh), m_support(support)
{
    // The contact is taken as stored here, without the support's matrix; duplicate calls
    // updatePosition afterwards to apply it.
    if (m_support)
        m_pos = m_support->data().contact;
}

SupportContact::SupportContact(const std::shared_ptr<Model>& model, const std::shared_ptr<Support>& support)
    : m_support(support), m_model(model)
{
    updatePosition();
}

void SupportContact::updatePosition()
{
    if (m_support)
        m_pos = PublicFunc::transformPoint(m_support->transformMatrix(), m_support->data().contact);
}

Color SupportContact::getColor() const
{
    return supportStateColor(isPicked(), isHovered());
}

void SupportContact::beginRender(ModelRenderMode mode) const
{
    beginSupportDraw(mode == ModelRenderMode::Translucent);
}

void SupportContact::endRender() const
{
    endSupportDraw();
}

void SupportContact::render()
{
    RenderMesh* mesh = marker();
    // Leaving before beginRender keeps the GL matrix and attribute stacks balanced, since only
    // endRender pops what beginRender pushed.
    if (!isVisible() || !mesh->mesh())
        return;
    beginRender(ModelRenderMode::Normal);
    double gl[16];
    PublicFunc::toGLMatrix(m_transformMatrix, gl);
    glMultMatrixd(gl);
    glTranslatef(m_pos.x, m_pos.y, m_pos.z);
    const Color c = getColor();
    const float colour[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, colour);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
    mesh->render();
    endRender();
}

bool SupportContact::pointPick(PickInfo& info, const bvmesh::Ray& ray) const
{
    const bvmesh::Matrix4 m = bvmesh::Matrix4::makeTranslation(m_pos).concatenate(m_transformMatrix);
    const std::shared_ptr<bvmesh::Mesh> mesh = marker()->mesh();
    if (!mesh) {
        const bvmesh::Vector3 centre = PublicFunc::transformPoint(m, bvmesh::Vector3());
        const bvmesh::Vector3 dir = ray.direction.normalisedCopy();
        // t is how far along the ray its closest approach to the centre lies. For a ray from (0.3,
        // 0, 10) straight down z and a centre at the origin, t is 10 and the miss distance 0.3,
        // within 0.5, so it hits; t at or below zero means the centre is behind the ray's origin.
        const float t = (centre - ray.origin).dotProduct(dir);
        if (t <= 0.0f || (ray.origin + dir * t).distance(centre) > kBallRadius)
            return false;
        info.model.reset();
        info.point = centre;
        info.normal = -dir;
        return true;
    }
    std::vector<PickResult> hits;
    // The test runs in the mesh's own frame, so the hit is carried back through m below.
    if (!PublicFunc::pointPick(mesh, PublicFunc::transformRay(ray, m.inverse()), hits) ||
        hits.empty())
        return false;
    const PickResult& hit = hits.front();
    info.model.reset();
    info.point = PublicFunc::transformPoint(m, hit.point);
    info.normal = detail::transformNormal(m, hit.normal);
    info.triangle = mesh->getTriangle(hit.faceIndex);
    info.triangle.transform(m);
    return true;
}

std::shared_ptr<SupportContact> SupportContact::duplicate(const std::shared_ptr<Model>& model,
                                                          const std::shared_ptr<Support>& support) const
{
    auto copy = std::make_shared<SupportContact>(m_renderMesh, support);
    copy->updatePosition();
    copy->m_model = model;
    return copy;
}

}  // namespace graph
