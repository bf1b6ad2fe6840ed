// A tool column deleted while one of its panels is open, beside the real
// main window and scene: the panel closes while the column is whole (its
// edit mode given back) and nothing the shared state announces on the way
// reaches the column being torn down.

#include "support/ToolFixture.h"

#include "MainWindow.h"
#include "OverlayMenu.h"
#include "ToolRules.h"
#include "UiStateMgr.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

TEST(ColumnTeardown, AnOpenPanelClosesBeforeTheColumnGoes)
{
    MainWindow& w = toolWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(waitIdle());
    UiStateMgr* s = UiStateMgr::instance();
    s->setUiMode(0);
    clearScene();
    pickOnly(loadMesh(writeStl("teardown-box.stl", boxTriangles({0, 0, 0}, {20, 16, 12}))));
    const int modeBefore = s->m_modelEditMode;

    // Panels announce their edit mode to every column, so each open one is
    // tried; the layout panel and the base selection change it.
    for (int button : {TbLayout, TbSelectBottom, TbScale}) {
        auto* column = new OverlayMenu();
        column->resize(900, 700);
        column->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(column));
        QTest::mouseClick(column->toolButton(button), Qt::LeftButton);
        QPointer<QWidget> panel = column->panel(button);
        ASSERT_TRUE(panel && panel->isVisible()) << "tool " << button;
        ASSERT_NE(s->m_modelEditMode, modeBefore) << "tool " << button;

        delete column;
        EXPECT_TRUE(panel.isNull()) << "tool " << button;
        EXPECT_EQ(s->m_modelEditMode, modeBefore) << "tool " << button;
    }
    // The window's own column still follows the shared state.
    s->setUiMode(1);
    EXPECT_TRUE(w.overlayMenu()->toolWidget(TbCut)->isVisibleTo(w.overlayMenu()));
    s->setUiMode(0);
    clearScene();
}
