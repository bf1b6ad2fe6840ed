/*
 * Checks BoostGeo's line clipping, distance, coverage and centroid functions, and the conversions
 * between paths and line types, against results that can be worked out by hand on small shapes.
 * Some output lists start with a dummy path, which shows whether a call appends to the list or
 * replaces it. The tests share only the constant shapes below and do not depend on their order.
 */
#include <gtest/gtest.h>

#include "support/BoostGeo.h"
#include "support/BoostGeoTypes.h"
#include "support/SupportFixtures.h"

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using support::BoostGeo;
using support_test::square;

namespace {

// Passes through the middle of kSquare, which spans x from 10000 to 20000, so clipping leaves two
// pieces outside and one inside.
const Path kLine{{0, 0}, {30000, 0}};
const Paths kSquare{{{10000, -10000}, {20000, -10000}, {20000, 10000}, {10000, 10000}}};

} // namespace

TEST(BoostGeo, ClipsLines)
{
    Paths out{{{7, 7}}};
    BoostGeo::diffLinestrPolys(kLine, kSquare, out);
    ASSERT_EQ(out.size(), 3u); // appended
    EXPECT_EQ(out[1], (Path{{0, 0}, {10000, 0}}));
    EXPECT_EQ(out[2], (Path{{20000, 0}, {30000, 0}}));

    Paths in;
    BoostGeo::intersectLinestrsPolys({kLine}, kSquare, in);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], (Path{{10000, 0}, {20000, 0}}));

    // Empty polygons: difference keeps the line, intersection adds nothing.
    Paths keep;
    BoostGeo::diffLinestrPolys(kLine, {}, keep);
    EXPECT_EQ(keep, Paths{kLine});
    Paths lines{kLine, {{0, 5}, {1, 5}}};
    Paths copy{{{9, 9}}};
    BoostGeo::diffLinestrsPolys(lines, {}, copy);
    EXPECT_EQ(copy, lines);
    // Intersection appends, so copy still holds the lines from the call before.
    BoostGeo::intersectLinestrsPolys(lines, {}, copy);
    EXPECT_EQ(copy, lines);

    // The multi-line difference replaces out, even when out is the input.
    BoostGeo::diffLinestrsPolys(lines, kSquare, lines);
    // kLine is cut into two pieces and the short line, left of the square, stays whole: 2 + 1 = 3.
    EXPECT_EQ(lines.size(), 3u);

    Paths multi;
    BoostGeo::intersectLinestrMultiPolys(kLine, {kSquare, {}, {square(25000, -5, 10)}}, multi);
    ASSERT_EQ(multi.size(), 2u);
    EXPECT_EQ(multi[1], (Path{{25000, 0}, {25010, 0}}));
}

TEST(BoostGeo, RingPointDistance)
{
    const Path ring = square(0, 0, 10000);
    EXPECT_EQ(BoostGeo::getRingPointDist(ring, {5000, 5000}), 0.0);
    EXPECT_EQ(BoostGeo::getRingPointDist(ring, {10000, 5000}), 0.0);
    EXPECT_DOUBLE_EQ(BoostGeo::getRingPointDist(ring, {15000, 5000}), 5000.0);
    // Nearest to the closing edge (0, 10000) → (0, 0).
    EXPECT_DOUBLE_EQ(BoostGeo::getRingPointDist(ring, {-3000, 5000}), 3000.0);
    EXPECT_DOUBLE_EQ(BoostGeo::getRingPointDist(Path{{0, 0}, {10, 0}}, {5, 4}), 4.0);
    EXPECT_THROW(BoostGeo::getRingPointDist(Path{}, {0, 0}), std::exception);
}

TEST(BoostGeo, RingCoverage)
{
    const Path big = square(0, 0, 10000);
    EXPECT_TRUE(BoostGeo::isCoveredByRing(big, big));
    EXPECT_FALSE(BoostGeo::isCoveredByRing(big, square(1000, 1000, 5000)));
    EXPECT_TRUE(BoostGeo::isCoveredByRing(square(0, 2000, 3000), big)); // touches the inside of an edge
    EXPECT_TRUE(BoostGeo::isCoveredByRing(square(0, 2000, 3000, true), square(0, 0, 10000, true)));
    // Reaches x = 12000, past the ring's edge at 10000.
    EXPECT_FALSE(BoostGeo::isCoveredByRing(square(9000, 2000, 3000), big));
}

TEST(BoostGeo, Centroids)
{
    EXPECT_EQ(BoostGeo::getPolysCentroid({square(0, 0, 10000)}), IntPoint(5000, 5000));
    // A square with a hole in its right half moves the centre left.
    const IntPoint holed = BoostGeo::getPolysCentroid({square(0, 0, 10000), square(6000, 4000, 2000, true)});
    // The hole's centre is at x = 7000, and weighing by area gives (100 * 5000 - 4 * 7000) / 96,
    // about 4917.
    EXPECT_LT(holed.X, 5000);
    // A ring without area has no area-weighted centre; its repeated point is expected instead.
    EXPECT_EQ(BoostGeo::getPolysCentroid({{{3, 3}, {3, 3}, {3, 3}}}), IntPoint(3, 3));
    // Segments weigh by their length: x is (5 * 10 + 10 * 30) / 40 = 8.75 and y is (0 * 10 + 15 *
    // 30) / 40 = 11.25.
    EXPECT_EQ(BoostGeo::getLinestrCentroid({{0, 0}, {10, 0}, {10, 30}}), IntPoint(8, 11)); // 8.75, 11.25 truncated
    EXPECT_EQ(BoostGeo::getLinestrCentroid({{4, 5}}), IntPoint(4, 5));
    EXPECT_THROW(BoostGeo::getLinestrCentroid({}), std::exception);
    EXPECT_EQ(BoostGeo::getLinestrsCentroid({{}, {{2, 2}, {2, 2}}}), IntPoint(2, 2));
    EXPECT_EQ(BoostGeo::getLinestrsCentroid({{{0, 0}, {10, 0}}, {{0, 10}, {10, 10}}}), IntPoint(5, 5));

    EXPECT_DOUBLE_EQ(BoostGeo::getPolysPolysDist({square(0, 0, 10)}, {square(20, 0, 10)}), 10.0);
    EXPECT_EQ(BoostGeo::getPolysPolysDist({square(0, 0, 10)}, {square(2, 2, 2)}), 0.0);
}

TEST(BoostGeo, LineViewsAndMoves)
{
    const Paths paths{kLine, {{1, 1}, {2, 2}}};
    const auto views = support::paths2MultiLinestr(paths);
    ASSERT_EQ(views.size(), 2u);
    // The views point at the source paths, so paths has to outlive them.
    EXPECT_EQ(views[1].path, &paths[1]);
    EXPECT_TRUE(support::paths2MultiLinestr({}).empty());

    support::BgMultiLinestring lines;
    lines.resize(2);
    lines[0].push_back({1, 2});
    lines[1].push_back({3, 4});
    Paths out{kLine};
    support::pathsAppendBgMultiLinestr(out, lines);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2], (Path{{3, 4}}));
    // The points are moved out, which leaves the source line empty.
    EXPECT_TRUE(lines[0].empty());
}
