// Placed support parts: which unit meshes a support gets, where their
// matrices put them, and that every placed part is a closed solid.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "support/SupportPartMeshes.h"

using bvmesh::Matrix4;
using bvmesh::Vector3;
using support::MeshTypeInfo;
using support::SupportData;
using support::SupportPartMeshes;
using support::SupportStructureParam;

namespace {

SupportData pathOf(std::vector<Vector3> pts, bool topTip, bool bottomPart, bool onModel)
{
    SupportData d;
    d.path = std::move(pts);
    d.topTip = topTip;
    d.bottomPart = bottomPart;
    d.onModel = onModel;
    return d;
}

std::vector<support::SupportMeshType> kinds(const std::vector<MeshTypeInfo>& parts)
{
    std::vector<support::SupportMeshType> out;
    for (const auto& p : parts)
        out.push_back(p.type);
    return out;
}

void expectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Bakes a part as a renderer would (winding reversed under a mirroring
// matrix) and returns its volume; checks that its edges pair up.
double bakedVolume(const MeshTypeInfo& part)
{
    const auto& v = part.mesh->vertices();
    const auto& idx = part.mesh->indices();
    const bool mirrored = part.matrix.determinant() < 0.0f;
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    double vol = 0.0;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        uint32_t t[3] = {idx[i], idx[i + 1], idx[i + 2]};
        if (mirrored)
            std::swap(t[1], t[2]);
        const Vector3 a = part.matrix * v[t[0]], b = part.matrix * v[t[1]], c = part.matrix * v[t[2]];
        vol += a.crossProduct(b).dotProduct(c) / 6.0;
        for (int k = 0; k < 3; ++k)
            ++edges[{t[k], t[(k + 1) % 3]}];
    }
    for (const auto& e : edges)
        EXPECT_EQ(edges.count({e.first.second, e.first.first}), 1u);
    return vol;
}

} // namespace

TEST(PartMeshes, StraightTipsAndPosts)
{
    SupportStructureParam shape;
    EXPECT_TRUE(SupportPartMeshes::getSupportMesh(support::Pillar, pathOf({}, true, false, false), shape, 0.2f).empty());
    EXPECT_TRUE(
        SupportPartMeshes::getSupportMesh(support::Pillar, pathOf({{0, 0, 5}}, true, false, false), shape, 0.2f).empty());

    const auto tip =
        SupportPartMeshes::getSupportMesh(support::Pillar, pathOf({{0, 0, 5}, {0, 0, 0}}, true, false, false), shape, 0.2f);
    ASSERT_EQ(kinds(tip), (std::vector<support::SupportMeshType>{support::TopTip}));
    expectNear(tip[0].matrix * Vector3(0, 0, 0), Vector3(0, 0, 0));
    expectNear(tip[0].matrix * Vector3(0, 0, 1), Vector3(0, 0, 5));

    // No flags: a post in the rotation form, scaled to the post radius.
    const auto post =
        SupportPartMeshes::getSupportMesh(support::Pillar, pathOf({{3, 0, 4}, {0, 0, 0}}, false, false, false), shape, 0.2f);
    ASSERT_EQ(kinds(post), (std::vector<support::SupportMeshType>{support::Post}));
    expectNear(post[0].matrix * Vector3(0, 0, 1), Vector3(3, 0, 4));
    expectNear(post[0].matrix * Vector3(0, 0, 0), Vector3(0, 0, 0));
    EXPECT_NEAR((post[0].matrix * Vector3(1, 0, 0)).length(), 1.0f, 1e-4f); // radius 1 mm for a 2 mm post
}

TEST(PartMeshes, BallTips)
{
    SupportStructureParam shape;
    shape.tipType = 1;
    const auto parts = SupportPartMeshes::getSupportMesh(
        support::Pillar, pathOf({{0, 0, 3}, {0, 0, 1}, {0, 0, 0}}, true, true, false), shape, 0.2f);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0].type, support::TopBall);
    expectNear(parts[0].matrix * Vector3(1, 0, 0), Vector3(0.4f, 0, 3));
    EXPECT_EQ(parts[1].type, support::TopTip);
    const float off = std::sqrt(0.64f - 0.36f) * 0.25f;
    EXPECT_NEAR(off, 0.132f, 0.001f);
    expectNear(parts[1].matrix * Vector3(0, 0, 1), Vector3(0, 0, 3 - off));

    const auto low = SupportPartMeshes::getSupportMesh(
        support::Pillar, pathOf({{0, 0, 0.3f}, {0, 0, 0.1f}, {0, 0, 0}}, true, true, false), shape, 0.2f);
    ASSERT_FALSE(low.empty());
    EXPECT_NE(low[0].type, support::TopBall);

    // Every point at one height: nothing to place.
    EXPECT_TRUE(SupportPartMeshes::getSupportMesh(
                    support::Pillar, pathOf({{0, 0, 3}, {1, 0, 3}, {2, 0, 3}}, false, false, false), shape, 0.2f)
                    .empty());
}

