// Medial axes of layer parts: known answers for simple shapes, pruning of
// side branches, cycles around holes, and properties on random polygons.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "support/MedialAxis.h"
#include "support/SupportFixtures.h"

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using support::MedialAxis;
using support_test::square;

namespace {

Path rect(long long x0, long long y0, long long x1, long long y1)
{
    // With x0 < x1 and y0 < y1 the corners run counter-clockwise (y up).
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Paths axis(const Paths& part, int threshold)
{
    // A fresh object for each call, so no result can depend on an earlier part.
    MedialAxis m;
    Paths out;
    m.construct(part, threshold, out);
    return out;
}

double segmentDist(const IntPoint& p, const IntPoint& a, const IntPoint& b)
{
    const double ux = double(b.X - a.X), uy = double(b.Y - a.Y);
    const double wx = double(p.X - a.X), wy = double(p.Y - a.Y);
    const double l2 = ux * ux + uy * uy;
    double t = l2 > 0 ? (wx * ux + wy * uy) / l2 : 0.0;
    // Clamping keeps the nearest point on the segment, not on its endless line: for p (5, 3) and a
    // segment from (0, 0) to (4, 0), t is 20/16 = 1.25, becomes 1, and the distance is √(1 + 9) ≈
    // 3.16. A zero-length segment has t = 0 and gives the distance to a.
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(wx - t * ux, wy - t * uy);
}

double boundaryDist(const Paths& part, const IntPoint& p)
{
    double best = 1e18;
    // Holes count as boundary too; the modulo adds each ring's closing edge. With no edges at all
    // the result stays 1e18.
    for (const Path& ring : part)
        for (size_t i = 0; i < ring.size(); ++i)
            best = std::min(best, segmentDist(p, ring[i], ring[(i + 1) % ring.size()]));
    return best;
}

bool insideOrOn(const Paths& part, const IntPoint& p)
{
    // The boundary is tried first, since rounding to whole units can put a point just outside a
    // slanted edge. After that the part needs at least one ring: ring 0 is the outline, the others
    // are holes.
    if (boundaryDist(part, p) <= 1.5)
        return true;
    if (ClipperLib::PointInPolygon(p, part[0]) == 0)
        return false;
    for (size_t i = 1; i < part.size(); ++i)
        if (ClipperLib::PointInPolygon(p, part[i]) == 1)
            return false;
    return true;
}

} // namespace

TEST(MedialAxis, RectangleAndSquare)
{
    const Paths r = axis({rect(0, 0, 10000, 2000)}, 1000);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 2u);
    Path line = r[0];
    // The line may come in either direction, so it is put left to right before comparing.
    if (line[0].X > line[1].X)
        std::swap(line[0], line[1]);
    EXPECT_EQ(line[0], IntPoint(0, 1000));
    EXPECT_EQ(line[1], IntPoint(10000, 1000));

    const Paths s = axis({rect(0, 0, 2000, 2000)}, 1000);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].size(), 3u);
    EXPECT_EQ(s[0][1], IntPoint(1000, 1000));
    // The ends are the middles of two opposite sides.
    const IntPoint a = s[0][0], b = s[0][2];
    // These sums hold for any two points opposite each other about the centre, two corners
    // included; the last check narrows them to middles of sides.
    EXPECT_EQ(a.X + b.X, 2000);
    EXPECT_EQ(a.Y + b.Y, 2000);
    EXPECT_TRUE((a.X == 1000 && (a.Y == 0 || a.Y == 2000)) || (a.Y == 1000 && (a.X == 0 || a.X == 2000)));
}

TEST(MedialAxis, EmptyAndUnusableParts)
{
    EXPECT_TRUE(axis({}, 100).empty());
    EXPECT_TRUE(axis({Path{}}, 100).empty());
    // Beyond 32 bits the diagram would see wrapped coordinates: nothing.
    const long long big = 5000000000LL;
    EXPECT_TRUE(axis({rect(big, 0, big + 10000, 2000)}, 1000).empty());
    // Repeated points (zero-length edges) are dropped, not passed on.
    const Paths r = axis({{{0, 0}, {10000, 0}, {10000, 0}, {10000, 2000}, {0, 2000}, {0, 2000}}}, 1000);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size(), 2u);
}

