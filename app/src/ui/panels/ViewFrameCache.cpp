/*
 * Copies the finished frame from the bound read framebuffer into an offscreen picture, and later
 * paints that picture back as one textured quad. keep() has to run after drawing, with the view's
 * context current; only its success sets m_fresh, which show() demands together with an equal
 * size. After markStale() or a failed keep(), show() returns false and the scene has to be drawn.
 * Both put back the bindings they change, so the surrounding drawing code can go on.
 */
#include "ViewFrameCache.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>

#include <GL/gl.h>

ViewFrameCache::ViewFrameCache() = default;
ViewFrameCache::~ViewFrameCache() = default;

void ViewFrameCache::keep(const QSize &size)
{
    // Cleared first, so that every early return below leaves show() refusing the older picture.
    m_fresh = false;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (m_refused || !context || size.isEmpty() || !QOpenGLFramebufferObject::hasOpenGLFramebufferBlit())
        return;
    // Takes out an error recorded earlier, which the check after the blit would otherwise blame on
    // the copy.
    glGetError();
    // The framebuffers the view draws into, as making the picture leaves
    // the picture bound.
    QOpenGLExtraFunctions *f = context->extraFunctions();
    GLint drawn = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    auto rebind = [&] {
        f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
        f->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    };
    if (!m_picture || m_picture->size() != size) {
        // The colour format of the window, so that resolving the samples of
        // a multisampled window is allowed and loses nothing.
        GLint alphaBits = 0;
        glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setTextureTarget(GL_TEXTURE_2D);
        format.setInternalTextureFormat(alphaBits > 0 ? GL_RGBA8 : GL_RGB8);
        m_picture = std::make_unique<QOpenGLFramebufferObject>(size, format);
        // Done before the validity test, so the failing return also leaves the view's framebuffers
        // bound.
        rebind();
        if (!m_picture->isValid()) {
            m_picture.reset();
            m_refused = true;
            return;
        }
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glBindTexture(GL_TEXTURE_2D, m_picture->texture());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    }
    // Resolves the samples of a multisampled window into the picture.
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_picture->handle());
    // Only the draw side was redirected, so this reads the view's framebuffer. Source and target
    // rectangles are equal because OpenGL does not allow scaling while resolving samples.
    f->glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    rebind();
    // A refusal is final for this object: m_refused makes later calls of keep() return before
    // touching OpenGL.
    if (glGetError() != GL_NO_ERROR) {
        m_picture.reset();
        m_refused = true;
        return;
    }
    m_fresh = true;
}

bool ViewFrameCache::show(const QSize &size)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!m_fresh || !m_picture || m_picture->size() != size || !context)
        return false;
    QOpenGLFunctions *f = context->functions();
    GLint program = 0, unit = 0, texture = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    // The quad uses the fixed pipeline, so no shader may be active. Unit 0 is selected before its
    // texture binding is read, so the saved name belongs to the unit that is changed.
    f->glUseProgram(0);
    f->glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    // Saves the switches, masks, viewport and matrix mode changed below. The matrices and the
    // current program are not part of it and are saved separately.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Each of these could discard, recolour or re-map the copied pixels.
    for (GLenum off : {GLenum(GL_DEPTH_TEST), GLenum(GL_LIGHTING), GLenum(GL_BLEND), GLenum(GL_CULL_FACE),
                       GLenum(GL_STENCIL_TEST), GLenum(GL_ALPHA_TEST), GLenum(GL_SCISSOR_TEST), GLenum(GL_FOG),
                       GLenum(GL_COLOR_LOGIC_OP), GLenum(GL_TEXTURE_GEN_S), GLenum(GL_TEXTURE_GEN_T)})
        glDisable(off);
    GLint planes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint i = 0; i < planes; ++i)
        glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + i));
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, size.width(), size.height());
    // With identity matrices the corners from -1 to 1 are exactly the viewport's corners.
    for (GLenum matrix : {GLenum(GL_PROJECTION), GLenum(GL_MODELVIEW), GLenum(GL_TEXTURE)}) {
        glMatrixMode(matrix);
        glPushMatrix();
        glLoadIdentity();
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_picture->texture());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    // The matrices are popped before glPopAttrib(), which then brings back the caller's matrix
    // mode.
    for (GLenum matrix : {GLenum(GL_TEXTURE), GLenum(GL_MODELVIEW), GLenum(GL_PROJECTION)}) {
        glMatrixMode(matrix);
        glPopMatrix();
    }
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    f->glActiveTexture(static_cast<GLenum>(unit));
    f->glUseProgram(static_cast<GLuint>(program));
    return true;
}
