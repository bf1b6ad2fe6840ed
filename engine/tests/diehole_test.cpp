// Die holes of dental-die models: which holes are found and linked through
// the layers, the open outlines of notched holes, the trimming of outline
// pieces, the area-to-offset table and the offsets the stage applies.
// Fixtures are layer stacks built in code (µm): a 10 mm block with holes,
// slots and notches.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "BoostGeo.h"
#include "DieHole.h"
#include "DieHoleDetect.h"
#include "DieHoleFun.h"
#include "DieHoleInfo.h"
#include "DieHoleOutline.h"
#include "DieHoleOutlineTrim.h"
#include "OptParser.h"
#include "Polygon.h"
#include "support/ExportFixtures.h"
#include "support/PolygonFixtures.h"

using namespace bvslicer;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using polyfix::holeRect;
using polyfix::lineLength;
using polyfix::rect;
using polyfix::totalShoelace;

namespace {

const Path kBlock = rect(-5000, -5000, 5000, 5000);

// The block with a slot from x0..x1, y0 up through its top edge: one outer
// contour, counter-clockwise.
Path notchedBlock(long long x0, long long x1, long long y0)
{
    return { { -5000, -5000 }, { 5000, -5000 }, { 5000, 5000 }, { x1, 5000 },
             { x1, y0 },       { x0, y0 },      { x0, 5000 },   { -5000, 5000 } };
}

// One dental-die volume with one part per layer, bottom layer first.
slice_data_t dieJob(const std::vector<Paths>& layers)
{
    slice_data_t job;
    for (size_t i = 0; i < layers.size(); ++i) {
        job.layers.push_back(exportfix::layer(180, { exportfix::volume(volumeDentalDie, layers[i]) }));
        job.layers.back().z = int(i) * 180 + 90;
    }
    return job;
}

die_hole_data_t detect(const slice_data_t& job, Paths* footprint = nullptr)
{
    DieHoleDetect detector;
    detector.init_vals(job.config, craftDieHole, "dieHole");
    die_hole_data_t data;
    Paths ignored;
    detector.detect_die_holes(job, 0, data, footprint ? *footprint : ignored, 0.0f, 1.0f);
    return data;
}

// Detection followed by the open outlines of layers 1 and up, as the stage
// runs them.
die_hole_data_t detectWithOutlines(const slice_data_t& job)
{
    die_hole_data_t data = detect(job);
    DieHoleOutline builder;
    builder.init_vals(job.config);
    for (size_t i = 1; i < job.layers.size(); ++i)
        builder.get_layer_incomplete_holes_linestrs(job.layers[i], 0, int(i), data);
    return data;
}

IntPoint centroid(const Path& ring)
{
    double sx = 0, sy = 0;
    for (const IntPoint& p : ring) {
        sx += double(p.X);
        sy += double(p.Y);
    }
    return IntPoint(ClipperLib::cInt(sx / double(ring.size())), ClipperLib::cInt(sy / double(ring.size())));
}

// Distance from p to the nearest segment of an open line.
double distToLine(const IntPoint& p, const Path& line)
{
    double best = 1e300;
    for (size_t k = 0; k + 1 < line.size(); ++k) {
        const double ax = double(line[k].X), ay = double(line[k].Y);
        const double bx = double(line[k + 1].X), by = double(line[k + 1].Y);
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((double(p.X) - ax) * dx + (double(p.Y) - ay) * dy) / len2 : 0.0;
        t = std::max(0.0, std::min(1.0, t));
        best = std::min(best, std::hypot(double(p.X) - (ax + t * dx), double(p.Y) - (ay + t * dy)));
    }
    return best;
}

double outlineArea(const slice_data_t& job, size_t layer, size_t volume = 0)
{
    double sum = 0;
    for (const part_data_t& part : job.layers[layer].volumes[volume].parts)
        sum += totalShoelace(part.polygons.at(polyOutline));
    return sum;
}

// Area of a square hole of side s widened by d with round outer corners.
// The corners' arcs are polygons within the offset's arc tolerance: the
// area lies between the true arcs and single chamfers (d² / 2 off the sharp
// corner each); this is the middle of that range...
double widened(double s, double d)
{
    const double sharp = (s + 2 * d) * (s + 2 * d);
    return sharp - ((4 - M_PI) * d * d + 2 * d * d) / 2;
}

// ...and this its half-width.
double roundedSlack(double d)
{
    return (2 * d * d - (4 - M_PI) * d * d) / 2 + 1;
}

opt_data_t table(std::initializer_list<std::pair<float, float>> rows)
{
    opt_data_t opt;
    for (const auto& r : rows) {
        opt_die_hole_param_t p;
        p.area = r.first;
        p.offset = r.second;
        opt.dieHoleParams.push_back(p);
    }
    return opt;
}

} // namespace

