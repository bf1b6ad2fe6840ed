// The application object's style sheet and fonts, the OpenGL warning and
// the main frame's title bar, on the X server in a private home folder.

#include "Application.h"
#include "MainDlg.h"
#include "OglExceptDlg.h"

#include "ConfigMgr.h"
#include "ImgPushBtn.h"
#include "MsgDlg.h"
#include "UiStateMgr.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {
// A private home and temporary folder before any manager reads settings,
// and the application object over them.
Application& app()
{
    static QTemporaryDir root;
    // The initializer of a static runs once, so the variables are set at the first call, before
    // the Application below is built. Every test calls this function first if it touches a manager
    // or a widget.
    static bool once = [] {
        qputenv("HOME", root.filePath("home").toUtf8());
        qputenv("TMPDIR", root.filePath("tmp").toUtf8());
        QDir().mkpath(root.filePath("home"));
        QDir().mkpath(root.filePath("tmp"));
        return true;
    }();
    (void)once;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
    // be static and not locals of the first call.
    static int argc = 1;
    static char name[] = "widgets_test";
    static char* argv[] = {name, nullptr};
    static Application* a = new Application(argc, argv);
    return *a;
}
}

TEST(Application, FontsAndControlHeightsByLanguageAndLevel)
{
    EXPECT_EQ(Application::controlHeight(0), 24);
    EXPECT_EQ(Application::controlHeight(1), 32);
    EXPECT_EQ(Application::controlHeight(2), 41);
    for (const char* cjk : {"ja_JP", "zh_CN", "zh_TW"}) {
        EXPECT_EQ(Application::fontFileFor(cjk), "Alibaba-PuHuiTi-Regular.ttf");
        EXPECT_EQ(Application::fontFamilyFor(cjk), "Alibaba PuHuiTi R");
    }
    // The match is exact, region and letter case included: zh_HK and zh_cn get Poppins although
    // zh_TW and zh_CN get the CJK font.
    for (const char* other : {"en_US", "zh_HK", "zh_cn", ""}) {
        EXPECT_EQ(Application::fontFileFor(other), "Poppins-Regular.ttf");
        EXPECT_EQ(Application::fontFamilyFor(other), "Poppins");
    }
}

TEST(Application, FontSizeChangeReappliesTheStyleSheetAtOnce)
{
    Application& a = app();
    UiStateMgr* state = UiStateMgr::instance();
    state->setFontSize(2, nullptr);
    // The QApplication:: qualifier reaches the getter for the sheet in force, which Application's
    // own styleSheet(height) hides. Level 2 must give height 41 and 21px, level 0 height 24 and
    // 12px.
    EXPECT_TRUE(a.QApplication::styleSheet().endsWith("QWidget{font-family: Poppins;font-size:21px;}"))
        << a.QApplication::styleSheet().right(80).toStdString();
    EXPECT_TRUE(a.QApplication::styleSheet().startsWith(Application::styleSheet(41)));
    state->setFontSize(0, nullptr);
    EXPECT_TRUE(a.QApplication::styleSheet().endsWith("font-size:12px;}"));
    EXPECT_TRUE(a.QApplication::styleSheet().startsWith(Application::styleSheet(24)));
}

TEST(OglWarning, ShownOnlyWithoutOpenGl21AndCanBeTurnedOff)
{
    app();
    ConfigMgr* cfg = ConfigMgr::instance();
    cfg->showOpenGLExcept = true;
    int asked = 0;
    // The check is replaced for the whole process and captures a local by reference, so it has to
    // be reset at the end of the test, before the counter goes out of scope.
    OglExceptDlg::setGlCheck([&] { ++asked; return true; });
    {
        OglExceptDlg dlg(nullptr);
        EXPECT_EQ(dlg.exec(), 1);
        EXPECT_EQ(asked, 1);
    }
    cfg->showOpenGLExcept = false;
    // This check would report missing OpenGL. The counter staying at 1 shows that the setting is
    // looked at before the check is called.
    OglExceptDlg::setGlCheck([&] { ++asked; return false; });
    {
        OglExceptDlg dlg(nullptr);
        EXPECT_EQ(dlg.exec(), 1);
        EXPECT_EQ(asked, 1);   // the setting off: not even checked
    }
    cfg->showOpenGLExcept = true;
    {
        OglExceptDlg dlg(nullptr);
        bool shown = false;
        // exec() blocks in its own event loop, so the steps of the user have to be queued before
        // it. They run inside that loop, and accept() ends it with 1.
        QTimer::singleShot(200, &dlg, [&] {
            shown = dlg.isVisible();
            dlg.checkBox()->setChecked(true);
            dlg.accept();
        });
        EXPECT_EQ(dlg.exec(), 1);
        EXPECT_TRUE(shown);
    }
    // Ticking the box and accepting has written the setting back as off, so the next start would
    // not warn.
    EXPECT_FALSE(cfg->showOpenGLExcept);
    OglExceptDlg::setGlCheck(nullptr);
}

TEST(MainFrame, TitleBarFollowsTitleAndWindowState)
{
    app();
    MainDlg frame(nullptr, Qt::Window);
    frame.resize(640, 480);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.setWindowTitle("Solvandrel - ring.svp*");
    EXPECT_EQ(frame.titleBar()->titleLabel()->text(), "Solvandrel - ring.svp*");
    EXPECT_TRUE(frame.titleBar()->minButton()->isEnabled());
    EXPECT_TRUE(frame.titleBar()->closeButton()->isVisibleTo(&frame));

    // The window system applies a changed window state later, not within the signal, so the state
    // and the minimize button are polled for up to 3 s. The button is disabled only while the
    // frame is maximized.
    emit frame.titleBar()->maxButton()->clicked(false);
    QTRY_VERIFY_WITH_TIMEOUT(frame.isMaximized(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!frame.titleBar()->minButton()->isEnabled(), 3000);
    emit frame.titleBar()->maxButton()->clicked(false);
    QTRY_VERIFY_WITH_TIMEOUT(!frame.isMaximized(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(frame.titleBar()->minButton()->isEnabled(), 3000);
}

TEST(Application, FatalStartUpFailuresAreShownInACriticalBox)
{
    app();
    std::vector<MsgRequest> shown;
    ScopedMsgResponder answer([&](const MsgRequest& r) { shown.push_back(r); return 0; });
    const std::bad_alloc oom;
    const std::runtime_error failure("platform mesh missing");
    // The handler is called directly, without a throw. Out of memory gets its own words, another
    // exception shows its what(), and a null pointer still gives a box with a general text.
    onException(&oom);
    onException(&failure);
    onException(nullptr);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "Out of memory!");
    EXPECT_EQ(shown[1].text, "platform mesh missing");
    EXPECT_EQ(shown[2].text, "Unknown error!");
}
