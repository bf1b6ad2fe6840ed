#include "GraphicsView.h"

#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "LoadDlgMgr.h"
#include "TaskMgr.h"

#include <QDragEnterEvent>
#include <QGLWidget>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

GraphicsView::GraphicsView(QWidget *parent) : QGraphicsView(parent)
{
    auto *gl = new QGLWidget(QGLFormat(QGL::DoubleBuffer | QGL::DepthBuffer | QGL::SampleBuffers));
    if (!gl->context()->create()) {
        std::printf("create opengl context error\n");
        std::fflush(stdout);
    }
    TaskMgr::instance()->init(gl->context()->contextHandle());
    gl->makeCurrent();
    setViewport(gl);
    m_scene = new GraphicsScene(this);
    setScene(m_scene);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAcceptDrops(true);
    setFrameStyle(QFrame::NoFrame);
    // The window system gives the view's OpenGL window its new size some
    // time after the widget has it: frames drawn meanwhile fill only the old
    // buffer size (at start-up the 640 x 480 of a new window) and would stay
    // as the kept picture. Once the size has settled the view draws afresh.
    m_settled.setSingleShot(true);
    m_settled.setInterval(300);
    connect(&m_settled, &QTimer::timeout, this, [this] {
        m_scene->markFrameStale();
        viewport()->update();
    });
}

void GraphicsView::resizeEvent(QResizeEvent *event)
{
    m_scene->setSceneRect(0, 0, event->size().width(), event->size().height());
    const QRectF r = m_scene->sceneRect();
    GraphMgr::instance()->setViewport(0, 0, int(r.width()), int(r.height()));
    QGraphicsView::resizeEvent(event);
    m_settled.start();
}

void GraphicsView::dragEnterEvent(QDragEnterEvent *event)
{
    m_dropFiles.clear();
    m_dropChosen.clear();
    for (const QUrl &url : event->mimeData()->urls())
        m_dropChosen.append(url.toLocalFile());
    m_dropFiles = LoadDlgMgr::getAcceptedFileList(m_dropChosen);
    if (!m_dropFiles.isEmpty())
        event->acceptProposedAction();
}

void GraphicsView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_dropFiles.isEmpty())
        event->acceptProposedAction();
}

void GraphicsView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropFiles.clear();
}

void GraphicsView::dropEvent(QDropEvent *)
{
    // The files dropped with them that are no models are named, not
    // passed over in silence.
    if (!m_dropFiles.isEmpty())
        LoadDlgMgr::instance()->loadChosenFiles(m_dropChosen);
}
