/*
 * Draws a triangle mesh with fixed-function OpenGL plus optional shader programs, and answers
 * picking, bounds and volume queries about it. The mesh stays in its own coordinates: drawing
 * multiplies the placement matrix in, while picking sends the ray through the inverse matrix and
 * brings the hit back to world space. A normal draw runs beginRender, one pass chosen by display
 * mode, then endRender; the two must stay paired because they push and pop GL state. Changes to
 * mesh or placement mark the cached box stale, and aabb() rebuilds it on the next request.
 */
#include "graph/MeshModel.h"

#include <GL/gl.h>

#include <QOpenGLContext>
#include <cmath>
#include <cstdio>

#include "graph/ColorManager.h"
#include "graph/MeshAttachment.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"
#include "graph/Support.h"

namespace graph {

namespace {

// Mask for glPushAttrib with the low twenty bits set. The passes push this wide group so they can
// change lighting, stencil or polygon state and leave the matching glPopAttrib to put it back.
constexpr GLbitfield kAllAttributes = 0xFFFFF;

// Uses one colour for ambient, diffuse and specular, on front faces only. Material values count
// only while GL_LIGHTING is on; unlit passes take their colour from glColor instead.
void setMaterial(const Color& c)
{
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, rgba);
    glMaterialfv(GL_FRONT, GL_SPECULAR, rgba);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
}

}  // namespace

// The mesh must not be null here, since its name is read without a check, although setModelMesh
// itself accepts null.
MeshModel::MeshModel(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    setModelMesh(mesh);
    setName(mesh->name());
    needUpdateAABB();
}

// The error edges and their display list are left out: with a copied list id, two objects would
// each try to delete the same list. Supports, holes and raft are absent too, and duplicate() adds
// them afterwards.
MeshModel::MeshModel(const MeshModel& other)
    : Model(other),
      m_showSteep(other.m_showSteep),
      m_steepSinValue(other.m_steepSinValue),
      m_displayMode(other.m_displayMode),
      m_renderMesh(other.m_renderMesh),
      m_maxAreaPlaneNormal(other.m_maxAreaPlaneNormal),
      m_maxAreaPlaneScale(other.m_maxAreaPlaneScale)
{
}

MeshModel::~MeshModel()
{
    std::printf("~Model\n");
    clearErrorEdges();
}

void MeshModel::setModelMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    // Compares pointers, so passing the mesh already held does nothing. After editing that mesh in
    // place, call updateMesh() instead.
    if (mesh.get() == m_renderMesh.mesh().get())
        return;
    m_renderMesh.setMesh(mesh);
    // A name set earlier wins over the mesh's own name.
    if (m_name.empty() && mesh)
        setName(mesh->name());
    needUpdateAABB();
    if (mesh) {
        m_maxAreaPlaneNormal = PublicFunc::getNormalMatrix(fullTransformedMatrix().inverse()) * mesh->maxPlane().normal;
        m_maxAreaPlaneScale = bvmesh::Vector3(1.0f, 1.0f, 1.0f);
    }
}

void MeshModel::updateMesh()
{
    getModelMesh()->updateBoundingBox();
    // Display lists can be compiled only while a GL context is current. Without one the stored
    // lists are cleared, so that none made from the old geometry are kept.
    if (QOpenGLContext::currentContext())
        m_renderMesh.generateDisplayList();
    else
        getModelMesh()->displayLists().clear();
    needUpdateAABB();
}

// ---- drawing -------------------------------------------------------------------

void MeshModel::beginRender(ModelRenderMode mode)
{
    // From here until endRender() vertices can be given in mesh coordinates. A push without its
    // pop would fill the limited GL stacks after a few frames.
    glPushAttrib(kAllAttributes);
    glPushMatrix();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    if (mode == ModelRenderMode::Translucent) {
        // Translucent surfaces still test against depth but don't write it, so things behind them
        // can be drawn later and show through.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDepthMask(GL_TRUE);
    }
    transform(fullTransformedMatrix());
}

void MeshModel::endRender()
{
    glDepthMask(GL_TRUE);
    glPopMatrix();
    glPopAttrib();
}

