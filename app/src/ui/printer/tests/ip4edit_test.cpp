// The address and port editor: typing flows from field to field, the arrow,
// Home and End keys cross fields, texts of the wrong shape change nothing and
// an emptied field becomes 0.
#include "Ip4Edit.h"
#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Editor {
    bool app = (ensureToolkitApp(), true);
    QWidget window;
    Ip4Edit* edit;
    explicit Editor(bool ipOnly = false)
    {
        edit = new Ip4Edit("", "", ipOnly, &window);
        window.show();
    }
    QWidget* focused() { return window.focusWidget(); }
    int focusedField()
    {
        for (int i = 0; i < 5; ++i)
            if (focused() == edit->field(i))
                return i;
        return -1;
    }
    // Keys go where the focus is, as the user's would.
    void type(const QString& keys)
    {
        for (QChar c : keys)
            QTest::keyClick(focused(), c.toLatin1());
    }
    void key(Qt::Key k) { QTest::keyClick(focused(), k); }
    QString fieldText(int i) { return edit->field(i)->QLineEdit::text(); }
};

} // namespace

TEST(Ip4Edit, TypingMovesOnWhenAFieldIsFull)
{
    struct Row { const char* keys; const char* first; int focus; const char* second; };
    const Row rows[] = {
        {"192.", "192", 1, ""},     // full at three digits; the period that follows is swallowed
        {"192.168", "192", 2, "168"}, // and on again
        {"25", "25", 0, ""},        // 25 can still take a digit
        {"253", "253", 1, ""},
        {"26", "26", 1, ""},        // 26 cannot: moves on at once
        {"3", "3", 0, ""},
        {"1.", "1", 1, ""},         // a period moves on
        {".", "", 0, ""},           // not from an empty field
        {"1.2", "1", 1, "2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keys);
        Editor e;
        e.edit->field(0)->curInHead();
        e.type(r.keys);
        EXPECT_EQ(e.fieldText(0), r.first);
        EXPECT_EQ(e.focusedField(), r.focus);
        EXPECT_EQ(e.fieldText(1), r.second);
    }
}

TEST(Ip4Edit, PortFieldIsCompleteAbove6553)
{
    for (const char* keys : {"6553", "6554", "65535"}) {
        SCOPED_TRACE(keys);
        Editor e;
        QSignalSpy finished(e.edit->field(4), &_Ip4PartEdit::textFinished);
        e.edit->field(4)->curInHead();
        e.type(keys);
        EXPECT_EQ(finished.count(), QString(keys) == "6553" ? 0 : 1);
        EXPECT_EQ(e.focusedField(), 4); // nothing follows the port
        EXPECT_EQ(e.fieldText(4), keys);
    }
}

TEST(Ip4Edit, ArrowsHomeAndEndCrossFields)
{
    Editor e;
    e.edit->setText("10.0.0.5:8899");
    e.edit->field(2)->curInHead();
    e.key(Qt::Key_Left);
    EXPECT_EQ(e.focusedField(), 1);
    EXPECT_EQ(e.edit->field(1)->cursorPosition(), 1);
    e.key(Qt::Key_Right);
    EXPECT_EQ(e.focusedField(), 2);
    EXPECT_EQ(e.edit->field(2)->cursorPosition(), 0);
    e.key(Qt::Key_Home);
    EXPECT_EQ(e.focusedField(), 0);
    EXPECT_EQ(e.edit->field(0)->cursorPosition(), 0);
    e.key(Qt::Key_Left); // nothing before the first field
    EXPECT_EQ(e.focusedField(), 0);
    e.edit->field(1)->curInHead();
    e.key(Qt::Key_End);
    EXPECT_EQ(e.focusedField(), 4);
    EXPECT_EQ(e.edit->field(4)->cursorPosition(), 4);
    e.key(Qt::Key_Right); // nothing after the port
    EXPECT_EQ(e.focusedField(), 4);
}

TEST(Ip4Edit, TextsOfTheWrongShapeChangeNothing)
{
    Editor e;
    e.edit->setText("10.0.0.5:8899");
    EXPECT_EQ(e.edit->text(), "10.0.0.5:8899");
    EXPECT_EQ(e.edit->ip(), "10.0.0.5");
    EXPECT_EQ(e.edit->port(), "8899");
    for (const char* wrong : {"10.0.0.5", "10.0.0:8899", "1.2.3.4:5:6", ""})
        e.edit->setText(wrong);
    e.edit->setIp("10.0.0");
    EXPECT_EQ(e.edit->text(), "10.0.0.5:8899");
    e.edit->setIp("300.1.2.3"); // the field that cannot take its part keeps its text
    EXPECT_EQ(e.edit->text(), "10.1.2.3:8899");
    e.edit->setPort("70000");
    e.edit->setPort("abc");
    EXPECT_EQ(e.edit->port(), "8899");
    e.edit->field(2)->QLineEdit::setText("");
    EXPECT_EQ(e.edit->ip(), "10.1..3"); // as the fields stand
}

TEST(Ip4Edit, EmptiedFieldBecomesZero)
{
    Editor e;
    e.edit->setText("10.0.0.5:8899");
    e.edit->field(1)->curInLast();
    e.key(Qt::Key_Backspace);
    EXPECT_EQ(e.fieldText(1), "");
    e.key(Qt::Key_Return);
    EXPECT_EQ(e.fieldText(1), "0");

    const IntValidator v(0, 255);
    const std::pair<QString, QString> rows[] = {{"", "0"}, {"abc", "0"}, {"999", "255"}, {"-4", "0"}, {"17", "17"}};
    for (const auto& r : rows) {
        QString t = r.first;
        v.fixup(t);
        EXPECT_EQ(t, r.second) << r.first.toStdString();
    }
}

TEST(Ip4Edit, AddressOnlyModeHidesThePort)
{
    Editor e(true);
    EXPECT_TRUE(e.edit->field(4)->isHidden());
    EXPECT_TRUE(e.edit->field(3)->styleSheet().contains("border-right: 1px solid"));
    Editor full;
    EXPECT_FALSE(full.edit->field(4)->isHidden());
    EXPECT_TRUE(full.edit->field(3)->styleSheet().contains("border-right: 0px solid"));
    EXPECT_TRUE(full.edit->field(4)->styleSheet().contains("border-right: 1px solid"));
    EXPECT_TRUE(full.edit->field(0)->styleSheet().contains("border-left: 1px solid"));
    EXPECT_EQ(full.edit->field(0)->maximumWidth(), 40);
    EXPECT_EQ(full.edit->field(4)->maximumWidth(), 64);
}
