// The raft stage and the platform holes cut through it: hand-built layer
// stacks run through the stage, and whole jobs run through the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "OptParser.h"
#include "Raft.h"
#include "RaftHoles.h"
#include "SliceData.h"
#include "support/ExportFixtures.h"
#include "support/JobFiles.h"
#include "support/PolygonFixtures.h"
#include "support/ProgramRunner.h"
#include "support/StlSolids.h"

using namespace bvslicer;
using exportfix::volume;
using polyfix::hole;
using polyfix::square;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

constexpr double kMm2 = 1e6; // µm² per mm²

// A job of `raftLayers` empty raft layers and the given model layers, 0.1 mm
// each, on the default 192 x 120 mm platform.
slice_data_t job(int raftLayers, std::vector<layer_data_t> layers)
{
    slice_data_t data;
    data.config.layerHeight = 0.1f;
    data.config.raft.enable = true;
    data.config.raft.margin = 5.0f;
    for (int i = 0; i < raftLayers; ++i)
        data.raftLayers.push_back(exportfix::layer(100, {}));
    data.layers = std::move(layers);
    return data;
}

layer_data_t general(std::initializer_list<Path> outline)
{
    return exportfix::layer(100, {volume(volumeGeneral, Paths(outline))});
}

// The outline of the raft volume a layer gained; fails the test when the
// layer has none.
Paths raftOutline(const layer_data_t& layer)
{
    for (const volume_data_t& v : layer.volumes)
        if (v.type == volumeRaft) {
            EXPECT_EQ(v.parts.size(), 1u);
            return v.parts.at(0).polygons.at(polyOutline);
        }
    ADD_FAILURE() << "no raft volume";
    return Paths();
}

int raftVolumes(const layer_data_t& layer)
{
    int n = 0;
    for (const volume_data_t& v : layer.volumes)
        n += v.type == volumeRaft;
    return n;
}

double areaMm2(const Paths& paths)
{
    double a = 0;
    for (const Path& p : paths)
        a += ClipperLib::Area(p);
    return a / kMm2;
}

struct Box {
    long long minX, minY, maxX, maxY;
    bool operator==(const Box& o) const
    {
        return minX == o.minX && minY == o.minY && maxX == o.maxX && maxY == o.maxY;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "[" << b.minX << "," << b.minY << " .. " << b.maxX << "," << b.maxY << "]";
}

Box boxOf(const Paths& paths)
{
    Box b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const Path& p : paths)
        for (const IntPoint& q : p) {
            b.minX = std::min<long long>(b.minX, q.X);
            b.minY = std::min<long long>(b.minY, q.Y);
            b.maxX = std::max<long long>(b.maxX, q.X);
            b.maxY = std::max<long long>(b.maxY, q.Y);
        }
    return b;
}

void runRaft(slice_data_t& data, const opt_data_t& opt = opt_data_t())
{
    Raft(opt).doCraft(data);
}

} // namespace

TEST(Raft, NothingWithoutRaftOrModelLayers)
{
    slice_data_t off = job(2, {general({square(0, 0, 5000)})});
    off.config.raft.enable = false;
    runRaft(off);
    EXPECT_EQ(raftVolumes(off.raftLayers[0]) + raftVolumes(off.raftLayers[1]), 0);
    EXPECT_EQ(off.layers[0].volumes.size(), 1u);

    slice_data_t empty = job(2, {});
    runRaft(empty);
    EXPECT_EQ(raftVolumes(empty.raftLayers[0]) + raftVolumes(empty.raftLayers[1]), 0);
}

TEST(Raft, SquareOutlineSpansAllPartsOfTheFirstLayer)
{
    struct Case {
        const char* what;
        float margin;
        std::vector<volume_data_t> volumes;
        Box expected;
    } cases[] = {
        {"two models far apart, grown with square corners", 5.0f,
         {volume(volumeGeneral, {square(-30000, 0, 5000)}), volume(volumePostSupport, {square(30000, 10000, 5000)})},
         {-40000, -10000, 40000, 20000}},
        {"no margin, no offset", 0.0f,
         {volume(volumeGeneral, {square(-30000, 0, 5000)}), volume(volumeGeneral, {square(30000, 10000, 5000)})},
         {-35000, -5000, 35000, 15000}},
        {"make-hole parts do not count", 2.0f,
         {volume(volumeMakeHole, {square(0, 0, 40000)}), volume(volumeGeneral, {square(0, 0, 5000)})},
         {-7000, -7000, 7000, 7000}},
        {"clipped to the platform", 10.0f,
         {volume(volumeGeneral, {square(90000, 0, 5000)})},
         {75000, -15000, 96000, 15000}},
    };
    for (const Case& c : cases) {
        layer_data_t first = exportfix::layer(100, {});
        first.volumes = c.volumes;
        // Parts of higher layers play no part in the square outline.
        slice_data_t data = job(2, {first, general({square(0, 0, 60000)})});
        data.config.raft.margin = c.margin;
        runRaft(data);
        for (const layer_data_t& raft : data.raftLayers) {
            const Paths outline = raftOutline(raft);
            ASSERT_EQ(outline.size(), 1u) << c.what;
            EXPECT_EQ(outline[0].size(), 4u) << c.what;
            EXPECT_EQ(boxOf(outline), c.expected) << c.what;
            const Box& b = c.expected;
            EXPECT_NEAR(areaMm2(outline), double(b.maxX - b.minX) * double(b.maxY - b.minY) / kMm2, 1e-9) << c.what;
        }
        // Model layers only keep what they had.
        EXPECT_EQ(data.layers[0].volumes.size(), c.volumes.size()) << c.what;
    }
}

