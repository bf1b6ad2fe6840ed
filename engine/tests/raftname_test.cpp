// Model names as raised text on the raft: the walk along a ring, the glyph
// placement, the layout of a name around its footprint, the embossing by the
// raft stage and a whole job with a name glyph file.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "OptParser.h"
#include "Raft.h"
#include "RaftName.h"
#include "SliceData.h"
#include "bvcommon/VirtualFile.h"
#include "support/ExportFixtures.h"
#include "support/JobFiles.h"
#include "support/PolygonFixtures.h"
#include "support/ProgramRunner.h"
#include "support/StlSolids.h"

using namespace bvslicer;
using exportfix::volume;
using polyfix::square;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// 10 mm square, counter-clockwise from the origin: ring positions 0..4.
const Path kRing = {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};

double areaOf(const Paths& paths)
{
    double a = 0;
    for (const Path& p : paths)
        a += ClipperLib::Area(p);
    return a;
}

Paths clip(const Paths& a, const Paths& b, ClipperLib::ClipType type)
{
    ClipperLib::Clipper c;
    c.AddPaths(a, ClipperLib::ptSubject, true);
    c.AddPaths(b, ClipperLib::ptClip, true);
    Paths out;
    c.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

// A character whose glyph is a block of w x h µm standing on the baseline
// (the glyph frame's y grows downwards), with the given advance.
name_char_t block(int64_t advance, int64_t w, int64_t h, int64_t left = 0)
{
    name_char_t ch;
    ch.advance = advance;
    ch.polys = {{{left, -h}, {left + w, -h}, {left + w, 0}, {left, 0}}};
    return ch;
}

NameData name(std::vector<name_char_t> chars, int64_t lineHeight)
{
    NameData n;
    n.lineHeight = lineHeight;
    n.chars = std::move(chars);
    for (const name_char_t& ch : n.chars)
        n.width += ch.advance;
    return n;
}

RaftName textAt(int lineHeightUm)
{
    RaftName text;
    text.lineHeight = lineHeightUm;
    text.precision = 10;
    return text;
}

} // namespace

TEST(RaftNameSettings, MarginsOfTheText)
{
    struct Case {
        const char* what;
        float margin, maxMargin, lineHeight;
        bool bevel;
        int32_t usable, topOffset, ringDistance;
    } cases[] = {
        // The text fills the margin: its outer edge meets the raft's rim.
        {"narrow margin", 5, 1, 5, false, 5000, -2500, 2500},
        // A wide margin: the centre line keeps (maxMargin + lineHeight) / 2 off.
        {"wide margin", 10, 1, 2, false, 10000, -1000, 1500},
        // 60° bevel over 0.5 mm of raft in 0.25 mm layers: the 1154 µm wall
        // costs margin, two 144 µm slope steps give some back.
        {"bevelled", 5, 1, 5, true, 4134, -3366, 1634},
    };
    for (const Case& c : cases) {
        slicer_config_t config;
        config.layerHeight = 0.25f;
        config.raft.thickness = 0.5f;
        config.raft.margin = c.margin;
        config.raft.bevelEdge = c.bevel;
        config.raft.edgeAngle = 60;
        config.raft.edgeThickness = 1.0f;
        config.raftName.maxMargin = c.maxMargin;
        config.raftName.lineHeight = c.lineHeight;
        RaftName text;
        text.init_vals(config);
        EXPECT_EQ(text.usableMargin, c.usable) << c.what;
        EXPECT_EQ(text.topOffset, c.topOffset) << c.what;
        EXPECT_EQ(text.ringDistance, c.ringDistance) << c.what;
        EXPECT_EQ(text.lineHeight, int32_t(c.lineHeight * 1000)) << c.what;
    }
}

