#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

#include "bvrepair/RepairModel.h"
#include "graph/PlaneCut.h"
#include "graph/PlaneSplit.h"
#include "graph/SectionCaps.h"
#include "graph/Seg2Poly.h"
#include "support/ToolFixtures.h"

using bvmesh::Vector3;
using graphtest::closedAndOriented;
using graphtest::signedVolume;

namespace {

struct Cut {
    bvmesh::Mesh upper;
    bvmesh::Mesh lower;
    bool complete = false;
};

std::unique_ptr<Cut> cut(const bvmesh::Mesh& mesh, const Vector3& point, const Vector3& normal)
{
    auto c = std::make_unique<Cut>();
    c->complete = graph::PlaneCut().cutMesh(mesh, point, normal, c->upper, c->lower);
    return c;
}

float distance(const Vector3& p, const Vector3& point, const Vector3& normal)
{
    return (p - point).dotProduct(normal);
}

// Area of the triangles lying in the plane whose normal points along `facing`.
double capArea(const bvmesh::Mesh& piece, const Vector3& point, const Vector3& n, float facing)
{
    double area = 0.0;
    const auto& v = piece.vertices();
    const auto& idx = piece.indices();
    for (size_t t = 0; t < piece.faceCount(); ++t) {
        const Vector3& a = v[idx[3 * t]];
        const Vector3& b = v[idx[3 * t + 1]];
        const Vector3& c = v[idx[3 * t + 2]];
        if (std::fabs(distance(a, point, n)) > 1e-4f || std::fabs(distance(b, point, n)) > 1e-4f ||
            std::fabs(distance(c, point, n)) > 1e-4f)
            continue;
        if (piece.normals()[t].dotProduct(n) * facing > 0.5f)
            area += graphtest::triangleArea(a, b, c);
    }
    return area;
}

std::vector<int> progressOf(int start, int end)
{
    static std::vector<int> seen;
    seen.clear();
    graph::PlaneCut pc;
    pc.setCallBack([](int p, void*) { seen.push_back(p); }, nullptr, start, end);
    auto cube = graphtest::box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    bvmesh::Mesh up, low;
    pc.cutMesh(*cube, Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0, 1), up, low);
    return seen;
}

void expectSoundPieces(const bvmesh::Mesh& input, const Cut& c, const Vector3& point, const Vector3& n,
                       const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(c.complete);
    ASSERT_TRUE(closedAndOriented(c.upper));
    ASSERT_TRUE(closedAndOriented(c.lower));
    const double vu = signedVolume(c.upper), vl = signedVolume(c.lower), vin = signedVolume(input);
    EXPECT_GT(vu, 0.0);
    EXPECT_GT(vl, 0.0);
    EXPECT_NEAR(vu + vl, vin, 1e-5 * std::fabs(vin));
    for (const Vector3& p : c.upper.vertices())
        ASSERT_GE(distance(p, point, n), -1e-5f);
    for (const Vector3& p : c.lower.vertices())
        ASSERT_LE(distance(p, point, n), 1e-5f);
    EXPECT_EQ(c.upper.normals().size(), c.upper.faceCount());
    EXPECT_EQ(c.lower.normals().size(), c.lower.faceCount());
}

}  // namespace

TEST(PlaneCutTest, UnitCubeThroughItsMiddle)
{
    auto cube = graphtest::box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    const Vector3 point(0.5f, 0.5f, 0.5f), n(0, 0, 1);

    bvmesh::Mesh up, low;
    graph::cut_info_t info;
    graph::PlaneSplit().splitMesh(*cube, point, n, up, low, info);
    EXPECT_EQ(info.segs.size(), 8u);
    EXPECT_EQ(info.faceToSeg.size(), 8u);
    std::set<std::vector<float>> upperCrossings, lowerCrossings;
    for (const auto& s : info.segs) {
        for (int i : {s.upperStart, s.upperEnd}) {
            const Vector3& p = up.vertices()[size_t(i)];
            upperCrossings.insert({p.x, p.y, p.z});
        }
        for (int i : {s.lowerStart, s.lowerEnd}) {
            const Vector3& p = low.vertices()[size_t(i)];
            lowerCrossings.insert({p.x, p.y, p.z});
        }
    }
    EXPECT_EQ(upperCrossings.size(), 8u);
    EXPECT_EQ(upperCrossings, lowerCrossings);
    for (const auto& p : upperCrossings)
        EXPECT_EQ(p[2], 0.5f);

    auto c = cut(*cube, point, n);
    expectSoundPieces(*cube, *c, point, n, "cube");
    EXPECT_NEAR(signedVolume(c->upper), 0.5, 1e-6);
    EXPECT_NEAR(signedVolume(c->lower), 0.5, 1e-6);
    // Caps face out of their piece: the upper one against the cut normal.
    EXPECT_NEAR(capArea(c->upper, point, n, -1.0f), 1.0, 1e-6);
    EXPECT_NEAR(capArea(c->lower, point, n, +1.0f), 1.0, 1e-6);
    EXPECT_NEAR(capArea(c->upper, point, n, +1.0f), 0.0, 1e-9);
}

