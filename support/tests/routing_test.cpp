#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/MeshSurface.h"
#include "support/ModelSliceData.h"
#include "support/PillarSupport.h"
#include "support/PostClearance.h"
#include "support/RoutingFixtures.h"
#include "support/SupportUtils.h"

using bvmesh::Vector3;
using ClipperLib::IntPoint;
using support::PathNode;
using support::PillarSupport;
using support::SupportParam;
using support::SupportPath;
using support_test::Box;
using support_test::contactAt;

namespace {

SupportParam routingParam(float post = 0.8f, float spacing = 1.0f)
{
    SupportParam p;
    p.layerHeight = 0.1f;
    p.spacing = spacing;
    p.structureParam.postDiameter = post;
    p.structureParam.tipDiameter = 0.6f;
    p.structureParam.baseDiameter = 1.6f;
    p.structureParam.baseHeight = 0.4f;
    p.raftHeight = 0.2f;
    return p;
}

// A small block far away keeps every queried layer inside the cache.
const Box kFarBlock{400, 400, 0, 400.5f, 400.5f, 20};

struct Reports {
    std::vector<int> values;
    static void record(int percent, void* user) { static_cast<Reports*>(user)->values.push_back(percent); }
};

} // namespace

TEST(PillarRouting, ContactTips)
{
    support::ModelSliceData cache;
    PillarSupport pillars(&cache);
    pillars.m_tipLayers = 10; // a 1.0 mm tip
    pillars.m_bottomLayer = 2;
    struct Case {
        float post;
        bvmesh::Vector3 normal;
        int startLayer;
        bool kept;
        long long dx;
        int drop;
    } cases[] = {
        {0.8f, {0.6f, 0, -0.8f}, 50, true, 6000, 8},
        {0.4f, {0.6f, 0, -0.8f}, 50, true, 4000, 5},
        {0.8f, {0, 0, -1}, 50, true, 0, 10},
        {0.8f, {0.9999f, 0, -0.0141f}, 50, true, 8000, 3}, // capped sideways, at least 3 layers down
        {0.8f, {0, 0, -1}, 2, false, 0, 0},                  // at the bottom layer
        {0.8f, {1, 0, -0.0009f}, 50, false, 0, 0},           // not pointing down
        {0.8f, {0, 0, -1}, 5, true, 0, 5},                   // clamped at layer 0
    };
    for (const Case& c : cases) {
        SupportParam p = routingParam(c.post);
        std::vector<SupportPath> paths{contactAt(1, 2, c.startLayer, c.normal)};
        pillars.makeSupportTop(paths, p, 0, 100);
        ASSERT_EQ(paths.size(), c.kept ? 1u : 0u) << c.normal.x;
        if (!c.kept)
            continue;
        ASSERT_EQ(paths[0].points.size(), 2u);
        EXPECT_EQ(paths[0].points[1].pt.X - paths[0].points[0].pt.X, c.dx) << c.normal.x;
        EXPECT_EQ(paths[0].points[1].z, std::max(0, c.startLayer - c.drop)) << c.normal.x;
    }
}

TEST(PillarRouting, SkirtingTheModelLandsOnTheSixthLayer)
{
    // A wall face at x = 0.2 mm beside an axis at x = 0: the axis is outside
    // the wall but within its clearance, and a model point lies 0.25 mm away.
    for (float top : {2.5f, 2.6f}) {
        const std::vector<Box> boxes{{0.2f, -5, 2.0f, 5, 5, top}, kFarBlock};
        SupportParam p = routingParam();
        support::ModelSliceData cache;
        support_test::prepareCache(cache, boxes, p);
        PillarSupport pillars(&cache);
        pillars.m_tipLayers = 10;
        pillars.m_baseTopLayer = 6;
        SupportPath path = contactAt(0, 0, 60);
        path.points.push_back({IntPoint(0, 0), 50});
        std::vector<SupportPath> paths{path};
        pillars.makeSupportPath(paths, p, 0, 100);
        const auto& pts = paths[0].points;
        if (top == 2.5f) { // five layers (20-24): no landing
            EXPECT_EQ(pts.size(), 2u);
            EXPECT_FALSE(paths[0].onModel);
        } else { // six layers (20-25): lands at 20 on the point found at 25
            ASSERT_EQ(pts.size(), 4u);
            EXPECT_EQ(pts[2].z, 30);
            EXPECT_EQ(pts[2].pt, IntPoint(0, 0));
            EXPECT_EQ(pts[3].z, 20);
            EXPECT_EQ(pts[3].pt, IntPoint(2500, 0));
            EXPECT_TRUE(paths[0].onModel);
            EXPECT_TRUE(paths[0].bottomPart);
        }
    }
}

