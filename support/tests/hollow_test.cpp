/*
 * Hollows boxes and a sphere and measures the inner shell that comes back by its bounding box,
 * signed volume, directed edges and distance to the model's faces. These runs go through one
 * helper that slices with a new cache per call, except where a cache already holding support
 * slices is the point of the test. The remaining tests take single steps of the same work: finding
 * interiors over a range of layers, splitting a region, triangulating the flat faces between two
 * layers, and building the wall strips from the points both layers share. Contours are integers at
 * 10000 units to one unit of the mesh, so 0.2 becomes 2000, while shell vertices are in mesh
 * units.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "bvmesh/Math.h"
#include "bvmesh/Simple3DObject.h"
#include "support/HollowMesh.h"
#include "support/MakePlaneTri.h"
#include "support/ModelSliceData.h"
#include "support/SupportFixtures.h"

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using support_test::pointTriangleDistance;
using support_test::shoelace;
using support_test::square;

namespace {

using Matrix = bvmesh::Matrix4;
using Shell = std::pair<std::shared_ptr<bvmesh::Mesh>, Matrix>;

support::ModelInfo modelOf(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix& m)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = mesh;
    model.matrix = m;
    info.meshes.push_back(model);
    return info;
}

// Returns what the hollowing returns, so a refusal reaches the test as false and the caller can
// look at what became of its shell. With `reports` set, the vector itself travels as the
// callback's user pointer and collects the values in the order they are told.
bool hollow(const support::ModelInfo& info, float step, float thickness, Shell& shell, std::vector<int>* reports = nullptr,
            int start = 0, int end = 100)
{
    // A cache per call keeps slices of one case from reaching the next, which matters in the tests
    // that loop over thicknesses.
    support::ModelSliceData cache;
    support::SimpleHollowParam param;
    param.step = step;
    param.wallThickness = thickness;
    auto cb = [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); };
    // The plus turns the captureless lambda into a plain function pointer; without it the two
    // branches of the conditional would have no common type with nullptr.
    return cache.makeInteriorShell(info, shell, param, reports ? +cb : nullptr, reports, start, end);
}

// Sums the signed tetrahedra between each triangle and the origin. For a closed surface the
// origin's place does not matter and the sign tells the winding: positive with normals outward,
// negative when they point into the enclosed space, as on a cavity wall. The coordinates are
// widened before they are multiplied, so the products do not round to float.
double signedVolume(const bvmesh::Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    double sum = 0.0;
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        const bvmesh::Vector3& a = v[idx[f]];
        const bvmesh::Vector3& b = v[idx[f + 1]];
        const bvmesh::Vector3& c = v[idx[f + 2]];
        sum += (static_cast<double>(a.x) * (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) -
                static_cast<double>(a.y) * (static_cast<double>(b.x) * c.z - static_cast<double>(b.z) * c.x) +
                static_cast<double>(a.z) * (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x)) /
               6.0;
    }
    return sum;
}

// Directed edges without their reverse partner, and edges used twice in the
// same direction.
void countEdges(const bvmesh::Mesh& mesh, size_t& open, size_t& misoriented)
{
    // Keyed by start and end vertex, so a closed surface with consistent winding holds every edge
    // once in each direction. The match is by index: two vertices at the same position but with
    // different indices would leave their edges open.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const auto& idx = mesh.indices();
    for (size_t f = 0; f + 2 < idx.size(); f += 3)
        for (int k = 0; k < 3; ++k)
            ++edges[{idx[f + k], idx[f + (k + 1) % 3]}];
    open = misoriented = 0;
    // An edge used three times in one direction adds 2 to `misoriented`, but a direction without a
    // partner adds 1 to `open` however often it is used.
    for (const auto& [e, n] : edges) {
        if (n > 1)
            misoriented += static_cast<size_t>(n - 1);
        const auto reverse = edges.find({e.second, e.first});
        if (reverse == edges.end())
            ++open;
    }
}

// A layer as slicing would give it, with a section but no interior yet. The square's corner lies
// at (x, x), so a different x moves it along the diagonal.
support::HollowLayer layerOfSquare(long long x, long long s)
{
    support::HollowLayer layer;
    support::HollowPart part;
    part.polys = {square(x, x, s)};
    part.aabb = support::Polygon::aabb(part.polys);
    layer.parts.push_back(part);
    return layer;
}

// A layer whose interior is already found, for the steps that follow that search. All contours go
// into one interior of one part, which is why the tests read their results at index 0.
support::HollowLayer interiorLayer(const Paths& contours)
{
    support::HollowLayer layer;
    support::HollowPart part;
    support::HollowPoly poly;
    poly.polys = contours;
    poly.aabb = support::Polygon::aabb(contours);
    part.interiors.push_back(poly);
    layer.parts.push_back(part);
    return layer;
}

// Area in the xy plane, from three doubles per vertex with z left out. Each triangle counts as
// positive, so mixed winding cannot cancel, and triangles lying over each other would push the sum
// above the expected area.
double triangleArea(const std::vector<double>& v, const std::vector<int>& t)
{
    double sum = 0.0;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const double* a = &v[static_cast<size_t>(t[i]) * 3];
        const double* b = &v[static_cast<size_t>(t[i + 1]) * 3];
        const double* c = &v[static_cast<size_t>(t[i + 2]) * 3];
        sum += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
    }
    return sum;
}

} // namespace

TEST(InteriorShell, CubeShell)
{
    const auto cube = support_test::makeBox(20, 20, 20);
    struct Case {
        float thickness;
        float lo, hi, zlo, zhi;
        double volume;
    } cases[] = {{2.5f, 2.5f, 17.5f, 2.6f, 17.4f, -3330.0}, {2.0f, 2.0f, 18.0f, 2.0f, 18.0f, -4096.0}};
    for (const Case& c : cases) {
        // The matrix starts as zero so that the identity found afterwards must have been written
        // by the call.
        Shell shell{nullptr, Matrix::zero};
        ASSERT_TRUE(hollow(modelOf(cube, Matrix::identity), 0.2f, c.thickness, shell));
        ASSERT_TRUE(shell.first);
        EXPECT_TRUE(shell.second == Matrix::identity);
        const bvmesh::Mesh& mesh = *shell.first;
        ASSERT_FALSE(mesh.indices().empty());
        bvmesh::AABB box = bvmesh::AABB::invalid;
        for (const bvmesh::Vector3& v : mesh.vertices())
            box.merge(v);
        EXPECT_NEAR(box.min.x, c.lo, 1e-4);
        EXPECT_NEAR(box.max.x, c.hi, 1e-4);
        EXPECT_NEAR(box.min.y, c.lo, 1e-4);
        EXPECT_NEAR(box.max.y, c.hi, 1e-4);
        EXPECT_NEAR(box.min.z, c.zlo, 1e-4);
        EXPECT_NEAR(box.max.z, c.zhi, 1e-4);
        EXPECT_NEAR(signedVolume(mesh), c.volume, 1.0); // normals into the cavity
        size_t open = 0, misoriented = 0;
        countEdges(mesh, open, misoriented);
        EXPECT_EQ(open, 0u);
        EXPECT_EQ(misoriented, 0u);
    }
}

TEST(InteriorShell, SphereShellKeepsTheWall)
{
    const auto sphere = bvmesh::Simple3DObject::makeSphere(10.0f, 48, 24);
    const Matrix lift = Matrix::makeTranslation({0, 0, 10});
    const float step = 0.2f, thickness = 2.0f;
    Shell shell;
    ASSERT_TRUE(hollow(modelOf(sphere, lift), step, thickness, shell));
    const bvmesh::Mesh& mesh = *shell.first;
    ASSERT_FALSE(mesh.indices().empty());

    const auto& idx = mesh.indices();
    const auto& v = mesh.vertices();
    // A triangle may collapse in two ways: by repeating an index, or by naming different vertices
    // at one position. Both are ruled out.
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        EXPECT_NE(idx[f], idx[f + 1]);
        EXPECT_NE(idx[f + 1], idx[f + 2]);
        EXPECT_NE(idx[f], idx[f + 2]);
        EXPECT_FALSE(v[idx[f]] == v[idx[f + 1]] || v[idx[f + 1]] == v[idx[f + 2]] || v[idx[f]] == v[idx[f + 2]]);
    }
    // The sphere's vertices are lifted like the model was, so that they can be compared with the
    // shell's vertices directly.
    std::vector<bvmesh::Vector3> model;
    for (const bvmesh::Vector3& p : sphere->vertices())
        model.push_back(lift * p);
    const auto& mi = sphere->indices();
    double nearest = 1e9;
    for (const bvmesh::Vector3& p : v) {
        // Inside the faceted model: below every face plane.
        double dmin = 1e9;
        for (size_t f = 0; f + 2 < mi.size(); f += 3) {
            const bvmesh::Vector3& a = model[mi[f]];
            const bvmesh::Vector3 n = bvmesh::Math::calculateFaceNormal(a, model[mi[f + 1]], model[mi[f + 2]]);
            // Being below every face plane means being inside only because the sphere is convex;
            // another model would need a different test.
            EXPECT_LE(n.x * (p.x - a.x) + n.y * (p.y - a.y) + n.z * (p.z - a.z), 1e-6);
            dmin = std::min(dmin, pointTriangleDistance(p, a, model[mi[f + 1]], model[mi[f + 2]]));
        }
        nearest = std::min(nearest, dmin);
    }
    // The wall may fall short by one layer step, as the surface slopes between slices, plus 0.05
    // of tolerance: 2.0 - 0.2 - 0.05 = 1.75.
    EXPECT_GE(nearest, thickness - step - 0.05);
    size_t open = 0, misoriented = 0;
    countEdges(mesh, open, misoriented);
    // The edge counts are printed but not required to be zero here, unlike for the cube.
    std::printf("sphere shell: %zu triangles, %zu open edges, %zu repeated edges\n", idx.size() / 3, open, misoriented);
    EXPECT_LT(signedVolume(mesh), 0.0);
}

// Bad numbers and models without room for a cavity end alike: false, with the caller's mesh
// pointer left as it was. The thin box is 1.5 high but needs 1.0 for the floor and 1.0 for the
// roof; the narrow one is 3 wide but needs 2.0 on each side.
TEST(InteriorShell, RefusedAndEmptyHollowing)
{
    const auto cube = support_test::makeBox(20, 20, 20);
    const auto thin = support_test::makeBox(20, 20, 1.5f);
    struct Case {
        const char* what;
        std::shared_ptr<bvmesh::Mesh> mesh;
        float step, thickness;
    } cases[] = {
        {"zero step", cube, 0.0f, 2.0f},
        {"negative thickness", cube, 0.2f, -1.0f},
        {"infinite step", cube, INFINITY, 2.0f},
        {"NaN thickness", cube, 0.2f, NAN},
        {"too thin", thin, 0.2f, 1.0f},
        {"too narrow", support_test::makeBox(3, 3, 20), 0.2f, 2.0f},
    };
    for (const Case& c : cases) {
        auto before = std::make_shared<bvmesh::Mesh>();
        Shell shell{before, Matrix::zero};
        EXPECT_FALSE(hollow(modelOf(c.mesh, Matrix::identity), c.step, c.thickness, shell)) << c.what;
        EXPECT_EQ(shell.first, before) << c.what;
    }
}

TEST(InteriorShell, CacheLeftForSupportsIsNotMixedIn)
{
    // A cache that still holds support slices hollows from scratch and then
    // re-slices for the next support run.
    support::ModelSliceData cache;
    const auto info = modelOf(support_test::makeBox(20, 20, 20), Matrix::identity);
    support::SupportParam param;
    param.layerHeight = 0.1f;
    // These slices are 0.1 high, half the hollowing step, so the volume below equals that of a new
    // cache only if they are not used.
    cache.sliceModel(info, param, nullptr, nullptr, 0, 98);
    support::SimpleHollowParam hollowParam;
    hollowParam.step = 0.2f;
    hollowParam.wallThickness = 2.5f;
    Shell shell;
    ASSERT_TRUE(cache.makeInteriorShell(info, shell, hollowParam, nullptr, nullptr, 0, 100));
    EXPECT_NEAR(signedVolume(*shell.first), -3330.0, 1.0);
    EXPECT_TRUE(cache.needReslice(info, param));
}

TEST(InteriorShell, ProgressMilestones)
{
    std::vector<int> seen;
    Shell shell;
    // A range of 0 to 1000 instead of 0 to 100 shows the stage borders ten times finer; the
    // tolerance of 1 allows for rounding.
    ASSERT_TRUE(hollow(modelOf(support_test::makeBox(20, 20, 20), Matrix::identity), 0.2f, 2.5f, shell, &seen, 0, 1000));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (int milestone : {150, 200, 472, 880}) {
        const bool near = std::any_of(seen.begin(), seen.end(), [milestone](int v) { return std::abs(v - milestone) <= 1; });
        EXPECT_TRUE(near) << milestone;
    }
    EXPECT_GE(seen.back(), 990);
    EXPECT_LE(seen.back(), 1000);
}

TEST(MakeInterior, LayerRangeAndStride)
{
    support::MakeInterior interior;
    support::HollowParam p{0.2f, 1.0f, 0.2f, 0.05f, 0.2f};
    interior.initVals(p);
    EXPECT_EQ(interior.m_layerRange, 5);
    EXPECT_EQ(interior.m_step, 2000);
    EXPECT_EQ(interior.m_minArea, 2000LL * 2000);
    for (size_t n : {10u, 11u}) {
        // The data is rebuilt for each count because the run releases the sections it reads.
        support::HollowData data;
        for (size_t i = 0; i < n; ++i)
            data.layers.push_back(layerOfSquare(0, 100000));
        interior.makeInterior(data);
        for (size_t i = 0; i < n; ++i) {
            const bool has = !data.layers[i].parts[0].interiors.empty();
            EXPECT_EQ(has, n == 11 && i == 5) << n << " layers, layer " << i;
            EXPECT_TRUE(data.layers[i].parts[0].polys.empty()); // released
        }
    }
    // 0.5 / 0.2 = 2.5 layers, rounded up to 3 so that the wall is never thinner than asked.
    support::HollowParam q{0.2f, 0.5f, 0.2f, 0.05f, 0.1f};
    interior.initVals(q);
    EXPECT_EQ(interior.m_layerRange, 3);
    EXPECT_EQ(interior.m_layerStride, 1);

    // A neighbour layer without an overlapping raw interior empties the region.
    interior.initVals(p);
    support::HollowData data;
    // Layer 2 lies within the five below layer 5, and its square from 500000 to 600000 does not
    // meet the others, which end at 100000.
    for (int i = 0; i < 11; ++i)
        data.layers.push_back(layerOfSquare(i == 2 ? 500000 : 0, 100000));
    interior.makeInterior(data);
    EXPECT_TRUE(data.layers[5].parts[0].interiors.empty());
}

TEST(MakeInterior, TouchingHolesArePulledApart)
{
    // The two holes meet only in the corner (40000, 40000). The split moves the second occurrence
    // by half the arc tolerance, 500 / 2 = 250, and does so in the region passed in, which is why
    // `region.polys` is read again at the end.
    support::MakeInterior interior;
    interior.initVals({0.2f, 1.0f, 0.2f, 0.05f, 0.2f}); // arc tolerance 500 units
    support::HollowPoly region;
    region.polys = {square(0, 0, 100000), square(20000, 20000, 20000, true), square(40000, 40000, 20000, true)};
    std::vector<Paths> parts;
    interior.splitInteriorParts(region, parts);
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].size(), 3u);
    // The shared corner (40000, 40000) now appears once.
    int count = 0;
    for (const Path& ring : parts[0])
        count += static_cast<int>(std::count(ring.begin(), ring.end(), IntPoint(40000, 40000)));
    EXPECT_EQ(count, 1);
    // The second occurrence moved 250 units towards its predecessor.
    const Path& moved = region.polys[2];
    EXPECT_EQ(moved[3], IntPoint(40250, 40000)); // its predecessor is (60000, 40000) in the clockwise ring
}

TEST(PlaneTriangles, PairsOfLayers)
{
    // Identical layers cancel: nothing, rejected when an area is required.
    support::HollowLayer a = interiorLayer({square(0, 0, 10000)});
    support::HollowLayer b = interiorLayer({square(0, 0, 10000)});
    std::vector<double> v;
    std::vector<int> t;
    support::MakePlaneTri same;
    // The last argument is the least area asked for; two equal interiors leave no area between
    // them, so the call reports false.
    EXPECT_FALSE(same.makePlaneTri(a, b, v, t, 1.0));
    EXPECT_TRUE(t.empty());

    // One side empty: the whole interior is triangulated, even when tiny.
    support::HollowLayer none;
    support::HollowLayer ring = interiorLayer({square(0, 0, 10000), square(2000, 2000, 5000, true)});
    v.clear();
    t.clear();
    support::MakePlaneTri floor;
    EXPECT_TRUE(floor.makePlaneTri(none, ring, v, t, 0.0));
    EXPECT_DOUBLE_EQ(triangleArea(v, t), 1e8 - 2.5e7);

    // A lower square crossed by an upper square shifted right and up: each
    // crossing goes to both walls with its own edge and t.
    support::HollowLayer lower = interiorLayer({square(0, 0, 10000)});
    support::HollowLayer upper = interiorLayer({square(5000, 5000, 10000)});
    v.clear();
    t.clear();
    support::MakePlaneTri cross;
    ASSERT_TRUE(cross.makePlaneTri(lower, upper, v, t, 0.0));
    // The plane between two layers bounds the lower one from above and the upper one from below,
    // so a crossing is recorded in the lower layer's top points and the upper layer's bottom
    // points. An edge carries the index of the point it ends at, which makes edge 0 the closing
    // one.
    const auto& top = lower.parts[0].topPoints[0][0];
    const auto& bottom = upper.parts[0].bottomPoints[0][0];
    // Comparing doubles exactly works here because the crossings fall on whole units.
    auto find = [](const std::vector<support::HollowPointInfo>& list, double x, double y) {
        return std::find_if(list.begin(), list.end(), [x, y](const auto& p) { return p.x == x && p.y == y; });
    };
    // (10000, 5000): lower edge 2 ((10000,0)→(10000,10000)) at t 0.5, upper
    // edge 1 ((5000,5000)→(15000,5000)) at t 0.5.
    auto p1 = find(top, 10000, 5000);
    ASSERT_NE(p1, top.end());
    EXPECT_EQ(p1->edge, 2);
    EXPECT_NEAR(p1->t, 0.5, 1e-6);
    auto q1 = find(bottom, 10000, 5000);
    ASSERT_NE(q1, bottom.end());
    EXPECT_EQ(q1->edge, 1);
    EXPECT_NEAR(q1->t, 0.5, 1e-6);
    // (5000, 10000): lower edge 3 ((10000,10000)→(0,10000)) at t 0.5; upper
    // closing edge ((5000,15000)→(5000,5000)) is edge 0 at t 0.5.
    auto p2 = find(top, 5000, 10000);
    ASSERT_NE(p2, top.end());
    EXPECT_EQ(p2->edge, 3);
    EXPECT_NEAR(p2->t, 0.5, 1e-6);
    auto q2 = find(bottom, 5000, 10000);
    ASSERT_NE(q2, bottom.end());
    EXPECT_EQ(q2->edge, 0);
    EXPECT_NEAR(q2->t, 0.5, 1e-6);
    // The shared 5000 × 5000 corner is interior on both sides and gets no face, so each square
    // gives 1e8 - 2.5e7.
    EXPECT_DOUBLE_EQ(triangleArea(v, t), 2 * (1e8 - 2.5e7));
}

TEST(PlaneTriangles, NeighboursAndWinding)
{
    // Triangles of both lists are numbered in one sequence, three entries each. A neighbour that
    // runs the shared edge the other way is stored as its index plus one, so triangle 0 holds 2
    // for triangle 1; one that runs it the same way is stored as the complement of its index. The
    // sign thus tells whether two windings agree.
    const auto opposite = support::PlaneTriProc::getNeighbors({0, 1, 2, 2, 1, 3}, {});
    EXPECT_EQ(opposite[0], 2);
    EXPECT_EQ(opposite[3], 1);
    const auto same = support::PlaneTriProc::getNeighbors({0, 1, 2}, {1, 2, 3});
    EXPECT_EQ(same[0], ~1);
    EXPECT_EQ(same[3], ~0);

    // Two flat triangles, one against a wall with the wrong winding: both turn.
    std::vector<int32_t> plane{0, 1, 2, 2, 1, 3};
    const std::vector<int32_t> side{0, 1, 4};
    // The wall runs edge 0→1 in the same direction as the first flat triangle, so that one is
    // turned by swapping its first two indices. The second shares no edge with the wall and turns
    // only because its neighbour across edge 1–2 did.
    support::PlaneTriProc::fixPlaneTriWinding(plane, side);
    EXPECT_EQ(plane, (std::vector<int32_t>{1, 0, 2, 1, 2, 3}));

    const std::vector<double> v{0, 0, 0, 10, 0, 0, 0, 10, 0, 100, 100, 0, 110, 100, 0, 100, 110, 0};
    // Each triangle has an area of 50 and they share no vertex, so the answer is the larger one
    // and not the sum of 100.
    EXPECT_DOUBLE_EQ(support::PlaneTriProc::getMaxSurfaceArea({0, 1, 2, 3, 4, 5}, v), 50.0);
}

TEST(ShellAssembly, WallStripsAndMerging)
{
    support::HollowMesh builder;
    auto pt = [](double x, double t) {
        support::HollowPointInfo p;
        p.x = x;
        p.t = t;
        return p;
    };
    // The strip advances along both sides by t. Two segments above and one below give three
    // triangles, all using bottom vertex 1, since the lower side has no point between its ends.
    builder.makeSideUnitMesh({pt(0, 0), pt(5000, 0.5), pt(10000, 1)}, {pt(0, 0), pt(10000, 1)}, 1.0f, 0.0f);
    // Vertices: top 0, bottom 0, top 0.5, top 1, bottom 1.
    EXPECT_EQ(builder.m_sideTris, (std::vector<int32_t>{2, 1, 0, 3, 1, 2, 4, 1, 3}));
    ASSERT_EQ(builder.m_vertices.size(), 5u);
    EXPECT_EQ(builder.m_vertices[2].x, 0.5f);
    EXPECT_EQ(builder.m_vertices[2].z, 1.0f);

    // Side points of one edge, sorted by t, with the edge's ends.
    const Path contour{{0, 0}, {10000, 0}, {10000, 10000}};
    std::vector<support::HollowPointInfo> extra{pt(5000, 0.5), pt(1, 0.3)};
    extra[1].edge = 2;
    extra[0].edge = 1;
    // The edge from point 0 to point 1 has index 1, so the extra point marked with edge 2 is left
    // out even though its t lies between 0 and 1.
    const auto side = support::HollowMesh::getSidePoints(extra, contour, 0, 1);
    ASSERT_EQ(side.size(), 3u);
    EXPECT_EQ(side[0].x, 0.0);
    EXPECT_EQ(side[1].t, 0.5);
    EXPECT_EQ(side[2].x, 10000.0);

    // dumpMesh merges repeated positions and drops triangles that collapse.
    bvmesh::Mesh mesh;
    // Vertex 5 repeats the position of vertex 0, so the added triangle {5, 0, 1} becomes {0, 0, 1}
    // and is dropped, leaving the nine indices of the strip. The position map keeps its five
    // entries although the vertex list is emptied.
    builder.m_vertices.push_back(builder.m_vertices[0]);
    builder.m_sideTris.insert(builder.m_sideTris.end(), {5, 0, 1});
    builder.dumpMesh(mesh);
    EXPECT_EQ(mesh.vertices().size(), 5u);
    EXPECT_EQ(builder.m_meshSideTris.size(), 9u);
    EXPECT_TRUE(builder.m_vertices.empty());
    EXPECT_EQ(builder.m_vertexMap.size(), 5u);
}

TEST(ShellAssembly, WallPointsFromTheOtherLayer)
{
    double t = 0.0;
    EXPECT_EQ(support::InsertPolyPoints::segmentDistPoint2({0, 0}, {10, 0}, {5, 3}, t), 9.0);
    EXPECT_EQ(t, 0.5);
    // The foot of the perpendicular would lie before the segment's start, so the distance is taken
    // to the end point: 2 squared is 4.
    EXPECT_EQ(support::InsertPolyPoints::segmentDistPoint2({0, 0}, {10, 0}, {-2, 0}, t), 4.0);

    // The upper layer's corner (10000, 5000) lies on the lower square's edge 2.
    support::HollowLayer lower = interiorLayer({square(0, 0, 10000)});
    const support::HollowLayer upper = interiorLayer({Path{{0, 0}, {10000, 0}, {10000, 5000}, {0, 5000}}});
    // With false the points go to the lower layer's top side. The upper corners (0, 0) and (10000,
    // 0) coincide with the square's own corners and add nothing.
    support::InsertPolyPoints::insertNewPoints(lower, false, upper);
    const auto& top = lower.parts[0].topPoints[0][0];
    ASSERT_EQ(top.size(), 2u); // (10000, 5000) on edge 2 and (0, 5000) on edge 0
    // Either order of the two points is accepted.
    EXPECT_EQ(top[0].edge == 2 ? top[0].t : top[1].t, 0.5);
    EXPECT_TRUE(lower.parts[0].bottomPoints.empty());
    // Inserting again adds nothing.
    support::InsertPolyPoints::insertNewPoints(lower, false, upper);
    EXPECT_EQ(lower.parts[0].topPoints[0][0].size(), 2u);
}
