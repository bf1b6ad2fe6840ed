/*
 * Turns a line of text into one mesh that either follows the surface of a host model or stands
 * free at a point, and draws it with OpenGL. Setting parameters, position or normal raises flags
 * and asks the scene for a redraw. mesh() and render() then work in stages, glyph meshes first and
 * the merged display mesh second, while fullMatrix() rebuilds the local matrix when next asked.
 * The glyph stage has to run before the merge because it raises the flag that the merge tests.
 * With a host the placement is baked into the vertices; without one it sits in the local matrix.
 */
#include "graph/FontModel.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "bvmesh/Matrix3.h"
#include "graph/ColorManager.h"
#include "graph/LayoutFontModel.h"
#include "graph/MakeFontMesh.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"

namespace graph {

namespace {

// Covers the colour, material, depth and lighting state changed while drawing, so that endRender()
// puts all of it back.
constexpr GLbitfield kAllAttributes = 0xFFFFF;
// Redraw request of a label.
constexpr UpdateType kLabelUpdate = 10;
constexpr float kPi = 3.14159265358979323846f;

bvmesh::Matrix4 rotation(const bvmesh::Vector3& axis, float angle)
{
    bvmesh::Matrix3 r;
    r.fromAngleAxis(axis, angle);
    return bvmesh::Matrix4(r);
}

// Appends `part` placed by `matrix` to `out`.
void appendPlaced(bvmesh::Mesh& out, const bvmesh::Mesh& part, const bvmesh::Matrix4& matrix)
{
    auto& v = out.vertices();
    auto& idx = out.indices();
    // Taken before any vertex is added: the part's indices count from 0, so with 8 vertices
    // already in `out` its index 2 becomes 10.
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (const auto& p : part.vertices())
        v.push_back(matrix * p);
    for (uint32_t i : part.indices())
        idx.push_back(i + base);
}

}  // namespace

FontModel::FontModel(Scene* scene) : m_scene(scene) {}

// Wraps a finished mesh. The glyph flag starts cleared so that updateMesh() generates no letters
// for it, and the mesh goes through setDisplayMesh() instead of the base constructor so that
// m_renderMesh receives it too.
FontModel::FontModel(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
                     const bvmesh::Matrix4& matrix)
    : MeshAttachment(model, nullptr, matrix), m_needUpdateMesh(false)
{
    setDisplayMesh(mesh);
}

// The copy shares the display mesh with its source. Neither disturbs the other, because
// updateRenderMesh() builds a new mesh and swaps the pointer instead of editing the old one.
FontModel::FontModel(const FontModel& other)
    : MeshAttachment(),
      m_needUpdateMesh(other.m_needUpdateMesh),
      m_needUpdateRenderMesh(other.m_needUpdateRenderMesh),
      m_param(other.m_param),
      m_position(other.m_position),
      m_normal(other.m_normal),
      m_needUpdateMatrix(other.m_needUpdateMatrix),
      m_matrix(other.m_matrix),
      m_scene(other.m_scene)
{
    m_model = other.m_model;
    m_transformMatrix = other.m_transformMatrix;
    setDisplayMesh(other.m_mesh);
}

FontModel::~FontModel() = default;

// Keeps m_mesh, read for bounds and export, and m_renderMesh, used for drawing, on the same
// geometry.
void FontModel::setDisplayMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    m_mesh = mesh;
    m_renderMesh.setMesh(mesh);
}

RenderMode FontModel::sceneRenderMode() const { return (m_scene ? m_scene : Scene::instance())->renderMode(); }

LayoutFontModel& FontModel::layoutFor(const std::shared_ptr<Model>& host)
{
    // An entry whose model is gone may share its address with a new model:
    // it never stands for that one.
    LayoutSlot& slot = m_layouts[host.get()];
    if (!slot.layout || slot.model.lock() != host) {
        slot.model = host;
        slot.layout = std::make_shared<LayoutFontModel>();
    }
    return *slot.layout;
}

// Gives each mesh model in the list a new layout, replacing one it already had. Entries for other
// models stay, and layoutFor() adds missing ones on demand.
void FontModel::initialize(const std::vector<std::shared_ptr<Model>>& models)
{
    for (const auto& m : models) {
        if (!PublicFunc::isMeshModel(m))
            continue;
        LayoutSlot& slot = m_layouts[m.get()];
        slot.model = m;
        slot.layout = std::make_shared<LayoutFontModel>();
    }
}

// ---- parameters and placement ----------------------------------------------

