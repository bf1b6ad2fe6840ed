#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>

#include "Intersect.h"
#include "SpatialHash.h"
#include "Util.h"
#include "bvmesh/Cpus.h"
#include "bvrepair/RepairMesh.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

using bvmesh::Vector3;
using bvrepair::Box3;
using bvrepair::Face;
using bvrepair::Point3i;
using bvrepair::SpatialHashTable;
using bvrepair::Util;
using namespace repairtest;

namespace {

// Brute force: live faces other than the query whose boxes overlap it.
std::set<int> overlapping(const std::vector<Face>& faces, const Box3& query)
{
    std::set<int> out;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const Box3& b = faces[i].m_box;
        if (faces[i].isRemoved()) continue;
        if (b.m_max.x >= query.m_min.x && query.m_max.x >= b.m_min.x && b.m_max.y >= query.m_min.y &&
            query.m_max.y >= b.m_min.y && b.m_max.z >= query.m_min.z && query.m_max.z >= b.m_min.z) {
            out.insert(static_cast<int>(i));
        }
    }
    return out;
}

// The faces with a corner inside the query box: their triangles meet a cell
// the box touches, so a box query must find them.
std::set<int> cornerInside(const std::vector<Face>& faces, const Box3& query)
{
    std::set<int> out;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].isRemoved()) continue;
        for (int k = 0; k < 3; ++k) {
            const Vector3& p = faces[i].corner(k);
            if (p.x >= query.m_min.x && p.x <= query.m_max.x && p.y >= query.m_min.y && p.y <= query.m_max.y &&
                p.z >= query.m_min.z && p.z <= query.m_max.z) {
                out.insert(static_cast<int>(i));
                break;
            }
        }
    }
    return out;
}

bool includes(const std::set<int>& big, const std::set<int>& small)
{
    return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

std::set<int> ids(const std::vector<Face*>& result, const std::vector<Face>& faces)
{
    std::set<int> out;
    for (Face* f : result) {
        out.insert(static_cast<int>(f - faces.data()));
    }
    return out;
}

Box3 box(const Vector3& lo, const Vector3& hi)
{
    Box3 b;
    b.m_min = lo;
    b.m_max = hi;
    return b;
}

}  // namespace

TEST(SpatialHash, BestDimChoosesAboutOneCellPerElement)
{
    struct Case {
        long long elements;
        Vector3 size;
        Point3i cells;
    };
    const Case cases[] = {
        {12, Vector3(10, 10, 0), {3, 3, 1}},        // flat: sqrt(12) per present axis
        {1000, Vector3(2, 4, 8), {5, 10, 20}},      // k = (1000 / 64)^(1/3) = 2.5
        {5, Vector3(0, 0, 0), {1, 1, 1}},
        {7, Vector3(0, 5, 0), {1, 7, 1}},           // a line gets all cells on its axis
        {100, Vector3(4, 0, 1), {20, 1, 5}},        // x and z present
        {1, Vector3(1000, 1, 1), {100, 1, 1}},      // k = 0.1: counts below 1 become 1
        {8, Vector3(10, 10, 1e-4f), {2, 2, 1}},     // z below a ten-thousandth of the diagonal
    };
    for (const Case& c : cases) {
        Point3i cells;
        SpatialHashTable::BestDim(c.elements, c.size, cells);
        EXPECT_EQ(cells, c.cells) << c.elements << " elements, size " << c.size.x << " " << c.size.y << " "
                                  << c.size.z << " -> " << cells.x << " " << cells.y << " " << cells.z;
    }
}