TEST(PlaneCutTest, ProgressMapsIntoTheRange)
{
    EXPECT_EQ(progressOf(0, 100), (std::vector<int>{30, 60, 80, 95, 100}));
    EXPECT_EQ(progressOf(50, 100), (std::vector<int>{65, 80, 90, 97, 100}));
    EXPECT_EQ(progressOf(0, 50), (std::vector<int>{15, 30, 40, 47, 50}));
}

TEST(PlaneCutTest, PlaneMissingTheMeshAndEmptyMesh)
{
    auto cube = graphtest::box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    auto above = cut(*cube, Vector3(0, 0, 2), Vector3(0, 0, 1));
    EXPECT_TRUE(above->upper.indices().empty());
    EXPECT_TRUE(above->upper.vertices().empty());
    EXPECT_EQ(above->lower.faceCount(), 12u);
    EXPECT_EQ(above->lower.vertices().size(), 8u);
    EXPECT_TRUE(closedAndOriented(above->lower));
    EXPECT_NEAR(signedVolume(above->lower), 1.0, 1e-6);

    // A plane touching the bottom face keeps everything above it.
    auto touching = cut(*cube, Vector3(0, 0, 0), Vector3(0, 0, 1));
    EXPECT_EQ(touching->upper.faceCount(), 12u);
    EXPECT_TRUE(touching->lower.indices().empty());

    bvmesh::Mesh empty;
    auto none = cut(empty, Vector3(0, 0, 0), Vector3(0, 0, 1));
    EXPECT_TRUE(none->complete);
    EXPECT_TRUE(none->upper.vertices().empty() && none->lower.vertices().empty());
    EXPECT_TRUE(none->upper.normals().empty() && none->lower.normals().empty());
}

TEST(PlaneCutTest, NestedRingsGroupIntoParts)
{
    auto square = [](double lo, double hi, bool ccw) {
        graph::cut_poly_t r;
        std::vector<graph::cut_pt2_t> pts = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
        if (!ccw)
            std::reverse(pts.begin(), pts.end());
        pts.push_back(pts.front());
        r.points = pts;
        r.upper.assign(pts.size(), 0);
        r.lower.assign(pts.size(), 0);
        return r;
    };
    // outer, island, hole: the island's part comes before its enclosing one.
    std::vector<graph::cut_poly_t> rings = {square(0, 10, true), square(4, 6, true), square(2, 8, false)};
    std::vector<std::vector<int>> parts;
    graph::PartPolys().genParts(rings, parts);
    EXPECT_EQ(parts, (std::vector<std::vector<int>>{{1}, {0, 2}}));

    // Two outer rings side by side, each with its hole; a lone ring alone.
    std::vector<graph::cut_poly_t> two = {square(0, 4, true), square(10, 14, true), square(1, 3, false),
                                          square(11, 13, false), square(20, 21, true)};
    parts.clear();
    graph::PartPolys().genParts(two, parts);
    EXPECT_EQ(parts, (std::vector<std::vector<int>>{{0, 2}, {1, 3}, {4}}));
}

