/*
 * Keeps a movable brush in the form of a cube, sphere or cylinder, which is drawn, picked and
 * handed out as a mesh with its matrix. Changes to shape or position raise a dirty flag and ask
 * the scene for a redraw, and the real work waits until it is needed. render and getMeshInfo
 * rebuild the mesh, and fullMatrix rebuilds the matrix. pointPick uses the mesh as last built, so
 * it finds nothing before the first of those calls.
 */
#include "graph/Eraser.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "bvmesh/Simple3DObject.h"
#include "graph/ColorManager.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"

namespace graph {

namespace {

constexpr UpdateType kUpdateTool = 10;

// Moves every vertex down by dz and refreshes the box, so a shape built
// standing on z = 0 ends up centred on the origin.
void lower(bvmesh::Mesh& mesh, float dz)
{
    for (auto& v : mesh.vertices())
        v.z -= dz;
    mesh.updateBoundingBox();
}

}  // namespace

bool EraserParam::operator==(const EraserParam& o) const
{
    // Differences up to 0.001 count as equal, so setParam ignores a size going from 5.0 to 5.0005
    // and keeps the current mesh.
    return method == o.method && shape == o.shape && std::fabs(size - o.size) <= 0.001f &&
           std::fabs(height - o.height) <= 0.001f;
}

Eraser::Eraser(Scene* scene) : m_scene(scene) {}

void Eraser::requestRedraw()
{
    if (m_scene)
        m_scene->needRerender(kUpdateTool);
}

bool Eraser::setParam(const EraserParam& param)
{
    if (param == m_param)
        return false;
    m_param = param;
    needUpdateMesh();
    needUpdate();
    return true;
}

void Eraser::needUpdateMesh()
{
    // A flag that is already up means the redraw has been requested, so repeated changes within
    // one frame ask once.
    if (m_meshDirty)
        return;
    m_meshDirty = true;
    requestRedraw();
}

void Eraser::needUpdate()
{
    if (m_matrixDirty)
        return;
    m_matrixDirty = true;
    requestRedraw();
}

void Eraser::setPosition(const bvmesh::Vector3& position)
{
    m_position = position;
    needUpdate();
}

void Eraser::updateMesh()
{
    if (!m_meshDirty)
        return;
    std::shared_ptr<bvmesh::Mesh> mesh;
    switch (m_param.shape) {
    // Size is a diameter, and height matters for the cylinder alone: size 4 and height 10 give
    // radius 2 and, once lowered, z from -5 to 5.
    case 2:
        mesh = bvmesh::Simple3DObject::makeCylinder(m_param.size / 2.0f, m_param.height, 32);
        if (mesh)
            lower(*mesh, m_param.height / 2.0f);
        break;
    case 1:
        mesh = bvmesh::Simple3DObject::makeSphere(m_param.size / 2.0f, 32, 32);
        break;
    case 0:
        mesh = bvmesh::Simple3DObject::makeCube(m_param.size);
        if (mesh)
            lower(*mesh, m_param.size / 2.0f);
        break;
    default:
        // No such shape: the last valid one stays.
        m_meshDirty = false;
        return;
    }
    // The flag stays up when no mesh could be made, so the next call tries again while the old
    // mesh remains.
    if (!mesh)
        return;
    m_mesh.setMesh(mesh);
    m_meshDirty = false;
}

void Eraser::updateMatrix() const { m_matrix = bvmesh::Matrix4::makeTranslation(m_position); }

const bvmesh::Matrix4& Eraser::fullMatrix() const
{
    if (m_matrixDirty) {
        m_matrixDirty = false;
        updateMatrix();
    }
    return m_matrix;
}

Color Eraser::renderColor() const
{
    const ColorManager* colours = ColorManager::instance();
    // The combined state has to be tested first, or the plain hover colour would win.
    if (isPicked() && isHovered())
        return colours->m_pickedSupportHoverColor;
    if (isHovered())
        return colours->m_supportHoverColor;
    if (isPicked())
        return colours->m_pickedSupportColor;
    return colours->m_supportColor;
}

void Eraser::beginRender(bool)
{
    // Matrix and attributes saved here are restored by endRender in reverse order. Each call needs
    // its partner, or the brush's state would leak into later drawing.
    glPushMatrix();
    glPushAttrib(0xFFFFF);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
}

void Eraser::endRender()
{
    glPopAttrib();
    glPopMatrix();
}

void Eraser::render(float)
{
    if (!m_visible)
        return;
    updateMesh();
    beginRender(false);
    const bvmesh::Matrix4& m = fullMatrix();
    double gl[16];
    PublicFunc::toGLMatrix(m, gl);
    glMultMatrixd(gl);
    const Color c = renderColor();
    const float colour[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
    ModelShaderParam param;
    param.showOverhang = false;
    param.showCurrentHeight = false;
    param.floorColorFlag = true;
    param.overhangSin = 0.0f;
    param.clipUpperValue = FLOAT_MAX;
    param.clipLowerValue = FLOAT_MIN;
    param.overhangColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    param.colorOnFloor = c;
    param.modelTransform = m;
    ShaderManager* shaders = ShaderManager::instance();
    // The mesh is drawn even if the shader could not be bound; the material set above then
    // supplies the colour.
    const bool bound = shaders->useModelShader(param);
    m_mesh.render();
    if (bound)
        shaders->unuseModelShader();
    endRender();
}

bool Eraser::pointPick(PickInfo& info, const bvmesh::Ray& ray)
{
    if (!m_visible || !m_mesh.mesh())
        return false;
    const bvmesh::Matrix4 m = fullMatrix();
    // Picking runs in the brush's own coordinates and the hit is carried back through m. The
    // matrix is a pure translation, so the distance needs no conversion.
    const bvmesh::Ray local = PublicFunc::transformRay(ray, m.inverse());
    std::vector<PickResult> hits;
    if (!PublicFunc::pointPick(m_mesh.mesh(), local, hits) || hits.empty())
        return false;
    const PickResult& hit = hits.front();
    info.model.reset();
    info.distance = hit.distance;
    info.point = m * hit.point;
    bvmesh::Vector3 n = PublicFunc::getNormalMatrix(m) * hit.normal;
    if (n.length() > 0.0f)
        n.normalise();
    info.normal = n;
    bvmesh::Triangle t = m_mesh.mesh()->getTriangle(static_cast<size_t>(hit.faceIndex));
    t.transform(m);
    info.triangle = t;
    return true;
}

std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4> Eraser::getMeshInfo()
{
    // An erase may start before the next frame has rebuilt the brush.
    updateMesh();
    return {m_mesh.mesh(), fullMatrix()};
}

}  // namespace graph
