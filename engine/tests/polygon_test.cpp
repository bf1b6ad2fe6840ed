// Integer polygon toolkit: measures, queries, trimming, booleans, offsets,
// splitting and contour simplification, checked against hand-computed
// answers and geometric properties.

#include "Polygon.h"
#include "support/PolygonFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

using namespace bvslicer;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using polyfix::holeAt;
using polyfix::shoelace;
using polyfix::squareAt;
using polyfix::totalShoelace;

namespace {

bool containsPoint(const Path& p, IntPoint q)
{
    return std::find(p.begin(), p.end(), q) != p.end();
}

} // namespace

// ---- measures ----

TEST(PolygonMeasures, EmptyBoxAndBoxOfPoints)
{
    // The empty box is inside out, with its minimum at the largest value and its maximum at the
    // smallest. Any first point then replaces both bounds without a special case.
    const AABB2i empty = Polygon::aabb(Paths{});
    EXPECT_EQ(empty.minX, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(empty.minY, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(empty.maxX, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(empty.maxY, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(empty.isEmpty());

    // The square spans -5..5 by 7..17 and the lone point stretches the box to x 100 and y -3, so
    // paths too short to enclose an area still count.
    const AABB2i box = Polygon::aabb(Paths{squareAt(-5, 7, 10), Path{{100, -3}}});
    EXPECT_EQ(box.minX, -5);
    EXPECT_EQ(box.minY, -3);
    EXPECT_EQ(box.maxX, 100);
    EXPECT_EQ(box.maxY, 17);
}

TEST(PolygonMeasures, BoxOverlapCountsTouching)
{
    const AABB2i a = Polygon::aabb(squareAt(0, 0, 10));
    // Bounds are inclusive: sharing the corner (10,10) is an overlap, while a gap of one unit in
    // the next check is not.
    EXPECT_TRUE(a.overlaps(Polygon::aabb(squareAt(10, 10, 5))));  // corner touch
    EXPECT_FALSE(a.overlaps(Polygon::aabb(squareAt(11, 0, 5))));
    EXPECT_FALSE(a.overlaps(AABB2i{}));
}

TEST(PolygonMeasures, SignedAreasAndLengths)
{
    // The sign follows the orientation: counter-clockwise contours are positive and clockwise ones
    // negative. This is what lets holes subtract in a plain sum.
    EXPECT_DOUBLE_EQ(Polygon::area(squareAt(0, 0, 100)), 10000.0);
    EXPECT_DOUBLE_EQ(Polygon::area(holeAt(0, 0, 100)), -10000.0);
    // A part: holes subtract.
    const Paths part{squareAt(0, 0, 100), holeAt(10, 10, 20)};
    EXPECT_DOUBLE_EQ(Polygon::area(part), 9600.0);
    // Parts are added up without being merged: 9600 + 100 = 9700, although the small square lies
    // on top of the first part.
    EXPECT_DOUBLE_EQ(Polygon::area(std::vector<Paths>{part, Paths{squareAt(0, 0, 10)}}), 9700.0);

    // The two segments measure 5 and 6. Closing adds the way back from (3,10) to (0,0), which is
    // the root of 9 + 100.
    const Path l{{0, 0}, {3, 4}, {3, 10}};
    EXPECT_DOUBLE_EQ(Polygon::length(l, false), 11.0);
    EXPECT_DOUBLE_EQ(Polygon::length(l, true), 11.0 + std::sqrt(9.0 + 100.0));
    EXPECT_DOUBLE_EQ(Polygon::length(Path{{5, 5}}, true), 0.0);
    EXPECT_DOUBLE_EQ(Polygon::length(Paths{l, squareAt(0, 0, 1)}, true), Polygon::length(l, true) + 4.0);

    // The result is twice the triangle's area, which keeps it free of halves: legs of 10 and 10
    // give 100. Swapping the last two points flips the sign.
    EXPECT_DOUBLE_EQ(Polygon::signedArea2({0, 0}, {10, 0}, {0, 10}), 100.0);
    EXPECT_DOUBLE_EQ(Polygon::signedArea2({0, 0}, {0, 10}, {10, 0}), -100.0);
}

// ---- point queries ----

TEST(PolygonQueries, PointInPolygon)
{
    // For a single contour a point on the boundary is outside. The overload for a part differs, as
    // the cases below show.
    const Path sq = squareAt(0, 0, 100);
    EXPECT_TRUE(Polygon::pointInPolygon(sq, {50, 50}));
    EXPECT_FALSE(Polygon::pointInPolygon(sq, {100, 50})); // boundary is outside
    EXPECT_FALSE(Polygon::pointInPolygon(sq, {150, 50}));

    // A part owns its edges: a point on the outer contour counts as inside, and a point on a
    // hole's edge is not in the hole. Code that swaps one overload for the other changes the
    // answer on boundaries.
    const Paths part{sq, holeAt(40, 40, 20)};
    struct Case {
        IntPoint p;
        bool inside;
    } cases[] = {
        {{10, 10}, true},   // solid
        {{50, 50}, false},  // in the hole
        {{0, 50}, true},    // on the outer contour counts
        {{40, 50}, true},   // on the hole's edge is not inside the hole
        {{200, 50}, false}, // outside
    };
    for (const Case& c : cases)
        EXPECT_EQ(Polygon::pointInPolygon(part, c.p), c.inside) << c.p.X << "," << c.p.Y;
    EXPECT_FALSE(Polygon::pointInPolygon(Paths{}, {0, 0}));
}

TEST(PolygonQueries, ClosestVertexAndSegmentPoint)
{
    // With no vertex to find, the index is -1 and the distance is set to the largest value, so a
    // caller comparing distances never picks the empty path.
    int64_t d2 = 0;
    EXPECT_EQ(Polygon::findClosestPoint(Path{}, {0, 0}, d2), -1);
    EXPECT_EQ(d2, std::numeric_limits<int64_t>::max());
    // Two vertices at equal distance: the first wins.
    EXPECT_EQ(Polygon::findClosestPoint(Path{{9, 9}, {-3, 0}, {3, 0}}, {0, 0}, d2), 1);
    EXPECT_EQ(d2, 9);

    // The foot of the perpendicular is clamped to the segment and then truncated to whole units.
    // In the last case t = 300 / 500 = 0.6, giving (-10 + 12, 0 + 6) = (2,6) and 4 + 16 = 20. The
    // distance is taken to the truncated point: for (1,0) the exact foot (0.5,0.5) would give 0.5,
    // but the expected value is 1, measured to (0,0).
    struct Case {
        IntPoint a, b, p, closest;
        int64_t dist2;
    } cases[] = {
        {{0, 0}, {10, 0}, {-5, 3}, {0, 0}, 34},      // before a
        {{0, 0}, {10, 0}, {15, -1}, {10, 0}, 26},    // beyond b
        {{0, 0}, {10, 0}, {4, 7}, {4, 0}, 49},       // projection
        {{0, 0}, {0, 0}, {3, 4}, {0, 0}, 25},        // degenerate segment
        {{0, 0}, {3, 3}, {1, 0}, {0, 0}, 1},         // t = 1/6: 0.5 truncates to 0
        {{0, 0}, {-3, -3}, {-1, 0}, {0, 0}, 1},      // truncation toward zero
        {{-10, 0}, {10, 10}, {0, 10}, {2, 6}, 20},   // t = 0.6
    };
    for (const Case& c : cases) {
        IntPoint closest;
        EXPECT_EQ(Point2i::get_dist2(c.a, c.b, c.p, closest), c.dist2);
        EXPECT_EQ(closest, c.closest) << closest.X << "," << closest.Y;
    }

    const Paths ps{Path{{0, 0}, {100, 0}, {100, 100}}};
    // The closing segment (100,100)->(0,0) is nearer only when closed.
    EXPECT_EQ(Polygon::findClosestPos(ps, true, {45, 60}), IntPoint(52, 52)); // 52.5 truncated
    // Without the closing segment the right edge is nearest, 55 away against 60 for the bottom
    // edge.
    EXPECT_EQ(Polygon::findClosestPos(ps, false, {45, 60}), IntPoint(100, 60));
    // Equal distances: the earlier segment wins.
    EXPECT_EQ(Polygon::findClosestPos(ps, false, {40, 60}), IntPoint(40, 0));
    // A single point forms no segment, so nothing is found and the query point comes back
    // unchanged.
    EXPECT_EQ(Polygon::findClosestPos(Paths{Path{{1, 1}}}, true, {7, 7}), IntPoint(7, 7));
}

// ---- trimming ----

TEST(PolygonTrim, TrimBack)
{
    // Length is taken off from the end, using up whole segments first: 150 removes the last
    // segment of 100 and then 50 of the one before. If at most 10 µm of the segment being cut
    // would remain, its start is dropped and just the cut point stays, so 90 leaves (10,0) while
    // 89 keeps both points.
    struct Case {
        Path in;
        int64_t dist;
        Path out;
    } cases[] = {
        {{{0, 0}, {100, 0}}, 95, {{5, 0}}},                    // <= 10 µm left: merged into one point
        {{{0, 0}, {100, 0}}, 50, {{0, 0}, {50, 0}}},           // end moved to the middle
        {{{0, 0}, {100, 0}}, 90, {{10, 0}}},                    // exactly 10 left still merges
        {{{0, 0}, {100, 0}}, 89, {{0, 0}, {11, 0}}},
        {{{0, 0}, {100, 0}}, 300, {{0, 0}}},                    // longer than the path
        {{{0, 0}, {100, 0}, {100, 100}}, 150, {{0, 0}, {50, 0}}}, // whole last segment used up
        {{{0, 0}, {100, 0}, {100, 100}}, 0, {{0, 0}, {100, 0}, {100, 100}}},
        {{}, 10, {}},
    };
    for (const Case& c : cases) {
        // Trimming works in place, so a copy is trimmed and the table stays as written.
        Path p = c.in;
        Polygon::trimBack(p, c.dist);
        EXPECT_EQ(p, c.out) << "dist " << c.dist;
    }
}

TEST(PolygonTrim, TrimFront)
{
    // The mirror image of trimBack, taking length off the start. When a short rest is merged, the
    // cut point survives and not the path's end: 195 uses up the first 100, goes 95 up the second
    // segment and leaves (100,95). A distance beyond the whole path leaves the last point.
    struct Case {
        Path in;
        int64_t dist;
        Path out;
    } cases[] = {
        {{{0, 0}, {100, 0}}, 95, {{95, 0}}},
        {{{0, 0}, {100, 0}}, 50, {{50, 0}, {100, 0}}},
        {{{0, 0}, {100, 0}}, 300, {{100, 0}}},
        {{{0, 0}, {100, 0}, {100, 100}}, 150, {{100, 50}, {100, 100}}},
        {{{0, 0}, {100, 0}, {100, 100}}, 195, {{100, 95}}},
        {{{7, 7}}, 50, {{7, 7}}}, // fewer than two points: untouched
    };
    for (const Case& c : cases) {
        Path p = c.in;
        Polygon::trimFront(p, c.dist);
        EXPECT_EQ(p, c.out) << "dist " << c.dist;
    }
}

// ---- booleans ----

TEST(PolygonBooleans, FillRulesAndResults)
{
    // Two overlapping squares in one set: even-odd drops the overlap,
    // non-zero keeps it.
    const Paths both{squareAt(0, 0, 100), squareAt(50, 0, 100)};

    // Subtracting nothing still applies the even-odd rule to the subject. The squares share 50 x
    // 100 = 5000, which drops out of both, so 20000 - 10000 remains. The union counts the shared
    // strip once and gives 15000.
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::difference(both, Paths{})), 20000.0 - 2 * 5000.0);
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::union_(both)), 15000.0);
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::union_(Paths{squareAt(0, 0, 100)}, Paths{squareAt(50, 0, 100)})), 15000.0);
    // The common area is 50 x 50 = 2500. The next line cuts a square of that same size out of the
    // middle, leaving 7500.
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::intersect(Paths{squareAt(0, 0, 100)}, Paths{squareAt(50, 50, 100)})), 2500.0);
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::difference(Paths{squareAt(0, 0, 100)}, Paths{squareAt(25, 25, 50)})), 7500.0);
    EXPECT_TRUE(Polygon::intersect(Paths{squareAt(0, 0, 10)}, Paths{}).empty());
    EXPECT_TRUE(Polygon::union_(Paths{}).empty());

    // Results come back oriented: outer positive, hole negative.
    const Paths ring = Polygon::difference(Paths{squareAt(0, 0, 100)}, Paths{squareAt(25, 25, 50)});
    ASSERT_EQ(ring.size(), 2u);
    // Positive contours are counted instead of looked up by index, so the check does not depend on
    // which of the two comes first.
    int positives = 0;
    for (const Path& p : ring)
        positives += shoelace(p) > 0;
    EXPECT_EQ(positives, 1);
}

