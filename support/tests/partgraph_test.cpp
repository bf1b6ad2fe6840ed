// The layer part graph: contacts between neighbouring layers, overhang
// pieces (areas or centre lines) and the removal of thin bottom islands.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Polygon.h"
#include "support/SupportFixtures.h"
#include "support/SupportPartGraph.h"

using support::Paths;
using support::SliceData;
using support::SupportCreateGraph;
using support::support_part_graph_t;
using support_test::shoelace;
using support_test::square;

namespace {

support::SupportParam graphParam()
{
    support::SupportParam p;
    p.spacing = 2.0f;
    p.layerHeight = 0.1f;
    p.overhangAngle = 45.0f;
    p.structureParam.tipDiameter = 0.6f;
    return p;
}

// layers[i] holds the rings of model 0 on layer i.
SliceData slices(const std::vector<Paths>& layers)
{
    SliceData s;
    for (const Paths& l : layers) {
        s.layers.emplace_back();
        support::ModelData m;
        m.modelIndex = 0;
        m.polygons = l;
        s.layers.back().models.push_back(m);
    }
    return s;
}

support_part_graph_t build(const SliceData& s, int bottom, SupportCreateGraph* out = nullptr)
{
    SupportCreateGraph g;
    g.initVals(graphParam(), 250, 50, bottom);
    support_part_graph_t graph;
    g.createGraph(s, graph);
    if (out)
        *out = g;
    return graph;
}

size_t overhangCount(const support_part_graph_t& g)
{
    size_t n = 0;
    for (const auto& layer : g.layers)
        for (const auto& node : layer.nodes)
            n += node.overhangs.size();
    return n;
}

} // namespace

TEST(PartGraph, Constants)
{
    SupportCreateGraph g;
    g.initVals(graphParam(), 250, 50, 0);
    EXPECT_EQ(g.m_overhangOpening, 500);
    EXPECT_EQ(g.m_contactGrowth, 15000);
    EXPECT_EQ(g.m_tipArea, 28274399); // 0.7854 × 6000² in double, truncated
}

TEST(PartGraph, StackOnThePlatformAndRaisedStack)
{
    const Paths sq{square(0, 0, 100000)};
    const auto standing = build(slices(std::vector<Paths>(6, sq)), 0);
    ASSERT_EQ(standing.layers.size(), 6u);
    EXPECT_EQ(overhangCount(standing), 0u);
    EXPECT_TRUE(standing.layers[0].nodes.front().lowerIntersections.empty());
    for (size_t l = 1; l < 6; ++l) {
        ASSERT_EQ(standing.layers[l].nodes.size(), 1u);
        const auto& node = standing.layers[l].nodes.front();
        ASSERT_EQ(node.lowerIntersections.size(), 1u);
        EXPECT_EQ(node.lowerIntersections.front().lower, &standing.layers[l - 1].nodes.front());
        EXPECT_EQ(node.layer, static_cast<int>(l));
        ASSERT_EQ(standing.layers[l - 1].nodes.front().upperIntersections.size(), 1u);
    }

    std::vector<Paths> raised(3);
    for (int i = 0; i < 4; ++i)
        raised.push_back(sq);
    const auto lifted = build(slices(raised), 3);
    ASSERT_EQ(lifted.layers[3].nodes.size(), 1u);
    const auto& bottom = lifted.layers[3].nodes.front();
    ASSERT_EQ(bottom.overhangs.size(), 1u);
    EXPECT_NEAR(shoelace(bottom.overhangs.front().polygons), 1e10, 1e7);
    EXPECT_TRUE(bottom.overhangs.front().lines.empty());
    EXPECT_EQ(overhangCount(lifted), 1u);
}