TEST(PlaneCutTest, PiecesAreClosedForSeededPlanes)
{
    struct Shape {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
    };
    // A cube whose zero coordinates come as +0.0 or -0.0 at random, each
    // triangle with its own vertices: the pieces must still share them.
    std::mt19937 rng(57);
    auto signedZeros = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(1, 1, 1));
    for (auto& p : signedZeros)
        for (size_t k = 0; k < 3; ++k)
            if (p[k] == 0.0f && (rng() & 1))
                p[k] = -0.0f;
    const std::vector<Shape> shapes = {
        {"box", graphtest::box(Vector3(-3, -2, 0), Vector3(5, 4, 7))},
        {"cylinder", graphtest::cylinder(5, 12, 24)},
        {"torus", graphtest::torus(10, 3, 48, 24)},
        {"hollow box", graphtest::hollowBoxWithIsland()},
        {"grid box", graphtest::box(Vector3(0, 0, 0), Vector3(4, 4, 4), 4)},
        {"signed zeros", graphtest::soup(signedZeros)},
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), sym(-1.0f, 1.0f);
    for (const auto& s : shapes) {
        const bvmesh::AABB box = s.mesh->getAABB();
        const Vector3 size = box.getSize();
        for (int i = 0; i < 12; ++i) {
            const Vector3 point(box.min.x + size.x * (0.2f + 0.6f * unit(rng)),
                                box.min.y + size.y * (0.2f + 0.6f * unit(rng)),
                                box.min.z + size.z * (0.2f + 0.6f * unit(rng)));
            Vector3 n(sym(rng), sym(rng), sym(rng));
            if (n.normalise() < 0.1f)
                n = Vector3(0, 0, 1);
            const std::string what = std::string(s.name) + " plane " + std::to_string(i);
            auto r = cut(*s.mesh, point, n);
            expectSoundPieces(*s.mesh, *r, point, n, what);
            // The repair library's binding takes out faces of near-zero area;
            // none may go, or the piece opens. (Its face-pair test is left to
            // the fixtures below: on a few of these planes it takes long cap
            // triangles that meet at a corner for overlapping ones.)
            for (bvmesh::Mesh* m : {&r->upper, &r->lower})
                for (const auto& shell : graphtest::components(*m)) {
                    if (graphtest::signedVolume(*shell) < 0)
                        continue;  // the hollow box's void, whole on one side
                    bvmesh::meshCheck_t check;
                    testing::internal::CaptureStdout();
                    bvrepair::RepairModel repair;
                    const bool bound = repair.setMeshPtr(shell, true);
                    if (bound)
                        repair.checkModel(check, 0, nullptr, nullptr);
                    testing::internal::GetCapturedStdout();
                    ASSERT_TRUE(bound) << what;
                    EXPECT_TRUE(check.deleteFaces.empty()) << what;
                    EXPECT_TRUE(check.holes.empty()) << what;
                    EXPECT_EQ(check.errEdgeNum, 0) << what;
                }
        }
    }
}

