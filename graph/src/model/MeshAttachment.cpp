/*
 * Base for meshes attached to a model: holds the mesh and one transform, and offers bounds,
 * picking and plain OpenGL drawing on top of them. The vertices stay in the mesh's own space, and
 * each query or draw applies m_transformMatrix afresh. The setters and transform() mark the object
 * dirty.
 */
#include "graph/MeshAttachment.h"

#include <GL/gl.h>

#include "graph/Model.h"
#include "graph/PublicFunc.h"

namespace graph {

MeshAttachment::MeshAttachment(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
                               const bvmesh::Matrix4& matrix)
    : m_model(model), m_mesh(mesh), m_transformMatrix(matrix)
{
}

void MeshAttachment::setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    m_mesh = mesh;
    setDirtyFlag();
}

void MeshAttachment::setTransformMatrix(const bvmesh::Matrix4& matrix)
{
    m_transformMatrix = matrix;
    setDirtyFlag();
}

void MeshAttachment::transform(const bvmesh::Matrix4& change)
{
    // Multiplied from the left, so the change acts in the outer space, after the existing
    // transform.
    m_transformMatrix = change.concatenate(m_transformMatrix);
    setDirtyFlag();
}

bvmesh::AABB MeshAttachment::aabb() const
{
    if (!m_mesh)
        return bvmesh::AABB::invalid;
    return PublicFunc::calcAABB(m_mesh->vertices(), m_transformMatrix);
}

bool MeshAttachment::pointPick(PickInfo& info, const bvmesh::Ray& ray)
{
    if (!m_mesh)
        return false;
    std::vector<PickResult> hits;
    // The mesh is tested in its own space, so the ray goes through the inverse and the hit comes
    // back through the matrix.
    const bvmesh::Ray local = PublicFunc::transformRay(ray, m_transformMatrix.inverse());
    if (!PublicFunc::pointPick(m_mesh, local, hits))
        return false;
    const PickResult& hit = hits.front();
    info.point = PublicFunc::transformPoint(m_transformMatrix, hit.point);
    info.normal = PublicFunc::getNormalMatrix(m_transformMatrix) * hit.normal;
    info.normal.normalise();
    info.triangle = m_mesh->getTriangle(hit.faceIndex);
    info.triangle.transform(m_transformMatrix);
    // Measured between outer-space points, so scaling in the matrix does not distort it.
    info.distance = ray.origin.distance(info.point);
    return true;
}

bool MeshAttachment::rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                                   const double* projection, const int* viewport)
{
    if (!m_mesh)
        return false;
    return PublicFunc::rectanglePick(m_mesh, view.concatenate(m_transformMatrix), projection, viewport, a, b);
}

void MeshAttachment::render(ModelRenderMode, const bvmesh::AABB&, float, float)
{
    if (!isVisible() || !m_mesh)
        return;
    glPushMatrix();
    double gl[16];
    PublicFunc::toGLMatrix(m_transformMatrix, gl);
    glMultMatrixd(gl);
    const auto& v = m_mesh->vertices();
    const auto& n = m_mesh->normals();
    const auto& idx = m_mesh->indices();
    glBegin(GL_TRIANGLES);
    // An incomplete last triangle is dropped: 7 indices draw two triangles.
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        // Normals are stored per triangle, hence f / 3. A triangle without one is drawn with the
        // normal last set.
        if (f / 3 < n.size())
            glNormal3f(n[f / 3].x, n[f / 3].y, n[f / 3].z);
        for (int k = 0; k < 3; ++k)
            if (idx[f + k] < v.size())
                glVertex3f(v[idx[f + k]].x, v[idx[f + k]].y, v[idx[f + k]].z);
    }
    glEnd();
    glPopMatrix();
}

}  // namespace graph
