#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <unordered_set>

#include "bvrepair/RepairModel.h"
#include "edit/EditShapingFixtures.h"
#include "graph/PlaneCut.h"
#include "graph/PlaneSplit.h"
#include "graph/SectionCaps.h"
#include "graph/Seg2Poly.h"
#include "support/CutSections.h"
#include "support/ToolFixtures.h"

using bvmesh::Vector3;
using graphtest::closedAndOriented;
using graphtest::signedVolume;
using graphtest::stitchRows;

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
    for (size_t i = 1; i < info.segs.size(); ++i)
        EXPECT_LT(info.segs[i - 1].face, info.segs[i].face);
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
                EXPECT_EQ(check.errLevel, 0u) << check.intersectFaces.size() << " intersecting, "
                                               << check.overlapFaces.size() << " overlapping, "
                                               << check.antiNormalFaces.size() << " turned, " << check.holes.size()
                                               << " holes, " << check.errEdgeNum << " bad edges";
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
        rings.genPolys(up, n, info, data);
        EXPECT_EQ(data.rings.size(), c.closes ? 1u : 0u);
        EXPECT_EQ(rings.unclosedPaths() == 0, c.closes);

        auto r = cut(*mesh, point, n);
        EXPECT_EQ(r->complete, c.closes);
        EXPECT_NEAR(capArea(r->lower, point, n, 1.0f), c.closes ? 100.0 : 0.0, 0.1);
    }
}

// ---- planes through vertices, rounding errors, rings in the plane ----------

namespace {

// Corners of a UV sphere about `centre`, outward (inward when `inward`). The
// equator ring is formed from cos(pi / 2), so it sits a rounding error
// (about 6e-17 × radius) above the centre's height, as real files have it.
std::vector<Vector3> sphereCorners(const Vector3& centre, float r, int slices, int stacks, bool inward,
                                   unsigned jitterSeed = 0)
{
    std::vector<std::vector<Vector3>> rows(size_t(stacks) + 1);
    std::mt19937 rng(jitterSeed);
    std::uniform_real_distribution<double> wobble(-0.01 * r, 0.01 * r);
    for (int h = 0; h <= stacks; ++h) {
        const double phi = M_PI * h / stacks;
        const int n = (h == 0 || h == stacks) ? 1 : slices;
        for (int i = 0; i < n; ++i) {
            const double theta = 2.0 * M_PI * i / slices;
            double x = r * std::sin(phi) * std::cos(theta), y = r * std::sin(phi) * std::sin(theta);
            double z = r * std::cos(phi);
            if (jitterSeed != 0) {
                x += wobble(rng);
                y += wobble(rng);
                z += wobble(rng);
            }
            rows[size_t(h)].push_back(Vector3(float(centre.x + x), float(centre.y + y), float(centre.z + z)));
        }
    }
    return stitchRows(rows, inward);
}

// A box with a narrower box standing on its top: the step's face lies in
// the plane z = 5 around the upper box's foot.
std::shared_ptr<bvmesh::Mesh> steppedBlock()
{
    auto lower = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 5), 5);
    auto upper = graphtest::gridBoxCorners(Vector3(2, 2, 5), Vector3(8, 8, 10), 3);
    std::vector<Vector3> out;
    auto inFoot = [](const Vector3& p) { return p.z == 5 && p.x >= 2 && p.x <= 8 && p.y >= 2 && p.y <= 8; };
    for (size_t t = 0; t < lower.size(); t += 3)
        if (!(inFoot(lower[t]) && inFoot(lower[t + 1]) && inFoot(lower[t + 2])))
            out.insert(out.end(), lower.begin() + long(t), lower.begin() + long(t) + 3);
    for (size_t t = 0; t < upper.size(); t += 3)
        if (!(upper[t].z == 5 && upper[t + 1].z == 5 && upper[t + 2].z == 5))
            out.insert(out.end(), upper.begin() + long(t), upper.begin() + long(t) + 3);
    return graphtest::weld(out);
}

// Directed edges without a partner running the other way.
int openEdges(const bvmesh::Mesh& m)
{
    std::unordered_set<uint64_t> edges;
    const auto& idx = m.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            edges.insert(uint64_t(idx[t + k]) << 32 | idx[t + (k + 1) % 3]);
    int open = 0;
    for (uint64_t e : edges)
        open += edges.count(e << 32 | e >> 32) ? 0 : 1;
    return open;
}

// How often each directed edge is used.
std::map<std::pair<uint32_t, uint32_t>, int> directedUses(const bvmesh::Mesh& m)
{
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    const auto& idx = m.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            ++uses[{idx[t + k], idx[t + (k + 1) % 3]}];
    return uses;
}

// Open and doubled edges, for the failure messages.
std::string edgeReport(const bvmesh::Mesh& m)
{
    const auto uses = directedUses(m);
    int open = 0, doubled = 0;
    for (const auto& e : uses) {
        if (e.second > 1)
            ++doubled;
        if (!uses.count({e.first.second, e.first.first}))
            ++open;
    }
    return std::to_string(open) + " open, " + std::to_string(doubled) + " doubled edges";
}

