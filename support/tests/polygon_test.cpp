#include <gtest/gtest.h>

#include <cmath>

#include "support/Polygon.h"
#include "support/SupportFixtures.h"

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using support::Polygon;
using support_test::shoelace;
using support_test::square;

namespace {

// Points of an arc-free ring turning by `turnDeg` at point 1.
Path ringWithTurn(double turnDeg)
{
    const double r = turnDeg * M_PI / 180.0;
    const IntPoint bend(100000, 0);
    const IntPoint next(bend.X + static_cast<long long>(std::lround(100000 * std::cos(r))),
                        static_cast<long long>(std::lround(100000 * std::sin(r))));
    return {{0, 0}, bend, next, {0, 200000}};
}

bool contains(const Path& path, const IntPoint& p)
{
    for (const IntPoint& q : path)
        if (q == p)
            return true;
    return false;
}

} // namespace

TEST(PolygonPoints, Operators)
{
    using support::operator*;
    using support::operator/;
    using support::operator+;
    using support::operator-;
    EXPECT_EQ(IntPoint(49, 49) / 49.0, IntPoint(0, 0)); // times the reciprocal, truncated
    EXPECT_EQ(IntPoint(-3, 3) * 0.5, IntPoint(-1, 1));
    EXPECT_EQ(IntPoint(1, 2) + IntPoint(3, 4) - IntPoint(1, 1), IntPoint(3, 5));
    EXPECT_EQ(-IntPoint(1, -2), IntPoint(-1, 2));
    IntPoint p(10, 20);
    support::operator/=(p, 10.0);
    EXPECT_EQ(p, IntPoint(1, 2));
    EXPECT_TRUE(support::operator<(IntPoint(1, 5), IntPoint(2, 0)));
    EXPECT_TRUE(support::operator<(IntPoint(1, 5), IntPoint(1, 6)));
    EXPECT_FALSE(support::operator<(IntPoint(1, 5), IntPoint(1, 5)));
}

TEST(PolygonBooleans, FillRules)
{
    // Nested squares of the same orientation.
    const Paths nested{square(0, 0, 10000), square(2500, 2500, 5000)};
    Paths diff;
    Polygon::difference(nested, {}, diff);
    EXPECT_DOUBLE_EQ(std::fabs(shoelace(diff)), 1e8 - 2.5e7); // even-odd: holed
    Paths uni;
    Polygon::union_(nested, uni);
    EXPECT_DOUBLE_EQ(shoelace(uni), 1e8); // non-zero: filled

    Paths cut;
    Polygon::intersect({square(0, 0, 10000)}, {square(5000, 5000, 10000)}, cut);
    EXPECT_DOUBLE_EQ(shoelace(cut), 2.5e7);

    // Union of subject and clip: a clockwise clip still adds its area.
    Paths both;
    Polygon::union_({square(0, 0, 10000)}, {square(20000, 0, 10000, true)}, both);
    EXPECT_DOUBLE_EQ(std::fabs(shoelace(both[0])) + std::fabs(shoelace(both[1])), 2e8);

    // out may be an input.
    Paths self{square(0, 0, 10000)};
    Polygon::offset(self, 1000, self);
    EXPECT_DOUBLE_EQ(shoelace(self), 1.2e4 * 1.2e4);
    Polygon::offset(self, -2000, 1000, self);
    EXPECT_DOUBLE_EQ(shoelace(self), 1e8);
}

TEST(PolygonBooleans, OffsetsOfLinesAndRounds)
{
    Paths band;
    Polygon::offset(Path{{0, 0}, {10000, 0}}, false, 100, band);
    EXPECT_DOUBLE_EQ(shoelace(band), 10200.0 * 200.0); // square ends

    // Round joins: the arc tolerance is the smaller of tolerance and |d| / 2,
    // so a tolerance of 0.25 gives many more points than one of 1000.
    Paths fine, coarse;
    Polygon::offsetRound({square(0, 0, 10000)}, 2000, 0, fine);
    Polygon::offsetRound({square(0, 0, 10000)}, 2000, 1000, coarse);
    ASSERT_EQ(fine.size(), 1u);
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_GT(fine[0].size(), coarse[0].size() * 4);
    const double disc = 1e8 + 4 * 10000.0 * 2000.0 + M_PI * 2000.0 * 2000.0;
    EXPECT_NEAR(shoelace(fine), disc, disc * 1e-4);

    Paths lines;
    Polygon::offsetLines({{{0, 0}, {10000, 0}}}, 100, lines);
    EXPECT_NEAR(shoelace(lines), 10000.0 * 200.0 + M_PI * 100.0 * 100.0, 200.0);
}

