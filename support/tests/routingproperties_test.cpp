#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "support/ModelSliceData.h"
#include "support/PillarSupport.h"
#include "support/RoutingFixtures.h"
#include "support/SupportLink.h"

using ClipperLib::IntPoint;
using support::PathNode;
using support::SupportParam;
using support::SupportPath;
using support_test::Box;
using support_test::contactAt;

namespace {

SupportParam runParam()
{
    SupportParam p;
    p.layerHeight = 0.1f;
    p.spacing = 1.0f;
    p.yConnection = true;
    p.linkPosts = true;
    p.exteriorSupport = false;
    p.raftHeight = 0.2f;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.6f;
    p.structureParam.baseDiameter = 1.6f;
    p.structureParam.baseHeight = 0.4f;
    return p;
}

// Axis of a pillar at a layer, along its polyline.
IntPoint axisAt(const PathNode& node, int layer)
{
    return support::SupportLink::getPoint(std::make_shared<PathNode>(node), layer);
}

struct Fixture {
    const char* name;
    std::vector<Box> boxes;
    std::vector<SupportPath> contacts;
};

Fixture liftedSlab()
{
    Fixture f{"slab", {{0, 0, 5, 20, 20, 7}}, {}};
    for (int i = 1; i < 20; ++i)
        for (int j = 1; j < 20; ++j)
            f.contacts.push_back(contactAt(i, j, 50, (i + j) % 5 == 0 ? bvmesh::Vector3(0.6f, 0, -0.8f) : bvmesh::Vector3(0, 0, -1)));
    return f;
}

Fixture tee()
{
    Fixture f{"tee", {{8, 8, 0, 12, 12, 10}, {0, 8, 10, 20, 12, 12}}, {}};
    for (float x = 0.5f; x < 20; x += 1.0f) {
        if (x > 8 && x < 12)
            continue;
        for (float y : {8.5f, 9.5f, 10.5f, 11.5f})
            f.contacts.push_back(contactAt(x, y, 100));
    }
    return f;
}

} // namespace

