#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "GridMap.h"
#include "LinkOpenPoly.h"

using namespace bvslicer;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// An open polyline around three sides of a square of `side` um, leaving a gap
// of `gap` um between its ends on the fourth side.
Path cShape(long long side, long long gap)
{
    return {{0, gap}, {0, side}, {side, side}, {side, 0}, {0, 0}};
}

line_str_gap_t gap(int l1, int l2, bool s1, bool s2, float dist, float ratio)
{
    line_str_gap_t g;
    g.line1 = l1;
    g.line2 = l2;
    g.isStart1 = s1;
    g.isStart2 = s2;
    g.dist = dist;
    g.ratio = ratio;
    return g;
}

} // namespace

TEST(GridMap, CellsTruncateTowardZeroAndSearchNineCells)
{
    GridMap<int> grid(100);
    EXPECT_EQ(grid.cellOf(-99, 99).cx, 0);
    EXPECT_EQ(grid.cellOf(-100, 0).cx, -1);
    EXPECT_EQ(grid.cellOf(250, -250).cy, -2);

    grid.insert(0, 0, 1);
    grid.insert(150, 150, 2);  // cell (1, 1): neighbour of (0, 0)
    grid.insert(250, 0, 3);    // cell (2, 0): not a neighbour
    grid.insert(-150, 0, 4);   // cell (-1, 0)
    std::vector<int> near = grid.get_nearby(10, 10);
    std::sort(near.begin(), near.end());
    EXPECT_EQ(near, (std::vector<int>{1, 2, 4}));

    EXPECT_TRUE(grid.remove(150, 150, 2));
    EXPECT_FALSE(grid.remove(150, 150, 2));
    EXPECT_EQ(grid.get_nearby(10, 10).size(), 2u);
}

TEST(GridMap, SmallCellIsThePointItself)
{
    GridMap<int> grid(0);
    grid.insert(5, 5, 1);
    grid.insert(6, 4, 2);
    grid.insert(7, 5, 3);
    std::vector<int> near = grid.get_nearby(5, 5);
    std::sort(near.begin(), near.end());
    EXPECT_EQ(near, (std::vector<int>{1, 2}));
}

TEST(LineStrGap, OrderPrefersShortThenRelativeThenStartToEndThenLowIndices)
{
    struct Case {
        line_str_gap_t better;
        line_str_gap_t worse;
    };
    const Case cases[] = {
        {gap(5, 5, true, true, 1.0f, 0.9f), gap(0, 0, true, false, 2.0f, 0.1f)},  // distance first
        {gap(5, 5, true, true, 1.0f, 0.1f), gap(0, 0, true, false, 1.0f, 0.2f)},  // then ratio
        {gap(5, 5, true, false, 1.0f, 0.1f), gap(0, 0, true, true, 1.0f, 0.1f)}, // start to end
        {gap(1, 0, true, false, 1.0f, 0.1f), gap(2, 0, true, false, 1.0f, 0.1f)}, // line1
        {gap(2, 0, true, false, 1.0f, 0.1f), gap(2, 1, true, false, 1.0f, 0.1f)}, // line2
        {gap(2, 1, false, true, 1.0f, 0.1f), gap(2, 1, true, false, 1.0f, 0.1f)}, // isStart1 false
        {gap(2, 1, true, false, 1.0f, 0.1f), gap(2, 1, true, true, 1.0f, 0.1f)},  // kind before isStart2
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.worse < c.better);
        EXPECT_FALSE(c.better < c.worse);
    }
    const line_str_gap_t g = gap(1, 1, true, false, 1.0f, 0.5f);
    EXPECT_FALSE(g < g);
}

TEST(LinkOpenPoly, CoincidentEndsJoinEndToStartOfTheHigherIndex)
{
    // p -> q -> r and r -> p: both zero gaps tie up to isStart1, where the
    // gap from polyline 1's end wins.
    const IntPoint p(0, 0), q(1000, 0), r(0, 1000);
    Paths input = {{p, q, r}, {r, p}};
    Paths unlinked;
    LinkOpenPoly link;
    const Paths closed = link.link_open_polys(input, unlinked, 0.0f, 0.0f);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], (Path{r, p, p, q}));
    EXPECT_TRUE(unlinked.empty());
}

