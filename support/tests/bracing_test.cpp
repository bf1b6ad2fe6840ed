#include <gtest/gtest.h>

#include <cmath>

#include "support/ModelSliceData.h"
#include "support/RoutingFixtures.h"
#include "support/SupportLink.h"

using ClipperLib::IntPoint;
using support::PathNode;
using support::SupportLink;
using support::SupportParam;

namespace {

SupportParam braceParam()
{
    SupportParam p;
    p.layerHeight = 0.1f;
    p.spacing = 3.6f;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.baseHeight = 0.4f;
    p.raftHeight = 0.2f;
    p.exteriorSupport = true;
    return p;
}

support::ModelSliceData& farCache()
{
    static support::ModelSliceData cache = [] {
        support::ModelSliceData c;
        support_test::prepareCache(c, {{400, 400, 0, 400.5f, 400.5f, 30}}, braceParam());
        return c;
    }();
    return cache;
}

// A platform pillar from its tip end at `top` down to the raft (layer 2).
std::shared_ptr<PathNode> post(double x, double y, int top = 200)
{
    auto node = std::make_shared<PathNode>();
    const IntPoint at(std::lround(x * 10000), std::lround(y * 10000));
    node->points = {{at, top + 10}, {at, top}, {at, 6}, {at, 2}};
    node->bottomPart = true;
    return node;
}

SupportLink linker(SupportParam p = braceParam())
{
    SupportLink link;
    link.init(&farCache(), p);
    return link;
}

size_t braceCount(const support::PathNodes& out)
{
    size_t n = 0;
    for (const auto& node : out)
        n += node->supportStructureType() == support::Link ? 1 : 0;
    return n;
}

} // namespace

TEST(CrossBraces, Distances)
{
    SupportLink link = linker();
    EXPECT_EQ(link.m_minDistance, 10000.0f);
    EXPECT_EQ(link.m_nearDistance, 54000.0f);
    EXPECT_EQ(link.m_farDistance, 126000.0f);
    EXPECT_EQ(link.m_minRiseLayers, 24);
    EXPECT_EQ(link.m_shortLayers, 40);

    struct Case {
        std::vector<double> xs;
        bool braced0; // is pillar 0 braced
    } cases[] = {
        {{0, 0.99}, false},       // too close
        {{0, 5.4}, true},         // first pass
        {{0, 12.6}, true},        // second pass
        {{0, 12.7}, false},       // out of reach
    };
    for (const Case& c : cases) {
        support::PathNodes pillars, out;
        for (double x : c.xs)
            pillars.push_back(post(x, 0));
        link.linkSupports(pillars, out);
        EXPECT_EQ(braceCount(out) > 0, c.braced0) << c.xs[1];
    }
}

TEST(CrossBraces, RiseAndLayout)
{
    SupportLink link = linker();
    // Rise: at least 24 layers, 30 at 3.0 mm.
    for (auto [dx, rise] : {std::pair<double, int>{1.5, 24}, {3.0, 30}}) {
        support::PathNodes pillars{post(0, 0), post(dx, 0)}, out;
        link.linkSupports(pillars, out);
        ASSERT_FALSE(out.empty()) << dx;
        EXPECT_EQ(std::abs(out[0]->points[0].z - out[0]->points[1].z), rise) << dx;
    }

    std::vector<int> l1, l2;
    link.layoutNodeZ(10, 50, 12, 60, 10, l1, l2);
    EXPECT_EQ(l1, (std::vector<int>{10, 30, 50}));
    EXPECT_EQ(l2, (std::vector<int>{20, 40, 60}));
    auto first = post(0, 0), second = post(3, 0);
    support::SupportNode n1, n2;
    support::PathNodes out;
    link.linkNodeZList(first, second, l1, l2, out, n1, n2);
    const std::vector<std::tuple<PathNode*, int, PathNode*, int>> expected{
        {second.get(), 20, first.get(), 10}, {first.get(), 30, second.get(), 20}, {second.get(), 40, first.get(), 30},
        {first.get(), 50, second.get(), 40}, {second.get(), 60, first.get(), 50}};
    ASSERT_EQ(out.size(), expected.size());
    for (size_t k = 0; k < out.size(); ++k) {
        const auto& [upper, zu, lower, zl] = expected[k];
        EXPECT_EQ(out[k]->points[0].z, zu) << k;
        EXPECT_EQ(out[k]->points[1].z, zl) << k;
        EXPECT_EQ(out[k]->points[0].pt, upper->points[1].pt) << k;
        EXPECT_EQ(out[k]->points[1].pt, lower->points[1].pt) << k;
        const auto ends = out[k]->connections();
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[0].get(), upper);
        EXPECT_EQ(ends[1].get(), lower);
        EXPECT_EQ(out[k]->normal.z, -1.0f);
    }
    EXPECT_EQ(first->connections().size(), 5u);
    ASSERT_EQ(n1.links.size(), 1u);
    EXPECT_EQ(n1.links[0].node, &n2);
    EXPECT_EQ(n1.links[0].braces.size(), 5u);

    // Short sections get one brace at the clamped mean, else the middle.
    EXPECT_EQ(link.getBestZ1(10, 20, 30, 40, 15), 17); // mean (20 + 10 + 15 + 25) / 4
    EXPECT_EQ(link.getBestZ1(10, 20, 100, 110, 15), 15);
}