TEST(PolygonParts, SplitAndPointTests)
{
    std::vector<Paths> parts{{square(-9, -9, 1)}};
    Polygon::split({square(0, 0, 100), square(200, 0, 100)}, parts);
    ASSERT_EQ(parts.size(), 3u); // appended
    EXPECT_EQ(parts[1].size(), 1u);
    EXPECT_EQ(parts[2].size(), 1u);

    // Square, hole, island, orientations alternating: the island's part first.
    parts.clear();
    Polygon::split({square(0, 0, 10000), square(2000, 2000, 6000, true), square(4000, 4000, 2000)}, parts);
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(parts[0].size(), 1u);
    EXPECT_DOUBLE_EQ(shoelace(parts[0][0]), 4e6);
    ASSERT_EQ(parts[1].size(), 2u);
    EXPECT_GT(shoelace(parts[1][0]), 0.0);
    EXPECT_LT(shoelace(parts[1][1]), 0.0);

    const Paths part{square(0, 0, 100), square(25, 25, 50, true)};
    struct Case {
        IntPoint p;
        bool inPolygon; // outer ring alone
        bool inPart;
    } cases[] = {
        {{0, 0}, true, true},     // vertex
        {{50, 0}, true, true},    // edge
        {{10, 10}, true, true},   // inside
        {{25, 50}, true, false},  // hole edge
        {{50, 50}, true, false},  // inside the hole
        {{101, 50}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Polygon::isPointInPolygon(part[0], c.p), c.inPolygon) << c.p.X << "," << c.p.Y;
        EXPECT_EQ(Polygon::isPointInPart(part, c.p), c.inPart) << c.p.X << "," << c.p.Y;
        EXPECT_EQ(Polygon::isPointInPolygons(part, c.p), c.inPart) << c.p.X << "," << c.p.Y;
    }
    EXPECT_FALSE(Polygon::isPointInPolygon(Path{{0, 0}, {10, 0}}, {5, 0}));
}

TEST(PolygonSimplify, OptimizePolygon)
{
    // t = s = 0: only the angle test; a 0.05° turn goes, 1° stays.
    Path slight = ringWithTurn(0.05);
    Polygon::optimizePolygon(slight, 0, 0, 179.9f);
    EXPECT_FALSE(contains(slight, {100000, 0}));
    EXPECT_EQ(slight.size(), 3u);
    Path turn = ringWithTurn(1.0);
    Polygon::optimizePolygon(turn, 0, 0, 179.9f);
    EXPECT_EQ(turn, ringWithTurn(1.0));

    // A point exactly on the line between its neighbours goes in the area run.
    Path onLine{{0, 0}, {5000, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};
    Polygon::optimizePolygon(onLine, 250, 0, 179.9f);
    EXPECT_EQ(onLine, (Path{{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}));

    Path tiny{{0, 0}, {10, 0}, {5, 9}};
    Polygon::optimizePolygon(tiny, 250, 50, 179.9f);
    EXPECT_TRUE(tiny.empty());

    const Path sq = square(0, 0, 10000);
    Path kept = sq;
    Polygon::optimizePolygon(kept, 250, 50, 179.9f);
    EXPECT_EQ(kept, sq);

    // Squares of the thresholds are 64-bit: t = 50000 must still drop a
    // point whose fan is below t² (32-bit products would wrap negative).
    Path big{{0, 0}, {500000, 2000}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}};
    Polygon::optimizePolygon(big, 50000, 50, 179.9f);
    EXPECT_EQ(big, (Path{{0, 0}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}}));

    Paths set{sq, tiny, Path{{0, 0}, {1, 1}}};
    Polygon::optimizePolygons(set, 250, 50, 179.9f);
    EXPECT_EQ(set, Paths{sq});
}

