/*
 * Looks up Qt's OpenGL 2.1 functions for the current context and keeps them in s_func, which the
 * buffer, attribute and texture wrappers share. Until initOpenGLFunctions has succeeded with a
 * context current, those wrappers do nothing or return an empty result, and isSupportOpenGL_2_1
 * returns false. saveDrawState and restoreDrawState do not use s_func and must be called as a
 * nested pair.
 */
#include "graph/OpenGLFunctions.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionProfile>
#include <QSurfaceFormat>
#include <cstdio>

namespace graph {

QSurfaceFormat sceneSurfaceFormat()
{
    QSurfaceFormat format;
    format.setVersion(2, 1);
    // The renderers use matrix stacks, glBegin and display lists, which a core profile does not
    // offer.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    return format;
}

QOpenGLFunctions_2_1* s_func = nullptr;

namespace {

const char* glText(GLenum name)
{
    // glGetString can return null, which printf must not receive for %s.
    const GLubyte* text = ::glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

void initOpenGLFunctions()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // The context owns the returned object, so it is not deleted here. Calling again replaces the
    // pointer, with null if no context is current.
    s_func = context ? context->versionFunctions<QOpenGLFunctions_2_1>() : nullptr;
    if (s_func && !s_func->initializeOpenGLFunctions())
        s_func = nullptr;
    std::printf("QOpenGLFunctions_2_1: %p\n", static_cast<void*>(s_func));
    if (context) {
        std::printf("GL_VENDOR: %s\n", glText(GL_VENDOR));
        std::printf("GL_RENDERER: %s\n", glText(GL_RENDERER));
        std::printf("GL_VERSION: %s\n", glText(GL_VERSION));
        std::printf("GL_SHADING_LANGUAGE_VERSION: %s\n", glText(GL_SHADING_LANGUAGE_VERSION));
    } else {
        std::printf("GL_VENDOR: \nGL_RENDERER: \nGL_VERSION: \nGL_SHADING_LANGUAGE_VERSION: \n");
    }
    std::fflush(stdout);
}

bool isSupportOpenGL_2_1() { return s_func != nullptr; }

bool glIsBuffer(unsigned buffer) { return s_func ? s_func->glIsBuffer(buffer) == GL_TRUE : false; }

void glBindBuffer(unsigned target, unsigned buffer)
{
    if (s_func)
        s_func->glBindBuffer(target, buffer);
}

void glBufferData(unsigned target, int64_t size, const void* data, unsigned usage)
{
    if (s_func)
        s_func->glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
}

void glBufferSubData(unsigned target, int64_t offset, int64_t size, const void* data)
{
    if (s_func)
        s_func->glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
}

void glDeleteBuffers(int count, const unsigned* buffers)
{
    if (s_func)
        s_func->glDeleteBuffers(count, buffers);
}

void glGenBuffers(int count, unsigned* buffers)
{
    if (s_func) {
        s_func->glGenBuffers(count, buffers);
        return;
    }
    // Buffer name 0 is never handed out by OpenGL, so callers can read it as "no buffer".
    for (int i = 0; i < count; ++i)
        buffers[i] = 0;
}

void glEnableVertexAttribArray(unsigned index)
{
    if (s_func)
        s_func->glEnableVertexAttribArray(index);
}

void glDisableVertexAttribArray(unsigned index)
{
    if (s_func)
        s_func->glDisableVertexAttribArray(index);
}

void glActiveTexture(unsigned texture)
{
    if (s_func)
        s_func->glActiveTexture(texture);
}

// The attributes go first so that the caller's matrix mode is saved before it changes. The
// modelview matrix is left selected.
void saveDrawState()
{
    ::glPushAttrib(GL_ALL_ATTRIB_BITS);
    ::glMatrixMode(GL_PROJECTION);
    ::glPushMatrix();
    ::glMatrixMode(GL_MODELVIEW);
    ::glPushMatrix();
}

void restoreDrawState()
{
    ::glMatrixMode(GL_PROJECTION);
    ::glPopMatrix();
    ::glMatrixMode(GL_MODELVIEW);
    ::glPopMatrix();
    ::glPopAttrib();  // brings back the matrix mode of before
}

}  // namespace graph
