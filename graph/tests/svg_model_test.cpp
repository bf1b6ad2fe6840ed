/*
 * Checks the layer file parser on small written files, and the preview model on records built in
 * memory. The parser fills an svg_file_t, and SvgModel::initialize then takes the layers out of it
 * and tessellates them into triangles, fans and strips. Both report through the same kind of
 * callback, the parser from 0 and the model from 60. The last two tests deal with outlines whose
 * edges cross, where the tessellator can produce vertices that are not among the part's points.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "graph/SvgModel.h"
#include "graph/SvgParser.h"
#include "graph/TimeConsume.h"
#include "support/SvgxWriter.h"

using namespace graph;

namespace {

// `user` must point to a std::vector<int> that outlives the call; the percentages are collected
// there in order.
void recordProgress(int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); }

// Names carry the test's name: ctest runs the tests of this program in parallel.
std::string tempPath(const char* name)
{
    // Gives names such as "graph_ReadsTheEngineContainer_plate.svgx". The suite's name is not
    // included, so two tests of the same name in different suites would share files.
    return testing::TempDir() + "graph_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

}  // namespace

TEST(SvgParser, ReadsTheEngineContainer)
{
    const std::string path = tempPath("plate.svgx");
    graphtest::SvgxLayer layer;
    // The area left between the two squares: 10 * 10 - 4 * 4 = 84.
    layer.area = 84.0f;
    // Both contours go into one path, which is why a single part with 8 points is expected below.
    layer.paths.push_back(graphtest::contourPath(graphtest::squarePoints(0, 0, 10, 10, false)) +
                          graphtest::contourPath(graphtest::squarePoints(3, 3, 7, 7, true)));
    ASSERT_TRUE(graphtest::writeSvgx(path, {layer, layer}));
    svg_file_t file;
    std::vector<int> progress;
    ASSERT_EQ(SvgParser::parseSvgx(path, file, recordProgress, &progress), 0);
    EXPECT_FLOAT_EQ(file.layerHeight, 0.05f);
    EXPECT_EQ(file.attachLayer, 1);
    EXPECT_EQ(file.buildinLayer, 0);
    EXPECT_EQ(file.materialName, "Grey");
    ASSERT_EQ(file.layers.size(), 2u);
    ASSERT_EQ(file.layers[1].parts.size(), 1u);
    const svg_part_t& part = file.layers[1].parts[0];
    ASSERT_EQ(part.points.size(), 8u);
    EXPECT_EQ(part.contourEnds, (std::vector<int>{4, 8}));
    // Index 5 is the second point of the second contour, so this also checks that the points keep
    // their order across contours.
    EXPECT_FLOAT_EQ(part.points[5].y, 7.0f);
    // The parser's share of the progress runs from 0 towards 60, so two layers report 0 and 30.
    EXPECT_EQ(progress, (std::vector<int>{0, 30}));
}

TEST(SvgParser, RefusesBrokenFiles)
{
    svg_file_t file;
    EXPECT_EQ(SvgParser::parseSvgx(tempPath("missing.svgx"), file, nullptr, nullptr), -1);
    const std::string bad = tempPath("bad.svgx");
    {
        std::ofstream out(bad, std::ios::binary);
        // At 36 bytes this is longer than the container's 28-byte header, so the file is not
        // refused merely for being too short.
        out << "NOT-A-PACKAGE-AT-ALL-PADDING-PADDING";
    }
    EXPECT_EQ(SvgParser::parseSvgx(bad, file, nullptr, nullptr), -1);
    // Fewer layer groups than announced.
    const std::string shortFile = tempPath("short.svgx");
    ASSERT_TRUE(graphtest::writeSvgx(shortFile, {graphtest::SvgxLayer()}));
    {
        std::string text;
        std::ifstream in(shortFile, std::ios::binary);
        // The text is read completely before the output stream opens, since opening it truncates
        // the same file.
        text.assign(std::istreambuf_iterator<char>(in), {});
        const size_t pos = text.find("layercount=\"1\"");
        // 14 is the length of the text searched for. The replacement is equally long, so nothing
        // after it moves.
        text.replace(pos, 14, "layercount=\"3\"");
        std::ofstream out(shortFile, std::ios::binary);
        out << text;
    }
    EXPECT_EQ(SvgParser::parseSvgx(shortFile, file, nullptr, nullptr), -1);

    // A layer count no file can hold is refused before anything is sized.
    const std::string hugeFile = tempPath("huge.svgx");
    ASSERT_TRUE(graphtest::writeSvgx(hugeFile, {graphtest::SvgxLayer()}));
    {
        std::string text;
        std::ifstream in(hugeFile, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
        const size_t pos = text.find("layercount=\"1\"");
        text.replace(pos, 14, "layercount=\"2147483647\"");
        std::ofstream out(hugeFile, std::ios::binary);
        out << text;
    }
    // A new record, because `file` may still hold layers from the refusal before, and the list has
    // to be empty through this call alone.
    svg_file_t fresh;
    EXPECT_EQ(SvgParser::parseSvgx(hugeFile, fresh, nullptr, nullptr), -1);
    EXPECT_TRUE(fresh.layers.empty());
}

TEST(SvgModel, InitializeCopiesParametersAndReportsProgress)
{
    svg_file_t file;
    file.layerHeight = 0.05f;
    file.attachLayer = 1;
    file.buildinLayer = 0;
    file.attachTime = 30.0f;
    file.baseTime = 2.0f;
    // The areas add up to 60, so the expected material is 0.05 * 0.1 * 60 = 0.3. The layer with
    // area 0 still counts as one of the four.
    const float areas[4] = {10, 20, 30, 0};
    for (float area : areas) {
        svg_layer_t layer;
        layer.area = area;
        svg_part_t part;
        for (auto p : graphtest::squarePoints(0, 0, 1, 1, false))
            part.points.push_back({p.first, p.second});
        // The end equals the number of points, as the part has a single contour.
        part.contourEnds = {4};
        layer.parts.push_back(part);
        file.layers.push_back(layer);
    }
    SvgModel model;
    std::vector<int> progress;
    model.initialize("/tmp/x.svgx", file, recordProgress, &progress);
    EXPECT_NEAR(model.m_printMaterial, 0.05f * 0.1f * 60.0f, 1e-6f);
    EXPECT_EQ(model.m_layerCount, 4u);
    EXPECT_EQ(model.getUpperLayer(), 4u);
    EXPECT_EQ(model.getLowerLayer(), 0u);
    // The model takes the layers over, so the caller's record cannot be used for a second model.
    EXPECT_TRUE(file.layers.empty());
    // The model continues where the parser stops: the 40 percent left, over four layers, make
    // steps of 10.
    EXPECT_EQ(progress, (std::vector<int>{60, 70, 80, 90}));
    EXPECT_EQ(model.getFileName(), "/tmp/x.svgx");
    EXPECT_FLOAT_EQ(model.aabb().max.x, 1.0f);
    // A minimum above the maximum marks an empty range: x has been given an extent, z has not.
    EXPECT_GT(model.aabb().min.z, model.aabb().max.z);
    // The tessellator may return a square as any of the three kinds, so the test asks only that
    // one of them is filled.
    EXPECT_FALSE(model.triangles(0, 0).empty() && model.fans(0, 0).empty() && model.strips(0, 0).empty());
    TimeParam p;
    p.attachLayer = 1;
    p.buildinLayer = 0;
    p.attachTime = 30.0f;
    p.baseTime = 2.0f;
    // The model must agree with the direct calculation for 4 layers, which needs the same four
    // times and layer counts in `p` as in the record.
    EXPECT_FLOAT_EQ(model.getTimeConsume(3), TimeConsume::calcTimeConsume(4, 3, p));
}

// Outlines that cross themselves or each other must never leave an index
// past the part's own points, which is all the renderer's vertex array holds.
TEST(SvgModel, TessellatorIndicesStayWithinThePartsPoints)
{
    svg_file_t file;
    file.layerHeight = 0.05f;
    svg_layer_t layer;
    svg_part_t bowTie;
    // The edges (0,0)-(10,10) and (10,0)-(0,10) cross at (5,5), where the part has no point.
    bowTie.points = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    bowTie.contourEnds = {4};
    svg_part_t crossing;
    for (auto p : graphtest::squarePoints(0, 0, 10, 10, false))
        crossing.points.push_back({p.first, p.second});
    // Overlaps the first square, so the outlines cross at (10,5) and (5,10), again away from the
    // part's points.
    for (auto p : graphtest::squarePoints(5, 5, 15, 15, false))
        crossing.points.push_back({p.first, p.second});
    crossing.contourEnds = {4, 8};
    layer.parts = {bowTie, crossing};
    file.layers.push_back(layer);
    SvgModel model;
    model.initialize("cross.svgx", file, nullptr, nullptr);
    for (size_t part = 0; part < 2; ++part) {
        const int count = part == 0 ? 4 : 8;
        for (int index : model.triangles(0, part)) {
            EXPECT_GE(index, 0);
            EXPECT_LT(index, count);
        }
        for (const auto* runs : {&model.fans(0, part), &model.strips(0, part)}) {
            // Fans and strips are stored as runs, a length followed by that many indices, so the
            // next run starts 1 + length further on.
            for (size_t i = 0; i < runs->size(); i += 1 + (*runs)[i]) {
                // Has to stop the test before the inner loop, which would otherwise read past the
                // end of the list.
                ASSERT_LE(i + 1 + (*runs)[i], runs->size());
                for (int k = 1; k <= (*runs)[i]; ++k)
                    EXPECT_LT((*runs)[i + k], count);
            }
        }
    }
}

TEST(SvgModel, InvalidTessellatorIndicesAreDropped)
{
    // Index 4 is a vertex the tessellator made where edges cross: the part
    // has only points 0..3.
    std::vector<int> tris = {0, 1, 2, 0, 4, 2, -1, 1, 2, 1, 2};
    // The first run stays and the second goes because of its 4. The last claims nine indices with
    // one left, so it is cut off.
    std::vector<int> fans = {3, 0, 1, 2, 3, 0, 4, 1, 9, 0};
    // The run of four stays. The run of two has valid indices but is too short to form a triangle,
    // so it is dropped as well.
    std::vector<int> strips = {4, 0, 1, 3, 2, 2, 0};
    // Takes the part's point count, here 4, so indices 0 to 3 are valid, and changes the three
    // lists in place.
    SvgModel::dropInvalidIndices(4, tris, fans, strips);
    EXPECT_EQ(tris, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(fans, (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(strips, (std::vector<int>{4, 0, 1, 3, 2}));
}
