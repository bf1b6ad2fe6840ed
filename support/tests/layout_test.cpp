// Contact points on slice layers: even rows along paths, centre-line
// clearance, the spacing search, point counts from the traction, and the
// whole layout on stacked layers checked for coverage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/Polygon.h"
#include "support/SupportFixtures.h"
#include "support/SupportLayoutProj.h"

using ClipperLib::IntPoint;
using support::Path;
using support::Paths;
using support::Polygon;
using support::SupportAddPointPath;
using support::SupportAddPointPoly;
using support::SupportPath;
using support_test::square;

namespace {

// Lengths in the parameters are millimetres, while paths and polygons are in units of 1/10,000 mm,
// so the default spacing of 2 mm is 20,000 units in the expected values below.
support::SupportParam param(float spacing = 2.0f)
{
    support::SupportParam p;
    p.spacing = spacing;
    p.layerHeight = 0.1f;
    p.overhangAngle = 45.0f;
    p.structureParam.tipDiameter = 0.6f;
    return p;
}

// Takes only the first point of each path and keeps the order of the list, so the comparisons
// below also check the order in which contacts were appended. Each path must hold at least one
// point.
std::vector<IntPoint> positions(const std::vector<SupportPath>& paths)
{
    std::vector<IntPoint> out;
    for (const auto& p : paths)
        out.push_back(p.points.front().pt);
    return out;
}

} // namespace

// Each point sits in the middle of an equal stretch: 24,000 units at a spacing of 10,000 give two
// stretches of 12,000, hence points at 6,000 and 18,000. A line shorter than the spacing still
// gets one point, at its middle, 3,500 of 7,000.
TEST(PointRows, EvenStretchesAndSnapping)
{
    std::vector<SupportPath> out;
    EXPECT_EQ(SupportAddPointPath::addPathPoints({{0, 0}, {24000, 0}}, 10000, 50, out), 2);
    EXPECT_EQ(positions(out), (std::vector<IntPoint>{{6000, 0}, {18000, 0}}));
    out.clear();
    EXPECT_EQ(SupportAddPointPath::addPathPoints({{0, 0}, {0, 7000}}, 10000, 50, out), 1);
    EXPECT_EQ(positions(out), (std::vector<IntPoint>{{0, 3500}}));
    EXPECT_EQ(out[0].points[0].z, 0);

    // The position along the path counts vertices, so 1.0 is the second vertex, the corner. p and
    // pos are both updated by each call and carry into the next one, so these calls depend on
    // their order.
    const Path corner{{0, 0}, {10000, 0}, {10000, 10000}};
    IntPoint p(0, 0);
    float pos = 0.0f;
    // The step of 9,960 ends within the tolerance of 50 of the corner, so the point is moved onto
    // the corner and pos becomes exactly 1.0. The next step is therefore measured from the corner
    // and ends at 5,000, not 4,960.
    SupportAddPointPath::nextPoint(corner, p, pos, 9960, 50); // 40 before the vertex
    EXPECT_EQ(p, IntPoint(10000, 0));
    EXPECT_FLOAT_EQ(pos, 1.0f);
    SupportAddPointPath::nextPoint(corner, p, pos, 5000, 50);
    EXPECT_EQ(p, IntPoint(10000, 5000));
    // Never past the last vertex.
    SupportAddPointPath::nextPoint(corner, p, pos, 1e7, 50);
    EXPECT_EQ(p, IntPoint(10000, 10000));
    // A second long step from the end must leave the point there, so a caller that steps too often
    // gets the last vertex again.
    SupportAddPointPath::nextPoint(corner, p, pos, 1e7, 50);
    EXPECT_EQ(p, IntPoint(10000, 10000));
}

