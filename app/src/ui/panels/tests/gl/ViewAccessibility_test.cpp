// What a screen reader learns of the 3D view comes from the widgets, never
// from the scene: with a model on the plate, a client walking the whole
// accessible tree of the view (names, states, places, values, texts,
// children, hit tests) while panels over it show and hide draws the 3D
// scene no further time. On a large model each draw costs a full frame.

#include "GraphicsView.h"

#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "support/PanelsGlEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

int g_asked = 0;  // accessible objects asked about

// Asks what a screen reader asks of an object, and of its children to
// `depth` levels.
void askAbout(QAccessibleInterface *iface, int depth)
{
    if (!iface || !iface->isValid())
        return;
    ++g_asked;
    for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        iface->text(t);
    iface->role();
    iface->state();
    const QRect place = iface->rect();
    iface->childAt(place.center().x(), place.center().y());
    if (QAccessibleValueInterface *value = iface->valueInterface())
        value->currentValue();
    if (QAccessibleTextInterface *text = iface->textInterface())
        text->text(0, text->characterCount());
    if (QAccessibleImageInterface *image = iface->imageInterface())
        image->imageSize();
    if (depth > 0)
        for (int i = 0; i < iface->childCount(); ++i)
            askAbout(iface->child(i), depth - 1);
}

}  // namespace

TEST(ViewAccessibility, ScreenReaderQueriesDrawNoScene)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    QTemporaryDir dir;
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    graph->setRenderMode(0);

    GraphicsView view;
    view.resize(320, 200);
    // 2D parts over the view, as the panels and the tool column are.
    QPushButton tool("Position", view.viewport());
    QLabel panel("X 10.00 mm", view.viewport());
    panel.move(0, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The view draws afresh once its size has settled; let that pass first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isSettling(); }, 10000));
    QApplication::processEvents();

    view.viewport()->repaint();
    QApplication::processEvents();
    GraphicsScene *scene = view.graphicsScene();
    const int draws = scene->sceneDraws();

    g_asked = 0;
    for (int i = 0; i < 20; ++i) {
        panel.setVisible(i % 2 == 1);
        tool.setText(i % 2 ? "Position" : "Scale");
        tool.setFocus();
        QApplication::processEvents();
        askAbout(QAccessible::queryAccessibleInterface(&view), 8);
        view.viewport()->repaint();
    }
    QApplication::processEvents();
    EXPECT_EQ(scene->sceneDraws(), draws) << "an accessibility query drew the 3D scene";
    EXPECT_GE(g_asked, 20 * 4) << "the walk reached the viewport and the parts over it";
    graph->newProj();
}
