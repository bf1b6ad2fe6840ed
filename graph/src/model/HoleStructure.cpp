/*
 * Models a cylinder, cuboid or cone sunk into a surface at a point, and supplies its mesh,
 * matrices, bounds, picking and drawing. New parameters replace the mesh at once, while the local
 * matrix and the bounding box are cached and rebuilt on the next read. Cylinders and cuboids use a
 * unit mesh whose dimensions come from the matrix; cones carry theirs in the mesh. A new position,
 * normal or parameter set goes through needUpdate(), which drops both caches and tells the parent
 * model, and then needResave(), which marks hole and parent as dirty.
 */
#include "graph/HoleStructure.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Simple3DObject.h"
#include "graph/ColorManager.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"

namespace graph {

namespace {

// Every attribute group, as the drawables push them.
constexpr GLbitfield kAllAttributes = 0xFFFFF;
// How far a cylinder or cuboid reaches beyond the surface point, mm.
constexpr float kOuterReach = 2.0f;
constexpr int kSegments = 32;

// Cylinder and cuboid come out at unit size and are stretched by updateMatrix(). A cone has two
// independent radii, which a single scaling cannot set, so its dimensions go into the mesh itself.
std::shared_ptr<bvmesh::Mesh> makeShape(const HoleParam& p)
{
    if (p.shape == HoleCuboid)
        return bvmesh::Simple3DObject::makeCube(1.0f);
    if (p.shape == HoleCone) {
        // Built at its real size: radius r2 at the bottom (z = 0), r1 at the
        // surface (z = L), and carried on beyond the surface by e along the
        // same slope, unless a narrowing cone reaches its apex first.
        const float r1 = p.topDiameter / 2.0f, r2 = p.bottomDiameter / 2.0f, L = p.length;
        float e = kOuterReach, rTop = r1;
        // Guards the divisions below: equal radii would divide by zero in the first, a zero length
        // in the second. In both cases the cone keeps the full reach and radius r1 at its top.
        if (L != 0.0f && r1 != r2) {
            // The extension stops at the apex. With r1 = 2, r2 = 4 and L = 10 the apex is 10 away,
            // so e is 2 and rTop is 4 - 2 * 12 / 10 = 1.6. With r1 = 0.5, r2 = 5.5 and L = 10 it
            // is only 1 away, so e is 1 and rTop is 0.
            e = std::min(r1 * L / std::fabs(r2 - r1), kOuterReach);
            rTop = std::max(0.0f, r2 + (r1 - r2) * (L + e) / L);
        }
        return bvmesh::Simple3DObject::makeFrustum(rTop, r2, L + e, kSegments, false, false);
    }
    // Radius 0.5 gives a diameter of 1, so scaling by topDiameter yields exactly that width.
    return bvmesh::Simple3DObject::makeCylinder(0.5f, 1.0f, kSegments);
}

void setMaterial(const Color& c)
{
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, rgba);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, rgba);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
}

}  // namespace

// A new hole builds its placement on first use too, so that it points along
// its default axis before anything else is set.
HoleStructure::HoleStructure() : m_needUpdateMatrix(true) { setShapeMesh(makeShape(m_param)); }

HoleStructure::HoleStructure(const bvmesh::Vector3& position, const bvmesh::Vector3& normal, const HoleParam& param)
    : m_position(position), m_normal(normal), m_needUpdateMatrix(true)
{
    // setParam() returns early when `param` equals the defaults, so the default shape is built
    // first; otherwise such a hole would be left without a mesh.
    setShapeMesh(makeShape(m_param));
    setParam(param);
}

// Takes a finished solid. With m_givenSolid set, updateMatrix() yields the identity, so position,
// normal and parameters do not place it. A later setParam() with different values swaps the solid
// for a generated shape.
HoleStructure::HoleStructure(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
                             const bvmesh::Matrix4& matrix)
    : MeshAttachment(model, nullptr, matrix), m_givenSolid(true)
{
    setShapeMesh(mesh);
}