TEST(PointRows, CentreLinesClearTheirNeighbours)
{
    SupportAddPointPoly poly;
    poly.initVals(param(2.0f), 250, 50);
    support::support_add_info_t info;
    std::vector<SupportPath> out;
    // Two parallel lines 0.5 × spacing apart: the second gets nothing.
    const Paths lines{{{0, 0}, {100000, 0}}, {{0, 10000}, {100000, 10000}}};
    // The first line is 100,000 long at a spacing of 20,000, which makes five points. The count
    // returned and the tally in info must agree.
    const int n = poly.addThinPolysPoints(lines, 1.0f, info, out);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(info.thinCount, 5);
    for (const auto& q : positions(out))
        EXPECT_EQ(q.Y, 0);
    // A crossing line is cut at the first line's clearance; both pieces
    // get points, the second one appended last.
    out.clear();
    // A fresh tally is needed because the path count below covers this call alone: the first line
    // whole plus the two pieces of the crossing one make three.
    support::support_add_info_t info2;
    poly.addThinPolysPoints({{{0, 0}, {100000, 0}}, {{50000, -60000}, {50000, 60000}}}, 1.0f, info2, out);
    EXPECT_EQ(info2.thinPaths.size(), 3u);
    for (const auto& q : positions(out))
        EXPECT_TRUE(q.Y == 0 || std::llabs(q.Y) >= 15000) << q.X << " " << q.Y;

    // The search for a spacing ratio that gives 20 points. 30 points are too many, so the ratio
    // rises from 1.0 to 1.5; 15 are then too few, and it falls to 1.25, halfway between the two;
    // at exactly 20 it stays. The three calls share low and high, so they must run in this order.
    support::support_add_info_t tally;
    tally.thinCount = 30;
    float low = 1.0f, high = 1.0f;
    EXPECT_FLOAT_EQ(SupportAddPointPoly::estimateSpaceRatio(tally, 1.0f, low, high, 20), 1.5f);
    EXPECT_FLOAT_EQ(low, 1.0f);
    tally.thinCount = 15;
    EXPECT_FLOAT_EQ(SupportAddPointPoly::estimateSpaceRatio(tally, 1.5f, low, high, 20), 1.25f);
    tally.thinCount = 20;
    EXPECT_FLOAT_EQ(SupportAddPointPoly::estimateSpaceRatio(tally, 1.25f, low, high, 20), 1.25f);
}

// The centres lie at x = 500, 50,500 and 20,500. The first call sorts them by falling x, the
// second by rising x and the third by falling x again. The direction is remembered in the object,
// so one object has to serve all three calls, and sorted must be replaced each time rather than
// added to.
TEST(PointRows, CentreLineOrderAlternates)
{
    support::SupportAddPointOverhang o;
    o.initVals(param(), 250, 50);
    const Paths lines{{{0, 0}, {1000, 0}}, {{50000, 0}, {51000, 0}}, {{20000, 100}, {21000, 100}}};
    Paths sorted;
    o.sortByCentorid(lines, sorted);
    EXPECT_EQ(sorted, (Paths{lines[1], lines[2], lines[0]}));
    o.sortByCentorid(lines, sorted);
    EXPECT_EQ(sorted, (Paths{lines[0], lines[2], lines[1]}));
    o.sortByCentorid(lines, sorted);
    EXPECT_EQ(sorted, (Paths{lines[1], lines[2], lines[0]}));
}

