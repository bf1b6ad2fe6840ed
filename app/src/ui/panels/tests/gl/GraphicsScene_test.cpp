// The 3D view's input over the real scene with a 10 mm cube: a click on the
// cube picks it (and its model-list row), a click on empty space clears the
// pick, Control keeps it, and a Control drag draws a pick rectangle that
// selects nothing when released at its start.

#include "GraphicsScene.h"

#include "GraphMgr.h"
#include "ModelInfoWgt.h"
#include "ModelItemWgt.h"
#include "support/PanelsGlEnv.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsSceneMouseEvent>
#include <QListWidget>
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
