// The die-hole information drawing, written in process from hand-built
// layers, and the engine program end to end on a generated dental-die block
// with a through hole: the drawing of the die-information run and the hole
// offsets of the slicing run.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ExportDieInfo.h"
#include "OptParser.h"
#include "support/ExportFixtures.h"
#include "support/JobFiles.h"
#include "support/PolygonFixtures.h"
#include "support/ProgramRunner.h"
#include "support/StlSolids.h"
#include "support/SvgLayers.h"

using namespace bvslicer;
using ClipperLib::Path;
using ClipperLib::Paths;
using jobfix::readText;
using jobfix::splitLines;
using jobfix::writeConfig;
using polyfix::holeRect;
using polyfix::rect;
using runfix::RunResult;
using runfix::runSlicer;
using svgread::readSvgLayers;
using svgread::SvgLayer;

namespace {

// These four lines open the drawing. Tests compare the first four lines of the output with them
// character by character, so a change to the size or the namespace in the exporter has to be made
// here too.
const std::vector<std::string> kHead = {
    "<?xml version=\"1.0\" standalone=\"no\"?>",
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">",
    "<svg width=\"1920px\" height=\"1080px\" version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\">",
    "<g>",
};

// A drawing split into what the tests measure. lines keeps the whole text, so line counts reveal
// elements that neither pattern recognised; labels and labelAt run in parallel, index by index.
struct Drawing {
    std::vector<std::string> lines;
    std::vector<std::array<double, 4>> edges; // x1, y1, x2, y2 in pixels
    std::vector<std::string> labels;          // the text of each text element
    std::vector<std::pair<double, double>> labelAt;
};

// Sorts the lines by two patterns that must match a whole line. A line that fits neither is kept
// in lines and raises no error, so a changed stroke style or font size shows up as missing edges
// or labels.
Drawing parseDrawing(const std::string& text)
{
    Drawing d;
    d.lines = splitLines(text);
    // Plain decimals with an optional minus sign are accepted here. An edge coordinate in exponent
    // form would not match and the edge would go uncounted.
    const std::regex edge("^<line x1=\"(-?[0-9.]+)\" y1=\"(-?[0-9.]+)\" x2=\"(-?[0-9.]+)\" y2=\"(-?[0-9.]+)\" "
                          "style=\"stroke:black;stroke-width:1\"/>$");
    // Unlike the edge pattern, this one lets a label position carry an exponent such as 1.5e+02.
    // The label text itself must be digits and points.
    const std::regex label("^<text x=\"(-?[0-9.e+]+)\" y=\"(-?[0-9.e+]+)\" fill=\"red\" font-size=\"20px\">"
                           "([0-9.]+)</text>$");
    std::smatch m;
    for (const std::string& line : d.lines) {
        if (std::regex_match(line, m, edge))
            d.edges.push_back({ std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]) });
        else if (std::regex_match(line, m, label)) {
            d.labels.push_back(m[3]);
            d.labelAt.emplace_back(std::stod(m[1]), std::stod(m[2]));
        }
    }
    return d;
}

// Layers of hand-built volumes, the same in every layer.
slice_data_t job(const std::vector<volume_data_t>& volumes, size_t layerCount = 3)
{
    slice_data_t data;
    for (size_t i = 0; i < layerCount; ++i) {
        layer_data_t l;
        l.thickness = 180;
        // z is the middle of the layer: with a thickness of 180 the layers lie at 90, 270 and 450.
        l.z = int(i) * 180 + 90;
        l.volumes = volumes;
        data.layers.push_back(l);
    }
    return data;
}

// Runs the exporter on its own copy of the job and returns the text of die.svg. The file name is
// fixed, so a second call in the same workspace replaces the first drawing.
std::string writeDrawing(const exportfix::Workspace& ws, slice_data_t data)
{
    opt_data_t opt;
    opt.dieInfo = exportfix::diskFile(ws.path("die.svg"));
    // The exporter is a temporary, destroyed at the end of this statement, so whatever its
    // destructor closes is closed before the file is read.
    ExportDieInfo(opt).doCraft(data);
    return readText(ws.path("die.svg"));
}

} // namespace