// ---- offsets ----

TEST(PolygonOffsets, MiterAndChains)
{
    // A mitred offset keeps corners sharp, so the side grows by twice the delta: 1000 + 2 x 100 =
    // 1200. Further deltas are applied one after another: +100 then -50 gives a side of 1100, and
    // another -50 returns to 1000.
    const Paths sq{squareAt(0, 0, 1000)};
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::offset(sq, 100)), 1200.0 * 1200.0);
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::offset(sq, -100)), 800.0 * 800.0);
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::offset(sq, 100, -50)), 1100.0 * 1100.0);
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::offset(sq, 100, -50, -50)), 1000.0 * 1000.0);
    // Shrinking away everything leaves nothing.
    EXPECT_TRUE(Polygon::offset(sq, -600).empty());
    // Square join cuts the corners: less area than miter.
    EXPECT_LT(totalShoelace(Polygon::offset(sq, 100, joinSquare)), 1200.0 * 1200.0);
    // Asking for the miter join gives the same area as leaving the join type out.
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::offset(sq, 100, joinMiter)), 1200.0 * 1200.0);
}

TEST(PolygonOffsets, RoundOffsetUsesHalfTheSmallerOfArcAndDelta)
{
    const Paths sq{squareAt(0, 0, 10000)};
    // Makes the same round offset straight from ClipperLib with a given tolerance, as a reference
    // for comparing results point for point. The 2.0 is the miter limit, which round joins do not
    // use.
    auto direct = [&](double delta, double arcTolerance) {
        ClipperLib::ClipperOffset co(2.0, arcTolerance);
        co.AddPaths(sq, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        Paths out;
        co.Execute(out, delta);
        return out;
    };
    // The size of the delta counts, not its sign: -50 with an arc of 10 gives min(10, 50) / 2 = 5,
    // and 400 with 100 gives 50.
    struct Case {
        double delta, arc, tolerance;
    } cases[] = {
        {50, 1000, 25},  // min(1000, 50) / 2
        {-50, 10, 5},    // min(10, 50) / 2
        {400, 100, 50},
    };
    for (const Case& c : cases) {
        const Paths got = Polygon::offsetRound(sq, c.delta, c.arc);
        EXPECT_EQ(got, direct(c.delta, c.tolerance)) << c.delta << " " << c.arc;
    }
    // The tolerance matters: a much finer one gives more corner points.
    EXPECT_NE(Polygon::offsetRound(sq, 400, 100), direct(400, 0.25));

    // The chords of the rounded corners stay within the tolerance of the
    // true arcs: vertices on the arc, chord midpoints at most 50 µm inside.
    const Paths grown = Polygon::offsetRound(sq, 400, 100);
    ASSERT_EQ(grown.size(), 1u);
    const Path& g = grown[0];
    // Distance to the nearest point of the original square, found by clamping both coordinates to
    // its range. It is 400 along the straight sides as well as on the corner arcs, so one bound
    // fits the whole contour.
    auto radius = [](double x, double y) {
        const double cx = std::clamp(x, 0.0, 10000.0);
        const double cy = std::clamp(y, 0.0, 10000.0);
        return std::hypot(x - cx, y - cy);
    };
    for (size_t i = 0; i < g.size(); ++i) {
        const IntPoint& a = g[i];
        // The modulo pairs the last vertex with the first, so the closing edge is checked too.
        const IntPoint& b = g[(i + 1) % g.size()];
        // One unit of slack covers rounding to integer coordinates. The midpoint check below has
        // the same slack on top of the 50 µm tolerance, so its floor is 349.
        EXPECT_NEAR(radius(a.X, a.Y), 400.0, 1.0);
        EXPECT_GE(radius((a.X + b.X) / 2.0, (a.Y + b.Y) / 2.0), 400.0 - 50.0 - 1.0);
    }
}

TEST(PolygonOffsets, PathOffsets)
{
    // A delta of 50 on each side makes a strip 100 wide. Square ends add 50 at both ends, giving
    // 1100 x 100, while butt ends keep the length of 1000.
    const Path line{{0, 0}, {1000, 0}};
    // Open square ends extend by the half-width; butt ends do not.
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::offsetPath(line, 50, false)), 1100.0 * 100.0);
    EXPECT_DOUBLE_EQ(totalShoelace(Polygon::offsetPathButt(line, 50)), 1000.0 * 100.0);
    // A closed line around a square is a frame: outer minus inner.
    const Paths frame = Polygon::offsetPath(squareAt(0, 0, 1000), 50, true);
    // The line runs along the square's edge, so the frame reaches 50 outwards and 50 inwards:
    // 1210000 - 810000 = 400000.
    EXPECT_DOUBLE_EQ(totalShoelace(frame), 1100.0 * 1100.0 - 900.0 * 900.0);
    // Rounding takes material from the four outer corners, each losing less than its 50 x 50
    // square. The area must therefore lie between 390000 and 400000.
    const Paths roundFrame = Polygon::offsetPathRound(squareAt(0, 0, 1000), 50, true, 10);
    EXPECT_LT(totalShoelace(roundFrame), 1100.0 * 1100.0 - 900.0 * 900.0);
    EXPECT_GT(totalShoelace(roundFrame), 1100.0 * 1100.0 - 900.0 * 900.0 - 4 * 2500.0);
}