TEST(PartGraph, ContactsAndLedges)
{
    struct Case {
        const char* name;
        Paths lower, upper;
        size_t contacts;
        bool overhang;   // a piece exists
        bool asLines;    // and it is carried by the grown contacts
    };
    const Case cases[] = {
        // 900 × 900 overlap (810,000 units²): no contact, the whole part overhangs.
        {"tiny overlap", {square(0, 0, 20000)}, {square(19100, 19100, 20000)}, 0, true, false},
        // Reaching out 800 units: narrower than twice the overhang opening.
        {"narrow ledge", {square(0, 0, 50000)}, {square(-800, 0, 50800)}, 1, false, false},
        // 3000 units out, inside the contact grown by 15000: centre lines.
        {"covered ledge", {square(0, 0, 50000)}, {{{-3000, 0}, {50000, 0}, {50000, 50000}, {-3000, 50000}}}, 1, true,
         true},
        // 30000 units out: beyond the grown contact, an area.
        {"wide ledge", {square(0, 0, 50000)}, {{{-30000, 0}, {50000, 0}, {50000, 50000}, {-30000, 50000}}}, 1, true,
         false},
    };
    for (const Case& c : cases) {
        const auto g = build(slices({c.lower, c.upper}), 0);
        ASSERT_EQ(g.layers[1].nodes.size(), 1u) << c.name;
        const auto& up = g.layers[1].nodes.front();
        EXPECT_EQ(up.lowerIntersections.size(), c.contacts) << c.name;
        ASSERT_EQ(!up.overhangs.empty(), c.overhang) << c.name;
        if (!c.overhang)
            continue;
        const auto& piece = up.overhangs.front();
        EXPECT_EQ(piece.lines.empty(), !c.asLines) << c.name;
        EXPECT_EQ(piece.polygons.empty(), c.asLines) << c.name;
    }
    // The wide ledge's piece is the whole ledge, not what the contact leaves.
    const auto wide = build(slices({{square(0, 0, 50000)}, {{{-30000, 0}, {50000, 0}, {50000, 50000}, {-30000, 50000}}}}),
                            0);
    EXPECT_NEAR(shoelace(wide.layers[1].nodes.front().overhangs.front().polygons), 30000.0 * 50000.0, 5e7);
    // The covered ledge's line runs along it, inside it.
    const auto covered =
        build(slices({{square(0, 0, 50000)}, {{{-3000, 0}, {50000, 0}, {50000, 50000}, {-3000, 50000}}}}), 0);
    for (const auto& line : covered.layers[1].nodes.front().overhangs.front().lines)
        for (const auto& p : line) {
            EXPECT_LE(p.X, 0);
            EXPECT_GE(p.X, -3000);
        }
}

TEST(PartGraph, ThinBottomIslandMakesTheAreaAboveOverhang)
{
    // A 0.3 × 0.3 mm island (9,000,000 units², below the tip area)
    // under a 10 mm square.
    const auto g = build(slices({{square(0, 0, 3000)}, {square(-50000, -50000, 100000)}}), 0);
    EXPECT_TRUE(g.layers[0].nodes.empty());
    ASSERT_EQ(g.layers[1].nodes.size(), 1u);
    const auto& up = g.layers[1].nodes.front();
    EXPECT_TRUE(up.lowerIntersections.empty());
    ASSERT_EQ(up.overhangs.size(), 1u);
    EXPECT_NEAR(shoelace(up.overhangs.front().polygons), 1e10, 1e7);

    // The same island under a part of similar size stays.
    const auto kept = build(slices({{square(0, 0, 3000)}, {square(0, 0, 3500)}}), 0);
    EXPECT_EQ(kept.layers[0].nodes.size(), 1u);
}

TEST(PartGraph, ProgressStaysInItsRange)
{
    std::vector<int> seen;
    SupportCreateGraph g;
    g.initVals(graphParam(), 250, 50, 0);
    g.setProgressCallback([](int p, void* u) { static_cast<std::vector<int>*>(u)->push_back(p); }, &seen, 11, 37);
    support_part_graph_t graph;
    g.createGraph(slices(std::vector<Paths>(8, Paths{square(0, 0, 10000)})), graph);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 37);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 11);
        EXPECT_LE(seen[i], 37);
        if (i > 0)
            EXPECT_GE(seen[i], seen[i - 1]);
    }
}