// ---- detection ----

TEST(DieHoleDetect, StraightHoleThroughAllLayers)
{
    const Path hole = holeRect(-1500, -1500, 1500, 1500);
    const slice_data_t job = dieJob(std::vector<Paths>(5, Paths{ kBlock, hole }));
    Paths footprint;
    const die_hole_data_t data = detect(job, &footprint);

    EXPECT_EQ(data.holeCount, 1);
    EXPECT_EQ(data.holeTopLayer, (std::map<int, int>{ { 0, 4 } }));
    ASSERT_EQ(data.layers.size(), 5u);
    for (const die_hole_ldata_t& l : data.layers) {
        ASSERT_EQ(l.holes.size(), 1u);
        // Stored reversed: the hole as a positive ring.
        EXPECT_DOUBLE_EQ(totalShoelace({ l.holes.at(0) }), 9e6);
        EXPECT_TRUE(l.sharedHoles.empty());
        EXPECT_TRUE(l.openHoles.empty());
    }
    // The footprint is the material of all layers, the hole left open.
    EXPECT_DOUBLE_EQ(totalShoelace(footprint), 1e8 - 9e6);
}

TEST(DieHoleDetect, HolesThatAreNoDieHoles)
{
    const Paths solid{ kBlock };
    const Paths bored{ kBlock, holeRect(-1500, -1500, 1500, 1500) };
    struct Case {
        const char* what;
        std::vector<Paths> layers;
    } cases[] = {
        { "blind hole from the top, ending above layer 0", { solid, solid, bored, bored, bored } },
        { "cavity closed above", { bored, bored, bored, solid, solid } },
        { "mean area above the estimate (196 mm²)",
          std::vector<Paths>(4, Paths{ rect(-10000, -10000, 10000, 10000), holeRect(-7000, -7000, 7000, 7000) }) },
        { "smaller than the least hole area (0.64 mm²)",
          std::vector<Paths>(4, Paths{ kBlock, holeRect(-400, -400, 400, 400) }) },
    };
    for (const Case& c : cases) {
        const die_hole_data_t data = detect(dieJob(c.layers));
        EXPECT_EQ(data.holeCount, 0) << c.what;
        for (const die_hole_ldata_t& l : data.layers)
            EXPECT_TRUE(l.holes.empty() && l.sharedHoles.empty()) << c.what;
    }
}

TEST(DieHoleDetect, NarrowingBelowTheLeastAreaKeepsTheHole)
{
    const Paths wide{ kBlock, holeRect(-1500, -1500, 1500, 1500) };
    const Paths narrow{ kBlock, holeRect(-400, -400, 400, 400) };
    const die_hole_data_t data = detect(dieJob({ wide, wide, narrow, wide, wide }));

    EXPECT_EQ(data.holeCount, 1);
    for (size_t i : { 0, 1, 3, 4 })
        EXPECT_EQ(data.layers[i].holes.count(0), 1u) << "layer " << i;
    EXPECT_TRUE(data.layers[2].holes.empty());
}

