// The menu bar and its buttons on the X server: the popups of the selectors
// (one at a time, under their button, closed by the menus and the row-1
// buttons), the floating mode buttons, the widths by font level and the
// look of a menu button.

#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainResources.h"

#include "DeviceWgt.h"
#include "ImgPushBtn.h"
#include "PanelsResources.h"
#include "PrinterUiResources.h"
#include "ShadowDlg.h"
#include "Style.h"
#include "ToolkitResources.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Makes the process's single QApplication on the first call and returns the same one afterwards.
// Everything it needs is a function static, so each test can call it in whatever order the tests
// run.
QApplication& app()
{
    static QTemporaryDir root;
    // QApplication takes argc by reference and goes on using argv, so both, and the name they
    // point to, have to live as long as the application.
    static int argc = 1;
    static char name[] = "menubar_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        // The two folders are redirected before the application and the resources exist, so
        // whatever looks them up later finds the temporary ones.
        qputenv("HOME", root.filePath("home").toUtf8());
        qputenv("TMPDIR", root.filePath("tmp").toUtf8());
        QDir().mkpath(root.filePath("home"));
        QDir().mkpath(root.filePath("tmp"));
        auto* made = new QApplication(argc, argv);
        initToolkitResources();
        initMainResources();
        initPanelsResources();
        initPrinterUiResources();
        return made;
    }();
    return *a;
}

// A popup of a given body size standing in for the slice and editing
// panels' popups.
struct StandIn : ShadowDlg {
    // The size given is that of the body. The shadow comes on top, which is why the position
    // checks below add shadowWidth() to pos().
    StandIn(int w, int h) : ShadowDlg(nullptr, 10, 8, Qt::WindowFlags()) { ShadowDlg::setFixedSize(w, h); }
};

struct Bar {
    // Members are initialised in the order they are declared, so this one has to stay first: it
    // creates the application before the widgets below, and a QWidget made without one aborts the
    // program.
    bool ready = (app(), true);
    StandIn manufacturer{220, 120}, type{200, 150}, thickness{180, 90}, library{700, 400};
    QWidget host;
    MainMenuBar* bar;
    int manufacturerCalls = 0;
    Bar()
    {
        host.resize(1400, 300);
        // Owned by host as its child, so there is no delete here.
        bar = new MainMenuBar(&host);
        // No layout places the bar, so its width is set by hand. The centring test counts on these
        // 1400 px.
        bar->setGeometry(0, 0, 1400, bar->height());
        MaterialPopupSet set;
        set.manufacturer = &manufacturer;
        set.type = &type;
        set.thickness = &thickness;
        // Counts the calls so a test can tell that the bar asked for fresh lists. The lambda keeps
        // this, so a Bar must stay where it was built.
        set.updateManufacturer = [this](bool) { ++manufacturerCalls; };
        bar->setMaterialPopups(set);
        bar->setDemoPartWidget(&library);
        host.show();
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
    }
    QPoint globalOf(MainMenuBtn* b) { return b->mapToGlobal(QPoint(0, 0)); }
};
}

TEST(MainMenuBtn, LookFollowsEnabledCheckedHovered)
{
    app();
    MainMenuBtn b(6, true);
    b.setIconSize(32, 32);
    b.setIcon(":/menubar-device", ":/menubar-devicePress", ":/menubar-deviceHover", ":/menubar-deviceDisable");
    b.setText("Device");
    EXPECT_EQ(b.text(), "Device");
    EXPECT_EQ(b.textLabel()->text(), "Device");
    EXPECT_FALSE(b.iconLabel()->isHidden());
    EXPECT_EQ(b.backgroundColor(), Style::mainBGColor());
    // Kept as the reference picture: the pressed icon has to differ from it, and the button has to
    // come back to it after the pointer leaves.
    const QImage normal = b.shownPixmap().toImage();

    // A button that is not checkable ignores setChecked(true).
    b.setCheckable(true);
    b.setChecked(true);
    EXPECT_EQ(b.backgroundColor(), Style::mainBGPressColor());
    EXPECT_EQ(b.textLabel()->styleSheet(), ".QLabel { color: #ffffff;}");
    EXPECT_NE(b.shownPixmap().toImage(), normal);
    b.setEnabled(false);   // disabled wins over checked
    EXPECT_EQ(b.backgroundColor(), Style::mainBGDisableColor());
    EXPECT_EQ(b.textLabel()->styleSheet(), Style::labelStyle());
    b.setEnabled(true);
    b.setChecked(false);
    // The events are sent by hand, so the result does not depend on where the real pointer stands.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.backgroundColor(), Style::mainBGHoverColor());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.backgroundColor(), Style::mainBGColor());
    EXPECT_EQ(b.shownPixmap().toImage(), normal);

    // Icons are scaled to the icon label; no icon, no label.
    b.setIconSize(24, 24);
    b.setIcon(":/menubar-device", "", "", "");
    EXPECT_EQ(b.shownPixmap().size(), QSize(24, 24));
    MainMenuBtn plain(10, false);
    plain.setIcon("", "", "", "");
    EXPECT_TRUE(plain.iconLabel()->isHidden());
}