bool FontModel::setParam(const FontModelParam& param)
{
    if (param == m_param)
        return false;
    m_param = param;
    needUpdateMesh();
    m_needUpdateRenderMesh = true;
    // The matrix is flagged along with the meshes because updateMatrix() reads fontHeight.
    needUpdate();
    return true;
}

void FontModel::needUpdateMesh()
{
    // Further calls before the next rebuild stop here and do not ask the scene again.
    if (m_needUpdateMesh)
        return;
    m_needUpdateMesh = true;
    if (m_scene)
        m_scene->needRerender(kLabelUpdate);
}

void FontModel::needUpdate()
{
    m_needUpdateMatrix = true;
    if (m_scene)
        m_scene->needRerender(kLabelUpdate);
}

void FontModel::setPosition(const bvmesh::Vector3& point, const bvmesh::Vector3& normal,
                            const std::shared_ptr<Model>& host)
{
    m_position = point;
    m_normal = normal;
    // Tested before m_model is overwritten, so that leaving a host counts as well as joining one.
    // A label that was free and stays free keeps its mesh, since position and normal reach it
    // through the local matrix alone.
    if (host || model())
        m_needUpdateRenderMesh = true;
    m_model = host;
    needUpdate();
}

void FontModel::setNormal(const bvmesh::Vector3& normal)
{
    m_normal = normal;
    needUpdate();
    m_needUpdateRenderMesh = true;
}

// The change applies after the transforms already gathered. No flag is raised, since fullMatrix()
// multiplies m_transformMatrix in on every call.
void FontModel::transform(const bvmesh::Matrix4& change) { m_transformMatrix = change.concatenate(m_transformMatrix); }

// ---- meshes ----------------------------------------------------------------

void FontModel::updateMesh()
{
    if (!m_needUpdateMesh)
        return;
    MakeFontMesh().makeFontMesh(m_param.text, m_param.fontHeight, m_param.thickness, m_charMeshes, m_charWidths);
    m_needUpdateRenderMesh = true;
    m_needUpdateMesh = false;
}

// Supplies ready glyphs. Clearing the glyph flag keeps updateMesh() from overwriting them until
// needUpdateMesh() is called again. The lists may differ in length, as the merge stops at the
// shorter one.
void FontModel::setGlyphs(const std::vector<std::shared_ptr<bvmesh::Mesh>>& meshes, const std::vector<float>& widths)
{
    m_charMeshes = meshes;
    m_charWidths = widths;
    m_needUpdateMesh = false;
    m_needUpdateRenderMesh = true;
}

void FontModel::updateRenderMesh()
{
    if (!m_needUpdateRenderMesh)
        return;
    auto out = std::make_shared<bvmesh::Mesh>();
    const size_t count = std::min(m_charMeshes.size(), m_charWidths.size());
    if (const std::shared_ptr<Model> host = model()) {
        std::vector<bvmesh::Matrix4> matrices;
        layoutFor(host).getModelsLayout(host, m_position, m_normal, m_param.embedDepth, m_param.fontHeight,
                                        m_param.thickness, m_charWidths, matrices);
        // Bounded by the matrices as well as the glyphs, so a letter for which the layout gave no
        // matrix is left out.
        for (size_t i = 0; i < matrices.size() && i < count; ++i)
            if (m_charMeshes[i])
                appendPlaced(*out, *m_charMeshes[i], matrices[i]);
    } else {
        float total = 0.0f;
        for (size_t i = 0; i < count; ++i)
            total += m_charWidths[i];
        // Reading direction along +x, the letters standing up in the
        // flipped frame that the local matrix turns onto the normal.
        const bvmesh::Matrix4 turn =
            rotation(bvmesh::Vector3::unitX, -kPi / 2).concatenate(rotation(bvmesh::Vector3::unitY, -kPi));
        float advance = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            // The width is added before the offset is taken: widths 2, 3 and 5 total 10 and give x
            // offsets of -8, -5 and 0 ahead of the turn. A letter without a mesh still takes up
            // its width.
            advance += m_charWidths[i];
            const bvmesh::Vector3 t(advance - total, -m_param.fontHeight, -m_param.thickness);
            if (m_charMeshes[i])
                appendPlaced(*out, *m_charMeshes[i], turn.concatenate(bvmesh::Matrix4::makeTranslation(t)));
        }
    }
    out->generateNormal();
    out->updateBoundingBox();
    setDisplayMesh(out);
    m_needUpdateRenderMesh = false;
}