TEST(Raft, EmptyFirstLayerGivesNoRaft)
{
    slice_data_t data = job(2, {exportfix::layer(100, {volume(volumeMakeHole, {square(0, 0, 5000)})}),
                                general({square(0, 0, 5000)})});
    for (bool square : {true, false}) {
        data.config.raft.squareOutline = square;
        runRaft(data);
        EXPECT_EQ(raftVolumes(data.raftLayers[0]), 0) << square;
    }
}

TEST(Raft, TracedOutlineFollowsTheSampledFootprint)
{
    // A 4 mm square model whose layer 2 widens to 8 mm and layer 3 to 10 mm.
    auto model = [] {
        return job(2, {general({square(0, 0, 2000)}), general({square(0, 0, 2000)}), general({square(0, 0, 4000)}),
                       general({square(0, 0, 5000)}), general({square(0, 0, 2000)})});
    };
    struct Case {
        float zPrecision;
        float margin;
        double area; // mm²
    } cases[] = {
        {0.2f, 0.0f, 64.0},  // layers 0, 2, 4 sampled: the 10 mm layer is missed
        {0.05f, 0.0f, 100.0}, // finer than the layers: every layer sampled
        {1.0f, 1.0f, 16.0 + 16.0 + M_PI}, // only layer 0, grown with round corners (36 if square)
    };
    for (const Case& c : cases) {
        slice_data_t data = model();
        data.config.raft.squareOutline = false;
        data.config.raft.outlineZPrecision = c.zPrecision;
        data.config.raft.margin = c.margin;
        runRaft(data);
        // The round corners are simplified to the 0.1 mm precision.
        EXPECT_NEAR(areaMm2(raftOutline(data.raftLayers[1])), c.area, 0.1) << c.zPrecision;
    }
}

TEST(Raft, TracedPiecesBelowOneSquareMillimetreAreDropped)
{
    // 0.8 mm square feet: 0.64 mm².
    slice_data_t tiny = job(1, {general({square(-20000, 0, 400)})});
    tiny.config.raft.squareOutline = false;
    tiny.config.raft.margin = 0.0f;
    runRaft(tiny);
    EXPECT_EQ(raftVolumes(tiny.raftLayers[0]), 0) << "a raft of tiny pieces only is empty";

    slice_data_t mixed = job(1, {exportfix::layer(100, {volume(volumeGeneral, {square(-20000, 0, 400)}),
                                                        volume(volumeGeneral, {square(20000, 0, 2000)})})});
    mixed.config.raft.squareOutline = false;
    mixed.config.raft.margin = 0.0f;
    runRaft(mixed);
    EXPECT_EQ(boxOf(raftOutline(mixed.raftLayers[0])), (Box{18000, -2000, 22000, 2000}));
}