TEST(RaftNameWalk, NextPositionAlongTheRing)
{
    struct Case {
        double from, distance, expected;
    } cases[] = {
        {0.0, 2500, 0.25},
        {0.0, 15000, 1.5},
        {0.5, 5000, 1.0},   // exactly to a corner
        {0.0, 9995, 1.0},   // within 10 µm of a corner: snaps to it
        {1.0, 5, 1.0},      // below the tolerance: no move
        {2.5, 12000, 3.7},
        {3.5, 4000, 3.9},
        {3.5, 6000, 5.0},   // past the first point: the ring's end, n + 1
        {0.0, 1e9, 5.0},
    };
    RaftName text = textAt(1000);
    for (const Case& c : cases)
        EXPECT_NEAR(text.get_next_ring_pos(kRing, c.from, c.distance), c.expected, 1e-9)
            << c.from << " + " << c.distance;
}

TEST(RaftNameWalk, NormalsPointAwayFromTheInterior)
{
    const Path clockwise(kRing.rbegin(), kRing.rend());
    struct Case {
        const Path* ring;
        double position;
        IntPoint expected;
    } cases[] = {
        {&kRing, 0.5, {0, -1000000}},
        {&kRing, 1.5, {1000000, 0}},
        {&kRing, 2.5, {0, 1000000}},
        {&kRing, 1.0, {707106, -707106}}, // a corner: along the bisector
        {&clockwise, 0.5, {0, 1000000}}, // the top side, walked in +x
        {&clockwise, 3.0, {-707106, -707106}},
    };
    RaftName text = textAt(1000);
    for (const Case& c : cases) {
        const Path& r = *c.ring;
        const size_t i = size_t(c.position);
        const double f = c.position - double(i);
        const IntPoint at(r[i].X + ClipperLib::cInt(f * double(r[(i + 1) % 4].X - r[i].X)),
                          r[i].Y + ClipperLib::cInt(f * double(r[(i + 1) % 4].Y - r[i].Y)));
        const IntPoint n = text.get_ring_pos_normal(r, at, float(c.position), 1e6);
        EXPECT_NEAR(double(n.X), double(c.expected.X), 2.0) << c.position;
        EXPECT_NEAR(double(n.Y), double(c.expected.Y), 2.0) << c.position;
    }
}

TEST(RaftNameLayout, GlyphCentredOnTheRingAndTurnedWithIt)
{
    // A right triangle whose corner (0, -1000) is the glyph's top left.
    name_char_t ch;
    ch.advance = 1000;
    ch.polys = {{{0, -1000}, {0, 0}, {1000, 0}}};
    RaftName text = textAt(1000);
    struct Case {
        double position;
        IntPoint centre;
        IntPoint topLeft; // where the glyph's top-left corner lands
    } cases[] = {
        {0.5, {5000, 0}, {4500, 500}},     // bottom side, walking +x
        {1.5, {10000, 5000}, {9500, 4500}}, // right side, walking +y
    };
    for (const Case& c : cases) {
        double position = c.position;
        const Paths placed = text.make_char_polys(kRing, position, ch, 1.0f);
        ASSERT_EQ(placed.size(), 1u);
        ASSERT_EQ(placed[0].size(), 3u);
        long long minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
        for (const IntPoint& p : placed[0]) {
            minX = std::min<long long>(minX, p.X);
            maxX = std::max<long long>(maxX, p.X);
            minY = std::min<long long>(minY, p.Y);
            maxY = std::max<long long>(maxY, p.Y);
        }
        EXPECT_EQ((minX + maxX) / 2, c.centre.X) << c.position;
        EXPECT_EQ((minY + maxY) / 2, c.centre.Y) << c.position;
        EXPECT_NEAR(double(placed[0][0].X), double(c.topLeft.X), 1.0) << c.position;
        EXPECT_NEAR(double(placed[0][0].Y), double(c.topLeft.Y), 1.0) << c.position;
    }

    // A space places nothing.
    double position = 0.5;
    EXPECT_TRUE(text.make_char_polys(kRing, position, name_char_t{1000, {}}, 1.0f).empty());
}

