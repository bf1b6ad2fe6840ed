/*
 * Checks the Intersect predicates for face pairs, segments and boxes, mostly on small hand-made
 * shapes whose answers can be worked out on paper. Face pairs go through testPair, which builds
 * two faces over one position list, prepares them and collects the verdict, the overlap flag and
 * the printed text. Segment and box queries call Intersect directly. When CGAL is available,
 * random pairs are also compared with its exact answer, after dropping those too close to a
 * tolerance to be judged fairly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Intersect.h"
#include "bvrepair/Face.h"

#ifdef BVREPAIR_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
#endif

using bvmesh::Vector3;
using bvrepair::Box3;
using bvrepair::Face;
using bvrepair::Intersect;

namespace {

// Holds both answers of the face test and whatever it printed to stdout, so a caller can check the
// message as well as the verdict.
struct PairResult {
    bool hit = false;
    bool overlap = false;
    std::string log;
};

// Two faces over one position list; corner indices decide which corners are shared.
PairResult testPair(const std::vector<Vector3>& points, std::vector<int> a, std::vector<int> b)
{
    // Declared before the faces, which are given its address, so it is destroyed after them.
    std::vector<Vector3> positions = points;
    Face f1(&positions, a[0], a[1], a[2]);
    Face f2(&positions, b[0], b[1], b[2]);
    // The normals and boxes are filled in before the faces are tested against each other.
    for (Face* f : {&f1, &f2}) {
        f->calNormal();
        f->calBBox();
    }
    PairResult r;
    // Starts as true, so a row expecting false fails if the call leaves the flag untouched.
    r.overlap = !r.overlap;  // must be reset by the test
    // GoogleTest allows one stdout capture at a time, so this one has to be closed by
    // GetCapturedStdout before the next testPair begins.
    testing::internal::CaptureStdout();
    r.hit = Intersect::isFaceFaceIntersection(f1, f2, r.overlap);
    r.log = testing::internal::GetCapturedStdout();
    return r;
}

// One table row. f1 and f2 index into points, and an index used in both makes that corner shared;
// hit and overlap are the expected answers.
struct Case {
    const char* name;
    std::vector<Vector3> points;
    std::vector<int> f1, f2;
    bool hit;
    bool overlap;
};

}  // namespace

// The rows are grouped by how many corners the faces share: three, two, one, then none.
TEST(TriangleTests, FacePairsByTheirSharedCorners)
{
    const Vector3 o(0, 0, 0), x1(1, 0, 0), y1(0, 1, 0);
    // Contact alone is no hit: a common edge at a right angle and a corner touching the other's
    // edge both expect false. The flags are independent too, since coplanar faces lying apart
    // expect no hit but overlap true. The nearly folded row has normals (0, 0, 1) and (0, 0.0633,
    // -1), whose cosine is -1/sqrt(1 + 0.0633²), about -0.998. Where the second far edge pierces,
    // the first face's own far edge meets z = 0 at (3, 3), outside the second, so only the edge
    // from (2, 0) to (0, 2) reveals the hit, at (1, 1).
    const Case cases[] = {
        {"same corners, opposite orientation", {o, x1, y1}, {0, 1, 2}, {0, 2, 1}, true, true},
        {"same corners, same orientation", {o, x1, y1}, {0, 1, 2}, {1, 2, 0}, true, true},
        {"common edge at a right angle", {o, x1, y1, Vector3(0, 0, 1)}, {0, 1, 2}, {1, 0, 3}, false, false},
        {"common edge, nearly folded (0.998)", {o, x1, y1, Vector3(0.5f, 1.0f, 0.0633f)}, {0, 1, 2}, {1, 0, 3},
         false, false},
        {"flat strip over a common edge", {o, x1, y1, Vector3(0.5f, -1, 0)}, {0, 1, 2}, {1, 0, 3}, false, false},
        {"folded flat over a common edge", {o, x1, y1, Vector3(0.5f, 0.5f, 0)}, {0, 1, 2}, {1, 0, 3}, true, true},
        {"one corner, far edge pierces the other",
         {o, Vector3(0.5f, 0.5f, -1), Vector3(0.5f, 0.5f, 1), Vector3(2, 0, 0), Vector3(0, 2, 0)},
         {0, 1, 2}, {0, 3, 4}, true, false},
        {"one corner, both far edges pass beside",
         {o, Vector3(1, 1, -1), Vector3(1, 1, 1), Vector3(-2, 0, 0), Vector3(0, -2, 0)},
         {0, 1, 2}, {0, 3, 4}, false, false},
        {"one corner, second far edge pierces the first",
         {o, Vector3(3, 3, -1), Vector3(3, 3, 1), Vector3(2, 0, 0), Vector3(0, 2, 0)},
         {0, 1, 2}, {0, 3, 4}, true, false},
        {"one corner, one face above the other's plane",
         {o, Vector3(1, 0, 1), Vector3(0, 1, 1), Vector3(2, 0, 0), Vector3(0, 2, 0)},
         {0, 1, 2}, {0, 3, 4}, false, false},
        {"one corner, coplanar, first far edge inside the second",
         {o, Vector3(1, 0.2f, 0), Vector3(0.2f, 1, 0), Vector3(4, 0, 0), Vector3(0, 4, 0)},
         {0, 1, 2}, {0, 3, 4}, true, true},
        // The first face's wedge lies in the second's, whose far edge crosses it.
        {"one corner, coplanar, only the second far edge crosses",
         {o, Vector3(4, 0, 0), Vector3(4, 1, 0), Vector3(2, -1, 0), Vector3(2, 3, 0)},
         {0, 1, 2}, {0, 3, 4}, true, true},
        {"no common corner, crossing",
         {o, Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(0.5f, 0.5f, -1), Vector3(0.5f, 0.5f, 1),
          Vector3(3, 3, 0.5f)},
         {0, 1, 2}, {3, 4, 5}, true, false},
        {"no common corner, coplanar and overlapping",
         {o, Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0), Vector3(3, 0.5f, 0), Vector3(0.5f, 3, 0)},
         {0, 1, 2}, {3, 4, 5}, true, true},
        {"no common corner, coplanar and apart",
         {o, Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(5, 5, 0), Vector3(6, 5, 0), Vector3(5, 6, 0)},
         {0, 1, 2}, {3, 4, 5}, false, true},
        {"parallel, 0.001 apart", {o, x1, y1, Vector3(0, 0, 0.001f), Vector3(1, 0, 0.001f), Vector3(0, 1, 0.001f)},
         {0, 1, 2}, {3, 4, 5}, false, false},
        // Apart, however close: not in one plane.
        {"parallel, 1e-9 apart", {o, x1, y1, Vector3(0, 0, 1e-9f), Vector3(1, 0, 1e-9f), Vector3(0, 1, 1e-9f)},
         {0, 1, 2}, {3, 4, 5}, false, false},
        {"corner touches the other's edge",
         {o, Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(1, 0, 0), Vector3(1, -1, 1), Vector3(1, 1, 1)},
         {0, 1, 2}, {3, 4, 5}, false, false},
        {"corner strictly inside the other, rest above",
         {o, Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0), Vector3(0, 0, 1), Vector3(1, 0, 1)},
         {0, 1, 2}, {3, 4, 5}, true, false},
        {"edge lying in the other's plane, crossing it",
         {o, Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(-1, 0.5f, 0), Vector3(3, 0.5f, 0), Vector3(1, 0.5f, 1)},
         {0, 1, 2}, {3, 4, 5}, true, false},
        {"edge lying in the other's plane, outside it",
         {o, Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(-1, 3, 0), Vector3(3, 3, 0), Vector3(1, 3, 1)},
         {0, 1, 2}, {3, 4, 5}, false, false},
    };
    for (const Case& c : cases) {
        const PairResult r = testPair(c.points, c.f1, c.f2);
        // These checks are non-fatal, so one bad row does not hide later ones, and the name tells
        // which row failed.
        EXPECT_EQ(r.hit, c.hit) << c.name;
        EXPECT_EQ(r.overlap, c.overlap) << c.name;
        // The pair is judged the same whichever face comes first.
        const PairResult swapped = testPair(c.points, c.f2, c.f1);
        EXPECT_EQ(swapped.hit, c.hit) << c.name << " (swapped)";
        EXPECT_EQ(swapped.overlap, c.overlap) << c.name << " (swapped)";
    }
    // Identical corners must print exactly this line, newline included, while a pair folded flat
    // over one edge is also a hit with overlap but must print nothing.
    EXPECT_EQ(testPair({o, x1, y1}, {0, 1, 2}, {0, 2, 1}).log, "no point-------------overlay\n");
    EXPECT_EQ(testPair({o, x1, y1, Vector3(0.5f, 0.5f, 0)}, {0, 1, 2}, {1, 0, 3}).log, "");
}

TEST(TriangleTests, SegmentAgainstFace)
{
    std::vector<Vector3> positions = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0)};
    // The interior is x > 0, y > 0, x + y < 2 in the plane z = 0.
    Face face(&positions, 0, 1, 2);
    struct Seg {
        Vector3 p0, p1;
        bool hit;
    };
    // Only a crossing strictly inside the face counts, though a segment may start there. The
    // slanted hit reaches z = 0 halfway, at (0.5, 0.75), where x + y is 1.25. The slanted miss
    // reaches it at t = 0.4, at (0, -0.2), below the face.
    const Seg segs[] = {
        {Vector3(0.5f, 0.5f, -1), Vector3(0.5f, 0.5f, 1), true},
        {Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, -1), true},
        {Vector3(0.5f, 0.5f, 0), Vector3(0.5f, 0.5f, 1), true},     // starts on the interior
        {Vector3(0.5f, 0.5f, 0.1f), Vector3(0.5f, 0.5f, 1), false},  // stops short
        {Vector3(0, 0, -1), Vector3(0, 0, 1), false},                // through a corner
        {Vector3(1, 0, -1), Vector3(1, 0, 1), false},                // through an edge
        {Vector3(-1, 0, 0), Vector3(3, 0, 0), false},                // along an edge
        {Vector3(0.2f, 0.2f, 0), Vector3(1, 0.5f, 0), false},        // in the plane
        {Vector3(3, 3, -1), Vector3(3, 3, 1), false},                // beside the face
        {Vector3(-1, -1, -1), Vector3(2, 2.5f, 1), true},            // slanted, from outside the face's box
        {Vector3(-1, -1, -1), Vector3(1.5f, 1.0f, 1.5f), false},     // slanted, crossing the plane beside the face
    };
    for (const Seg& s : segs) {
        EXPECT_EQ(Intersect::intersectionOfSegment2Triangle(s.p0, s.p1, face), s.hit)
            << s.p0.x << "," << s.p0.y << "," << s.p0.z << " -> " << s.p1.x << "," << s.p1.y << "," << s.p1.z;
    }
    // A zero direction never hits.
    EXPECT_FALSE(Intersect::intersectionOfLine2Triangle(face, Vector3(0.5f, 0.5f, 0), Vector3::zero));
}

TEST(TriangleTests, RayEntryIntoBox)
{
    Box3 box;
    box.m_min = Vector3(0, 0, 0);
    box.m_max = Vector3(1, 1, 1);
    Vector3 hit;
    // An origin already inside the box is its own entry point.
    EXPECT_TRUE(Intersect::intersectionOfLine2Box(box, Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 0, 0), hit));
    EXPECT_EQ(hit, Vector3(0.5f, 0.5f, 0.5f));
    // The plane x = 0 is reached at t = 0.5, where y has risen from 0.5 to 0.6.
    EXPECT_TRUE(Intersect::intersectionOfLine2Box(box, Vector3(-1, 0.5f, 0.5f), Vector3(2, 0.2f, 0), hit));
    EXPECT_EQ(hit, Vector3(0, 0.6f, 0.5f));
    // y = 1 is crossed at t = 2/3 but x = 1 only at t = 1, so the ray enters at t = 1, where y is
    // 2 - 1.5 = 0.5.
    EXPECT_TRUE(Intersect::intersectionOfLine2Box(box, Vector3(2, 2, 0.5f), Vector3(-1, -1.5f, 0), hit));
    // The entry is on the plane crossed last (largest t).
    EXPECT_EQ(hit, Vector3(1, 0.5f, 0.5f));
    // Three ways to miss: the box lies behind the origin, the ray runs parallel to x at y = 3, or
    // it moves only in y while x stays at -1.
    EXPECT_FALSE(Intersect::intersectionOfLine2Box(box, Vector3(-1, 0.5f, 0.5f), Vector3(-1, 0, 0), hit));
    EXPECT_FALSE(Intersect::intersectionOfLine2Box(box, Vector3(-1, 3, 0.5f), Vector3(1, 0, 0), hit));
    EXPECT_FALSE(Intersect::intersectionOfLine2Box(box, Vector3(-1, 0.5f, 0.5f), Vector3(0, 1, 0), hit));
}

#ifdef BVREPAIR_HAVE_CGAL
TEST(TriangleTests, AgreesWithExactPredicatesOnRandomPairs)
{
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    // A fixed seed repeats the same pairs on every run of a given build, so a reported pair number
    // can be found again.
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<float> coord(0.0f, 1.0f);
    auto random3 = [&] { return Vector3(coord(rng), coord(rng), coord(rng)); };
    // Smallest distance (double) of q's corners from the plane of p.
    auto clearance = [](const Vector3* p, const Vector3* q) {
        const double ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, az = p[1].z - p[0].z;
        const double bx = p[2].x - p[0].x, by = p[2].y - p[0].y, bz = p[2].z - p[0].z;
        const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Larger than any distance possible between points of the unit cube, so the first corner
        // replaces it.
        double best = 1e30;
        for (int k = 0; k < 3; ++k) {
            const double d = ((q[k].x - p[0].x) * nx + (q[k].y - p[0].y) * ny + (q[k].z - p[0].z) * nz) / len;
            best = std::min(best, std::fabs(d));
        }
        // len is twice the area of p. A sliver returns 0, which the caller's 0.01 limit rejects,
        // and this also discards the result of dividing by a zero len.
        return len > 1e-3 ? best : 0.0;
    };

    int tested = 0, intersecting = 0, disagreements = 0;
    while (tested < 10000) {
        std::vector<Vector3> positions = {random3(), random3(), random3(), random3(), random3(), random3()};
        // Measured both ways, because corners far from one plane say nothing about the other.
        // Skipped pairs are not counted, so 10000 pairs are really compared.
        if (clearance(&positions[0], &positions[3]) < 0.01 || clearance(&positions[3], &positions[0]) < 0.01) {
            continue;  // a corner near the other plane: tolerances decide there
        }
        ++tested;
        Face f1(&positions, 0, 1, 2);
        Face f2(&positions, 3, 4, 5);
        f1.calNormal();
        f2.calNormal();
        bool overlap = false;
        const bool ours = Intersect::isFaceFaceIntersection(f1, f2, overlap);
        auto P = [&](int i) { return K::Point_3(positions[i].x, positions[i].y, positions[i].z); };
        const bool exact = CGAL::do_intersect(K::Triangle_3(P(0), P(1), P(2)), K::Triangle_3(P(3), P(4), P(5)));
        intersecting += exact ? 1 : 0;
        if (ours != exact) {
            ++disagreements;
            ADD_FAILURE() << "pair " << tested << ": ours " << ours << ", exact " << exact;
        }
        // With corners at least 0.01 off the other face's plane, the two cannot be coplanar.
        EXPECT_FALSE(overlap);
    }
    EXPECT_EQ(disagreements, 0);
    // Both answers are well represented.
    EXPECT_GT(intersecting, 500);
    // Together with the lower bound, this keeps the sample from being so one-sided that agreement
    // would prove little.
    EXPECT_LT(intersecting, 9500);
}
#endif