// Signed area about n of the piece's triangles lying in the plane, and the
// sum of their unsigned areas.
void planeFaces(const bvmesh::Mesh& piece, const Vector3& point, const Vector3& n, double& signedArea,
                double& absArea)
{
    signedArea = absArea = 0.0;
    const auto& v = piece.vertices();
    const auto& idx = piece.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3 &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
        if (std::fabs(distance(a, point, n)) > 1e-4f || std::fabs(distance(b, point, n)) > 1e-4f ||
            std::fabs(distance(c, point, n)) > 1e-4f)
            continue;
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double wx = double(c.x) - a.x, wy = double(c.y) - a.y, wz = double(c.z) - a.z;
        const double s = 0.5 * ((uy * wz - uz * wy) * n.x + (uz * wx - ux * wz) * n.y + (ux * wy - uy * wx) * n.z);
        signedArea += s;
        absArea += std::fabs(s);
    }
}

}  // namespace

TEST(PlaneCutTest, DegeneratePlanesLeaveClosedOutwardPieces)
{
    struct Case {
        std::string name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        Vector3 point, n;
        bool tangent;  // the plane only touches: one piece is empty
    };
    std::vector<Case> cases;
    auto lumpy = graphtest::weld(sphereCorners(Vector3(0, 0, 0), 10, 24, 12, false, 7));
    const std::vector<Vector3> tilts = {Vector3(0, 0, 1), Vector3(0.3f, -0.2f, 1), Vector3(1, 0.7f, 0.2f)};
    for (size_t k : {5u, 40u, 133u, 200u}) {
        const Vector3 v = lumpy->vertices()[k];
        for (size_t t = 0; t < tilts.size(); ++t) {
            Vector3 n = tilts[t];
            n.normalise();
            cases.push_back({"lumpy sphere through vertex " + std::to_string(k) + " tilt " + std::to_string(t), lumpy,
                             v, n, false});
        }
    }
    auto torus = graphtest::torus(10, 3, 48, 24);
    for (size_t k : {17u, 300u, 901u}) {
        Vector3 n(0.4f, 0.25f, 1);
        n.normalise();
        cases.push_back({"torus through vertex " + std::to_string(k), torus, torus->vertices()[k], n, false});
    }
    auto cube = graphtest::box(Vector3(0, 0, 0), Vector3(10, 10, 10));
    Vector3 oneCorner(1, 2, 4);
    oneCorner.normalise();
    cases.push_back({"cube through one corner", cube, Vector3(10, 10, 0), oneCorner, false});
    Vector3 diagonal(1, -1, 0);
    diagonal.normalise();
    cases.push_back({"cube through two edges", cube, Vector3(0, 0, 0), diagonal, false});

    // Outer shell, a cavity and a loose core ball in it, cut a rounding
    // error below the equator rings.
    auto shellCorners = sphereCorners(Vector3(0, 0, 0), 10, 32, 16, false);
    for (const auto& part : {sphereCorners(Vector3(0, 0, 0), 7, 32, 16, true),
                             sphereCorners(Vector3(0, 0, 0), 4, 32, 16, false)})
        shellCorners.insert(shellCorners.end(), part.begin(), part.end());
    auto shell = graphtest::weld(shellCorners);
    cases.push_back({"shell under its equator", shell, Vector3(0, 0, -1.2e-15f), Vector3(0, 0, 1), false});
    cases.push_back({"shell over its equator", shell, Vector3(0, 0, 1.2e-15f), Vector3(0, 0, -1), false});
    cases.push_back({"shell on its equator", shell, Vector3(0, 0, 0), Vector3(0, 0, 1), false});

    auto step = steppedBlock();
    cases.push_back({"step face in the plane", step, Vector3(0, 0, 5), Vector3(0, 0, 1), false});
    cases.push_back({"step face in the plane, turned", step, Vector3(0, 0, 5), Vector3(0, 0, -1), false});
    cases.push_back({"step through a vertex row", step, Vector3(4, 0, 0), Vector3(1, 0, 0), false});
    cases.push_back({"grid box on a vertex row", graphtest::box(Vector3(0, 0, 0), Vector3(4, 4, 4), 4),
                     Vector3(0, 0, 2), Vector3(0, 0, 1), false});

    cases.push_back({"cylinder on its top", graphtest::cylinder(5, 12, 24), Vector3(0, 0, 12), Vector3(0, 0, 1),
                     true});
    cases.push_back({"sphere touching its pole", lumpy, lumpy->vertices()[0], Vector3(0, 0, 1), true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = cut(*c.mesh, c.point, c.n);
        const double vin = signedVolume(*c.mesh);
        if (c.tangent) {
            const bool upperEmpty = r->upper.indices().empty(), lowerEmpty = r->lower.indices().empty();
            EXPECT_NE(upperEmpty, lowerEmpty);
            const bvmesh::Mesh& whole = upperEmpty ? r->lower : r->upper;
            EXPECT_TRUE(closedAndOriented(whole)) << edgeReport(whole);
            EXPECT_NEAR(signedVolume(whole), vin, 1e-3 * vin);
            continue;
        }
        EXPECT_TRUE(r->complete);
        EXPECT_TRUE(closedAndOriented(r->upper)) << "upper: " << edgeReport(r->upper);
        EXPECT_TRUE(closedAndOriented(r->lower)) << "lower: " << edgeReport(r->lower);
        const double vu = signedVolume(r->upper), vl = signedVolume(r->lower);
        EXPECT_GT(vu, 0.0);
        EXPECT_GT(vl, 0.0);
        EXPECT_NEAR(vu + vl, vin, 1e-3 * vin);
        // The faces in the plane close each piece outward: along the normal
        // on the lower piece, against it on the upper one, none folded back.
        // Besides the caps, the input's own faces in the plane stay with the
        // piece whose side they face away from.
        double su = 0, au = 0, sl = 0, al = 0, sin = 0, ain = 0;
        planeFaces(r->upper, c.point, c.n, su, au);
        planeFaces(r->lower, c.point, c.n, sl, al);
        planeFaces(*c.mesh, c.point, c.n, sin, ain);
        EXPECT_GT(sl, 0.0);
        EXPECT_NEAR(sl, al, 1e-6 * al);
        EXPECT_NEAR(-su, au, 1e-6 * au);
        EXPECT_NEAR(sl - 0.5 * (ain + sin), -su - 0.5 * (ain - sin), 1e-4 * al);
    }
}

TEST(PlaneCutTest, SelfIntersectingInputIsNotReportedComplete)
{
    // Two boxes overlapping as one mesh: their section rings cross, so no cap
    // can close them. Whatever the cut does, "complete" must mean closed.
    auto corners = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2);
    const auto other = graphtest::gridBoxCorners(Vector3(5, 5, 0), Vector3(15, 15, 10), 2);
    corners.insert(corners.end(), other.begin(), other.end());
    auto mesh = graphtest::weld(corners);
    for (const Vector3& n : {Vector3(0, 0, 1), Vector3(0.2f, 0.1f, 1)}) {
        SCOPED_TRACE(n.x);
        auto r = cut(*mesh, Vector3(0, 0, 5), n);
        EXPECT_FALSE(r->complete);
        if (r->complete) {
            EXPECT_TRUE(closedAndOriented(r->upper)) << edgeReport(r->upper);
            EXPECT_TRUE(closedAndOriented(r->lower)) << edgeReport(r->lower);
        }
    }
}