TEST(PolygonSimplify, CleanUpAndOpening)
{
    Path ring{{0, 0}, {1, 0}, {2, 0}, {50000, 0}};
    Polygon::removeInvalidPoint(ring, {false, true, true, false}, 250);
    EXPECT_EQ(ring, (Path{{0, 0}, {50000, 0}})); // a long two-point rest stays
    Path shortRest{{0, 0}, {1, 0}, {100, 0}};
    Polygon::removeInvalidPoint(shortRest, {false, true, false}, 250);
    EXPECT_TRUE(shortRest.empty());

    // Areas 99.5 and 100 in either orientation.
    const Path a995{{0, 0}, {199, 0}, {0, 1}};
    const Path a100{{0, 0}, {200, 0}, {0, 1}};
    Paths tiny{a995, Path(a995.rbegin(), a995.rend()), a100, Path(a100.rbegin(), a100.rend())};
    Polygon::removeTinyPolygon(tiny, 100);
    EXPECT_EQ(tiny.size(), 2u);
    EXPECT_EQ(tiny[0], a100);

    Paths paths{Path{}, square(0, 0, 10), Path{{0, 0}, {1, 1}}};
    Polygon::removeInvalidPath(paths, 3);
    EXPECT_EQ(paths, Paths{square(0, 0, 10)});

    // A 2 mm square with a 0.1 mm wide spike: the spike goes, the square stays.
    Paths spiky{{{0, 0}, {20000, 0}, {20000, 10000}, {30000, 10000}, {30000, 11000}, {20000, 11000},
                 {20000, 20000}, {0, 20000}}};
    Paths opened;
    Polygon::offset2AndOptimize(spiky, 1000, opened, 250, 50);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NEAR(shoelace(opened), 4e8, 4e8 * 1e-3);
}

