#pragma once

#include <QImage>
#include <functional>
#include <memory>

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFramebufferObject;

namespace graphtest {

// An OpenGL 2.1 compatibility context made current on an offscreen surface,
// drawing into a framebuffer object with depth and stencil. The fixed
// camera looks down -z with an orthographic box of +-halfSize mm.
class GlContext {
public:
    GlContext(int width = 200, int height = 200, float halfSize = 20.0f);
    ~GlContext();
    bool isValid() const { return m_valid; }
    void clear();
    // Draws into its own framebuffer again: an off-screen picture of the
    // scene leaves the context's default one bound when it ends.
    void rebind();
    // Pixel (x, y) with y counted from the bottom, as OpenGL does.
    QColor pixel(int x, int y);
    QImage image();
    // Window pixel of a scene point under the fixed camera.
    void toWindow(float x, float y, int& px, int& py) const;

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    int m_width;
    int m_height;
    float m_halfSize;
    bool m_valid = false;
};

// true when every channel of a is within tolerance of b.
bool near(const QColor& a, const QColor& b, int tolerance = 8);
bool isBlack(const QColor& c, int tolerance = 8);

// How many primitives a drawing sends down the pipeline.
unsigned primitivesOf(const std::function<void()>& drawing);

}  // namespace graphtest