TEST(MedialAxis, SideBranchKeptFromItsLengthOn)
{
    // A bar 20000 × 2000 with a stub 2000 wide and 3000 high on top: the
    // stub's branch runs from the junction at y 1250 to the stub's top at
    // 5000, 3750 long.
    const Path t{{0, 0}, {20000, 0}, {20000, 2000}, {11000, 2000}, {11000, 5000}, {9000, 5000}, {9000, 2000},
                 {0, 2000}};
    auto reachesTop = [&](int threshold) {
        for (const Path& p : axis({t}, threshold))
            for (const IntPoint& q : p)
                if (q.Y >= 4999)
                    return true;
        return false;
    };
    EXPECT_TRUE(reachesTop(100));
    // The junction is as far from the bottom edge as from the corners (9000, 2000) and (11000,
    // 2000): y² = 1000² + (2000 − y)² gives y = 1250. The thresholds lie one unit either side of
    // 5000 − 1250 = 3750.
    EXPECT_TRUE(reachesTop(3749));
    EXPECT_FALSE(reachesTop(3751));
    // The bar's centre line stays whatever the threshold.
    for (int threshold : {100, 100000}) {
        // Gathered over all paths, as the two ends may lie on different ones when the stub splits
        // the line. The threshold 100000 is five times the bar's length.
        bool left = false, right = false;
        for (const Path& p : axis({t}, threshold))
            for (const IntPoint& q : p) {
                left = left || (q.X <= 1 && q.Y == 1000);
                right = right || (q.X >= 19999 && q.Y == 1000);
            }
        EXPECT_TRUE(left && right) << threshold;
    }
}

TEST(MedialAxis, RingKeepsItsCycle)
{
    const Paths ring{square(0, 0, 10000), square(3000, 3000, 4000, true)};
    // The threshold is far longer than the whole cycle, so pruning by length alone would leave
    // nothing.
    const Paths out = axis(ring, 1000000);
    ASSERT_FALSE(out.empty());
    // Around the hole: points on all four sides of it, none inside it.
    bool sides[4] = {false, false, false, false};
    double length = 0.0;
    for (const Path& p : out) {
        for (size_t i = 0; i < p.size(); ++i) {
            const IntPoint& q = p[i];
            EXPECT_TRUE(insideOrOn(ring, q)) << q.X << " " << q.Y;
            sides[0] = sides[0] || q.X < 3000;
            sides[1] = sides[1] || q.X > 7000;
            sides[2] = sides[2] || q.Y < 3000;
            sides[3] = sides[3] || q.Y > 7000;
            if (i > 0)
                length += std::hypot(double(q.X - p[i - 1].X), double(q.Y - p[i - 1].Y));
        }
    }
    EXPECT_TRUE(sides[0] && sides[1] && sides[2] && sides[3]);
    // Two points at opposite corners could set all four flags, so the length is checked as well.
    // The middle line cuts the corners and measures about 6500 a side, some 26000 in all; three
    // sides alone would stay below 24000.
    EXPECT_GT(length, 4 * 6000.0);
}

TEST(MedialAxis, RandomPolygonsGiveInnerEquidistantAxes)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> radius(3000.0, 9000.0);
    for (int round = 0; round < 30; ++round) {
        // 5 to 16 corners, starting again at 5 in round 12.
        const int n = 5 + round % 12;
        Path poly;
        for (int i = 0; i < n; ++i) {
            // The shift stays below 0.3 of a step, so the angles keep rising and the outline never
            // crosses itself, however much the radii jump.
            const double a = 2 * M_PI * (i + 0.3 * std::uniform_real_distribution<double>(0, 1)(rng)) / n;
            const double r = radius(rng);
            poly.emplace_back(static_cast<long long>(std::llround(20000 + r * std::cos(a))),
                              static_cast<long long>(std::llround(20000 + r * std::sin(a))));
        }
        const Paths part{poly};
        const Paths out = axis(part, 500);
        ASSERT_FALSE(out.empty()) << round;
        for (const Path& p : out) {
            for (size_t i = 0; i < p.size(); ++i) {
                EXPECT_TRUE(insideOrOn(part, p[i])) << round << " i " << i << "/" << p.size() << " d " << boundaryDist(part, p[i]);
                if (i == 0 || i + 1 == p.size())
                    continue; // ends are moved by the folds
                std::vector<double> d;
                for (size_t k = 0; k < poly.size(); ++k)
                    d.push_back(segmentDist(p[i], poly[k], poly[(k + 1) % poly.size()]));
                // The two nearest edges come first. Each distance may be off by √0.5 ≈ 0.71, so
                // two equal ones may differ by 1.42, just within the tolerance of 1.5.
                std::sort(d.begin(), d.end());
                // Rounding to whole units moves a point by up to √0.5 units.
                EXPECT_NEAR(d[0], d[1], 1.5) << round << " " << p[i].X << " " << p[i].Y;
            }
        }
    }
}
