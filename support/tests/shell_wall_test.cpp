// The wall that hollowing leaves must have the requested thickness on sloped
// and curved surfaces too, not only on vertical ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Simple3DObject.h"
#include "support/Hollow.h"
#include "support/HollowMesh.h"
#include "support/ModelSliceData.h"
#include "support/SupportFixtures.h"

namespace {

using Matrix = bvmesh::Matrix4;
using Shell = std::pair<std::shared_ptr<bvmesh::Mesh>, Matrix>;

double volume(const bvmesh::Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    double sum = 0.0;
    for (size_t f = 0; f + 2 < idx.size(); f += 3) {
        const bvmesh::Vector3& a = v[idx[f]];
        const bvmesh::Vector3& b = v[idx[f + 1]];
        const bvmesh::Vector3& c = v[idx[f + 2]];
        sum += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
               6.0;
    }
    return sum;
}

// Signed volume of the cavity the shell encloses (negative: it faces inwards).
double cavity(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix& place, float thickness)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = mesh;
    model.matrix = place;
    info.meshes.push_back(model);
    support::SimpleHollowParam param;
    param.step = 0.2f;
    param.wallThickness = thickness;
    support::ModelSliceData cache;
    Shell shell;
    if (!cache.makeInteriorShell(info, shell, param, nullptr, nullptr, 0, 100) || !shell.first)
        return 0.0;
    return volume(*shell.first);
}

ClipperLib::Path square(int64_t x, int64_t y, int64_t side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

} // namespace

TEST(ShellWall, SphereCavityIsTheSphereShrunkByTheWall)
{
    // A sphere of radius 10 hollowed with a 2 mm wall keeps a cavity of
    // radius 8; a wall cut back by the full thickness in every neighbour
    // layer makes it about a third smaller.
    const float r = 10.0f;
    const auto sphere = bvmesh::Simple3DObject::makeSphere(r, 96, 48);
    const double solid = volume(*sphere);
    struct Case {
        float thickness;
    } cases[] = {{2.0f}, {3.0f}};
    for (const Case& c : cases) {
        const double inner = r - c.thickness;
        const double expected = 4.0 / 3.0 * M_PI * (r * r * r - inner * inner * inner);
        const double shell = solid + cavity(sphere, Matrix::makeTranslation({0, 0, r}), c.thickness);
        std::printf("wall %.1f: shell %.1f mm^3, expected %.1f\n", double(c.thickness), shell, expected);
        EXPECT_NEAR(shell, expected, 0.05 * expected) << "wall " << c.thickness;
    }
}

TEST(ShellWall, NeighbourLayersCutBackByTheRemainingDistance)
{
    // Step 0.2 mm, wall 1 mm: a neighbour layer 0.6 mm away only needs the
    // interior to stay 0.8 mm inside its contour. A neighbour 0.1 mm narrower
    // on each side must not cut the middle layer's interior.
    support::MakeInterior interior;
    interior.initVals({0.2f, 1.0f, 0.2f, 0.05f, 0.2f});
    support::HollowData data;
    for (int i = 0; i < 11; ++i) {
        const int64_t inset = i == 8 ? 1000 : 0;
        support::HollowPart part;
        part.polys = {square(inset, inset, 100000 - 2 * inset)};
        part.aabb = support::Polygon::aabb(part.polys);
        support::HollowLayer layer;
        layer.parts.push_back(part);
        data.layers.push_back(layer);
    }
    interior.makeInterior(data);
    const auto& interiors = data.layers[5].parts[0].interiors;
    ASSERT_EQ(interiors.size(), 1u);
    EXPECT_EQ(interiors[0].aabb.minX, 10000);
    EXPECT_EQ(interiors[0].aabb.maxX, 90000);

    // The same neighbour narrower by 0.3 mm cuts it back to 0.8 mm inside.
    data.layers.clear();
    for (int i = 0; i < 11; ++i) {
        const int64_t inset = i == 8 ? 3000 : 0;
        support::HollowPart part;
        part.polys = {square(inset, inset, 100000 - 2 * inset)};
        part.aabb = support::Polygon::aabb(part.polys);
        support::HollowLayer layer;
        layer.parts.push_back(part);
        data.layers.push_back(layer);
    }
    interior.makeInterior(data);
    const auto& cut = data.layers[5].parts[0].interiors;
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].aabb.minX, 11000);
    EXPECT_EQ(cut[0].aabb.maxX, 89000);
}

namespace {

using V = bvmesh::Vector3;

// Corners of a square frustum: base side `base` at z = 0, top side `top` at
// z = h, centred on the z axis, outward.
std::shared_ptr<bvmesh::Mesh> frustum(float base, float top, float h)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("frustum");
    const float b = base / 2, t = top / 2;
    mesh->vertices() = {{-b, -b, 0}, {b, -b, 0}, {b, b, 0}, {-b, b, 0}, {-t, -t, h}, {t, -t, h}, {t, t, h}, {-t, t, h}};
    mesh->indices() = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                       1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

struct WallStats {
    double least = 0.0;
    double tenth = 0.0;  // 10th percentile
    size_t samples = 0;
};

// Hollows the placed mesh and measures, from every vertex of the interior
// shell, the distance to the model's surface.
WallStats measureWall(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix& place, float step, float thickness)
{
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = mesh;
    model.matrix = place;
    info.meshes.push_back(model);
    support::SimpleHollowParam param;
    param.step = step;
    param.wallThickness = thickness;
    support::ModelSliceData cache;
    Shell shell;
    WallStats stats;
    if (!cache.makeInteriorShell(info, shell, param, nullptr, nullptr, 0, 100) || !shell.first)
        return stats;
    std::vector<V> outer;
    for (const V& v : mesh->vertices())
        outer.push_back(place * v);
    const auto& idx = mesh->indices();
    std::vector<double> d;
    for (const V& p : shell.first->vertices()) {
        double best = 1e30;
        for (size_t t = 0; t + 2 < idx.size(); t += 3)
            best = std::min(best, support_test::pointTriangleDistance(p, outer[idx[t]], outer[idx[t + 1]], outer[idx[t + 2]]));
        d.push_back(best);
    }
    std::sort(d.begin(), d.end());
    stats.samples = d.size();
    if (!d.empty()) {
        stats.least = d.front();
        stats.tenth = d[d.size() / 10];
    }
    return stats;
}

} // namespace