TEST(PartMeshes, PillarPartsInOrder)
{
    SupportStructureParam shape;
    // Slanted tip that would dip below 0 when rotated: sheared, no joint.
    const auto dip = SupportPartMeshes::getSupportMesh(
        support::Pillar, pathOf({{0, 0, 0.5f}, {2, 0, 0.2f}, {2, 0, 0}}, true, true, false), shape, 0.2f);
    EXPECT_EQ(kinds(dip), (std::vector<support::SupportMeshType>{support::TopTip, support::Base}));
    // Sheared: the tip's top circle stays horizontal.
    EXPECT_NEAR((dip[0].matrix * Vector3(0.3f, 0, 1)).z, 0.5f, 1e-5f);

    // A full pillar: tip with joint, foot, middle posts top to bottom.
    const std::vector<Vector3> pillar{{0, 0, 10}, {1, 0, 8}, {1, 0, 5}, {1, 0, 2}, {1, 0, 0}};
    EXPECT_EQ(kinds(SupportPartMeshes::getSupportMesh(support::Pillar, pathOf(pillar, true, true, false), shape, 0.2f)),
              (std::vector<support::SupportMeshType>{support::TopTip, support::Joint, support::Base, support::Post,
                                                     support::Post}));
    SupportStructureParam flat = shape;
    flat.baseHeight = 0.0f;
    EXPECT_EQ(kinds(SupportPartMeshes::getSupportMesh(support::Pillar, pathOf(pillar, true, true, false), flat, 0.2f))[2],
              support::Post);
    // On the model: a bottom tip (mirrored, narrow end down) and its joint.
    const std::vector<Vector3> onModel{{0, 0, 10}, {0, 0, 8}, {0, 0, 6}, {1, 0, 4}};
    const auto om = SupportPartMeshes::getSupportMesh(support::Pillar, pathOf(onModel, true, true, true), shape, 0.2f);
    EXPECT_EQ(kinds(om), (std::vector<support::SupportMeshType>{support::TopTip, support::BottomTip, support::Joint,
                                                                support::Post}));
    expectNear(om[1].matrix * Vector3(0, 0, 1), Vector3(1, 0, 4));

    // No foot part: a cap where the pillar ends above the raft, none at it.
    const auto above = SupportPartMeshes::getSupportMesh(
        support::Pillar, pathOf({{0, 0, 10}, {0, 0, 6}, {0, 0, 2.2f}}, true, false, false), shape, 0.2f);
    EXPECT_EQ(kinds(above), (std::vector<support::SupportMeshType>{support::TopTip, support::Post, support::Joint}));
    const auto atRaft = SupportPartMeshes::getSupportMesh(
        support::Pillar, pathOf({{0, 0, 10}, {0, 0, 6}, {0, 0, 0.2f}}, true, false, false), shape, 0.2f);
    EXPECT_EQ(kinds(atRaft), (std::vector<support::SupportMeshType>{support::TopTip, support::Post}));

    for (const auto& set : {dip, om, above}) {
        for (const auto& part : set) {
            ASSERT_TRUE(part.mesh);
            EXPECT_GT(bakedVolume(part), 0.0) << part.type;
        }
    }
}

TEST(PartMeshes, RandomStoredSupportsGiveFiniteMatrices)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
    std::uniform_real_distribution<float> size(0.0f, 3.0f);
    std::uniform_int_distribution<int> count(0, 6), flag(0, 1), tipType(0, 2);
    for (int round = 0; round < 400; ++round) {
        SupportData d;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            // Repeated heights and points are frequent in stored data.
            const float z = flag(rng) ? std::round(coord(rng)) : coord(rng);
            d.path.emplace_back(flag(rng) ? 0.0f : coord(rng), coord(rng), z);
        }
        d.topTip = flag(rng);
        d.bottomPart = flag(rng);
        d.onModel = flag(rng);
        SupportStructureParam s;
        s.tipType = tipType(rng);
        s.postDiameter = size(rng);
        s.tipDiameter = size(rng);
        s.tipBallDiameter = size(rng);
        s.baseDiameter = size(rng);
        s.baseHeight = flag(rng) ? 0.0f : size(rng);
        for (const auto& part : SupportPartMeshes::getSupportMesh(support::Pillar, d, s, size(rng))) {
            ASSERT_TRUE(part.mesh);
            for (int k = 0; k < 16; ++k)
                ASSERT_TRUE(std::isfinite(part.matrix.ptr()[k])) << round;
        }
    }
}

// Stored data from a damaged project: a nearly level segment still gives a
// finite shear, and a path or shape beyond any build volume gives no parts.
TEST(PartMeshes, DamagedStoredSupportsGiveNoOverflow)
{
    SupportStructureParam shape;
    shape.postDiameter = 0.8f;
    shape.tipDiameter = 0.4f;
    shape.baseDiameter = 1.6f;
    shape.baseHeight = 0.5f;
    const auto level = SupportPartMeshes::getSupportMesh(
        support::Pillar, pathOf({{2, 6, 2}, {2, 50, 1e-38f}, {60, 0.2f, 0}}, true, false, false), shape, 0.2f);
    for (const auto& part : level)
        for (int k = 0; k < 16; ++k)
            ASSERT_TRUE(std::isfinite(part.matrix.ptr()[k]));
    EXPECT_TRUE(SupportPartMeshes::getSupportMesh(
                    support::Pillar, pathOf({{2, 6, 2}, {2, -2e8f, 1}, {-2e8f, 0.2f, 0}}, true, false, false), shape, 0.2f)
                    .empty());
    SupportStructureParam huge = shape;
    huge.postDiameter = 1e30f;
    EXPECT_TRUE(SupportPartMeshes::getSupportMesh(
                    support::Pillar, pathOf({{0, 0, 5}, {0, 0, 0}}, true, false, false), huge, 0.2f)
                    .empty());
}
