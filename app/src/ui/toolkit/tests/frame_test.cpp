// The shadowed dialog frame and its title bar: body coordinates, the shadow
// margin across window states, the title bar's buttons, title mirroring and
// dragging.
#include "ConfigMgr.h"
#include "FontLevel.h"
#include "ShadowDlg.h"
#include "Singleton.h"
#include "Style.h"
#include "TitleDlg.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace {

// Builds the frames on the stack, drives them by setters, clicks or hand-made mouse events, and
// reads back geometry, layout margins and painted pixels. Two sets of coordinates run through the
// tests: the dialog's own size and move functions speak of the body, while the calls qualified
// with QWidget speak of the whole window with its shadow. The font level is shared by the tests,
// so the fixture sets it to 1 before each one, and tests that change it put it back.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureToolkitApp();
        setTestFontLevel(1);
    }

    // Sends the event straight to the widget, so its effect can be checked on return without
    // running the event loop. The screen position is worked out from where the widget is at the
    // time of the call: after a drag has moved the window, the same local point means another
    // place on the screen.
    static void mouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(Frame, BodyCoordinatesAddTheShadowMargin)
{
    ShadowDlg dlg(nullptr, 10, 8, {});
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dlg.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dlg.layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(dlg.mainLayout()->contentsMargins(), QMargins(20, 20, 20, 20));
    // The content layout is the last item of the outer one, which leaves the places before it for
    // a title bar.
    EXPECT_EQ(dlg.layout()->itemAt(dlg.layout()->count() - 1)->layout(), dlg.mainLayout());

    dlg.setFixedSize(200, 100);
    // The third constructor argument is the margin on each side: 200 + 2 * 8 = 216 and 100 + 2 * 8
    // = 116.
    EXPECT_EQ(dlg.QWidget::size(), QSize(216, 116));
    EXPECT_EQ(dlg.width(), 200);
    EXPECT_EQ(dlg.height(), 100);
    dlg.setMinimumWidth(50);
    // Unlike width(), minimumWidth() and maximumWidth() report the whole window: 50 + 16 = 66 and
    // 300 + 16 = 316.
    EXPECT_EQ(dlg.minimumWidth(), 66);
    dlg.setMaximumWidth(300);
    EXPECT_EQ(dlg.maximumWidth(), 316);
    dlg.move(100, 50);
    EXPECT_EQ(dlg.pos(), QPoint(92, 42)) << "the body's corner lands on the point";
}

TEST_F(Frame, MaximisingDropsTheShadowAndRestoringBringsItBack)
{
    ShadowDlg dlg(nullptr, 10, 10, {});
    // The dialog need not be shown: setWindowState() sends the state change event at once, hidden
    // or not.
    dlg.setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(dlg.shadowWidth(), 0);
    EXPECT_EQ(dlg.layout()->contentsMargins(), QMargins());
    dlg.setFixedWidth(300);
    EXPECT_EQ(dlg.maximumWidth(), 300) << "sized as its body while maximised";

    dlg.setWindowState(Qt::WindowNoState);
    // The margin in use was 0 until now, so the width given to the constructor has to be kept
    // apart from it.
    EXPECT_EQ(dlg.shadowWidth(), 10);
    EXPECT_EQ(dlg.layout()->contentsMargins(), QMargins(10, 10, 10, 10));

    // Both values contain the maximised bit, so a check of that bit alone would drop the shadow
    // here too. Going back to no state in between gives each case the same start.
    for (Qt::WindowStates combined : {Qt::WindowStates(Qt::WindowMaximized | Qt::WindowMinimized),
                                      Qt::WindowStates(Qt::WindowMaximized | Qt::WindowFullScreen)}) {
        dlg.setWindowState(combined);
        EXPECT_EQ(dlg.shadowWidth(), 10) << "only the plain maximised state drops the shadow";
        dlg.setWindowState(Qt::WindowNoState);
    }
}

TEST_F(Frame, ShadowRingsFadeOutwards)
{
    ShadowDlg shadowed(nullptr, 5, 10, {});
    shadowed.resize(120, 80);
    const QImage img = shadowed.grab().toImage();
    // The middle row crosses the left shadow far from the rounded corners. x = 1 is near the
    // window's edge, and x = 10 is where the margin of 10 ends.
    const int y = img.height() / 2;
    EXPECT_EQ(img.pixelColor(60, y), QColor(Qt::white)) << "white body";
    const int inner = img.pixelColor(10, y).alpha();
    const int outer = img.pixelColor(1, y).alpha();
    EXPECT_GT(inner, outer);
    EXPECT_GT(outer, 0);
    EXPECT_LE(img.pixelColor(0, y).alpha(), outer) << "the outermost ring lies 1 px inside the edge";

    ShadowDlg flat(nullptr, 0, 0, {});
    flat.resize(40, 30);
    const QImage body = flat.grab().toImage();
    EXPECT_EQ(body.pixelColor(0, 0), QColor(Qt::white)) << "no shadow: the body fills the window";
    EXPECT_EQ(body.pixelColor(39, 29), QColor(Qt::white));
}