void MeshModel::shadedPass(float upperClip, float lowerClip)
{
    // The model program colours overhangs and the floor contact and clips
    // at the clip heights; without it the pass lights the mesh with its
    // state colour only.
    prepareModelColor();
    ModelShaderParam param;
    param.showOverhang = m_showSteep;
    param.showCurrentHeight = m_scene && m_scene->isVisualSliceShown();
    param.floorColorFlag = m_showSteep;
    param.overhangSin = m_steepSinValue;
    param.clipUpperValue = upperClip;
    param.clipLowerValue = lowerClip;
    param.overhangColor = ColorManager::instance()->getSteepSurfaceColor();
    param.colorOnFloor = ColorManager::instance()->getTouchFloorSurfaceColor();
    param.modelTransform = fullTransformedMatrix();
    ShaderManager* shaders = ShaderManager::instance();
    // The program is requested only once the manager is initialised, and released below only if it
    // was really taken. Labels are drawn after the release, outside this use of the program.
    const bool shaded = shaders->isInitialized() && shaders->useModelShader(param);
    m_renderMesh.render();
    if (shaded)
        shaders->unuseModelShader();
    renderFontModel();
}

// Without a scene nothing is drawn. Preview ignores the display mode and takes the shaded pass,
// while other render modes follow it: Translucent with Outline, for example, draws lines with
// depth writes off.
void MeshModel::render(ModelRenderMode mode, const bvmesh::AABB&, float upperClip, float lowerClip)
{
    if (!m_scene || !isVisible())
        return;
    beginRender(mode);
    if (mode != ModelRenderMode::Preview && m_displayMode == DisplayMode::ShadedWithOutline)
        renderShaderWithOutline(ColorManager::instance()->getModelOutlineColor(), upperClip, lowerClip);
    else if (mode != ModelRenderMode::Preview && m_displayMode == DisplayMode::Outline)
        renderOutline();
    else if (mode == ModelRenderMode::Preview || m_displayMode == DisplayMode::Shaded)
        shadedPass(upperClip, lowerClip);
    endRender();
    // The box is in world coordinates, so it is drawn after endRender() has removed the model
    // matrix. Inside the pair it would be transformed a second time.
    renderBoundingBox();
}

void MeshModel::renderOutline()
{
    glPushAttrib(kAllAttributes);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_LIGHTING);
    glPolygonOffset(-2.5f, -2.5f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(3.0f);
    m_renderMesh.render();
    renderFontModel();
    glPopAttrib();
}

// Makes the halo in two passes. The first shades the model and marks the pixels it covers with
// stencil value 1; the second draws the triangles as wide lines where the stencil is not 1. Lines
// inside the silhouette are rejected, and only the outer part of those along its edge remains.
void MeshModel::renderShaderWithOutline(const Color& outline, float upperClip, float lowerClip)
{
    glPushAttrib(kAllAttributes);
    glEnable(GL_LIGHTING);
    glClearStencil(0);
    // Cleared for each model, so marks left by one drawn earlier don't cut into this halo.
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFFFF);
    // The mark is written even where the depth test fails, so the parts hidden behind other
    // objects belong to the silhouette too.
    glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    shadedPass(upperClip, lowerClip);
    glStencilFunc(GL_NOTEQUAL, 1, 0xFFFF);
    // A halo pixel that has been drawn is marked as well, so another line crossing it doesn't draw
    // or blend there again.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(3.0f);
    // Without the model shader the halo is drawn unlit, so edges seen
    // side-on keep the full outline colour.
    setMaterial(outline);
    glDisable(GL_LIGHTING);
    glColor4f(outline.r, outline.g, outline.b, outline.a);
    m_renderMesh.render();
    renderFontModel();
    glPopAttrib();
}

void MeshModel::renderForImage()
{
    if (!isVisible())
        return;
    glPushAttrib(kAllAttributes);
    glPushMatrix();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    transform(full);
    // A picture shows what will be printed: nothing below the platform.
    FloorClipShaderParam param;
    param.modelTransform = full;
    ShaderManager* shaders = ShaderManager::instance();
    const bool clipped = shaders->isInitialized() && shaders->useFloorClipShader(param);
    // The colour comes straight from ColorManager, not from getModelColor() of this model, so
    // picked, hovered and error states don't show in the picture.
    setMaterial(ColorManager::instance()->getModelColor());
    m_renderMesh.render();
    if (clipped)
        shaders->unuseFloorClipShader();
    glDepthMask(GL_TRUE);
    glPopMatrix();
    glPopAttrib();
}

// Draws the mesh in flat, unlit white, which leaves a plain silhouette. Visibility is not checked
// here, so that choice is the caller's.
void MeshModel::renderProjectionImage()
{
    glPushAttrib(kAllAttributes);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    transform(fullTransformedMatrix());
    glColor3f(1.0f, 1.0f, 1.0f);
    m_renderMesh.render();
    glPopMatrix();
    glPopAttrib();
}