TEST(PillarRouting, LandingsAndBases)
{
    // A slab from 3 to 4 mm; pillars from 8 mm above it and beside it.
    const std::vector<Box> boxes{{0, 0, 3, 10, 10, 4}, kFarBlock};
    SupportParam p = routingParam();
    support::ModelSliceData cache;
    support_test::prepareCache(cache, boxes, p);
    PillarSupport pillars(&cache);
    std::vector<std::shared_ptr<PathNode>> out;
    p.yConnection = false;
    pillars.generatePaths(out, {contactAt(5, 5, 80), contactAt(-3, 5, 80), contactAt(5, 5, 46)}, p, nullptr, nullptr,
                          0, 100);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(pillars.m_bottomLayer, 2);
    EXPECT_EQ(pillars.m_baseTopLayer, 6);
    // Over the slab: lands on its top (layer 39) with a bottom tip.
    const auto& onSlab = out[0]->points;
    ASSERT_EQ(onSlab.size(), 4u);
    EXPECT_EQ(onSlab.back().z, 39);
    EXPECT_EQ(onSlab[2].z, 39 + pillars.m_tipLayers);
    EXPECT_TRUE(out[0]->onModel);
    // Beside it: a base from layer 6 to the raft top.
    const auto& based = out[1]->points;
    ASSERT_EQ(based.size(), 4u);
    EXPECT_EQ(based[2].z, 6);
    EXPECT_EQ(based[3].z, 2);
    EXPECT_TRUE(out[1]->bottomPart);
    EXPECT_FALSE(out[1]->onModel);
    // Just above the slab: the tip end moves half-way down to the landing.
    const auto& close = out[2]->points;
    ASSERT_EQ(close.size(), 3u);
    EXPECT_EQ(close[2].z, 39);
    EXPECT_EQ(close[1].z, (42 + 39) / 2); // tip end 46 - 4, landing 39
    for (const auto& node : out)
        EXPECT_TRUE(pillars.checkPath(*node) || node->onModel);

    // Inside the slab's clearance down to the platform: removed.
    std::vector<std::shared_ptr<PathNode>> none;
    Reports r;
    pillars.generatePaths(none, {}, p, &Reports::record, &r, 10, 20);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(r.values, std::vector<int>{20});
}

TEST(PillarRouting, PathChecksAndInterpolation)
{
    const std::vector<Box> boxes{{0, 0, 0, 10, 10, 4}, kFarBlock};
    SupportParam p = routingParam();
    support::ModelSliceData cache;
    support_test::prepareCache(cache, boxes, p);
    PillarSupport pillars(&cache);
    SupportPath outside = contactAt(-2, 5, 60);
    outside.points.push_back({IntPoint(-20000, 50000), 0});
    EXPECT_TRUE(pillars.checkPath(outside));
    SupportPath through = contactAt(-2, 5, 60);
    through.points.push_back({IntPoint(50000, 50000), 0}); // slants into the block
    EXPECT_FALSE(pillars.checkPath(through));
    EXPECT_TRUE(pillars.checkPath(SupportPath()));

    const std::vector<support::SupportPoint> pts{{IntPoint(0, 0), 10}, {IntPoint(100, -50), 0}};
    EXPECT_EQ(PillarSupport::getInterpolationPoint(pts, 5), IntPoint(50, -25));
    EXPECT_EQ(PillarSupport::getInterpolationPoint(pts, 0), IntPoint(0, 0)); // nothing below layer 0
}

TEST(PillarRouting, ConnectionsDoNotKeepNodesAlive)
{
    std::weak_ptr<PathNode> weakPillar, weakBrace;
    {
        auto pillar = std::make_shared<PathNode>();
        auto brace = std::make_shared<PathNode>();
        pillar->addConnection(brace);
        brace->addConnection(pillar);
        brace->addConnection(pillar);
        EXPECT_EQ(brace->connections().size(), 2u);
        brace->removeConnection(pillar);
        EXPECT_EQ(brace->connections().size(), 1u);
        weakPillar = pillar;
        weakBrace = brace;
    }
    EXPECT_TRUE(weakPillar.expired());
    EXPECT_TRUE(weakBrace.expired());
}

TEST(PillarRouting, MarkerTransformDoesNotMovePillars)
{
    // Regenerated contacts carry their marker's transform; the pillars and
    // the merge braces stay on the contacts.
    const std::vector<Box> boxes{kFarBlock};
    SupportParam p = routingParam(0.8f, 1.0f);
    p.yConnection = true;
    p.exteriorSupport = false;
    support::ModelSliceData cache;
    support_test::prepareCache(cache, boxes, p);
    std::vector<SupportPath> contacts{contactAt(0, 0, 100), contactAt(-1, 0, 90), contactAt(1, 0, 90)};
    for (SupportPath& c : contacts)
        c.transform = bvmesh::Matrix4::makeTranslation({5, -3, 0});
    PillarSupport pillars(&cache);
    std::vector<std::shared_ptr<PathNode>> out;
    pillars.generatePaths(out, contacts, p, nullptr, nullptr, 0, 100);
    size_t merges = 0;
    for (const auto& node : out) {
        if (node->topTip) {
            EXPECT_EQ(node->points[0].pt, node->points[1].pt); // straight down from the contact
            EXPECT_TRUE(node->points[0].pt == contacts[0].points[0].pt || node->points[0].pt == contacts[1].points[0].pt ||
                        node->points[0].pt == contacts[2].points[0].pt);
        } else {
            ++merges;
            EXPECT_EQ(node->points[0].pt, IntPoint(0, 0));
        }
    }
    EXPECT_EQ(merges, 2u);
}

