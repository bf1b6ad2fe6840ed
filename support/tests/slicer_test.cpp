/*
 * Builds small meshes and contour stacks, runs them through the slicer and checks layer counts,
 * model indices, contour areas and progress reports. Most tests wrap a mesh with meshOf or a stack
 * with slcModel and hand it to sliceMeshes, which slices from z = 0 with a new Slicer for each
 * call, so no state passes between runs. Lengths go in as millimetres and come out as integers at
 * 10000 units per millimetre, so an area of 1 mm² reads as 1e8. With the default layer height of
 * 0.1 mm, layer i is cut through its middle, at 0.05 + 0.1·i mm.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bvmesh/Simple3DObject.h"
#include "support/Polygon.h"
#include "support/Slicer.h"
#include "support/SupportFixtures.h"

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using support::SliceData;
using support::Slicer;
using support::StlSlicer;
using support::TriMesh;
using support_test::shoelace;
using support_test::square;

namespace {

using Matrix = bvmesh::Matrix4;

// The index ends up in m_modelIndex. Tests that slice several meshes together pass 0, 1, 2
// themselves, while contour stacks get their indices from the slicer, following on from the
// meshes.
TriMesh meshOf(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix& m = Matrix::identity, int index = 0)
{
    return TriMesh({mesh, m}, index);
}

// Goes through the full doSlice path with the start height fixed at 0. Tests that need another
// start height, or a progress callback, set up a Slicer of their own.
SliceData sliceMeshes(const std::vector<TriMesh>& meshes, float layerHeight = 0.1f,
                      const std::vector<support::SlcInfo>& slc = {})
{
    SliceData out;
    Slicer slicer(250, 50);
    slicer.doSlice(meshes, slc, 0.0f, layerHeight, out);
    return out;
}

// Points of a ring set in a canonical order, to compare contours whatever
// their starting point.
std::vector<std::pair<long long, long long>> pointSet(const Paths& paths)
{
    std::vector<std::pair<long long, long long>> pts;
    for (const Path& p : paths)
        for (const IntPoint& q : p)
            pts.emplace_back(q.X, q.Y);
    // Sorting drops both the ring order and the borders between rings, so equal sets do not yet
    // prove equal contours. Callers compare the areas as well.
    std::sort(pts.begin(), pts.end());
    return pts;
}

std::shared_ptr<bvmesh::slc_data_t> slcSquares(std::vector<float> sides, float minZ, float thickness)
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = minZ;
    data->thickness = thickness;
    // One contour per layer, a square with a corner at the origin, with its first point repeated
    // to close the ring. Sides {1, 2, 3} with thickness 0.1 and minZ 0 give squares of 1, 4 and 9
    // mm² over 0–0.1, 0.1–0.2 and 0.2–0.3 mm.
    for (float s : sides)
        data->layers.push_back({{{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}}});
    return data;
}

// Takes a share in the stack and does not copy its layers, so a test that edits the data has to do
// so before it slices.
support::SlcInfo slcModel(std::shared_ptr<bvmesh::slc_data_t> data, const Matrix& m = Matrix::identity)
{
    support::SlcInfo info;
    info.slcData = std::move(data);
    info.matrix = m;
    return info;
}

} // namespace

TEST(SupportTriMesh, ConversionBoxAndNeighbours)
{
    auto cube = bvmesh::Simple3DObject::makeCube(10.0f);
    const TriMesh mesh = meshOf(cube, Matrix::makeTranslation({0.00005f, 0, 1}), 7);
    EXPECT_EQ(mesh.m_modelIndex, 7);
    EXPECT_EQ(mesh.m_vertices.size(), cube->vertices().size());
    // The cube stands on z = 0 and is centred in x: lifted by 1 mm it spans 1 to 11 mm, which is
    // 10000 to 110000 units, and its x maximum is 5 mm plus the shift.
    EXPECT_EQ(mesh.m_max.z, 110000);
    EXPECT_EQ(mesh.m_min.z, 10000);
    EXPECT_EQ(mesh.m_max.x, 50001); // 5.00005 mm, halves away from zero
    // A closed consistently oriented mesh: every facet has three neighbours.
    for (const support::TriFacet& f : mesh.m_facets)
        for (int32_t a : f.adjacent)
            EXPECT_NE(a, support::kNoAdjacent);

    // The facet that closes two edges links them in feed order v2→v0, v0→v1,
    // v1→v2: facet 2 meets facet 0 on its edge v2→v0 first.
    auto m = std::make_shared<bvmesh::Mesh>();
    m->vertices() = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Facet 2 is (1, 3, 2). Its edge v2→v0 is 2→1, shared with facet 0; v0→v1 is 1→3, shared with
    // facet 1; v1→v2 is 3→2, which no other facet has. That gives the neighbours 0, 1 and none
    // checked below.
    m->indices() = {0, 1, 2, 0, 3, 1, 1, 3, 2};
    const TriMesh fan = meshOf(m);
    EXPECT_EQ(fan.m_facets[2].adjacent[0], 0);
    EXPECT_EQ(fan.m_facets[2].adjacent[1], 1);
    EXPECT_EQ(fan.m_facets[2].adjacent[2], support::kNoAdjacent);
}

TEST(SupportSlicer, CubeLayers)
{
    const SliceData out = sliceMeshes({meshOf(bvmesh::Simple3DObject::makeCube(10.0f))});
    // Planes run from 0.05 to 9.95 mm, so a cube 10 mm high is cut 100 times.
    ASSERT_EQ(out.layers.size(), 100u);
    for (const support::LayerData& layer : out.layers) {
        ASSERT_EQ(layer.models.size(), 1u);
        EXPECT_EQ(layer.models[0].modelIndex, 0);
        ASSERT_EQ(layer.models[0].polygons.size(), 1u);
        // Four points means that nothing is left along the straight sides, where the plane also
        // crosses the edges between facets.
        EXPECT_EQ(layer.models[0].polygons[0].size(), 4u);
        EXPECT_DOUBLE_EQ(shoelace(layer.models[0].polygons[0]), 1.0e10);
    }
    // Top at 9.949 mm: no cut at 9.95 mm any more.
    const SliceData lower =
        sliceMeshes({meshOf(bvmesh::Simple3DObject::makeCube(10.0f), Matrix::makeScaling({1, 1, 0.9949f}))});
    EXPECT_EQ(lower.layers.size(), 99u);
    // Here the top lies at 9.95 mm, on the last plane itself. A plane that just touches the top
    // still counts as a layer, so there are 100 again.
    const SliceData exact =
        sliceMeshes({meshOf(bvmesh::Simple3DObject::makeCube(10.0f), Matrix::makeScaling({1, 1, 0.995f}))});
    EXPECT_EQ(exact.layers.size(), 100u);
}

TEST(SupportSlicer, FlippedFacetGivesSameContours)
{
    auto cube = bvmesh::Simple3DObject::makeCube(10.0f);
    auto flipped = std::make_shared<bvmesh::Mesh>(*cube);
    // Every side facet cut by the planes; flip one of them.
    auto& idx = flipped->indices();
    for (size_t f = 0; f < idx.size(); f += 3) {
        const auto& v = flipped->vertices();
        // A facet with all three corners at one height is parallel to the planes and would not
        // test anything. The first one that spans some height is taken, and swapping two of its
        // corners reverses its winding.
        if (v[idx[f]].z != v[idx[f + 1]].z || v[idx[f]].z != v[idx[f + 2]].z) {
            std::swap(idx[f + 1], idx[f + 2]);
            break;
        }
    }
    const SliceData a = sliceMeshes({meshOf(cube)});
    const SliceData b = sliceMeshes({meshOf(flipped)});
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t i = 0; i < a.layers.size(); ++i) {
        const Paths& pa = a.layers[i].models[0].polygons;
        const Paths& pb = b.layers[i].models[0].polygons;
        EXPECT_EQ(pointSet(pa), pointSet(pb));
        // Equal point sets could still hide a ring run in another order, which the area would
        // show.
        EXPECT_DOUBLE_EQ(shoelace(pb), shoelace(pa));
    }
}

// Cracks up to 0.05 mm close end to end; wider ones, and the openings of a
// scan, are run across straight rather than losing the section.
TEST(SupportSlicer, CracksAndOpeningsClose)
{
    // The last argument is the width of the crack in mm: 0.03 is below the 0.05 limit and 0.06
    // further down is above it. Both must give one ring per layer, within 0.1 % of the full 100
    // mm².
    const SliceData narrow = sliceMeshes({meshOf(support_test::makeBox(10, 10, 1, 0.03f))});
    ASSERT_EQ(narrow.layers.size(), 10u);
    for (const support::LayerData& layer : narrow.layers) {
        ASSERT_EQ(layer.models[0].polygons.size(), 1u);
        EXPECT_NEAR(shoelace(layer.models[0].polygons[0]), 1e10, 1e10 * 1e-3);
    }
    const SliceData wide = sliceMeshes({meshOf(support_test::makeBox(10, 10, 1, 0.06f))});
    ASSERT_EQ(wide.layers.size(), 10u);
    for (const support::LayerData& layer : wide.layers) {
        ASSERT_EQ(layer.models[0].polygons.size(), 1u);
        EXPECT_NEAR(shoelace(layer.models[0].polygons[0]), 1e10, 1e10 * 1e-3);
    }
    // A box without its side at x = 10: the section still closes across
    // the opening.
    auto open = support_test::makeBox(10, 10, 1);
    auto& idx = open->indices();
    std::vector<uint32_t> kept;
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        const auto& v = open->vertices();
        // A facet belongs to the side at x = 10 when all three of its corners lie there. Facets of
        // the neighbouring sides have at least one corner elsewhere and are kept.
        if (v[idx[f]].x > 9.99f && v[idx[f + 1]].x > 9.99f && v[idx[f + 2]].x > 9.99f)
            continue;
        kept.insert(kept.end(), {idx[f], idx[f + 1], idx[f + 2]});
    }
    // The side is two triangles, so six indices must go. Any other count would mean that the
    // filter hit the wrong facets.
    ASSERT_EQ(kept.size(), idx.size() - 6);
    idx = kept;
    const SliceData opened = sliceMeshes({meshOf(open)});
    for (const support::LayerData& layer : opened.layers) {
        ASSERT_EQ(layer.models[0].polygons.size(), 1u);
        EXPECT_NEAR(shoelace(layer.models[0].polygons[0]), 1e10, 1e10 * 1e-3);
    }
}

TEST(SupportSlicer, OpenChainsJoinInScanOrder)
{
    const IntPoint B(0, 0), C(10000, 0), D(0, 10000);
    // Three sides of a triangle, B→C, D→B and C→D, each in a chain of its own. Chains hold indices
    // into this list, so the position of a segment matters.
    const std::vector<StlSlicer::Segment> segments{{0, B, C}, {1, D, B}, {2, C, D}};
    std::vector<std::vector<size_t>> chains{{0}, {1}, {2}};
    StlSlicer slicer(0, 0);
    Paths out;
    slicer.connectUnclosedPaths(segments, chains, out);
    ASSERT_EQ(out.size(), 1u);
    // Order +2, +1, +0: the path runs C, D, B (and back to C).
    ASSERT_GE(out[0].size(), 3u);
    EXPECT_EQ(out[0][0], C);
    EXPECT_EQ(out[0][1], D);
    EXPECT_EQ(out[0][2], B);
    // Joined chains are emptied in place, which is how a caller tells them from those left open.
    for (const auto& chain : chains)
        EXPECT_TRUE(chain.empty());

    // A chain run backwards (a negative entry) and two that never meet.
    const IntPoint E(10000, 10000);
    // The first four are the sides of a 1 mm square, but E→C runs against the ring B→C→E→D, so
    // that chain has to be taken backwards. The fifth lies 4 mm away from the square.
    const std::vector<StlSlicer::Segment> more{{0, B, C}, {1, E, C}, {2, E, D}, {3, D, B}, {4, {50000, 0}, {60000, 0}}};
    std::vector<std::vector<size_t>> open{{0}, {1}, {2}, {3}, {4}};
    Paths ring;
    slicer.connectUnclosedPaths(more, open, ring);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_DOUBLE_EQ(shoelace(ring[0]), 1e8); // orientation repaired
    EXPECT_EQ(open[4].size(), 1u);            // left open, dropped
}

TEST(SupportSlicer, ContourStackModels)
{
    // M[10] = −1 turns the stack upside down: layer 0 takes the top source layer.
    Matrix flip = Matrix::identity;
    flip[2][2] = -1.0f;
    // Mirroring alone would put the stack at −0.3 to 0 mm. The shift brings it back to 0 to 0.3
    // mm, so the source layer with side 3, once at 0.2–0.3, now fills layer 0.
    flip[2][3] = 0.3f;
    const SliceData out = sliceMeshes({}, 0.1f, {slcModel(slcSquares({1, 2, 3}, 0, 0.1f), flip)});
    ASSERT_EQ(out.layers.size(), 3u);
    const double sides[] = {3, 2, 1};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(out.layers[i].models.size(), 1u);
        ASSERT_EQ(out.layers[i].models[0].polygons.size(), 1u);
        EXPECT_DOUBLE_EQ(shoelace(out.layers[i].models[0].polygons[0]), sides[i] * sides[i] * 1e8);
    }

    // Below the meshes: empty entries up top; taller: mesh entries empty.
    const SliceData mixed = sliceMeshes({meshOf(bvmesh::Simple3DObject::makeCube(1.0f))}, 0.1f,
                                        {slcModel(slcSquares({1, 1}, 0, 0.1f)), slcModel(slcSquares(std::vector<float>(15, 1.0f), 0, 0.1f))});
    // The tallest model sets the layer count: the cube reaches 10 layers, the first stack 2 and
    // the second 15. Each layer still lists all three models, so position and modelIndex agree at
    // every height.
    ASSERT_EQ(mixed.layers.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        const auto& models = mixed.layers[i].models;
        ASSERT_EQ(models.size(), 3u);
        EXPECT_EQ(models[0].modelIndex, 0);
        EXPECT_EQ(models[1].modelIndex, 1);
        EXPECT_EQ(models[2].modelIndex, 2);
        EXPECT_EQ(models[0].polygons.empty(), i >= 10);
        EXPECT_EQ(models[1].polygons.empty(), i >= 2);
        EXPECT_FALSE(models[2].polygons.empty());
    }
}

TEST(SupportSlicer, GuardedInputs)
{
    // A stack whose top lies below the middle of layer 0 keeps (empty)
    // entries, so the models after it keep their indices.
    const SliceData out = sliceMeshes({meshOf(bvmesh::Simple3DObject::makeCube(1.0f))}, 0.1f,
                                      {slcModel(slcSquares({1}, 0, 0.04f)), slcModel(slcSquares({1, 1, 1}, 0, 0.1f))});
    // The first stack ends at 0.04 mm, under the cut at 0.05, and so has no contour in any layer.
    // The ten layers come from the cube.
    ASSERT_EQ(out.layers.size(), 10u);
    ASSERT_EQ(out.layers[0].models.size(), 3u);
    EXPECT_TRUE(out.layers[0].models[1].polygons.empty());
    EXPECT_EQ(out.layers[0].models[2].modelIndex, 2);
    EXPECT_FALSE(out.layers[0].models[2].polygons.empty());
    // Also when it comes first and nothing has made layers yet.
    const SliceData alone = sliceMeshes({}, 0.1f, {slcModel(slcSquares({1}, 0, 0.04f)), slcModel(slcSquares({1}, 0, 0.1f))});
    ASSERT_EQ(alone.layers.size(), 1u);
    ASSERT_EQ(alone.layers[0].models.size(), 2u);
    EXPECT_EQ(alone.layers[0].models[1].modelIndex, 1);

    // A layer height that rounds to 0 units, and a start above every vertex.
    const auto cube = bvmesh::Simple3DObject::makeCube(1.0f);
    EXPECT_TRUE(sliceMeshes({meshOf(cube)}, 0.00001f).layers.empty());
    // A height of zero must also keep a contour stack from making layers, not just a mesh.
    EXPECT_TRUE(sliceMeshes({meshOf(cube)}, 0.0f, {slcModel(slcSquares({1}, 0, 0.1f))}).layers.empty());
    SliceData above;
    Slicer(250, 50).doSlice({meshOf(cube)}, {}, 5.0f, 0.1f, above);
    EXPECT_TRUE(above.layers.empty());
    SliceData none;
    Slicer(250, 50).doSlice({meshOf(std::make_shared<bvmesh::Mesh>())}, {}, 0.0f, 0.1f, none);
    EXPECT_TRUE(none.layers.empty());

    // A contour without points is skipped.
    auto data = slcSquares({2}, 0, 0.1f);
    // The empty contour goes in front of the square, so the test fails if the slicer stops at it
    // instead of moving on to the next one.
    data->layers[0].insert(data->layers[0].begin(), std::vector<bvmesh::Vector2>{});
    const SliceData skipped = sliceMeshes({}, 0.1f, {slcModel(data)});
    ASSERT_EQ(skipped.layers.size(), 1u);
    ASSERT_EQ(skipped.layers[0].models[0].polygons.size(), 1u);
    EXPECT_DOUBLE_EQ(shoelace(skipped.layers[0].models[0].polygons[0]), 4e8);
}

TEST(SupportSlicer, ProgressSplitsBetweenMeshesAndStacks)
{
    std::vector<int> seen;
    // The lambda captures nothing and reaches the vector through the user pointer, so the pointer
    // registered below must be that of a std::vector<int>.
    auto cb = [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); };
    const auto cube = bvmesh::Simple3DObject::makeCube(1.0f);
    Slicer slicer(250, 50);
    slicer.setProgressCallback(cb, &seen, 0, 8);
    SliceData out;
    slicer.doSlice({meshOf(cube, Matrix::identity, 0), meshOf(cube, Matrix::identity, 1), meshOf(cube, Matrix::identity, 2)},
                   {slcModel(slcSquares({1}, 0, 0.1f))}, 0.0f, 0.1f, out);
    // The three cubes share their ten layers and progress is reported once per layer, not once per
    // mesh and layer.
    ASSERT_EQ(seen.size(), 11u); // ten layers, then the stack
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The meshes already reach 8 with their last layer, so the stack's report repeats that value.
    // The sorted check above allows repeats.
    EXPECT_EQ(seen[9], 8);
    EXPECT_EQ(seen[10], 8);
}

TEST(SupportSlicer, CurvedSectionsMatchAnIndependentCut)
{
    struct Case {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        Matrix matrix;
    } cases[] = {
        {"sphere", bvmesh::Simple3DObject::makeSphere(10.0f, 96, 48), Matrix::makeTranslation({3, -2, 10})},
        {"torus", bvmesh::Simple3DObject::makeTorus(15.0f, 5.0f, 48, 96), Matrix::makeTranslation({0, 0, 5})},
    };
    for (const Case& c : cases) {
        const SliceData out = sliceMeshes({meshOf(c.mesh, c.matrix)});
        ASSERT_GT(out.layers.size(), 90u) << c.name;
        double total = 0.0, expectedTotal = 0.0;
        for (size_t i = 0; i < out.layers.size(); ++i) {
            const double area = shoelace(out.layers[i].models[0].polygons) / 1e8;
            // The height must match the slicer's own plane for layer i, or the two areas would
            // belong to different cuts.
            const double expected = support_test::sectionArea(*c.mesh, c.matrix, 0.05 + 0.1 * static_cast<double>(i));
            total += area;
            expectedTotal += expected;
            // Below 20 mm² a tolerance of 0.5 % is less than 0.1 mm², too tight for small sections
            // such as those near the sphere's poles. Those count in the totals compared after the
            // loop.
            if (expected > 20.0)
                EXPECT_NEAR(area, expected, expected * 0.005) << c.name << " layer " << i;
        }
        EXPECT_NEAR(total, expectedTotal, expectedTotal * 0.005) << c.name;
    }
}