TEST_F(Frame, TitleBarButtonsFollowTheWindowFlags)
{
    struct Case {
        Qt::WindowFlags flags;
        bool close;
        bool max;
    } cases[] = {
        {Qt::WindowCloseButtonHint, true, false},
        {Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint, true, true},
        {{}, false, false},
    };
    for (const Case &c : cases) {
        TitleDlg dlg(nullptr, 8, 10, c.flags);
        // isVisibleTo() tells whether the button would show if the dialog did, so no window has to
        // be opened.
        EXPECT_EQ(dlg.titleBar()->closeButton()->isVisibleTo(&dlg), c.close);
        EXPECT_EQ(dlg.titleBar()->maxButton()->isVisibleTo(&dlg), c.max);
        EXPECT_EQ(dlg.layout()->itemAt(0)->widget(), dlg.titleBar()) << "the bar sits above the content";
    }
    TitleDlg late(nullptr, 8, 10, {});
    late.setWindowFlags(late.windowFlags() | Qt::WindowMaximizeButtonHint);
    // The flags were changed after construction, so the bar is told to read them again before its
    // button is checked.
    late.titleBar()->updateWindowFlags();
    EXPECT_TRUE(late.titleBar()->maxButton()->isVisibleTo(&late));
}

TEST_F(Frame, TitleBarMirrorsTitleAndScalesWithTheFontLevel)
{
    TitleDlg dlg(nullptr, 8, 10, Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dlg.titleBar()->titleLabel()->text().isEmpty());
    dlg.setWindowTitle(QStringLiteral("Export"));
    EXPECT_EQ(dlg.titleBar()->titleLabel()->text(), QStringLiteral("Export"));
    // These agree with 32 scaled by the factors of the font level test, 0.75 and 1.3: 24 at level
    // 0, 32 at level 1, and 41.6 cut to 41 at level 2.
    const int heights[] = {24, 32, 41};
    for (int level = 0; level < 3; ++level) {
        dlg.titleBar()->updateFontSize(level);
        EXPECT_EQ(dlg.titleBar()->height(), heights[level]) << level;
    }
    setTestFontLevel(2);
    dlg.show();
    EXPECT_EQ(dlg.titleBar()->height(), 41) << "showing applies the current level";
    dlg.hide();
    setTestFontLevel(1);
}

TEST_F(Frame, FontLevelFallsBackToTheSettingsThenTheMiddleLevel)
{
    // An empty source takes away the level the fixture set, so the fallback is reached. The
    // expected value depends on whether the settings object exists in this process, and the test
    // holds in both cases.
    setFontLevelSource({});
    const int expected = Singleton<ConfigMgr>::exists() ? Singleton<ConfigMgr>::instance()->fontSize : 1;
    EXPECT_EQ(currentFontLevel(), expected);
    EXPECT_EQ(scaledPx(500, 0), 375);
    EXPECT_EQ(scaledPx(500, 2), 650);
    // 250 * 0.75 = 187.5, which gives 187.
    EXPECT_EQ(scaledPx(250, 0), 187) << "truncated, not rounded";
    setTestFontLevel(1);
}

TEST_F(Frame, TitleBarPathRoundsOnlyTheTopCorners)
{
    TitleDlg dlg(nullptr, 8, 10, Qt::WindowCloseButtonHint);
    TitleBar *bar = dlg.titleBar();
    bar->resize(200, 32);
    // The bar is hidden and its resize event still outstanding, so the path is rebuilt by hand for
    // the new size.
    bar->updateRoundPath();
    const QPainterPath &path = bar->backgroundPath();
    // The points are pixel centres. With radius 8 the arc's centre is (8, 8), and (0.5, 0.5) lies
    // about 10.6 away from it, outside the curve.
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
    EXPECT_FALSE(path.contains(QPointF(199.5, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(0.5, 31.5)));
    EXPECT_TRUE(path.contains(QPointF(199.5, 31.5)));
    EXPECT_TRUE(path.contains(QPointF(100, 1)));

    TitleDlg square(nullptr, 0, 10, Qt::WindowCloseButtonHint);
    square.titleBar()->resize(100, 32);
    const QImage img = square.titleBar()->grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Style::windowTitleBGColor()));
}

