/*
 * Builds, draws and picks the raft slab of a model, either a unit cube scaled over the model's
 * bounding box or a mesh projected from the model. makeRaft stores the parameters that the two
 * builders read, and the result is a mesh plus a matrix that places it. The bounding box is
 * computed from both on demand, so a change to either raises m_needUpdateAABB. The model is held
 * weakly, and no slab is built or drawn once it is gone.
 */
#include "graph/SupportRaft.h"

#include <GL/gl.h>

#include <cmath>

#include "bvmesh/Simple3DObject.h"
#include "graph/ColorManager.h"
#include "graph/Model.h"
#include "graph/ModelProject.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"
#include "model/SupportDrawState.h"
#include "model/SupportPartBuilder.h"

namespace graph {

SupportRaft::SupportRaft(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
                         const bvmesh::Matrix4& matrix)
    : MeshAttachment(model, mesh, matrix), m_needUpdateAABB(true)
{
}

// The source's model link is not copied; duplicate sets the new one. The mesh is shared with the
// source, not cloned, and a stale box is copied along with its flag, so it is recomputed on first
// use.
SupportRaft::SupportRaft(const SupportRaft& other)
    : MeshAttachment(),
      m_needUpdateAABB(false),
      m_height(other.m_height),
      m_offset(other.m_offset),
      m_raftType(other.m_raftType),
      m_aabb(other.m_aabb)
{
    m_mesh = other.m_mesh;
    m_transformMatrix = other.m_transformMatrix;
    if (other.m_needUpdateAABB)
        m_needUpdateAABB = true;
}

std::shared_ptr<SupportRaft> SupportRaft::duplicate(const std::shared_ptr<Model>& model) const
{
    auto copy = std::make_shared<SupportRaft>(*this);
    copy->m_model = model;
    return copy;
}

void SupportRaft::makeRaft(SupportRaftType type, const std::shared_ptr<Model>& model, float offset, float height)
{
    m_raftType = type;
    m_model = model;
    m_offset = offset;
    m_height = height;
    // The builders read the members set above, so those come first. If the model is gone, a
    // builder returns early and the former mesh and matrix stay.
    if (type == RaftProjection)
        makeProjectionRaft();
    else if (type == RaftRectangle)
        makeRectangleRaft();
    else if (type == RaftNone)
        m_mesh.reset();
    m_needUpdateAABB = true;
}

void SupportRaft::makeRectangleRaft()
{
    auto model = m_model.lock();
    if (!model)
        return;
    m_mesh = bvmesh::Simple3DObject::makeCube(1.0f);
    const bvmesh::AABB& box = model->aabb();
    const bvmesh::Vector3 c = box.getCenter();
    const bvmesh::Vector3 s = box.getSize();
    // A negative offset would shrink the raft under the model's footprint;
    // the raft never gets smaller than the footprint.
    const float grow = m_offset > 0.0f ? 2.0f * m_offset : 0.0f;
    // Scaling applies before the move; the other way round the centre would be scaled too. For a
    // model 20 by 30 with an offset of 2 and a height of 1, the unit cube becomes 24 by 34 by 1
    // and is then moved to the model's centre in x and y.
    m_transformMatrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(c.x, c.y, 0.0f))
                            .concatenate(bvmesh::Matrix4::makeScaling(
                                bvmesh::Vector3(s.x + grow, s.y + grow, m_height)));
}

void SupportRaft::makeProjectionRaft()
{
    auto model = m_model.lock();
    if (!model)
        return;
    std::shared_ptr<bvmesh::Mesh> mesh;
    // Offset and height go into the projected mesh itself, so the matrix below only moves it and
    // scales nothing.
    ModelProject().projectModel(mesh, model, m_offset, m_height);
    m_mesh = mesh;
    const bvmesh::Vector3 c = model->aabb().getCenter();
    m_transformMatrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(c.x, c.y, 0.0f));
}

void SupportRaft::setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    m_mesh = mesh;
    m_needUpdateAABB = true;
}

void SupportRaft::setTransformMatrix(const bvmesh::Matrix4& matrix)
{
    m_needUpdateAABB = true;
    m_transformMatrix = matrix;
    needResave();
}

void SupportRaft::transform(const bvmesh::Matrix4& change)
{
    // The change multiplies from the left, so it acts after the placement the raft already has.
    m_transformMatrix = change.concatenate(m_transformMatrix);
    m_needUpdateAABB = true;
    needResave();
}

