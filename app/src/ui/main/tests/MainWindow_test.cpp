// The main window in the process, on the X server: its title, the commands
// before a material is chosen, Escape, and the close sequence.

#include "MainResources.h"
#include "MainWindow.h"

#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "MsgDlg.h"
#include "PanelsResources.h"
#include "ToolkitResources.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QGLWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
MainWindow& window()
{
    static QTemporaryDir root;
    static int argc = 1;
    static char name[] = "mainwindow_test";
    static char* argv[] = {name, nullptr};
    static MainWindow* w = [] {
        qputenv("HOME", root.filePath("home").toUtf8());
        qputenv("TMPDIR", root.filePath("tmp").toUtf8());
        QDir().mkpath(root.filePath("home"));
        QDir().mkpath(root.filePath("tmp"));
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        new QApplication(argc, argv);
        initToolkitResources();
        initMainResources();
        initPanelsResources();
        ConfigMgr::instance()->autoCheckParamUpdate = false;
        auto* made = new MainWindow();
        made->resize(1200, 900);
        made->show();
        return made;
    }();
    return *w;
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
