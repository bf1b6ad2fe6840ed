/*
 * Shows the scene in an OpenGL widget and turns mouse input into scene calls. Handlers pass the
 * input to GraphMgr and request a repaint, which paintGL performs; the scene can also ask for one
 * through sceneUpdated. Mouse positions are scaled by the device pixel ratio, so (100, 40) at
 * ratio 1.5 becomes (150, 60).
 */
#include "GraphicsView.h"

#include "CutDlgMgr.h"
#include "GraphMgr.h"
#include "LoadDlgMgr.h"
#include "SliceDlgAid.h"
#include "TaskMgr.h"

#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QWheelEvent>

GraphicsView::GraphicsView(QWidget* parent)
    : QOpenGLWidget(parent)
{
    setMouseTracking(true);
    initScene();
    connect(GraphMgr::instance(), &GraphMgr::sceneUpdated, this, QOverload<>::of(&QWidget::update));
}

bool GraphicsView::initScene()
{
    static bool done = false;
    static bool ok = false;
    // Later calls return the first result, also a failed one; there is no second try.
    if (done)
        return ok;
    done = true;
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    static QOffscreenSurface* surface = nullptr;
    if (shared) {
        surface = new QOffscreenSurface();
        surface->setFormat(shared->format());
        surface->create();
        ok = shared->makeCurrent(surface);
    }
    // Without a context the task side is started with null, and the singletons below are still
    // created.
    TaskMgr::instance()->init(ok ? shared : nullptr);
    GraphMgr::instance();
    if (ok)
        shared->doneCurrent();
    LoadDlgMgr::instance();
    CutDlgMgr::instance();
    SliceDlgAid::instance();
    return ok;
}

void GraphicsView::initializeGL()
{
    const qreal r = devicePixelRatioF();
    GraphMgr::instance()->setViewport(0, 0, int(width() * r), int(height() * r));
}

void GraphicsView::resizeGL(int w, int h)
{
    GraphMgr::instance()->setViewport(0, 0, w, h);
}

void GraphicsView::paintGL()
{
    GraphMgr::instance()->render();
}

void GraphicsView::mousePressEvent(QMouseEvent* e)
{
    m_last = m_press = e->pos();
    m_dragged = false;
}

void GraphicsView::mouseMoveEvent(QMouseEvent* e)
{
    const qreal r = devicePixelRatioF();
    const QPoint d = e->pos() - m_last;
    GraphMgr* g = GraphMgr::instance();
    // Outside paintGL the widget's context is not current by itself, so it is bound around the
    // scene calls.
    makeCurrent();
    if (e->buttons() & Qt::LeftButton) {
        g->mouseRotate(int(d.x() * r), int(d.y() * r));
    } else if (e->buttons() & (Qt::RightButton | Qt::MiddleButton)) {
        g->translate(int(m_last.x() * r), int(m_last.y() * r), int(e->x() * r), int(e->y() * r));
    } else {
        g->pointPick(int(e->x() * r), int(e->y() * r), true);
    }
    doneCurrent();
    // A drag begins at a Manhattan distance of 4 from the press: (2, 1) is still a click, (2, 2)
    // is not. Moving back does not clear the flag; the next press does.
    if ((e->pos() - m_press).manhattanLength() > 3)
        m_dragged = true;
    m_last = e->pos();
    update();
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && !m_dragged) {
        const qreal r = devicePixelRatioF();
        makeCurrent();
        GraphMgr::instance()->pointPick(int(e->x() * r), int(e->y() * r), false);
        doneCurrent();
        update();
    }
}

void GraphicsView::wheelEvent(QWheelEvent* e)
{
    const qreal r = devicePixelRatioF();
    const QPoint p = e->position().toPoint();
    // The two factors are inverse, so one step up and one step down cancel out.
    const float factor = e->angleDelta().y() > 0 ? 1.1f : 1.0f / 1.1f;
    GraphMgr::instance()->mouseScale(int(p.x() * r), int(p.y() * r), factor);
    update();
}