// ---- coordinates that are not numbers --------------------------------------

namespace {

struct BadCoordinate {
    std::string name;
    size_t vertex;
    int axis;
    float value;
};

// A 10 mm grid box (2 × 2 quads a face) cut at z = 5: every coordinate of a
// vertex above, below and on the plane made NaN or infinite in turn.
std::vector<BadCoordinate> badCoordinates(const bvmesh::Mesh& box)
{
    size_t above = 0, below = 0, on = 0;
    for (size_t i = 0; i < box.vertices().size(); ++i) {
        const float z = box.vertices()[i].z;
        (z > 5 ? above : z < 5 ? below : on) = i;
    }
    std::vector<BadCoordinate> out;
    const std::pair<const char*, float> values[] = {{"NaN", std::nanf("")},
                                                    {"+Inf", std::numeric_limits<float>::infinity()},
                                                    {"-Inf", -std::numeric_limits<float>::infinity()}};
    const std::pair<const char*, size_t> where[] = {{"above", above}, {"below", below}, {"on", on}};
    for (const auto& v : values)
        for (const auto& w : where)
            for (int axis = 0; axis < 3; ++axis)
                out.push_back({std::string(v.first) + " in " + "xyz"[axis] + " of a vertex " + w.first, w.second,
                               axis, v.second});
    return out;
}

}  // namespace

TEST(PlaneCutTest, MeshWithCoordinatesThatAreNotNumbersIsNotCut)
{
    const auto clean = graphtest::box(Vector3(0, 0, 0), Vector3(10, 10, 10), 2);
    for (const BadCoordinate& c : badCoordinates(*clean)) {
        SCOPED_TRACE(c.name);
        bvmesh::Mesh mesh = *clean;
        mesh.vertices()[c.vertex][size_t(c.axis)] = c.value;
        auto r = cut(mesh, Vector3(5, 5, 5), Vector3(0, 0, 1));
        EXPECT_FALSE(r->complete);
        EXPECT_TRUE(r->upper.vertices().empty() && r->upper.indices().empty());
        EXPECT_TRUE(r->lower.vertices().empty() && r->lower.indices().empty());
    }
    // A plane that is not a number cuts nothing either.
    for (const Vector3& n : {Vector3(0, std::nanf(""), 1), Vector3(0, 0, std::numeric_limits<float>::infinity())}) {
        auto r = cut(*clean, Vector3(5, 5, 5), n);
        EXPECT_FALSE(r->complete);
        EXPECT_TRUE(r->upper.vertices().empty() && r->lower.vertices().empty());
    }
    EXPECT_TRUE(cut(*clean, Vector3(5, 5, 5), Vector3(0, 0, 1))->complete);
}

