// The 3D view's input over the real scene with a 10 mm cube: a click on the
// cube picks it (and its model-list row), a click on empty space clears the
// pick, Control keeps it, and a Control drag draws a pick rectangle that
// selects nothing when released at its start.

#include "GraphicsScene.h"

#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "UiStateMgr.h"
#include "ModelInfoWgt.h"
#include "ModelItemWgt.h"
#include "support/PanelsGlEnv.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsSceneMouseEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void send(GraphicsScene &scene, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods, QPointF last, QPointF down)
{
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(at);
    e.setScreenPos(at.toPoint());
    e.setLastScenePos(last);
    e.setButtonDownScenePos(Qt::LeftButton, down);
    e.setButton(button);
    e.setButtons(buttons);
    e.setModifiers(mods);
    e.setAccepted(false);
    QApplication::sendEvent(&scene, &e);
}

void click(GraphicsScene &scene, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    send(scene, QEvent::GraphicsSceneMousePress, at, Qt::LeftButton, Qt::LeftButton, mods, at, at);
    send(scene, QEvent::GraphicsSceneMouseRelease, at, Qt::LeftButton, Qt::NoButton, mods, at, at);
}

}  // namespace

TEST(GraphicsScene, ClickOnTheCubePicksItAndEmptySpaceClears)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    const int w = 400, h = 300;
    graph->setViewport(0, 0, w, h);
    GraphicsScene scene;
    scene.setSceneRect(0, 0, w, h);
    ModelInfoWgt list(nullptr);
    QTemporaryDir dir;
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    graph->clearPickedModel();
    graph->render();
    ASSERT_EQ(list.modelList()->count(), 1);
    ASSERT_FALSE(list.row(0)->isSelected());

    // Find a viewport point over the cube with a hover pick (no selection).
    QPointF onCube(-1, -1);
    for (int y = 10; y < h && onCube.x() < 0; y += 10)
        for (int x = 10; x < w; x += 10)
            if (graph->pointPick(x, h - y, true)) {
                onCube = QPointF(x, y);
                break;
            }
    ASSERT_GE(onCube.x(), 0) << "the cube is not in view";
    const QPointF empty(2, 2);
    ASSERT_FALSE(graph->pointPick(2, h - 2, true));

    click(scene, onCube);
    EXPECT_EQ(graph->getPickedModelCnt(), 1);
    EXPECT_TRUE(list.row(0)->isSelected());

    // Control keeps the selection on an empty click.
    click(scene, empty, Qt::ControlModifier);
    EXPECT_EQ(graph->getPickedModelCnt(), 1);

    click(scene, empty);
    EXPECT_EQ(graph->getPickedModelCnt(), 0);
    EXPECT_FALSE(list.row(0)->isSelected());

    // A Control drag draws the rectangle from the previous position; back at
    // its start it selects nothing and the rectangle ends.
    const QPointF a(5, 5), b(60, 60);
    send(scene, QEvent::GraphicsSceneMousePress, a, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, a, a);
    send(scene, QEvent::GraphicsSceneMouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier, a, a);
    EXPECT_TRUE(scene.isDrawingPickRect());
    send(scene, QEvent::GraphicsSceneMouseMove, a, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier, b, a);
    send(scene, QEvent::GraphicsSceneMouseRelease, a, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier, a, a);
    EXPECT_FALSE(scene.isDrawingPickRect());
    EXPECT_EQ(graph->getPickedModelCnt(), 0);

    // Losing the focus mid-rectangle ends it without picking, even when the
    // rectangle covers the cube.
    const QPointF corner(0, 0), far(w - 1, h - 1);
    send(scene, QEvent::GraphicsSceneMousePress, corner, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, corner,
         corner);
    send(scene, QEvent::GraphicsSceneMouseMove, far, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier, corner,
         corner);
    ASSERT_TRUE(scene.isDrawingPickRect());
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&scene, &out);
    EXPECT_FALSE(scene.isDrawingPickRect());
    EXPECT_EQ(graph->getPickedModelCnt(), 0);
    graph->newProj();
}

