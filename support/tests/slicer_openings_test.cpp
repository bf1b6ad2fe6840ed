// Sections of meshes that are only walls with openings in them (scans open
// at their ends, windows, slits, missing faces): each section is closed
// across the openings of its own surface, never toward a neighbour that
// merely lies near.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/Slicer.h"
#include "support/SupportFixtures.h"

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using support::LayerData;
using support::StlSlicer;
using support::TriMesh;
using support_test::shoelace;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A cylinder wall about the z axis through (cx, cy): `columns` facets round,
// `rows` facets up over [0, height]. Facets face away from the axis, or
// toward it for the inner wall of a hollow (`inward`). keep(column, row,
// half) says which triangles are there; half 0 and 1 make one quad.
struct Wall {
    double cx = 0, cy = 0, r = 10, height = 4;
    int columns = 72, rows = 4;
    bool inward = false;
    double start = 0; // angle of column 0's first edge (radians)
};

void addWall(bvmesh::Mesh& mesh, const Wall& w, const std::function<bool(int, int, int)>& keep)
{
    auto& v = mesh.vertices();
    auto& idx = mesh.indices();
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (int j = 0; j <= w.rows; ++j)
        for (int i = 0; i < w.columns; ++i) {
            const double a = w.start + 2.0 * kPi * i / w.columns;
            v.push_back({static_cast<float>(w.cx + w.r * std::cos(a)), static_cast<float>(w.cy + w.r * std::sin(a)),
                         static_cast<float>(w.height * j / w.rows)});
        }
    auto at = [&](int i, int j) { return base + static_cast<uint32_t>(j * w.columns + (i % w.columns)); };
    for (int j = 0; j < w.rows; ++j)
        for (int i = 0; i < w.columns; ++i) {
            const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            const uint32_t tri[2][3] = {{a, b, c}, {a, c, d}};
            for (int h = 0; h < 2; ++h) {
                if (!keep(i, j, h))
                    continue;
                if (w.inward)
                    idx.insert(idx.end(), {tri[h][0], tri[h][2], tri[h][1]});
                else
                    idx.insert(idx.end(), {tri[h][0], tri[h][1], tri[h][2]});
            }
        }
    mesh.normals().assign(idx.size() / 3, bvmesh::Vector3());
}

// Area (mm²) of the polygon through the wall's vertices of the columns
// kept, in turn: the section of the wall closed straight across each gap.
double keptPolygonArea(const Wall& w, const std::function<bool(int)>& columnKept)
{
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < w.columns; ++i) {
        // A vertex belongs to the section when a kept column starts or ends
        // at it.
        if (!columnKept(i) && !columnKept((i + w.columns - 1) % w.columns))
            continue;
        const double a = w.start + 2.0 * kPi * i / w.columns;
        pts.emplace_back(w.cx + w.r * std::cos(a), w.cy + w.r * std::sin(a));
    }
    double sum = 0;
    for (size_t k = 0; k < pts.size(); ++k) {
        const auto& p = pts[k];
        const auto& q = pts[(k + 1) % pts.size()];
        sum += p.first * q.second - q.first * p.second;
    }
    return std::fabs(sum) / 2.0;
}

LayerData sliceAt(const std::shared_ptr<bvmesh::Mesh>& mesh, double z)
{
    mesh->updateBoundingBox();
    std::vector<TriMesh> meshes{TriMesh({mesh, bvmesh::Matrix4::identity}, 0)};
    LayerData layer;
    StlSlicer(250, 50).sliceLayer(meshes, static_cast<int>(std::lround(z * 10000.0)), layer);
    return layer;
}

// Winding number of the rings around p: non-zero is solid.
int winding(const Paths& paths, double x, double y)
{
    int w = 0;
    for (const Path& path : paths)
        for (size_t k = 0; k < path.size(); ++k) {
            const double ax = path[k].X / 1e4, ay = path[k].Y / 1e4;
            const double bx = path[(k + 1) % path.size()].X / 1e4, by = path[(k + 1) % path.size()].Y / 1e4;
            const double cross = (bx - ax) * (y - ay) - (x - ax) * (by - ay);
            if (ay <= y && by > y && cross > 0)
                ++w;
            else if (ay > y && by <= y && cross < 0)
                --w;
        }
    return w;
}

} // namespace