using CutCommand = edittest::EditTest;

// The cut panel's command refuses the whole cut: no parts, the models and
// the undo stack as they were, and a code of its own for the message.
TEST_F(CutCommand, ModelWithCoordinatesThatAreNotNumbersIsRefused)
{
    const auto clean = graphtest::box(Vector3(0, 0, 0), Vector3(10, 10, 10), 2);
    for (const BadCoordinate& c : badCoordinates(*clean)) {
        SCOPED_TRACE(c.name);
        graph::EditManagerImpl edit;
        auto good = shapingtest::sceneModel(graphtest::box(Vector3(0, 0, 0), Vector3(4, 4, 4)), Vector3(20, 0, 0));
        auto bad = shapingtest::sceneModel(std::make_shared<bvmesh::Mesh>(*clean));
        shapingtest::select({good, bad});
        // The plane is placed while the model is sound, then a coordinate goes bad.
        ASSERT_TRUE(edit.addCutPlane(graph::CPT_AXIS_Z));
        auto& vs = bad->getModelMesh()->vertices();
        vs[c.vertex][size_t(c.axis)] = c.value;
        const std::vector<Vector3> before = vs;
        const auto models = graph::Scene::instance()->getModel();
        const int undo = shapingtest::commands()->commandStack()->undoCount();

        graph::EditManager::Models parts, cut;
        EXPECT_EQ(edit.cutModel(parts, cut, {good, bad}, false, false, false, nullptr, nullptr),
                  graph::EditManager::kCutNotFinite);
        EXPECT_TRUE(parts.empty());
        EXPECT_TRUE(cut.empty());
        EXPECT_EQ(graph::Scene::instance()->getModel(), models);
        EXPECT_EQ(shapingtest::commands()->commandStack()->undoCount(), undo);
        ASSERT_EQ(bad->getModelMesh()->vertices().size(), before.size());
        EXPECT_EQ(std::memcmp(bad->getModelMesh()->vertices().data(), before.data(), before.size() * sizeof(Vector3)),
                  0);
        edit.removeCutPlane();
        edittest::resetEditing();
    }
}

// ---- caps of organic sections ----------------------------------------------

namespace {

// The cap of each piece tiles the section: its outline is the section's
// rings edge for edge, its faces all face out of the piece, and their
// unsigned areas add up to their net area, which is the section's own area.
// An open input (a scan's holes) leaves its own open edges, and no more.
void expectTilingCaps(const Cut& c, const Vector3& point, const Vector3& n, double area, float tolerance,
                      const std::string& what, int inputOpenEdges = 0)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(c.complete);
    if (inputOpenEdges == 0) {
        EXPECT_TRUE(closedAndOriented(c.upper)) << "upper: " << edgeReport(c.upper);
        EXPECT_TRUE(closedAndOriented(c.lower)) << "lower: " << edgeReport(c.lower);
    } else {
        EXPECT_EQ(openEdges(c.upper) + openEdges(c.lower), inputOpenEdges);
    }
    for (const auto& [piece, facing] : {std::make_pair(&c.lower, 1.0f), std::make_pair(&c.upper, -1.0f)}) {
        const graphtest::CapFaces cap = graphtest::capFaces(*piece, point, n, facing, tolerance);
        EXPECT_GT(cap.faces, 0u);
        EXPECT_EQ(graphtest::outlineMismatches(*piece, point, n, tolerance), 0) << (facing > 0 ? "lower" : "upper");
        EXPECT_EQ(cap.turned, 0u) << (facing > 0 ? "lower" : "upper") << " of " << cap.faces;
        EXPECT_NEAR(cap.total, cap.net, 1e-6 * cap.total) << (facing > 0 ? "lower" : "upper");
        if (area > 0.0)
            EXPECT_NEAR(cap.net, area, 1e-5 * area) << (facing > 0 ? "lower" : "upper");
    }
}

}  // namespace

TEST(PlaneCutTest, CapsTileOrganicSections)
{
    std::vector<Vector3> normals = {Vector3(0, 0, 1), Vector3(0.002f, -0.003f, 1), Vector3(-0.01f, 0.007f, -1)};
    for (Vector3& n : normals)
        n.normalise();
    for (const graphtest::Section& s : graphtest::organicSections(1709)) {
        const auto prism = graphtest::sectionPrism(s.rings);
        const double area = graphtest::sectionArea(s.rings);
        for (const Vector3& n : normals) {
            const Vector3 point(0.3f, -0.2f, 0.05f);
            auto r = cut(*prism, point, n);
            // Walls are upright: the section is the rings' area over the tilt.
            expectTilingCaps(*r, point, n, area / std::fabs(n.z), graphtest::sectionTolerance(*prism),
                             s.name + " n.x " + std::to_string(n.x));
        }
    }
}