TEST(PolygonMeasures, LengthsBoxesAreas)
{
    const Path sq = square(0, 0, 10000);
    EXPECT_EQ(Polygon::length(sq, false), 30000.0);
    EXPECT_EQ(Polygon::length(sq, true), 40000.0);
    EXPECT_EQ(Polygon::length(sq, 0, 0), 40000.0);
    EXPECT_EQ(Polygon::length(sq, 3, 1), 20000.0);
    EXPECT_EQ(Polygon::length(Path{{5, 5}}, true), 0.0);
    // The running sum is single precision: 16777216 + 1 stays 16777216.
    EXPECT_EQ(Polygon::length(Path{{0, 0}, {16777216, 0}, {16777217, 0}}, false), 16777216.0);

    const support::AABB2i empty = Polygon::aabb(Paths{});
    EXPECT_EQ(empty.minX, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(empty.maxY, std::numeric_limits<int64_t>::min());
    const support::AABB2i box = Polygon::aabb(Paths{square(-5, 2, 10), {{100, -7}}});
    EXPECT_EQ(box.minX, -5);
    EXPECT_EQ(box.minY, -7);
    EXPECT_EQ(box.maxX, 100);
    EXPECT_EQ(box.maxY, 12);

    EXPECT_DOUBLE_EQ(Polygon::area({square(0, 0, 100), square(10, 10, 10, true)}), 9900.0);
    EXPECT_DOUBLE_EQ(Polygon::signedArea2({0, 0}, {10, 0}, {0, 10}), 100.0);
}

TEST(PolygonOrder, FixPointOrderByNesting)
{
    // Three concentric squares, all clockwise.
    Paths rings{square(2000, 2000, 6000, true), square(0, 0, 10000, true), square(4000, 4000, 2000, true)};
    support::PolyOrderFix fix;
    fix.fixPointOrder(rings);
    EXPECT_GT(shoelace(rings[1]), 0.0); // outer
    EXPECT_LT(shoelace(rings[0]), 0.0); // hole
    EXPECT_GT(shoelace(rings[2]), 0.0); // island
    EXPECT_TRUE(fix.m_polys.empty());
    EXPECT_TRUE(fix.m_children.empty());

    // Reusable; disjoint rings become outer rings; a zero-area ring is left.
    Paths two{square(0, 0, 10, true), square(100, 0, 10, true), Path{{0, 0}, {5, 0}, {9, 0}}};
    fix.fixPointOrder(two);
    EXPECT_GT(shoelace(two[0]), 0.0);
    EXPECT_GT(shoelace(two[1]), 0.0);
    EXPECT_EQ(two[2], (Path{{0, 0}, {5, 0}, {9, 0}}));
}

namespace {

// Distance from p to the nearest segment of the closed ring.
double distanceToRing(const IntPoint& p, const Path& ring)
{
    double best = 1e300;
    for (size_t i = 0; i < ring.size(); ++i) {
        const IntPoint& a = ring[i];
        const IntPoint& b = ring[(i + 1) % ring.size()];
        const double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
        const double rx = static_cast<double>(p.X - a.X), ry = static_cast<double>(p.Y - a.Y);
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0.0 ? std::min(1.0, std::max(0.0, (rx * dx + ry * dy) / len2)) : 0.0;
        best = std::min(best, std::hypot(rx - t * dx, ry - t * dy));
    }
    return best;
}

// Grown by d with mitred corners, as the slice cache grows its layers, or
// with round ones (every point within d).
Paths grown(const Paths& paths, double d, bool round = false)
{
    ClipperLib::ClipperOffset offsetter(2.0, round ? 5.0 : 0.25);
    offsetter.AddPaths(paths, round ? ClipperLib::jtRound : ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    Paths out;
    offsetter.Execute(out, d);
    return out;
}

// A ring of n points round the origin, radius r plus a wave and a
// deterministic jitter (units), as a scan's section is: dense and rough.
Path roughRing(size_t n, double r, double wave, int waves, double jitter)
{
    Path ring;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double noise = jitter * std::sin(static_cast<double>(i) * 12.9898) * std::cos(static_cast<double>(i) * 4.1414);
        const double rr = r + wave * std::sin(waves * a) + noise;
        ring.emplace_back(static_cast<ClipperLib::cInt>(std::lround(rr * std::cos(a))),
                          static_cast<ClipperLib::cInt>(std::lround(rr * std::sin(a))));
    }
    return ring;
}

} // namespace

// Thinning before a growth is safe only when the thinned ring grown by the
// growth plus the tolerance covers the original grown by the growth alone,
// and it pays only when a dense ring loses most of its points.
TEST(PolygonThinning, ThinnedRingGrownByTheToleranceMoreCoversTheOriginalGrowth)
{
    struct Case {
        const char* name;
        Path ring;
        int64_t tolerance;
        bool dense; // a dense ring must lose most of its points
    };
    Path reversed = roughRing(3000, 50000, 4000, 9, 40);
    std::reverse(reversed.begin(), reversed.end());
    Path comb; // teeth narrower than the tolerance and wider ones
    for (int k = 0; k < 40; ++k) {
        const ClipperLib::cInt x = k * 1000;
        const ClipperLib::cInt w = k % 2 ? 150 : 600;
        comb.insert(comb.end(), {{x, 0}, {x, 20000}, {x + w, 20000}, {x + w, 0}});
    }
    comb.insert(comb.end(), {{40000, 0}, {40000, -5000}, {0, -5000}});
    std::reverse(comb.begin(), comb.end()); // counter-clockwise, as an outline
    const std::vector<Case> cases = {
        {"rough circle", roughRing(3000, 50000, 0, 0, 40), 200, true},
        {"rough gear", roughRing(3000, 50000, 4000, 9, 40), 200, true},
        {"rough gear as a hole", reversed, 200, true},
        {"fine gear, fine tolerance", roughRing(5000, 30000, 6000, 25, 10), 50, true},
        {"comb", comb, 200, false},
        {"small ring", square(0, 0, 1000), 200, false},
        {"no tolerance", roughRing(400, 50000, 0, 0, 40), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Path thin;
        Polygon::thinRing(c.ring, c.tolerance, thin);
        ASSERT_GE(thin.size(), 3u);
        EXPECT_EQ(thin.front(), c.ring.front());
        for (const IntPoint& p : c.ring)
            ASSERT_LE(distanceToRing(p, thin), static_cast<double>(c.tolerance) + 1.0);
        if (c.dense)
            EXPECT_LT(thin.size() * 3, c.ring.size());
        for (const double d : {500.0, 5200.0}) {
            // Every point within d of the ring (a round growth: the mitres
            // of the original's rough corners reach farther, but only as
            // an artefact of its noise) lies in the thinned ring's growth.
            const Paths near = grown({c.ring}, d, true);
            const Paths widened = grown({thin}, d + static_cast<double>(c.tolerance));
            Paths outside;
            Polygon::difference(near, widened, outside);
            // Rounding of the two offsets' points alone: well below a unit
            // per unit of outline.
            EXPECT_LT(std::fabs(Polygon::area(outside)), Polygon::length(c.ring, true)) << "growth " << d;
            // And the growth is barely larger than the original's own.
            const Paths exact = grown({c.ring}, d);
            double outline = 0.0;
            for (const Path& p : exact)
                outline += Polygon::length(p, true);
            EXPECT_LT(std::fabs(Polygon::area(widened)),
                      std::fabs(Polygon::area(exact)) + 2.5 * static_cast<double>(c.tolerance) * outline + 1.0)
                << "growth " << d;
        }
    }
}