// The parent is left out, so the copy belongs to no model until setParentModel() is called, as
// duplicate() does. The mesh is shared, and the raised flags make the copy work out its own matrix
// and box on first use.
HoleStructure::HoleStructure(const HoleStructure& other)
    : MeshAttachment(),
      m_needUpdateAABB(true),
      m_position(other.m_position),
      m_normal(other.m_normal),
      m_param(other.m_param),
      m_needUpdateMatrix(true),
      m_matrix(other.m_matrix),
      m_givenSolid(other.m_givenSolid)
{
    m_transformMatrix = other.m_transformMatrix;
    setShapeMesh(other.m_mesh);
}

// Unlike the copy constructor, assignment takes over the parent model and the state of both
// caches, flags together with values, so whatever was current in `other` is current here too.
HoleStructure& HoleStructure::operator=(const HoleStructure& other)
{
    if (this == &other)
        return *this;
    copyObjectState(other);
    m_model = other.m_model;
    m_transformMatrix = other.m_transformMatrix;
    m_needUpdateAABB = other.m_needUpdateAABB;
    m_aabb = other.m_aabb;
    m_position = other.m_position;
    m_normal = other.m_normal;
    m_param = other.m_param;
    m_needUpdateMatrix = other.m_needUpdateMatrix;
    m_matrix = other.m_matrix;
    m_givenSolid = other.m_givenSolid;
    setShapeMesh(other.m_mesh);
    return *this;
}

HoleStructure::~HoleStructure() = default;

void HoleStructure::copyFrom(const std::shared_ptr<HoleStructure>& other)
{
    if (other && other.get() != this)
        *this = *other;
}

std::shared_ptr<HoleStructure> HoleStructure::duplicate(const std::shared_ptr<Model>& model) const
{
    auto copy = std::make_shared<HoleStructure>(*this);
    copy->setParentModel(model);
    return copy;
}

void HoleStructure::setShapeMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    m_mesh = mesh;
    m_renderMesh.setMesh(mesh);
}

// ---- parameters and placement ----------------------------------------------

void HoleStructure::setPosition(const bvmesh::Vector3& position)
{
    m_position = position;
    needUpdate();
    needResave();
}

void HoleStructure::setNormal(const bvmesh::Vector3& normal)
{
    m_normal = normal;
    needUpdate();
    needResave();
}

bool HoleStructure::setParam(const HoleParam& param)
{
    if (param == m_param)
        return false;
    m_param = param;
    // Cleared before the matrix is next rebuilt, or the generated shape would keep the identity
    // meant for a given solid.
    m_givenSolid = false;
    updateMesh();
    needUpdate();
    needResave();
    return true;
}

void HoleStructure::updateMesh() { setShapeMesh(makeShape(m_param)); }

void HoleStructure::updateMatrix() const
{
    if (m_givenSolid) {
        m_matrix = bvmesh::Matrix4::identity;
        return;
    }
    bvmesh::Matrix3 turn;
    turn.makeupMatrix(bvmesh::Vector3::unitZ, m_normal);
    const bvmesh::Matrix4 r(turn);
    // Puts the shape's origin `length` below the surface point. m_normal has to be of unit length
    // for this depth to be right.
    const bvmesh::Matrix4 t = bvmesh::Matrix4::makeTranslation(m_position - m_normal * m_param.length);
    if (m_param.shape == HoleCylinder || m_param.shape == HoleCuboid) {
        const float sy = m_param.shape == HoleCuboid ? m_param.bottomDiameter : m_param.topDiameter;
        // The extra reach makes the shape stick out of the surface: a cylinder of length 10 is
        // scaled to 12, running from 10 below the point to 2 above it. A cuboid takes its second
        // side from bottomDiameter.
        const bvmesh::Vector3 s(m_param.topDiameter, sy, m_param.length + kOuterReach);
        // Scaling acts first, along the shape's own axes, then the turn, then the move. Scaling
        // after the turn would skew a tilted hole.
        m_matrix = t.concatenate(r).concatenate(bvmesh::Matrix4::makeScaling(s));
    } else {
        m_matrix = t.concatenate(r);
    }
}

// Several setter calls in a row cost one rebuild, done here on the next read. The reference points
// at the cache, so its contents change with a later rebuild.
const bvmesh::Matrix4& HoleStructure::localMatrix() const
{
    if (m_needUpdateMatrix) {
        m_needUpdateMatrix = false;
        updateMatrix();
    }
    return m_matrix;
}

