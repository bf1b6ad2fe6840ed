/*
 * Tests the tessellator wrapper GluPoly2Tri on small polygons whose area and crossings are known
 * by hand. Contours builds the flat coordinate and end lists that getIndex takes, and Points maps
 * the returned indices back to positions so that coveredArea can judge the triangles without
 * fixing how the polygon is split. getIndex returns true on failure and appends to its output
 * lists, so the tests hand in fresh vectors unless appending is the point. The last tests compare
 * runs from several threads with results computed beforehand on one.
 */
#include "bvmesh/GluPoly2Tri.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

using bvmesh::GluPoly2Tri;
using bvmesh::p2t_vex_info_t;

namespace {

// `coords` holds x, y, z per vertex with z always 0, and `ends` the running vertex count after
// each ring. A square with a square hole gives ends {4, 8}: ring 0 is vertices 0 to 3, ring 1 is 4
// to 7.
struct Contours {
    std::vector<double> coords;
    std::vector<int> ends;

    void add(const std::vector<std::pair<double, double>>& ring)
    {
        for (const auto& p : ring)
            coords.insert(coords.end(), {p.first, p.second, 0.0});
        // Taken after the insertion, so the end is one past the ring's last vertex.
        ends.push_back(count());
    }
    int count() const { return static_cast<int>(coords.size() / 3); }
};

Contours square() { Contours c; c.add({{0, 0}, {1, 0}, {1, 1}, {0, 1}}); return c; }

// Both rings run counter-clockwise, so the inner area has winding number 2. The odd rule leaves it
// out, whereas the non-zero rule would fill it. The ring's area is 16 - 4 = 12.
Contours squareWithHole()
{
    Contours c;
    c.add({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    c.add({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    return c;
}

// [0,2]² and [1,3]²: their outlines cross at (2, 1) and (1, 2).
Contours overlappingSquares()
{
    Contours c;
    c.add({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    c.add({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    return c;
}

// Point lookup over input vertices and created ones (x, y per vertex).
struct Points {
    std::vector<double> xy;
    explicit Points(const Contours& c)
    {
        for (size_t i = 0; i < c.coords.size(); i += 3)
            xy.insert(xy.end(), {c.coords[i], c.coords[i + 1]});
    }
    void addCreated(const std::vector<double>& xyz)
    {
        for (size_t i = 0; i + 2 < xyz.size(); i += 3)
            xy.insert(xy.end(), {xyz[i], xyz[i + 1]});
    }
    void addCreated(const std::vector<p2t_vex_info_t>& infos)
    {
        for (const auto& v : infos)
            xy.insert(xy.end(), {v.vex[0], v.vex[1]});
    }
    size_t size() const { return xy.size() / 2; }
    double x(int i) const { return xy[2 * static_cast<size_t>(i)]; }
    double y(int i) const { return xy[2 * static_cast<size_t>(i) + 1]; }
};

// Positive for counter-clockwise corners: (0,0), (1,0), (0,1) gives 0.5.
double signedArea(const Points& p, int a, int b, int c)
{
    return 0.5 * ((p.x(b) - p.x(a)) * (p.y(c) - p.y(a)) - (p.x(c) - p.x(a)) * (p.y(b) - p.y(a)));
}

// Total unsigned area; also checks every index is in range and all triangles
// of non-zero area share one orientation.
double coveredArea(const Points& p, const std::vector<int>& tris)
{
    EXPECT_EQ(tris.size() % 3, 0u);
    double total = 0.0;
    int positive = 0, negative = 0;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_GE(tris[i + k], 0);
            EXPECT_LT(static_cast<size_t>(tris[i + k]), p.size());
            // An EXPECT does not stop the function, so it leaves here before the bad index is
            // used. No area is negative, and -1 therefore fails the caller's comparison too.
            if (tris[i + k] < 0 || static_cast<size_t>(tris[i + k]) >= p.size())
                return -1.0;
        }
        const double a = signedArea(p, tris[i], tris[i + 1], tris[i + 2]);
        // The tessellator may emit zero-area slivers along collinear points.
        if (std::fabs(a) > 1e-12)
            (a > 0 ? positive : negative)++;
        total += std::fabs(a);
    }
    EXPECT_TRUE(positive == 0 || negative == 0) << positive << " vs " << negative;
    return total;
}

TEST(GluPoly2Tri, SquareGivesTwoTriangles)
{
    const Contours c = square();
    GluPoly2Tri tess(GLU_TESS_WINDING_ODD);
    std::vector<int> tris;
    EXPECT_FALSE(tess.getIndex(c.coords.data(), c.count(), c.ends, tris));
    ASSERT_EQ(tris.size(), 6u);
    // Six indices over exactly the four corners, with the area below, allow either diagonal.
    EXPECT_EQ(std::set<int>(tris.begin(), tris.end()), (std::set<int>{0, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(coveredArea(Points(c), tris), 1.0);
}

TEST(GluPoly2Tri, SquareWithHoleCoversOnlyTheRing)
{
    const Contours c = squareWithHole();
    GluPoly2Tri tess(GLU_TESS_WINDING_ODD);
    std::vector<int> tris;
    EXPECT_FALSE(tess.getIndex(c.coords.data(), c.count(), c.ends, tris));
    const Points p(c);
    EXPECT_DOUBLE_EQ(coveredArea(p, tris), 12.0);
    // The right total alone would not show where the triangles lie, so each centroid is also
    // checked against the hole.
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const double cx = (p.x(tris[i]) + p.x(tris[i + 1]) + p.x(tris[i + 2])) / 3;
        const double cy = (p.y(tris[i]) + p.y(tris[i + 1]) + p.y(tris[i + 2])) / 3;
        EXPECT_FALSE(cx > 1 && cx < 3 && cy > 1 && cy < 3) << "triangle inside the hole";
    }
}

TEST(GluPoly2Tri, RawVariantDeliversListsThatConvertToTheSameCover)
{
    const Contours c = squareWithHole();
    GluPoly2Tri tess(GLU_TESS_WINDING_ODD);
    // Fans and strips are kept as groups, each a count followed by that many indices. convertIndex
    // appends their triangles to the plain ones already in tris.
    std::vector<int> tris, fans, strips;
    EXPECT_FALSE(tess.getIndex(c.coords.data(), c.count(), c.ends, tris, fans, strips));
    GluPoly2Tri::convertIndex(tris, fans, strips);
    EXPECT_DOUBLE_EQ(coveredArea(Points(c), tris), 12.0);
}

TEST(GluPoly2Tri, CrossingContoursCreateRecordedVertices)
{
    const Contours c = overlappingSquares();
    GluPoly2Tri tess(GLU_TESS_WINDING_NONZERO);
    std::vector<p2t_vex_info_t> created;
    std::vector<int> tris;
    EXPECT_FALSE(tess.getIndex(c.coords.data(), c.count(), c.ends, created, tris));
    // At least two, since the outlines cross twice; more created vertices are accepted.
    ASSERT_GE(created.size(), 2u);

    Points p(c);
    p.addCreated(created);
    EXPECT_NEAR(coveredArea(p, tris), 7.0, 1e-9);  // union of two 2x2 squares overlapping 1x1

    std::set<std::pair<double, double>> crossings;
    for (const p2t_vex_info_t& v : created) {
        crossings.insert({v.vex[0], v.vex[1]});
        // The record must name its source vertices and weights such that they
        // reproduce the created point.
        double x = 0, y = 0, wsum = 0;
        // Up to four source vertices are recorded. A slot with weight 0 is unused and its index is
        // not looked at. At (2, 1), weights of 0.25 on (2,0), (2,2), (1,1) and (3,1) would satisfy
        // the sums: x is 8 / 4 and y is 4 / 4.
        for (int k = 0; k < 4; ++k) {
            if (v.weight[k] == 0.0)
                continue;
            ASSERT_GE(v.vexIdx[k], 0);
            // The bound is the input count, so a created vertex may not name another created one
            // as its source.
            ASSERT_LT(v.vexIdx[k], c.count());
            x += v.weight[k] * p.x(v.vexIdx[k]);
            y += v.weight[k] * p.y(v.vexIdx[k]);
            wsum += v.weight[k];
        }
        EXPECT_NEAR(wsum, 1.0, 1e-6);
        EXPECT_NEAR(x, v.vex[0], 1e-6);
        EXPECT_NEAR(y, v.vex[1], 1e-6);
    }
    // Set lookup compares doubles exactly, so the crossings of these integer squares must come out
    // without rounding error.
    EXPECT_EQ(crossings.count({2.0, 1.0}), 1u);
    EXPECT_EQ(crossings.count({1.0, 2.0}), 1u);

    // Created vertices are numbered after the input ones.
    std::set<int> used(tris.begin(), tris.end());
    // The input occupies 0 to 7, which makes 8 the first created number. The largest index used
    // must stay below 8 plus the number created.
    EXPECT_TRUE(used.count(8) == 1 || used.count(9) == 1);
    EXPECT_LT(*used.rbegin(), 8 + static_cast<int>(created.size()));
}

TEST(GluPoly2Tri, CreatedVertexIndexCountsDoublesAlreadyInTheArray)
{
    // Two overlapping squares of five vertices each (a mid-edge point on
    // each): vertex count 10. With 6 doubles already in the array, the first
    // created vertex is number 10 + 2 = 12.
    Contours c;
    c.add({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}});
    c.add({{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2.5}});
    GluPoly2Tri tess(GLU_TESS_WINDING_NONZERO);
    std::vector<double> created = {-1, -1, -1, -2, -2, -2};
    std::vector<int> tris;
    EXPECT_FALSE(tess.getIndex(c.coords.data(), c.count(), c.ends, created, tris));
    // Six doubles were there before, and the two crossings add at least three each.
    ASSERT_GE(created.size(), 12u);
    EXPECT_EQ(created[0], -1.0);  // appended, not cleared

    std::set<int> used(tris.begin(), tris.end());
    // Numbers 10 and 11 belong to the two vertices already in the array, which no triangle of this
    // polygon may use.
    EXPECT_EQ(used.count(10), 0u);
    EXPECT_EQ(used.count(11), 0u);
    EXPECT_EQ(used.count(12), 1u);
    EXPECT_LT(*used.rbegin(), 10 + static_cast<int>(created.size() / 3));
}

TEST(GluPoly2Tri, CrossingWithoutCombineIsReportedAsError)
{
    const Contours c = overlappingSquares();
    GluPoly2Tri tess(GLU_TESS_WINDING_NONZERO);
    std::vector<int> tris;
    // The error is printed to standard output, so the test captures it and looks for GLU's own
    // text, asked from the library and not spelled out here.
    testing::internal::CaptureStdout();
    const bool failed = tess.getIndex(c.coords.data(), c.count(), c.ends, tris);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed);
    const std::string text = reinterpret_cast<const char*>(gluErrorString(GLU_TESS_NEED_COMBINE_CALLBACK));
    EXPECT_NE(out.find(text), std::string::npos) << out;

    // The same instance works again afterwards.
    const Contours s = square();
    std::vector<int> again;
    EXPECT_FALSE(tess.getIndex(s.coords.data(), s.count(), s.ends, again));
    EXPECT_EQ(again.size(), 6u);
}

// The end list has to rise strictly from above 0 and finish at the vertex count. {4} leaves
// vertices 4 to 7 without a ring, {4, 9} reaches past the eighth vertex, and {4, 4, 8} holds an
// empty ring. Every refusal must print something and leave the triangle list empty.
TEST(GluPoly2Tri, MalformedInputIsRefused)
{
    const Contours c = squareWithHole();  // 8 vertices
    struct Case {
        const char* name;
        int count;
        std::vector<int> ends;
    };
    const Case cases[] = {
        {"ends_short_of_count", 8, {4}},
        {"ends_past_count", 8, {4, 9}},
        {"ends_not_increasing", 8, {4, 4, 8}},
        {"ends_empty", 8, {}},
        {"zero_first_end", 8, {0, 8}},
        {"negative_count", -3, {}},
    };
    GluPoly2Tri tess(GLU_TESS_WINDING_ODD);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<int> tris;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(tess.getIndex(c.coords.data(), k.count, k.ends, tris));
        EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
        EXPECT_TRUE(tris.empty());
    }
    std::vector<int> tris;
    EXPECT_TRUE(tess.getIndex(nullptr, 3, {3}, tris));
    // No vertices at all is nothing to do, not a fault.
    EXPECT_FALSE(tess.getIndex(nullptr, 0, {}, tris));
    EXPECT_TRUE(tris.empty());
}

// Two new triangles behind the one already there make nine indices.
TEST(GluPoly2Tri, EarlierTrianglesStayInFront)
{
    const Contours c = square();
    GluPoly2Tri tess(GLU_TESS_WINDING_ODD);
    std::vector<int> tris = {7, 8, 9};
    EXPECT_FALSE(tess.getIndex(c.coords.data(), c.count(), c.ends, tris));
    ASSERT_EQ(tris.size(), 9u);
    EXPECT_EQ(std::vector<int>(tris.begin(), tris.begin() + 3), (std::vector<int>{7, 8, 9}));
}

// A group of n indices yields n - 2 triangles. A fan repeats its first index; a strip swaps the
// first two of every second triangle, so b, cc, d comes out as cc, b, d and keeps the winding.
// Groups of fewer than three give nothing and reading goes on, but a count that is negative or
// runs past the end stops that list while earlier triangles stay.
TEST(GluPoly2Tri, ConvertIndexKeepsWindingOfFansAndStrips)
{
    const int a = 10, b = 11, cc = 12, d = 13, e = 14;
    struct Case {
        const char* name;
        std::vector<int> fans, strips, expected;
    };
    const Case cases[] = {
        {"fan", {5, a, b, cc, d, e}, {}, {a, b, cc, a, cc, d, a, d, e}},
        {"strip", {}, {5, a, b, cc, d, e}, {a, b, cc, cc, b, d, cc, d, e}},
        {"fans_before_strips", {3, a, b, cc}, {3, cc, d, e}, {1, 2, 3, a, b, cc, cc, d, e}},
        {"short_groups_give_nothing", {2, a, b}, {0, 1, a}, {}},
        // A count running past the end of the list stops that list.
        {"truncated_group", {3, a, b, cc, 4, a, b}, {9, a}, {a, b, cc}},
        {"negative_count", {-1, a, b, cc}, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One case starts with a triangle in the list, to show that conversion appends and takes
        // the fans before the strips.
        std::vector<int> tris;
        if (std::string(k.name) == "fans_before_strips")
            tris = {1, 2, 3};
        GluPoly2Tri::convertIndex(tris, k.fans, k.strips);
        EXPECT_EQ(tris, k.expected);
    }
}

// A star polygon that crosses itself, so every run creates vertices.
Contours star(int points, double radius, double cx)
{
    Contours c;
    std::vector<std::pair<double, double>> ring;
    for (int i = 0; i < points; ++i) {
        const double t = 2 * M_PI * (2 * i % points) / points;  // {points/2} star
        ring.push_back({cx + radius * std::cos(t), radius * std::sin(t)});
    }
    c.add(ring);
    return c;
}

struct Result {
    bool failed = false;
    std::vector<int> tris;
    std::vector<p2t_vex_info_t> created;
};

// The Result is new on each call because getIndex appends; reusing one would make later runs
// differ from the reference.
Result triangulate(GluPoly2Tri& tess, const Contours& c)
{
    Result r;
    r.failed = tess.getIndex(c.coords.data(), c.count(), c.ends, r.created, r.tris);
    return r;
}

// Compares the positions exactly, without a tolerance: equal input has to give identical triangles
// and identical created points. Weights and source indices are not compared.
bool same(const Result& a, const Result& b)
{
    if (a.failed != b.failed || a.tris != b.tris || a.created.size() != b.created.size())
        return false;
    for (size_t i = 0; i < a.created.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (a.created[i].vex[k] != b.created[i].vex[k])
                return false;
    return true;
}

// The reference results are made before any thread starts. The stars lie apart, with x from about
// -10 to 10 and from about 45 to 55, so a vertex taken from the other polygon could not pass as a
// rounding difference.
TEST(GluPoly2Tri, ConcurrentTriangulationsDoNotInterfere)
{
    const Contours first = star(7, 10.0, 0.0);
    const Contours second = star(9, 5.0, 50.0);
    Result refFirst, refSecond;
    {
        GluPoly2Tri tess(GLU_TESS_WINDING_NONZERO);
        refFirst = triangulate(tess, first);
        refSecond = triangulate(tess, second);
    }
    ASSERT_FALSE(refFirst.failed);
    ASSERT_FALSE(refSecond.failed);
    // Without created vertices the later comparisons would not exercise the part that records
    // them.
    ASSERT_FALSE(refFirst.created.empty());
    ASSERT_FALSE(refSecond.created.empty());

    // Each thread with its own instance, as the scene's GUI and task threads do.
    constexpr int kRuns = 2000;
    // Each thread writes only its own counter, and the counters are read after both joins, so they
    // need no lock.
    int badFirst = 0, badSecond = 0;
    std::thread t1([&] {
        GluPoly2Tri tess(GLU_TESS_WINDING_NONZERO);
        for (int i = 0; i < kRuns; ++i)
            badFirst += same(triangulate(tess, first), refFirst) ? 0 : 1;
    });
    std::thread t2([&] {
        GluPoly2Tri tess(GLU_TESS_WINDING_NONZERO);
        for (int i = 0; i < kRuns; ++i)
            badSecond += same(triangulate(tess, second), refSecond) ? 0 : 1;
    });
    t1.join();
    t2.join();
    EXPECT_EQ(badFirst, 0);
    EXPECT_EQ(badSecond, 0);

    // One instance shared by two threads: calls are serialised.
    GluPoly2Tri shared(GLU_TESS_WINDING_NONZERO);
    // Reset between the two rounds, while no thread is running.
    badFirst = badSecond = 0;
    std::thread s1([&] {
        for (int i = 0; i < kRuns; ++i)
            badFirst += same(triangulate(shared, first), refFirst) ? 0 : 1;
    });
    std::thread s2([&] {
        for (int i = 0; i < kRuns; ++i)
            badSecond += same(triangulate(shared, second), refSecond) ? 0 : 1;
    });
    s1.join();
    s2.join();
    EXPECT_EQ(badFirst, 0);
    EXPECT_EQ(badSecond, 0);
}

} // namespace
