// The slice panel's and the material popups' rules: print time texts, the
// task buttons, duplicate names, thickness orders and popup heights.

#include "SliceRules.h"

#include <gtest/gtest.h>

using namespace sliceRules;

// Checks the pure functions behind the slice panel, the material popups and the slicing queue by
// feeding them fixed inputs and comparing the results. No widget, settings file or shared state is
// involved, so the tests can run in whatever order. Many expected numbers are products with a font
// scale of 0.75, 1.0 or 1.3, cut to whole pixels.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(SliceRules, PrintTimeRoundsUpToWholeMinutes)
{
    // Rounding up comes before the split into hours: 3541 s is 59.02 min, becomes 60 and reads
    // "1h0min", and 3661 s becomes 62 min, "1h2min". Hours are not carried into days, so 90000 s
    // stays at 25h.
    const std::pair<uint64_t, const char*> cases[] = {{0, "0min"},      {1, "1min"},      {60, "1min"},
                                                      {61, "2min"},     {3540, "59min"},  {3541, "1h0min"},
                                                      {3661, "1h2min"}, {90000, "25h0min"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(printTimeText(seconds), text) << seconds;
}

TEST(SliceRules, TaskButtonsFollowTicksUnlessSlicing)
{
    struct Case {
        bool slicing;
        int ticked;
        bool remove, save, send;
    };
    // Saving needs exactly one tick, while removing and sending work on several. Slicing turns off
    // all three whatever is ticked.
    const Case cases[] = {{false, 0, false, false, false}, {false, 1, true, true, true},
                          {false, 2, true, false, true},   {false, 5, true, false, true},
                          {true, 1, false, false, false},  {true, 2, false, false, false}};
    for (const Case& c : cases) {
        const TaskButtons b = taskButtons(c.slicing, c.ticked);
        EXPECT_EQ(b.remove, c.remove) << c.slicing << c.ticked;
        EXPECT_EQ(b.save, c.save) << c.slicing << c.ticked;
        EXPECT_EQ(b.send, c.send) << c.slicing << c.ticked;
    }
}

TEST(SliceRules, ListedNamesCompareTrimmedAndExactly)
{
    // Only the ends are trimmed: a doubled space inside a name or another letter case makes it a
    // different name.
    const std::vector<QString> names = {"Part", "two words"};
    EXPECT_TRUE(isListedName("Part", names));
    EXPECT_TRUE(isListedName("  Part \t", names));
    EXPECT_TRUE(isListedName(" two words ", names));
    EXPECT_FALSE(isListedName("part", names));
    EXPECT_FALSE(isListedName("two  words", names));
    EXPECT_FALSE(isListedName("", names));
}

TEST(SliceRules, ThicknessOrders)
{
    // Packages: numbers ascending, not text order; a text that is no number
    // counts as 0.
    EXPECT_EQ(packageThicknessRows({"25um", "100um", "50um"}), QStringList({"25um", "50um", "100um"}));
    // The row text is rebuilt from the number, so "xxum" appears as "0um".
    EXPECT_EQ(packageThicknessRows({"50um", "xxum"}), QStringList({"0um", "50um"}));
    // Custom thicknesses of the 6K model: by thickness, then variant.
    EXPECT_EQ(customThicknessRows6K({"50um-2", "50um", "25um-1", "100um", "50um-10"}),
              QStringList({"25um-1", "50um", "50um-2", "50um-10", "100um"}));
    const ThicknessInfo v = thicknessInfo("50um-2");
    EXPECT_EQ(v.thickness, 50);
    EXPECT_EQ(v.variant, 2);
    // A thickness without a "-n" part has variant 0, which puts it ahead of its numbered variants.
    EXPECT_EQ(thicknessInfo("50um").variant, 0);
    EXPECT_TRUE(compareThickness1(thicknessInfo("25um-9"), thicknessInfo("50um")));
    // Equal items must not compare as less, since std::sort needs a strict order.
    EXPECT_FALSE(compareThickness2(thicknessInfo("50um"), thicknessInfo("50um")));
}

TEST(SliceRules, PopupHeightIsWholeRowsUnderHalfTheMainWindow)
{
    // 5 x 32 = 160 is exactly half of 320, and a list that just reaches the limit is not cut.
    EXPECT_EQ(popupListHeight(5, 1.0, 320), 160);
    // Thirteen rows would take 540.8, over the limit of 500. The total 12 x 41.6 = 499.2 is cut
    // once, at the end.
    EXPECT_EQ(popupListHeight(30, 1.3, 1000), 499);   // 12 rows of 41.6
    EXPECT_EQ(popupListHeight(3, 0.75, 1000), 72);
    EXPECT_EQ(popupListHeight(0, 1.0, 1000), 0);
    EXPECT_EQ(popupListHeight(10, 1.0, 100), 32);     // one row of 32 fits under 50
}

TEST(SliceRules, QueueColumnsWidenOnlyForTheirTitles)
{
    using sliceRules::queueColumnWidths;
    const std::vector<int> narrow(8, 10);
    EXPECT_EQ(queueColumnWidths(1.0, narrow), (std::vector<int>{38, 64, 120, 120, 120, 120, 120, 120}));
    // The columns add up to 822 and the queue is 60 wider. At 1.3 they add up to 1068, again with
    // 60 on top, so that extra does not scale.
    EXPECT_EQ(sliceRules::queueWidth(queueColumnWidths(1.0, narrow)), 882);
    EXPECT_EQ(sliceRules::queueWidth(queueColumnWidths(1.3, narrow)), 1128);
    std::vector<int> wide = narrow;
    wide[0] = 50;   // "Select"
    wide[5] = 131;  // "Consumed Time"
    const std::vector<int> w = queueColumnWidths(1.0, wide);
    // A title gets 8 pixels beyond its text, 50 + 8 = 58 and 131 + 8 = 139. The column keeps its
    // scaled width when that is larger.
    EXPECT_EQ(w[0], 58);
    EXPECT_EQ(w[5], 139);
    EXPECT_EQ(w[6], 120);
}