TEST(Raft, BevelSlopesTheRimAndKeepsHoles)
{
    // 60°: 0.125 mm layers step out by trunc(125 / tan 60°) = 72 µm; the wall
    // is trunc(1 / sin 60° × 1000) = 1154 µm wide.
    slice_data_t data = job(2, {});
    for (int k = 0; k < 5; ++k)
        data.layers.push_back(general({square(0, 0, 5000)}));
    data.config.layerHeight = 0.125f;
    data.config.raft.bevelEdge = true;
    data.config.raft.edgeAngle = 60;
    data.config.raft.edgeThickness = 1.0f;
    data.config.raft.edgeHeight = 0.5f; // 4 layers: two of raft, two of edge ring
    opt_data_t opt;
    opt.platHoles.push_back({7.5f, 0.0f, 1.0f}); // in the margin, clear of the model
    runRaft(data, opt);

    double holeArea = 0;
    for (int i = 0; i < 2; ++i) {
        const Paths outline = raftOutline(data.raftLayers[i]);
        const long long half = 10000 + 72 * i;
        EXPECT_EQ(boxOf(outline), (Box{-half, -half, half, half})) << i;
        const double hole = double(2 * half) * double(2 * half) / kMm2 - areaMm2(outline);
        if (i == 0)
            holeArea = hole;
        EXPECT_NEAR(hole, holeArea, 1e-9) << "the platform hole keeps its size in layer " << i;
    }
    EXPECT_NEAR(holeArea, 16 * std::sin(2 * M_PI / 32), 0.01); // the 32-gon of radius 1 mm

    // The edge ring continues the slope above the raft, in the first two
    // model layers only.
    for (int k = 0; k < 5; ++k) {
        if (k >= 2) {
            EXPECT_EQ(raftVolumes(data.layers[k]), 0) << k;
            continue;
        }
        const Paths ring = raftOutline(data.layers[k]);
        const long long half = 10000 + 72 * (2 + k);
        EXPECT_EQ(boxOf(ring), (Box{-half, -half, half, half})) << k;
        const double inner = double(2 * half - 2 * 1154);
        EXPECT_NEAR(areaMm2(ring), (double(2 * half) * double(2 * half) - inner * inner) / kMm2, 0.01) << k;
    }
}

TEST(Raft, EdgeRingStopsAtModelsAndWhenItVanishes)
{
    auto bevelJob = [](float edgeHeight) {
        slice_data_t data = job(2, {});
        data.config.layerHeight = 0.125f;
        data.config.raft.bevelEdge = true;
        data.config.raft.edgeAngle = 60;
        data.config.raft.edgeHeight = edgeHeight;
        data.layers.push_back(general({square(0, 0, 5000)}));
        // Layer 1: a post standing in the edge ring's way.
        data.layers.push_back(exportfix::layer(100, {volume(volumeGeneral, {square(0, 0, 5000)}),
                                                     volume(volumePostSupport, {square(10000, 0, 500)})}));
        // Layer 2: an overhang covering the whole ring.
        data.layers.push_back(general({square(0, 0, 20000)}));
        for (int k = 0; k < 3; ++k)
            data.layers.push_back(general({square(0, 0, 5000)}));
        return data;
    };

    slice_data_t data = bevelJob(1.0f); // 8 layers: 2 raft, up to 6 of edge ring
    runRaft(data);
    const double full = areaMm2(raftOutline(data.layers[0]));
    const Paths ring = raftOutline(data.layers[1]);
    // Nothing of the ring within 250 µm of the post.
    ClipperLib::Clipper clip;
    clip.AddPaths(ring, ClipperLib::ptSubject, true);
    clip.AddPath(square(10000, 0, 749), ClipperLib::ptClip, true);
    Paths overlap;
    clip.Execute(ClipperLib::ctIntersection, overlap, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    EXPECT_LT(std::fabs(areaMm2(overlap)), 1e-6);
    EXPECT_GT(areaMm2(ring), 80.0);
    EXPECT_LT(areaMm2(ring), full) << "ring of layer 1 is cut";
    // Layer 2 leaves no ring, so no layer above gets one either.
    for (size_t k = 2; k < data.layers.size(); ++k)
        EXPECT_EQ(raftVolumes(data.layers[k]), 0) << k;

    // An edge no higher than the raft adds no ring, the raft still slopes.
    slice_data_t low = bevelJob(0.25f);
    runRaft(low);
    for (const layer_data_t& layer : low.layers)
        EXPECT_EQ(raftVolumes(layer), 0);
    EXPECT_EQ(boxOf(raftOutline(low.raftLayers[1])), (Box{-10072, -10072, 10072, 10072}));
}

TEST(Raft, PartWithoutOutlineFailsTheRun)
{
    slice_data_t data = job(1, {general({square(0, 0, 5000)})});
    data.layers[0].volumes[0].parts[0].polygons.erase(polyOutline);
    for (bool square : {true, false}) {
        data.config.raft.squareOutline = square;
        EXPECT_THROW(runRaft(data), std::out_of_range) << square;
    }
}

TEST(RaftHoles, HolePolygonPoints)
{
    const Path p = RaftHoles().make_hole_path(10.0f, 0.0f, 2.0f);
    ASSERT_EQ(p.size(), 32u);
    EXPECT_GT(ClipperLib::Area(p), 0.0) << "counter-clockwise";
    // The quarter points, truncated toward zero after the single-precision pi
    // moved them off the axes by a hair.
    EXPECT_EQ(p[0], IntPoint(12000, 0));
    EXPECT_EQ(p[8], IntPoint(9999, 1999));
    EXPECT_EQ(p[16], IntPoint(8000, 0));
    EXPECT_EQ(p[24], IntPoint(10000, -1999));

    const Paths two = RaftHoles().make_hole_polys({{1.0f, 2.0f, 0.5f}, {-3.0f, 0.0f, 1.0f}});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0][0], IntPoint(1500, 2000));
    EXPECT_EQ(two[1][0], IntPoint(-2000, 0));

    EXPECT_THROW(RaftHoles().make_hole_path(3.0e6f, 0.0f, 1.0f), std::runtime_error);
}

