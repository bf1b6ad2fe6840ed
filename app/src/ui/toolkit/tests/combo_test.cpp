// Combo box, its row painter, the menu and the rounded list: style sheet by
// height, where the popup opens, wheel handling and the corner masks.
#include "ComboBox.h"
#include "ListWgt.h"
#include "Menu.h"
#include "Style.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QStandardItemModel>
#include <QWheelEvent>

namespace {

// Each test sets a size, opens a popup or paints a row into an image, then reads back the style
// sheet, geometry, pixels or window mask that results. The fixture's one task is to have the
// application ready before a test builds its first widget, since Qt allows no QWidget without one.
// Expected style sheets and fill colours are taken from Style, so a change there moves both sides
// of a comparison. Text colours, radii and the popup's gap are written out in the tests and have
// to be changed by hand.
class Lists : public ::testing::Test {
protected:
    void SetUp() override { ensureToolkitApp(); }
};

TEST_F(Lists, ComboStyleSheetFollowsItsHeight)
{
    ComboBox box(QStringLiteral("#000000"), QStringLiteral("#00a3ec"));
    EXPECT_EQ(box.styleSheet(), Style::comboBoxStyle(32));
    EXPECT_EQ(box.maximumHeight(), QWIDGETSIZE_MAX) << "the constructor fixes no height";
    EXPECT_EQ(box.textColor(), QStringLiteral("#000000"));
    EXPECT_NE(dynamic_cast<ItemDelegate *>(box.itemDelegate()), nullptr);

    // The three setters get different heights, 40, 24 and 28, so a sheet left over from the call
    // before would be noticed.
    box.setFixedHeight(40);
    EXPECT_EQ(box.styleSheet(), Style::comboBoxStyle(40));
    EXPECT_EQ(box.minimumHeight(), 40);
    EXPECT_EQ(box.maximumHeight(), 40);
    box.setFixedSize(120, 24);
    EXPECT_EQ(box.styleSheet(), Style::comboBoxStyle(24));
    EXPECT_EQ(box.size(), QSize(120, 24));
    box.setFixedSize(QSize(90, 28));
    EXPECT_EQ(box.styleSheet(), Style::comboBoxStyle(28));
    EXPECT_EQ(box.size(), QSize(90, 28));
}

TEST_F(Lists, PopupOpensTwoPixelsBelowAsWideAsTheBox)
{
    QWidget host;
    auto *box = new ComboBox(QStringLiteral("#000000"), QStringLiteral("#00a3ec"));
    // The host owns the box from here on. The parent is set before host.show(), because a child
    // added to a window already shown stays hidden until it is shown itself.
    box->setParent(&host);
    box->addItems({QStringLiteral("a rather long entry that needs more room than the box has"),
                   QStringLiteral("short")});
    box->setFixedSize(200, 32);
    box->move(30, 40);
    host.resize(400, 300);
    host.move(100, 100);
    host.show();

    QWidget *frame = box->popupFrame();
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(frame->testAttribute(Qt::WA_TranslucentBackground));
    box->showPopup();
    ASSERT_TRUE(frame->isVisible());
    // The frame is a window of its own, so its place is compared in screen coordinates. With the
    // host's contents at (100, 100) and the box at (30, 40), the expected corner is (130, 174):
    // 100 + 40 + 32 + 2 down.
    EXPECT_EQ(frame->pos(), box->mapToGlobal(QPoint(0, 32 + 2)));
    EXPECT_EQ(frame->width(), 200);
    saveShot(frame, QStringLiteral("toolkit-combopopup"));

    // A wheel over the open popup's frame goes no further.
    const int current = box->currentIndex();
    // A delta of -120 is one notch downwards. The first of two entries is current, so a wheel that
    // reached the box could move it to the second.
    QWheelEvent wheel(QPointF(5, 5), QPointF(frame->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_TRUE(QApplication::sendEvent(frame, &wheel));
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_EQ(box->currentIndex(), current);
    box->hidePopup();
}

TEST_F(Lists, DelegatePaintsSelectedRowsWhiteOnBlue)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("M")));
    ItemDelegate delegate;
    for (bool selected : {true, false}) {
        QImage img(100, 24, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter painter(&img);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 100, 24);
        option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.palette = QApplication::palette();
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();

        const QColor fill(selected ? Style::mainBGPressColor() : Style::windowBGColor());
        // x = 95 lies right of the short text and inside the rounded corner, so this pixel shows
        // the bare fill.
        EXPECT_EQ(img.pixelColor(95, 12), fill) << selected;
        EXPECT_LT(img.pixelColor(0, 0).alpha(), 255) << "rounded corner";
        // The text is drawn in the row's pen colour.
        const QColor pen(selected ? QStringLiteral("#ffffff") : QStringLiteral("#333333"));
        bool found = false;
        for (int x = 0; x < 60 && !found; ++x)
            for (int y = 0; y < 24 && !found; ++y)
                found = img.pixelColor(x, y) == pen;
        EXPECT_TRUE(found) << selected;
    }
}

TEST_F(Lists, MasksRoundOnlyTheLowerCorners)
{
    struct Case {
        const char *name;
        QWidget *widget;
        int radius;
    };
    ListWgt list(QStringLiteral("#ffffff"), 6);
    Menu menu(QStringLiteral("File"));
    for (const Case &c : {Case{"list", &list, 6}, Case{"menu", &menu, 5}}) {
        c.widget->resize(100, 50);
        // A hidden widget gets its resize event when it is shown, so the mask is read after
        // show().
        c.widget->show();
        const QRegion mask = c.widget->mask();
        // An empty region contains no point, so the two checks for rounded corners would pass
        // without any mask.
        ASSERT_FALSE(mask.isEmpty()) << c.name;
        EXPECT_TRUE(mask.contains(QPoint(0, 0))) << c.name << ": square upper corners";
        EXPECT_TRUE(mask.contains(QPoint(99, 0))) << c.name;
        EXPECT_FALSE(mask.contains(QPoint(0, 49))) << c.name << ": rounded lower corners";
        EXPECT_FALSE(mask.contains(QPoint(99, 49))) << c.name;
        EXPECT_TRUE(mask.contains(QPoint(c.radius, 49))) << c.name;
        EXPECT_TRUE(mask.contains(QPoint(50, 25))) << c.name;
        c.widget->hide();
    }
    EXPECT_EQ(list.radius(), 6);
}

} // namespace