TEST(SpatialHash, QueriesMatchBruteForceAndReturnEachFaceOnce)
{
    bvrepair::RepairMesh rm;
    testing::internal::CaptureStdout();
    rm.init(makeSphere(24, 12, 5.0f), true);
    testing::internal::GetCapturedStdout();
    rm.m_faces[10].setRemoved(true);

    SpatialHashTable table;
    table.Set(rm.m_faces, Box3());
    // The grid box is the faces' box grown by a hundredth of its diagonal.
    const float d = Vector3(10, 10, 10).length() / 100.0f;
    EXPECT_NEAR(table.box().m_min.x, -5.0f - d, 1e-4f);
    EXPECT_NEAR(table.box().m_max.z, 5.0f + d, 1e-4f);
    EXPECT_GT(table.entryCount(), rm.m_faces.size() - 1);  // faces span several cells

    std::vector<Face*> result;
    for (std::size_t i = 0; i < rm.m_faces.size(); ++i) {
        rm.clearFaceVisitFlag();
        const int n = table.getInBox(rm.m_faces, rm.m_faces[i].m_box, result);
        EXPECT_EQ(n, static_cast<int>(result.size()));
        const std::set<int> got = ids(result, rm.m_faces);
        EXPECT_EQ(got.size(), result.size()) << "a face came back twice";
        // Faces are entered under the cells their triangles meet: a box
        // query finds the overlapping faces entered there.
        EXPECT_TRUE(includes(overlapping(rm.m_faces, rm.m_faces[i].m_box), got)) << "query face " << i;
        EXPECT_TRUE(includes(got, cornerInside(rm.m_faces, rm.m_faces[i].m_box))) << "query face " << i;
        EXPECT_EQ(got.count(10), 0u);  // removed faces are never entered
    }

    // Returned faces keep their visit mark until the caller clears it.
    rm.clearFaceVisitFlag();
    table.getInBox(rm.m_faces, rm.m_faces[0].m_box, result);
    ASSERT_FALSE(result.empty());
    EXPECT_TRUE(result[0]->isVisited());
    EXPECT_EQ(table.getInBox(rm.m_faces, rm.m_faces[0].m_box, result), 0);

    // Faces used as query faces are skipped.
    rm.clearFaceVisitFlag();
    for (Face& f : rm.m_faces) f.m_flags |= Face::FLAG_QUERIED;
    EXPECT_EQ(table.getInBox(rm.m_faces, rm.m_faces[0].m_box, result), 0);
}

