// The section table: which pair a press reports and colours (spanning cells
// included), presses outside the pairs, and the row hover.
#include "ParamTblWgt.h"
#include "RowHoverDelegate.h"

#include "support/SectionFixtures.h"
#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

const QColor kPressed(0xF5, 0xF2, 0xFE);

// The application object must exist before the table member is built.
struct App {
    App() { ensureToolkitApp(); }
};

class ParamTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three header rows and two section pairs, laid out as the dialog
        // does: one cell spanning both rows except in the split columns.
        table.setRowCount(7);
        table.setColumnCount(11);
        for (int pair = 3; pair < 7; pair += 2) {
            for (int c = 0; c < 11; ++c) {
                table.setItem(pair, c, new QTableWidgetItem(QStringLiteral("x")));
                if (table.findNumber(c))
                    table.setItem(pair + 1, c, new QTableWidgetItem(QStringLiteral("y")));
                else
                    table.setSpan(pair, c, 2, 1);
            }
        }
        for (int r = 0; r < 3; ++r)
            table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("h")));
        table.resize(900, 400);
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    }

    QPoint rowCentre(int row, int column = 4) { return table.visualItemRect(table.item(row, column)).center(); }

    // Rows whose every existing cell has the pressed colour.
    std::vector<int> colouredRows()
    {
        std::vector<int> rows;
        for (int r = 0; r < table.rowCount(); ++r) {
            bool any = false, all = true;
            for (int c = 0; c < table.columnCount(); ++c) {
                if (QTableWidgetItem *it = table.item(r, c)) {
                    const bool coloured = it->background().color() == kPressed;
                    any = any || coloured;
                    all = all && coloured;
                }
            }
            if (any) {
                EXPECT_TRUE(all) << "row " << r << " partly coloured";
                rows.push_back(r);
            }
        }
        return rows;
    }

    App app;
    ParamTblWgt table;
};

TEST_F(ParamTable, SplitColumnsAreFixed)
{
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(table.findNumber(c), c == 4 || c == 5 || c == 7 || c == 8 || c == 10) << c;
}

TEST_F(ParamTable, EitherRowOfAPairReportsAndColoursThatPair)
{
    struct Case {
        int row, column, pair;
        std::vector<int> coloured;
    } const cases[] = {
        {5, 4, 2, {5, 6}}, {6, 4, 2, {5, 6}}, {3, 4, 0, {3, 4}}, {4, 10, 0, {3, 4}},
        {5, 0, 2, {5, 6}}, // a spanning cell
    };
    for (const Case &c : cases) {
        QSignalSpy spy(&table, &ParamTblWgt::pressRowMsg);
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowCentre(c.row, c.column));
        ASSERT_EQ(spy.count(), 1) << c.row;
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.pair) << c.row;
        EXPECT_EQ(colouredRows(), c.coloured) << c.row;
        // Spanning cells live in the pair's first row and are coloured too.
        EXPECT_EQ(table.item(c.coloured[0], 0)->background().color(), kPressed);
    }
}

TEST_F(ParamTable, HeaderAndEmptyAreaReportNoneAndClearTheColour)
{
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowCentre(5));
    ASSERT_FALSE(colouredRows().empty());

    const QPoint below(50, table.visualItemRect(table.item(6, 4)).bottom() + 30);
    for (const QPoint &pos : {rowCentre(1, 0), below}) {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowCentre(5));
        QSignalSpy spy(&table, &ParamTblWgt::pressRowMsg);
        QTest::mousePress(table.viewport(), Qt::RightButton, {}, pos);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), -1);
        EXPECT_TRUE(colouredRows().empty());
        QTest::mouseRelease(table.viewport(), Qt::RightButton, {}, pos);
    }
}

TEST_F(ParamTable, CellsAreNeitherSelectedNorEditedByAPress)
{
    for (int c = 0; c < 11; ++c)
        table.item(3, c)->setFlags(Qt::NoItemFlags);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, rowCentre(3));
    EXPECT_TRUE(table.selectedItems().isEmpty());
    EXPECT_EQ(table.findChild<QLineEdit *>(), nullptr);
}

TEST_F(ParamTable, HoverFollowsTheRowAndLeavingClearsIt)
{
    RowHoverDelegate *d = table.hoverDelegate();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->hoveredRow(), -1);
    // Moves are sent directly: the test platform does not turn cursor
    // moves into events.
    auto moveTo = [this](QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &move);
    };
    moveTo(rowCentre(5));
    EXPECT_EQ(d->hoveredRow(), 5);
    moveTo(rowCentre(6, 5));
    EXPECT_EQ(d->hoveredRow(), 6);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&table, &leave);
    EXPECT_EQ(d->hoveredRow(), -1);
}

TEST_F(ParamTable, HoveredRowIsPaintedInTheMouseOverState)
{
    // The delegate alone: every cell of the hovered row gets the state,
    // others lose it even when the style passed it in.
    struct Probe : RowHoverDelegate {
        mutable std::vector<std::pair<int, bool>> seen;
        void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
        {
            RowHoverDelegate::initStyleOption(option, index);
            seen.emplace_back(index.row(), (option->state & QStyle::State_MouseOver) != 0);
        }
    } probe;
    probe.setHoveredRow(4);
    QImage image(50, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 50, 20);
    option.state = QStyle::State_MouseOver;
    for (int r = 3; r <= 5; ++r)
        probe.paint(&painter, option, table.model()->index(r, 4));
    ASSERT_EQ(probe.seen.size(), 3u);
    EXPECT_FALSE(probe.seen[0].second);
    EXPECT_TRUE(probe.seen[1].second);
    EXPECT_FALSE(probe.seen[2].second);
}

} // namespace