namespace {

// A viewport point over the model, found with hover picks in render mode 0.
QPointF pointOnModel(GraphMgr *graph, int w, int h)
{
    for (int y = h / 4; y < h; y += 5)
        for (int x = w / 4; x < w; x += 5)
            if (graph->pointPick(x, h - y, true))
                return QPointF(x, y);
    return QPointF(-1, -1);
}

void move(GraphicsScene &scene, QPointF at, Qt::MouseButtons buttons = Qt::NoButton, QPointF last = QPointF(),
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    send(scene, QEvent::GraphicsSceneMouseMove, at, Qt::NoButton, buttons, mods, last.isNull() ? at : last, at);
}

}  // namespace

// Render modes 3 and 4 place drain holes and labels where the user clicks;
// hovering only previews them. The cut tool's press on the plane drags it
// until the release.
TEST(GraphicsScene, HoleAndLabelModesPlaceAndTheCutPlaneDrags)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    const int w = 400, h = 300;
    graph->setViewport(0, 0, w, h);
    GraphicsScene scene;
    scene.setSceneRect(0, 0, w, h);
    QTemporaryDir dir;
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 20.0f), nullptr, nullptr), 0);
    graph->render();
    const QPointF on = pointOnModel(graph, w, h);
    ASSERT_GE(on.x(), 0) << "the cube is not in view";

    // Drain holes: a hover previews without adding, a click adds one.
    graph->setRenderMode(graph::RenderMode(3));
    move(scene, on);
    EXPECT_EQ(graph->getHoleCnt(), 0);
    click(scene, on);
    EXPECT_EQ(graph->getHoleCnt(), 1);

    // Labels with the stored text.
    ConfigMgr::instance()->fontModel.content = QStringLiteral("AB");
    graph->setRenderMode(graph::RenderMode(4));
    move(scene, on);
    EXPECT_EQ(graph->getFontModelCnt(), 0);
    click(scene, on);
    EXPECT_EQ(graph->getFontModelCnt(), 1);
    graph->setRenderMode(graph::RenderMode(0));

    // The cut plane follows a drag that starts on the model.
    graph->clearPickedModel();
    click(scene, on);
    ASSERT_EQ(graph->getPickedModelCnt(), 1);
    graph->addCutPlane(graph::CPT_AXIS_Z);
    UiStateMgr::instance()->setModelEditMode(4, nullptr);
    UiStateMgr::instance()->setModelCutDir(3, nullptr);  // a z plane moves vertically
    float x0 = 0, y0 = 0, z0 = 0;
    ASSERT_TRUE(graph->getCutPlanePos(x0, y0, z0));
    graph->render();
    QSignalSpy moves(graph, &GraphMgr::cutPosChanged);
    // The plane's rim reaches beyond the cube: find a point where a press
    // takes the plane.
    QPointF onPlane(-1, -1);
    for (int y = 5; y < h && onPlane.x() < 0; y += 5)
        for (int x = 5; x < w; x += 5)
            if (graph->pointPick(x, h - y, false) && graph->beginDragCutPlane(float(x), float(h - y))) {
                graph->endDragCutPlane();
                onPlane = QPointF(x, y);
                break;
            }
    ASSERT_GE(onPlane.x(), 0) << "the cut plane is not in view";
    moves.clear();
    send(scene, QEvent::GraphicsSceneMousePress, onPlane, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, onPlane,
         onPlane);
    EXPECT_TRUE(scene.isDraggingCutPlane());
    const QPointF up = onPlane - QPointF(0, 40);
    move(scene, up, Qt::LeftButton, onPlane);
    EXPECT_EQ(moves.count(), 1) << "each move of the drag goes to the cut plane";
    send(scene, QEvent::GraphicsSceneMouseRelease, up, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, up, onPlane);
    EXPECT_FALSE(scene.isDraggingCutPlane());
    // With the drag over, moves hover again.
    moves.clear();
    move(scene, onPlane);
    EXPECT_EQ(moves.count(), 0);
    UiStateMgr::instance()->setModelEditMode(0, nullptr);
    UiStateMgr::instance()->setModelCutDir(0, nullptr);
    graph->removeCutPlane();
    graph->newProj();
}
