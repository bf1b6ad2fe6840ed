// The engineer dialog on a real X screen: exec runs it modally, sized by the
// font level (widened to its content where the level's width is too narrow,
// within the screen) and centred on the screen's available area.
#include "EngineerModeDlg.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

TEST(EngineerDlgScreen, ExecIsModalSizedAndCentredOnTheScreen)
{
    ensureToolkitApp();
    for (int level : {1, 2}) {
        setTestFontLevel(level);
        EngineerModeDlg dlg;
        dlg.setMachineIdSource([] { return 20; });
        QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QRect avail = screen->availableGeometry();
        const QSize expected = engineerDlgSize(level, false, {screen->size(), avail});

        bool modal = false;
        bool scrollsSideways = true;
        QRect body;
        onNextModal([&](QWidget *w) {
            modal = w == &dlg;
            body = QRect(dlg.pos() + QPoint(dlg.shadowWidth(), dlg.shadowWidth()), QSize(dlg.width(), dlg.height()));
            auto *scroll = dlg.findChild<QScrollArea *>(QStringLiteral("engineerScroll"));
            scrollsSideways = !scroll || scroll->horizontalScrollBar()->isVisible();
            w->close();
        });
        dlg.exec();
        ASSERT_TRUE(modal) << level;
        EXPECT_EQ(body.height(), expected.height()) << level;
        EXPECT_GE(body.width(), expected.width()) << level;
        EXPECT_LE(body.width(), std::max(expected.width(), avail.width())) << level;
        // Nothing is cut off sideways unless the screen itself is too narrow.
        if (body.width() < avail.width())
            EXPECT_FALSE(scrollsSideways) << level;
        EXPECT_EQ(body.topLeft(), engineerDlgPos(body.size(), avail)) << level;
        EXPECT_TRUE(avail.contains(body.topLeft())) << level;
    }
}

} // namespace