TEST(PlaneCutTest, CapsTileSectionsOfScannedModels)
{
    const std::string dir = graphtest::sharedModelsDir();
    if (dir.empty())
        GTEST_SKIP() << "the shared models folder (../shared/models) is absent";
    for (const char* file : {"spot.obj", "stanford-bunny.obj"}) {
        const auto mesh = graphtest::loadObj(dir + "/" + file);
        ASSERT_TRUE(mesh) << file;
        // Scaled to a print's size, as a user prints them: 80 mm long.
        const Vector3 raw = mesh->getAABB().getSize();
        const float scale = 80.0f / std::max({raw.x, raw.y, raw.z});
        for (Vector3& v : mesh->vertices())
            v = v * scale;
        mesh->updateBoundingBox();
        const bvmesh::AABB box = mesh->getAABB();
        const Vector3 size = box.getSize();
        const int open = openEdges(*mesh);
        const float tolerance = graphtest::sectionTolerance(*mesh);
        const auto rims = graphtest::openEdgeSegments(*mesh);
        for (int axis = 0; axis < 3; ++axis)
            for (int k = 1; k < 10; ++k) {
                Vector3 n(0, 0, 0);
                n[size_t(axis)] = 1.0f;
                Vector3 point = box.getCenter();
                point[size_t(axis)] = box.min[size_t(axis)] + size[size_t(axis)] * float(k) / 10.0f;
                const std::string what = std::string(file) + " " + "xyz"[axis] + " at " + std::to_string(k) + "/10";
                auto r = cut(*mesh, point, n);
                if (open == 0 || !graphtest::crossesAny(rims, point, n)) {
                    expectTilingCaps(*r, point, n, 0.0, tolerance, what, open);
                    continue;
                }
                // Where the scan's open base reaches the plane the section has
                // open ends millimetres apart, far more than a cut closes: the
                // cut says so, and what cap it leaves must not fold.
                EXPECT_FALSE(r->complete) << what;
                for (const auto& [piece, facing] :
                     {std::make_pair(&r->lower, 1.0f), std::make_pair(&r->upper, -1.0f)}) {
                    const graphtest::CapFaces cap = graphtest::capFaces(*piece, point, n, facing, tolerance);
                    EXPECT_EQ(cap.turned, 0u) << what;
                    EXPECT_NEAR(cap.total, cap.net, 1e-6 * cap.total) << what;
                }
            }
    }
}

// ---- caps of shells that overlap or nest ------------------------------------

namespace {

// Complete or not, neither piece's cap may hold a face turned back, faces
// whose unsigned areas add up to more than their net area, or a face over
// another; a cut said complete leaves both pieces closed.
void expectUnfoldedCaps(const Cut& c, const Vector3& point, const Vector3& n, float tolerance, const std::string& what)
{
    SCOPED_TRACE(what);
    // A complete cut through only the inside-out part of a model caps each
    // piece facing into it, as that part's own faces do.
    const float inward =
        c.complete && graphtest::capFaces(c.lower, point, n, 1.0f, tolerance).net < 0.0 ? -1.0f : 1.0f;
    for (const auto& [piece, facing] : {std::make_pair(&c.lower, inward), std::make_pair(&c.upper, -inward)}) {
        const char* side = piece == &c.lower ? "lower" : "upper";
        const graphtest::CapFaces cap = graphtest::capFaces(*piece, point, n, facing, tolerance);
        EXPECT_EQ(cap.turned, 0u) << side << " of " << cap.faces << (c.complete ? ", complete" : "");
        EXPECT_NEAR(cap.total, cap.net, 1e-6 * cap.total) << side << (c.complete ? ", complete" : "");
        EXPECT_EQ(graphtest::overlappingCapFaces(*piece, point, n, tolerance), 0u) << side;
    }
    if (c.complete) {
        EXPECT_TRUE(closedAndOriented(c.upper)) << "upper: " << edgeReport(c.upper);
        EXPECT_TRUE(closedAndOriented(c.lower)) << "lower: " << edgeReport(c.lower);
    }
}

// Planes across each axis at tenths of the box, the middle of x first, and
// a tilted plane through the middle; all a little off the tenths, so none
// holds faces of a mesh whose vertices sit on a grid (those would count as
// caps facing either way).
std::vector<std::pair<Vector3, Vector3>> sweep(const bvmesh::AABB& box)
{
    std::vector<std::pair<Vector3, Vector3>> planes;
    const Vector3 size = box.getSize();
    for (int axis = 0; axis < 3; ++axis)
        for (int k : {5, 1, 2, 3, 4, 6, 7, 8, 9}) {
            Vector3 n(0, 0, 0), point = box.getCenter();
            n[size_t(axis)] = 1.0f;
            point[size_t(axis)] = box.min[size_t(axis)] + size[size_t(axis)] * float(k) / 10.0f + 0.0123f;
            planes.emplace_back(point, n);
        }
    Vector3 tilted(0.3f, -0.2f, 1);
    tilted.normalise();
    planes.emplace_back(box.getCenter(), tilted);
    return planes;
}

}  // namespace