TEST(SpatialHash, QueriesOutsideOrDegenerate)
{
    bvrepair::RepairMesh rm;
    testing::internal::CaptureStdout();
    rm.init(makeCube(), true);
    testing::internal::GetCapturedStdout();
    SpatialHashTable table;
    table.Set(rm.m_faces, Box3());
    std::vector<Face*> result = {nullptr};
    EXPECT_EQ(table.getInBox(rm.m_faces, box(Vector3(5, 5, 5), Vector3(6, 6, 6)), result), 0);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(table.getInBox(rm.m_faces, box(Vector3(-9, -9, -9), Vector3(-8, -8, -8)), result), 0);
    const float nan = std::nanf("");
    EXPECT_EQ(table.getInBox(rm.m_faces, box(Vector3(nan, 0, 0), Vector3(1, 1, 1)), result), 0);
    // A query covering everything finds all twelve.
    EXPECT_EQ(table.getInBox(rm.m_faces, box(Vector3(-1, -1, -1), Vector3(2, 2, 2)), result), 12);

    // A given box is used as is; faces reaching outside it are still found.
    SpatialHashTable given;
    given.Set(rm.m_faces, box(Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(given.box().m_max, Vector3(0.5f, 0.5f, 0.5f));
    rm.clearFaceVisitFlag();
    // Queries are clipped to the grid: one reaching over its border finds
    // the faces there, one wholly beyond it finds nothing.
    EXPECT_EQ(given.getInBox(rm.m_faces, box(Vector3(0.4f, 0.4f, 0.4f), Vector3(1, 1, 1)), result), 6);
    rm.clearFaceVisitFlag();
    EXPECT_EQ(given.getInBox(rm.m_faces, box(Vector3(0.9f, 0.9f, 0.9f), Vector3(1, 1, 1)), result), 0);

    // No faces: nothing entered, nothing found.
    std::vector<Face> none;
    SpatialHashTable empty;
    empty.Set(none, Box3());
    EXPECT_EQ(empty.getInBox(none, box(Vector3(0, 0, 0), Vector3(1, 1, 1)), result), 0);

    // All faces at one point: one cell.
    std::vector<Vector3> point = {Vector3(1, 1, 1)};
    std::vector<Face> dots = {Face(&point, 0, 0, 0), Face(&point, 0, 0, 0)};
    SpatialHashTable single;
    single.Set(dots, Box3());
    EXPECT_EQ(single.size(), (Point3i{1, 1, 1}));
    EXPECT_EQ(single.getInBox(dots, box(Vector3(0, 0, 0), Vector3(2, 2, 2)), result), 2);
}

TEST(SpatialHash, CellHashIsDefinedForAnyCell)
{
    constexpr bvrepair::HashFunctor hash;
    static_assert(hash(Point3i{2147483647, -2147483647 - 1, 123456789}) !=
                      hash(Point3i{-2147483647 - 1, 2147483647, 123456789}),
                  "");
    static_assert(hash(Point3i{1, 0, 0}) == 73856093u, "");
    static_assert(hash(Point3i{-1, 0, 0}) == static_cast<std::size_t>(-73856093LL), "");
    SUCCEED();
}

TEST(RepairUtil, BarycentricWeightsAndInside)
{
    const Vector3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    const Vector3 wa = Util::getBaryCoordInATriangle(a, a, b, c);
    EXPECT_FLOAT_EQ(wa.x, 1.0f);
    EXPECT_FLOAT_EQ(wa.y, 0.0f);
    EXPECT_FLOAT_EQ(wa.z, 0.0f);
    const Vector3 w = Util::getBaryCoordInATriangle(Vector3(0.5f, 0.5f, 3), a, b, c);  // judged by projection
    EXPECT_NEAR(w.x, 0.5f, 1e-6f);
    EXPECT_NEAR(w.y, 0.25f, 1e-6f);
    EXPECT_NEAR(w.z, 0.25f, 1e-6f);
    // Area 2.5e-7: one third each.
    const Vector3 tiny = Util::getBaryCoordInATriangle(a, a, Vector3(1e-3f, 0, 0), Vector3(0, 5e-4f, 0));
    EXPECT_FLOAT_EQ(tiny.x, 0.33333334f);
    EXPECT_FLOAT_EQ(tiny.z, 0.33333334f);

    EXPECT_TRUE(Util::isPointInTriangle(Vector3(1, 0, 0), a, b, c));    // on an edge
    EXPECT_TRUE(Util::isPointInTriangle(c, a, b, c));                   // a corner
    EXPECT_TRUE(Util::isPointInTriangle(Vector3(0.5f, 0.5f, -4), a, b, c));
    EXPECT_FALSE(Util::isPointInTriangle(Vector3(1.5f, 1.5f, 0), a, b, c));
    EXPECT_FALSE(Util::isPointInTriangle(Vector3(-0.1f, 0.5f, 0), a, b, c));
}

TEST(RepairUtil, PlaneProjectionSegmentsSidesAndAngles)
{
    // Both forms of the plane projection give the orthogonal foot for a unit normal.
    const Vector3 n(0, 0, 1);
    EXPECT_EQ(Util::getMapPntOnPlane(Vector3(1, 2, 0.5f), Vector3(0, 0, 1), n), Vector3(1, 2, 1));
    EXPECT_EQ(Util::getMapPntOnPlane(Vector3(1, 2, 5), Vector3(0, 0, 1), n), Vector3(1, 2, 1));
    const Vector3 tilted = Util::getMapPntOnPlane(Vector3(3, 0, 0), Vector3(0, 0, 0), Vector3(0.6f, 0.8f, 0));
    EXPECT_NEAR(tilted.x, 3.0f - 1.8f * 0.6f, 1e-5f);
    EXPECT_NEAR(tilted.y, -1.8f * 0.8f, 1e-5f);

    const Vector3 a(0, 0, 0), b(1, 0, 0);
    EXPECT_TRUE(Util::isPointInSegment(Vector3(0.5f, 0.01f, 0), a, b, 0.02f));
    EXPECT_FALSE(Util::isPointInSegment(Vector3(0.5f, 0.03f, 0), a, b, 0.02f));
    EXPECT_FALSE(Util::isPointInSegment(Vector3(1.0001f, 0, 0), a, b, 0.5f));   // beyond the end
    EXPECT_FALSE(Util::isPointInSegment(Vector3(-1e-5f, 0, 0), a, b, 0.5f));
    EXPECT_FALSE(Util::isPointInSegment(Vector3(0.0004f, 0, 0), a, Vector3(0.0009f, 0, 0), 1.0f));  // short
    EXPECT_FALSE(Util::isPointInSegment(Vector3(0.5f, 0, 0), a, b, 0.0f));  // zero tolerance, exact

    EXPECT_TRUE(Util::isPntInSameSide(a, b, Vector3(0, 1, 0), Vector3(5, 2, 0)));
    EXPECT_FALSE(Util::isPntInSameSide(a, b, Vector3(0, 1, 0), Vector3(5, -2, 0)));
    EXPECT_FALSE(Util::isPntInSameSide(a, b, Vector3(3, 0, 0), Vector3(5, 2, 0)));  // on the line

    EXPECT_DOUBLE_EQ(Util::getCosofAngleAOB(a, a, b), 0.0);
    EXPECT_NEAR(Util::getCosofAngleAOB(Vector3(1, 0, 0), a, Vector3(0, 3, 0)), 0.0, 1e-7);
    EXPECT_NEAR(Util::getCosofAngleAOB(Vector3(2, 0, 0), a, Vector3(1, std::sqrt(3.0f), 0)), 0.5, 1e-6);
    EXPECT_NEAR(Util::getCosofAngleAOB(Vector3(2, 0, 0), a, Vector3(-1, 0, 0)), -1.0, 1e-7);
}

// A fan of long slivers around one vertex would put each face under
// thousands of cells of a grid sized for its face count. The grid grows
// coarser until the entries are a few per face; queries still find exactly
// the faces whose boxes overlap. Asked to, the table refuses to lay out a
// pile whose pair work is too large, and says so.
TEST(SpatialHash, LongFacesKeepTheEntriesFewAndFansAreReadByAngle)
{
    constexpr int kFaces = 20000;
    std::vector<Vector3> v = {Vector3(0, 0, 0)};
    std::vector<uint32_t> idx;
    for (int i = 0; i < kFaces; ++i) {
        const double a = 6.283185307179586 * i / kFaces;
        v.emplace_back(float(20 * std::cos(a)), float(20 * std::sin(a)), 0.0f);
        idx.insert(idx.end(), {0u, uint32_t(1 + i), uint32_t(1 + (i + 1) % kFaces)});
    }
    bvrepair::RepairMesh rm;
    testing::internal::CaptureStdout();
    rm.init(repairtest::makeMesh(v, idx), true);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rm.m_faces.size(), std::size_t(kFaces));

    SpatialHashTable table;
    table.Set(rm.m_faces, Box3());
    EXPECT_LE(double(table.entryCount()),
              SpatialHashTable::kMostEntriesPerFace * kFaces + SpatialHashTable::kSpareEntries);
    // Every face's box holds the centre: the cell there holds them all.
    EXPECT_GE(table.pairWork(), double(kFaces) * kFaces);
    std::vector<Face*> result;
    for (int i : {0, 3333, 9999, 15000}) {
        rm.clearFaceVisitFlag();
        table.getInBox(rm.m_faces, rm.m_faces[std::size_t(i)].m_box, result);
        const std::set<int> got = ids(result, rm.m_faces);
        EXPECT_TRUE(includes(overlapping(rm.m_faces, rm.m_faces[std::size_t(i)].m_box), got)) << i;
        EXPECT_TRUE(includes(got, cornerInside(rm.m_faces, rm.m_faces[std::size_t(i)].m_box))) << i;
    }

    // Every face shares the centre with every other: however crowded the
    // cell there is, the pair search reads only the faces at a face's own
    // angles round it, its neighbours over its sides (which a fold would
    // lay onto it).
    std::vector<uint32_t> stamp(rm.m_faces.size(), 0);
    uint32_t mark = 0;
    for (std::size_t i = 0; i < rm.m_faces.size(); i += 997) {
        table.facesNearTriangle(rm.m_faces, rm.m_faces[i], 0, stamp, ++mark, result);
        // The faces after the first are asked for: the query's own among them.
        std::set<int> beside;
        for (const int k : {-1, 0, 1}) {
            const int n = (int(i) + k + kFaces) % kFaces;
            if (n > 0) {
                beside.insert(n);
            }
        }
        EXPECT_EQ(ids(result, rm.m_faces), beside) << i;
    }
}

TEST(SpatialHash, SliversFirstStillMeetEveryFaceTheyCut)
{
    // Long slivers first in face order, then a fine flat grid they stand
    // across: the first faces alone fill more than their share of the
    // table's entries. Each sliver's query still returns every grid face it
    // cuts, as the exact pair test tells them.
    constexpr int kGrid = 180;  // 2 * 180^2 grid faces over [0, 10]^2
    constexpr int kSlivers = 1200;
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int s = 0; s < kSlivers; ++s) {
        const float y = 0.05f + 9.9f * float(s) / float(kSlivers);
        const uint32_t b = static_cast<uint32_t>(v.size());
        v.emplace_back(0.0f, y, -0.1f);
        v.emplace_back(10.0f, y, -0.1f);
        v.emplace_back(5.0f, y + 1e-3f, 0.3f);
        idx.insert(idx.end(), {b, b + 1, b + 2});
    }
    const uint32_t g = static_cast<uint32_t>(v.size());
    for (int i = 0; i <= kGrid; ++i) {
        for (int j = 0; j <= kGrid; ++j) {
            v.emplace_back(10.0f * float(i) / kGrid, 10.0f * float(j) / kGrid, 0.0f);
        }
    }
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            const uint32_t a = g + static_cast<uint32_t>(i * (kGrid + 1) + j);
            const uint32_t b = a + static_cast<uint32_t>(kGrid + 1);
            idx.insert(idx.end(), {a, b, b + 1, a, b + 1, a + 1});
        }
    }
    bvrepair::RepairMesh rm;
    testing::internal::CaptureStdout();
    rm.init(repairtest::makeMesh(v, idx), true);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rm.m_faces.size(), std::size_t(kSlivers + 2 * kGrid * kGrid));
    std::vector<unsigned char> live(rm.m_faces.size(), 1);
    SpatialHashTable table;
    table.Set(rm.m_faces, Box3(), live);

    std::vector<uint32_t> stamp(rm.m_faces.size(), 0);
    uint32_t mark = 0;
    std::vector<Face*> result;
    for (std::size_t s = 0; s < kSlivers; s += 37) {
        Face& sliver = rm.m_faces[s];
        table.facesNearTriangle(rm.m_faces, sliver, s, stamp, ++mark, result);
        const std::set<int> got = ids(result, rm.m_faces);
        std::set<int> cut;
        for (std::size_t f = kSlivers; f < rm.m_faces.size(); ++f) {
            bool coplanar = false;
            Face& other = rm.m_faces[f];
            if (sliver.m_box.overlaps(other.m_box) && bvrepair::Intersect::isFaceFaceIntersection(sliver, other, coplanar)) {
                cut.insert(static_cast<int>(f));
            }
        }
        EXPECT_GT(cut.size(), 100u) << s;
        EXPECT_TRUE(includes(got, cut)) << s;
    }
}

