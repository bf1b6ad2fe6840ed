// Message boxes: result codes of every way to end a box, which buttons and
// icons show, body widths per font level, the table box and the responder
// that answers boxes without a modal loop.
#include "MsgDlg.h"
#include "TableMsgDlg.h"
#include "TextMgr.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>

namespace {

// Runs the message boxes through their static calls and checks what each call returns and what the
// open box looks like. Real boxes go through runBox, which registers an action for the next modal
// window and then makes the blocking call; the action inspects the box and ends it, and the call's
// code comes back. Where only the request matters, a ScopedMsgResponder receives a MsgRequest and
// supplies the code without a box. The font level is shared by the tests: the fixture sets level 1
// before each one, and a test that changes it sets 1 again at its end.
class MsgBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application must exist before any widget is made, so this comes before everything
        // else a test does.
        ensureToolkitApp();
        setTestFontLevel(1);
    }
};

// Shows a box through showMsg and lets action act on it once it is open.
template <typename Box>
int runBox(std::function<int()> show, std::function<void(Box *)> action)
{
    // Stays false when no modal opens or when the modal is of another type, so a test cannot pass
    // with its action skipped. The callback writes to it by reference and therefore has to run
    // before runBox returns.
    bool reached = false;
    // Registered before show() is called, because show() blocks until the box has ended and
    // nothing after it could still act on the open box.
    onNextModal([&](QWidget *modal) {
        Box *box = dynamic_cast<Box *>(modal);
        reached = box != nullptr;
        if (box)
            action(box);
        // A failed check inside the action may leave the box open: close it
        // so the test ends.
        if (modal->isVisible())
            modal->close();
    });
    const int code = show();
    EXPECT_TRUE(reached);
    return code;
}

// Uses the box with three buttons because it can give each of the codes 0, 1 and 2.
int question3Box(std::function<void(MsgDlg *)> action)
{
    return runBox<MsgDlg>([] { return MsgDlg::question3(nullptr, QStringLiteral("Tips"), QStringLiteral("Save?")); },
                          action);
}