void MeshModel::setErrorEdges(const std::vector<bvmesh::Vector3>& points)
{
    // A compiled list still holds the old points, so it is deleted and renderErrorEdge() compiles
    // another. The context is tested before glIsList because GL calls need a current one.
    if (m_errorEdgeList != 0 && QOpenGLContext::currentContext() && glIsList(m_errorEdgeList))
        glDeleteLists(m_errorEdgeList, 1);
    m_errorEdges = points;
}

void MeshModel::clearErrorEdges()
{
    if (m_errorEdgeList != 0 && QOpenGLContext::currentContext() && glIsList(m_errorEdgeList))
        glDeleteLists(m_errorEdgeList, 1);
    m_errorEdges.clear();
}

void MeshModel::renderErrorEdge()
{
    glPushAttrib(kAllAttributes);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    const Color& c = ColorManager::instance()->getModelErrorColor();
    glColor4f(c.r, c.g, c.b, c.a);
    glLineWidth(2.0f);
    // Compiling waits for a draw, when a context is current, and happens again once the stored id
    // no longer names a list.
    if (!m_errorEdges.empty() && (m_errorEdgeList == 0 || !glIsList(m_errorEdgeList))) {
        m_errorEdgeList = glGenLists(1);
        glNewList(m_errorEdgeList, GL_COMPILE);
        glBegin(GL_LINES);
        // Points are read in pairs, one segment per pair: five points give 0-1 and 2-3, and the
        // last is ignored. Writing i + 1 < size() avoids the unsigned wrap of size() - 1 on an
        // empty list.
        for (size_t i = 0; i + 1 < m_errorEdges.size(); i += 2) {
            glVertex3f(m_errorEdges[i].x, m_errorEdges[i].y, m_errorEdges[i].z);
            glVertex3f(m_errorEdges[i + 1].x, m_errorEdges[i + 1].y, m_errorEdges[i + 1].z);
        }
        glEnd();
        glEndList();
    }
    if (m_errorEdgeList != 0 && glIsList(m_errorEdgeList))
        glCallList(m_errorEdgeList);
    glPopAttrib();
}

// ---- options -------------------------------------------------------------------

void MeshModel::showSteep(bool on)
{
    if (on != m_showSteep) {
        m_showSteep = on;
        needUpdate();
    }
}

void MeshModel::setDisplayMode(DisplayMode mode)
{
    if (mode != m_displayMode) {
        m_displayMode = mode;
        needUpdate();
    }
}

// ---- bounds, volume, duplication ------------------------------------------------

const bvmesh::AABB& MeshModel::aabb()
{
    // Rebuilding walks the mesh vertices, so the result is kept. The flag has to be cleared here,
    // because needUpdateAABB() returns at once while it is set.
    if (m_needUpdateAABB) {
        m_aabb = PublicFunc::calcAABB(getModelMesh()->vertices(), fullTransformedMatrix());
        m_needUpdateAABB = false;
    }
    return m_aabb;
}

bvmesh::Rect MeshModel::projectionRect(const bvmesh::Matrix4& view, const double* projection, const int* viewport,
                                       bool withSupports)
{
    // The mesh needs its placement applied before the view. Supports get the plain view, since
    // they carry their own placement.
    bvmesh::Rect r =
        PublicFunc::calcProjectRect(getModelMesh(), view.concatenate(fullTransformedMatrix()), projection, viewport);
    if (withSupports)
        for (auto& s : m_supports)
            r.merge(s->getProjectionRect(view, projection, viewport));
    return r;
}

// In mesh coordinates; worldCenter() applies the placement.
bvmesh::Vector3 MeshModel::modelCenter() { return getModelMesh()->getAABB().getCenter(); }

void MeshModel::calcVolume()
{
    const auto& mesh = getModelMesh();
    // Holds the volume before any placement scale, without its sign, and 0 when there is no mesh.
    // updateAllVolume() multiplies the scale in.
    m_volume = mesh ? std::fabs(mesh->calcVolume()) : 0.0f;
}

std::shared_ptr<Model> MeshModel::duplicate() const
{
    // The copy must be owned by a shared_ptr before its children are duplicated, because they are
    // handed that pointer.
    std::shared_ptr<Model> copy(new MeshModel(*this));
    duplicateSupports(copy);
    duplicateHoles(copy);
    duplicateRaft(copy);
    return copy;
}

// ---- picking -------------------------------------------------------------------

void MeshModel::writeHit(PickInfo& info, const PickResult& hit, const bvmesh::Matrix4& full)
{
    // Expects hit.point in world space already; the normal and triangle are converted here. The
    // normal is normalised because a scaling matrix changes its length.
    info.support.reset();
    info.distance = hit.distance;
    info.point = hit.point;
    bvmesh::Vector3 normal = PublicFunc::getNormalMatrix(full) * hit.normal;
    normal.normalise();
    info.normal = normal;
    info.triangle = getModelMesh()->getTriangle(hit.faceIndex);
    info.triangle.transform(full);
}