TEST(PointRows, TractionSetsTheLineCount)
{
    // n1 rests on n0 and carries a covered overhang (a centre line); the
    // largest layer hanging on it is 0.2 or 0.3 point areas.
    for (const auto& c : {std::make_pair(0.2, 0), std::make_pair(0.3, 1)}) {
        // The graph is rebuilt for each pair. The first number is the hanging area as a share of
        // the point area, the second says whether points are expected: none at 0.2, some at 0.3.
        support::support_part_graph_t g;
        // The layers are sized before any references to nodes are taken, and each gets a single
        // node, so n0, n1 and n2 stay valid while the links between them are made.
        g.layers.resize(3);
        for (int l = 0; l < 3; ++l) {
            g.layers[static_cast<size_t>(l)].nodes.emplace_back();
            g.layers[static_cast<size_t>(l)].nodes.back().layer = l;
        }
        auto& n0 = g.layers[0].nodes.back();
        auto& n1 = g.layers[1].nodes.back();
        auto& n2 = g.layers[2].nodes.back();
        n1.polygons = {square(0, 0, 40000)};
        n1.lowerIntersections.emplace_back();
        n1.lowerIntersections.back().lower = &n0;
        n1.lowerIntersections.back().upper = &n1;
        n1.overhangs.emplace_back();
        n1.overhangs.back().lines = {{{0, 20000}, {40000, 20000}}};
        n2.lowerIntersections.emplace_back();
        // The intersection is held by n2, and n1 only points at the same object, so the traction
        // filled in through top further down is seen from both nodes.
        auto& top = n2.lowerIntersections.back();
        top.lower = &n1;
        top.upper = &n2;
        n1.upperIntersections.push_back(&top);
        support::SupportAddPoint stage;
        stage.initVals(param(2.0f), 250, 50, 0, {{0, 3}});
        // m_pointArea is read only after initVals has set it. The side is the root of the wanted
        // area, so the square covers 0.2 or 0.3 of a point area apart from the cut to whole units.
        const double side = std::sqrt(c.first * stage.m_pointArea);
        top.tractions[2] = {square(0, 0, static_cast<long long>(side))};
        std::vector<SupportPath> out;
        stage.addSupportPoints(g, out);
        if (c.second == 0) {
            EXPECT_TRUE(out.empty());
        } else {
            ASSERT_FALSE(out.empty());
            // The points belong to n1, so they lie on layer 1 and on its centre line at y =
            // 20,000.
            for (const auto& p : out) {
                EXPECT_EQ(p.points[0].z, 1);
                EXPECT_EQ(p.points[0].pt.Y, 20000);
                EXPECT_EQ(p.normal, bvmesh::Vector3()); // left for the normal stage
            }
        }
    }
}

// 1e14 / 10,000 is 1e10, well beyond the roughly 2.1e9 a signed 32-bit count can hold, so the
// count has to be limited before it is narrowed. The line is 4,000 long and the spacing 100 units,
// room for about 40 points; the test asks for at least 30.
TEST(PointRows, HugeCountsAtFineSpacingsAreClamped)
{
    // Nothing below the part: the traction value is 1e14, which over a point
    // area of 10,000 units² (spacing 0.01 mm) exceeds 32 bits. The centre
    // line still gets its points.
    support::support_part_graph_t g;
    g.layers.resize(2);
    g.layers[1].nodes.emplace_back();
    auto& n = g.layers[1].nodes.back();
    n.layer = 1;
    n.polygons = {square(0, 0, 4000)};
    n.overhangs.emplace_back();
    n.overhangs.back().lines = {{{0, 2000}, {4000, 2000}}};
    support::SupportAddPoint stage;
    stage.initVals(param(0.01f), 250, 50, 1, {{0, 2}});
    std::vector<SupportPath> out;
    stage.addSupportPoints(g, out);
    EXPECT_GE(out.size(), 30u);
}

TEST(PointRows, InheritedSupportOfAThinPartIsCapped)
{
    // A 1 mm part over a 10 mm supported area: the support it may pass on is
    // cut back to m_supportRatio times its own area (45.8 at a spacing of
    // 3.6 mm and a 0.6 mm tip), not to twice that.
    support::SupportAddPoint stage;
    stage.initVals(param(3.6f), 250, 50, 0, {{0, 3}});
    // The area of the round tip, π/4 × 6,000² or about 2.83e7 units². The ratio is the square of
    // the spacing over this area: 1.296e9 / 2.83e7 is about 45.8.
    const double tip = 0.7854 * 6000.0 * 6000.0;
    EXPECT_NEAR(stage.m_supportRatio, 36000.0 * 36000.0 / tip, 0.01);
    support::part_graph_node_t n;
    n.polygons = {square(0, 0, 10000)};
    // The supported square shares its centre with the part and has 100 times its area, 1e10
    // against 1e8, so it is far above the cap of about 4.58e9.
    n.supportedPolys = {square(-45000, -45000, 100000)};
    stage.limitThinNodeSupportPolys(n);
    const double limit = stage.m_supportRatio * 1e8;
    const double area = support_test::shoelace(n.supportedPolys);
    // The band is lopsided on purpose of the cap: at most 1% over it, but up to 10% under it, so
    // cutting back too much fails as well.
    EXPECT_LE(area, limit * 1.01);
    EXPECT_GE(area, limit * 0.9);
    // An area within the cap stays as it is.
    n.supportedPolys = {square(-20000, -20000, 50000)};
    stage.limitThinNodeSupportPolys(n);
    EXPECT_DOUBLE_EQ(support_test::shoelace(n.supportedPolys), 50000.0 * 50000.0);
}