// The general volume has a hole of its own, which must not be drawn or labelled: the volume type
// decides, not the presence of a hole.
TEST(ExportDieInfo, JobWithoutDiesHasOnlyTheFrame)
{
    exportfix::Workspace ws;
    const std::string text =
        writeDrawing(ws, job({ exportfix::volume(volumeGeneral, { rect(-5000, -5000, 5000, 5000),
                                                                   holeRect(-1500, -1500, 1500, 1500) }) }));
    std::vector<std::string> expected = kHead;
    expected.push_back("</g>");
    expected.push_back("</svg>");
    EXPECT_EQ(splitLines(text), expected);
    // Checked on the raw text, because the expected list of lines has no entry for the final
    // newline.
    EXPECT_EQ(text.back(), '\n');

    // No layers at all gives the same document.
    EXPECT_EQ(splitLines(writeDrawing(ws, slice_data_t())), expected);
}

TEST(ExportDieInfo, OneDieWithALabelledHole)
{
    // A 0.846 x 14.593 mm slot: 12,345,678 µm².
    exportfix::Workspace ws;
    const Drawing d = parseDrawing(writeDrawing(
        ws, job({ exportfix::volume(volumeDentalDie,
                                    { rect(-10000, -10000, 10000, 10000), holeRect(-423, -7296, 423, 7297) }) })));

    // Stops the test before the fixed positions below are indexed: 4 opening lines and at least 3
    // more must exist.
    ASSERT_GE(d.lines.size(), kHead.size() + 3);
    EXPECT_EQ(std::vector<std::string>(d.lines.begin(), d.lines.begin() + 4), kHead);
    // The group closes two lines before the end, so one line stands between it and the closing svg
    // tag.
    EXPECT_EQ(d.lines[d.lines.size() - 3], "</g>");
    EXPECT_EQ(d.lines.back(), "</svg>");
    // Four edges of the footprint's outer contour, four of the hole.
    EXPECT_EQ(d.edges.size(), 8u);
    // 4 opening lines, 8 edges, 1 label and 2 closing tags make 15. An element the patterns missed
    // would raise the count without raising edges or labels.
    EXPECT_EQ(d.lines.size(), 4 + 8 + 1 + 1 + 1u);

    // 20 mm square in 1080 pixels: 0.054 px/µm, centred; +y up.
    ASSERT_EQ(d.labels, std::vector<std::string>{ "12.35" });
    // The hole is centred on x = 0, which is pixel 960, and the text starts 30 pixels to the left
    // of that.
    EXPECT_NEAR(d.labelAt[0].first, 960 - 30, 0.01);
    // The slot runs from -7296 to 7297, so its middle is 0.5 µm up, or 0.027 pixels at this scale.
    // The tolerance of 0.06 covers that shift.
    EXPECT_NEAR(d.labelAt[0].second, 540, 0.06);
    bool slotTop = false;
    for (const auto& e : d.edges) {
        // The slot's top lies at 540 - 7297 * 0.054 = 145.96 pixels. Asking for equal y at both
        // ends picks a horizontal edge and rules out the slot's sides, which merely end there.
        if (std::fabs(e[1] - (540 - 7297 * 0.054)) < 0.01 && std::fabs(e[3] - e[1]) < 0.01)
            slotTop = true;
        // The 20 mm footprint is 20000 * 0.054 = 1080 pixels wide, so around the centre 960 it
        // reaches from 420 to 1500.
        for (double v : { e[0], e[2] })
            EXPECT_TRUE(v >= 420 - 0.01 && v <= 1500 + 0.01) << v;
    }
    EXPECT_TRUE(slotTop) << "the slot's top edge is drawn above the centre";
}

