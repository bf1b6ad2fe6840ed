/*
 * Checks how a base is added under or over an open mesh and how its rim is smoothed first. Small
 * helpers build triangle soups whose size, area and volume can be worked out by hand; the soups
 * are welded into indexed meshes, run through the base maker, and the result is compared with
 * those hand values. The later tests skip the base maker and call the rim smoothing functions
 * directly on a half-edge mesh, which needs the boundary half-edges collected first and, for
 * filling, chained head to tail. The tests share no state: each builds its own meshes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "bvmesh/HalfEdgeMesh.h"
#include "graph/DentalBase.h"
#include "graph/Types.h"
#include "support/ToolFixtures.h"

using bvmesh::Vector3;
using graph::DentalBaseParam;
using graph::DentalMakeBase;
using graph::DentalOptimize;

namespace {

// A box without the faces lying in the plane axis = value.
std::vector<Vector3> openBoxCorners(const Vector3& lo, const Vector3& hi, int axis, float value, int n = 1)
{
    // The comparison below is exact, so value has to equal the lo or hi coordinate on that axis
    // bit for bit. Side faces stay, because they touch the plane with an edge or a corner but not
    // with all three corners of a triangle.
    auto all = graphtest::gridBoxCorners(lo, hi, n);
    std::vector<Vector3> out;
    for (size_t t = 0; t < all.size(); t += 3) {
        if (all[t][size_t(axis)] == value && all[t + 1][size_t(axis)] == value && all[t + 2][size_t(axis)] == value)
            continue;
        out.insert(out.end(), {all[t], all[t + 1], all[t + 2]});
    }
    return out;
}

// Flat open square plate (outward up) of side s at height z, n x n quads.
std::vector<Vector3> plateCorners(float x0, float y0, float s, float z, int n = 1)
{
    std::vector<Vector3> out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Neighbouring quads evaluate the same expression for their common border (i + 1 in
            // one, i in the next), so shared corners come out bit-identical and can be welded.
            const float a = x0 + s * i / n, b = x0 + s * (i + 1) / n, c = y0 + s * j / n, d = y0 + s * (j + 1) / n;
            // Both triangles run counter-clockwise seen from above, which makes the normal point
            // to +z.
            out.insert(out.end(), {{a, c, z}, {b, c, z}, {b, d, z}, {a, c, z}, {b, d, z}, {a, d, z}});
        }
    return out;
}

// Collects all results of one run. The output mesh exists but is empty from the start, so a test
// can tell that a failed run wrote nothing into it.
struct Base {
    std::shared_ptr<bvmesh::Mesh> out = std::make_shared<bvmesh::Mesh>();
    Vector3 centre, direction;
    bool defective = false;
    bool built = false;
};

Base makeBase(const std::shared_ptr<bvmesh::Mesh>& mesh, const DentalBaseParam& param,
              const bvmesh::Matrix4& placement = bvmesh::Matrix4::identity)
{
    Base b;
    b.built = DentalMakeBase().makeBase({mesh, placement}, param, b.out, b.centre, b.direction, b.defective);
    return b;
}

// Direction 0 leaves the side to the base maker; in these tests 1 puts the base above the mesh and
// 2 puts it below.
DentalBaseParam param(int direction, bool optimise = false, float height = 5)
{
    DentalBaseParam p;
    p.baseHeight = height;
    p.direction = direction;
    p.optimise = optimise;
    return p;
}

// Boundary loops of a mesh: their perimeters, from directed edges without
// an opposite.
std::vector<double> openLoopLengths(const bvmesh::Mesh& mesh)
{
    bvmesh::HalfEdgeMesh hem(mesh.vertices(), mesh.indices());
    std::vector<double> lengths;
    // Marks half-edges already walked, so each boundary loop is measured once, whichever of its
    // edges comes first in index order.
    std::vector<char> seen(hem.hemEdges().size(), 0);
    for (unsigned h = 0; h < hem.hemEdges().size(); ++h) {
        // A half-edge without a target is an unused slot and must be skipped before its other
        // fields are used. One with a pair lies inside the surface.
        if (hem.hemEdges()[h].to == bvmesh::HalfEdgeMesh::nullIndex || hem.hemEdges()[h].pair != bvmesh::HalfEdgeMesh::nullIndex || seen[h])
            continue;
        double len = 0;
        unsigned cur = h;
        // The cap bounds the walk on damaged connectivity; a normal loop leaves through the break
        // below.
        for (int guard = 0; guard < 100000; ++guard) {
            seen[cur] = 1;
            const unsigned to = hem.hemEdges()[cur].to;
            len += mesh.vertices()[hem.origin(cur)].distance(mesh.vertices()[to]);
            unsigned next = bvmesh::HalfEdgeMesh::nullIndex;
            // The loop goes on along an unseen boundary half-edge at the vertex just reached. Back
            // at the start that edge is already seen, so nothing is found and the walk stops with
            // the closing edge included in the length.
            for (unsigned o : hem.hemVertexs()[to].edges)
                if (hem.hemEdges()[o].pair == bvmesh::HalfEdgeMesh::nullIndex && !seen[o])
                    next = o;
            if (next == bvmesh::HalfEdgeMesh::nullIndex)
                break;
            cur = next;
        }
        lengths.push_back(len);
    }
    return lengths;
}

}  // namespace

// Runs one box through both openings and several direction values. The floor lies 5 mm beyond the
// box, at 0 - 5 = -5 or 10 + 5 = 15, and the closed solid measures 10 x 10 x (10 + 5) = 1500 mm^3.
TEST(DentalBaseTest, OpenBoxBothWays)
{
    struct Case {
        const char* name;
        int openAxisSide;  // 0: bottom face missing, 1: top face missing
        int direction;
        float floorZ;
        float facing;
        double volume;
    };
    // 10 mm box, rim 40 mm, base height 5.
    const std::vector<Case> cases = {
        {"opening down, automatic", 0, 0, -5, -1, 1500},
        {"opening down, direction 5", 0, 5, -5, -1, 1500},
        {"opening down, direction 2", 0, 2, -5, -1, 1500},
        {"opening up, automatic", 1, 0, 15, 1, 1500},
        {"opening up, direction 1", 1, 1, 15, 1, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The open side selects the plane to leave out: z = 10 for the top, z = 0 for the bottom.
        auto mesh = graphtest::weld(openBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2, c.openAxisSide ? 10 : 0));
        Base b = makeBase(mesh, param(c.direction));
        ASSERT_TRUE(b.built);
        EXPECT_FALSE(b.defective);
        EXPECT_EQ(b.direction, Vector3(0, 0, c.facing));
        EXPECT_EQ(b.centre.z, c.floorZ);
        EXPECT_NEAR(b.centre.x, 5, 1e-5);
        EXPECT_NEAR(b.centre.y, 5, 1e-5);
        EXPECT_TRUE(graphtest::closedAndOriented(*b.out));
        EXPECT_NEAR(graphtest::signedVolume(*b.out), c.volume, 1e-3);
        // The extreme z of the output must equal the floor exactly, so no vertex may reach past it
        // on the base side.
        float lowest = 1e9, highest = -1e9;
        for (const auto& v : b.out->vertices()) {
            lowest = std::min(lowest, v.z);
            highest = std::max(highest, v.z);
        }
        EXPECT_EQ(c.facing < 0 ? lowest : highest, c.floorZ);
    }
    // Direction 1 on a box opening down forces the base up.
    auto down = graphtest::weld(openBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2, 0));
    // The rim is at z = 0 here, yet the floor ends at 15: the height counts from the top of the
    // mesh at z = 10, not from the rim.
    Base forced = makeBase(down, param(1));
    EXPECT_EQ(forced.direction, Vector3(0, 0, 1));
    EXPECT_EQ(forced.centre.z, 15.0f);
}

// A mirroring placement turns every triangle inside out. The result must still be oriented
// outwards with a positive volume, and the centre must come back in placed coordinates: x = 30 - 5
// = 25 and y = 5 - 7 = -2.
TEST(DentalBaseTest, MirroredPlacementAndPlateFrame)
{
    auto mesh = graphtest::weld(openBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2, 0));
    bvmesh::Matrix4 mirror = bvmesh::Matrix4::identity;
    mirror[0][0] = -1;
    mirror[0][3] = 30;  // x -> 30 - x
    mirror[1][3] = -7;
    // Guards the setup: without a negative determinant the test would not exercise the flipped
    // orientation.
    ASSERT_LT(mirror.determinant(), 0);
    Base b = makeBase(mesh, param(0), mirror);
    ASSERT_TRUE(b.built);
    EXPECT_TRUE(graphtest::closedAndOriented(*b.out));
    EXPECT_NEAR(graphtest::signedVolume(*b.out), 1500, 1e-3);
    EXPECT_NEAR(b.centre.x, 25, 1e-4);
    EXPECT_NEAR(b.centre.y, -2, 1e-4);
    EXPECT_EQ(b.direction, Vector3(0, 0, -1));
}

TEST(DentalBaseTest, ClosedMeshAndSmallHoles)
{
    // Without any boundary there is nothing to attach a base to: the call reports failure, but
    // does not mark the mesh as defective, and leaves the output empty.
    auto closed = graphtest::box(Vector3(0, 0, 0), Vector3(10, 10, 10));
    Base none = makeBase(closed, param(0));
    EXPECT_FALSE(none.built);
    EXPECT_FALSE(none.defective);
    EXPECT_TRUE(none.out->vertices().empty() && none.out->indices().empty());

    // A 5 x 5 mm hole (20 mm) in the top stays open and marks the base.
    auto corners = openBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2, 0, 2);
    std::vector<Vector3> holed;
    for (size_t t = 0; t < corners.size(); t += 3) {
        // With two cells per side the top consists of 5 mm squares. Only triangles lying fully in
        // x <= 5 and y <= 5 of the plane z = 10 match, which is exactly one square.
        const bool topQuad = corners[t].z == 10 && corners[t + 1].z == 10 && corners[t + 2].z == 10 &&
                             std::max({corners[t].x, corners[t + 1].x, corners[t + 2].x}) <= 5 &&
                             std::max({corners[t].y, corners[t + 1].y, corners[t + 2].y}) <= 5;
        if (!topQuad)
            holed.insert(holed.end(), {corners[t], corners[t + 1], corners[t + 2]});
    }
    Base b = makeBase(graphtest::weld(holed), param(0));
    ASSERT_TRUE(b.built);
    EXPECT_TRUE(b.defective);
    const auto loops = openLoopLengths(*b.out);
    // One loop must be left: the large bottom opening is closed by the base, and only the small
    // hole with its 4 x 5 = 20 mm outline remains.
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_NEAR(loops[0], 20.0, 1e-4);
    EXPECT_EQ(b.centre.z, -5.0f);
}

// Compares the volume on a curved shape with a value computed separately: the dome closed flat at
// its rim, plus a straight prism of 5 mm height under the rim polygon.
TEST(DentalBaseTest, DomeVolume)
{
    const int n = 48, rings = 12;
    // A regular n-gon of radius r has the perimeter 2 n r sin(pi / n). Solved for r, this gives a
    // rim of exactly 120 mm, with r about 19.1.
    const double radius = 120.0 / (2 * n * std::sin(M_PI / n));
    auto at = [&](int i, int j) {
        // The modulo makes column n reuse the angle of column 0, so the corners along the seam are
        // bit-identical and the dome closes when welded.
        const double u = 2 * M_PI * (i % n) / n, v = 0.5 * M_PI * j / rings;
        return Vector3(float(radius * std::cos(v) * std::cos(u)), float(radius * std::cos(v) * std::sin(u)),
                       float(radius * std::sin(v)));
    };
    std::vector<Vector3> corners;
    const Vector3 pole(0, 0, float(radius));
    for (int i = 0; i < n; ++i) {
        // Stops one ring short of the pole. The last band is a fan to one explicit point, since a
        // ring of quads there would shrink to slivers.
        for (int j = 0; j + 1 < rings; ++j)
            corners.insert(corners.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        corners.insert(corners.end(), {at(i, rings - 1), at(i + 1, rings - 1), pole});
    }
    auto dome = graphtest::weld(corners);
    // The dome closed at its rim plane, and the rim polygon's area.
    auto closedCorners = corners;
    double rimArea = 0;
    for (int i = 0; i < n; ++i) {
        // The rim edge is taken backwards, from i + 1 to i, so the closing disc faces down and the
        // closed dome has a positive volume.
        closedCorners.insert(closedCorners.end(), {Vector3(0, 0, 0), at(i + 1, 0), at(i, 0)});
        // Shoelace formula: half the cross product of consecutive rim corners, summed around the
        // polygon. It gives the area of the 48-gon and not that of the circle.
        rimArea += 0.5 * (double(at(i, 0).x) * at(i + 1, 0).y - double(at(i + 1, 0).x) * at(i, 0).y);
    }
    const double domeVolume = graphtest::signedVolume(*graphtest::weld(closedCorners));
    ASSERT_GT(domeVolume, 0);

    Base b = makeBase(dome, param(0));
    ASSERT_TRUE(b.built);
    EXPECT_EQ(b.direction, Vector3(0, 0, -1));
    EXPECT_TRUE(graphtest::closedAndOriented(*b.out));
    const double expected = domeVolume + rimArea * 5;
    EXPECT_NEAR(graphtest::signedVolume(*b.out), expected, 1e-4 * expected);

    // Starting at -1 shows that the call really filled in the counts, since zero is the expected
    // result.
    int fixed = -1, backwards = -1;
    // The process id keeps test processes that run at the same time from sharing one file.
    const std::string path = "/tmp/tools_dental_" + std::to_string(getpid()) + ".stl";
    ASSERT_TRUE(graphtest::admeshCounts(*b.out, path, fixed, backwards));
    std::remove(path.c_str());
    EXPECT_EQ(fixed, 0);
    EXPECT_EQ(backwards, 0);
}

// Moves the same box into different quadrants and heights. The side has to follow from the shape
// alone, so the direction stays -z each time.
TEST(DentalBaseTest, AutomaticSideDoesNotDependOnPlacement)
{
    auto mesh = graphtest::weld(openBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 2, 0));
    for (const Vector3& t : {Vector3(0, 0, 0), Vector3(-90, -60, 0), Vector3(90, 60, 0), Vector3(-90, 60, 20),
                             Vector3(70, -55, 3)}) {
        SCOPED_TRACE(std::to_string(t.x) + " " + std::to_string(t.y));
        Base b = makeBase(mesh, param(0), bvmesh::Matrix4::makeTranslation(t));
        ASSERT_TRUE(b.built);
        EXPECT_EQ(b.direction, Vector3(0, 0, -1));
    }
}

TEST(DentalBaseTest, UnclosableFloorMarksTheBase)
{
    // A rim in a vertical plane has no floor area: the base stays open at
    // the floor and must say so.
    auto mesh = graphtest::weld(openBoxCorners(Vector3(0, 0, 0), Vector3(10, 10, 10), 0, 10));
    // The opening lies in the plane x = 10, so its rim seen from above is just a line. Direction 2
    // still asks for a base below, and the call succeeds but sets the flag.
    Base b = makeBase(mesh, param(2));
    ASSERT_TRUE(b.built);
    EXPECT_TRUE(b.defective);
}

// Brackets the area below which an open fragment is dropped: 9 mm^2 goes, 11 mm^2 stays. The
// closed cube has only 6 mm^2 of surface and still stays, so the limit does not apply to closed
// shells.
TEST(DentalOptimizeTest, LooseFragments)
{
    // Main open surface: 1000 mm^2; fragments below it.
    const float side = std::sqrt(1000.0f);
    struct Case {
        const char* name;
        std::vector<Vector3> extra;
        bool kept;
    };
    auto loose = graphtest::gridBoxCorners(Vector3(50, 50, -2), Vector3(51, 51, -1));
    const std::vector<Case> cases = {
        {"9 mm^2 open fragment", plateCorners(60, 0, 3, -3), false},
        {"11 mm^2 open fragment", plateCorners(60, 0, std::sqrt(11.0f), -3), true},
        {"closed loose shell", loose, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto corners = plateCorners(0, 0, side, 0, 4);
        corners.insert(corners.end(), c.extra.begin(), c.extra.end());
        auto mesh = graphtest::weld(corners);
        Base b = makeBase(mesh, param(2, true));
        ASSERT_TRUE(b.built);
        // The main plate ends at x = 31.6 and all extras start at 50 or beyond, so any output
        // vertex from 50 on belongs to a fragment.
        bool found = false;
        for (const auto& v : b.out->vertices())
            found = found || v.x >= 50;
        EXPECT_EQ(found, c.kept);
        // The removed fragment still counts for the z range.
        EXPECT_FLOAT_EQ(b.centre.z, c.extra.front().z == -3 ? -8.0f : -7.0f);
    }
}

// Looks at the order of filling: the first facet added to the mesh must contain the tip of the
// notch, its most acute concave corner.
TEST(DentalOptimizeTest, NotchIsFilledTipFirst)
{
    // A flat plate with a V notch cut into its front edge (tip at (10, 6)).
    const std::vector<Vector3> rim = {{0, 0, 0}, {8, 0, 0}, {10, 6, 0}, {12, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
    std::vector<Vector3> corners;
    // Placed above the notch tip, this point sees every rim edge from the inside, so all fan
    // triangles run counter-clockwise, also those beside the notch.
    const Vector3 centre(10, 14, 0);
    for (size_t i = 0; i < rim.size(); ++i)
        corners.insert(corners.end(), {centre, rim[i], rim[(i + 1) % rim.size()]});
    auto mesh = graphtest::weld(corners);
    bvmesh::HalfEdgeMesh hem(mesh->vertices(), mesh->indices());
    DentalMakeBase finder;
    // Loops of this mesh, found the way the base finds them.
    std::vector<graph::DentalLoop> loops;
    {
        // The whole base run works on its own copy, separate from the mesh behind the half-edge
        // structure used further down.
        auto copy = std::make_shared<bvmesh::Mesh>(*mesh);
        Base b = makeBase(copy, param(2, true));
        ASSERT_TRUE(b.built);
        EXPECT_TRUE(graphtest::closedAndOriented(*b.out));
        EXPECT_GT(graphtest::signedVolume(*b.out), 0);
    }
    // Rebuild the loop by hand: boundary half-edges in walking order.
    graph::DentalLoop loop;
    for (unsigned h = 0; h < hem.hemEdges().size(); ++h)
        if (hem.hemEdges()[h].pair == bvmesh::HalfEdgeMesh::nullIndex)
            loop.push_back(h);
    // Order the boundary half-edges head to tail.
    graph::DentalLoop ordered{loop.front()};
    // The scan above yields index order, while smoothing needs each entry to start where the
    // previous one ends. This works for a single closed rim, where every vertex has exactly one
    // outgoing boundary half-edge.
    while (ordered.size() < loop.size())
        for (unsigned h : loop)
            if (hem.origin(h) == hem.hemEdges()[ordered.back()].to) {
                ordered.push_back(h);
                break;
            }
    const size_t facetsBefore = hem.hemFacets().size();
    DentalOptimize::smoothConcaveEdges(hem, ordered);
    ASSERT_GT(hem.hemFacets().size(), facetsBefore);
    // New facets are appended, so the old facet count is the index of the first one added.
    const unsigned first = hem.hemFacets()[facetsBefore].edge;
    bool hasTip = false;
    // Three steps along next visit the heads of all three edges, and so every corner of the
    // triangle.
    for (unsigned h = first, k = 0; k < 3; ++k, h = hem.hemEdges()[h].next)
        hasTip = hasTip || hem.vertexs()[hem.hemEdges()[h].to] == Vector3(10, 6, 0);
    EXPECT_TRUE(hasTip);
    EXPECT_GE(ordered.size(), 3u);
}

TEST(DentalOptimizeTest, SmallLoopsLimitsAndDegenerateCorners)
{
    // A single quad: four entries are filled at most down to three.
    auto quad = graphtest::weld(plateCorners(0, 0, 10, 0));
    bvmesh::HalfEdgeMesh hem(quad->vertices(), quad->indices());
    graph::DentalLoop loop;
    for (unsigned h = 0; h < hem.hemEdges().size(); ++h)
        if (hem.hemEdges()[h].pair == bvmesh::HalfEdgeMesh::nullIndex)
            loop.push_back(h);
    graph::DentalLoop ordered{loop.front()};
    // Same head-to-tail chaining as in the notch test, here for the four outer edges of the quad.
    while (ordered.size() < loop.size())
        for (unsigned h : loop)
            if (hem.origin(h) == hem.hemEdges()[ordered.back()].to) {
                ordered.push_back(h);
                break;
            }
    ASSERT_EQ(ordered.size(), 4u);
    // Filling shortens the list in place, so each call gets its own copy of the four entries.
    auto copy = ordered;
    DentalOptimize::smoothConcaveEdges(hem, copy);
    EXPECT_GE(copy.size(), 3u);
    copy = ordered;
    DentalOptimize::smoothXySharpEdges(hem, copy);
    EXPECT_GE(copy.size(), 3u);

    // A 30-gon plate of perimeter 60 mm: limit (60 / 50)^3.
    const int n = 30;
    // Perimeter formula solved for the radius again: 30 sides of 2 mm make 60 mm, and 1.2 cubed is
    // 1.728.
    const double r = 60.0 / (2 * n * std::sin(M_PI / n));
    std::vector<Vector3> fanCorners;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, b = 2 * M_PI * ((i + 1) % n) / n;
        fanCorners.insert(fanCorners.end(), {Vector3(0, 0, 0), Vector3(float(r * std::cos(a)), float(r * std::sin(a)), 0),
                                             Vector3(float(r * std::cos(b)), float(r * std::sin(b)), 0)});
    }
    auto gon = graphtest::weld(fanCorners);
    bvmesh::HalfEdgeMesh ghem(gon->vertices(), gon->indices());
    graph::DentalLoop gloop;
    for (unsigned h = 0; h < ghem.hemEdges().size(); ++h)
        if (ghem.hemEdges()[h].pair == bvmesh::HalfEdgeMesh::nullIndex)
            gloop.push_back(h);
    ASSERT_EQ(gloop.size(), 30u);
    EXPECT_NEAR(DentalOptimize::notchLimit(ghem, gloop), 1.728f, 1e-3f);

    // Collinear corners on a straight rim: unfillable, never NaN.
    auto strip = graphtest::weld(plateCorners(0, 0, 10, 0, 3));
    bvmesh::HalfEdgeMesh shem(strip->vertices(), strip->indices());
    int straightCorners = 0;
    // Tries every pair of boundary half-edges where b starts at the head of a, which gives each
    // rim corner once.
    for (unsigned a = 0; a < shem.hemEdges().size(); ++a) {
        if (shem.hemEdges()[a].pair != bvmesh::HalfEdgeMesh::nullIndex)
            continue;
        for (unsigned b = 0; b < shem.hemEdges().size(); ++b) {
            if (shem.hemEdges()[b].pair != bvmesh::HalfEdgeMesh::nullIndex || shem.origin(b) != shem.hemEdges()[a].to)
                continue;
            const Vector3 d1 = shem.vertexs()[shem.hemEdges()[a].to] - shem.vertexs()[shem.origin(a)];
            const Vector3 d2 = shem.vertexs()[shem.hemEdges()[b].to] - shem.vertexs()[shem.origin(b)];
            // At a real corner the two 3.33 mm edges have a cross product of about 11; only
            // straight continuations get past this test.
            if (d1.crossProduct(d2).length() > 1e-6f)
                continue;
            ++straightCorners;
            // FLOAT_MAX means that the corner cannot be filled. Comparing for equality also rules
            // out NaN, which equals nothing.
            EXPECT_EQ(DentalOptimize::estimateFacets(shem, a, b, 1.0f), graph::FLOAT_MAX);
            EXPECT_EQ(DentalOptimize::estimateFacets(shem, a, b), graph::FLOAT_MAX);
        }
    }
    // Three cells per side leave two inner points on each of the four sides, so 4 x 2 = 8. The
    // count also proves that the checks in the loop ran.
    EXPECT_EQ(straightCorners, 8);
}
