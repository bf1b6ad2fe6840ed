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

#include <cstdio>

namespace {

// Pixels in the supports' orange (rafts and pillars), judged by hue so the
// lighting's shading does not matter.
int supportColoured(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int h = c.hsvHue();
            if (h >= 10 && h <= 40 && c.hsvSaturation() > 150 && c.value() > 120)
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
    std::printf("support-coloured pixels: %d before, %d after\n", supportColoured(before), supportColoured(after));
    EXPECT_GT(supportColoured(after), supportColoured(before) + 40) << "the supports are not drawn";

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