TEST(ShellWall, NeverThinnerThanNineTenthsOfTheWall)
{
    // Steep sides (about 70 degrees), a tilted block whose roof and walls
    // meet the layers at a slant, a sphere, and a slim tower barely wider
    // than two walls.
    bvmesh::Matrix3 tilt;
    tilt.fromAngleAxis(V(1, 0, 0), 0.35f);
    struct Case {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        Matrix place;
        float step, thickness;
    } cases[] = {
        {"steep frustum", frustum(30, 12, 24), Matrix::identity, 0.2f, 2.0f},
        {"steep frustum, coarse layers", frustum(30, 12, 24), Matrix::identity, 0.5f, 2.0f},
        {"tilted block", support_test::makeBox(30, 20, 12), Matrix::makeTranslation({0, 0, 1}).concatenate(Matrix(tilt)), 0.2f,
         2.0f},
        {"sphere", bvmesh::Simple3DObject::makeSphere(10, 48, 24), Matrix::makeTranslation({0, 0, 10}), 0.2f, 2.5f},
        {"slim tower", support_test::makeBox(5.2f, 5.2f, 20), Matrix::identity, 0.2f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WallStats s = measureWall(c.mesh, c.place, c.step, c.thickness);
        std::printf("%s: %zu shell vertices, thinnest %.3f mm, 10th percentile %.3f mm (wall %.1f)\n", c.name,
                    s.samples, s.least, s.tenth, double(c.thickness));
        ASSERT_GT(s.samples, 0u);
        EXPECT_GE(s.least, 0.9 * c.thickness);
    }
}

TEST(ShellWall, WallsDoNotRunOnPastANarrowingCavity)
{
    // A 10 mm square cavity whose corner is chamfered a little more in every
    // layer (0.04 mm): each step is far below the smallest terrace worth
    // making, but a wall that ran on over many of them would stand inside
    // the chamfered corner, closer to the surface than the wall allows.
    const float step = 0.2f;
    support::HollowMesh builder;
    builder.initVals({step, 2.0f, step, 0.25f * step, step});
    const int layers = 30;
    auto cut = [](int k) { return k >= 1 && k <= layers - 2 ? 400 * k : -1; };  // units, -1: no cavity
    support::HollowData data;
    data.layers.resize(layers);
    for (int k = 0; k < layers; ++k) {
        if (cut(k) < 0)
            continue;
        const int64_t c = cut(k);
        support::HollowPart part;
        support::HollowPoly poly;
        poly.polys = {{{0, 0}, {100000, 0}, {100000, 100000 - c}, {100000 - c, 100000}, {0, 100000}}};
        poly.aabb = support::Polygon::aabb(poly.polys);
        part.interiors.push_back(poly);
        data.layers[size_t(k)].parts.push_back(part);
    }
    bvmesh::Mesh mesh;
    builder.makeShellMesh(data, mesh);
    builder.processIndexs(mesh);
    ASSERT_FALSE(mesh.vertices().empty());
    double worst = 0.0;
    for (const V& v : mesh.vertices()) {
        const int k = static_cast<int>(std::lround(v.z / step));
        // A vertex at a layer boundary belongs to the walls below and above
        // it: it may stand at the larger of the two cavities.
        int c = -1;
        for (int layer : {k - 1, k})
            if (layer >= 0 && layer < layers && cut(layer) >= 0)
                c = c < 0 ? cut(layer) : std::min(c, cut(layer));
        if (c < 0)
            continue;
        // Distance beyond the chamfer line x + y = 20 - c (mm).
        const double beyond = (double(v.x) + v.y - (20.0 - c * 1e-4)) / std::sqrt(2.0);
        worst = std::max(worst, beyond);
    }
    std::printf("farthest a wall stands past its layer's cavity: %.3f mm\n", worst);
    EXPECT_LE(worst, 0.15);
}

TEST(ShellWall, TheRoofIsAsThickAsTheFloor)
{
    // 20 layers of a 10 mm square, then nothing: with step 0.2 mm and a 1 mm
    // wall, five solid layers stay below the cavity and five above it.
    support::MakeInterior interior;
    interior.initVals({0.2f, 1.0f, 0.2f, 0.05f, 0.2f});
    support::HollowData data;
    data.layers.resize(26);
    for (int i = 0; i < 20; ++i) {
        support::HollowPart part;
        part.polys = {square(0, 0, 100000)};
        part.aabb = support::Polygon::aabb(part.polys);
        data.layers[size_t(i)].parts.push_back(part);
    }
    interior.makeInterior(data);
    int first = -1, last = -1;
    for (int i = 0; i < 26; ++i)
        for (const auto& part : data.layers[size_t(i)].parts)
            if (!part.interiors.empty()) {
                first = first < 0 ? i : first;
                last = i;
            }
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 14);
}