TEST(SliceLayout, ProgressRangesOfTheStages)
{
    support::SupportLayoutProj proj;
    auto cb = [](int, void*) {};
    struct Case {
        bool earlier;
        int graph[2], old[2], traction[2], points[2];
    };
    // Each pair is the start and end of a stage within the overall range of 11 to 84. Without
    // earlier supports the second stage has no width, 37 to 37, and the traction stage starts at
    // 37 instead of 42. In both cases the last stage ends at 84.
    const Case cases[] = {{true, {11, 37}, {38, 42}, {42, 65}, {65, 84}},
                          {false, {11, 37}, {37, 37}, {37, 66}, {66, 84}}};
    for (const Case& c : cases) {
        // The same object is set up twice, so the second case also checks that no range from the
        // first remains.
        proj.setProgressCallback(cb, nullptr, 11, 84, c.earlier);
        EXPECT_EQ(proj.m_createGraph.m_progressStart, c.graph[0]);
        EXPECT_EQ(proj.m_createGraph.m_progressStart + proj.m_createGraph.m_progressSpan, c.graph[1]);
        EXPECT_EQ(proj.m_procOld.m_progressStart, c.old[0]);
        EXPECT_EQ(proj.m_procOld.m_progressStart + proj.m_procOld.m_progressSpan, c.old[1]);
        EXPECT_EQ(proj.m_traction.m_progressStart, c.traction[0]);
        EXPECT_EQ(proj.m_traction.m_progressStart + proj.m_traction.m_progressSpan, c.traction[1]);
        EXPECT_EQ(proj.m_addPoint.m_progressStart, c.points[0]);
        EXPECT_EQ(proj.m_addPoint.m_progressStart + proj.m_addPoint.m_progressSpan, c.points[1]);
    }
}

// ---------------------------------------------------------- whole layout

namespace {

// The position in the list is the layer number, so empty entries stand for the air under a raised
// model and must not be left out.
support::SliceData sliced(const std::vector<Paths>& layers)
{
    support::SliceData s;
    // Like the slicer, every layer lists every model, empty or not.
    for (const Paths& l : layers) {
        s.layers.emplace_back();
        support::ModelData m;
        m.modelIndex = 0;
        m.polygons = l;
        s.layers.back().models.push_back(m);
    }
    return s;
}

// The corners lie on the circle and the sides cut just inside it, by about 48 units for a radius
// of 40,000 with 64 corners. The first corner is not repeated at the end.
Path circle(double cx, double cy, double r, int n = 64)
{
    Path p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        p.emplace_back(std::llround(cx + r * std::cos(a)), std::llround(cy + r * std::sin(a)));
    }
    return p;
}

// Runs the layout on a new object each time, so nothing carries over between calls. minZ is the
// height in millimetres of the model's underside and has to fit the number of empty layers below
// it; the rest of the box is just roomy.
std::vector<SupportPath> layout(const support::SliceData& s, const support::SupportParam& p, float minZ)
{
    support::SupportLayoutProj proj;
    std::vector<SupportPath> out;
    bvmesh::AABB box(bvmesh::Vector3(-100, -100, minZ), bvmesh::Vector3(100, 100, 100));
    proj.makeLayout(s, p, {box}, out, {});
    return out;
}

// The shortest distance from q to the ring's outline, with the last corner joined back to the
// first. It has no sign, so it does not tell inside from outside.
double ringDist(const Path& ring, const IntPoint& q)
{
    double best = 1e18;
    for (size_t i = 0; i < ring.size(); ++i) {
        const IntPoint& a = ring[i];
        const IntPoint& b = ring[(i + 1) % ring.size()];
        const double ux = double(b.X - a.X), uy = double(b.Y - a.Y);
        const double wx = double(q.X - a.X), wy = double(q.Y - a.Y);
        double t = (wx * ux + wy * uy) / (ux * ux + uy * uy);
        // Keeps the foot of the perpendicular on the edge; without it a point past a corner would
        // be measured to the edge's endless line and come out too near.
        t = std::max(0.0, std::min(1.0, t));
        best = std::min(best, std::hypot(wx - t * ux, wy - t * uy));
    }
    return best;
}

