#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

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

namespace {

// A hand-made star for the thinning scores: a centre node and neighbours at
// positions (mm), each with a height (layers) and a number of links of its
// own (the link to the centre among them).
struct Star {
    support::SupportNode centre;
    std::vector<std::unique_ptr<support::SupportNode>> around;
    std::vector<std::unique_ptr<support::SupportNode>> others; // far ends of the neighbours' other links

    void add(double x, double y, int height, int links, int braces = 3)
    {
        auto n = std::make_unique<support::SupportNode>();
        n->pos = IntPoint(std::lround(x * 10000), std::lround(y * 10000));
        n->height = height;
        support::SupportLinkInfo back;
        back.node = &centre;
        n->links.push_back(back);
        for (int k = 1; k < links; ++k) {
            others.push_back(std::make_unique<support::SupportNode>());
            support::SupportLinkInfo extra;
            extra.node = others.back().get();
            n->links.push_back(extra);
        }
        support::SupportLinkInfo info;
        info.node = n.get();
        for (int b = 0; b < braces; ++b)
            info.braces.push_back(std::make_shared<PathNode>());
        centre.links.push_back(info);
        around.push_back(std::move(n));
    }

    // Indices (into `around`) of the neighbours the centre still links.
    std::vector<size_t> kept() const
    {
        std::vector<size_t> out;
        for (const auto& info : centre.links)
            for (size_t k = 0; k < around.size(); ++k)
                if (info.node == around[k].get())
                    out.push_back(k);
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

// Which neighbours a crowded pillar keeps: the best-scoring pair, where tall
// neighbours that have few braces win over any geometry, and a third one that
// would be left with no brace at all.
TEST(CrossBraces, ThinningKeepsTheBestPairAndAnOrphan)
{
    SupportLink link = linker(); // tall: more than 40 layers of braceable height
    {
        // All tall with two links: the geometry decides. The opposite pair at
        // the ideal length (1.8 mm) beats the others.
        Star s;
        s.add(-1.8, 0, 100, 2);
        s.add(1.8, 0, 100, 2);
        s.add(1.2, 1.2, 100, 2);
        s.add(0.3, 3.0, 100, 2);
        link.reduceNodeLinks(s.centre);
        EXPECT_EQ(s.kept(), (std::vector<size_t>{0, 1}));
    }
    {
        // Short neighbours in the ideal opposite places lose to two tall
        // ones at a poorer angle: tall neighbours carry the bonus.
        Star s;
        s.add(-1.8, 0, 20, 2);
        s.add(1.8, 0, 20, 2);
        s.add(0, 1.8, 100, 2);
        s.add(1.3, 1.3, 100, 2);
        const int shortPair = link.calcLinkPairVal(s.centre, 0, 1);
        const int tallPair = link.calcLinkPairVal(s.centre, 2, 3);
        EXPECT_GE(tallPair - shortPair, 20000000 - 1000000);
        link.reduceNodeLinks(s.centre);
        EXPECT_EQ(s.kept(), (std::vector<size_t>{2, 3}));
    }
    {
        // A short neighbour braced to nothing else stays as the third.
        Star s;
        s.add(-1.8, 0, 100, 2);
        s.add(1.8, 0, 100, 2);
        s.add(0, 1.8, 20, 1);
        s.add(0, -1.8, 20, 2);
        EXPECT_EQ(link.findHighValLink(s.centre, 0, 1), 2);
        link.reduceNodeLinks(s.centre);
        EXPECT_EQ(s.kept(), (std::vector<size_t>{0, 1, 2}));
        // The neighbours that were let go no longer name the centre.
        for (const auto& info : s.around[3]->links)
            EXPECT_NE(info.node, &s.centre);
    }
}

TEST(CrossBraces, LappedLinksOnlyWithinAFewDegrees)
{
    SupportLink link = linker();
    struct Case {
        double degrees;
        size_t kept;
    } cases[] = {{3, 1}, {5, 1}, {7, 2}, {15, 2}, {30, 2}};
    for (const Case& c : cases) {
        Star s;
        const double a = c.degrees * M_PI / 180.0;
        s.add(2, 0, 100, 2);
        s.add(3 * std::cos(a), 3 * std::sin(a), 100, 2);
        link.removeLappedLinks(s.centre);
        EXPECT_EQ(s.centre.links.size(), c.kept) << c.degrees;
        if (c.kept == 1)
            EXPECT_EQ(s.kept(), std::vector<size_t>{0}) << c.degrees; // the longer one goes
    }
}
