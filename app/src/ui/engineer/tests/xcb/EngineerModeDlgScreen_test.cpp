// The engineer dialog on a real X screen: exec runs it modally, sized by the
// font level and centred on the screen's available area.
#include "EngineerModeDlg.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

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
        QRect body;
        onNextModal([&](QWidget *w) {
            modal = w == &dlg;
            body = QRect(dlg.pos() + QPoint(dlg.shadowWidth(), dlg.shadowWidth()), QSize(dlg.width(), dlg.height()));
            w->close();
        });
        dlg.exec();
        ASSERT_TRUE(modal) << level;
        EXPECT_EQ(body.size(), expected) << level;
        EXPECT_EQ(body.topLeft(), engineerDlgPos(expected, avail)) << level;
        EXPECT_TRUE(avail.contains(body.topLeft())) << level;
    }
}

} // namespace