TEST(PillarRouting, ContactOffTheFacesIsPutOnTheNearest)
{
    // A slab's underside at 3 mm. A contact 0.2 or 0.3 mm below it goes onto
    // it; one on it stays, and so does one farther than the snap reach.
    const std::vector<Box> boxes{{0, 0, 3, 10, 10, 4}, kFarBlock};
    SupportParam p = routingParam();
    support::ModelSliceData cache;
    support_test::prepareCache(cache, boxes, p);
    const support::ModelInfo models = support_test::boxModels(boxes);
    const support::MeshSurface surface(models.meshes);
    PillarSupport pillars(&cache);
    pillars.setSurface(&surface);
    pillars.m_tipLayers = 5;
    pillars.m_bottomLayer = 2;
    const struct {
        int layer, toLayer;
    } cases[] = {{27, 30}, {28, 30}, {30, 30}, {20, 20}};
    for (const auto& c : cases) {
        std::vector<SupportPath> paths{contactAt(5.5f, 5, c.layer)};
        pillars.makeSupportTop(paths, p, 0, 100);
        ASSERT_EQ(paths.size(), 1u) << c.layer;
        EXPECT_EQ(paths[0].points[0].z, c.toLayer) << c.layer;
        EXPECT_EQ(paths[0].points[0].pt, IntPoint(55000, 50000)) << c.layer;
    }
}

TEST(PillarRouting, PostKeepsItsRadiusWhereTheTipMeetsIt)
{
    // Under a slab's underside at 3 mm, a ledge whose side lies 0.48 mm from
    // the line down from a contact, from just below the millimetre under the
    // contact as it is written out (half a layer above its layer) down 0.1
    // mm: a post straight down would pass it nearer than its 0.5 mm radius
    // where the tip meets the post. The contact moves to a point close by on
    // the slab whose post clears the ledge, as it does beside a ledge nearer
    // the line, which the post meets lower down too.
    for (float side : {5.48f, 5.45f, 5.3f}) {
        const std::vector<Box> boxes{{0, 0, 3, 10, 10, 4}, {side, 4, 1.94f, 7, 6, 2.04f}, kFarBlock};
        SupportParam p = routingParam(1.0f, 2.5f);
        p.exteriorSupport = true;
        p.yConnection = false;
        p.structureParam.tipAngle = 45.0f;
        support::ModelSliceData cache;
        support_test::prepareCache(cache, boxes, p);
        const support::ModelInfo models = support_test::boxModels(boxes);
        const support::MeshSurface surface(models.meshes);
        std::vector<Vector3> vertices;
        std::vector<uint32_t> indices;
        for (const support::MeshInfoAABB& m : models.meshes) {
            const auto first = static_cast<uint32_t>(vertices.size());
            for (const Vector3& v : m.mesh->vertices())
                vertices.push_back(m.matrix * v);
            for (uint32_t i : m.mesh->indices())
                indices.push_back(first + i);
        }
        const support_test::Faces faces(vertices, indices);
        PillarSupport pillars(&cache);
        pillars.setSurface(&surface);
        std::vector<std::shared_ptr<PathNode>> out;
        pillars.generatePaths(out, {contactAt(5, 5, 30)}, p, nullptr, nullptr, 0, 100);
        ASSERT_EQ(out.size(), 1u) << side;
        EXPECT_EQ(pillars.movedContacts(), 1) << side;
        for (const auto& node : out) {
            // The points as the generator writes them out.
            std::vector<Vector3> path;
            for (size_t i = 0; i < node->points.size(); ++i) {
                const support::SupportPoint& q = node->points[i];
                const float e = i == 0 ? 0.5f : i + 1 == node->points.size() && node->bottomPart ? -0.5f : 0.0f;
                path.emplace_back(q.pt.X / 10000.0f, q.pt.Y / 10000.0f, (q.z + e) * p.layerHeight);
            }
            EXPECT_GE(support_test::postClearance(faces, path, node->onModel, 0.5), 0.5 - 0.01)
                << "the ledge's side at " << side << ", the contact at " << path[0].x << " " << path[0].y;
        }
    }
}