bool MeshModel::pointPick(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip)
{
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    std::vector<PickResult> hits;
    if (!PublicFunc::pointPick(getModelMesh(), PublicFunc::transformRay(ray, full.inverse()), hits))
        return false;
    // Takes the first hit inside the clip range. With clips 0 and 10 and hits at z = 12 and z = 8,
    // the first fails against 10.01 and the second is returned.
    for (auto& hit : hits) {
        hit.point = full * hit.point;
        if (hit.point.z >= lowerClip - 0.01f && hit.point.z <= upperClip + 0.01f) {
            writeHit(info, hit, full);
            return true;
        }
    }
    return false;
}

bool MeshModel::pointPickFarthest(PickInfo& info, const bvmesh::Ray& ray)
{
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    std::vector<PickResult> hits;
    if (!PublicFunc::pointPick(getModelMesh(), PublicFunc::transformRay(ray, full.inverse()), hits))
        return false;
    // Taking the last entry relies on the hits being listed from near to far.
    PickResult hit = hits.back();
    hit.point = full * hit.point;
    writeHit(info, hit, full);
    return true;
}

bool MeshModel::rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                              const double* projection, const int* viewport)
{
    return PublicFunc::rectanglePick(getModelMesh(), view.concatenate(fullTransformedMatrix()), projection, viewport,
                                     a, b);
}

// Returns null when there is no mesh or no label, so the caller can go on using the plain mesh.
std::shared_ptr<bvmesh::Mesh> MeshModel::mergeFontModel()
{
    const auto& mesh = getModelMesh();
    if (!mesh || m_fontModels.empty())
        return nullptr;
    size_t vertexCount = mesh->vertices().size(), indexCount = mesh->indices().size();
    for (auto& f : m_fontModels) {
        if (f->mesh()) {
            vertexCount += f->mesh()->vertices().size();
            indexCount += f->mesh()->indices().size();
        }
    }
    auto merged = std::make_shared<bvmesh::Mesh>(mesh->name());
    auto& v = merged->vertices();
    auto& idx = merged->indices();
    v.reserve(vertexCount);
    idx.reserve(indexCount);
    v = mesh->vertices();
    idx = mesh->indices();
    // Label vertices are treated as world-space points; the inverse placement brings them into the
    // coordinates of the mesh they join.
    const bvmesh::Matrix4 toModel = fullTransformedMatrix().inverse();
    for (auto& f : m_fontModels) {
        if (!f->mesh())
            continue;
        // Must be read before the label's vertices are appended. With 100 vertices already
        // present, label index 3 becomes 103.
        const uint32_t base = static_cast<uint32_t>(v.size());
        for (const auto& p : f->mesh()->vertices())
            v.push_back(toModel * p);
        for (uint32_t i : f->mesh()->indices())
            idx.push_back(i + base);
    }
    merged->generateNormal();
    merged->updateBoundingBox();
    return merged;
}

const bvmesh::Vector3& MeshModel::maxAreaPlaneNormal()
{
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    // The length of a column in the 3x3 block is the scale along that local axis, whatever the
    // rotation.
    auto column = [&](int c) {
        return bvmesh::Vector3(full[0][c], full[1][c], full[2][c]).length();
    };
    const float sx = column(0), sy = column(1), sz = column(2);
    // Equal scaling on all axes enlarges every face by the same ratio, so the largest plane of the
    // unscaled mesh is still the largest. Unequal scaling can change which one wins.
    if (std::fabs(sy - sx) <= 0.001f && std::fabs(sz - sx) <= 0.001f) {
        m_maxAreaPlaneNormal = getModelMesh()->maxPlane().normal;
    } else if (std::fabs(m_maxAreaPlaneScale.x - sx) > 0.001f || std::fabs(m_maxAreaPlaneScale.y - sy) > 0.001f ||
               std::fabs(m_maxAreaPlaneScale.z - sz) > 0.001f) {
        bvmesh::Plane plane;
        PublicFunc::calcMeshModelLevelPlane(*this, plane);
        m_maxAreaPlaneNormal = PublicFunc::getNormalMatrix(full.inverse()) * plane.normal;
        m_maxAreaPlaneScale = bvmesh::Vector3(sx, sy, sz);
    }
    return m_maxAreaPlaneNormal;
}

}  // namespace graph
