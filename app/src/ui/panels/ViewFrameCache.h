#pragma once

#include <QSize>

#include <memory>

class QOpenGLFramebufferObject;

// The last 3D picture of the view. A repaint that only the 2D parts over
// the view asked for (the tool column changing, a window uncovering the
// view) shows the kept picture instead of drawing the scene again, which
// with a large scene and a software renderer costs as much as a frame.
// Whatever may change the 3D picture makes the kept one stale.
class ViewFrameCache {
public:
    ViewFrameCache();
    ~ViewFrameCache();
    ViewFrameCache(const ViewFrameCache &) = delete;
    ViewFrameCache &operator=(const ViewFrameCache &) = delete;

    void markStale() { m_fresh = false; }
    // Keeps what was just drawn into the current context's own framebuffer
    // (the viewport, size pixels). Only a picture kept this way is shown.
    void keep(const QSize &size);
    // Draws the kept picture over the whole viewport: false, drawing
    // nothing, when it is stale, of another size, or OpenGL refused it.
    bool show(const QSize &size);

private:
    std::unique_ptr<QOpenGLFramebufferObject> m_picture;
    bool m_fresh = false;
    // OpenGL refused a copy once: the view draws every frame, as without
    // the cache.
    bool m_refused = false;
};
