// The 3D view host: the scene rectangle follows the viewport, files dragged
// onto the view are accepted only where the loader would take them, and the
// 3D picture is drawn again only when the scene may have changed.

#include "GraphicsView.h"

#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "ModelInfoWgt.h"
#include "ModelItemWgt.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"
#include "support/PanelsGlEnv.h"

#include "graph/Scene.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QGraphicsProxyWidget>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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

namespace {

// What the X server shows of the view, once it has put the last frame up:
// on a busy machine the server may put it up late, so the picture is taken
// when it has stayed the same for four looks 25 ms apart (at most 3 s).
QImage onScreen(GraphicsView &view)
{
    auto look = [&] { return QGuiApplication::primaryScreen()->grabWindow(view.viewport()->winId()).toImage(); };
    QImage last = look();
    for (int same = 0, i = 0; same < 3 && i < 120; ++i) {
        QThread::msleep(25);
        QImage now = look();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

}  // namespace

// A repaint that only the 2D parts over the view asked for shows the kept
// 3D picture, and so does input elsewhere; whatever may change the scene
// (its façade's reports, a task starting or ending, a new size) draws it
// anew.
TEST(GraphicsView, OverlayRepaintsShowTheKeptPictureAndChangesDrawTheScene)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->setRenderMode(0);
    GraphicsView view;
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget elsewhere;
    elsewhere.resize(60, 40);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    QApplication::processEvents();
    GraphicsScene *scene = view.graphicsScene();
    // Whether the scene is drawn by the repaints waiting and one more.
    auto drawsOnRepaint = [&] {
        const int before = scene->sceneDraws();
        QApplication::processEvents();
        view.viewport()->repaint();
        return scene->sceneDraws() > before;
    };
    // On a busy machine the server may drop the frames drawn while it maps
    // the window: repaint until the view's own picture shows.
    for (int i = 0; i < 60 && qGray(onScreen(view).pixel(view.width() - 1, view.height() - 1)) < 40; ++i) {
        view.viewport()->repaint();
        QTest::qWait(50);
    }
    // A frame the busy server drops spoils one attempt; a kept picture that
    // differs from the drawn one spoils every attempt.
    bool same = false;
    QImage drawn;
    for (int attempt = 0; attempt < 5 && !same; ++attempt) {
        view.resize(320 + attempt % 2, 200);  // a new size: the scene is drawn again
        // ... and once more when the size has settled; let that pass first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isSettling(); }, 10000));
        QApplication::processEvents();
        drawsOnRepaint();
        drawn = onScreen(view);
        EXPECT_FALSE(drawsOnRepaint());
        same = onScreen(view) == drawn;
    }
    EXPECT_TRUE(same) << "the kept picture is the drawn one";

    TaskMgr *tasks = TaskMgr::instance();
    struct Case {
        const char *name;
        std::function<void()> change;
        bool draws;
    };
    const Case cases[] = {
        {"the overlay changes", [&] { scene->update(); }, false},
        {"a task reports progress", [&] { emit tasks->taskUpdated(nullptr, TaskStatus{40, "step"}); }, false},
        {"a task starts", [&] { emit tasks->taskStarted(nullptr); }, true},
        {"a task ends", [&] { emit tasks->taskFinished(nullptr); }, true},
        {"a click elsewhere", [&] { QTest::mouseClick(&elsewhere, Qt::LeftButton); }, false},
        {"a key elsewhere", [&] { QTest::keyClick(&elsewhere, Qt::Key_A); }, false},
        // Last but one: the view draws once more when it stands again.
        {"the camera turns", [&] { graph->mouseRotate(40, 0); }, true},
        {"a new size", [&] { view.resize(300, 190); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drawsOnRepaint();
        c.change();
        EXPECT_EQ(drawsOnRepaint(), c.draws);
    }
    EXPECT_NE(onScreen(view), drawn) << "the turned camera shows";

    // A moving view keeps no picture, as each of its frames is new; once it
    // stands, the full drawing is kept again.
    QTest::qWait(GraphMgr::kViewSettleMs + 100);
    graph->mouseRotate(10, 0);
    drawsOnRepaint();
    scene->update();
    EXPECT_TRUE(drawsOnRepaint()) << "nothing is kept while the view moves";
    QTest::qWait(GraphMgr::kViewSettleMs + 100);
    drawsOnRepaint();
    scene->update();
    EXPECT_FALSE(drawsOnRepaint()) << "the standing view's picture is kept";
    graph->mouseRotate(-50, 0);
}

// Clicks and keys on the 2D parts over the view (a tool button, a panel's
// number box) and in a menu leave the 3D scene as it was, so they draw it
// no more: on a large model under a software renderer each draw costs a
// frame. Every way the scene changes from outside the view (the model list,
// a Position box, undo and redo, a tool or a panel's display setting, a
// mode switch, the scene library's own changes) draws it anew.
TEST(GraphicsView, OnlySceneChangesDrawTheSceneAgain)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    graph->setRenderMode(0);
    ModelInfoWgt list(nullptr);
    QTemporaryDir dir;
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    ASSERT_EQ(list.modelList()->count(), 1);
    graph->clearPickedModel();

    GraphicsView view;
    view.resize(320, 200);
    // A tool column as the program has it: a widget item of the scene.
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    auto *tool = new QPushButton("Position");
    auto *box = new QDoubleSpinBox;
    box->setRange(-100, 100);
    layout->addWidget(tool);
    layout->addWidget(box);
    GraphicsScene *scene = view.graphicsScene();
    QGraphicsProxyWidget *item = scene->addWidget(column);
    item->setPos(200, 10);
    int toolClicks = 0;
    QObject::connect(tool, &QPushButton::clicked, [&] { ++toolClicks; });
    QMenu menu;
    QAction *about = menu.addAction("About");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isSettling(); }, 10000));  // until the size has settled
    QApplication::processEvents();

    auto drawsOnRepaint = [&] {
        const int before = scene->sceneDraws();
        QApplication::processEvents();
        view.viewport()->repaint();
        return scene->sceneDraws() > before;
    };
    // Where the tool button lies in the viewport.
    const QPoint onTool = view.mapFromScene(item->mapToScene(QPointF(tool->geometry().center())));
    struct Case {
        const char *name;
        std::function<void()> change;
        bool draws;
    };
    const Case cases[] = {
        {"a click on a tool button over the view",
         [&] { QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onTool); }, false},
        {"typing into a box over the view",
         [&] {
             box->setFocus();
             box->selectAll();
             QTest::keyClicks(box, "12.5");
             QTest::keyClick(box, Qt::Key_Return);
         },
         false},
        {"a click in a menu",
         [&] {
             menu.popup(view.mapToGlobal(QPoint(20, 20)));
             QTest::qWaitForWindowExposed(&menu);
             QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(about).center());
         },
         false},
        {"a click on the view's empty space",
         [&] { QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3)); }, true},
        {"a click on the model's row in the list",
         [&] { QTest::mouseClick(list.row(0), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }, true},
        {"a Position box moves the model", [&] { graph->movePickedModel(5, 0, 0, true); }, true},
        {"undo", [&] { graph->undoEdit(); }, true},
        {"redo", [&] { graph->redoEdit(); }, true},
        {"the move tool shows its handles", [&] { graph->setDraggingMode(graph::DraggingMode(1)); }, true},
        {"the tool is left", [&] { graph->setDraggingMode(graph::DraggingMode(0)); }, true},
        {"a panel hides the other models", [&] { graph->hideUnpickedModels(); }, true},
        {"and shows them again", [&] { graph->showAllModels(); }, true},
        {"the support panel deletes the supports", [&] { graph->removePickedModelSupport(true); }, true},
        {"the support panel's see-through plate", [&] { graph->setPlatformMeshTransparent(true); }, true},
        {"the plate solid again", [&] { graph->setPlatformMeshTransparent(false); }, true},
        {"the supports' highlight", [&] { graph->setHighlightType(graph::HighlightType(1)); }, true},
        {"no highlight", [&] { graph->setHighlightType(graph::HighlightType(0)); }, true},
        {"a switch to support mode", [&] { graph->setRenderMode(2); }, true},
        {"and back", [&] { graph->setRenderMode(0); }, true},
        {"the view cube shown", [&] { graph->setViewBoxVisible(true); }, true},
        {"the scene library alone", [&] { graph::Scene::instance()->needRerender(graph::UpdateAll); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drawsOnRepaint();
        c.change();
        EXPECT_EQ(drawsOnRepaint(), c.draws);
    }
    EXPECT_EQ(toolClicks, 1) << "the click reached the tool button";
    EXPECT_DOUBLE_EQ(box->value(), 12.5) << "the keys reached the box";
    EXPECT_EQ(graph->getPickedModelCnt(), 1) << "the row's click picked the model";
    graph->newProj();
}

// A step of a model's drag moves the model and updates the 2D parts over
// the view that follow it (here a read-out of the steps), whose own paint
// comes in the same turn: the scene is drawn once a step, and that paint
// shows the kept picture.
TEST(GraphicsView, ADragStepDrawsTheSceneOnce)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    graph->setRenderMode(0);
    QTemporaryDir dir;
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    GraphicsView view;
    view.resize(320, 200);
    GraphicsScene *scene = view.graphicsScene();
    auto *readOut = new QLabel("0");
    scene->addWidget(readOut)->setPos(5, 5);
    int steps = 0;
    QObject::connect(graph, &GraphMgr::pickedModelChanged, readOut, [&] { readOut->setNum(++steps); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isSettling(); }, 10000));
    QApplication::processEvents();

    const bvmesh::Vector3 gl = graph::Scene::instance()->sceneToViewport(bvmesh::Vector3(5, 5, 10));
    const QPoint onCube(int(gl.x), view.viewport()->height() - int(gl.y));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, onCube);
    QApplication::processEvents();
    ASSERT_EQ(graph->getPickedModelCnt(), 1);
    UiStateMgr::instance()->setModelEditMode(2, nullptr);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, onCube);
    QApplication::processEvents();
    QPoint at = onCube;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        at += QPoint(4, 0);
        const int before = scene->sceneDraws(), stepsBefore = steps;
        QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        for (int k = 0; k < 20; ++k)
            QApplication::processEvents();
        EXPECT_GT(steps, stepsBefore) << "the read-out follows the drag";
        EXPECT_EQ(scene->sceneDraws() - before, 1);
    }
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    float x = 0, y = 0, z = 0;
    graph->getPickedModelPos(x, y, z);
    EXPECT_GT(std::fabs(x) + std::fabs(y), 1.0f) << "the cube moved";
    UiStateMgr::instance()->setModelEditMode(0, nullptr);
    graph->newProj();
}