namespace {

// Crowded fans for the pair search: vertices and corner triples.
struct Shape {
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
};

// A closed cone: the side faces on the apex, the base faces on the base
// centre, the two fans meeting along the rim.
void addCone(Shape& s, int segments, float radius, float height, const Vector3& base)
{
    const uint32_t first = static_cast<uint32_t>(s.v.size());
    s.v.push_back(base + Vector3(0, 0, height));
    s.v.push_back(base);
    for (int i = 0; i < segments; ++i) {
        const double a = 6.283185307179586 * i / segments;
        s.v.push_back(base + Vector3(float(radius * std::cos(a)), float(radius * std::sin(a)), 0.0f));
    }
    for (int i = 0; i < segments; ++i) {
        const uint32_t r0 = first + 2 + uint32_t(i), r1 = first + 2 + uint32_t((i + 1) % segments);
        s.idx.insert(s.idx.end(), {first, r0, r1, first + 1, r1, r0});
    }
}

// A closed cylinder whose caps are fans round their centres.
void addFanCylinder(Shape& s, int segments, float radius, float height)
{
    const uint32_t first = static_cast<uint32_t>(s.v.size());
    s.v.emplace_back(0.0f, 0.0f, 0.0f);
    s.v.emplace_back(0.0f, 0.0f, height);
    for (int i = 0; i < segments; ++i) {
        const double a = 6.283185307179586 * i / segments;
        const float x = float(radius * std::cos(a)), y = float(radius * std::sin(a));
        s.v.emplace_back(x, y, 0.0f);
        s.v.emplace_back(x, y, height);
    }
    for (int i = 0; i < segments; ++i) {
        const uint32_t b0 = first + 2 + 2 * uint32_t(i), b1 = first + 2 + 2 * uint32_t((i + 1) % segments);
        s.idx.insert(s.idx.end(), {first, b1, b0, first + 1, b0 + 1, b1 + 1, b0, b1, b1 + 1, b0, b1 + 1, b0 + 1});
    }
}

// Small triangles strewn through a box, many of them cutting each other.
void addSoup(Shape& s, int faces)
{
    uint32_t seed = 12345u;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int f = 0; f < faces; ++f) {
        const Vector3 c(10 * next(), 10 * next(), 10 * next());
        for (int k = 0; k < 3; ++k) {
            s.idx.push_back(static_cast<uint32_t>(s.v.size()));
            s.v.push_back(c + Vector3(next() - 0.5f, next() - 0.5f, next() - 0.5f));
        }
    }
}