// Every point of a layer reaching more than 0.75 × spacing beyond the layer
// below (in pieces over 1 mm²) has a contact within 1.5 × spacing at or
// below its layer; every contact lies in its layer's material.
void checkCoverage(const support::SliceData& s, const support::SupportParam& p, const std::vector<SupportPath>& pts)
{
    const long long spacing = std::llround(p.spacing * 10000.0);
    for (const auto& path : pts) {
        const int z = path.points[0].z;
        ASSERT_GE(z, 0);
        // The layer number is checked before it is used as an index below. A failed ASSERT leaves
        // only this function, and the calling test goes on.
        ASSERT_LT(z, static_cast<int>(s.layers.size()));
        ASSERT_FALSE(s.layers[static_cast<size_t>(z)].models[0].polygons.empty()) << z;
        EXPECT_EQ(path.id, 0);
        EXPECT_TRUE(Polygon::isPointInPolygons(s.layers[static_cast<size_t>(z)].models[0].polygons, path.points[0].pt))
            << z << " " << path.points[0].pt.X << " " << path.points[0].pt.Y;
    }
    // Counts the sampled places, so that a shape with no overhang at all cannot pass without
    // anything having been checked.
    int probed = 0;
    for (size_t l = 0; l < s.layers.size(); ++l) {
        if (s.layers[l].models[0].polygons.empty())
            continue;
        // Stays empty over an empty layer, so the whole of a raised model's first layer counts as
        // reaching beyond.
        Paths below;
        if (l > 0)
            Polygon::offset(s.layers[l - 1].models[0].polygons, static_cast<int>(0.75 * spacing), below);
        if (l == 0)
            continue; // standing on the platform
        Paths beyond;
        Polygon::difference(s.layers[l].models[0].polygons, below, beyond);
        Polygon::removeTinyPolygon(beyond, 100000000);
        if (beyond.empty())
            continue;
        const auto box = Polygon::aabb(beyond);
        // Samples every 0.25 mm over the bounding box and skips the places outside the overhanging
        // pieces.
        for (long long x = box.minX; x <= box.maxX; x += 2500) {
            for (long long y = box.minY; y <= box.maxY; y += 2500) {
                if (!Polygon::isPointInPolygons(beyond, IntPoint(x, y)))
                    continue;
                ++probed;
                // With no contact at or below the layer this stays huge and the check fails.
                // Contacts higher up are not counted, as they cannot hold this layer.
                double best = 1e18;
                for (const auto& path : pts)
                    if (path.points[0].z <= static_cast<int>(l))
                        best = std::min(best, std::hypot(double(path.points[0].pt.X - x),
                                                         double(path.points[0].pt.Y - y)));
                EXPECT_LE(best, 1.5 * spacing) << "layer " << l << " at " << x << " " << y;
            }
        }
    }
    EXPECT_GT(probed, 0);
}

} // namespace

// Three cases without contacts: no layers at all, layers without material, and a column whose
// layers are all alike and which starts on the platform.
TEST(SliceLayout, EmptyAndStandingModelsGetNothing)
{
    EXPECT_TRUE(layout(support::SliceData{}, param(), 0).empty());
    EXPECT_TRUE(layout(sliced(std::vector<Paths>(5)), param(), 0).empty());
    EXPECT_TRUE(layout(sliced(std::vector<Paths>(10, Paths{square(0, 0, 100000)})), param(), 0).empty());
}

