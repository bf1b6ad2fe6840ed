// Earlier contacts located and turned into supported discs, covered centre
// lines cleared below them, and the tractions handed down the contacts.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Polygon.h"
#include "support/SupportFixtures.h"
#include "support/SupportTraction.h"

using ClipperLib::IntPoint;
using support::EarlierContact;
using support::Paths;
using support::Polygon;
using support::SupportPoint;
using support::support_part_graph_t;
using support_test::shoelace;
using support_test::square;

namespace {

support::SupportParam param(float spacing = 2.0f)
{
    support::SupportParam p;
    p.spacing = spacing;
    p.layerHeight = 0.1f;
    p.structureParam.tipDiameter = 0.6f;
    return p;
}

// Layers first..last hold one 10 mm square of model 0.
support_part_graph_t stack(int first, int last)
{
    support::SliceData s;
    // The index in s.layers is the layer number, so the layers below first stay empty and the
    // material begins at first.
    s.layers.resize(static_cast<size_t>(last + 1));
    for (int l = first; l <= last; ++l) {
        support::ModelData m;
        // 100000 units make 10 mm, so 10000 units are 1 mm throughout these tests.
        m.polygons = {square(0, 0, 100000)};
        s.layers[static_cast<size_t>(l)].models.push_back(m);
    }
    support::SupportCreateGraph g;
    g.initVals(param(), 250, 50, first);
    support_part_graph_t graph;
    g.createGraph(s, graph);
    return graph;
}

EarlierContact contact(long long x, long long y, int z, float tip)
{
    SupportPoint p;
    p.pt = IntPoint(x, y);
    p.z = z;
    return {p, tip};
}

double farthest(const Paths& polys, const IntPoint& c)
{
    double best = 0;
    for (const auto& ring : polys)
        for (const auto& p : ring)
            best = std::max(best, std::hypot(double(p.X - c.X), double(p.Y - c.Y)));
    return best;
}

} // namespace

TEST(EarlierContacts, LocatedWhereTheMaterialBeginsAndDiscs)
{
    auto graph = stack(5, 9);
    support::SupportProcOld old;
    old.initVals(param(), 250, 50);
    std::vector<EarlierContact> located;
    old.preProcOldSupPoints(graph, {}, located);
    EXPECT_TRUE(located.empty());

    // Outside the graph's layers, or beside the model: nothing.
    old.preProcOldSupPoints(graph,
                            {contact(50000, 50000, 8, 0.6f), contact(50000, 50000, 40, 0.6f),
                             contact(50000, 50000, -1, 0.6f), contact(500000, 0, 8, 0.6f)},
                            located);
    // Only the first contact is kept. Given at layer 8, it is reported at layer 5, the lowest of
    // the stacked squares, with x and y unchanged. Layers 40 and -1 lie outside the graph, and x =
    // 500000 lies beside the square.
    ASSERT_EQ(located.size(), 1u);
    EXPECT_EQ(located[0].first.z, 5);
    EXPECT_EQ(located[0].first.pt, IntPoint(50000, 50000));

    located.push_back(contact(20000, 20000, 7, 1.2f)); // a doubled tip
    old.procOldSupPolys(graph, located);
    const auto& bottom = graph.layers[5].nodes.front();
    // The radius is 0.9 times the 2 mm spacing, 18000 units, for a contact whose tip equals the
    // 0.6 of param(). The slack allows for a polygon standing in for a circle.
    EXPECT_NEAR(farthest(bottom.supportedPolys, IntPoint(50000, 50000)), 0.9 * 20000, 400);
    const auto& seventh = graph.layers[7].nodes.front();
    // The disc grows with the tip: 1.2 / 0.6 = 2, so 36000. Two sides of the square are only 20000
    // away, but towards the others there is room for the full radius.
    EXPECT_NEAR(farthest(seventh.supportedPolys, IntPoint(20000, 20000)), 1.8 * 20000, 600);
    EXPECT_TRUE(graph.layers[6].nodes.front().supportedPolys.empty());
}