bvmesh::Matrix4 HoleStructure::fullTransformedMatrix() const
{
    const bvmesh::Matrix4& local = localMatrix();
    return m_transformMatrix.concatenate(local);
}

void HoleStructure::setTransformedMatrix(const bvmesh::Matrix4& matrix)
{
    m_transformMatrix = matrix;
    needUpdate();
}

void HoleStructure::setInitMatrix(const bvmesh::Matrix4& matrix)
{
    // localMatrix() settles a pending rebuild before the product is stored. Reading m_matrix
    // directly would leave the flag raised, and the next read would overwrite this change.
    m_matrix = matrix.concatenate(localMatrix());
    // The full matrix changed: the cached box with it.
    m_needUpdateAABB = true;
    needResave();
}

void HoleStructure::transform(const bvmesh::Matrix4& change)
{
    m_transformMatrix = change.concatenate(m_transformMatrix);
    // The local matrix does not depend on m_transformMatrix, so only the box is dropped.
    m_needUpdateAABB = true;
    needResave();
}

// ---- hooks -----------------------------------------------------------------

void HoleStructure::needUpdate()
{
    // Both caches go together, because the box is measured through the full matrix, which contains
    // the local one.
    m_needUpdateAABB = true;
    m_needUpdateMatrix = true;
    if (auto parent = parentModel())
        parent->needUpdate();
}

void HoleStructure::needResave()
{
    setDirtyFlag();
    if (auto parent = parentModel())
        parent->setDirtyFlag();
}

// ---- geometry --------------------------------------------------------------

const bvmesh::AABB& HoleStructure::getAABB() const
{
    if (m_needUpdateAABB) {
        m_needUpdateAABB = false;
        // Without a mesh the invalid box is cached as well, and stays until a flag is raised
        // again.
        m_aabb = m_mesh ? PublicFunc::calcAABB(m_mesh->vertices(), fullTransformedMatrix()) : bvmesh::AABB::invalid;
    }
    return m_aabb;
}

std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> HoleStructure::getMeshInfo() const
{
    return {m_mesh, fullTransformedMatrix()};
}

bvmesh::Rect HoleStructure::getProjectionRect(const bvmesh::Matrix4& view, const double* projection,
                                              const int* viewport) const
{
    return PublicFunc::calcProjectRect(m_mesh, view.concatenate(fullTransformedMatrix()), projection, viewport);
}

bool HoleStructure::rectanglePick(const bvmesh::Vector2& corner1, const bvmesh::Vector2& corner2,
                                  const bvmesh::Matrix4& view, const double* projection, const int* viewport)
{
    if (!m_mesh)
        return false;
    return PublicFunc::rectanglePick(m_mesh, view.concatenate(fullTransformedMatrix()), projection, viewport,
                                     corner1, corner2);
}

bool HoleStructure::pointPick(PickInfo& info, const bvmesh::Ray& ray)
{
    if (!m_mesh)
        return false;
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    std::vector<PickResult> hits;
    // The ray is carried into the mesh's own space, which avoids transforming every vertex; point,
    // normal and triangle are carried back below.
    if (!PublicFunc::pointPick(m_mesh, PublicFunc::transformRay(ray, full.inverse()), hits) || hits.empty())
        return false;
    const PickResult& hit = hits.front();
    info.model.reset();
    info.distance = hit.distance;
    info.point = full * hit.point;
    // Cylinders and cuboids may be scaled unevenly, so the normal needs its own matrix and must be
    // brought back to unit length. The length test keeps a zero normal from being normalised.
    bvmesh::Vector3 n = PublicFunc::getNormalMatrix(full) * hit.normal;
    if (n.length() > 0.0f)
        n.normalise();
    info.normal = n;
    info.triangle = m_mesh->getTriangle(hit.faceIndex);
    info.triangle.transform(full);
    return true;
}

// ---- drawing ---------------------------------------------------------------

