/*
 * Gives tests an offscreen OpenGL context to draw into and read pixels back from. The constructor
 * makes sure a Qt application exists, makes the context current on an offscreen surface, binds a
 * framebuffer object and sets the camera and light; only when all of that worked does isValid()
 * report true. Drawing, clearing and pixel reads then act on whatever context and framebuffer are
 * current.
 */
#include "support/GlContext.h"

#include "graph/OpenGLFunctions.h"

#include <GL/gl.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace graphtest {

namespace {

// An X server resets when its last client leaves and refuses connections
// for a moment; a test started in that moment would abort inside Qt. Wait
// (at most five seconds) until the display accepts a connection and keep that
// connection open until Qt has its own, so the server cannot reset between.
class DisplayHold {
public:
    DisplayHold()
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            return;
        m_library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!m_library)
            return;
        auto connect = reinterpret_cast<void* (*)(const char*, int*)>(dlsym(m_library, "xcb_connect"));
        auto hasError = reinterpret_cast<int (*)(void*)>(dlsym(m_library, "xcb_connection_has_error"));
        m_disconnect = reinterpret_cast<void (*)(void*)>(dlsym(m_library, "xcb_disconnect"));
        if (!connect || !hasError || !m_disconnect)
            return;
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_connection = connect(nullptr, nullptr);
            if (m_connection && hasError(m_connection) == 0)
                return;
            // xcb_connect returns an object even when the connection failed, and it has to be
            // disconnected before the next try.
            if (m_connection)
                m_disconnect(m_connection);
            m_connection = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~DisplayHold()
    {
        // Disconnect before unloading, because m_disconnect points into the library.
        if (m_connection)
            m_disconnect(m_connection);
        if (m_library)
            dlclose(m_library);
    }

private:
    void* m_library = nullptr;
    void* m_connection = nullptr;
    void (*m_disconnect)(void*) = nullptr;
};

QGuiApplication* application()
{
    // Destroyed on return, after the initializer of app has run, so the held connection overlaps
    // with Qt's own.
    DisplayHold hold;
    static int argc = 1;
    static char name[] = "graph_gl_test";
    static char* argv[] = {name, nullptr};
    // Built once per process; the result is null when some other code had already made the
    // application.
    static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    return app;
}

}  // namespace

GlContext::GlContext(int width, int height, float halfSize) : m_width(width), m_height(height), m_halfSize(halfSize)
{
    application();
    const QSurfaceFormat format = graph::sceneSurfaceFormat();
    m_surface.reset(new QOffscreenSurface());
    m_surface->setFormat(format);
    m_surface->create();
    m_context.reset(new QOpenGLContext());
    m_context->setFormat(format);
    // An early return leaves m_valid false, and here m_fbo null as well.
    if (!m_context->create() || !m_context->makeCurrent(m_surface.get()))
        return;
    // Needs the context to be current, since it allocates OpenGL objects.
    m_fbo.reset(new QOpenGLFramebufferObject(width, height, QOpenGLFramebufferObject::CombinedDepthStencil));
    if (!m_fbo->isValid() || !m_fbo->bind())
        return;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-halfSize, halfSize, -halfSize, halfSize, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The last component 0 makes this a directional light. OpenGL transforms it by the current
    // modelview matrix, so the identity must be loaded first to keep the light fixed to the
    // camera.
    const float lightDir[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightDir);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    m_valid = true;
}

GlContext::~GlContext()
{
    // Deleting the framebuffer's OpenGL objects needs their context current, so it is done before
    // m_fbo goes.
    if (m_context && m_surface)
        m_context->makeCurrent(m_surface.get());
    m_fbo.reset();
    if (m_context)
        m_context->doneCurrent();
}

void GlContext::rebind()
{
    if (m_fbo)
        m_fbo->bind();
}

void GlContext::clear()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

QColor GlContext::pixel(int x, int y)
{
    unsigned char rgba[4] = {0, 0, 0, 0};
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

QImage GlContext::image()
{
    glFinish();
    return m_fbo->toImage();
}

void GlContext::toWindow(float x, float y, int& px, int& py) const
{
    // With the default 200 pixels and half size 20, x = 15 gives 35 / 40 * 200 = 175. The result
    // counts from the bottom, as pixel() expects.
    px = static_cast<int>((x + m_halfSize) / (2.0f * m_halfSize) * m_width);
    py = static_cast<int>((y + m_halfSize) / (2.0f * m_halfSize) * m_height);
}

// Alpha is not compared.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool isBlack(const QColor& c, int tolerance) { return near(c, QColor(0, 0, 0), tolerance); }

// Needs a current context. The drawing must not start a query of the same kind itself, as OpenGL
// allows one active query per target.
unsigned primitivesOf(const std::function<void()>& drawing)
{
    QOpenGLExtraFunctions* f = QOpenGLContext::currentContext()->extraFunctions();
    GLuint query = 0, primitives = 0;
    f->glGenQueries(1, &query);
    f->glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    drawing();
    f->glEndQuery(GL_PRIMITIVES_GENERATED);
    // Waits until the result is available.
    f->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    f->glDeleteQueries(1, &query);
    return primitives;
}

}  // namespace graphtest