// Two tubes open at both ends, each slit down one side, the slits facing
// each other across a gap narrower than the slits: each section closes
// across its own slit, so there are two rings of the tubes' own areas and
// the gap between them stays air.
TEST(SupportSlicerOpenings, FacingSlitTubesStayTwoRings)
{
    for (const double gap : {0.5, 3.0}) {
        const double r = 5.0;
        Wall left;
        left.r = r;
        left.cx = -(r + gap / 2);
        Wall right = left;
        right.cx = r + gap / 2;
        right.start = kPi; // its column 0 faces the left tube
        // Columns 70, 71, 0 and 1 (20°) are missing: the slit faces +x on
        // the left tube and −x on the right one.
        auto slitKept = [](int i) { return i >= 2 && i < 70; };
        auto mesh = std::make_shared<bvmesh::Mesh>();
        addWall(*mesh, left, [&](int i, int, int) { return slitKept(i); });
        addWall(*mesh, right, [&](int i, int, int) { return slitKept(i); });

        const LayerData layer = sliceAt(mesh, 2.05);
        const Paths& rings = layer.models[0].polygons;
        ASSERT_EQ(rings.size(), 2u) << "gap " << gap;
        const double expected = keptPolygonArea(left, slitKept);
        for (const Path& ring : rings)
            EXPECT_NEAR(shoelace(ring) / 1e8, expected, expected * 0.005) << "gap " << gap;
        EXPECT_EQ(winding(rings, 0.0, 0.0), 0) << "gap " << gap;
    }
}

// Windows wider than the wall left between them: the section runs across
// every window and keeps the tube's whole area. The chords across the
// windows are reported with the section.
TEST(SupportSlicerOpenings, WindowsWiderThanTheWallBetween)
{
    struct Case {
        int windows;
        int windowColumns; // of 5° each
        double area;       // about, mm²
    } cases[] = {{3, 16, 252}, {6, 10, 282}};
    for (const Case& c : cases) {
        Wall wall; // r = 10, 72 columns, 4 rows over 4 mm
        const int period = wall.columns / c.windows;
        auto columnKept = [&](int i) { return i % period >= c.windowColumns; };
        auto mesh = std::make_shared<bvmesh::Mesh>();
        // The windows take the middle two rows; the rims stay whole.
        addWall(*mesh, wall, [&](int i, int j, int) { return columnKept(i) || j == 0 || j == 3; });

        const LayerData layer = sliceAt(mesh, 2.05);
        const Paths& rings = layer.models[0].polygons;
        ASSERT_EQ(rings.size(), 1u) << c.windows << " windows";
        const double expected = keptPolygonArea(wall, columnKept);
        EXPECT_NEAR(expected, c.area, 1.5);
        EXPECT_NEAR(shoelace(rings) / 1e8, expected, expected * 0.005) << c.windows << " windows";

        const Paths& chords = layer.models[0].chords;
        ASSERT_EQ(chords.size(), static_cast<size_t>(c.windows));
        const double width = 2.0 * wall.r * std::sin(kPi * c.windowColumns / wall.columns);
        for (const Path& chord : chords) {
            ASSERT_EQ(chord.size(), 2u);
            const double dx = (chord[1].X - chord[0].X) / 1e4, dy = (chord[1].Y - chord[0].Y) / 1e4;
            EXPECT_NEAR(std::hypot(dx, dy), width, 0.01);
        }
    }
    // A whole tube has no chords.
    auto whole = std::make_shared<bvmesh::Mesh>();
    addWall(*whole, Wall(), [](int, int, int) { return true; });
    EXPECT_TRUE(sliceAt(whole, 2.05).models[0].chords.empty());
}

// A tube with 0.2 mm walls, open at both ends, with three triangles in ten
// missing at random: hundreds of open chains, inner and outer walls 0.2 mm
// apart. Each wall is closed along its own holes: the section stays a thin
// ring of about the wall's area and the hollow stays air. At 2 mm the plane
// runs through a row of vertices, where chains shrink to single points.
TEST(SupportSlicerOpenings, BrokenThinTubeKeepsItsHollow)
{
    Wall outer;
    outer.columns = 360;
    outer.rows = 8;
    Wall inner = outer;
    inner.r = 9.8;
    inner.inward = true;
    uint64_t state = 12345;
    auto random = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    auto keep = [&](int, int, int) { return random() >= 0.3; };
    auto mesh = std::make_shared<bvmesh::Mesh>();
    addWall(*mesh, outer, keep);
    addWall(*mesh, inner, keep);

    const double ring = kPi * (10.0 * 10.0 - 9.8 * 9.8); // 12.44 mm²
    for (const double z : {0.75, 2.0, 2.05, 3.35}) {
        const LayerData layer = sliceAt(mesh, z);
        const Paths& rings = layer.models[0].polygons;
        const double area = shoelace(rings) / 1e8;
        EXPECT_NEAR(area, ring, ring * 0.15) << "z " << z;
        EXPECT_EQ(winding(rings, 0.0, 0.0), 0) << "z " << z;
        EXPECT_EQ(winding(rings, 5.0, 5.0), 0) << "z " << z;
        EXPECT_GT(layer.models[0].chords.size(), 64u) << "z " << z;
    }
}
