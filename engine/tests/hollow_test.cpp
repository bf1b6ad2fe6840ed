// Hollowing with honeycomb infill and the honeycomb filling of holes that open
// downward: the cell geometry, the stages on hand-built layer stacks, and the
// program end to end on generated meshes.

#include "BottomHoleInfill.h"
#include "HexaMask.h"
#include "Infill.h"
#include "SliceData.h"
#include "support/ExportFixtures.h"
#include "support/JobFiles.h"
#include "support/PolygonFixtures.h"
#include "support/ProgramRunner.h"
#include "support/StlSolids.h"
#include "support/SvgLayers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clipper.hpp>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace bvslicer;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using exportfix::stack;
using polyfix::filledArea;
using polyfix::hole;
using polyfix::rect;
using polyfix::square;

namespace {

// ---- measures written independently of the engine's polygon toolkit ----

Paths clip(const Paths& a, const Paths& b, ClipperLib::ClipType type)
{
    ClipperLib::Clipper c;
    c.AddPaths(a, ClipperLib::ptSubject, true);
    c.AddPaths(b, ClipperLib::ptClip, true);
    Paths out;
    c.Execute(type, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    return out;
}

// Area of what lies in one set and not the other.
double xorArea(const Paths& a, const Paths& b)
{
    return filledArea(clip(a, b, ClipperLib::ctXor));
}

Paths translated(Paths paths, long long dx, long long dy)
{
    for (Path& p : paths)
        for (IntPoint& pt : p)
            pt.X += dx, pt.Y += dy;
    return paths;
}

// Even-odd containment of a point (µm).
bool filledAt(const Paths& paths, double x, double y)
{
    bool inside = false;
    for (const Path& p : paths)
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double xi = double(p[i].X), yi = double(p[i].Y);
            const double xj = double(p[j].X), yj = double(p[j].Y);
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
    return inside;
}

// Wall fraction an infinite honeycomb of this mask has: one lattice period
// (2 columns by 1 row) holds two cells.
double latticeWallFraction(const HexaMask& mask)
{
    const double cell = std::fabs(ClipperLib::Area(mask.baseHexagon()));
    return 1.0 - 2.0 * cell / (2.0 * mask.columnPitch() * double(mask.rowPitch()));
}

// ---- hand-built layer stacks ----

const Paths& outlineOf(const slice_data_t& data, int layer, size_t volume, size_t part = 0)
{
    return data.layers.at(layer).volumes.at(volume).parts.at(part).polygons.at(polyOutline);
}

slicer_config_t infillConfig()
{
    slicer_config_t c;
    c.precision = 0.01f;
    c.layerHeight = 0.1f;
    c.infill.enable = true;
    c.infill.topSolidCnt = 3;
    c.infill.bottomSolidCnt = 4;
    c.infill.shellThickness = 2.0f;
    c.infill.infillThickness = 0.3f;
    c.infill.density = 0.2f;
    c.infill.zPrecision = 0.1f;
    return c;
}

const double kSquare20 = 400.0e6; // µm², a 20 mm square

} // namespace

// ---------------------------------------------------------------- HexaMask

TEST(HexaMask, KnownCellGeometry)
{
    struct Case {
        float density;
        int wall;
        int64_t side, halfHeight;
        int columnPitch, rowPitch;
    } cases[] = {
        {0.2f, 1000, 4891, 4235, 8202, 9470},
        {0.5f, 1000, 1394, 1207, 2957, 3414},
        {0.2f, 300, 1467, 1270, 2460, 2840},
        {1.0f, 1000, 0, 0, 866, 1000}, // walls everywhere: cells of no area
    };
    for (const Case& c : cases) {
        HexaMask mask;
        mask.init_vals(c.wall, c.density);
        SCOPED_TRACE(testing::Message() << "density " << c.density << " wall " << c.wall);
        ASSERT_TRUE(mask.usable());
        EXPECT_EQ(mask.side(), c.side);
        EXPECT_EQ(mask.halfHeight(), c.halfHeight);
        EXPECT_EQ(mask.columnPitch(), c.columnPitch);
        EXPECT_EQ(mask.rowPitch(), c.rowPitch);
        const int64_t s = c.side, h = c.halfHeight, s2 = c.side / 2;
        const Path expected = {{-s, 0}, {-s2, -h}, {s2, -h}, {s, 0}, {s2, h}, {-s2, h}};
        EXPECT_EQ(mask.baseHexagon(), expected);
    }

    // A density of 1 leaves the cells without area: they cut nothing.
    HexaMask solid;
    solid.init_vals(1000, 1.0f);
    EXPECT_TRUE(solid.get_hexa_mask({square(0, 0, 10000)}, {0, 0}).empty());
}

// Settings that would make the cells endless or the arithmetic divide by zero
// or overflow give a mask without cells instead.
TEST(HexaMask, DegenerateSettingsGiveNoCells)
{
    struct Case {
        float density;
        int wall;
    } cases[] = {
        {0.0f, 1000},
        {0.0005f, 1000},
        {-0.5f, 1000},
        {std::numeric_limits<float>::quiet_NaN(), 1000},
        {std::numeric_limits<float>::infinity(), 1000},
        {0.5f, 0},
        {0.5f, -300},
        {1.0f, 1},                // pitches would round to 0
        {0.002f, INT_MAX},        // a side beyond any platform
    };
    for (const Case& c : cases) {
        HexaMask mask;
        mask.init_vals(c.wall, c.density);
        SCOPED_TRACE(testing::Message() << "density " << c.density << " wall " << c.wall);
        EXPECT_FALSE(mask.usable());
        EXPECT_TRUE(mask.get_hexa_mask({square(0, 0, 10000)}, {0, 0}).empty());
    }
}

// The cells never overlap, every point of the region's box is either in a
// cell or in a wall of at most the wall thickness, and the walls take the
// density's share of any whole number of lattice periods.
TEST(HexaMask, GridCoversBoxWithDisjointCells)
{
    HexaMask mask;
    mask.init_vals(300, 0.2f);
    const int p = mask.columnPitch(), q = mask.rowPitch();
    EXPECT_NEAR(latticeWallFraction(mask), 0.2, 0.002);

    const IntPoint centre(1234, -5678);
    // Regions on both sides of the centre, so divisions of negative numbers
    // decide the first and last columns and rows.
    const Paths regions[] = {
        {rect(-20000, -15000, 17000, 9000)},
        {rect(3000, 4000, 11000, 23000)},
        {rect(-31000, -27000, -26000, -21000)},
        {square(centre.X, centre.Y, 10)},
    };
    for (const Paths& region : regions) {
        const Paths cells = mask.get_hexa_mask(region, centre);
        ASSERT_FALSE(cells.empty());
        double sum = 0;
        for (const Path& c : cells)
            sum += ClipperLib::Area(c);
        // Non-zero union: overlapping cells would make it smaller than the sum.
        ClipperLib::Clipper u;
        u.AddPaths(cells, ClipperLib::ptSubject, true);
        Paths unioned;
        u.Execute(ClipperLib::ctUnion, unioned, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        double unionArea = 0;
        for (const Path& c : unioned)
            unionArea += ClipperLib::Area(c);
        EXPECT_NEAR(unionArea, sum, sum * 1e-9);

        // A wall point is at most wall/√3 from the nearest cell.
        ClipperLib::ClipperOffset grow;
        grow.AddPaths(cells, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        Paths grown;
        grow.Execute(grown, 0.6 * 300);
        ClipperLib::Clipper d;
        d.AddPaths(region, ClipperLib::ptSubject, true);
        d.AddPaths(grown, ClipperLib::ptClip, true);
        Paths uncovered;
        d.Execute(ClipperLib::ctDifference, uncovered, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        EXPECT_TRUE(uncovered.empty()) << "region left uncovered";
    }

    // Over 2 x 4 periods anywhere the walls take exactly the lattice share.
    const Paths window = {rect(-3000, -2000, -3000 + 4 * p, -2000 + 4 * q)};
    const Paths cells = mask.get_hexa_mask(window, centre);
    const double hollow = filledArea(clip(window, cells, ClipperLib::ctIntersection));
    EXPECT_NEAR(1.0 - hollow / filledArea(window), latticeWallFraction(mask), 5e-4);

    // The cells of a small region are cells of a larger one: layers stay aligned.
    const Paths small = mask.get_hexa_mask({square(2000, 1000, 3000)}, centre);
    const Paths large = mask.get_hexa_mask({square(0, 0, 20000)}, centre);
    std::set<std::pair<long long, long long>> largeFirst;
    for (const Path& c : large)
        largeFirst.insert({c[0].X, c[0].Y});
    for (const Path& c : small)
        EXPECT_TRUE(largeFirst.count({c[0].X, c[0].Y})) << c[0].X << "," << c[0].Y;

    EXPECT_TRUE(mask.get_hexa_mask({}, centre).empty());
}

// ---------------------------------------------------------------- Infill

// Which layers of which models are hollowed: skins over bottom and under top
// surfaces, the top of the stack, and hollowing down to the platform.
TEST(Infill, SkinsAndPlatformContact)
{
    // Volumes (20 mm squares side by side unless noted), model layers 0..29:
    //  0: layers 0..29   1: layers 0..2   2: layers 0..19   3: layers 10..29
    //  4: a 3 mm wide bar over all layers, thinner than two shells
    //  5: layers 0..5, its top within the top skin of every layer the
    //     platform rule reaches (layers 0..3)
    const std::vector<volume_type_t> types(6, volumeGeneral);
    auto outline = [](size_t v, int l) -> Paths {
        const long long x = static_cast<long long>(v) * 30000;
        switch (v) {
        case 1: return l <= 2 ? Paths{square(x, 0, 10000)} : Paths{};
        case 2: return l <= 19 ? Paths{square(x, 0, 10000)} : Paths{};
        case 5: return l <= 5 ? Paths{square(x, 0, 10000)} : Paths{};
        case 3: return l >= 10 ? Paths{square(x, 0, 10000)} : Paths{};
        case 4: return {rect(x - 1500, -10000, x + 1500, 10000)};
        default: return {square(x, 0, 10000)};
        }
    };
    struct Range {
        int first, last; // hollow layers, inclusive; first > last for none
    };
    struct Case {
        bool touch;
        Range expected[6];
    } cases[] = {
        // Top skin: topSolidCnt layers at the top of the stack, topSolidCnt - 1
        // under a model's own top; bottom skin: bottomSolidCnt layers.
        {false, {{4, 26}, {1, 0}, {4, 17}, {14, 26}, {1, 0}, {1, 0}}},
        // Down to the platform, and in the first bottomSolidCnt layers not even
        // the top skin is kept: layer 3 of volume 5 is hollow, layer 4 (the
        // first the rule does not reach) has its top skin.
        {true, {{0, 26}, {0, 2}, {0, 17}, {14, 26}, {1, 0}, {0, 3}}},
    };
    for (const Case& c : cases) {
        slicer_config_t config = infillConfig();
        config.infill.hollowTouchPlat = c.touch;
        slice_data_t data = stack(30, types, outline, config);
        Infill().doCraft(data);
        for (size_t v = 0; v < types.size(); ++v) {
            for (int l = 0; l < 30; ++l) {
                const auto& parts = data.layers[l].volumes[v].parts;
                if (parts.empty())
                    continue;
                const double full = filledArea(outline(v, l));
                const bool hollow = filledArea(outlineOf(data, l, v)) < 0.9 * full;
                const bool expected = l >= c.expected[v].first && l <= c.expected[v].last;
                EXPECT_EQ(hollow, expected) << "touch " << c.touch << " volume " << v << " layer " << l;
            }
        }
        // The bar keeps no interior; the squares keep theirs, shrunk by the shell.
        EXPECT_EQ(data.layers[5].volumes[4].parts[0].polygons.count(polyInterior), 0u);
        EXPECT_NEAR(filledArea(data.layers[5].volumes[0].parts[0].polygons.at(polyInterior)), 256.0e6, 1e3);
    }
}

// Honeycomb cells are centred on each model's own interior and stand straight
// above each other; the shell stays solid.
TEST(Infill, HoneycombPerModelAlignedThroughLayers)
{
    const std::vector<volume_type_t> types = {volumeGeneral, volumeDentalDie, volumePostSupport};
    auto outline = [](size_t v, int) -> Paths {
        if (v == 0)
            return {square(-15000, 0, 10000)};
        if (v == 1)
            return {square(15000, 5000, 10000)};
        return {square(0, 40000, 10000)};
    };
    slice_data_t data = stack(20, types, outline, infillConfig());
    Infill().doCraft(data);

    const Paths& a = outlineOf(data, 10, 0);
    const Paths& b = outlineOf(data, 10, 1);
    EXPECT_GT(a.size(), 10u);
    EXPECT_LT(xorArea(translated(a, 30000, 5000), b), 1e3);
    EXPECT_LT(xorArea(outlineOf(data, 6, 0), outlineOf(data, 14, 0)), 1e3);

    // Shell band solid, a cell centre hollow.
    for (const IntPoint& pt : {IntPoint(-15000 + 9000, 0), IntPoint(-15000 - 9000, 0), IntPoint(-15000, 9000)})
        EXPECT_TRUE(filledAt(a, double(pt.X), double(pt.Y)));
    EXPECT_FALSE(filledAt(a, -15000, 0)); // the centre of the middle cell
    // The support is not a model: untouched.
    EXPECT_EQ(outlineOf(data, 10, 2), Paths{square(0, 40000, 10000)});
}

TEST(Infill, DensityLimits)
{
    auto outline = [](size_t, int) -> Paths { return {square(0, 0, 10000)}; };
    struct Case {
        float density;
        double middleArea; // µm² of layer 10, -1 for "untouched"
        size_t contours;
    } cases[] = {
        {0.0f, kSquare20 - 256.0e6, 2},   // plain cavity with shell and skins
        {0.001f, kSquare20 - 256.0e6, 2},
        {0.996f, -1, 1},                  // nothing worth hollowing
        {1.0f, -1, 1},
    };
    for (const Case& c : cases) {
        slicer_config_t config = infillConfig();
        config.infill.density = c.density;
        slice_data_t data = stack(20, {volumeGeneral}, outline, config);
        Infill().doCraft(data);
        SCOPED_TRACE(testing::Message() << "density " << c.density);
        if (c.middleArea < 0) {
            EXPECT_EQ(outlineOf(data, 10, 0), Paths{square(0, 0, 10000)});
            EXPECT_EQ(data.layers[10].volumes[0].parts[0].polygons.count(polyInterior), 0u);
            continue;
        }
        EXPECT_NEAR(filledArea(outlineOf(data, 10, 0)), c.middleArea, 1e4);
        EXPECT_EQ(outlineOf(data, 10, 0).size(), c.contours);
        EXPECT_NEAR(filledArea(outlineOf(data, 2, 0)), kSquare20, 1e3);
    }

    // Switched off: nothing happens at all.
    slicer_config_t off = infillConfig();
    off.infill.enable = false;
    slice_data_t data = stack(20, {volumeGeneral}, outline, off);
    Infill().doCraft(data);
    EXPECT_EQ(data.layers[10].volumes[0].parts[0].polygons.count(polyInterior), 0u);
}

// A layer height of 0 (only possible in-process, past the clamps) must not
// divide into an endless skin step: every layer is sampled.
TEST(Infill, ZeroLayerHeightSamplesEveryLayer)
{
    auto outline = [](size_t, int l) -> Paths { return l < 15 ? Paths{square(0, 0, 10000)} : Paths{}; };
    slicer_config_t config = infillConfig();
    slice_data_t reference = stack(20, {volumeGeneral}, outline, config);
    Infill().doCraft(reference);
    config.layerHeight = 0.0f;
    slice_data_t data = stack(20, {volumeGeneral}, outline, config);
    Infill().doCraft(data);
    for (int l = 0; l < 15; ++l)
        EXPECT_LT(xorArea(outlineOf(data, l, 0), outlineOf(reference, l, 0)), 1e3) << "layer " << l;
}

TEST(Infill, PartWithoutOutlineFailsTheRun)
{
    slice_data_t data = stack(10, {volumeGeneral}, [](size_t, int) -> Paths { return {square(0, 0, 10000)}; },
                              infillConfig());
    data.layers[3].volumes[0].parts[0].polygons.clear();
    EXPECT_THROW(Infill().doCraft(data), std::out_of_range);
}

// ---------------------------------------------------------------- BottomHoleInfill

namespace {

slicer_config_t bottomHoleConfig(int layerCnt, float density)
{
    slicer_config_t c;
    c.bottomHoleInfill.enable = true;
    c.bottomHoleInfill.layerCnt = layerCnt;
    c.bottomHoleInfill.infillThickness = 1.0f;
    c.bottomHoleInfill.density = density;
    return c;
}

// 20 mm square with an 8 mm square hole.
Paths holedSquare(long long cx = 0)
{
    return {square(cx, 0, 10000), hole(cx, 0, 4000)};
}

const double kHoled = kSquare20 - 64.0e6;

} // namespace

// A channel open at the bottom is closed by a honeycomb for layerCnt layers,
// the cells aligned from layer to layer, and then opens again.
TEST(BottomHoleInfill, ChannelGetsAlignedHoneycomb)
{
    slice_data_t data = stack(8, {volumeGeneral}, [](size_t, int) { return holedSquare(); },
                              bottomHoleConfig(3, 0.5f));
    BottomHoleInfill().doCraft(data);
    for (int l = 0; l < 8; ++l) {
        const Paths& o = outlineOf(data, l, 0);
        const double area = filledArea(o);
        if (l < 3) {
            // The hole's walls take roughly the density's share of it.
            const double walls = (area - kHoled) / 64.0e6;
            EXPECT_GT(walls, 0.3) << "layer " << l;
            EXPECT_LT(walls, 0.8) << "layer " << l;
            EXPECT_GT(o.size(), 4u) << "layer " << l;
            EXPECT_TRUE(filledAt(o, 9000, 0)); // the model itself unchanged
            EXPECT_LT(xorArea(o, outlineOf(data, 0, 0)), 1e3) << "layer " << l;
        } else {
            EXPECT_NEAR(area, kHoled, 1e3) << "layer " << l;
            EXPECT_EQ(o.size(), 2u) << "layer " << l;
        }
    }
}

TEST(BottomHoleInfill, WhichHolesAreFilled)
{
    const Path tiny = hole(0, 0, 200); // 0.16 mm²
    struct Case {
        const char* what;
        float density;
        std::vector<volume_type_t> types;
        std::function<Paths(size_t, int)> outline;
        size_t volume;        // the volume checked
        std::vector<double> areas; // expected area per layer, µm²
    } cases[] = {
        {"a hole under 0.25 mm² stays open", 0.5f, {volumeGeneral},
         [&](size_t, int) { return Paths{square(0, 0, 10000), tiny}; }, 0,
         {kSquare20 - 0.16e6, kSquare20 - 0.16e6}},
        {"a hole over material stays open", 0.5f, {volumeGeneral},
         [](size_t, int l) { return l == 0 ? Paths{square(0, 0, 10000)} : holedSquare(); }, 0,
         {kSquare20, kHoled, kHoled}},
        {"density 1 fills the hole solid", 1.0f, {volumeGeneral},
         [](size_t, int) { return holedSquare(); }, 0, {kSquare20, kHoled, kHoled}}, // then it lies over material
        {"density 0 leaves the hole open", 0.0f, {volumeGeneral},
         [](size_t, int) { return holedSquare(); }, 0, {kHoled, kHoled, kHoled}},
        {"a model after a support is still treated", 1.0f, {volumePostSupport, volumeDentalDie},
         [](size_t v, int) { return v == 0 ? Paths{square(40000, 0, 1000)} : holedSquare(); }, 1,
         {kSquare20, kHoled, kHoled}},
        {"a support is untouched", 1.0f, {volumePostSupport, volumeGeneral},
         [](size_t v, int) { return v == 0 ? holedSquare() : Paths{square(40000, 0, 5000)}; }, 0,
         {kHoled, kHoled, kHoled}},
        {"a make-hole volume is untouched", 1.0f, {volumeGeneral, volumeMakeHole},
         [](size_t v, int) { return v == 1 ? holedSquare(40000) : Paths{square(0, 0, 5000)}; }, 1,
         {kHoled, kHoled, kHoled}},
        {"counting starts at the model's first layer", 1.0f, {volumeGeneral, volumeGeneral},
         [](size_t v, int l) { return v == 0 ? Paths{square(40000, 0, 5000)} : l >= 1 ? holedSquare() : Paths{}; },
         1, {-1, kSquare20, kHoled}},
    };
    for (const Case& c : cases) {
        const int n = int(c.areas.size());
        slice_data_t data = stack(n, c.types, c.outline, bottomHoleConfig(1, c.density));
        BottomHoleInfill().doCraft(data);
        for (int l = 0; l < n; ++l) {
            if (c.areas[l] < 0)
                continue;
            EXPECT_NEAR(filledArea(outlineOf(data, l, c.volume)), c.areas[l], 1e3) << c.what << ", layer " << l;
        }
    }
}

TEST(BottomHoleInfill, CoveredMeansUnderQuarterSquareMillimetreOpen)
{
    const Paths below = {square(0, 0, 5000)};
    // A 2 mm square hole sticking out of `below` by `out` µm on one side.
    auto holeOut = [](long long out) { return rect(5000 - 2000 + out, -1000, 5000 + out, 1000); };
    EXPECT_TRUE(BottomHoleInfill::is_covered(below, holeOut(0)));
    EXPECT_TRUE(BottomHoleInfill::is_covered(below, holeOut(124)));  // 0.248 mm² open
    EXPECT_FALSE(BottomHoleInfill::is_covered(below, holeOut(125))); // 0.25 mm² open
    EXPECT_FALSE(BottomHoleInfill::is_covered({}, holeOut(0)));
}

// ---------------------------------------------------------------- end to end

namespace {

using stlfix::Vec3;

// Side walls over a ring counter-clockwise from above; inward for a pocket.
void walls(stlfix::Mesh& mesh, const std::array<Vec3, 4>& ring, float z0, float z1, bool inward)
{
    for (int k = 0; k < 4; ++k) {
        Vec3 p = ring[k], q = ring[(k + 1) % 4];
        if (inward)
            std::swap(p, q);
        mesh.quad({p.x, p.y, z0}, {q.x, q.y, z0}, {q.x, q.y, z1}, {p.x, p.y, z1});
    }
}

// A block of side 2a and height h centred on the platform, with a square
// pocket of side 2b and depth d open at its bottom.
stlfix::Mesh pocketBlock(float a, float h, float b, float d)
{
    stlfix::Mesh mesh;
    const std::array<Vec3, 4> outer = {{{-a, -a, 0}, {a, -a, 0}, {a, a, 0}, {-a, a, 0}}};
    const std::array<Vec3, 4> inner = {{{-b, -b, 0}, {b, -b, 0}, {b, b, 0}, {-b, b, 0}}};
    walls(mesh, outer, 0, h, false);
    walls(mesh, inner, 0, d, true);
    mesh.quad({-a, -a, h}, {a, -a, h}, {a, a, h}, {-a, a, h});
    mesh.quad({-b, -b, d}, {-b, b, d}, {b, b, d}, {b, -b, d});
    for (int k = 0; k < 4; ++k) {
        const Vec3 o0 = outer[k], o1 = outer[(k + 1) % 4], i0 = inner[k], i1 = inner[(k + 1) % 4];
        mesh.quad(o0, i0, i1, o1); // bottom ring, facing down
    }
    return mesh;
}

class HollowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = ::testing::TempDir() + "hollow-" + info->name() + "/";
        mkdir(m_dir.c_str(), 0755);
    }

    // Slices the mesh with the configuration into an SVG and returns its layers.
    std::vector<Paths> slice(const stlfix::Mesh& mesh, const slicer_config_t& config)
    {
        const std::string stl = m_dir + "model.stl", cfg = m_dir + "slice.cfg", svg = m_dir + "out.svg";
        mesh.write(stl);
        jobfix::writeConfig(cfg, config);
        std::remove(svg.c_str());
        const int rc =
            runfix::runSlicer({"--config", cfg, "--model", "file:" + stl + "*type:general*format:stl", "--svg", svg})
                .exitCode;
        EXPECT_EQ(rc, 0);
        std::vector<Paths> layers;
        for (const svgread::SvgLayer& layer : svgread::readSvgLayers(svg))
            layers.push_back(layer.contours);
        return layers;
    }

    std::string m_dir;
};

} // namespace

TEST_F(HollowRun, CubeKeepsSkinsAndShellAroundHoneycomb)
{
    stlfix::Mesh cube;
    cube.box(-10, -10, 0, 10, 10, 20);
    slicer_config_t config = infillConfig();
    config.layerHeight = 0.2f;
    config.infill.zPrecision = 0.2f;
    config.infill.bottomSolidCnt = 8;
    config.infill.topSolidCnt = 5;

    HexaMask mask;
    mask.init_vals(300, 0.2f);
    const long long p = mask.columnPitch(), q = mask.rowPitch();
    const Paths window = {rect(-2 * p, -2 * q, 2 * p, 2 * q)}; // 4 x 4 lattice periods

    for (bool touch : {false, true}) {
        config.infill.hollowTouchPlat = touch;
        const std::vector<Paths> layers = slice(cube, config);
        ASSERT_EQ(layers.size(), 100u);
        const int firstHollow = touch ? 0 : 8;
        for (int l = 0; l < 100; ++l) {
            SCOPED_TRACE(testing::Message() << "touch " << touch << " layer " << l);
            const Paths& layer = layers[l];
            if (l < firstHollow || l >= 95) {
                EXPECT_NEAR(filledArea(layer), kSquare20, 1e4);
                continue;
            }
            // Shell of 2 mm all round.
            for (const auto& pt : {std::make_pair(9000, 0), std::make_pair(-9000, 0), std::make_pair(0, 9000),
                                   std::make_pair(0, -9000), std::make_pair(8500, 8500)})
                EXPECT_TRUE(filledAt(layer, pt.first, pt.second));
            // Honeycomb walls take the density's share of the interior.
            const double solid = filledArea(clip(layer, window, ClipperLib::ctIntersection));
            EXPECT_NEAR(solid / filledArea(window), 0.2, 0.005);
            EXPECT_NEAR(solid / filledArea(window), latticeWallFraction(mask), 0.001);
        }
    }
}

TEST_F(HollowRun, BlindHoleOpenAtBottomGetsHoneycomb)
{
    const stlfix::Mesh block = pocketBlock(10, 4, 4, 2); // 20 mm block 4 mm high, 8 mm pocket 2 mm deep
    slicer_config_t config;
    config.layerHeight = 0.2f;
    config.precision = 0.01f;
    config.bottomHoleInfill.enable = true;
    config.bottomHoleInfill.layerCnt = 4;
    config.bottomHoleInfill.infillThickness = 0.5f;
    config.bottomHoleInfill.density = 0.3f;

    const std::vector<Paths> layers = slice(block, config);
    ASSERT_EQ(layers.size(), 20u);
    for (int l = 0; l < 20; ++l) {
        SCOPED_TRACE(testing::Message() << "layer " << l);
        const double area = filledArea(layers[l]);
        if (l < 4) {
            // Honeycomb in the pocket, the same in every one of these layers.
            EXPECT_GT(area, kHoled + 0.1 * 64.0e6);
            EXPECT_LT(area, kSquare20 - 0.4 * 64.0e6);
            EXPECT_LT(xorArea(layers[l], layers[0]), 1e4);
        } else if (l < 10) {
            EXPECT_NEAR(area, kHoled, 1e4);
        } else {
            EXPECT_NEAR(area, kSquare20, 1e4);
        }
    }
}