TEST(CrossBraces, Thinning)
{
    SupportLink link = linker();
    // A pillar with five neighbours around it keeps at most three.
    support::PathNodes pillars{post(0, 0)};
    for (int k = 0; k < 5; ++k) {
        const double a = k * 2 * M_PI / 5;
        pillars.push_back(post(3 * std::cos(a), 3 * std::sin(a)));
    }
    support::PathNodes out;
    support::SupportNodes nodes;
    link.makeFullLinks(pillars, out, nodes);
    link.reduceLinks(nodes, out);
    for (const auto& node : nodes)
        EXPECT_LE(node->links.size(), 3u);
    // Links are mutual.
    for (const auto& node : nodes)
        for (const auto& info : node->links) {
            int back = 0;
            for (const auto& other : info.node->links)
                back += other.node == node.get();
            EXPECT_EQ(back, 1);
        }
    // Braces that left the output have no points; the rest join live pillars.
    for (const auto& brace : out) {
        ASSERT_EQ(brace->points.size(), 2u);
        EXPECT_EQ(brace->connections().size(), 2u);
    }

    // Two neighbours in nearly the same direction never both stay.
    support::PathNodes row{post(0, 0), post(2, 0), post(4, 0.1)};
    support::PathNodes rowOut;
    support::SupportNodes rowNodes;
    link.makeFullLinks(row, rowOut, rowNodes);
    ASSERT_EQ(rowNodes[0]->links.size(), 2u);
    link.removeLappedLinks(*rowNodes[0]);
    ASSERT_EQ(rowNodes[0]->links.size(), 1u);
    EXPECT_EQ(rowNodes[0]->links[0].node, rowNodes[1].get());

    // Short pillars (below 40 layers of braceable height) are not braced
    // together.
    support::PathNodes shorts{post(0, 0, 35), post(2, 0, 35)}, shortOut;
    link.linkSupports(shorts, shortOut);
    EXPECT_EQ(braceCount(shortOut), 0u);
}

TEST(CrossBraces, SingleFormKeepsOneLink)
{
    SupportLink link = linker();
    support::PathNodes pillars{post(-3, 0), post(3, 0), post(0, 5)};
    auto fresh = post(0, 0);
    support::PathNodes out;
    link.linkSupports(pillars, fresh, out);
    ASSERT_FALSE(out.empty());
    const PathNode* other = nullptr;
    for (const auto& brace : out) {
        const auto ends = brace->connections();
        ASSERT_EQ(ends.size(), 2u);
        const PathNode* partner = ends[0] == fresh ? ends[1].get() : ends[0].get();
        EXPECT_TRUE(ends[0] == fresh || ends[1] == fresh);
        if (!other)
            other = partner;
        EXPECT_EQ(partner, other);
    }
}

TEST(CrossBraces, ExteriorOnlyLeavesModelPillarsOut)
{
    SupportLink link = linker();
    auto onModel = post(3, 0);
    onModel->points.back().z = 40;
    onModel->onModel = true;
    support::PathNodes pillars{post(0, 0), onModel}, out;
    link.linkSupports(pillars, out);
    EXPECT_TRUE(out.empty());
    SupportParam p = braceParam();
    p.exteriorSupport = false;
    SupportLink any = linker(p);
    any.linkSupports(pillars, out);
    EXPECT_FALSE(out.empty());
}
