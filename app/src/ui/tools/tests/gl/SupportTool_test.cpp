// The support tool in the real main window: a T-block (a plate on a post)
// gets supports from the support panel, shown in the view; the edit mode
// locks the other tools until Apply.

#include "support/ToolFixture.h"

#include "GraphMgr.h"
#include "MainWindow.h"
#include "OverlayMenu.h"
#include "SupportGenerationWgt.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Pixels that differ clearly between two grabs of the same size.
int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60)
                ++n;
        }
    return n;
}

}  // namespace

TEST(SupportTool, TBlockGetsSupportsAndEditModeLocksTheTools)
{
    MainWindow &w = toolWindow();
    clearScene();
    std::vector<Triangle> t = boxTriangles({0, 0, 10}, {20, 20, 12});
    const std::vector<Triangle> post = boxTriangles({8, 8, 0}, {12, 12, 10});
    t.insert(t.end(), post.begin(), post.end());
    const ModelPtr block = loadMesh(writeStl("tblock.stl", t));
    ASSERT_TRUE(block);
    GraphMgr *graph = GraphMgr::instance();
    graph->clearPickedModel();
    UiStateMgr::instance()->setUiMode(2);
    QApplication::processEvents();
    clickTool(TbSupport);
    SupportGenerationWgt *panel = w.supportPanel();
    ASSERT_TRUE(panel->isVisible());
    const QImage before = screenshot("support-tool-before");

    panel->generateButton()->click();
    ASSERT_TRUE(waitIdle());
    // The result and the unlock reach the GUI thread as queued events.
    EXPECT_TRUE(QTest::qWaitFor([&] { return graph->getModelSupportCnt() > 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.overlayMenu()->isLocked(); }, 10000));
    QTest::qWait(200);
    const QImage after = screenshot("support-tool-generated");
    EXPECT_GT(changedPixels(before, after), 500) << "the supports are not drawn";

    // Edit Supports locks the other tools and enters the support render
    // mode; Apply without a change unlocks them again.
    pickOnly(block);
    panel->onPickedModelChanged();
    ASSERT_TRUE(panel->editButton()->isEnabled());
    panel->editButton()->click();
    EXPECT_TRUE(w.overlayMenu()->isLocked());
    EXPECT_EQ(int(graph->renderMode()), 2);
    ASSERT_TRUE(waitIdle());
    QApplication::processEvents();
    panel->applyButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.overlayMenu()->isLocked(); }, 10000));
    EXPECT_EQ(int(graph->renderMode()), 0);
    UiStateMgr::instance()->setUiMode(0);
    clearScene();
}