// Each case opens a new box and ends it in one way. Escape, the title bar button and close() must
// all give 2, the same as the third button, so callers can treat a dismissed box as cancelled.
// These are not Qt's dialog codes: QDialog::Accepted is 1, while accept() here gives 0, like the
// first button.
TEST_F(MsgBoxes, EveryWayToEndABoxGivesItsCode)
{
    struct Case {
        const char *action;
        std::function<void(MsgDlg *)> act;
        int code;
    } cases[] = {
        {"Yes", [](MsgDlg *b) { b->firstButton()->click(); }, 0},
        {"No", [](MsgDlg *b) { b->secondButton()->click(); }, 1},
        {"Cancel", [](MsgDlg *b) { b->thirdButton()->click(); }, 2},
        {"Escape", [](MsgDlg *b) { QTest::keyClick(b, Qt::Key_Escape); }, 2},
        {"title bar close", [](MsgDlg *b) { b->titleBar()->closeButton()->click(); }, 2},
        {"window closed", [](MsgDlg *b) { b->close(); }, 2},
        {"accepted", [](MsgDlg *b) { b->accept(); }, 0},
        {"Return on the focused first button", [](MsgDlg *b) {
             // The key goes to the button and not to the box, so the button needs the focus first.
             b->firstButton()->setFocus();
             QTest::keyClick(b->firstButton(), Qt::Key_Return);
         }, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(question3Box(c.act), c.code) << c.action;
}

TEST_F(MsgBoxes, ButtonsAndIconShowOnlyWithTheirTexts)
{
    const int code = runBox<MsgDlg>(
        [] {
            // After title and text come the three button texts and the icon path. The second text
            // and the icon are left null, which leaves a gap between two visible buttons.
            return MsgDlg::showMsg(nullptr, QStringLiteral("Title"), QStringLiteral("Text"), QStringLiteral("A"),
                                   QString(), QStringLiteral("C"), QString());
        },
        [](MsgDlg *b) {
            EXPECT_EQ(b->windowTitle(), QStringLiteral("Title"));
            EXPECT_EQ(b->titleBar()->titleLabel()->text(), QStringLiteral("Title"));
            EXPECT_EQ(b->textLabel()->text(), QStringLiteral("Text"));
            EXPECT_TRUE(b->textLabel()->wordWrap());
            EXPECT_TRUE(b->firstButton()->isVisible());
            EXPECT_FALSE(b->secondButton()->isVisible());
            // Hiding the button is not enough here; it must be disabled as well.
            EXPECT_FALSE(b->secondButton()->isEnabled());
            EXPECT_TRUE(b->thirdButton()->isVisible());
            EXPECT_FALSE(b->iconLabel()->isVisible());
            // The first button is the rightmost one.
            EXPECT_GT(b->firstButton()->x(), b->thirdButton()->x());
            // Qt lets Return press a dialog's default button even when another widget has the
            // focus, so the first button must not be the default one.
            EXPECT_FALSE(b->firstButton()->isDefault());
            // The frame's buttons take no keyboard input, so the box's own push
            // buttons get it when the box opens.
            EXPECT_EQ(b->titleBar()->closeButton()->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(b->titleBar()->maxButton()->focusPolicy(), Qt::NoFocus);
            b->thirdButton()->click();
        });
    // Two buttons show, yet the code is 2: it follows the button's own place among the three, not
    // its position among the visible ones.
    EXPECT_EQ(code, 2);

    // The opposite case: no button text at all, but an icon path. The returned code is not
    // checked.
    runBox<MsgDlg>(
        [] { return MsgDlg::showMsg(nullptr, {}, {}, QString(), QString(), QString(), QStringLiteral(":/msg-complete")); },
        [](MsgDlg *b) {
            EXPECT_TRUE(b->firstButton()->isVisible()) << "the first button shows even without text";
            EXPECT_TRUE(b->iconLabel()->isVisible());
            EXPECT_EQ(b->iconLabel()->size(), QSize(64, 64));
            b->accept();
        });
}

TEST_F(MsgBoxes, BodyWidthFollowsTheFontLevel)
{
    // Body widths in pixels, indexed by font level. Each minimum is half the maximum, rounded
    // down: 375 gives 187.
    const int maxWidth[] = {375, 500, 650};
    const int minWidth[] = {187, 250, 325};
    // 30 characters repeated 20 times make 600, too long for one line at any of the three widths.
    const QString longText = QString(QStringLiteral("a long message that must wrap ")).repeated(20);
    for (int level = 0; level < 3; ++level) {
        setTestFontLevel(level);
        runBox<MsgDlg>([&] { return MsgDlg::question(nullptr, QStringLiteral("T"), longText); },
                       [&](MsgDlg *b) {
                           // The shadow margin of 10 px lies on both sides.
                           EXPECT_EQ(b->maximumWidth(), maxWidth[level] + 20) << level;
                           EXPECT_EQ(b->minimumWidth(), minWidth[level] + 20) << level;
                           // The real width is held to the figure without the margins: at most 375
                           // at level 0, where the maximum checked above is 395.
                           EXPECT_LE(b->width(), maxWidth[level]);
                           // The text has no line break of its own, so a label taller than two
                           // lines can only come from wrapping.
                           EXPECT_GT(b->textLabel()->height(), 2 * b->textLabel()->fontMetrics().height())
                               << "the text wraps";
                           if (level == 1)
                               saveShot(b, QStringLiteral("toolkit-msgdlg"));
                           b->reject();
                       });
    }
    setTestFontLevel(1);
}

TEST_F(MsgBoxes, ShortcutsPassTheirButtonsAndIcons)
{
    // Looked up by number, as the expected button texts. The two literal checks below also pin the
    // language to English; yes and no are compared with the same lookup only.
    const QString ok = TextMgr::text(73), yes = TextMgr::text(264), no = TextMgr::text(265),
                  cancel = TextMgr::text(71);
    EXPECT_EQ(ok, QStringLiteral("OK"));
    EXPECT_EQ(cancel, QStringLiteral("Cancel"));
    struct Case {
        const char *name;
        // The calls without a result return -1 from their lambda, so that one function type fits
        // both kinds.
        std::function<int()> call;
        QString first, second, third;
        const char *icon;
        int expected; // what the call returns when the responder answers 1; -1: returns nothing
    } cases[] = {
        {"critical", [] { MsgDlg::critical(nullptr, "t", "x"); return -1; }, ok, {}, {}, ":/msg-warning", -1},
        {"information", [] { MsgDlg::information(nullptr, "t", "x"); return -1; }, ok, {}, {}, ":/msg-warning", -1},
        {"warning", [] { MsgDlg::warning(nullptr, "t", "x"); return -1; }, ok, {}, {}, ":/msg-warning", -1},
        {"complete", [] { MsgDlg::complete(nullptr, "t", "x"); return -1; }, ok, {}, {}, ":/msg-complete", -1},
        {"question", [] { return MsgDlg::question(nullptr, "t", "x"); }, yes, no, {}, ":/msg-question", 1},
        {"warning2", [] { return MsgDlg::warning2(nullptr, "t", "x"); }, yes, no, {}, ":/msg-warning", 1},
        {"question3", [] { return MsgDlg::question3(nullptr, "t", "x"); }, yes, no, cancel, ":/msg-question", 1},
    };
    for (const Case &c : cases) {
        // Declared before the responder that refers to it, so it outlives that responder. Both are
        // new in each round, which keeps the count below at one request per call.
        std::vector<MsgRequest> asked;
        ScopedMsgResponder answer([&](const MsgRequest &r) {
            asked.push_back(r);
            return 1;
        });
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // Must stop the test on failure, since the lines below read asked[0].
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].title, QStringLiteral("t"));
        EXPECT_EQ(asked[0].text, QStringLiteral("x"));
        EXPECT_EQ(asked[0].firstText, c.first) << c.name;
        EXPECT_EQ(asked[0].secondText, c.second) << c.name;
        EXPECT_EQ(asked[0].thirdText, c.third) << c.name;
        EXPECT_EQ(asked[0].iconPath, QLatin1String(c.icon)) << c.name;
        // A path that names no resource gives a null pixmap of size 0 x 0, so this also proves
        // that the icon can be loaded.
        EXPECT_EQ(QPixmap(asked[0].iconPath).size(), QSize(64, 64)) << c.name;
    }
    EXPECT_FALSE(MsgDlg::responder()) << "the scope removed the responder";
}

TEST_F(MsgBoxes, RespondersNestAndRestore)
{
    ScopedMsgResponder outer([](const MsgRequest &) { return 0; });
    {
        ScopedMsgResponder inner([](const MsgRequest &) { return 2; });
        EXPECT_EQ(MsgDlg::question(nullptr, "t", "x"), 2);
    }
    EXPECT_EQ(MsgDlg::question(nullptr, "t", "x"), 0);
    // Counts hidden windows too, so a top-level widget left alive by an earlier test in the same
    // process would fail this line.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0) << "no box was built";
}

TEST_F(MsgBoxes, TableBoxListsRowsSortedByKey)
{
    // Given in reverse order on purpose; the map sorts by key, so task-a is expected first.
    const std::map<QString, QString> rows = {{"task-b", "Printer 2"}, {"task-a", "Printer 1"}};
    runBox<TableMsgDlg>(
        [&] {
            TableMsgDlg::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("These tasks failed:"), rows);
            return 0;
        },
        [](TableMsgDlg *b) {
            QTableWidget *t = b->table();
            EXPECT_TRUE(t->isVisible());
            // Three rows are the heading and two entries. On failure ASSERT leaves just this
            // lambda; runBox then closes the box that is still open.
            ASSERT_EQ(t->rowCount(), 3);
            EXPECT_EQ(t->item(0, 0)->text(), TextMgr::text(123));
            EXPECT_EQ(t->item(0, 1)->text(), TextMgr::text(413));
            EXPECT_EQ(t->item(0, 0)->background().color(), QColor(237, 237, 237));
            EXPECT_EQ(t->item(1, 0)->text(), QStringLiteral("task-a"));
            EXPECT_EQ(t->item(1, 1)->text(), QStringLiteral("Printer 1"));
            EXPECT_EQ(t->item(2, 0)->text(), QStringLiteral("task-b"));
            // Starts at 1 because row 0 is the heading, an ordinary table row with its own look.
            for (int row = 1; row < 3; ++row)
                for (int col = 0; col < 2; ++col) {
                    QTableWidgetItem *item = t->item(row, col);
                    EXPECT_EQ(item->foreground().color(), QColor(0xF7, 0x65, 0x60));
                    EXPECT_EQ(item->toolTip(), item->text());
                    EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
                    EXPECT_FALSE(item->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEditable));
                }
            EXPECT_FALSE(b->secondButton()->isVisible());
            // The sum of the rows plus the frame at top and bottom: no empty strip below the last
            // row and no row cut off.
            EXPECT_EQ(t->height(), t->rowHeight(0) + t->rowHeight(1) + t->rowHeight(2) + 2 * t->frameWidth())
                << "the table fits its rows";
            saveShot(b, QStringLiteral("toolkit-tablemsgdlg"));
            b->firstButton()->click();
        });

    const int code = runBox<TableMsgDlg>(
        [] {
            return TableMsgDlg::showMsg(nullptr, "t", "x", "A", "B", QString(), QString(), {});
        },
        [](TableMsgDlg *b) {
            EXPECT_FALSE(b->table()->isVisible()) << "no rows: no table, no heading";
            EXPECT_EQ(b->table()->rowCount(), 0);
            b->secondButton()->click();
        });
    EXPECT_EQ(code, 1);

    std::map<QString, QString> seen;
    // Installed only now, because with a responder in place the two calls above would have opened
    // no box for runBox to reach.
    ScopedMsgResponder answer([&](const MsgRequest &r) {
        seen = r.rows;
        return 0;
    });
    TableMsgDlg::warning(nullptr, "t", "x", rows);
    EXPECT_EQ(seen, rows);
}