// Checks the scale against both limits of the 1920 x 1080 picture. The wide pair spans 40000 µm,
// so 1920 / 40000 = 0.048 pixels per µm; the tall die is 40000 µm high, so 1080 / 40000 = 0.027.
// The general volume between the two dies adds neither edges nor a label.
TEST(ExportDieInfo, SeveralDiesShareOnePicture)
{
    // Two dies side by side (wider than 16:9: they fill the width), a tall
    // one alone (it fills the height). Holes of later dies come later.
    struct Case {
        const char* what;
        std::vector<volume_data_t> volumes;
        // Hole areas in mm² with two decimals, in volume order: the 3 x 3 mm hole gives 9.00 and
        // the 4 x 4 mm hole 16.00.
        std::vector<std::string> labels;
        double minX, maxX, minY, maxY; // extent of the drawn edges, pixels
        size_t edges;                  // four per footprint, four per hole
    } cases[] = {
        { "wide",
          { exportfix::volume(volumeDentalDie, { rect(-20000, -5000, -10000, 5000), holeRect(-16500, -1500, -13500, 1500) }),
            exportfix::volume(volumeGeneral, { rect(-2000, -2000, 2000, 2000) }),
            exportfix::volume(volumeDentalDie, { rect(10000, -5000, 20000, 5000), holeRect(13000, -2000, 17000, 2000) }) },
          { "9.00", "16.00" },
          0, 1920, 540 - 5000 * 0.048, 540 + 5000 * 0.048, 16 },
        { "tall",
          { exportfix::volume(volumeDentalDie, { rect(-5000, -20000, 5000, 20000), holeRect(-1000, -1000, 1000, 1000) }) },
          { "4.00" },
          960 - 5000 * 0.027, 960 + 5000 * 0.027, 0, 1080, 8 },
    };
    for (const Case& c : cases) {
        exportfix::Workspace ws;
        const Drawing d = parseDrawing(writeDrawing(ws, job(c.volumes)));
        EXPECT_EQ(d.labels, c.labels) << c.what;
        // Each outline once, however many footprints there are.
        EXPECT_EQ(d.edges.size(), c.edges) << c.what;
        // Sorting a copy brings equal edges next to each other, so one adjacent comparison finds a
        // repeat. The job has three identical layers, and drawing the outlines once per layer
        // would be caught here.
        std::vector<std::array<double, 4>> sorted = d.edges;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << c.what << ": an edge drawn twice";
        // The bounds start inside out so that the first edge replaces them. With no edges at all
        // they stay at 1e9 and the checks below fail.
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const auto& e : d.edges) {
            minX = std::min({ minX, e[0], e[2] });
            maxX = std::max({ maxX, e[0], e[2] });
            minY = std::min({ minY, e[1], e[3] });
            maxY = std::max({ maxY, e[1], e[3] });
        }
        EXPECT_NEAR(minX, c.minX, 0.01) << c.what;
        EXPECT_NEAR(maxX, c.maxX, 0.01) << c.what;
        EXPECT_NEAR(minY, c.minY, 0.01) << c.what;
        EXPECT_NEAR(maxY, c.maxY, 0.01) << c.what;
    }
}

// Covers two moments of failure: the constructor, which cannot open its output, and doCraft, which
// stops after the output is open.
TEST(ExportDieInfo, FailedWriteLeavesNothing)
{
    exportfix::Workspace ws;
    opt_data_t opt;
    opt.dieInfo = exportfix::diskFile(ws.path("missing/die.svg"));
    // The braces matter. With parentheses the statement ExportDieInfo(opt); would declare a new
    // variable named opt instead of building an exporter from the options.
    EXPECT_THROW(ExportDieInfo{ opt }, std::runtime_error);

    // A detection error after the output was opened: no target, no temporary.
    opt.dieInfo = exportfix::diskFile(ws.path("die.svg"));
    slice_data_t broken = job({ exportfix::volume(volumeDentalDie, { rect(-5000, -5000, 5000, 5000) }) });
    // The middle layer's part loses its polygons while its volume and part remain, so the job has
    // the expected shape until the outline is looked up.
    broken.layers[1].volumes[0].parts[0].polygons.clear();
    // Unwinding destroys the temporary exporter before this line ends, so its cleanup has happened
    // by the time the folder is listed.
    EXPECT_THROW(ExportDieInfo(opt).doCraft(broken), std::out_of_range);
    // These two thumbnails come with the workspace and are not output of the exporter.
    EXPECT_EQ(ws.files(), (std::vector<std::string>{ "normal.png", "small.png" }));
}

