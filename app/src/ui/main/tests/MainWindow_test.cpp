// The main window in the process, on the X server: its title, the commands
// before a material is chosen, Escape, and the close sequence.

#include "MainMenuBtn.h"
#include "MainResources.h"
#include "MainWindow.h"
#include "ProcessWindow.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "GraphMgr.h"
#include "MsgDlg.h"
#include "PanelsResources.h"
#include "ShadowDlg.h"
#include "ToolkitResources.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QGLWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
MainWindow& window()
{
    return processWindow("mainwindow_test", QSize(1200, 900));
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

    s->setMaterialType("Grey", true);
    EXPECT_TRUE(w.action(MainWindow::NewProj)->isEnabled());
    EXPECT_TRUE(w.action(MainWindow::SaveProj)->isEnabled());
    EXPECT_TRUE(w.view()->isEnabled());
    EXPECT_TRUE(w.menuBar()->modeButton(1)->isEnabled());
    EXPECT_EQ(w.menuBar()->thicknessButton()->text(), "Slice Parameter");

    // While an editing panel holds the interface, state changes leave the
    // controls alone.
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

TEST(MainWindow, PrinterWithoutMaterialsKeepsTheMaterialSelectorsLocked)
{
    MainWindow& w = window();
    UiStateMgr* s = UiStateMgr::instance();
    MainMenuBar* bar = w.menuBar();
    const int before = s->m_machineId;
    const int other = before == 21 ? 20 : 21;
    ManufacturerInfo chosen;
    chosen.id = 1;
    chosen.name = "Maker";
    s->setManufacturer(chosen, false);
    s->setMaterialType("Grey", false);
    bar->setAllEnabled(true);   // as after an editing panel unlocks

    // No package and no custom material in the private home: choosing a
    // printer clears the choice, also in the history, and locks the rest.
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    ASSERT_NE(gl, nullptr);
    gl->makeCurrent();
    s->setMachineId(other, nullptr);
    gl->doneCurrent();
    EXPECT_EQ(bar->deviceButton()->text(), s->m_machine->name);
    EXPECT_FALSE(bar->manufacturerButton()->isEnabled());
    EXPECT_FALSE(bar->materialButton()->isEnabled());
    EXPECT_FALSE(bar->thicknessButton()->isEnabled());
    EXPECT_EQ(bar->manufacturerButton()->text(), "Manufacturer");
    EXPECT_EQ(bar->materialButton()->text(), "Material");
    EXPECT_EQ(s->m_manufacturer.id, -1);
    EXPECT_TRUE(s->m_materialType.isEmpty());
    EXPECT_EQ(ConfigMgr::instance()->history.matId, -1);
    EXPECT_TRUE(ConfigMgr::instance()->history.materialType.isEmpty());
    // A language change restores nothing and enables nothing.
    bar->translate();
    EXPECT_FALSE(bar->manufacturerButton()->isEnabled());

    gl->makeCurrent();
    s->setMachineId(before, nullptr);
    gl->doneCurrent();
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
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    ASSERT_NE(gl, nullptr);
    gl->makeCurrent();
    ASSERT_EQ(GraphMgr::instance()->loadModel(SOLVANDREL_SAMPLE, nullptr, nullptr), 0);
    gl->doneCurrent();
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