// The section of shells that overlap (an arm modelled into the body, the
// inner shell of a hollowed figure breaking through its wall) is capped as
// the union of what the shells enclose: every point of it once, no ring
// capped turned over. Rings that cross leave pieces that are not closed, so
// such a cut is said incomplete; sections that only nest stay complete.
TEST(PlaneCutTest, CapsOfOverlappingShellsNeverFold)
{
    for (const graphtest::Solid& s : graphtest::figureSolids(48)) {
        const float tolerance = graphtest::sectionTolerance(*s.mesh);
        for (const auto& [point, n] : sweep(s.mesh->getAABB())) {
            auto r = cut(*s.mesh, point, n);
            const std::string what = s.name + " at (" + std::to_string(point.x) + ", " + std::to_string(point.y) +
                                     ", " + std::to_string(point.z) + ") n (" + std::to_string(n.x) + ", " +
                                     std::to_string(n.y) + ", " + std::to_string(n.z) + ")";
            if (!s.overlapping)
                expectTilingCaps(*r, point, n, 0.0, tolerance, what);
            else
                expectUnfoldedCaps(*r, point, n, tolerance, what);
        }
    }
}

// Print-sized scans made finer (each face split in four) and coarser (the
// vertices snapped to a grid, which makes thin parts collapse onto each
// other as a decimated scan does): their caps never fold either.
TEST(PlaneCutTest, CapsOfResampledScansNeverFold)
{
    const std::string dir = graphtest::sharedModelsDir();
    if (dir.empty())
        GTEST_SKIP() << "the shared models folder (../shared/models) is absent";
    auto spot = graphtest::loadObj(dir + "/spot.obj");
    ASSERT_TRUE(spot);
    const Vector3 raw = spot->getAABB().getSize();
    const float scale = 80.0f / std::max({raw.x, raw.y, raw.z});
    for (Vector3& v : spot->vertices())
        v = v * scale;
    spot->updateBoundingBox();
    const std::pair<std::string, std::shared_ptr<bvmesh::Mesh>> meshes[] = {
        {"spot subdivided", graphtest::subdivided(*spot)},
        {"spot clustered to 0.5 mm", graphtest::clustered(*spot, 0.5f)},
        {"spot clustered to 1 mm", graphtest::clustered(*spot, 1.0f)},
    };
    for (const auto& [name, mesh] : meshes) {
        const float tolerance = graphtest::sectionTolerance(*mesh);
        for (const auto& [point, n] : sweep(mesh->getAABB())) {
            auto r = cut(*mesh, point, n);
            expectUnfoldedCaps(*r, point, n, tolerance,
                               name + " at " + std::to_string(point.x) + ", " + std::to_string(point.y) + ", " +
                                   std::to_string(point.z));
        }
    }
}

// ---- models turned inside out ----------------------------------------------

namespace {

// The mesh with the faces that `turn` picks (by the index of their first
// corner) turned over, with fresh normals.
std::shared_ptr<bvmesh::Mesh> withFacesTurned(const bvmesh::Mesh& mesh, const std::function<bool(size_t)>& turn)
{
    auto out = std::make_shared<bvmesh::Mesh>(mesh);
    auto& idx = out->indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        if (turn(t))
            std::swap(idx[t + 1], idx[t + 2]);
    out->normals().clear();
    graph::PlaneCut::genNormels(*out);
    out->updateBoundingBox();
    return out;
}

// The mesh with every face turned over, as files with inward normals come.
std::shared_ptr<bvmesh::Mesh> turnedInsideOut(const bvmesh::Mesh& mesh)
{
    return withFacesTurned(mesh, [](size_t) { return true; });
}

struct InsideOutCase {
    std::string name;
    std::shared_ptr<bvmesh::Mesh> mesh;  // outward
    Vector3 point, n;
};

std::vector<InsideOutCase> insideOutCases()
{
    std::vector<InsideOutCase> cases;
    Vector3 tilt(0.3f, -0.2f, 1);
    tilt.normalise();
    auto cube = graphtest::box(Vector3(0, 0, 0), Vector3(10, 10, 10));
    cases.push_back({"cube", cube, Vector3(5, 5, 5), Vector3(0, 0, 1)});
    cases.push_back({"cube, tilted plane", cube, Vector3(5, 5, 5), tilt});
    auto ball = graphtest::weld(sphereCorners(Vector3(0, 0, 0), 10, 24, 12, false, 7));
    cases.push_back({"lumpy sphere", ball, Vector3(0.5f, 0.3f, 1.1f), tilt});
    // Its section is a ring with a hole.
    cases.push_back({"torus", graphtest::torus(10, 3, 48, 24), Vector3(0, 0, 0.2f), Vector3(0, 0, 1)});
    // Outer ring, a hole and an island in the hole.
    cases.push_back({"hollow box with an island", graphtest::hollowBoxWithIsland(), Vector3(10, 10, 10),
                     Vector3(0, 0, 1)});
    auto bodies = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2);
    const auto second = graphtest::gridBoxCorners(Vector3(20, 0, 0), Vector3(26, 8, 14), 2);
    bodies.insert(bodies.end(), second.begin(), second.end());
    cases.push_back({"two bodies", graphtest::weld(bodies), Vector3(0, 0, 5), Vector3(0, 0, 1)});
    return cases;
}

}  // namespace