// ---- the program ----

namespace {

// A solid of 0.5 mm voxels as a closed binary STL: every voxel face without
// a neighbour becomes two triangles, counter-clockwise seen from outside.
void writeVoxelStl(const std::string& path, int nx, int ny, int nz, float x0, float y0, float cell,
                   const std::function<bool(int, int, int)>& filled)
{
    stlfix::Mesh mesh;
    // Positions outside the grid count as empty, which is what gives the solid its outer faces.
    // The range test comes first, so filled is never asked about an index outside the grid.
    auto inside = [&](int i, int j, int k) {
        return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz && filled(i, j, k);
    };
    // Splits a four-cornered face into two triangles. The corners may be listed in either
    // direction around the face, because the outward normal n decides the final winding.
    auto quad = [&](const float (&c)[4][3], const float (&n)[3]) {
        const float ux = c[1][0] - c[0][0], uy = c[1][1] - c[0][1], uz = c[1][2] - c[0][2];
        const float vx = c[2][0] - c[0][0], vy = c[2][1] - c[0][1], vz = c[2][2] - c[0][2];
        // The cross product of two edges, taken along n; its sign tells whether the corners run
        // counter-clockwise seen from outside. For the face at xa the product points to +x while n
        // is -x, so the result is negative and the order is reversed.
        const float dot = (uy * vz - uz * vy) * n[0] + (uz * vx - ux * vz) * n[1] + (ux * vy - uy * vx) * n[2];
        // Both triangles share the diagonal from corner 0 to corner 2 and run in the same
        // direction, so one sign serves both.
        const int order[2][3] = { { 0, 1, 2 }, { 0, 2, 3 } };
        for (const auto& o : order) {
            stlfix::Vec3 t[3];
            for (int k = 0; k < 3; ++k) {
                const int idx = dot > 0 ? o[k] : o[2 - k];
                t[k] = { c[idx][0], c[idx][1], c[idx][2] };
            }
            mesh.triangle(t[0], t[1], t[2]);
        }
    };
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                // Empty voxels add nothing. The wall of a hole comes from the filled voxels around
                // it, whose neighbour on that side is empty.
                if (!inside(i, j, k))
                    continue;
                // A corner is reached as xa + cell from one voxel and as x0 + (i + 1) * cell from
                // the next. With an origin of -5 and a cell of 0.5 both are exact in float and the
                // triangles meet; a cell such as 0.1 could leave tiny gaps.
                const float xa = x0 + i * cell, xb = xa + cell;
                const float ya = y0 + j * cell, yb = ya + cell;
                // There is no offset in z, so the solid stands on z = 0.
                const float za = k * cell, zb = za + cell;
                if (!inside(i - 1, j, k))
                    quad({ { xa, ya, za }, { xa, yb, za }, { xa, yb, zb }, { xa, ya, zb } }, { -1, 0, 0 });
                if (!inside(i + 1, j, k))
                    quad({ { xb, ya, za }, { xb, yb, za }, { xb, yb, zb }, { xb, ya, zb } }, { 1, 0, 0 });
                if (!inside(i, j - 1, k))
                    quad({ { xa, ya, za }, { xb, ya, za }, { xb, ya, zb }, { xa, ya, zb } }, { 0, -1, 0 });
                if (!inside(i, j + 1, k))
                    quad({ { xa, yb, za }, { xb, yb, za }, { xb, yb, zb }, { xa, yb, zb } }, { 0, 1, 0 });
                if (!inside(i, j, k - 1))
                    quad({ { xa, ya, za }, { xb, ya, za }, { xb, yb, za }, { xa, yb, za } }, { 0, 0, -1 });
                if (!inside(i, j, k + 1))
                    quad({ { xa, ya, zb }, { xb, ya, zb }, { xb, yb, zb }, { xa, yb, zb } }, { 0, 0, 1 });
            }
    mesh.write(path);
}