TEST(EarlierContacts, CoveredLinesClearedInAShrinkingCone)
{
    // Three single-node layers joined by contacts; the lowest carries a
    // centre-line overhang through the disc's centre.
    support_part_graph_t graph;
    // Layers and nodes are all made before references to them are taken, since growing either
    // vector later would leave n0, n1 and the contact's pointer dangling.
    graph.layers.resize(3);
    for (int l = 0; l < 3; ++l) {
        graph.layers[static_cast<size_t>(l)].nodes.emplace_back();
        graph.layers[static_cast<size_t>(l)].nodes.back().layer = l;
    }
    auto& n0 = graph.layers[0].nodes.back();
    auto& n1 = graph.layers[1].nodes.back();
    n1.lowerIntersections.emplace_back();
    n1.lowerIntersections.back().lower = &n0;
    n0.overhangs.emplace_back();
    n0.overhangs.back().lines = {{{-50000, 0}, {50000, 0}}};
    n0.overhangs.back().polygons = {square(-50000, -1000, 100000)};
    // Copied before the call, to show at the end that only the centre lines are cut and the
    // overhang's area is left as it was.
    const Paths keptPolys = n0.overhangs.back().polygons;

    support::SupportProcOld old;
    old.initVals(param(), 250, 50);
    Paths disc;
    // A square serves as the disc: its sides cross the line at exactly ±10000, so the cut can be
    // checked to within 2 units.
    Polygon::offset({square(-10000, -10000, 20000)}, 0, disc);
    old.excludeOvercloseOverhang(&n1, disc); // n1 shrinks by one step, n0 by two
    const Paths& lines = n0.overhangs.back().lines;
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        for (const auto& p : line)
            EXPECT_TRUE(std::llabs(p.X) >= 10000 - 2 * 1000 - 2) << p.X;
    // The loop above only rules out points too near the centre; the nearest one must also lie at
    // 10000 - 2 · 1000 = 8000, so a cut that is too wide fails too.
    long long inner = 50000;
    for (const auto& line : lines)
        for (const auto& p : line)
            inner = std::min(inner, std::llabs(p.X));
    EXPECT_NEAR(static_cast<double>(inner), 8000.0, 2.0);
    EXPECT_EQ(n0.overhangs.back().polygons, keptPolys);
}

TEST(Traction, MergeTableAndBuckets)
{
    support::SupportTraction t;
    t.initVals(param(3.6f), 250, 50, 0);
    EXPECT_EQ(t.m_rangeLayers, 50);
    EXPECT_EQ(t.m_exactLayers, 16);
    // Offsets below 16 keep their own key. From 16 up, the entry at offset - 16 is the start of
    // the bucket, again less 16: offset 26 reads entry 10, which is 8, giving key z + 24. The 34
    // entries cover offsets 16 to 49, in buckets 2 to 5 offsets wide.
    EXPECT_EQ(t.m_mergeTable, (std::vector<int32_t>{0,  0,  2,  2,  4,  4,  6,  6,  8,  8,  8,  11,
                                                    11, 11, 14, 14, 14, 17, 17, 17, 17, 21, 21, 21,
                                                    21, 25, 25, 25, 25, 25, 30, 30, 30, 30}));
    const int z = 10;
    const Paths small{square(0, 0, 2000)}, big{square(0, 0, 3000)};
    struct Case {
        std::vector<std::pair<int, Paths>> entries;
        std::map<int32_t, Paths> expected;
    };
    const Case cases[] = {
        // Nearest third stays exact.
        {{{z + 3, small}, {z + 15, big}}, {{z + 3, small}, {z + 15, big}}},
        // Equal areas in one bucket: the smaller key stays.
        {{{z + 24, small}, {z + 25, Paths{square(5000, 0, 2000)}}}, {{z + 24, small}}},
        // A larger later member replaces the bucket's polygons.
        {{{z + 24, small}, {z + 26, big}}, {{z + 24, big}}},
        // A bucket whose own key is absent is opened by its first member.
        {{{z + 25, small}, {z + 26, big}, {z + 27, small}}, {{z + 27, small}, {z + 24, big}}},
    };
    for (const Case& c : cases) {
        support::part_intersection_t rec;
        for (const auto& e : c.entries)
            rec.tractions[e.first] = e.second;
        t.mergeTractions(rec, z);
        EXPECT_EQ(rec.tractions, c.expected);
    }
}

TEST(Traction, AreaHandedDownTheContacts)
{
    auto graph = stack(0, 3);
    support::SupportTraction t;
    t.initVals(param(), 250, 50, 0);
    t.analyzeTraction(graph);
    const auto& top = graph.layers[3].nodes.front().lowerIntersections.front();
    // Each key is the layer the area comes from, and no layer above 3 adds to this contact.
    ASSERT_EQ(top.tractions.size(), 1u);
    EXPECT_NEAR(shoelace(top.tractions.at(3)), 1e10, 1e7);
    const auto& low = graph.layers[1].nodes.front().lowerIntersections.front();
    EXPECT_EQ(low.tractions.size(), 3u); // layers 1, 2 and 3 hang on it
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(shoelace(low.tractions.at(k)), 1e10, 1e7) << k;

    // A piece below 1,000,000 units² leaves no entry; the supported area is
    // taken out first.
    auto& node = graph.layers[2].nodes.front();
    // Run before the supported area is set, so size alone drops this piece: 900 · 900 = 810,000.
    t.addLowersTraction(node, 40, {square(0, 0, 900)});
    EXPECT_EQ(node.lowerIntersections.front().tractions.count(40), 0u);
    node.supportedPolys = {square(0, 0, 100000)};
    // At 2.5e9 units² this piece is far over the limit, but it lies wholly inside the supported
    // square, so nothing remains to enter.
    t.addLowersTraction(node, 41, {square(0, 0, 50000)});
    EXPECT_EQ(node.lowerIntersections.front().tractions.count(41), 0u);
}
