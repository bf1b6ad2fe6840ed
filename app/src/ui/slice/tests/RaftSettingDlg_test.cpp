// The raft settings page: its widgets, sizes by font level, and that nothing
// it does reaches the settings file.

#include "RaftSettingDlg.h"

#include "ConfigMgr.h"
#include "SliceResources.h"
#include "UiStateMgr.h"
#include "support/ToolkitTestApp.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {
QByteArray settingsBytes()
{
    ConfigMgr::syncGeneral();
    QFile f(ConfigMgr::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(RaftSettingDlg, ShowsSolidAndTheSmallestThicknessAfterEveryStart)
{
    ensureToolkitApp();
    initSliceResources();
    UiStateMgr::instance();
    {
        RaftSettingDlg d(nullptr);
        EXPECT_EQ(d.windowTitle(), "Raft Settings");
        ASSERT_EQ(d.typeCombo()->count(), 1);
        EXPECT_EQ(d.typeCombo()->itemText(0), "Solid");
        EXPECT_EQ(d.typeCombo()->itemData(0).toInt(), 0);
        EXPECT_DOUBLE_EQ(d.thickness()->value(), 0.1);
        EXPECT_EQ(d.thickness()->suffix(), "mm");
        d.thickness()->setValue(5);
    }
    // A new page, as after a restart: nothing was kept.
    RaftSettingDlg again(nullptr);
    EXPECT_DOUBLE_EQ(again.thickness()->value(), 0.1);

    const QByteArray before = settingsBytes();
    ASSERT_FALSE(before.isEmpty());
    const QStringList texts = {"New", "Save", "Import", "Export", "Export All", "Delete"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(again.button(i)->text(), texts[i]);
        QTest::mouseClick(again.button(i), Qt::LeftButton);
    }
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_DOUBLE_EQ(again.thickness()->value(), 0.1);

    // Buttons follow the font level: fixed height int(32 s), minimum width int(120 s).
    const std::pair<int, std::pair<int, int>> levels[] = {{0, {24, 90}}, {1, {32, 120}}, {2, {41, 156}}};
    for (const auto& [level, size] : levels) {
        again.onFontSizeChanged(level);
        EXPECT_EQ(again.button(0)->height() == size.first || again.button(0)->maximumHeight() == size.first, true);
        EXPECT_EQ(again.button(0)->minimumWidth(), size.second);
    }
    again.onFontSizeChanged(1);
    again.show();
    QTest::qWait(50);
    again.resize(again.sizeHint());
    QTest::qWait(20);
    saveShot(&again, "raft_settings_dlg");
}