// A 10 x 10 x 2 mm dental-die block with a centred 3 x 3 mm through hole,
// sliced at 0.1 mm.
class DieBlockJob : public ::testing::Test {
protected:
    // Writes a fresh model and configuration before every test of the fixture, so no test depends
    // on another's files.
    void SetUp() override
    {
        m_model = m_ws.path("die.stl");
        m_config = m_ws.path("slice.cfg");
        // 20 cells of 0.5 mm from -5 make 10 mm, and 4 cells make 2 mm of height. Leaving out
        // cells 7 to 12 opens six cells, from -5 + 3.5 = -1.5 to -5 + 6.5 = 1.5 mm, through the
        // full height.
        writeVoxelStl(m_model, 20, 20, 4, -5.0f, -5.0f, 0.5f,
                      [](int i, int j, int) { return !(i >= 7 && i <= 12 && j >= 7 && j <= 12); });
        slicer_config_t config;
        config.layerHeight = 0.1f;
        writeConfig(m_config, config);
    }

    // Builds the arguments shared by both runs and appends those of the test. The model argument
    // packs path, type and format into one string, and the type is what makes the block a die.
    std::vector<std::string> args(const std::vector<std::string>& more) const
    {
        std::vector<std::string> a = { "--config", m_config, "--model",
                                       "file:" + m_model + "*type:dental-die*format:stl" };
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    exportfix::Workspace m_ws;
    std::string m_model;
    std::string m_config;
};

} // namespace

// Takes the same drawing through the program, so the options, the model loading and the slicing
// are covered as well. The number of edges is left open here because the outlines come from sliced
// triangles.
TEST_F(DieBlockJob, DieInformationDrawing)
{
    const std::string info = m_ws.path("d.svg");
    const RunResult run = runSlicer(args({ "--die-info", info }));
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();

    const Drawing d = parseDrawing(readText(info));
    EXPECT_EQ(d.labels, std::vector<std::string>{ "9.00" });
    EXPECT_EQ(std::vector<std::string>(d.lines.begin(), d.lines.begin() + 4), kHead);
    EXPECT_FALSE(d.edges.empty());
    // The XML check is an extra. Where xmllint cannot be run the first command returns non-zero
    // and the check is passed over.
    if (std::system("xmllint --version > /dev/null 2>&1") == 0)
        EXPECT_EQ(std::system(("xmllint --noout '" + info + "'").c_str()), 0);
}

// Measures the hole through the area it leaves in each layer: a wider hole means less material.
TEST_F(DieBlockJob, SlicingRunMovesTheHoleWall)
{
    // Layer area in mm² = 100 - hole area.
    const double chamfers = 2 * 0.075 * 0.075, arcs = (4 - M_PI) * 0.075 * 0.075;
    struct Case {
        const char* what;
        std::vector<std::string> params;
        double areaMm2, tolerance;
    } cases[] = {
        { "no table", {}, 91.0, 0.001 },
        // 9 mm²: side 3 between sides 2 and 4, +75 µm.
        { "widened", { "--die-hole-params", "4,0.1;16,0.05" }, 100 - (3.15 * 3.15 - (chamfers + arcs) / 2),
          (chamfers - arcs) / 2 + 0.001 },
        { "narrowed", { "--die-hole-params", "4,-0.05;16,-0.05" }, 100 - 2.9 * 2.9, 0.001 },
    };
    for (const Case& c : cases) {
        // The runs share one output name, so each later run also has to replace the earlier file.
        const std::string svg = m_ws.path("out.svg");
        std::vector<std::string> more = { "--svg", svg };
        more.insert(more.end(), c.params.begin(), c.params.end());
        const RunResult run = runSlicer(args(more));
        ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.lastLine();
        const std::vector<SvgLayer> layers = readSvgLayers(svg);
        // 2 mm of height at 0.1 mm per layer. Stopping on another count keeps the area loop from
        // passing on too few layers.
        ASSERT_EQ(layers.size(), 20u) << c.what;
        for (size_t i = 0; i < layers.size(); ++i)
            EXPECT_NEAR(layers[i].area * 100, c.areaMm2, c.tolerance) << c.what << ", layer " << i;
    }
}