void SupportRaft::updateAabb() const
{
    if (m_mesh)
        m_aabb = m_mesh->vertices().empty() ? bvmesh::AABB::invalid
                                            : PublicFunc::calcAABB(m_mesh->vertices(), m_transformMatrix);
}

const bvmesh::AABB& SupportRaft::aabb() const
{
    // The box is cached, so it is computed at most once between changes; code that alters m_mesh
    // or m_transformMatrix directly must raise the flag.
    if (m_needUpdateAABB) {
        updateAabb();
        m_needUpdateAABB = false;
    }
    return m_aabb;
}

void SupportRaft::needResave()
{
    setDirtyFlag();
    if (auto model = m_model.lock())
        model->setDirtyFlag();
}

Color SupportRaft::raftColor(ModelRenderMode) const
{
    return supportStateColor(isPicked(), isHovered());
}

void SupportRaft::beginRender(bool translucent) const
{
    beginSupportDraw(translucent);
}

void SupportRaft::endRender() const
{
    endSupportDraw();
}

void SupportRaft::render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip)
{
    render(mode, ColorManager::instance()->getTouchFloorSurfaceColor(), box, upperClip, lowerClip);
}

void SupportRaft::render(ModelRenderMode mode, const Color& colour, const bvmesh::AABB& box, float upperClip,
                         float lowerClip)
{
    if (!m_model.lock() || !m_mesh || m_mesh->indices().empty() || !isVisible())
        return;
    Scene* scene = Scene::instance();
    const bool supportMode = scene->renderMode() == SupportMode;
    if (supportMode) {
        // Seen from below or from the side, the slab would hide the supports
        // being edited.
        const bvmesh::Vector3 v = PublicFunc::getNormalMatrix(scene->getViewMatrix()) * bvmesh::Vector3(0, 0, 1);
        // For a unit v the cross product's length is the sine of its angle to the y axis, so the
        // 0.99 limit lies about 82 degrees off that axis.
        if (v.y > 0.0f && v.crossProduct(bvmesh::Vector3(0, 1, 0)).length() < 0.99f)
            return;
    }
    const ColorManager* colors = ColorManager::instance();
    const Color& c = colors->m_supportColor;
    const float material[4] = {c.r, c.g, c.b, c.a};
    // Pushed after the last early return, so the glPopAttrib at the end has its match.
    glPushAttrib(0xFFFFF);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
    if (mode == ModelRenderMode::Translucent) {
        glDisable(GL_LIGHTING);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glEnable(GL_LIGHTING);
    }
    glEnable(GL_DEPTH_TEST);
    ModelShaderParam param;
    param.floorColorFlag = true;
    param.clipUpperValue = upperClip;
    param.clipLowerValue = lowerClip;
    param.modelTransform = m_transformMatrix;
    param.showCurrentHeight = mode != ModelRenderMode::Translucent && supportMode && scene->isVisualSliceShown();
    // The passed colour counts only in preview or support mode; other views fall back to the
    // common touch-floor colour.
    param.colorOnFloor = (mode == ModelRenderMode::Preview || supportMode) ? colour
                                                                          : colors->getTouchFloorSurfaceColor();
    ShaderManager* shaders = ShaderManager::instance();
    const bool shaded = shaders->useModelShader(param);
    MeshAttachment::render(mode, box, upperClip, lowerClip);
    if (shaded)
        shaders->unuseModelShader();
    glPopAttrib();
}

bool SupportRaft::pointPick(PickInfo& info, const bvmesh::Ray& ray)
{
    if (!m_mesh)
        return false;
    std::vector<PickResult> hits;
    const bvmesh::Ray local = PublicFunc::transformRay(ray, m_transformMatrix.inverse());
    if (!PublicFunc::pointPick(m_mesh, local, hits) || hits.empty())
        return false;
    const PickResult& hit = hits.front();
    // info.distance carries no measurement here; info.point gives the place of the hit.
    info.distance = FLOAT_MAX;
    info.model.reset();
    info.point = PublicFunc::transformPoint(m_transformMatrix, hit.point);
    info.normal = detail::transformNormal(m_transformMatrix, hit.normal);
    info.triangle = m_mesh->getTriangle(hit.faceIndex);
    info.triangle.transform(m_transformMatrix);
    return true;
}

}  // namespace graph