TEST(DieHoleDetect, MergedHolesShareALayerAndSplitAgain)
{
    const Path left = holeRect(-2500, -1000, -500, 1000);
    const Path right = holeRect(500, -1000, 2500, 1000);
    const Paths two{ kBlock, left, right };
    const Paths merged{ kBlock, holeRect(-2500, -1000, 2500, 1000) };
    const die_hole_data_t data = detect(dieJob({ two, two, merged, two, two }));

    EXPECT_EQ(data.holeCount, 2);
    EXPECT_EQ(data.holeTopLayer, (std::map<int, int>{ { 0, 4 }, { 1, 4 } }));
    EXPECT_TRUE(data.layers[2].holes.empty());
    ASSERT_EQ(data.layers[2].sharedHoles.size(), 1u);
    EXPECT_DOUBLE_EQ(totalShoelace({ data.layers[2].sharedHoles[0] }), 1e7);
    // Below the merge each hole follows the region it overlaps best.
    for (size_t i : { 0, 1, 3, 4 }) {
        ASSERT_EQ(data.layers[i].holes.size(), 2u) << "layer " << i;
        EXPECT_LT(centroid(data.layers[i].holes.at(0)).X, 0) << "layer " << i;
        EXPECT_GT(centroid(data.layers[i].holes.at(1)).X, 0) << "layer " << i;
    }
}

TEST(DieHoleDetect, HoleOpeningSidewaysAtTheBottomStaysValid)
{
    const Paths bored{ kBlock, holeRect(-1500, -1500, 1500, 1500) };
    const Paths open{ notchedBlock(-1500, 1500, -1500) };
    const die_hole_data_t data = detect(dieJob({ open, open, bored, bored, bored }));

    EXPECT_EQ(data.holeCount, 1);
    EXPECT_EQ(data.holeTopLayer.at(0), 4);
    for (size_t i : { 2, 3, 4 })
        EXPECT_EQ(data.layers[i].holes.count(0), 1u);
    // Open continuations carry the hole down but have no closed outline.
    EXPECT_TRUE(data.layers[0].holes.empty());
    EXPECT_TRUE(data.layers[1].holes.empty());
}

TEST(DieHoleDetect, MissingOutlineIsAnError)
{
    slice_data_t job = dieJob(std::vector<Paths>(2, Paths{ kBlock }));
    job.layers[1].volumes[0].parts[0].polygons.clear();
    EXPECT_THROW(detect(job), std::out_of_range);
}

// ---- open outlines ----

// A 2 mm hole closed in layers 0 to 2 and a slot from it through the top
// edge in layers 3 to 5.
slice_data_t notchedJob()
{
    const Paths bored{ kBlock, holeRect(-1000, -1000, 1000, 1000) };
    const Paths notched{ notchedBlock(-1000, 1000, -1000) };
    return dieJob({ bored, bored, bored, notched, notched, notched });
}

TEST(DieHoleOutline, NotchAboveAClosedHoleIsFollowedUpward)
{
    const slice_data_t job = notchedJob();
    const die_hole_data_t data = detectWithOutlines(job);
    ASSERT_EQ(data.holeCount, 1);
    EXPECT_EQ(data.holeTopLayer.at(0), 2);
    for (size_t i : { 0, 1, 2 })
        EXPECT_TRUE(data.layers[i].openHoles.empty()) << "layer " << i;

    // Layer 3: the slot walls within one layer height (180 µm) of the ring
    // below; each layer above reaches another 180 µm further up the walls.
    const Path ring = data.layers[2].holes.at(0);
    Path closedRing = ring;
    closedRing.push_back(ring.front());
    const double expected[] = { 2 * 2180 + 2000, 2 * 2360 + 2000, 2 * 2540 + 2000 };
    for (size_t i : { 3, 4, 5 }) {
        ASSERT_EQ(data.layers[i].openHoles.count(0), 1u) << "layer " << i;
        const Paths& pieces = data.layers[i].openHoles.at(0);
        ASSERT_EQ(pieces.size(), 1u) << "layer " << i;
        EXPECT_NEAR(lineLength(pieces[0]), expected[i - 3], 10.0) << "layer " << i;
        for (const IntPoint& p : pieces[0]) {
            EXPECT_LE(distToLine(p, closedRing), 180.0 * double(i - 2) + 2) << "layer " << i;
            EXPECT_TRUE(std::abs(p.X) == 1000 || p.Y == -1000) << "off the slot wall, layer " << i;
        }
    }
}

