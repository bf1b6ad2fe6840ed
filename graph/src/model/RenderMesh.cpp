#include "graph/RenderMesh.h"

#include <GL/gl.h>

#include <QOpenGLContext>
#include <cstdio>
#include <new>

namespace graph {

namespace {

// Triangles per display list: keeps single lists small for the driver.
constexpr size_t kTrianglesPerList = 10000;

void deleteMeshLists(bvmesh::Mesh* mesh)
{
    if (!QOpenGLContext::currentContext())
        return;
    for (uint32_t list : mesh->displayLists())
        glDeleteLists(list, 1);
    mesh->displayLists().clear();
}

}  // namespace

void RenderMesh::setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    if (mesh.get() == m_mesh.get() && mesh)
        return;
    m_mesh = mesh;
    if (!m_mesh)
        return;
    m_mesh->initFacesFlags();
    m_mesh->initVertexAdjVertexs();
    m_unrenderable = false;
    if (m_mesh->displayLists().empty() && QOpenGLContext::currentContext())
        generateDisplayList();
}

int RenderMesh::generateDisplayList() const
{
    if (!m_mesh)
        return 1;
    deleteMeshLists(m_mesh.get());
    const auto& v = m_mesh->vertices();
    const auto& n = m_mesh->normals();
    const auto& idx = m_mesh->indices();
    const size_t faces = idx.size() / 3;
    glGetError();
    for (size_t first = 0; first < faces || first == 0; first += kTrianglesPerList) {
        const GLuint list = glGenLists(1);
        if (list == 0) {
            std::printf("[%s %d]: Unable To Generate Display List!\n", __FILE__, __LINE__);
            return 1;
        }
        glNewList(list, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        const size_t last = std::min(faces, first + kTrianglesPerList);
        for (size_t f = first; f < last; ++f) {
            const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
            if (a >= v.size() || b >= v.size() || c >= v.size())
                continue;
            if (f < n.size())
                glNormal3f(n[f].x, n[f].y, n[f].z);
            glVertex3f(v[a].x, v[a].y, v[a].z);
            glVertex3f(v[b].x, v[b].y, v[b].z);
            glVertex3f(v[c].x, v[c].y, v[c].z);
        }
        glEnd();
        glEndList();
        m_mesh->displayLists().push_back(list);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d, ErrorString = %s\n", __FILE__, __LINE__,
                        static_cast<int>(error), error == GL_OUT_OF_MEMORY ? "out of memory" : "error");
            if (error == GL_OUT_OF_MEMORY) {
                m_unrenderable = true;
                throw std::bad_alloc();
            }
        }
        if (faces == 0)
            break;
    }
    m_mesh->setDestoryCB(deleteMeshLists);
    return 0;
}

void RenderMesh::drawShared(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    if (!mesh)
        return;
    RenderMesh shared;
    shared.m_mesh = mesh;  // no preparation: only the lists are needed
    shared.render();
}

void RenderMesh::render() const
{
    if (!m_mesh)
        return;
    if (m_mesh->displayLists().empty())
        generateDisplayList();
    for (uint32_t list : m_mesh->displayLists())
        glCallList(list);
}

}  // namespace graph