TEST(RaftHoles, OnlyHolesNoModelStandsOnAreCut)
{
    const Path raft = square(0, 0, 10000);
    const volume_data_t model = volume(volumeGeneral, {square(0, 0, 5000)});
    // A make-hole part around the hole at (4, 0), which also overlaps the model.
    const volume_data_t drain = volume(volumeMakeHole, {square(4000, 0, 2000)});
    struct Case {
        const char* what;
        opt_plat_hole_t hole;
        std::vector<volume_data_t> volumes;
        bool cut;
    } cases[] = {
        {"entirely outside the raft", {50, 0, 2}, {model}, false},
        {"clear of the model", {7.5f, 0, 1.5f}, {model}, true},
        {"touching the model at one point", {7, 0, 2}, {model}, false},
        {"under the model", {0, 0, 2}, {model}, false},
        {"inside a make-hole part listed first", {4, 0, 1.5f}, {drain, model}, true},
        {"inside a make-hole part listed last", {4, 0, 1.5f}, {model, drain}, false},
        {"partly off the raft: the rim is notched", {10, 0, 2}, {model}, true},
    };
    for (const Case& c : cases) {
        layer_data_t layer = exportfix::layer(100, {});
        layer.volumes = c.volumes;
        Paths outline{raft};
        RaftHoles().make_holes(outline, layer, {c.hole});
        const double removed = 400.0 - areaMm2(outline);
        if (c.cut)
            EXPECT_GT(removed, 1.0) << c.what;
        else
            EXPECT_NEAR(removed, 0.0, 1e-12) << c.what;
    }

    // A notch removes only the part of the hole over the raft.
    Paths outline{raft};
    RaftHoles().make_holes(outline, exportfix::layer(100, {model}), {{10, 0, 2}});
    EXPECT_EQ(outline.size(), 1u);
    EXPECT_NEAR(400.0 - areaMm2(outline), 16 * std::sin(2 * M_PI / 32) * 4 / 2, 0.01);
}

TEST(RaftJob, CubeStandsOnARaftWithItsFreePlatformHoles)
{
    exportfix::Workspace ws;
    const std::string cube = ws.path("cube.stl");
    const std::string config = ws.path("job.cfg");
    const std::string out = ws.path("job.dqs");
    stlfix::writeStandingBox(cube, 10.0f, 10.0f, 1.0f);

    slicer_config_t settings;
    settings.layerHeight = 0.1f;
    settings.raft.enable = true;
    settings.raft.margin = 5.0f;
    settings.raft.thickness = 0.3f;
    exportfix::useTenPixelsPerMm(settings);
    jobfix::writeConfig(config, settings);

    // One hole in the free margin, one under the cube, one off the raft.
    const runfix::RunResult run =
        runfix::runSlicer({"--config", config, "--model", "file:" + cube + "*type:general*format:stl", "--plat-holes",
                           "7.5,0,1.5;0,0,2;40,0,2", "--dqs", out, "--small-thumb", ws.small, "--normal-thumb",
                           ws.normal});
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();
    EXPECT_TRUE(std::find(run.lines.begin(), run.lines.end(), "raft start!") != run.lines.end());
    double last = 0;
    for (const std::string& line : run.lines)
        if (line.rfind("progress: ", 0) == 0) {
            const double p = std::stod(line.substr(10));
            EXPECT_GE(p, last) << line;
            last = p;
        }
    EXPECT_EQ(last, 1.0);

    const std::vector<double> areas = exportfix::dqsLayerAreasMm2(out);
    ASSERT_EQ(areas.size(), 13u); // 3 raft layers, 10 model layers
    const double raft = 400.0 - 16 * std::sin(2 * M_PI / 32) * 1.5 * 1.5;
    for (size_t i = 0; i < areas.size(); ++i)
        EXPECT_NEAR(areas[i], i < 3 ? raft : 100.0, 0.5) << "layer " << i;
}
