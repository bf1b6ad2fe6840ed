// One row of the slicing queue and the column header: cells, tool tips,
// printer names, the tick signal and the elided texts.

#include "SliceTaskHeaderWgt.h"
#include "SliceTaskItem.h"

#include "DataMgr.h"
#include "SliceResources.h"
#include "UiStateMgr.h"
#include "support/ToolkitTestApp.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
SliceTaskParams params(const QString& name, int pid)
{
    SliceTaskParams p;
    p.taskName = name;
    p.materialName = "Grey";
    p.consumeTime = "1h2min";
    p.sliceParam = "50um";
    p.macPid = pid;
    p.image = QImage(256, 144, QImage::Format_ARGB32);
    p.image.fill(Qt::red);
    return p;
}
}  // namespace

TEST(SliceTaskItem, CellsTipsAndPrinterNames)
{
    ensureToolkitApp();
    initSliceResources();
    UiStateMgr::instance();
    SliceTaskItem row(params("job", 271), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(row.taskName(), "job");
    EXPECT_EQ(row.macPid(), 271);
    EXPECT_EQ(row.cell(1)->text(), "job");
    EXPECT_EQ(row.cell(1)->toolTip(), "job");
    EXPECT_EQ(row.cell(4)->text(), "1h2min");
    EXPECT_EQ(row.cell(6)->text(), DataMgr::machine(21).name);
    ASSERT_NE(row.cell(0)->pixmap(), nullptr);
    EXPECT_EQ(row.cell(0)->pixmap()->size(), QSize(64, 36));
    EXPECT_EQ(row.height(), 56);
    EXPECT_GE(row.width(), 882) << "the widths of the level, or wider for a title";

    // Any other product id names machine 20; an empty name has no tip.
    SliceTaskParams blank = params("", 999);
    blank.image = QImage();
    SliceTaskItem other(blank, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(other.cell(6)->text(), DataMgr::machine(20).name);
    EXPECT_TRUE(other.cell(1)->toolTip().isEmpty());
    EXPECT_EQ(other.cell(0)->pixmap(), nullptr);

    // A long name is elided to its cell and kept whole in the tip.
    const QString longName = QString(60, 'W');
    SliceTaskItem longRow(params(longName, 280), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(longRow.cell(1)->text().endsWith(QChar(0x2026)));
    EXPECT_LE(longRow.cell(1)->fontMetrics().horizontalAdvance(longRow.cell(1)->text()), 118);
    EXPECT_EQ(longRow.cell(1)->toolTip(), longName);
}

TEST(SliceTaskItem, TickToggleSignalsAndSelectedStyling)
{
    ensureToolkitApp();
    SliceTaskItem row(params("job", 280), false);
    QSignalSpy ticks(&row, &SliceTaskItem::checkboxStateChanged);
    row.setChecked();
    EXPECT_TRUE(row.getCheckBoxState());
    row.checkBox()->click();
    EXPECT_FALSE(row.getCheckBoxState());
    EXPECT_EQ(ticks.count(), 2);
    row.setSelected(true);
    EXPECT_EQ(row.styleSheet(), "QWidget{color:white;}");
    row.setSelected(false);
    EXPECT_EQ(row.styleSheet(), "QWidget{color:black;}");
}

TEST(SliceTaskHeaderWgt, TitlesAndWidthsByLevel)
{
    ensureToolkitApp();
    SliceTaskHeaderWgt header(nullptr);
    const std::pair<int, std::vector<int>> levels[] = {
        {0, {28, 48, 90, 24, 676}}, {1, {38, 64, 120, 32, 882}}, {2, {49, 83, 156, 41, 1128}}};
    for (const auto& [level, w] : levels) {
        header.onFontSizeChanged(level);
        // The widths of the level, or wider where a title needs it.
        EXPECT_GE(header.column(0)->width(), w[0]) << level;
        EXPECT_GE(header.column(1)->width(), w[1]) << level;
        EXPECT_GE(header.column(2)->width(), w[2]) << level;
        EXPECT_EQ(header.height(), w[3]) << level;
        EXPECT_GE(header.width(), w[4]) << level;
        // "Printer Type" is never shortened; every tip is the full title.
        EXPECT_EQ(header.column(7)->text(), "Printer Type");
        EXPECT_EQ(header.column(5)->toolTip(), "Consumed Time");
    }
}

// Every title shows whole at the default font size and at the largest one,
// and the rows keep their cells under the titles.
TEST(SliceTaskHeaderWgt, TitlesFitAtTheDefaultAndLargestFont)
{
    ensureToolkitApp();
    initSliceResources();
    SliceTaskHeaderWgt header(nullptr);
    SliceTaskItem row(params("job", 271), false);
    for (int level : {1, 2}) {
        header.onFontSizeChanged(level);
        row.updateFontSize(level);
        QFont font = header.font();
        font.setPixelSize(UiStateMgr::instance()->m_fontPixelSizes[size_t(level)]);
        const QFontMetrics fm(font);
        for (int i = 0; i < 8; ++i) {
            const QString title = header.column(i)->toolTip();
            EXPECT_EQ(header.column(i)->text(), title) << "level " << level;
            EXPECT_LE(fm.horizontalAdvance(title), header.column(i)->width() - 2) << title.toStdString();
        }
        EXPECT_EQ(row.width(), header.width()) << level;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(row.cell(i + 1)->width(), header.column(i + 2)->width()) << level << " " << i;
    }
}