void FontModel::updateMatrix() const
{
    // The layout has already placed the letters on the host from m_position and m_normal, so
    // applying them here again would move the text twice.
    if (model()) {
        m_matrix = bvmesh::Matrix4::identity;
        return;
    }
    bvmesh::Matrix3 turn;
    turn.makeupMatrix(bvmesh::Vector3::unitZ, m_normal);
    // Set back from the point by fontHeight along the normal: at (0, 0, 10) with normal (0, 0, 1)
    // and height 4 the translation is (0, 0, 6). The step equals fontHeight only for a normal of
    // unit length.
    m_matrix = bvmesh::Matrix4::makeTranslation(m_position - m_normal * m_param.fontHeight)
                   .concatenate(bvmesh::Matrix4(turn));
}

bvmesh::Matrix4 FontModel::fullMatrix() const
{
    if (m_needUpdateMatrix) {
        m_needUpdateMatrix = false;
        updateMatrix();
    }
    return m_transformMatrix.concatenate(m_matrix);
}

std::shared_ptr<bvmesh::Mesh> FontModel::mesh()
{
    updateMesh();
    updateRenderMesh();
    return m_mesh;
}

// Hands out the mesh as it stands, without running a pending rebuild; call mesh() first after a
// change. A free label returns false although `mesh` has been set.
bool FontModel::exportMesh(std::shared_ptr<bvmesh::Mesh>& mesh, std::shared_ptr<Model>& host) const
{
    mesh = m_mesh;
    host = model();
    return host != nullptr;
}

bvmesh::AABB FontModel::aabb() const
{
    if (!m_mesh)
        return bvmesh::AABB::invalid;
    return PublicFunc::calcAABB(m_mesh->vertices(), fullMatrix());
}

// ---- drawing ---------------------------------------------------------------

void FontModel::beginRender(bool) const
{
    // Each push here needs its pop in endRender(), or the two GL stacks keep growing.
    glPushMatrix();
    glPushAttrib(kAllAttributes);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
}

void FontModel::endRender() const
{
    glPopAttrib();
    glPopMatrix();
}

// The caller's clip heights are dropped; the overload below gives the shader FLOAT_MAX and
// FLOAT_MIN instead.
void FontModel::render(ModelRenderMode, const bvmesh::AABB&, float, float) { render(1.0f); }

void FontModel::render(float)
{
    if (!isVisible())
        return;
    updateMesh();
    updateRenderMesh();
    if (!m_mesh)
        return;
    beginRender(false);
    const bvmesh::Matrix4 full = fullMatrix();
    double gl[16];
    PublicFunc::toGLMatrix(full, gl);
    glMultMatrixd(gl);
    const Color c = fontColor();
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, rgba);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, rgba);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
    glColor4f(c.r, c.g, c.b, c.a);
    ModelShaderParam param;
    param.showOverhang = false;
    param.showCurrentHeight = false;
    param.floorColorFlag = true;
    param.overhangSin = 0.0f;
    param.clipUpperValue = FLOAT_MAX;
    param.clipLowerValue = FLOAT_MIN;
    param.overhangColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    param.colorOnFloor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    param.modelTransform = full;
    ShaderManager* shaders = ShaderManager::instance();
    // If the shader cannot be used, the mesh is still drawn, with the material and colour set
    // above, and there is nothing to release afterwards.
    const bool shaded = shaders->isInitialized() && shaders->useModelShader(param);
    m_renderMesh.render();
    if (shaded)
        shaders->unuseModelShader();
    endRender();
}

Color FontModel::fontColor() const
{
    const ColorManager* colors = ColorManager::instance();
    if (sceneRenderMode() == FontModelMode)
        return m_param.isDebossed ? Color(0.0f, 0.7f, 0.7f, 1.0f) : colors->m_supportColor;
    const std::shared_ptr<Model> host = model();
    if (host && host->isPicked())
        return colors->getPickedModelColor();
    return colors->getModelColor();
}

Color FontModel::renderColor() const
{
    const ColorManager* colors = ColorManager::instance();
    if (sceneRenderMode() != FontModelMode)
        return colors->getModelColor();
    // The double test comes first because either single test would also match a label that is both
    // hovered and picked.
    if (isHovered() && isPicked())
        return colors->m_pickedSupportHoverColor;
    if (isHovered())
        return colors->m_supportHoverColor;
    if (isPicked())
        return colors->m_pickedSupportColor;
    return colors->m_supportColor;
}

}  // namespace graph
