// The main window as the program starts it, on the X server: its title, the
// commands before and after a material is chosen in the menu bar, the menu
// bar's popups, Escape, and the close sequence.

#include "MainMenuBtn.h"
#include "MainWindow.h"

#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "MsgDlg.h"
#include "ShadowDlg.h"
#include "UiStateMgr.h"
#include "support/ProgramSteps.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {
MainWindow& window()
{
    return startedWindow();
}
}

TEST(MainWindow, TitleAndCommandsBeforeAMaterialIsChosen)
{
    MainWindow& w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.windowTitle().startsWith("Solvandrel - ")) << w.windowTitle().toStdString();
    EXPECT_FALSE(w.windowTitle().endsWith("*"));
    EXPECT_EQ(w.titleBar()->titleLabel()->text(), w.windowTitle());
    ASSERT_TRUE(UiStateMgr::instance()->m_materialType.isEmpty());
    EXPECT_FALSE(w.action(MainWindow::NewProj)->isEnabled());
    EXPECT_FALSE(w.action(MainWindow::SaveProj)->isEnabled());
    EXPECT_FALSE(w.action(MainWindow::SaveAs)->isEnabled());
    EXPECT_TRUE(w.action(MainWindow::Quit)->isEnabled());
    for (int i : {MainWindow::Help, MainWindow::UserManual, MainWindow::ChangeLogs, MainWindow::About})
        EXPECT_TRUE(w.action(i)->isEnabled());
    EXPECT_FALSE(w.view()->isEnabled());
    EXPECT_EQ(w.action(MainWindow::SaveProj)->shortcut(), QKeySequence("Ctrl+S"));
}

TEST(MainWindow, ChoosingAMaterialEnablesTheCommandsUnlessLocked)
{
    MainWindow& w = window();
    UiStateMgr* s = UiStateMgr::instance();
    EXPECT_FALSE(w.menuBar()->deviceButton()->text().isEmpty());
    EXPECT_FALSE(w.menuBar()->thicknessButton()->isEnabled());

    ASSERT_TRUE(chooseMaterialInMenuBar(*w.menuBar()).ready) << "no material offered in the menu bar";
    EXPECT_TRUE(w.action(MainWindow::NewProj)->isEnabled());
    EXPECT_TRUE(w.action(MainWindow::SaveProj)->isEnabled());
    EXPECT_TRUE(w.view()->isEnabled());
    EXPECT_TRUE(w.menuBar()->modeButton(1)->isEnabled());
    // The thickness chosen with the material is shown on its button.
    ASSERT_FALSE(s->m_thickness.isEmpty());
    EXPECT_TRUE(w.menuBar()->thicknessButton()->isEnabled());
    EXPECT_EQ(w.menuBar()->thicknessButton()->text(), s->m_thickness);

    // While an editing panel holds the interface, state changes leave the
    // controls alone. No user can drop the material then (the selectors are
    // locked); it is dropped here because it is the one change after which
    // a run of the enable rules would show in every command at once.
    w.onLockInterface(true);
    EXPECT_FALSE(w.menuBar()->modeButton(1)->isEnabled());
    s->setMaterialType(QString(), true);
    EXPECT_TRUE(w.action(MainWindow::SaveProj)->isEnabled());
    w.onLockInterface(false);
    w.updateWidgetState();
    EXPECT_FALSE(w.action(MainWindow::SaveProj)->isEnabled());
    EXPECT_FALSE(w.view()->isEnabled());
}

TEST(MainWindow, MenuBarPopupsOpenUnderTheirButtonsAndFollowTheWindow)
{
    MainWindow& w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    MainMenuBar* bar = w.menuBar();
    MainMenuBtn* device = bar->deviceButton();
    ShadowDlg* panel = bar->popupOf(device);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &w);
    QTest::mouseClick(device, Qt::LeftButton);
    ASSERT_TRUE(panel->isVisible());
    const auto under = [&] { return device->mapToGlobal(QPoint(0, device->height() + 6)); };
    const auto body = [&] { return panel->pos() + QPoint(panel->shadowWidth(), panel->shadowWidth()); };
    QTRY_COMPARE_WITH_TIMEOUT(body(), under(), 2000);
    QCoreApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save("/tmp/mainwindow-device-popup.png");

    // The open popup follows the window.
    w.move(w.pos() + QPoint(40, 30));
    QTRY_COMPARE_WITH_TIMEOUT(body(), under(), 2000);
    // The mode buttons stand clear of the selectors.
    int selectors = 0;
    for (MainMenuBtn* b : {device, bar->manufacturerButton(), bar->materialButton(), bar->thicknessButton()})
        selectors += b->width();
    EXPECT_GE(bar->modeContainer()->x(), selectors + 60);
    QTest::mouseClick(device, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
}

TEST(MainWindow, EscapeKeepsItOpenAndCloseStopsTheWorkers)
{
    MainWindow& w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.shutdownDone());

    // Unsaved work and a cancelled save question: nothing stops.
    if (!materialReady())
        ASSERT_TRUE(chooseMaterialInMenuBar(*w.menuBar()).ready) << "no material offered in the menu bar";
    ASSERT_TRUE(importFiles(w, {SOLVANDREL_SAMPLE}));
    ASSERT_EQ(GraphMgr::instance()->getModelCnt(), 1);
    ASSERT_TRUE(GraphMgr::instance()->isDirty());
    {
        int asked = 0;
        ScopedMsgResponder cancel([&](const MsgRequest&) { ++asked; return 2; });
        EXPECT_FALSE(w.close());
        EXPECT_EQ(asked, 1);
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.shutdownDone());
    EXPECT_TRUE(w.windowTitle().endsWith("*"));

    w.showNormal();
    const QRect before = w.geometry();
    ScopedMsgResponder dontSave([](const MsgRequest&) { return 1; });
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.shutdownDone());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ConfigMgr::instance()->history.windowRect, before);
}