TEST(RoutingProperties, SlabAndTee)
{
    for (const Fixture& f : {liftedSlab(), tee()}) {
        const SupportParam p = runParam();
        support::ModelSliceData cache;
        support_test::prepareCache(cache, f.boxes, p);
        support::PillarSupport router(&cache);
        std::vector<std::shared_ptr<PathNode>> out;
        router.generatePaths(out, f.contacts, p, nullptr, nullptr, 88, 99);

        std::vector<std::shared_ptr<PathNode>> links, pillars, ybraces;
        int stage = 0; // braces, then pillars, then Y-braces
        for (const auto& node : out) {
            const int kind = node->supportStructureType() == support::Link ? 0 : (node->topTip ? 1 : 2);
            EXPECT_GE(kind, stage) << f.name;
            stage = std::max(stage, kind);
            (kind == 0 ? links : kind == 1 ? pillars : ybraces).push_back(node);
        }
        std::printf("%s: %zu pillars, %zu cross-braces, %zu Y-braces\n", f.name, pillars.size(), links.size(), ybraces.size());
        EXPECT_GT(pillars.size(), 10u) << f.name;
        EXPECT_FALSE(links.empty()) << f.name;
        EXPECT_FALSE(ybraces.empty()) << f.name;

        const float lh = p.layerHeight;
        const double clearance = 0.65 * p.structureParam.postDiameter - 0.03;
        const double baseClearance = p.structureParam.baseDiameter / 2.0 - 0.03;
        const int baseLayers = cache.m_baseLayers;

        // Pillar axes stay outside the model between tip end and foot.
        std::map<std::pair<long long, long long>, const PathNode*> byAxis;
        for (const auto& pillar : pillars) {
            const auto& pts = pillar->points;
            ASSERT_GE(pts.size(), 2u);
            byAxis[{pts[1].pt.X, pts[1].pt.Y}] = pillar.get();
            const int lowest = pillar->onModel ? pts.back().z + 1 : pts.back().z;
            for (int z = pts[1].z; z >= lowest; --z)
                EXPECT_GE(support_test::sectionDistance(f.boxes, axisAt(*pillar, z), z, lh), -0.03)
                    << f.name << " layer " << z;
        }

        // Braces keep the clearance from the model.
        for (const auto* list : {&links, &ybraces}) {
            for (const auto& brace : *list) {
                const auto& a = brace->points[0];
                const auto& b = brace->points[1];
                for (int z = b.z; z <= a.z; ++z) {
                    const double t = a.z == b.z ? 0.0 : double(z - b.z) / double(a.z - b.z);
                    const IntPoint at(std::llround(b.pt.X + (a.pt.X - b.pt.X) * t), std::llround(b.pt.Y + (a.pt.Y - b.pt.Y) * t));
                    EXPECT_GE(support_test::sectionDistance(f.boxes, at, z, lh), z < baseLayers ? baseClearance : clearance)
                        << f.name << " brace layer " << z;
                }
            }
        }

        // Y-braces: on a pillar's axis at both ends, two per start, bend and slope.
        std::map<std::pair<long long, std::pair<long long, int>>, std::vector<const PathNode*>> starts;
        for (const auto& brace : ybraces) {
            const auto& a = brace->points[0];
            const auto& b = brace->points[1];
            starts[{a.pt.X, {a.pt.Y, a.z}}].push_back(brace.get());
            const auto receiver = byAxis.find({b.pt.X, b.pt.Y});
            ASSERT_NE(receiver, byAxis.end()) << f.name;
            EXPECT_GE(b.z, receiver->second->points.back().z) << f.name;
            const double reach = std::hypot(double(a.pt.X - b.pt.X), double(a.pt.Y - b.pt.Y)) / 10000.0;
            EXPECT_GE((a.z - b.z) * 0.1 + 1e-6, reach) << f.name;
        }
        for (const auto& [at, pair] : starts) {
            ASSERT_EQ(pair.size(), 2u) << f.name;
            const auto& s = pair[0]->points[0].pt;
            const double ux = double(pair[0]->points[1].pt.X - s.X), uy = double(pair[0]->points[1].pt.Y - s.Y);
            const double vx = double(pair[1]->points[1].pt.X - s.X), vy = double(pair[1]->points[1].pt.Y - s.Y);
            const double angle = std::acos((ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy))) * 180.0 / M_PI;
            EXPECT_GE(angle, 180.0 - 25.0 - 1e-3) << f.name;
        }

        // Every pillar ends at the raft, on the model, or where two Y-braces start.
        for (const auto& pillar : pillars) {
            const auto& last = pillar->points.back();
            const bool raft = last.z == router.m_bottomLayer;
            const bool merged = starts.count({last.pt.X, {last.pt.Y, last.z}}) > 0;
            EXPECT_TRUE(raft || pillar->onModel || merged) << f.name;
        }

        // Cross-braces lie on their two pillars, and the links are mutual.
        for (const auto& brace : links) {
            const auto ends = brace->connections();
            ASSERT_EQ(ends.size(), 2u) << f.name;
            EXPECT_EQ(brace->points[0].pt, axisAt(*ends[0], brace->points[0].z)) << f.name;
            EXPECT_EQ(brace->points[1].pt, axisAt(*ends[1], brace->points[1].z)) << f.name;
            EXPECT_GT(brace->points[0].z, brace->points[1].z);
            for (const auto& end : ends) {
                const auto back = end->connections();
                EXPECT_NE(std::find(back.begin(), back.end(), brace), back.end()) << f.name;
            }
        }

        // Dropping the output releases every node despite the mutual links.
        std::vector<std::weak_ptr<PathNode>> watch(out.begin(), out.end());
        out.clear();
        links.clear();
        pillars.clear();
        ybraces.clear();
        for (const auto& w : watch)
            EXPECT_TRUE(w.expired()) << f.name;
    }
}

namespace {

// Depth (mm) of a point inside the union of the boxes; negative outside
// (minus the distance to the nearest box).
double depth(const std::vector<Box>& boxes, double x, double y, double z)
{
    double best = -1e9;
    for (const Box& b : boxes) {
        const double in = std::min({x - b.x0, b.x1 - x, y - b.y0, b.y1 - y, z - b.z0, b.z1 - z});
        if (in > 0) {
            best = std::max(best, in);
            continue;
        }
        const double dx = std::max({b.x0 - x, 0.0, x - b.x1});
        const double dy = std::max({b.y0 - y, 0.0, y - b.y1});
        const double dz = std::max({b.z0 - z, 0.0, z - b.z1});
        best = std::max(best, -std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return best;
}

// Walks a pillar's polyline from its contact down and counts how often it
// enters and leaves the model. Points within 0.1 mm of the contact and
// within 0.03 mm of a surface decide nothing.
void crossings(const std::vector<Box>& boxes, const PathNode& node, float lh, int& entered, int& left)
{
    entered = left = 0;
    int state = 0; // 0 outside, 1 inside
    const auto& pts = node.points;
    const double cx = pts[0].pt.X / 1e4, cy = pts[0].pt.Y / 1e4, cz = pts[0].z * lh;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const double ax = pts[i].pt.X / 1e4, ay = pts[i].pt.Y / 1e4, az = pts[i].z * lh;
        const double bx = pts[i + 1].pt.X / 1e4, by = pts[i + 1].pt.Y / 1e4, bz = pts[i + 1].z * lh;
        const double len = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay) + (bz - az) * (bz - az));
        const int steps = std::max(1, static_cast<int>(len / 0.01));
        for (int k = 0; k <= steps; ++k) {
            const double t = double(k) / steps;
            const double x = ax + (bx - ax) * t, y = ay + (by - ay) * t, z = az + (bz - az) * t;
            if (std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)) < 0.1)
                continue;
            const double d = depth(boxes, x, y, z);
            if (d > 0.03 && state == 0) {
                state = 1;
                ++entered;
            } else if (d < -0.03 && state == 1) {
                state = 0;
                ++left;
            }
        }
    }
}

} // namespace