// A coarse square around a small, finely scanned spot: two wavy sheets
// through each other. The spot's faces crowd the few cells a grid sized
// for the whole square has there, without any vertex most of them share.
void addFineSpot(Shape& s, int steps)
{
    const uint32_t square = static_cast<uint32_t>(s.v.size());
    for (const Vector3& p : {Vector3(-10, -10, 0), Vector3(10, -10, 0), Vector3(10, 10, 0), Vector3(-10, 10, 0)}) {
        s.v.push_back(p);
    }
    s.idx.insert(s.idx.end(), {square, square + 1, square + 2, square, square + 2, square + 3});
    for (int sheet = 0; sheet < 2; ++sheet) {
        const uint32_t first = static_cast<uint32_t>(s.v.size());
        for (int i = 0; i <= steps; ++i) {
            for (int j = 0; j <= steps; ++j) {
                const double x = 1.0 + double(i) / steps, y = 2.0 + double(j) / steps;
                const double z = 1.0 + 0.05 * (sheet == 0 ? std::sin(25.0 * x) : std::cos(23.0 * y));
                s.v.emplace_back(float(x), float(y), float(z));
            }
        }
        for (int i = 0; i < steps; ++i) {
            for (int j = 0; j < steps; ++j) {
                const uint32_t a = first + static_cast<uint32_t>(i * (steps + 1) + j);
                const uint32_t b = a + static_cast<uint32_t>(steps + 1);
                s.idx.insert(s.idx.end(), {a, b, b + 1, a, b + 1, a + 1});
            }
        }
    }
}