TEST(PlaneCutTest, CapAreasMatchExactSections)
{
    const double kPi = 3.14159265358979;
    struct Case {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        Vector3 point, n;
        double area;
    };
    const std::vector<Case> cases = {
        {"box", graphtest::box(Vector3(-3, -2, 0), Vector3(5, 4, 7)), Vector3(0, 0, 2.5f), Vector3(0, 0, 1), 48.0},
        {"box sideways", graphtest::box(Vector3(-3, -2, 0), Vector3(5, 4, 7)), Vector3(1, 0, 0), Vector3(-1, 0, 0),
         42.0},
        {"prism across", graphtest::cylinder(5, 12, 24), Vector3(0, 0, 4.3f), Vector3(0, 0, 1),
         12.0 * 25.0 * std::sin(2.0 * kPi / 24.0)},
        {"prism along", graphtest::cylinder(5, 12, 24), Vector3(0, 0, 6), Vector3(0, 1, 0), 10.0 * 12.0},
        {"hollow box", graphtest::hollowBoxWithIsland(), Vector3(10, 10, 10.5f), Vector3(0, 0, 1),
         400.0 - 144.0 + 36.0},
        {"grid box on a vertex row", graphtest::box(Vector3(0, 0, 0), Vector3(4, 4, 4), 4), Vector3(0, 0, 2),
         Vector3(0, 0, 1), 16.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = cut(*c.mesh, c.point, c.n);
        expectSoundPieces(*c.mesh, *r, c.point, c.n, c.name);
        EXPECT_NEAR(capArea(r->lower, c.point, c.n, +1.0f), c.area, 1e-4 * c.area);
        EXPECT_NEAR(capArea(r->upper, c.point, c.n, -1.0f), c.area, 1e-4 * c.area);
    }
}

TEST(PlaneCutTest, PiecesPassAdmeshAndTheRepairCheck)
{
    struct Case {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        Vector3 point, n;
    };
    std::mt19937 rng(571);
    auto signedZeros = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(1, 1, 1));
    for (auto& p : signedZeros)
        for (size_t k = 0; k < 3; ++k)
            if (p[k] == 0.0f && (rng() & 1))
                p[k] = -0.0f;
    // Several of these sections have collinear points (the grid box's vertex
    // row, the prism cut along its axis through its end fans, the hollow
    // box's void and island): their caps must hold no triangle of zero area,
    // which the repair library would take out and so open the piece.
    const std::vector<Case> cases = {
        {"box", graphtest::box(Vector3(-3, -2, 0), Vector3(5, 4, 7)), Vector3(1, 1, 3.5f), Vector3(0.3f, 0.2f, 1)},
        {"cylinder across", graphtest::cylinder(5, 12, 24), Vector3(0, 0, 6), Vector3(0.3f, 0.2f, 1)},
        {"cylinder along", graphtest::cylinder(5, 12, 24), Vector3(0.5f, 0, 6), Vector3(1, 0.2f, 0)},
        {"torus", graphtest::torus(10, 3, 48, 24), Vector3(0, 0, 0.5f), Vector3(0.3f, 0.2f, 1)},
        {"hollow box", graphtest::hollowBoxWithIsland(), Vector3(10, 10, 10), Vector3(0.3f, 0.2f, 1)},
        {"hollow box level", graphtest::hollowBoxWithIsland(), Vector3(10, 10, 10), Vector3(0, 0, 1)},
        {"grid box on a vertex row", graphtest::box(Vector3(0, 0, 0), Vector3(4, 4, 4), 4), Vector3(0, 0, 2),
         Vector3(0, 0, 1)},
        {"grid box on a vertex column", graphtest::box(Vector3(0, 0, 0), Vector3(4, 4, 4), 4), Vector3(1, 0, 0),
         Vector3(1, 0, 0)},
        {"signed zeros", graphtest::soup(signedZeros), Vector3(0.5f, 0.5f, 0.5f), Vector3(0.2f, 0.1f, 1)},
    };
    int file = 0;
    for (const Case& c : cases) {
        auto r = cut(*c.mesh, c.point, c.n);
        expectSoundPieces(*c.mesh, *r, c.point, c.n, c.name);
        for (bvmesh::Mesh* m : {&r->upper, &r->lower}) {
            SCOPED_TRACE(std::string(c.name) + (m == &r->upper ? " upper" : " lower"));
            const std::string path =
                "/tmp/tools_cut_" + std::to_string(getpid()) + "_" + std::to_string(file++) + ".stl";
            int fixed = -1, backwards = -1;
            if (graphtest::admeshCounts(*m, path, fixed, backwards)) {
                EXPECT_EQ(fixed, 0);
                EXPECT_EQ(backwards, 0);
            } else {
                ADD_FAILURE() << "admesh could not be run on " << path;
            }
            std::remove(path.c_str());
            // The repair library rates any mesh of several shells level 1 by
            // design (the hollow box's island half is a shell of its own),
            // so each connected shell is checked by itself.
            for (const auto& shell : graphtest::components(*m)) {
                bvmesh::meshCheck_t check;
                testing::internal::CaptureStdout();  // the check's own progress lines
                bvrepair::RepairModel repair;
                const bool bound = repair.setMeshPtr(shell, true);
                if (bound)
                    repair.checkModel(check, 0, nullptr, nullptr);
                testing::internal::GetCapturedStdout();
                ASSERT_TRUE(bound);
                EXPECT_EQ(check.errLevel, 0u);
                EXPECT_EQ(check.shells.size(), 1u);
                // Binding removed no face of near-zero area.
                EXPECT_TRUE(check.deleteFaces.empty());
            }
        }
    }
}

// A box whose +x face is shifted along y by `gap`, so the section has two
// gaps of that width where the face meets its neighbours.
TEST(PlaneCutTest, GapsAcrossTheSection)
{
    struct Case {
        float gap;
        bool closes;
    };
    for (const Case& c : {Case{0.0005f, true}, Case{0.05f, true}, Case{0.5f, false}}) {
        SCOPED_TRACE(c.gap);
        auto corners = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10));
        for (size_t t = 0; t < corners.size(); t += 3) {
            if (corners[t].x == 10 && corners[t + 1].x == 10 && corners[t + 2].x == 10)
                for (int k = 0; k < 3; ++k)
                    corners[t + k].y += c.gap;
        }
        auto mesh = graphtest::weld(corners);
        bvmesh::Mesh up, low;
        graph::cut_info_t info;
        const Vector3 point(5, 5, 4), n(0, 0, 1);
        graph::PlaneSplit().splitMesh(*mesh, point, n, up, low, info);
        graph::cut_poly_data_t data;
        graph::Seg2Poly rings;
        rings.genPolys(*mesh, up, n, info, data);
        EXPECT_EQ(data.rings.size(), c.closes ? 1u : 0u);
        EXPECT_EQ(rings.unclosedPaths() == 0, c.closes);

        auto r = cut(*mesh, point, n);
        EXPECT_EQ(r->complete, c.closes);
        EXPECT_NEAR(capArea(r->lower, point, n, 1.0f), c.closes ? 100.0 : 0.0, 0.1);
    }
}