TEST(RaftNameLayout, NameRepeatsAlongARingAndCarriesOverToTheNext)
{
    RaftName text = textAt(1000);
    // 40 mm of ring, 1 mm per character, one line height (1 mm) between
    // repetitions.
    const NameData abc = name({block(1000, 600, 700), block(1000, 600, 700), block(1000, 600, 700)}, 1000);
    size_t index = 0;
    EXPECT_EQ(text.make_name_polys(kRing, abc, index).size(), 30u) << "ten repetitions of three";
    EXPECT_EQ(index, 0u);

    // A name longer than the ring stops at the last character that fits
    // whole; the next ring continues with the next one (the one with two
    // contours).
    std::vector<name_char_t> chars(50, block(1000, 600, 700));
    chars[39].polys.push_back({{100, -100}, {200, -100}, {200, -50}});
    const NameData longName = name(chars, 1000);
    index = 0;
    EXPECT_EQ(text.make_name_polys(kRing, longName, index).size(), 39u);
    EXPECT_EQ(index, 39u);
    const Paths next = text.make_name_polys(kRing, longName, index);
    ASSERT_GE(next.size(), 2u);
    EXPECT_EQ(next[1].size(), 3u) << "the second ring starts with character 39";

    // Glyphs scale with the line height: a 2 mm line on a 1 mm glyph design.
    RaftName big = textAt(2000);
    index = 0;
    const Paths scaled = big.make_name_polys(kRing, abc, index);
    ASSERT_FALSE(scaled.empty());
    EXPECT_NEAR(std::fabs(ClipperLib::Area(scaled[0])), 1200.0 * 1400.0, 1.0);
}

TEST(RaftNameLayout, RingsAroundTheFootprintLongestFirst)
{
    RaftName text = textAt(1000);
    text.ringDistance = 1000;
    // Two feet, the larger with a hole, and a foot too short for any text.
    const Paths footprint = {square(-20000, 0, 3000), polyfix::hole(-20000, 0, 1000), square(20000, 0, 5000),
                             square(0, 30000, 100)};
    const Paths allowed = {square(0, 0, 60000)};
    const std::vector<name_ring_t> rings = text.gen_name_rings(footprint, allowed, 5000.0);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_GT(rings[0].second, rings[1].second);
    // The 10 mm foot grown by 1 mm with round corners comes first.
    EXPECT_NEAR(rings[0].second, 4 * 10000 + 2 * M_PI * 1000, 20.0);
    EXPECT_NEAR(rings[1].second, 4 * 6000 + 2 * M_PI * 1000, 20.0);

    // Rings reaching out of the allowed area follow its rim.
    const std::vector<name_ring_t> cut = text.gen_name_rings({square(0, 0, 5000)}, {square(0, 0, 5500)}, 5000.0);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NEAR(cut[0].second, 44000.0, 1.0);
}

namespace {

// The raft stage over a 10 mm square model of `layers` model layers on two
// raft layers, with a 5 mm square raft margin and a name of two blocks.
slice_data_t namedJob(int layers)
{
    slice_data_t data;
    data.config.layerHeight = 0.1f;
    data.config.raft.enable = true;
    data.config.raft.margin = 5.0f;
    data.config.raftName.enable = true;
    data.config.raftName.lineHeight = 5.0f;
    data.config.raftName.thickness = 0.2f;
    for (int i = 0; i < 2; ++i)
        data.raftLayers.push_back(exportfix::layer(100, {}));
    for (int i = 0; i < layers; ++i)
        data.layers.push_back(exportfix::layer(100, {volume(volumeGeneral, {square(0, 0, 5000)})}));
    data.names.push_back(name({block(6000, 5000, 7000, 500), block(6000, 5000, 7000, 500)}, 10000));
    return data;
}

opt_data_t namedOptions()
{
    opt_data_t opt;
    opt.models.emplace_back();
    opt.models.back().name = std::make_shared<DiskFile>("unused.name");
    return opt;
}

Paths textIn(const layer_data_t& layer)
{
    Paths text;
    for (const volume_data_t& v : layer.volumes)
        if (v.type == volumeRaft)
            for (const part_data_t& p : v.parts) {
                const Paths& o = p.polygons.at(polyOutline);
                text.insert(text.end(), o.begin(), o.end());
            }
    return text;
}

} // namespace