// A pile: faces on three distinct points each, drawn from a few points
// scattered through a cube. Every point is a corner of many faces that
// cross each other every way, so the cells are crowded round vertices
// whose faces do not lie about them as a fan does.
void addPile(Shape& s, int faces, int points)
{
    uint32_t seed = 977u;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const uint32_t first = static_cast<uint32_t>(s.v.size());
    for (int p = 0; p < points; ++p) {
        s.v.emplace_back(10 * next(), 10 * next(), 10 * next());
    }
    const auto pick = [&]() { return first + std::min(uint32_t(points - 1), uint32_t(next() * float(points))); };
    for (int f = 0; f < faces; ++f) {
        const uint32_t a = pick();
        uint32_t b = pick();
        while (b == a) {
            b = pick();
        }
        uint32_t c = pick();
        while (c == a || c == b) {
            c = pick();
        }
        s.idx.insert(s.idx.end(), {a, b, c});
    }
}

struct PairCase {
    const char* name;
    int kind;      // 0 cone, 1 fan-capped cylinder, 2 two cones through each other, 3 soup, 4 fine spot, 5 pile,
                   // 6 a cylinder with a cap's face folded, 7 the machined housing
    bool tilted;   // turned off the axes and moved off the origin
    bool inverted; // every face wound the other way
};

class CandidateSearch : public ::testing::TestWithParam<PairCase> {};

}  // namespace

