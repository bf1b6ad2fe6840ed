// Contacts that land on the faces of a bore, as the mesh core's hole
// detection marks them, are dropped when their directions are picked: a
// support inside a hole would close it. The block is built here with a
// horizontal round bore, so the bore's ceiling faces down over the bore's
// floor like any overhang.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "support/SupportNormal.h"

using bvmesh::Matrix4;
using bvmesh::Vector3;
using support::SupportParam;
using support::SupportPath;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Block [0, length] × [-half, half] × [lift, lift + 2 half] with a round
// bore of radius `bore` along x through its middle. Each cross-section ring
// has `sides` points (a multiple of 8, so that the square ring holds the
// block's corners): the square ring samples the block's sides at the
// circle's angles, and the bands between rings are split into triangles.
std::shared_ptr<bvmesh::Mesh> boredBlock(float length, float half, float bore, float lift, int sides)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("bored block");
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    const float zMid = lift + half;
    // Rings: 0 square at x = 0, 1 circle at x = 0, 2 circle at x = length,
    // 3 square at x = length.
    auto ring = [&](float x, bool square) {
        const uint32_t first = static_cast<uint32_t>(v.size());
        for (int i = 0; i < sides; ++i) {
            const double a = 2.0 * kPi * i / sides;
            double c = std::cos(a);
            double s = std::sin(a);
            if (square) {
                const double m = std::max(std::fabs(c), std::fabs(s));
                c = half * c / m;
                s = half * s / m;
            } else {
                c *= bore;
                s *= bore;
            }
            v.emplace_back(x, static_cast<float>(c), static_cast<float>(zMid + s));
        }
        return first;
    };
    const uint32_t rings[4] = {ring(0, true), ring(0, false), ring(length, false), ring(length, true)};
    // Band from ring r to ring r + 1 (and the outer sides from ring 3 back
    // to ring 0); the winding makes every normal point out of the solid.
    auto band = [&](uint32_t from, uint32_t to) {
        for (int i = 0; i < sides; ++i) {
            const uint32_t j = static_cast<uint32_t>((i + 1) % sides);
            const uint32_t a = from + static_cast<uint32_t>(i), b = from + j;
            const uint32_t c = to + static_cast<uint32_t>(i), d = to + j;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    };
    band(rings[0], rings[1]);
    band(rings[1], rings[2]);
    band(rings[2], rings[3]);
    band(rings[3], rings[0]);
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

double signedVolume(const bvmesh::Mesh& mesh)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    double sum = 0.0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3 &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
        sum += a.dotProduct(b.crossProduct(c));
    }
    return sum / 6.0;
}

SupportPath contactAt(double x, double y, double z, int id)
{
    SupportPath p;
    support::SupportPoint sp;
    sp.pt = ClipperLib::IntPoint(std::llround(x * 10000), std::llround(y * 10000));
    sp.z = static_cast<int>(std::lround(z / 0.1));
    p.points.push_back(sp);
    p.id = id;
    return p;
}

} // namespace

TEST(HoleContacts, ContactsOnMarkedBoreFacesAreDropped)
{
    // 20 mm long, 10 mm square, bore radius 3, lifted 5 mm: the bore's
    // ceiling is at z = 13, its floor at z = 7, the block's bottom at 5.
    auto block = boredBlock(20.0f, 5.0f, 3.0f, 5.0f, 48);
    ASSERT_GT(signedVolume(*block), 0.0);
    ASSERT_NEAR(signedVolume(*block), 20.0 * (100.0 - kPi * 9.0), 3.0);
    ASSERT_TRUE(block->findHoles());
    // The marks are the bore's wall: the second band, faces 96 to 191.
    ASSERT_EQ(block->holeFaces().size(), 96u);
    ASSERT_EQ(*block->holeFaces().begin(), 96);
    ASSERT_EQ(*block->holeFaces().rbegin(), 191);

    SupportParam param;
    param.layerHeight = 0.1f;
    support::ModelInfo info;
    support::MeshInfoAABB model;
    model.mesh = block;
    model.aabb = block->getAABB();
    info.meshes.push_back(model);

    // Under the ceiling of the bore (a marked face, whichever way the
    // contact was meant to point), on the block's bottom beside the bore,
    // and under the block where the bore runs above (the block's own
    // bottom face is the lowest crossing). The points keep clear of the
    // faces' edges.
    std::vector<SupportPath> paths{contactAt(10, 0.15, 13, 0), contactAt(6.3, 0.5, 12.9, 0),
                                   contactAt(10, 4.1, 5, 0), contactAt(10, 0.15, 5, 0)};
    paths[1].normal = Vector3(0, 0, -1);
    support::SupportNormal::generatePathNormal(paths, info, param);
    ASSERT_EQ(paths.size(), 2u);
    for (const SupportPath& p : paths) {
        EXPECT_EQ(p.points[0].z, 50);
        EXPECT_NEAR(p.normal.z, -1.0f, 1e-5f);
    }
    EXPECT_EQ(paths[0].points[0].pt, ClipperLib::IntPoint(100000, 41000));
    EXPECT_EQ(paths[1].points[0].pt, ClipperLib::IntPoint(100000, 1500));

    // The same ceiling picked on a mesh without marks keeps its contact,
    // pointing down into the bore: the marks alone drop it.
    auto unmarked = boredBlock(20.0f, 5.0f, 3.0f, 5.0f, 48);
    ASSERT_FALSE(unmarked->hasHoleFace());
    info.meshes[0].mesh = unmarked;
    std::vector<SupportPath> plain{contactAt(10, 0.15, 13, 0)};
    support::SupportNormal::generatePathNormal(plain, info, param);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_LT(plain[0].normal.z, -0.9f);
}