// Tips run along the contact direction for a post diameter or more; where
// that course meets the model (a thin stem beside the contact, a lip under a
// shelf) the support must not pass through it: it turns straight down, stands
// on the part below, or is given up and counted.
TEST(RoutingProperties, NoSupportPassesThroughTheModel)
{
    SupportParam p = runParam();
    p.linkPosts = false;
    p.spacing = 3.6f;
    p.structureParam.postDiameter = 2.0f;
    p.structureParam.tipDiameter = 0.6f;
    p.structureParam.tipAngle = 20.0f; // a 2 mm tip at 0.1 mm layers
    p.structureParam.baseDiameter = 3.6f;

    Fixture tee{"thin T", {{10, 0, 0, 10.4f, 4, 10}, {4, 0, 10, 16.4f, 4, 11}}, {}};
    for (float y : {1.0f, 2.0f, 3.0f}) {
        tee.contacts.push_back(contactAt(9.5f, y, 100, bvmesh::Vector3(0.6f, 0, -0.8f)));   // slanted into the stem
        tee.contacts.push_back(contactAt(10.9f, y, 100, bvmesh::Vector3(-0.6f, 0, -0.8f))); // from the other side
        tee.contacts.push_back(contactAt(5.0f, y, 100, bvmesh::Vector3(-0.6f, 0, -0.8f)));  // free
    }
    // A shelf above its own foot, with a 0.4 mm lip 0.6 mm under it, and a
    // block almost touching the shelf's underside.
    Fixture shelf{"shelf", {{0, 0, 0, 12, 4, 2}, {0, 0, 2, 2, 4, 8}, {2, 0, 7, 12, 4, 8}, {6, 0, 6, 12, 4, 6.4f},
                            {20, 0, 0, 24, 4, 6.98f}, {19, 0, 7, 25, 4, 8}}, {}};
    for (float x = 3.0f; x < 12.0f; x += 1.0f)
        shelf.contacts.push_back(contactAt(x, 2.0f, 70));
    shelf.contacts.push_back(contactAt(22.0f, 2.0f, 70)); // no room above the block

    // With exterior supports only, contacts over the lip cannot stand on it.
    Fixture exterior = shelf;
    exterior.name = "shelf, exterior only";
    for (const Fixture& f : {tee, shelf, exterior}) {
        p.exteriorSupport = f.name == exterior.name;
        support::ModelSliceData cache;
        support_test::prepareCache(cache, f.boxes, p);
        support::PillarSupport router(&cache);
        std::vector<std::shared_ptr<PathNode>> out;
        router.generatePaths(out, f.contacts, p, nullptr, nullptr, 0, 100);
        size_t pillars = 0;
        for (const auto& node : out) {
            if (node->supportStructureType() != support::Main || !node->topTip)
                continue;
            ++pillars;
            int entered = 0, left = 0;
            crossings(f.boxes, *node, p.layerHeight, entered, left);
            const auto& c = node->points[0];
            EXPECT_EQ(left, 0) << f.name << " contact at " << c.pt.X << " " << c.pt.Y;
            EXPECT_LE(entered, node->onModel ? 1 : 0) << f.name << " contact at " << c.pt.X << " " << c.pt.Y;
        }
        // Every contact is accounted for: it got a pillar or was counted.
        EXPECT_EQ(pillars + static_cast<size_t>(router.droppedContacts()), f.contacts.size()) << f.name;
        if (f.name == tee.name)
            EXPECT_EQ(router.reroutedTips(), 6);
        else if (f.name == shelf.name)
            EXPECT_GE(router.droppedContacts(), 1); // the contact above the block has no room
        else
            EXPECT_GE(router.droppedContacts(), 7); // and the six over the lip
    }
}