TEST_P(CandidateSearch, FindsThePairsAnAllPairsSearchFinds)
{
    // Crowded fans (a cone's rim, a cylinder's caps) are read by their angles
    // round the fans' hubs; the pairs the search then tests and finds cut
    // must be every pair of faces an all-pairs search finds cut.
    const PairCase& c = GetParam();
    Shape s;
    switch (c.kind) {
    case 0: addCone(s, 2500, 10.0f, 4.0f, Vector3()); break;
    case 1: addFanCylinder(s, 1500, 10.0f, 0.5f); break;
    case 2:
        addCone(s, 2000, 10.0f, 4.0f, Vector3());
        addCone(s, 2000, 10.0f, 4.0f, Vector3(3.0f, 1.0f, -1.5f));
        break;
    case 3: addSoup(s, 2000); break;
    case 4: addFineSpot(s, 45); break;
    case 5: addPile(s, 2500, 120); break;
    case 7: {
        // A CAD part: fans round the centres of its drilled holes and on
        // its flat faces' corners, long slivers along its edges.
        const auto part = repairtest::loadScan("adis16480.stl");
        if (!part || part->faceCount() == 0) {
            GTEST_SKIP() << "the shared models are not beside the source tree";
        }
        s.v = part->vertices();
        s.idx = part->indices();
        break;
    }
    default:
        // A cap's face folded back flat onto its neighbour: a rim vertex
        // moved inside the face before it. The two share the hub and a side.
        addFanCylinder(s, 1500, 10.0f, 0.5f);
        s.v[2 + 2 * 2] = Vector3(float(5.0 * std::cos(6.283185307179586 * 0.5 / 1500)),
                                 float(5.0 * std::sin(6.283185307179586 * 0.5 / 1500)), 0.0f);
        break;
    }
    if (c.tilted) {
        const double a = 0.5, b = 0.35;
        for (Vector3& p : s.v) {
            const double y = p.y * std::cos(a) - p.z * std::sin(a), z = p.y * std::sin(a) + p.z * std::cos(a);
            const double x = p.x * std::cos(b) + z * std::sin(b), z2 = -p.x * std::sin(b) + z * std::cos(b);
            p = Vector3(float(x) + 3.0f, float(y) - 7.0f, float(z2) + 11.0f);
        }
    }
    if (c.inverted) {
        for (std::size_t f = 0; f + 2 < s.idx.size(); f += 3) {
            std::swap(s.idx[f + 1], s.idx[f + 2]);
        }
    }
    bvrepair::RepairMesh rm;
    testing::internal::CaptureStdout();
    rm.init(makeMesh(s.v, s.idx), true);
    testing::internal::GetCapturedStdout();
    std::vector<Face>& faces = rm.m_faces;
    for (Face& f : faces) {
        f.calBBox();
        f.calNormal();
    }
    SpatialHashTable table;
    table.Set(faces, Box3());

    // What the search settles before the full test, the full test finds
    // apart, whichever face it takes first.
    // The table enters the faces not marked removed (binding removes
    // repeated faces); the check queries those alone.
    std::set<std::pair<int, int>> all;
    std::size_t settled = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (std::size_t j = i + 1; j < faces.size() && !faces[i].isRemoved(); ++j) {
            if (faces[j].isRemoved() || !faces[i].m_box.overlaps(faces[j].m_box)) {
                continue;
            }
            bool coplanar = false;
            const bool cut = bvrepair::Intersect::isFaceFaceIntersection(faces[i], faces[j], coplanar);
            if (cut) {
                all.insert({int(i), int(j)});
            }
            for (const bool swapped : {false, true}) {
                Face& a = faces[swapped ? j : i];
                Face& b = faces[swapped ? i : j];
                if (bvrepair::Intersect::settledApart(a, b)) {
                    settled += swapped ? 0 : 1;
                    ASSERT_FALSE(cut) << i << " " << j;
                    ASSERT_FALSE(bvrepair::Intersect::isFaceFaceIntersection(b, a, coplanar)) << i << " " << j;
                }
            }
        }
    }
    // A fan's faces share their hub: pairs of them are settled so.
    if (c.kind != 3) {
        EXPECT_GT(settled, 0u);
    }
    // The faces are asked about as themselves, whose angles round a hub
    // the table holds, and as copies outside the list, whose angles the
    // search works out.
    std::set<std::pair<int, int>> searched, searchedAsCopies;
    std::vector<uint32_t> stamp(faces.size(), 0);
    uint32_t mark = 0;
    std::vector<Face*> result;
    std::size_t candidates = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].isRemoved()) {
            continue;
        }
        Face copy = faces[i];
        for (Face* query : {&faces[i], &copy}) {
            table.facesNearTriangle(faces, *query, i, stamp, ++mark, result);
            candidates += query == &copy ? 0 : result.size();
            for (Face* other : result) {
                bool coplanar = false;
                const int j = static_cast<int>(other - faces.data());
                if (bvrepair::Intersect::isFaceFaceIntersection(faces[i], *other, coplanar)) {
                    (query == &copy ? searchedAsCopies : searched).insert({int(i), j});
                }
            }
        }
    }
    // Named pair by pair: a face that misses a partner, or finds one the
    // all-pairs search does not.
    const auto without = [](const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b) {
        std::string out;
        for (const auto& p : a) {
            if (b.count(p) == 0) {
                out += " (" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
            }
        }
        return out;
    };
    EXPECT_EQ(without(all, searched), "") << "pairs the search misses";
    EXPECT_EQ(without(searched, all), "") << "pairs only the search finds";
    EXPECT_EQ(without(all, searchedAsCopies), "") << "pairs the search of copies misses";
    if (c.kind >= 2 && c.kind <= 6) {
        EXPECT_FALSE(all.empty());
    }
    // The spot's crowded cells are read through grids of their own.
    if (c.kind == 4) {
        EXPECT_GT(table.splitCount(), 0u);
    }
    // A cone's side faces read only the base faces at their own angles,
    // not the rim's share in their cells: a few candidates a face.
    if (c.kind == 0) {
        EXPECT_LT(candidates, 3 * faces.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    CrowdedFans, CandidateSearch,
    ::testing::Values(PairCase{"cone", 0, false, false}, PairCase{"coneTilted", 0, true, false},
                      PairCase{"coneInsideOut", 0, true, true}, PairCase{"fanCylinder", 1, false, false},
                      PairCase{"fanCylinderTilted", 1, true, false}, PairCase{"twoCones", 2, false, false},
                      PairCase{"twoConesTilted", 2, true, true}, PairCase{"soup", 3, false, false},
                      PairCase{"fineSpot", 4, false, false}, PairCase{"fineSpotTilted", 4, true, false},
                      PairCase{"fineSpotInsideOut", 4, false, true}, PairCase{"pile", 5, false, false},
                      PairCase{"pileTilted", 5, true, false}, PairCase{"pileInsideOut", 5, false, true},
                      PairCase{"foldedCap", 6, false, false}, PairCase{"foldedCapInsideOut", 6, false, true},
                      PairCase{"housing", 7, false, false}, PairCase{"housingInsideOut", 7, false, true},
                      PairCase{"housingTilted", 7, true, false}, PairCase{"housingTiltedInsideOut", 7, true, true}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

namespace {

// Every face's candidates from a table built on a thread allowed `cpus`
// processors (0: as many as the process may use).
std::vector<std::set<int>> candidatesBuiltOn(std::vector<Face>& faces, std::size_t cpus)
{
    std::vector<std::set<int>> found(faces.size());
    std::thread build([&] {
        const std::vector<int> allowed = bvmesh::allowedCpus();
        if (cpus > 0 && cpus <= allowed.size()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < cpus; ++i) {
                CPU_SET(allowed[i], &set);
            }
            ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        }
        SpatialHashTable table;
        table.Set(faces, Box3(), std::vector<unsigned char>(faces.size(), 1));
        EXPECT_GT(table.splitCount(), 0u);
        std::vector<uint32_t> stamp(faces.size(), 0);
        uint32_t mark = 0;
        std::vector<Face*> result;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            table.facesNearTriangle(faces, faces[i], i, stamp, ++mark, result);
            found[i] = ids(result, faces);
        }
    });
    build.join();
    return found;
}

}  // namespace

// The table is built in passes shared among the threads it may start; what
// every query returns must not depend on how many there were: crowded
// cells split, fans round their hubs, a soup.
TEST(SpatialHash, SameCandidatesOnOneProcessorTwoAndAll)
{
    Shape s;
    addFineSpot(s, 60);
    addCone(s, 1500, 3.0f, 2.0f, Vector3(-5.0f, -5.0f, 0.0f));
    addSoup(s, 3000);
    bvrepair::RepairMesh rm;
    testing::internal::CaptureStdout();
    rm.init(makeMesh(s.v, s.idx), true);
    testing::internal::GetCapturedStdout();
    for (Face& f : rm.m_faces) {
        f.calBBox();
        f.calNormal();
    }
    const std::vector<std::set<int>> all = candidatesBuiltOn(rm.m_faces, 0);
    EXPECT_EQ(candidatesBuiltOn(rm.m_faces, 1), all);
    EXPECT_EQ(candidatesBuiltOn(rm.m_faces, 2), all);
}
