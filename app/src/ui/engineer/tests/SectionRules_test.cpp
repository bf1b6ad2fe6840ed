// The section rules without a window: the check and its order, balance and
// cycle time at their edges, overlap, the list rules, the linked limits, the
// automatic second-descent distance, the table helpers and the dialog's
// size and placement for given screens.
#include "DlgPlacement.h"
#include "SectionRules.h"

#include "support/SectionFixtures.h"
#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using bvslicer::ref_dlp_section_t;

namespace {

// Builds sections in memory, changes a few fields and compares the results of the rule functions
// with hand-worked numbers. At the centre is checkSection: it applies the balance, cycle time and
// overlap rules that other tests call directly and returns the first fault it meets, which
// sectionFaultText turns into a message. Layers count from 0 in the data and from 1 in the
// messages. A skip index of -1 means that no section of the list is being replaced. The tests
// share nothing but the application object that SetUp ensures, so each builds its own sections.
class SectionRules : public ::testing::Test {
protected:
    void SetUp() override { ensureToolkitApp(); }
};

// The balance is both lifts minus both descents minus the layer height. The defaults must give
// exactly 0.0, while the cycle time is a repeating decimal and needs a tolerance.
TEST_F(SectionRules, DefaultsBalanceAndTakeNineSecondsAndAreAccepted)
{
    const auto s = defaultSection(0, 0);
    EXPECT_EQ(liftBalance(*s), 0.0);
    EXPECT_NEAR(cycleTime(*s), 9.9333333, 1e-6);
    EXPECT_EQ(checkSection(*s, {}, -1), SectionFault::None);
    EXPECT_EQ(sectionFaultText(SectionFault::None, *s), QString());
}

// Both ends of the range are accepted. Not-a-number must be refused as well: a rule written as
// "refuse below 0 or above 0.001" would let it through, since comparisons with it are false.
TEST_F(SectionRules, BalanceAcceptsZeroToOneMicronStep)
{
    struct Case {
        double balance;
        bool accepted;
    } const cases[] = {
        {0.0, true}, {0.0005, true}, {0.001, true}, {0.0011, false},
        {0.002, false}, {-0.0001, false}, {-0.001, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(balanceAccepted(c.balance), c.accepted) << c.balance;
}

TEST_F(SectionRules, ExactDecimalBalanceIsNotRefusedForDoubleRounding)
{
    // 3 + 6.1 = (5 + 4.05) + 0.05 exactly, but in doubles the difference is
    // about -1.8e-15; a plain "d < 0" refused this section.
    auto s = defaultSection(0, 0);
    s->slowLift.dist = 3;
    s->fastLift.dist = 6.1;
    s->fastDrop.dist = 5;
    s->slowDrop.dist = 4.05;
    s->general.layerHeight = 0.05;
    // Makes sure the rounding error is really there. Were the balance 0 or more, the next check
    // would pass without exercising the tolerance.
    ASSERT_LT(liftBalance(*s), 0.0);
    EXPECT_EQ(checkSection(*s, {}, -1), SectionFault::None);

    // A real shortfall of a tenth of a micron step is still refused.
    s->slowDrop.dist = 4.0501;
    EXPECT_EQ(checkSection(*s, {}, -1), SectionFault::Balance);
}

// Exactly 5 s is accepted: 4 s of motion plus a wait of 1.0 s passes, plus 0.99 s does not. The
// accepted case also shows that equal distances and equal speeds break none of the later rules.
TEST_F(SectionRules, CycleTimeBelowFiveSecondsIsRefused)
{
    // Motions of 1 mm at 1 mm/s take 4 s; the first wait makes up the rest.
    auto s = defaultSection(0, 0);
    s->slowLift = {1, 50, 1};
    s->fastLift = {1, 50, 1};
    s->fastDrop = {1, 50, 1};
    s->slowDrop = {1, 50, 1};
    // With four equal distances the balance is 1 + 1 - 1 - 1 - 0 = 0. Any other layer height here
    // would bring up the balance fault before the cycle time is looked at.
    s->general.layerHeight = 0;
    s->projector.breatheTime = s->projector.settleTime = s->projector.baseTime = 0;
    struct Case {
        double wait;
        SectionFault fault;
    } const cases[] = {{0.99, SectionFault::CycleTime}, {1.0, SectionFault::None}, {0.0, SectionFault::CycleTime}};
    for (const Case &c : cases) {
        s->projector.releaseTime = c.wait;
        EXPECT_EQ(checkSection(*s, {}, -1), c.fault) << c.wait;
    }
    // A zero speed gives no number to compare: refused, not undefined.
    s->projector.releaseTime = 1.0;
    // With the distance zeroed too, distance over speed is 0/0, not-a-number. A nonzero distance
    // would give infinity, which is not below any limit.
    s->slowLift.speed = 0;
    s->slowLift.dist = 0;
    EXPECT_FALSE(cycleTimeAccepted(cycleTime(*s)));
}

// Some cases break two rules to pin the order. The first is also unbalanced yet reports the layer
// order, and the short cycle on layer 20 also overlaps the other section yet reports the cycle
// time. The two distance cases change a lift and a descent together, so the balance stays at zero
// and the later rule is reached.
TEST_F(SectionRules, RulesAreTriedInOrderWithTheirMessages)
{
    struct Case {
        const char *name;
        void (*change)(ref_dlp_section_t &);
        SectionFault fault;
        const char *text;
    } const cases[] = {
        {"end before start", [](ref_dlp_section_t &s) { s.general.firstLayer = 5; s.general.lastLayer = 4;
                                                         s.slowDrop.dist = 1; },
         SectionFault::LayerOrder, "Start Layer = 6 > End Layer  = 5"},
        {"unbalanced", [](ref_dlp_section_t &s) { s.slowDrop.dist = 2.8; s.projector.baseTime = 0; },
         SectionFault::Balance, "Lift and descent distances are not equal. + Layer Thickness"},
        {"short cycle", [](ref_dlp_section_t &s) { s.projector.baseTime = 0; s.projector.settleTime = 0;
                                                   s.slowLift.speed = s.slowDrop.speed = 4;
                                                   s.general.firstLayer = 20; s.general.lastLayer = 20; },
         SectionFault::CycleTime, "Cycle time less than or equal to 4s, please retry!"},
        {"overlap", [](ref_dlp_section_t &s) { s.general.firstLayer = 9; s.general.lastLayer = 19; },
         SectionFault::Overlap, "Repeating Layers"},
        {"first lift longer", [](ref_dlp_section_t &s) { s.slowLift.dist = 5.5; s.slowDrop.dist = 5.4; },
         SectionFault::LiftDistance, "First LiftDistance > Second LiftDistance"},
        {"second descent longer", [](ref_dlp_section_t &s) { s.fastLift.dist = 8; s.slowDrop.dist = 5.9; },
         SectionFault::DescentDistance, "First DescentDistance < Second DescentDistance"},
        {"first lift faster", [](ref_dlp_section_t &s) { s.slowLift.speed = 4.5; },
         SectionFault::LiftSpeed, "First LiftSpeed > Second LiftSpeed"},
        {"second descent faster", [](ref_dlp_section_t &s) { s.slowDrop.speed = 4.5; },
         SectionFault::DescentSpeed, "First DescentSpeed < Second DescentSpeed"},
    };
    // One section elsewhere covering layers 20 to 30 (counted from 0: 19 to 29).
    const RefSections others = sectionList({{19, 29}});
    for (const Case &c : cases) {
        // A fresh section for each case, because the changes would otherwise pile up and an
        // earlier fault would hide the expected one. The default range 0 to 0 stays clear of the
        // other section.
        auto s = defaultSection(0, 0);
        c.change(*s);
        const SectionFault fault = checkSection(*s, others, -1);
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(sectionFaultText(fault, *s), QString::fromUtf8(c.text)) << c.name;
    }
}

// Both ends of a range belong to it, so 9 to 19 and 19 to 29 share layer 19. The range 30 to 39
// exactly fills the gap between the two sections. Skipping works by list index: 19 to 29 is free
// when index 0 is skipped, but still collides with it when index 1 is.
TEST_F(SectionRules, OverlapCountsSharedLayersAndSkipsTheReplacedSection)
{
    const RefSections list = sectionList({{19, 29}, {40, kLayerToTheEnd}});
    struct Case {
        int first, last, skip;
        bool overlaps;
    } const cases[] = {
        {9, 19, -1, true},   // layers 10 to 20 against 20 to 30
        {9, 18, -1, false},  // 10 to 19
        {29, 35, -1, true},  // touching at the last layer
        {30, 39, -1, false},
        {100, 200, -1, true}, // a section to the end covers everything after it
        {19, 29, 0, false},   // replacing the section itself
        {19, 29, 1, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rangeOverlapsAny(c.first, c.last, list, c.skip), c.overlaps)
            << c.first << "-" << c.last << " skip " << c.skip;
}

// A list is continuous when each section starts one layer after the previous one ends, so a gap (9
// then 11) and an overlap (9 then 5) both fail. The first-layer rule looks only at whether the
// list starts at layer 0 and is independent of continuity. An empty list passes both.
TEST_F(SectionRules, ContinuityAndFirstLayerOfLists)
{
    struct Case {
        std::vector<std::pair<int, int>> ranges;
        bool continuous, firstValid;
    } const cases[] = {
        {{}, true, true},
        {{{0, 9}}, true, true},
        {{{0, 9}, {10, 19}, {20, kLayerToTheEnd}}, true, true},
        {{{0, 9}, {11, 19}}, false, true},
        {{{0, 9}, {5, 19}}, false, true},
        {{{1, 9}}, true, false},
        {{{1, 9}, {10, 12}}, true, false},
    };
    for (const Case &c : cases) {
        const RefSections list = sectionList(c.ranges);
        EXPECT_EQ(sectionsContinuous(list), c.continuous) << list.size();
        EXPECT_EQ(firstLayerValid(list), c.firstValid) << list.size();
    }
}

TEST_F(SectionRules, SortingOrdersByFirstLayer)
{
    RefSections list = sectionList({{20, 29}, {0, 9}, {10, 19}});
    sortSections(list);
    EXPECT_EQ(list[0]->general.firstLayer, 0);
    EXPECT_EQ(list[1]->general.firstLayer, 10);
    EXPECT_EQ(list[2]->general.firstLayer, 20);
}

// Each function takes the partner's value and returns the range left for the other field. The
// partners must stay strictly apart, by 0.001 for distances and 0.01 for speeds, and the fixed
// limits still apply.
TEST_F(SectionRules, LinkedLimits)
{
    auto eq = [](EditorRange r, double min, double max) {
        return std::fabs(r.min - min) < 1e-12 && std::fabs(r.max - max) < 1e-12;
    };
    EXPECT_TRUE(eq(firstLiftDistanceRange(5), 3, 4.999));
    EXPECT_TRUE(eq(firstLiftDistanceRange(8), 3, 7.999));
    // The lower limit is the larger of 5 and the first lift plus 0.001: a first lift of 4.5 leaves
    // 5, one of 6 raises it to 6.001.
    EXPECT_TRUE(eq(secondLiftDistanceRange(4.5), 5, 10));
    EXPECT_TRUE(eq(secondLiftDistanceRange(6), 6.001, 10));
    EXPECT_TRUE(eq(firstDescentDistanceRange(2.9), 5, 10));
    EXPECT_TRUE(eq(firstDescentDistanceRange(6), 6.001, 10));
    // Only the upper limit is linked here, so the function returns a single number and not a
    // range.
    EXPECT_NEAR(secondDescentDistanceMax(5), 4.999, 1e-12);
    // The upper limit is the smaller of 1.5 and the second speed minus 0.01: 4 leaves 1.5, while
    // 1.3 lowers it to 1.29. The descents mirror this, with the first one being the faster.
    EXPECT_TRUE(eq(firstLiftSpeedRange(4), 1, 1.5));
    EXPECT_TRUE(eq(firstLiftSpeedRange(1.3), 1, 1.29));
    EXPECT_TRUE(eq(secondLiftSpeedRange(1.0), 1.01, 4));
    EXPECT_TRUE(eq(secondLiftSpeedRange(1.4), 1.41, 4));
    EXPECT_TRUE(eq(firstDescentSpeedRange(1.5), 1.51, 4));
    EXPECT_TRUE(eq(secondDescentSpeedRange(4), 1, 1.5));
    EXPECT_TRUE(eq(secondDescentSpeedRange(1.3), 1, 1.29));
}

TEST_F(SectionRules, AutoSecondDescentAndTableHelpers)
{
    // This is the balance solved for the second descent: 3 + 5 - 5 - 0.1 = 2.9.
    EXPECT_NEAR(autoSecondDescentDistance(3, 5, 5, 0.1), 2.9, 1e-12);
    EXPECT_NEAR(autoSecondDescentDistance(3, 6.1, 5, 0.05), 4.05, 1e-12);

    // The index follows the thicknesses from the largest to the smallest. A value outside the list
    // gives -1 and is not moved to the nearest entry, even when it is off by only 1e-7.
    const double heights[] = {0.2, 0.175, 0.15, 0.125, 0.1, 0.075, 0.05, 0.025};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(layerThicknessIndex(heights[i]), i);
    EXPECT_EQ(layerThicknessIndex(0.06), -1);
    EXPECT_EQ(layerThicknessIndex(0.1000001), -1);

    // Text that holds no number gives 0 and no error, so a caller cannot tell it from a real zero.
    EXPECT_EQ(removeUnit(QStringLiteral("0.10mm")), 0.1);
    EXPECT_EQ(removeUnit(QStringLiteral("0.025mm")), 0.025);
    EXPECT_EQ(removeUnit(QString()), 0.0);
    EXPECT_EQ(removeUnit(QStringLiteral("abc")), 0.0);

    EXPECT_EQ(cellNumber(2.9, QStringLiteral("mm")), QStringLiteral("2.9mm"));
    EXPECT_EQ(cellNumber(7500, QStringLiteral("uw/cm2")), QStringLiteral("7500uw/cm2"));
    // Numbers are written with six significant digits, so 1234567 loses its last digit and
    // switches to exponent form.
    EXPECT_EQ(cellNumber(1.0 / 3, QStringLiteral("s")), QStringLiteral("0.333333s"));
    EXPECT_EQ(cellNumber(1234567, QStringLiteral("s")), QStringLiteral("1.23457e+06s"));

    // The result is the row offset of the pair below the three header rows, not the section's
    // index: row 6 is 3 rows below them, rounded down to the even 2, which is the second section.
    // Header rows and -1 give -1.
    const int rows[][2] = {{-1, -1}, {0, -1}, {2, -1}, {3, 0}, {4, 0}, {5, 2}, {6, 2}, {9, 6}};
    for (const auto &r : rows)
        EXPECT_EQ(pressedPair(r[0]), r[1]) << r[0];
}

// The height is limited by the available area (728) and not by the full screen (768). On the small
// screen level 1 keeps its 1326 because that fits in 1366, while level 2 comes out at 1306, 60
// less than the screen. The language changes the height at level 2 but not at level 0.
TEST_F(SectionRules, DialogSizeFollowsFontLevelAndScreen)
{
    const DlgScreen big{QSize(1920, 1200), QRect(0, 0, 1920, 1160)};
    const DlgScreen small{QSize(1366, 768), QRect(0, 0, 1366, 728)};
    struct Case {
        int level;
        bool chinese;
        const DlgScreen *screen;
        QSize size;
    } const cases[] = {
        {0, false, &big, QSize(994, 911)},
        {1, false, &big, QSize(1326, 932)},
        {2, false, &big, QSize(1723, 1016)},
        {2, true, &big, QSize(1723, 957)},
        {0, true, &big, QSize(994, 911)},
        {1, false, &small, QSize(1326, 728)},
        {2, false, &small, QSize(1306, 728)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(engineerDlgSize(c.level, c.chinese, *c.screen), c.size) << c.level << " " << c.chinese;
}

TEST_F(SectionRules, DialogPlacementCentresAndPinsEdgesThatDoNotFit)
{
    const QRect avail(0, 40, 1920, 1160);
    // Half the free space goes on each side: (1920 - 1326) / 2 = 297 across, and 40 + (1160 - 932)
    // / 2 = 154 down. The 40 is the top of the available area.
    EXPECT_EQ(engineerDlgPos(QSize(1326, 932), avail), QPoint(297, 154));
    // A height of 1300 exceeds 1160, so centring would put the title bar above the area. The top
    // edge is pinned instead, and each axis is decided on its own.
    EXPECT_EQ(engineerDlgPos(QSize(1326, 1300), avail), QPoint(297, 40));
    EXPECT_EQ(engineerDlgPos(QSize(2000, 932), avail), QPoint(0, 154));
    EXPECT_EQ(engineerDlgPos(QSize(2000, 1300), avail), QPoint(0, 40));
}

} // namespace
