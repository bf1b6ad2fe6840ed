// The wall that hollowing leaves must have the requested thickness on sloped
// and curved surfaces too, not only on vertical ones.

#include <gtest/gtest.h>

#include <cmath>

#include "bvmesh/Simple3DObject.h"
#include "support/Hollow.h"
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