TEST(RaftNameStage, NameStandsOnTheRaftInItsLayers)
{
    slice_data_t data = namedJob(4);
    const opt_data_t opt = namedOptions();
    Raft(opt).doCraft(data);

    const Paths model = {square(0, 0, 5000)};
    const Paths nearModel = {square(0, 0, 5249)};
    const Paths raftTop = {square(0, 0, 10000)};
    for (size_t k = 0; k < 2; ++k) {
        const Paths text = textIn(data.layers[k]);
        ASSERT_FALSE(text.empty()) << k;
        // Block glyphs 2.5 x 3.5 mm; ten fit around the model.
        EXPECT_GT(areaOf(text), 8 * 2.5e3 * 3.5e3) << k;
        EXPECT_NEAR(areaOf(clip(text, raftTop, ClipperLib::ctDifference)), 0.0, 1.0) << "text stays on the raft";
        EXPECT_NEAR(areaOf(clip(text, nearModel, ClipperLib::ctIntersection)), 0.0, 1.0) << "250 µm off the model";
    }
    EXPECT_TRUE(textIn(data.layers[2]).empty());
    EXPECT_TRUE(textIn(data.layers[3]).empty());
    EXPECT_EQ(data.layers[0].volumes.size(), 2u) << "the model volume stays first";
}

TEST(RaftNameStage, TextCutAtAPostStaysCutAbove)
{
    // A post across the text band on the right side, taller than any gap
    // between glyphs, in layer 0 only.
    const Path post = {{6000, -3000}, {10000, -3000}, {10000, 3000}, {6000, 3000}};
    const Paths nearPost = {{{5751, -3249}, {10249, -3249}, {10249, 3249}, {5751, 3249}}};
    const opt_data_t opt = namedOptions();

    slice_data_t free = namedJob(3);
    free.config.raftName.thickness = 0.3f;
    Raft(opt).doCraft(free);
    EXPECT_GT(areaOf(clip(textIn(free.layers[2]), nearPost, ClipperLib::ctIntersection)), 1e6)
        << "without the post the text runs there";

    slice_data_t data = namedJob(3);
    data.config.raftName.thickness = 0.3f;
    data.layers[0].volumes.push_back(volume(volumePostSupport, {post}));
    Raft(opt).doCraft(data);
    for (size_t k = 0; k < 3; ++k) {
        const Paths text = textIn(data.layers[k]);
        ASSERT_FALSE(text.empty()) << k;
        EXPECT_NEAR(areaOf(clip(text, nearPost, ClipperLib::ctIntersection)), 0.0, 1.0) << "layer " << k;
    }
}

TEST(RaftNameStage, NothingWithoutNamesOrWithoutLayers)
{
    // The switch on, but no model has a name.
    slice_data_t unnamed = namedJob(3);
    unnamed.names[0] = NameData();
    Raft(opt_data_t()).doCraft(unnamed);
    for (const layer_data_t& layer : unnamed.layers)
        EXPECT_TRUE(textIn(layer).empty());

    // A text thicker than the model: only the layers that exist get text.
    slice_data_t thick = namedJob(2);
    thick.config.raftName.thickness = 50.0f;
    const opt_data_t opt = namedOptions();
    Raft(opt).doCraft(thick);
    EXPECT_FALSE(textIn(thick.layers[1]).empty());

    // The switch off: a name is not written.
    slice_data_t off = namedJob(2);
    off.config.raftName.enable = false;
    Raft(opt).doCraft(off);
    EXPECT_TRUE(textIn(off.layers[0]).empty());
}