// The failed-send table shows every name whole, at the default font size
// and at the largest one.
TEST_F(MsgBoxes, TableBoxColumnsFitTheirTexts)
{
    const std::map<QString, QString> rows = {{"dental_arch_upper_v3.dqz", "Lirra Ultra S"},
                                             {"ring.dqz", "Lirra Ultra"}};
    // The application font is shared by the whole process, so it is kept here and put back after
    // the loop.
    const QFont kept = QApplication::font();
    // Pairs of font level and pixel size. The test sets both itself.
    for (const auto &[level, pixels] : {std::pair<int, int>{1, 16}, {2, 21}}) {
        setTestFontLevel(level);
        QFont font = kept;
        font.setPixelSize(pixels);
        QApplication::setFont(font);
        runBox<TableMsgDlg>(
            [&] {
                TableMsgDlg::warning(nullptr, QStringLiteral("Send Task"), QStringLiteral("These tasks failed:"), rows);
                return 0;
            },
            [&](TableMsgDlg *b) {
                QTableWidget *t = b->table();
                const QFontMetrics fm(t->font());
                // Row 0 is included, so the heading texts have to fit as well. Each text needs 2
                // px to spare in its column.
                for (int row = 0; row < t->rowCount(); ++row)
                    for (int col = 0; col < 2; ++col)
                        EXPECT_LE(fm.horizontalAdvance(t->item(row, col)->text()) + 2, t->columnWidth(col))
                            << "level " << level << ": " << t->item(row, col)->text().toStdString();
                // Wide columns must not push the table past its visible area; 1 px of tolerance is
                // allowed.
                EXPECT_LE(t->columnWidth(0) + t->columnWidth(1), t->viewport()->width() + 1) << level;
                saveShot(b, QStringLiteral("toolkit-tablemsgdlg-level%1").arg(level));
                b->firstButton()->click();
            });
    }
    QApplication::setFont(kept);
    setTestFontLevel(1);
}

} // namespace