TEST(LinkOpenPoly, SmallGapClosesWithinRatioAndStaysOpenAbove)
{
    // Open length 1000 um, ends 30 um apart: ratio = 30 / 2030 = 0.01478.
    const Path line = {{0, 0}, {0, 485}, {30, 485}, {30, 0}};
    struct Case {
        float maxRatio;
        bool closes;
    };
    for (const Case c : {Case{0.05f, true}, Case{0.015f, true}, Case{0.0147f, false}, Case{0.01f, false}}) {
        SCOPED_TRACE(c.maxRatio);
        Paths open = {line};
        LinkOpenPoly link;
        const Paths closed = link.link_open_polys(open, open, 50.0f, c.maxRatio);
        ASSERT_EQ(closed.size(), c.closes ? 1u : 0u);
        ASSERT_EQ(open.size(), c.closes ? 0u : 1u);
        // Closed, the gap becomes the closing edge and no point is repeated.
        EXPECT_EQ(c.closes ? closed[0] : open[0], line);
    }
}

TEST(LinkOpenPoly, GapOfExactlyTheLimitQualifiesOneMoreDoesNot)
{
    for (long long gapUm : {40LL, 41LL}) {
        Paths open = {cShape(10000, gapUm)};
        LinkOpenPoly link;
        const Paths closed = link.link_open_polys(open, open, 40.0f, 1.0f);
        EXPECT_EQ(closed.size(), gapUm == 40 ? 1u : 0u) << gapUm;
    }
}

TEST(LinkOpenPoly, ThreeRunsChainIntoOneContourAcrossGaps)
{
    // A square split into three open runs with small gaps between them,
    // one run backwards: joins must reverse it.
    const Paths runs = {
        {{0, 0}, {1000, 0}},                          // bottom
        {{1000, 1000}, {1000, 10}},                    // right side, backwards, 10 um short
        {{1005, 1000}, {0, 1000}, {0, 20}},            // top and left, 5 and 20 um gaps
    };
    Paths open = runs;
    LinkOpenPoly link;
    const Paths closed = link.link_open_polys(open, open, 50.0f, 0.5f);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(open.empty());
    // Every input point appears once in the contour.
    EXPECT_EQ(closed[0].size(), 7u);
    for (const Path& run : runs)
        for (const IntPoint& pt : run)
            EXPECT_NE(std::find(closed[0].begin(), closed[0].end(), pt), closed[0].end());
}

TEST(LinkOpenPoly, BestGapWinsWhenThreeEndsMeet)
{
    // Three polylines end near one point; the two closest ends join first and
    // the third stays open.
    const Paths input = {
        {{-1000, 0}, {0, 0}},     // end at (0, 0)
        {{3, 0}, {1000, 0}},      // start 3 um away
        {{0, 20}, {0, 1000}},     // start 20 um away
    };
    Paths unlinked;
    LinkOpenPoly link;
    const Paths closed = link.link_open_polys(input, unlinked, 25.0f, 1.0f);
    EXPECT_TRUE(closed.empty());
    ASSERT_EQ(unlinked.size(), 2u);
    // Polyline 2 stays as it was; the joined line runs from -1000 to 1000.
    EXPECT_EQ(unlinked[0], input[2]);
    EXPECT_EQ(unlinked[1], (Path{{-1000, 0}, {0, 0}, {3, 0}, {1000, 0}}));
}

TEST(LinkOpenPoly, TwoStartsAndTwoEndsReverseTheShorterLine)
{
    struct Case {
        Paths input;
        Path expected;
    };
    const Case cases[] = {
        // Two starts meet: shorter one reversed first.
        {{{{0, 0}, {100, 0}}, {{0, 5}, {0, 500}}}, {{100, 0}, {0, 0}, {0, 5}, {0, 500}}},
        // Two ends meet: longer one first, shorter reversed after it.
        {{{{100, 0}, {0, 0}}, {{0, 500}, {0, 5}}}, {{0, 500}, {0, 5}, {0, 0}, {100, 0}}},
    };
    for (const Case& c : cases) {
        Paths unlinked;
        LinkOpenPoly link;
        const Paths closed = link.link_open_polys(c.input, unlinked, 10.0f, 1.0f);
        EXPECT_TRUE(closed.empty());
        ASSERT_EQ(unlinked.size(), 1u);
        EXPECT_EQ(unlinked[0], c.expected);
    }
}

TEST(LinkOpenPoly, AlreadyClosedInputIsHandedOutAndGridIsRebuiltPerRun)
{
    LinkOpenPoly link;
    Paths unlinked;
    const Paths closed = link.link_open_polys({{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}, unlinked, 0.0f, 0.0f);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].size(), 3u);
    // A second run on the same object sees nothing of the first.
    Paths open = {cShape(1000, 10)};
    EXPECT_EQ(link.link_open_polys(open, open, 0.0f, 0.0f).size(), 0u);
    EXPECT_EQ(open.size(), 1u);
    EXPECT_EQ(link.link_open_polys(open, open, 10.0f, 1.0f).size(), 1u);
    EXPECT_TRUE(open.empty());
}