TEST(DieHoleOutline, ContinuedHolesGetNoOpenPieces)
{
    // The hole moves sideways by `shift` from layer 0 to layer 1; with more
    // than a quarter of the upper ring over the lower one it goes on closed.
    struct Case {
        long long shift;
        bool open;
    } cases[] = { { 0, false }, { 1000, false }, { 1800, true } };
    for (const Case& c : cases) {
        const slice_data_t job = dieJob({ Paths{ kBlock, holeRect(-1000, -1000, 1000, 1000) },
                                          Paths{ kBlock, holeRect(c.shift - 1000, -1000, c.shift + 1000, 1000) } });
        const die_hole_data_t data = detectWithOutlines(job);
        ASSERT_EQ(data.holeCount, 1) << c.shift;
        EXPECT_EQ(data.layers[1].openHoles.count(0), c.open ? 1u : 0u) << c.shift;
        if (c.open) {
            // Nothing of the layer's contours runs along the old ring.
            EXPECT_TRUE(data.layers[1].openHoles.at(0).empty());
        }
    }
}

TEST(DieHoleOutline, ShorterPieceAlongALongerOneIsDropped)
{
    slicer_config_t config; // precision 0.1 mm: pieces within 200 µm count as one
    DieHoleOutline builder;
    builder.init_vals(config);
    const Path longer{ { 0, 0 }, { 2000, 0 } };
    struct Case {
        const char* what;
        Path other;
        size_t kept;
    } cases[] = {
        { "close and much shorter", { { 500, 50 }, { 1000, 50 } }, 1 },
        { "too far away", { { 500, 300 }, { 1000, 300 } }, 2 },
        { "nearly as long", { { 0, 50 }, { 1800, 50 } }, 2 },
        { "leaves the longer one", { { 1500, 50 }, { 2500, 50 } }, 2 },
    };
    for (const Case& c : cases) {
        Paths pieces{ c.other, longer, Path{ { 7, 7 } } };
        builder.remove_overlaped_incomplete_holes_linestrs(pieces);
        ASSERT_EQ(pieces.size(), c.kept) << c.what;
        EXPECT_EQ(pieces.back(), longer) << c.what;
    }
}

// ---- trimming ----

class DieHoleTrim : public ::testing::Test {
protected:
    void SetUp() override
    {
        slicer_config_t config; // layer height 0.18 mm
        trim.init_vals(config);
    }
    DieHoleOutlineTrim trim;
    // The reversed ring of a 2 mm square hole.
    const Path ring = rect(-1000, -1000, 1000, 1000);
    // A straight open reference with inner vertices every 500 µm.
    const Path line{ { -3000, 0 }, { -2500, 0 }, { -2000, 0 }, { -1500, 0 }, { -1000, 0 }, { -500, 0 }, { 0, 0 },
                     { 500, 0 },   { 1000, 0 },  { 1500, 0 },  { 2000, 0 },  { 2500, 0 },  { 3000, 0 } };
};

TEST_F(DieHoleTrim, PieceFollowingTheReferenceIsKeptWhole)
{
    const Path piece{ { -800, -1100 }, { 0, -1100 }, { 800, -1100 } };
    int front = 0, back = 2;
    EXPECT_FALSE(trim.get_valid_front_back(piece, ring, true, front, back));
    EXPECT_EQ(front, 0);
    EXPECT_EQ(back, 2);

    Paths pieces{ piece, Path{ { 1, 1 } }, Path{} };
    trim.trim_incomplete_holes_linestrs(ring, true, Path(), pieces);
    EXPECT_EQ(pieces, Paths{ piece });
}