TEST(SliceLayout, EndLayerOfTheBottomBand)
{
    support::SupportParam p = param();
    p.bottomSupport = true;
    p.bottomThickness = 2.0f;
    const auto s = sliced(std::vector<Paths>(30, Paths{square(0, 0, 10000)}));
    const bvmesh::AABB box(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(1, 1, 3));
    const auto ends = support::SupportLayoutProj::getEndLayerMap(s, p, {box});
    // The 2 mm band at 0.1 mm per layer ends at layer 20. With the band switched off the end is
    // the full 30 layers.
    EXPECT_EQ(ends, (std::map<int, int>{{0, 20}}));
    p.bottomSupport = false;
    EXPECT_EQ(support::SupportLayoutProj::getEndLayerMap(s, p, {box}), (std::map<int, int>{{0, 30}}));

    // A raised plate whose bottom lies above the band gets no points.
    std::vector<Paths> raised(25);
    // The plate fills layers 25 to 29, while the 0.5 mm band measured from a minZ of 0 reaches
    // only five layers up.
    for (int i = 0; i < 5; ++i)
        raised.push_back({square(0, 0, 100000)});
    p.bottomSupport = true;
    p.bottomThickness = 0.5f;
    EXPECT_TRUE(layout(sliced(raised), p, 0.0f).empty());
}

TEST(SliceLayout, RaisedPlateFirstRingHalfASpacingIn)
{
    std::vector<Paths> layers(5);
    for (int i = 0; i < 3; ++i)
        layers.push_back({square(0, 0, 200000)});
    const auto s = sliced(layers);
    const auto p = param(2.0f);
    // Five empty layers of 0.1 mm put the underside at 0.5 mm.
    const auto pts = layout(s, p, 0.5f);
    ASSERT_FALSE(pts.empty());
    double nearest = 1e18;
    for (const auto& path : pts) {
        // The layers above are the same square as layer 5, so none of them reaches out and every
        // contact belongs to layer 5. After the whole layout the normals are set, here straight
        // down.
        EXPECT_EQ(path.points[0].z, 5);
        EXPECT_EQ(path.normal, bvmesh::Vector3::negativeUnitZ);
        const double d = ringDist(square(0, 0, 200000), path.points[0].pt);
        // Half the 2 mm spacing is 10,000 units, with 500 allowed either way. No contact may be
        // nearer the edge than that, and the nearest one must not be much farther in, so an outer
        // ring that is missing fails too.
        EXPECT_GE(d, 10000 - 500);
        nearest = std::min(nearest, d);
    }
    EXPECT_NEAR(nearest, 10000, 500);
    checkCoverage(s, p, pts);
}

TEST(SliceLayout, CoverageOfTStackAndSphere)
{
    // A 4 mm stem under a 20 × 4 mm bar.
    std::vector<Paths> t;
    for (int i = 0; i < 20; ++i)
        t.push_back({square(80000, 80000, 40000)});
    for (int i = 0; i < 10; ++i)
        t.push_back({{{0, 80000}, {200000, 80000}, {200000, 120000}, {0, 120000}}});
    const auto ts = sliced(t);
    const auto tp = layout(ts, param(2.0f), 0.0f);
    EXPECT_FALSE(tp.empty());
    checkCoverage(ts, param(2.0f), tp);

    // A sphere of radius 4 mm centred 6 mm up.
    std::vector<Paths> sphere;
    for (int i = 0; i < 100; ++i) {
        const double z = i * 0.1, dz = z - 6.0;
        // Layers that miss the sphere are added empty to keep layer numbers in step with height,
        // and the test keeps the root below from going negative. The first layer with material is
        // 21, where dz is -3.9 and the radius about 0.89 mm.
        if (std::fabs(dz) >= 4.0) {
            sphere.emplace_back();
            continue;
        }
        sphere.push_back({circle(100000, 100000, std::sqrt(16.0 - dz * dz) * 10000)});
    }
    const auto ss = sliced(sphere);
    const auto sp = layout(ss, param(2.0f), 2.0f);
    EXPECT_FALSE(sp.empty());
    checkCoverage(ss, param(2.0f), sp);
    // Two runs agree.
    const auto again = layout(ss, param(2.0f), 2.0f);
    // The sizes must match before the lists are compared by index. The order has to agree as well
    // as the positions.
    ASSERT_EQ(again.size(), sp.size());
    for (size_t i = 0; i < sp.size(); ++i) {
        EXPECT_EQ(again[i].points[0].pt, sp[i].points[0].pt);
        EXPECT_EQ(again[i].points[0].z, sp[i].points[0].z);
    }
}