TEST_F(Frame, MaximiseButtonTogglesWindowStateAndImages)
{
    TitleDlg dlg(nullptr, 8, 10, Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    dlg.show();
    // The button's look is compared as a painted image, so the last grab has to equal the first
    // pixel for pixel.
    auto maxImage = [&] { return dlg.titleBar()->maxButton()->grab().toImage(); };
    const QImage maxLook = maxImage();
    dlg.titleBar()->maxButton()->click();
    EXPECT_TRUE(dlg.isMaximized());
    EXPECT_NE(maxImage(), maxLook) << "restore images while maximised";
    dlg.titleBar()->maxButton()->click();
    EXPECT_FALSE(dlg.isMaximized());
    EXPECT_EQ(maxImage(), maxLook);
}

TEST_F(Frame, CloseButtonRejects)
{
    TitleDlg dlg(nullptr, 8, 10, Qt::WindowCloseButtonHint);
    bool rejected = false;
    QObject::connect(&dlg, &QDialog::rejected, [&] { rejected = true; });
    dlg.show();
    dlg.titleBar()->closeButton()->click();
    EXPECT_TRUE(rejected);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(Frame, DraggingTheTitleBarMovesTheWindow)
{
    TitleDlg dlg(nullptr, 8, 10, Qt::WindowCloseButtonHint);
    dlg.resize(300, 200);
    // The qualified call puts the window's own corner at (100, 100); the dialog's move() would
    // take the shadow off first.
    dlg.QWidget::move(100, 100);
    dlg.show();
    TitleBar *bar = dlg.titleBar();
    const QPoint start = dlg.pos();

    mouse(bar, QEvent::MouseButtonPress, QPoint(20, 10), Qt::RightButton, Qt::RightButton);
    // As in Qt's own move events, no button is named as the cause, and the one held down is in the
    // set of buttons.
    mouse(bar, QEvent::MouseMove, QPoint(60, 30), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(dlg.pos(), start) << "right button does not drag";
    mouse(bar, QEvent::MouseButtonRelease, QPoint(60, 30), Qt::RightButton, Qt::NoButton);

    mouse(bar, QEvent::MouseButtonPress, QPoint(20, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(bar->isDragging());
    mouse(bar, QEvent::MouseMove, QPoint(50, 30), Qt::NoButton, Qt::LeftButton);
    // The window follows the pointer's way since the press: (50, 30) - (20, 10) = (30, 20).
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
    // The window has moved by (30, 20), so local (20, 10) is now the screen point that was (50,
    // 30) at the move, and the release adds no motion.
    mouse(bar, QEvent::MouseButtonRelease, QPoint(20, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(bar->isDragging());
    const QPoint after = dlg.pos();
    mouse(bar, QEvent::MouseMove, QPoint(90, 30), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg.pos(), after) << "no drag after release";
}

TEST_F(Frame, DraggingAMaximisedWindowRestoresItUnderThePointer)
{
    TitleDlg dlg(nullptr, 8, 10, Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    // This is the size the window returns to when the drag restores it.
    dlg.resize(300, 200);
    dlg.show();
    dlg.showMaximized();
    TitleBar *bar = dlg.titleBar();
    const int maximisedWidth = dlg.QWidget::width();
    const QPoint press(maximisedWidth / 2, 10);
    const QPoint pressGlobal = bar->mapToGlobal(press);
    mouse(bar, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // Built by hand because the screen position has to be 5 px beyond the press, while mouse()
    // would derive it from the local point.
    QMouseEvent move(QEvent::MouseMove, QPointF(press), QPointF(pressGlobal + QPoint(5, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_FALSE(dlg.isMaximized());
    // The pointer stays over the title bar at the same relative place.
    const QPoint local = bar->mapFromGlobal(pressGlobal + QPoint(5, 5));
    EXPECT_GE(local.y(), 0);
    EXPECT_LE(local.y(), bar->height());
    // The bar is narrower once restored, so the share of its width is compared instead of pixels:
    // a press at 500 of 1000 should end near 150 of 300.
    EXPECT_NEAR(double(local.x()) / bar->width(), 0.5, 0.1);
    saveShot(&dlg, QStringLiteral("toolkit-titledlg"));
}

} // namespace