// Each piece of an inside-out model is closed and turned inside out like the
// model: every edge used once each way, its volume negative, and its cap
// facing into it. The outward models are the control.
TEST(PlaneCutTest, InsideOutModelsAreCutIntoClosedPieces)
{
    for (const InsideOutCase& c : insideOutCases()) {
        for (const bool inward : {false, true}) {
            SCOPED_TRACE(c.name + (inward ? ", inside out" : ", outward"));
            const auto mesh = inward ? turnedInsideOut(*c.mesh) : c.mesh;
            const double facing = inward ? -1.0 : 1.0;
            auto r = cut(*mesh, c.point, c.n);
            EXPECT_TRUE(r->complete);
            EXPECT_TRUE(closedAndOriented(r->upper)) << "upper: " << edgeReport(r->upper);
            EXPECT_TRUE(closedAndOriented(r->lower)) << "lower: " << edgeReport(r->lower);
            const double vin = signedVolume(*mesh), vu = signedVolume(r->upper), vl = signedVolume(r->lower);
            EXPECT_GT(facing * vu, 0.0);
            EXPECT_GT(facing * vl, 0.0);
            EXPECT_NEAR(vu + vl, vin, 1e-4 * std::fabs(vin));
            double su = 0, au = 0, sl = 0, al = 0;
            planeFaces(r->upper, c.point, c.n, su, au);
            planeFaces(r->lower, c.point, c.n, sl, al);
            EXPECT_GT(al, 0.0);
            EXPECT_NEAR(facing * sl, al, 1e-6 * al);
            EXPECT_NEAR(-facing * su, au, 1e-6 * au);
            EXPECT_NEAR(au, al, 1e-6 * al);
        }
    }
}

// A section where an outward body overlaps one turned inside out winds
// both ways at once: no single facing closes it, and the cut must not pass
// for complete unless its pieces are closed.
TEST(PlaneCutTest, MixedWindingIsCompleteOnlyWhenClosed)
{
    auto outward = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2);
    for (const Vector3& lo : {Vector3(20, 0, 0), Vector3(2, 2, 0)}) {
        SCOPED_TRACE(lo.x);
        auto inward = graphtest::gridBoxCorners(lo, lo + Vector3(12, 12, 10), 2);
        graphtest::reverseCorners(inward);
        auto corners = outward;
        corners.insert(corners.end(), inward.begin(), inward.end());
        auto r = cut(*graphtest::weld(corners), Vector3(0, 0, 5), Vector3(0, 0, 1));
        if (r->complete) {
            EXPECT_TRUE(closedAndOriented(r->upper)) << edgeReport(r->upper);
            EXPECT_TRUE(closedAndOriented(r->lower)) << edgeReport(r->lower);
        }
    }
}

// The cut panel's command on an inside-out model makes two sound parts, not
// parts in error.
TEST_F(CutCommand, InsideOutModelsGiveTwoClosedParts)
{
    for (const InsideOutCase& c : insideOutCases()) {
        for (const bool inward : {false, true}) {
            SCOPED_TRACE(c.name + (inward ? ", inside out" : ", outward"));
            graph::EditManagerImpl edit;
            auto model = shapingtest::sceneModel(inward ? turnedInsideOut(*c.mesh)
                                                        : std::make_shared<bvmesh::Mesh>(*c.mesh));
            shapingtest::select({model});
            ASSERT_TRUE(edit.addCutPlane(graph::CPT_AXIS_Z));
            graph::EditManager::Models parts, cutModels;
            ASSERT_EQ(edit.cutModel(parts, cutModels, {model}, false, false, false, nullptr, nullptr), 0);
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(cutModels.size(), 1u);
            for (const auto& part : parts) {
                EXPECT_FALSE(part->isError());
                auto mesh = graph::PublicFunc::modelToMeshModel(part)->getModelMesh();
                EXPECT_TRUE(closedAndOriented(*mesh)) << edgeReport(*mesh);
                EXPECT_GT((inward ? -1.0 : 1.0) * signedVolume(*mesh), 0.0);
            }
            edit.removeCutPlane();
            edittest::resetEditing();
        }
    }
}

// ---- windings that do not close -------------------------------------------

