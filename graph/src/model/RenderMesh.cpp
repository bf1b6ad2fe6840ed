#include "graph/RenderMesh.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QOpenGLContext>
#include <cstdio>
#include <new>
#include <vector>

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
    glGetError();
    deleteMeshLists(m_mesh.get());
    const auto& v = m_mesh->vertices();
    const auto& n = m_mesh->normals();
    const auto& idx = m_mesh->indices();
    const size_t faces = idx.size() / 3;
    std::vector<uint32_t> made;
    auto fail = [&](int line, GLenum error) -> int {
        std::printf("[%s, %d]: OpenGL Error, ErrorCode = %d, ErrorString = %s\n", "src/RenderMesh", line,
                    static_cast<int>(error), reinterpret_cast<const char*>(gluErrorString(error)));
        destoryDisplayList(made);
        if (error == GL_OUT_OF_MEMORY) {
            m_unrenderable = true;
            throw std::bad_alloc();
        }
        return static_cast<int>(error);
    };
    GLuint list = glGenLists(1);
    if (list == 0) {
        std::printf("[%s %d]: Unable To Generate Display List!\n", "src/RenderMesh", 65);
        return 1;
    }
    made.push_back(list);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    for (size_t f = 0; f < faces; ++f) {
        if (f > 0 && f % kTrianglesPerList == 0) {
            glEnd();
            glEndList();
            list = glGenLists(1);
            const GLenum error = glGetError();
            if (error != GL_NO_ERROR || list == 0)
                return fail(98, error != GL_NO_ERROR ? error : GL_INVALID_OPERATION);
            made.push_back(list);
            glNewList(list, GL_COMPILE);
            glBegin(GL_TRIANGLES);
        }
        const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
        if (a >= v.size() || b >= v.size() || c >= v.size())
            continue;
        if (f < n.size())
            glNormal3fv(&n[f].x);
        glVertex3fv(&v[a].x);
        glVertex3fv(&v[b].x);
        glVertex3fv(&v[c].x);
    }
    glEnd();
    glEndList();
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        return fail(119, error);
    m_mesh->displayLists() = made;
    m_mesh->setDestoryCB(destoryDisplayList);
    return 0;
}

void RenderMesh::destoryDisplayList(bvmesh::Mesh* mesh)
{
    if (mesh)
        deleteMeshLists(mesh);
}

void RenderMesh::destoryDisplayList(std::vector<uint32_t>& lists) const
{
    if (QOpenGLContext::currentContext())
        for (uint32_t list : lists)
            if (list != 0 && glIsList(list))
                glDeleteLists(list, 1);
    lists.clear();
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