TEST_F(DieHoleTrim, EndsTurningAwaySharplyAreCut)
{
    const Path piece{ { -800, -1500 }, { -800, -1100 }, { 800, -1100 }, { 800, -1500 } };
    int front = 0, back = 3;
    EXPECT_TRUE(trim.get_valid_front_back(piece, ring, true, front, back));
    EXPECT_EQ(front, 1);
    EXPECT_EQ(back, 2);

    Paths pieces{ piece };
    trim.trim_incomplete_holes_linestrs(ring, true, Path(), pieces);
    EXPECT_EQ(pieces, (Paths{ { { -800, -1100 }, { 800, -1100 } } }));
}

TEST_F(DieHoleTrim, ShortLeadBeforeACrossingIsCut)
{
    // 200 µm along the reference, 200 µm across it, then 2200 µm along.
    const Path piece{ { -900, 100 }, { -700, 100 }, { -700, 300 }, { 1500, 300 } };
    Paths pieces{ piece };
    trim.trim_incomplete_holes_linestrs(line, false, Path(), pieces);
    EXPECT_EQ(pieces, (Paths{ { { -700, 300 }, { 1500, 300 } } }));
}

TEST_F(DieHoleTrim, OpenOutlineAboveTheHoleTopDiesOut)
{
    const Path top = ring; // 8 mm round: pieces up to 1.6 mm long are shortened
    struct Case {
        const char* what;
        Path lower;
        bool closedLower;
        double minLength, maxLength; // of the piece left, -1: removed
    } cases[] = {
        { "shrinks to the reference less one layer step", { { 0, 0 }, { 1000, 0 } }, false, 700, 820 },
        { "reference shorter than the step", { { 0, 0 }, { 150, 0 } }, false, -1, -1 },
        { "closed reference: no shortening", rect(0, 0, 150, 150), true, 150, 150 },
    };
    for (const Case& c : cases) {
        const Path piece = c.lower.size() == 2 ? Path{ { 0, 50 }, { c.lower[1].X, 50 } } : Path{ { 0, -50 }, { 150, -50 } };
        Paths pieces{ piece };
        trim.trim_incomplete_holes_linestrs(c.lower, c.closedLower, top, pieces);
        if (c.minLength < 0) {
            EXPECT_TRUE(pieces.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(pieces.size(), 1u) << c.what;
        EXPECT_GE(lineLength(pieces[0]), c.minLength) << c.what;
        EXPECT_LE(lineLength(pieces[0]), c.maxLength) << c.what;
    }
}

// ---- offsets table ----

TEST(DieHoleFun, InterpolatesOverTheSideOfTheHoleArea)
{
    struct Case {
        const char* what;
        opt_data_t opt;
        float areaMm2;
        int offsetUm;
    } cases[] = {
        { "between the rows", table({ { 16, 0.05f }, { 4, 0.1f } }), 9, 75 },
        { "below the first row", table({ { 4, 0.1f }, { 16, 0.05f } }), 1, 125 },
        { "beyond the last row", table({ { 4, 0.1f }, { 16, 0.05f } }), 100, -100 },
        { "clamped to +0.2 mm", table({ { 1, 0 }, { 4, 0.1f } }), 16, 200 },
        { "clamped to -0.2 mm", table({ { 1, 0 }, { 4, -0.1f } }), 12.25f, -200 },
        { "rounds to nothing", table({ { 1, 0 }, { 4, 0.0004f } }), 2, 0 },
        // Rows of one area have no slope between them: the nearer row holds.
        { "equal areas at the low end", table({ { 4, 0.1f }, { 4, 0.05f }, { 16, 0 } }), 1, 100 },
        { "equal areas at the reference", table({ { 4, 0.1f }, { 4, 0.05f }, { 16, 0 } }), 4, 100 },
        { "equal areas, between distinct rows", table({ { 4, 0.1f }, { 4, 0.05f }, { 16, 0 } }), 9, 25 },
        { "equal areas at the high end", table({ { 4, 0.1f }, { 16, 0 }, { 16, 0.05f } }), 100, 50 },
        { "all rows one area", table({ { 9, 0.1f }, { 9, 0.1f } }), 1, 100 },
    };
    for (const Case& c : cases) {
        const DieHoleFun fun(c.opt);
        ASSERT_TRUE(fun.is_valid()) << c.what;
        EXPECT_EQ(fun.get_ofs_dist(c.areaMm2 * 1e6f), c.offsetUm) << c.what;
    }

    EXPECT_FALSE(DieHoleFun(table({ { 4, 0.1f } })).is_valid());
    EXPECT_FALSE(DieHoleFun(opt_data_t()).is_valid());
    // A negative area has no side to sort by.
    const DieHoleFun negative(table({ { 4, 0.1f }, { -1, 0.05f } }));
    EXPECT_THROW(negative.check_rows(), std::runtime_error);
}

// ---- hole summaries ----

TEST(DieHoleInfo, SocketBelowTheAreaStepIsNotMeasured)
{
    // A 100 mm² socket in layers 0 to 2, then the 9 mm² hole up to layer 6;
    // a second hole exists only in the socket layers.
    die_hole_data_t data;
    data.layers.resize(7);
    const long long socketHalf[] = { 5000, 5003, 5005 };
    for (size_t i = 0; i < 3; ++i) {
        data.layers[i].holes[0] = rect(-socketHalf[i], -socketHalf[i], socketHalf[i], socketHalf[i]);
        data.layers[i].holes[1] = rect(8000, 8000, 8100, 8100);
    }
    for (size_t i = 3; i < 7; ++i)
        data.layers[i].holes[0] = rect(-1500, -1500, 1500, 1500);

    DieHoleInfo info;
    EXPECT_EQ(info.get_area_step_layer(data), 3);
    std::map<int, die_hole_info_t> out;
    info.get_die_hole_info(data, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out.at(0).area, 9e6f);
    EXPECT_EQ(out.at(0).outline, data.layers[3].holes.at(0));

    // Without a step every layer counts toward the mean.
    die_hole_data_t plain;
    plain.layers.resize(4);
    const long long half[] = { 1000, 1500, 1500, 2000 };
    for (size_t i = 0; i < 4; ++i)
        plain.layers[i].holes[0] = rect(-half[i], -half[i], half[i], half[i]);
    out.clear();
    EXPECT_EQ(info.get_area_step_layer(plain), 0);
    info.get_die_hole_info(plain, out);
    EXPECT_FLOAT_EQ(out.at(0).area, (4e6f + 9e6f + 9e6f + 16e6f) / 4);
}

// ---- the stage ----

TEST(DieHoleStage, HolesWidenOrNarrowByTheTableOffset)
{
    const Path hole = holeRect(-1500, -1500, 1500, 1500);
    struct Case {
        const char* what;
        opt_data_t opt;
        double holeArea; // µm² after the stage
        double tolerance;
    } cases[] = {
        // 9 mm² lies between sides 2 and 4: +75 µm, rounded outer corners.
        { "widened", table({ { 4, 0.1f }, { 16, 0.05f } }), widened(3000, 75), roundedSlack(75) },
        { "narrowed", table({ { 4, -0.05f }, { 16, -0.05f } }), 2900.0 * 2900.0, 1 },
        { "offset rounds to 0", table({ { 4, 0.0001f }, { 16, 0.0001f } }), 9e6, 0 },
        { "one row only", table({ { 4, 0.1f } }), 9e6, 0 },
    };
    for (const Case& c : cases) {
        slice_data_t job = dieJob(std::vector<Paths>(4, Paths{ kBlock, hole }));
        // A general model with the same hole is left alone.
        for (layer_data_t& l : job.layers)
            l.volumes.push_back(exportfix::volume(volumeGeneral, { kBlock, hole }));
        DieHole(c.opt).doCraft(job);
        for (size_t i = 0; i < job.layers.size(); ++i) {
            EXPECT_NEAR(1e8 - outlineArea(job, i, 0), c.holeArea, c.tolerance) << c.what << ", layer " << i;
            EXPECT_DOUBLE_EQ(outlineArea(job, i, 1), 1e8 - 9e6) << c.what << ", layer " << i;
        }
    }
}

TEST(DieHoleStage, NotchWallsNearTheHoleMoveToo)
{
    // 4 mm² hole: side 2, the first row: +75 µm.
    const opt_data_t opt = table({ { 4, 0.075f }, { 16, 0.05f } });
    const slice_data_t before = notchedJob();
    slice_data_t job = before;
    const die_hole_data_t data = detectWithOutlines(before);
    DieHole(opt).doCraft(job);

    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(1e8 - outlineArea(job, i), widened(2000, 75), roundedSlack(75)) << "layer " << i;

    for (size_t i = 3; i < 6; ++i) {
        const Paths& was = before.layers[i].volumes[0].parts[0].polygons.at(polyOutline);
        const Paths& now = job.layers[i].volumes[0].parts[0].polygons.at(polyOutline);
        const Paths removed = Polygon::difference(was, now);
        // The walls lose a 75 µm strip along the open outline, and nothing
        // else changes.
        const double strip = 75.0 * lineLength(data.layers[i].openHoles.at(0).at(0));
        EXPECT_NEAR(totalShoelace(removed), strip, 0.05 * strip) << "layer " << i;
        EXPECT_TRUE(Polygon::difference(now, was).empty()) << "layer " << i;
        const Paths nearWall = Polygon::offsetPath(data.layers[i].openHoles.at(0).at(0), 80, false);
        EXPECT_LT(totalShoelace(Polygon::difference(removed, nearWall)), 1.0) << "layer " << i;
    }
}

TEST(DieHoleStage, OpenBottomOfASidewaysHoleStaysAsItIs)
{
    // Closed in layers 2 to 4, breaking out sideways in layers 0 and 1: only
    // the closed part has an outline to move.
    const Paths bored{ kBlock, holeRect(-1500, -1500, 1500, 1500) };
    const Paths open{ notchedBlock(-1500, 1500, -1500) };
    slice_data_t job = dieJob({ open, open, bored, bored, bored });
    DieHole(table({ { 4, 0.1f }, { 16, 0.05f } })).doCraft(job);
    for (size_t i : { 0, 1 })
        EXPECT_DOUBLE_EQ(outlineArea(job, i), 1e8 - 3000.0 * 6500.0) << "layer " << i;
    for (size_t i : { 2, 3, 4 })
        EXPECT_NEAR(1e8 - outlineArea(job, i), widened(3000, 75), roundedSlack(75)) << "layer " << i;
}

TEST(DieHoleStage, BadTablesAndModels)
{
    const Paths bored{ kBlock, holeRect(-1500, -1500, 1500, 1500) };
    // A negative area is refused once there is a die to apply it to...
    slice_data_t job = dieJob(std::vector<Paths>(2, bored));
    EXPECT_THROW(DieHole(table({ { 4, 0.1f }, { -4, 0.05f } })).doCraft(job), std::runtime_error);
    // ...and ignored by jobs without one.
    slice_data_t general = job;
    for (layer_data_t& l : general.layers)
        l.volumes[0].type = volumeGeneral;
    EXPECT_NO_THROW(DieHole(table({ { 4, 0.1f }, { -4, 0.05f } })).doCraft(general));
    // A part without an outline.
    job.layers[1].volumes[0].parts[0].polygons.clear();
    EXPECT_THROW(DieHole(table({ { 4, 0.1f }, { 16, 0.05f } })).doCraft(job), std::out_of_range);
}