namespace {

// Whether every directed edge is used exactly once and its reverse exactly
// once: counted here, apart from the cut's own checks.
bool everyEdgeOnceEachWay(const bvmesh::Mesh& m)
{
    const auto uses = directedUses(m);
    for (const auto& [edge, count] : uses) {
        const auto back = uses.find({edge.second, edge.first});
        if (count != 1 || back == uses.end() || back->second != 1)
            return false;
    }
    return !uses.empty();
}

// The mesh with the `count` faces crossing the plane nearest to `point`
// turned over.
std::shared_ptr<bvmesh::Mesh> turnedNearPoint(const bvmesh::Mesh& mesh, const Vector3& point, const Vector3& n,
                                              size_t count)
{
    const auto& idx = mesh.indices();
    const auto& v = mesh.vertices();
    std::vector<std::pair<float, size_t>> crossing;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        float lo = INFINITY, hi = -INFINITY;
        for (int k = 0; k < 3; ++k) {
            lo = std::min(lo, distance(v[idx[t + k]], point, n));
            hi = std::max(hi, distance(v[idx[t + k]], point, n));
        }
        if (lo < 0.0f && hi > 0.0f)
            crossing.push_back({((v[idx[t]] + v[idx[t + 1]] + v[idx[t + 2]]) * (1.0f / 3.0f) - point).length(), t});
    }
    std::sort(crossing.begin(), crossing.end());
    std::set<size_t> picked;
    for (size_t i = 0; i < std::min(count, crossing.size()); ++i)
        picked.insert(crossing[i].second);
    return withFacesTurned(mesh, [&](size_t t) { return picked.count(t) > 0; });
}

struct WindingCase {
    std::string name;
    std::shared_ptr<bvmesh::Mesh> mesh;
    Vector3 point, n;
    bool closes;  // both pieces can be closed
};

std::vector<WindingCase> windingCases()
{
    std::vector<WindingCase> cases;
    const Vector3 point(10.5f, 0.3f, 0.4f), z(0, 0, 1);
    const auto outward = graphtest::weld(sphereCorners(Vector3(0, 0, 0), 10, 24, 12, false, 7));
    const auto inward = graphtest::weld(sphereCorners(Vector3(0, 0, 0), 10, 24, 12, true, 7));
    cases.push_back({"outward lumpy sphere", outward, point, z, true});
    cases.push_back({"inside-out lumpy sphere", inward, point, z, true});
    for (size_t k : {2, 4, 10, 24})
        cases.push_back({"inside-out lumpy sphere with " + std::to_string(k) + " faces outward",
                         turnedNearPoint(*inward, point, z, k), point, z, false});
    cases.push_back({"outward lumpy sphere with 4 faces turned in", turnedNearPoint(*outward, point, z, 4), point, z,
                     false});
    // An inside-out box whose side at x = 10 still faces outward.
    auto box = graphtest::gridBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2);
    for (size_t t = 0; t < box.size(); t += 3)
        if (!(box[t].x == 10 && box[t + 1].x == 10 && box[t + 2].x == 10))
            std::swap(box[t + 1], box[t + 2]);
    cases.push_back({"inside-out cube with one side outward", graphtest::weld(box), Vector3(5, 5, 4), z, false});
    return cases;
}

}  // namespace

// "Complete" means both pieces are closed, whatever way the model's faces
// point: a model whose faces point both ways cannot be cut into closed
// pieces and is never reported complete.
TEST(PlaneCutTest, CompleteOnlyWhenBothPiecesClose)
{
    for (const WindingCase& c : windingCases()) {
        SCOPED_TRACE(c.name);
        auto r = cut(*c.mesh, c.point, c.n);
        EXPECT_EQ(r->complete, c.closes);
        if (r->complete) {
            EXPECT_TRUE(everyEdgeOnceEachWay(r->upper)) << "upper: " << edgeReport(r->upper);
            EXPECT_TRUE(everyEdgeOnceEachWay(r->lower)) << "lower: " << edgeReport(r->lower);
        }
    }
}

// The cut panel's command marks both parts faulty when they do not close.
TEST_F(CutCommand, PartsThatDoNotCloseAreFaulty)
{
    for (const WindingCase& c : windingCases()) {
        SCOPED_TRACE(c.name);
        graph::EditManagerImpl edit;
        auto model = shapingtest::sceneModel(std::make_shared<bvmesh::Mesh>(*c.mesh));
        shapingtest::select({model});
        ASSERT_TRUE(edit.addCutPlane(graph::CPT_AXIS_Z));
        graph::EditManager::Models parts, cutModels;
        ASSERT_EQ(edit.cutModel(parts, cutModels, {model}, false, false, false, nullptr, nullptr), 0);
        ASSERT_EQ(parts.size(), 2u);
        for (const auto& part : parts) {
            auto mesh = graph::PublicFunc::modelToMeshModel(part)->getModelMesh();
            EXPECT_EQ(part->isError(), !c.closes);
            if (!part->isError())
                EXPECT_TRUE(everyEdgeOnceEachWay(*mesh)) << edgeReport(*mesh);
        }
        edit.removeCutPlane();
        edittest::resetEditing();
    }
}
