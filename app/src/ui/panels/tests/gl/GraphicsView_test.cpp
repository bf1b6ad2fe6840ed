// The 3D view host: the scene rectangle follows the viewport, and files
// dragged onto the view are accepted only where the loader would take them.

#include "GraphicsView.h"

#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "support/PanelsGlEnv.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Sends a drag entering the view with the files; whether it was accepted.
bool dragEnter(GraphicsView &view, const QStringList &files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    e.setAccepted(false);
    QApplication::sendEvent(view.viewport(), &e);
    return e.isAccepted();
}

}  // namespace

TEST(GraphicsView, SceneFollowsTheViewportAndDropsFollowTheLoader)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    GraphicsView view;
    view.resize(320, 200);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.graphicsScene()->sceneRect(), QRectF(0, 0, view.viewport()->width(), view.viewport()->height()));
    EXPECT_EQ(view.graphicsScene()->getGLPos(QPointF(5, 10)), QPointF(5, view.viewport()->height() - 10));

    QTemporaryDir dir;
    const QString cube = writeCubeStl(dir.path(), 10.0f);
    ASSERT_FALSE(graph->getProjExtList().isEmpty());
    const QString project = dir.path() + "/plate." + graph->getProjExtList().first();

    graph->setRenderMode(0);
    EXPECT_TRUE(dragEnter(view, {cube}));
    EXPECT_EQ(view.dropFiles(), QStringList({cube}));
    // A project is taken only alone.
    EXPECT_FALSE(dragEnter(view, {project, cube}));
    EXPECT_TRUE(view.dropFiles().isEmpty());
    EXPECT_FALSE(dragEnter(view, {dir.path() + "/notes.txt"}));
    // While a tool owns the mouse nothing is taken.
    graph->setRenderMode(2);
    EXPECT_FALSE(dragEnter(view, {cube}));
    graph->setRenderMode(0);
}
