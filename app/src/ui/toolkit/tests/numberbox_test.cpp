// Number fields as the user types into them: an entry is read whole when
// editing ends; what cannot be read leaves the last value and says so,
// instead of losing keystrokes and reading what is left.
#include "NumberBox.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace {

struct Entry {
    const char* name;
    double lowest, highest;
    const char* typed;
    double expected;  // the value after editing ends
    bool refused;     // the user is told the entry was not read
};

class NumberEntry : public ::testing::TestWithParam<Entry> {};

TEST_P(NumberEntry, IsReadWholeOrKeepsTheLastValueAndSaysSo)
{
    ensureToolkitApp();
    const Entry& e = GetParam();
    NumberBox box;
    box.setRange(e.lowest, e.highest);
    box.setDecimals(2);
    box.setValue(12.0);
    box.show();
    QApplication::setActiveWindow(&box);
    box.setFocus();
    box.selectAll();
    QTest::keyClicks(&box, QString::fromLatin1(e.typed));
    // Nothing typed is dropped on the way.
    EXPECT_TRUE(box.text().contains(QString::fromLatin1(e.typed))) << box.text().toStdString();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.value(), e.expected);
    EXPECT_EQ(!box.lastRefusal().isEmpty(), e.refused) << box.lastRefusal().toStdString();
    if (e.refused) {
        EXPECT_TRUE(box.lastRefusal().contains(QString::fromLatin1(e.typed)));
        EXPECT_TRUE(box.lastRefusal().contains(QStringLiteral("12.00")));
        EXPECT_EQ(box.text(), QStringLiteral("12.00"));
    }
}

const Entry kEntries[] = {
    {"Plain", -9999, 9999, "45.5", 45.5, false},
    {"Negative", -9999, 9999, "-3", -3.0, false},
    {"Exponent", -9999, 9999, "1e308", 12.0, true},
    {"LettersFirst", -9999, 9999, "zz999999", 12.0, true},
    {"PastTheRange", -9999, 9999, "99999", 12.0, true},
    {"AngleOver360", -360, 360, "400", 12.0, true},
    {"Words", 0, 100, "ten", 12.0, true},
    {"TwoPoints", 0, 100, "1.2.3", 12.0, true},
};

INSTANTIATE_TEST_SUITE_P(Typed, NumberEntry, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<Entry>& i) { return std::string(i.param.name); });

}  // namespace