TEST(PolygonOffsets, OptimizedOffsetDropsCollinearPoints)
{
    // An extra point in the middle of each edge survives a plain offset but
    // not the optimised one.
    const Path sq{{0, 0}, {500, 0}, {1000, 0}, {1000, 500}, {1000, 1000}, {500, 1000}, {0, 1000}, {0, 500}};
    // The last argument is the simplification tolerance. The edge midpoints lie exactly on their
    // lines and go, leaving the four corners.
    const Paths out = Polygon::offsetOptimized(Paths{sq}, 100, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
    EXPECT_DOUBLE_EQ(shoelace(out[0]), 1200.0 * 1200.0);
    // With three numbers the middle one is a second delta, so +100 followed by -50 has to match a
    // single +50 point for point.
    EXPECT_EQ(Polygon::offsetOptimized(Paths{sq}, 100, -50, 10), Polygon::offsetOptimized(Paths{sq}, 50, 10));
    EXPECT_EQ(Polygon::offsetOptimized(Paths{sq}, 100, 10, joinSquare).size(), 1u);
}

// ---- splitting ----

TEST(PolygonSplit, IslandInHoleComesFirst)
{
    // Three nested contours: a square, a hole in it and an island inside the hole. An island is
    // solid again, so it becomes a part of its own instead of belonging to the part around it.
    const Paths input{squareAt(0, 0, 1000), holeAt(200, 200, 600), squareAt(400, 400, 200)};
    const std::vector<Paths> parts = Polygon::split(input);
    ASSERT_EQ(parts.size(), 2u);

    ASSERT_EQ(parts[0].size(), 1u); // the island
    EXPECT_DOUBLE_EQ(shoelace(parts[0][0]), 200.0 * 200.0);

    ASSERT_EQ(parts[1].size(), 2u); // the square, outer first, then its hole
    EXPECT_DOUBLE_EQ(shoelace(parts[1][0]), 1000.0 * 1000.0);
    EXPECT_DOUBLE_EQ(shoelace(parts[1][1]), -600.0 * 600.0);
}

TEST(PolygonSplit, SplitIgnoresInputOrientationAndMergesOverlaps)
{
    // A clockwise outer contour still becomes a positive outer.
    const std::vector<Paths> parts = Polygon::split(Paths{holeAt(0, 0, 100), squareAt(2000, 0, 100), squareAt(2050, 0, 100)});
    // The two squares at 2000 and 2050 overlap by 50 x 100 and merge into one part of 20000 - 5000
    // = 15000. The separate one adds 10000.
    ASSERT_EQ(parts.size(), 2u);
    // Areas are summed over the parts, so the order in which split returns them does not matter
    // here.
    double total = 0;
    for (const Paths& part : parts) {
        ASSERT_EQ(part.size(), 1u);
        EXPECT_GT(shoelace(part[0]), 0.0);
        total += shoelace(part[0]);
    }
    EXPECT_DOUBLE_EQ(total, 10000.0 + 15000.0);
    EXPECT_TRUE(Polygon::split(Paths{}).empty());
}

TEST(PolygonSplit, OuterInnerAndLevels)
{
    const Paths input{squareAt(0, 0, 1000), holeAt(200, 200, 600), squareAt(400, 400, 200)};

    Paths outers, inners;
    Polygon::splitOuterInner(input, outers, inners);
    ASSERT_EQ(outers.size(), 1u);
    EXPECT_GT(shoelace(outers[0]), 0.0);
    // Everything below the top level, reversed: the hole turns positive, the
    // island negative.
    ASSERT_EQ(inners.size(), 2u);
    // The order of the inner contours is left open, so their areas are sorted: the island's -40000
    // comes before the hole's 360000.
    double innerAreas[2] = {shoelace(inners[0]), shoelace(inners[1])};
    std::sort(std::begin(innerAreas), std::end(innerAreas));
    EXPECT_DOUBLE_EQ(innerAreas[0], -200.0 * 200.0);
    EXPECT_DOUBLE_EQ(innerAreas[1], 600.0 * 600.0);

    // One entry for each nesting depth: outer contours, their holes, then the islands. Unlike the
    // inners above, the contours keep their normal orientation, so the hole level is negative and
    // the island level positive.
    const std::vector<Paths> levels = Polygon::split2levels(input);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_DOUBLE_EQ(totalShoelace(levels[0]), 1e6);
    EXPECT_DOUBLE_EQ(totalShoelace(levels[1]), -360000.0);
    EXPECT_DOUBLE_EQ(totalShoelace(levels[2]), 40000.0);

    // ChildCount covers just the top level, here the outer square, while Total counts contours at
    // every depth.
    ClipperLib::PolyTree tree;
    Polygon::split2polyTree(input, tree);
    EXPECT_EQ(tree.ChildCount(), 1);
    EXPECT_EQ(tree.Total(), 3);

    // Works in place and keeps the top level alone: the island goes together with the hole,
    // although it is solid.
    Paths onlyOuter = input;
    Polygon::removeInnerPolys(onlyOuter);
    ASSERT_EQ(onlyOuter.size(), 1u);
    EXPECT_DOUBLE_EQ(shoelace(onlyOuter[0]), 1e6);
}

// ---- clean-up ----

TEST(PolygonOptimize, KnownAnswers)
{
    // Points that stray from the outline by less than the tolerance go: (1003,2) is under 4 µm
    // from its neighbour (1000,0). A contour can shrink to nothing, like the small triangle, or to
    // two points, like the flat one, so callers must expect results that enclose no area. With eps
    // 0 even points exactly on a line stay. Inputs of one or two points are returned unchanged,
    // however close together they are.
    struct Case {
        const char* name;
        Path in;
        int eps;
        Path out;
    } cases[] = {
        {"mid-edge point", {{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 10,
         {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
        {"small triangle", {{0, 0}, {5, 0}, {0, 5}}, 10, {}},
        {"degenerate triangle", {{0, 0}, {1000, 0}, {500, 0}}, 10, {{1000, 0}, {500, 0}}},
        {"eps 0", {{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 0,
         {{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
        {"square untouched", {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 10,
         {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
        {"near duplicate", {{0, 0}, {1000, 0}, {1003, 2}, {1000, 1000}, {0, 1000}}, 10,
         {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
        {"one point", {{3, 3}}, 10, {{3, 3}}},
        {"two points", {{0, 0}, {3, 0}}, 10, {{0, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        Path p = c.in;
        Polygon::optimizePolygon(p, c.eps);
        EXPECT_EQ(p, c.out) << c.name;
    }
}

TEST(PolygonOptimize, FineCircleKeepsShape)
{
    // 3600 points on a circle of radius 10 mm: neighbours are 17 µm apart and
    // almost collinear, so most go; the shape must stay within tolerance.
    Path circle;
    const double r = 10000.0;
    for (int i = 0; i < 3600; ++i) {
        const double a = 2.0 * M_PI * i / 3600.0;
        circle.emplace_back(static_cast<ClipperLib::cInt>(std::lround(r * std::cos(a))),
                            static_cast<ClipperLib::cInt>(std::lround(r * std::sin(a))));
    }
    // The full circle is kept, as the checks below compare size, points and area against it.
    Path simplified = circle;
    Polygon::optimizePolygon(simplified, 10);
    // At least three quarters of the points must go, so fewer than 900 remain, but more than 20,
    // which guards against a collapse to a crude polygon.
    EXPECT_LT(simplified.size(), circle.size() / 4);
    EXPECT_GT(simplified.size(), 20u);
    // A subsequence of the input, so no point was invented.
    size_t j = 0;
    // The index j moves forward only, so a point that is new or out of the input's order runs it
    // past the end and fails. Stopping there also avoids reading beyond the path.
    for (const IntPoint& p : simplified) {
        while (j < circle.size() && !(circle[j] == p))
            ++j;
        ASSERT_LT(j, circle.size());
    }
    // The area may change by at most 0.2 percent.
    EXPECT_NEAR(shoelace(simplified) / shoelace(circle), 1.0, 0.002);

    Paths set{circle, Path{{0, 0}, {5, 0}, {0, 5}}};
    Polygon::optimizePolygons(set, 10);
    ASSERT_EQ(set.size(), 1u); // the tiny triangle vanished
    // Each contour is simplified on its own, so the result equals that of the single call above.
    EXPECT_EQ(set[0], simplified);
}

TEST(PolygonCleanup, RemoveTinyAndInvalid)
{
    // The limit is an area and is itself kept: 19 x 19 = 361 goes and 20 x 20 = 400 stays. Holes
    // are measured without their sign, otherwise their negative area would always fall below it.
    // The two-point path has no area and goes.
    Paths ps{squareAt(0, 0, 19), squareAt(100, 0, 20), holeAt(200, 0, 19), holeAt(300, 0, 20), Path{{1, 1}, {2, 2}}};
    Polygon::removeTinyPolygon(ps, 400);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0], squareAt(100, 0, 20));
    EXPECT_EQ(ps[1], holeAt(300, 0, 20)); // holes judged by their own area

    // The number is the fewest points a path may have, so paths with one point or none go while
    // two points are enough. The survivors keep their order.
    Paths mixed{Path{{0, 0}}, squareAt(0, 0, 5), Path{{0, 0}, {1, 1}}, Path{}};
    Polygon::removeInvalidElem(mixed, 2);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].size(), 4u);
    EXPECT_EQ(mixed[1].size(), 2u);
}

TEST(PolygonDiagnostics, SvgWriters)
{
    // EXPECT_THROW looks at the type alone, so the message is checked in an inner catch. The
    // exception is thrown again so that the outer check still sees it.
    EXPECT_THROW(
        {
            try {
                Polygon::exportPolygonSvg(Paths{squareAt(0, 0, 10)}, "/nonexistent-dir/x.svg", 1.0);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "export svg failed!");
                throw;
            }
        },
        std::runtime_error);

    const std::string file = ::testing::TempDir() + "polygon_test.svg";
    Polygon::exportPolygonSvg(Paths{squareAt(0, 0, 10)}, file, 0.01);
    std::FILE* f = std::fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[512];
    size_t n;
    // The buffer is not zero-terminated, so exactly the n bytes read are appended, until a read
    // returns nothing.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    std::remove(file.c_str());
    size_t lines = 0;
    // Stepping one character past each hit is needed, since find would otherwise return the same
    // position forever.
    for (size_t pos = 0; (pos = text.find("<line", pos)) != std::string::npos; ++pos)
        ++lines;
    EXPECT_EQ(lines, 4u); // closing segment included
    // The closing tag shows that the document was written to its end.
    EXPECT_NE(text.find("</svg>"), std::string::npos);
}