TEST(MainMenuBar, OnePopupAtATimeUnderItsButton)
{
    Bar t;
    MainMenuBtn* device = t.bar->deviceButton();
    DeviceWgt* panel = t.bar->deviceWgt();
    ASSERT_EQ(t.bar->popupOf(device), panel);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_GE(t.manufacturerCalls, 1);   // the lists were brought up to date when mounted

    QTest::mouseClick(device, Qt::LeftButton);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(device->isChecked());
    // pos() is the outer corner, shadow included; adding the shadow width on both axes gives the
    // body's corner. The check is retried because an X server may move a window with a delay.
    QTRY_COMPARE_WITH_TIMEOUT(panel->pos() + QPoint(panel->shadowWidth(), panel->shadowWidth()),
                              t.globalOf(device) + QPoint(0, device->height() + 6), 2000);

    // Another selector opens its popup and closes the first.
    t.bar->manufacturerButton()->setEnabled(true);
    QTest::mouseClick(t.bar->manufacturerButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(device->isChecked());
    EXPECT_TRUE(t.manufacturer.isVisible());
    EXPECT_TRUE(t.bar->manufacturerButton()->isChecked());
    // A second click on its button closes it.
    QTest::mouseClick(t.bar->manufacturerButton(), Qt::LeftButton);
    EXPECT_FALSE(t.manufacturer.isVisible());
    EXPECT_FALSE(t.bar->manufacturerButton()->isChecked());

    // The demo library opens leftwards: right edges meet.
    t.bar->demoPartButton()->setEnabled(true);
    QTest::mouseClick(t.bar->demoPartButton(), Qt::LeftButton);
    ASSERT_TRUE(t.library.isVisible());
    MainMenuBtn* demo = t.bar->demoPartButton();
    // The body's right edge is the outer left edge plus the left shadow plus the body's width; the
    // right shadow does not count.
    QTRY_COMPARE_WITH_TIMEOUT(t.library.pos().x() + t.library.shadowWidth() + t.library.ShadowDlg::width(),
                              t.globalOf(demo).x() + demo->width(), 2000);

    // A popup that hides itself unchecks its button.
    t.library.hide();
    EXPECT_FALSE(demo->isChecked());
}

TEST(MainMenuBar, MenusAndRowOneButtonsClosePopupsWithoutClicks)
{
    Bar t;
    MainMenuBtn* device = t.bar->deviceButton();
    QTest::mouseClick(device, Qt::LeftButton);
    ASSERT_TRUE(t.bar->deviceWgt()->isVisible());
    // The spies start after the opening click, so they record only what closing the popup emits.
    QSignalSpy clicks(device, &QAbstractButton::clicked);
    QSignalSpy toggles(device, &QAbstractButton::toggled);
    // popup() returns at once, where exec() would hold the test until the menu closed.
    t.bar->fileMenu()->popup(t.bar->fileButton()->mapToGlobal(QPoint(0, 30)));
    EXPECT_FALSE(t.bar->deviceWgt()->isVisible());
    EXPECT_FALSE(device->isChecked());
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(toggles.count(), 0);
    t.bar->fileMenu()->hide();

    QTest::mouseClick(device, Qt::LeftButton);
    ASSERT_TRUE(t.bar->deviceWgt()->isVisible());
    QSignalSpy saved(t.bar, &MainMenuBar::saveClicked);
    bool popupClosedFirst = false;
    // Looks at the popup while the signal is being delivered. A check after the click could not
    // tell whether the popup closed before or after the save began.
    QObject::connect(t.bar, &MainMenuBar::saveClicked, [&] { popupClosedFirst = !t.bar->deviceWgt()->isVisible(); });
    // A disabled button would swallow the click.
    t.bar->saveButton()->setEnabled(true);
    QTest::mouseClick(t.bar->saveButton(), Qt::LeftButton);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(popupClosedFirst);
    EXPECT_FALSE(device->isChecked());

    // Locking holds Settings and Help too: their dialogs could change what
    // the locked work depends on.
    t.bar->setAllEnabled(false);
    EXPECT_FALSE(t.bar->fileButton()->isEnabled());
    EXPECT_FALSE(device->isEnabled());
    EXPECT_FALSE(t.bar->modeButton(2)->isEnabled());
    EXPECT_FALSE(t.bar->settingButton()->isEnabled());
    t.bar->setAllEnabled(true);
    EXPECT_TRUE(t.bar->importButton()->isEnabled());
    EXPECT_TRUE(t.bar->settingButton()->isEnabled());
}

TEST(MainMenuBar, ModeButtonsFloatCentredAndSwitchTheMode)
{
    Bar t;
    UiStateMgr* s = UiStateMgr::instance();
    QWidget* modes = t.bar->modeContainer();
    const auto selectors = [&] {
        return t.bar->deviceButton()->width() + t.bar->manufacturerButton()->width()
            + t.bar->materialButton()->width() + t.bar->thicknessButton()->width();
    };
    int modesWidth = 0;
    for (int i = 0; i < 4; ++i)
        modesWidth += t.bar->modeButton(i)->width();
    // The larger of two positions wins. With 80 px mode buttons and 150 px selectors, centring
    // gives 700 - 344 / 2 = 528, but the selectors need 600 + 60 = 660. With 60 px and 112 px,
    // centring gives 700 - 264 / 2 = 568, which is past 448 + 60 = 508.
    QTRY_COMPARE_WITH_TIMEOUT(modes->x(), std::max(1400 / 2 - (modesWidth + 24) / 2, selectors() + 60), 2000);
    EXPECT_EQ(modes->y(), (t.bar->height() - t.bar->modeButton(0)->height()) / 2);
    // Too narrow to centre: the buttons keep clear of the selectors.
    t.bar->resize(700, t.bar->height());
    // Centring in 700 px would start left of 350, while four selectors of at least 112 px already
    // need 508.
    EXPECT_EQ(modes->x(), selectors() + 60);

    for (int i = 0; i < 4; ++i)
        t.bar->modeButton(i)->setEnabled(true);
    QTest::mouseClick(t.bar->modeButton(2), Qt::LeftButton);
    EXPECT_EQ(s->m_uiMode, 2);
    QTest::mouseClick(t.bar->modeButton(2), Qt::LeftButton);   // exclusive: stays checked
    EXPECT_TRUE(t.bar->modeButton(2)->isChecked());
    EXPECT_FALSE(t.bar->modeButton(0)->isChecked());
    // Also puts the shared mode back to 0 for the tests that follow.
    QTest::mouseClick(t.bar->modeButton(0), Qt::LeftButton);
    EXPECT_EQ(s->m_uiMode, 0);
}

TEST(MainMenuBar, SelectorWidthsAndHeightsFollowTheFontLevel)
{
    Bar t;
    UiStateMgr* s = UiStateMgr::instance();
    struct Row {
        int level, minWidth, height, bar;
    };
    // The levels jump from 0 to 2 and back to 1, so the sizes have to shrink as well as grow. The
    // shared font level is left at 1.
    for (const Row& r : {Row{0, 112, 30, 60}, Row{2, 195, 52, 104}, Row{1, 150, 40, 80}}) {
        SCOPED_TRACE(r.level);
        s->setFontSize(r.level, nullptr);
        QCoreApplication::processEvents();
        for (MainMenuBtn* b : {t.bar->deviceButton(), t.bar->manufacturerButton(), t.bar->materialButton(),
                               t.bar->thicknessButton()}) {
            // Only a lower bound, since a long text widens a selector; the height depends on the
            // level alone.
            EXPECT_GE(b->width(), r.minWidth);
            EXPECT_EQ(b->height(), r.height);
        }
        // The level's height, or more where the two rows need it: the
        // selectors are never clipped at the bottom.
        EXPECT_GE(t.bar->height(), r.bar);
        MainMenuBtn* device = t.bar->deviceButton();
        // The mapped point lies just below the button's last pixel row, so at least one row of the
        // bar stays free under it.
        EXPECT_LE(device->mapTo(t.bar, QPoint(0, device->height())).y(), t.bar->height() - 1);
        EXPECT_EQ(t.bar->modeButton(0)->iconLabel()->width(), r.level == 0 ? 24 : r.level == 2 ? 41 : 32);
    }
}

TEST(MainMenuBar, Screenshot)
{
    Bar t;
    t.bar->manufacturerButton()->setEnabled(true);
    QTest::mouseClick(t.bar->manufacturerButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // grab() paints the host with its child widgets and not the screen, so other windows lying
    // over it do not show.
    const QImage shot = t.host.grab().toImage();
    shot.save("/tmp/menubar.png");
    // The bar has its grey fill, the pressed selector its blue one.
    const QPoint at = t.bar->manufacturerButton()->mapTo(&t.host, QPoint(4, 4));
    EXPECT_EQ(shot.pixelColor(at), QColor(Style::mainBGPressColor()));
    // Two pixels from the left edge at half height, where the bar's own fill is expected.
    EXPECT_EQ(shot.pixelColor(2, t.bar->height() / 2), QColor(Style::mainBGColor()));
}