void HoleStructure::beginRender(bool translucent) const
{
    glPushMatrix();
    glPushAttrib(kAllAttributes);
    glEnable(GL_DEPTH_TEST);
    if (translucent) {
        glDisable(GL_LIGHTING);
        // Depth testing stays on but depth writes go off, so a translucent hole does not hide what
        // is drawn behind it later. The attribute push above lets endRender() undo this.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDepthMask(GL_TRUE);
        glEnable(GL_LIGHTING);
    }
}

void HoleStructure::endRender() const
{
    glPopAttrib();
    glPopMatrix();
}

Color HoleStructure::holeColor(ModelRenderMode mode) const
{
    const ColorManager* colors = ColorManager::instance();
    Scene* scene = Scene::instance();
    // The hole's own hover and pick colours appear only in HoleMode. In other modes, and whenever
    // drawn translucent, it takes its colour from the parent and so blends in with it.
    if (mode != ModelRenderMode::Translucent && scene->renderMode() == HoleMode) {
        if (isPicked() && isHovered())
            return colors->m_pickedSupportHoverColor;
        if (isHovered())
            return colors->m_supportHoverColor;
        if (isPicked())
            return colors->m_pickedSupportColor;
        return colors->m_supportColor;
    }
    const std::shared_ptr<Model> parent = parentModel();
    if (!parent)
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    const HighlightType type = scene->highlightType();
    // Only these two highlight types let the parent's hover and pick state show; with others the
    // plain model colour is used.
    if (type == 1 || type == 4) {
        if (parent->isPicked() && parent->isHovered())
            return colors->getPickedModelHoverColor();
        if (parent->isHovered())
            return colors->getModelHoverColor();
        if (parent->isPicked())
            return colors->getPickedModelColor();
    }
    return colors->getModelColor();
}

void HoleStructure::render(ModelRenderMode mode, const bvmesh::AABB&, float upperClip, float lowerClip)
{
    if (!isVisible() || !m_mesh)
        return;
    const bool translucent = mode == ModelRenderMode::Translucent;
    beginRender(translucent);
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    double gl[16];
    PublicFunc::toGLMatrix(full, gl);
    glMultMatrixd(gl);
    const Color c = holeColor(mode);
    setMaterial(c);
    glColor4f(c.r, c.g, c.b, c.a);
    Scene* scene = Scene::instance();
    ModelShaderParam param;
    param.showOverhang = false;
    param.showCurrentHeight = !translucent && scene->renderMode() == SupportMode && scene->isVisualSliceShown();
    param.floorColorFlag = true;
    param.overhangSin = 0.0f;
    param.clipUpperValue = upperClip;
    param.clipLowerValue = lowerClip;
    param.overhangColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    // In preview and support mode the floor colour equals the hole's own colour, so surfaces
    // touching the floor do not stand out.
    param.colorOnFloor = (mode == ModelRenderMode::Preview || scene->renderMode() == SupportMode)
                             ? c
                             : ColorManager::instance()->getTouchFloorSurfaceColor();
    // The shader receives the same matrix that was multiplied onto the GL stack, so both have to
    // come from one `full`.
    param.modelTransform = full;
    ShaderManager* shaders = ShaderManager::instance();
    const bool shaded = shaders->isInitialized() && shaders->useModelShader(param);
    m_renderMesh.render();
    if (shaded)
        shaders->unuseModelShader();
    endRender();
}

// Draws in the plain model colour whatever the hover, pick or render mode, and with the floor clip
// shader in place of the model shader. If that shader is unavailable the mesh is drawn without it.
void HoleStructure::renderForImage()
{
    if (!isVisible() || !m_mesh)
        return;
    glPushMatrix();
    glPushAttrib(kAllAttributes);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
    setMaterial(ColorManager::instance()->getModelColor());
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    double gl[16];
    PublicFunc::toGLMatrix(full, gl);
    glMultMatrixd(gl);
    FloorClipShaderParam param;
    param.modelTransform = full;
    ShaderManager* shaders = ShaderManager::instance();
    const bool shaded = shaders->isInitialized() && shaders->useFloorClipShader(param);
    m_renderMesh.render();
    if (shaded)
        shaders->unuseFloorClipShader();
    glPopAttrib();
    glPopMatrix();
}

}  // namespace graph