TEST(RaftNameStage, UnusableLineHeightsAreRefused)
{
    const opt_data_t opt = namedOptions();
    for (float lineHeight : {0.0f, -2.0f, 0.005f}) {
        slice_data_t data = namedJob(2);
        data.config.raftName.lineHeight = lineHeight;
        try {
            Raft(opt).doCraft(data);
            ADD_FAILURE() << "line height " << lineHeight << " must be refused";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "invalid raft name line height: it must be at least 0.01 mm.");
        }
        EXPECT_TRUE(data.raftLayers[0].volumes.empty()) << "refused before any work";

        // Without text to write the value does not matter.
        data.config.raftName.enable = false;
        EXPECT_NO_THROW(Raft(opt).doCraft(data));
    }

    for (int64_t fileLineHeight : {0, -10000}) {
        slice_data_t data = namedJob(2);
        data.names[0].lineHeight = fileLineHeight;
        try {
            Raft(opt).doCraft(data);
            ADD_FAILURE() << "glyph line height " << fileLineHeight << " must be refused";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("invalid name file line height", 0), 0u) << e.what();
        }
    }
}

namespace {

void putU32(std::ofstream& out, uint32_t v)
{
    out.write(reinterpret_cast<const char*>(&v), 4);
}

void putF32(std::ofstream& out, float v)
{
    out.write(reinterpret_cast<const char*>(&v), 4);
}

// A name glyph file of `count` block characters, written from the byte layout.
void writeNameFile(const std::string& path, int count)
{
    std::ofstream out(path, std::ios::binary);
    out.write("name1.0\0", 8);
    out.write(std::string(8, '\0').data(), 8);
    putF32(out, 10.0f); // line height
    putU32(out, uint32_t(count));
    for (int i = 0; i < count; ++i) {
        putF32(out, 6.0f); // advance
        putU32(out, 1);    // contours
        putU32(out, 4);    // points
        const float xy[8] = {0.5f, -7.0f, 5.5f, -7.0f, 5.5f, 0.0f, 0.5f, 0.0f};
        out.write(reinterpret_cast<const char*>(xy), sizeof xy);
    }
}

} // namespace

TEST(RaftNameJob, NameFileBecomesRaisedTextOnTheRaft)
{
    exportfix::Workspace ws;
    const std::string cube = ws.path("cube.stl");
    const std::string glyphs = ws.path("cube.name");
    const std::string config = ws.path("job.cfg");
    const std::string out = ws.path("job.dqs");
    stlfix::writeStandingBox(cube, 10.0f, 10.0f, 1.0f);
    writeNameFile(glyphs, 3);

    slicer_config_t settings;
    settings.layerHeight = 0.1f;
    settings.raft.enable = true;
    settings.raft.thickness = 0.2f;
    settings.raftName.enable = true;
    settings.raftName.lineHeight = 5.0f;
    settings.raftName.thickness = 0.3f;
    exportfix::useTenPixelsPerMm(settings);
    jobfix::writeConfig(config, settings);

    const runfix::RunResult run =
        runfix::runSlicer({"--config", config, "--model", "file:" + cube + "*type:general*format:stl*name:" + glyphs,
                           "--dqs", out, "--small-thumb", ws.small, "--normal-thumb", ws.normal});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();

    const std::vector<double> areas = exportfix::dqsLayerAreasMm2(out);
    ASSERT_EQ(areas.size(), 12u); // 2 raft layers, 10 model layers
    EXPECT_NEAR(areas[0], 400.0, 0.5);
    EXPECT_NEAR(areas[1], 400.0, 0.5);
    // Three model layers carry text: the cube plus many 2.5 x 3.5 mm blocks.
    for (size_t i = 2; i < 5; ++i)
        EXPECT_GT(areas[i], 100.0 + 8 * 2.5 * 3.5) << "layer " << i;
    EXPECT_NEAR(areas[3], areas[2], 0.5);
    for (size_t i = 5; i < areas.size(); ++i)
        EXPECT_NEAR(areas[i], 100.0, 0.5) << "layer " << i;
}
