// The sliced-layer SVG reader on hand-built files and on what the real engine
// writes, wrapped in the engine driver's container.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "bvmesh/MeshLoader.h"
#include "graph/SvgModel.h"
#include "graph/SvgParser.h"
#include "support/GraphFixtures.h"

using namespace graph;

namespace {

// The driver's container: "DLP-II 1.1\n" in 16 bytes, the offsets of the two
// thumbnails and of the SVG text as little-endian 32-bit values, then the
// three parts.
std::string container(const std::string& svg, const std::string& thumb1 = "PNG1", const std::string& thumb2 = "PNG22")
{
    // The length is given explicitly and the text then padded with zero bytes to the fixed 16.
    std::string out("DLP-II 1.1\n", 11);
    out.resize(16, '\0');
    // The parts start at 16 + 3 * 4 = 28. With the default thumbnails of 4 and 5 bytes the offsets
    // are 28, 32 and 37. They are copied in the host's byte order, so this needs a little-endian
    // host.
    const int32_t offsets[3] = {28, 28 + int32_t(thumb1.size()), 28 + int32_t(thumb1.size() + thumb2.size())};
    out.append(reinterpret_cast<const char*>(offsets), sizeof(offsets));
    return out + thumb1 + thumb2 + svg;
}

// `extra` lands among the attributes of projectiontime, so passing "" leaves out buildinlayer.
// `layers` is only the announced count; the caller adds the groups and may add a different number.
std::string params(const std::string& extra = "buildinlayer=\"3\"", int layers = 1)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
           "<printparams materialname=\"Resin \xc3\xa4\" layerheight=\"0.05\" volume=\"2.5\" layercount=\"" +
           std::to_string(layers) +
           "\" printmode=\"1\">\n"
           "<projectiontime attachlayer=\"4\" " +
           extra + " attachtime=\"5.5\" basetime=\"3\"/>\n</printparams>\n";
}

// Stands between the parameters and the first layer. The "no group" case below expects a file
// without it to be refused, even with no layers.
const char* kBackground = "<g id=\"background\">\n</g>\n";

// Signed area of the contour held in points begin to end - 1, with the last point joined back to
// the first. The square (0,0), (2,0), (2,2), (0,2) sums to 8 and returns 4; the opposite direction
// returns -4.
float shoelace(const std::vector<svg_point_t>& p, size_t begin, size_t end)
{
    double twice = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const svg_point_t& a = p[i];
        const svg_point_t& b = p[i + 1 < end ? i + 1 : begin];
        twice += double(a.x) * b.y - double(b.x) * a.y;
    }
    return float(twice / 2.0);
}

// Each test gets a temporary folder of its own, removed together with the fixture.
class SvgFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string write(const char* name, const std::string& bytes)
    {
        const std::string p = dir.filePath(name).toStdString();
        // The unnamed stream closes at the end of this statement, so the file is complete when the
        // path is returned. An existing file of that name is overwritten.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    QTemporaryDir dir;
};

// A flat ring around the z axis (outer radius R, inner r, height h), closed
// and outward-facing, written from its faces here.
std::shared_ptr<bvmesh::Mesh> ring(float R, float r, float h, int n)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("ring");
    auto& v = mesh->vertices();
    for (int i = 0; i < n; ++i) {
        const float a = 2.0f * float(M_PI) * float(i) / float(n);
        const float c = std::cos(a), s = std::sin(a);
        v.emplace_back(R * c, R * s, 0.0f);  // 4i: outer bottom
        v.emplace_back(R * c, R * s, h);     // 4i+1: outer top
        v.emplace_back(r * c, r * s, 0.0f);  // 4i+2: inner bottom
        v.emplace_back(r * c, r * s, h);     // 4i+3: inner top
    }
    auto& f = mesh->indices();
    for (uint32_t i = 0; i < uint32_t(n); ++i) {
        // The last step joins back to the first, which closes the ring: with n = 48, i = 47 gives
        // j = 0.
        const uint32_t j = (i + 1) % uint32_t(n);
        // Each step owns four consecutive vertices, in the order they were pushed above: step 1
        // has 4, 5, 6 and 7. The two walls are wound in opposite senses, as the inner one faces
        // the axis.
        const uint32_t ob = 4 * i, ot = 4 * i + 1, ib = 4 * i + 2, it = 4 * i + 3;
        const uint32_t ob2 = 4 * j, ot2 = 4 * j + 1, ib2 = 4 * j + 2, it2 = 4 * j + 3;
        f.insert(f.end(), {ob, ob2, ot2, ob, ot2, ot});      // outer wall
        f.insert(f.end(), {ib, it2, ib2, ib, it, it2});      // inner wall
        f.insert(f.end(), {ot, ot2, it2, ot, it2, it});      // top
        f.insert(f.end(), {ob, ib2, ob2, ob, ib, ib2});      // bottom
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string attribute(const std::string& text, const char* name)
{
    std::smatch m;
    // The leading space keeps a name from matching the tail of a longer one, as "layer" would in
    // "attachlayer". The first match in the text counts, and a missing attribute gives an empty
    // string, on which std::stoi and std::stof throw.
    const std::regex re(std::string(" ") + name + "=\"([^\"]*)\"");
    return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

}  // namespace

TEST_F(SvgFile, HandBuiltFiles)
{
    // The parameters, as the engine writes them.
    svg_file_t file;
    const std::string one =
        params() + kBackground + "<g id=\"layer-0\" area=\"4\">\n<path d=\"M 0 0 L 2 0 2 2 0 2 Z \"/>\n</g>\n</svg>\n";
    ASSERT_EQ(SvgParser::parseSvgx(write("one.svgx", container(one)), file, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(file.layerHeight, 0.05f);
    EXPECT_FLOAT_EQ(file.baseTime, 3.0f);
    EXPECT_EQ(file.attachLayer, 4);
    EXPECT_EQ(file.buildinLayer, 3);
    EXPECT_FLOAT_EQ(file.attachTime, 5.5f);
    EXPECT_FLOAT_EQ(file.volume, 2.5f);
    EXPECT_EQ(file.printMode, 1);
    EXPECT_EQ(file.materialName, "Resin \xc3\xa4");
    ASSERT_EQ(file.layers.size(), 1u);
    EXPECT_FLOAT_EQ(file.layers[0].area, 4.0f);

    // `layers` is the size of the list after the call, for refused files too. A group that is
    // missing or unclosed is noticed after the list was sized to the announced count, so 2 and 1
    // remain; the other refusals leave it empty.
    const struct {
        const char* name;
        std::string bytes;
        int code;
        size_t layers;
    } cases[] = {
        // The engine's plain SVG, without the driver's container.
        {"plain", one, -1, 0},
        {"no layers", container(params("", 0) + kBackground + "</svg>\n"), 0, 0},
        // No background group after the parameters.
        {"no group", container(params("", 0) + "</svg>\n"), -1, 0},
        {"missing layer", container(params("", 2) + kBackground + "<g area=\"1\">\n</g>\n</svg>\n"), -1, 2},
        {"unclosed group", container(params("", 1) + kBackground + "<g area=\"1\">\n<path d=\"\"/>\n"), -1, 1},
        {"negative count", container(params("", -1) + kBackground + "</svg>\n"), -1, 0},
        // More layers than the rest of the file could hold: refused before
        // the list is sized.
        {"count beyond the file", container(params("", 50) + kBackground + "<g>\n</g>\n</svg>\n"), -1, 0},
    };
    for (const auto& c : cases) {
        // A new record for each case, so that layers left by an earlier one cannot satisfy the
        // check.
        svg_file_t f;
        EXPECT_EQ(SvgParser::parseSvgx(write("case.svgx", c.bytes), f, nullptr, nullptr), c.code) << c.name;
        EXPECT_EQ(f.layers.size(), c.layers) << c.name;
    }

    // Without "buildinlayer" and "materialname".
    svg_file_t bare;
    std::string noBuildIn = params("", 0) + kBackground;
    const size_t name = noBuildIn.find("materialname=");
    // Removes everything from the attribute's name up to the next attribute, including the space
    // between them. The text also ends without a closing svg tag, which the test expects to pass
    // when no layers are announced.
    noBuildIn.erase(name, noBuildIn.find("layerheight=") - name);
    ASSERT_EQ(SvgParser::parseSvgx(write("bare.svgx", container(noBuildIn)), bare, nullptr, nullptr), 0)
        << noBuildIn;
    // A file that does not name the value gets 8, not 0.
    EXPECT_EQ(bare.buildinLayer, 8);
    EXPECT_EQ(bare.materialName, "");
}

TEST(SvgPathData, ContoursAndPoints)
{
    // `ends` holds the running point count at the close of each contour, so each value is one past
    // the contour's last point. {3, 6} means points 0 to 2 and points 3 to 5. An empty path still
    // yields one end, 0, and the last case separates numbers with a tab.
    const struct {
        const char* d;
        size_t points;
        std::vector<int> ends;
    } cases[] = {
        {"", 0, {0}},
        {"M 0.000 0.000 L 1.000 0.000 1.000 1.000 Z M 5.000 5.000 L 6.000 5.000 6.000 6.000 Z ", 6, {3, 6}},
        {"M -1.5 -2.5 L\t3 4 Z", 2, {2}},
    };
    for (const auto& c : cases) {
        svg_part_t part;
        SvgParser::readPart(c.d, part);
        EXPECT_EQ(part.points.size(), c.points) << c.d;
        EXPECT_EQ(part.contourEnds, c.ends) << c.d;
    }
    svg_part_t part;
    SvgParser::readPart("M -1.5 -2.5 L\t3 4 Z", part);
    EXPECT_FLOAT_EQ(part.points[0].x, -1.5f);
    EXPECT_FLOAT_EQ(part.points[0].y, -2.5f);
    EXPECT_FLOAT_EQ(part.points[1].y, 4.0f);
}

// The real engine slices a 10 mm cube and a flat ring; the driver's container
// is put around its SVG as the driver does.
TEST_F(SvgFile, EngineOutputEndToEnd)
{
    const std::string engine = std::string(TEST_BIN_DIR) + "/bvslicer-dlp";
    // The engine is a separate program, so the test is skipped, not failed, where it has not been
    // built.
    if (!std::ifstream(engine).good())
        GTEST_SKIP() << "engine not built: " << engine;
    // From the test data folder, not __FILE__: a compiler cache may hand the
    // compiler a relative source path.
    const std::string data = TEST_DATA_DIR;  // <source>/graph/tests/data, which need not exist
    // Cuts the known tail off the data folder to reach the source root: "/src/graph/tests/data"
    // leads to "/src/samples".
    const std::string samples = data.substr(0, data.rfind("/graph/tests/data")) + "/samples";

    auto cube = graphtest::cube(10.0f);
    // Shifts the cube so that its lowest point lies at z = 0; a minimum of -5 gives a shift of +5.
    // The ring is already built from z = 0 upwards and takes the identity.
    const bvmesh::Matrix4 lift =
        bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, -cube->getAABB().min.z));
    const struct {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        bvmesh::Matrix4 matrix;
        // The contours expected in each layer: one outline for the cube, an outline and a hole for
        // the ring.
        size_t contours;
    } shapes[] = {{"cube", cube, lift, 1}, {"ring", ring(10.0f, 6.0f, 2.0f, 48), bvmesh::Matrix4::identity, 2}};

    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string stl = dir.filePath(QString(shape.name) + ".stl").toStdString();
        const std::string svg = dir.filePath(QString(shape.name) + ".svg").toStdString();
        ASSERT_EQ(bvmesh::MeshLoader::saveMesh(stl, {{shape.mesh, shape.matrix}}, true, nullptr, nullptr), 0);
        // Raft and dimension compensation are off in the sample configuration.
        const std::string command = "'" + engine + "' --config '" + samples + "/ring.cfg' --ref '" + samples +
                                    "/ring.json' --model 'file:" + stl +
                                    "*type:general*format:stl' --material-name 'Sample resin' --svg '" + svg +
                                    "' > /dev/null 2>&1";
        // The engine's own output is discarded above, so a failure shows the command to run by
        // hand.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string text = readText(svg);
        const std::string svgx = dir.filePath(QString(shape.name) + ".svgx").toStdString();
        std::ofstream(svgx, std::ios::binary) << container(text);

        svg_file_t file;
        std::vector<int> progress;
        // The lambda captures nothing, so it converts to a plain function pointer; the vector
        // travels through the user pointer.
        ASSERT_EQ(SvgParser::parseSvgx(svgx, file,
                                       [](int p, void* u) { static_cast<std::vector<int>*>(u)->push_back(p); },
                                       &progress),
                  0);
        // The groups are counted in the raw text, apart from the parser, so a count that is wrong
        // in both the header and the parser would still show.
        size_t groups = 0;
        for (size_t at = text.find("<g id=\"layer-"); at != std::string::npos; at = text.find("<g id=\"layer-", at + 1))
            ++groups;
        ASSERT_EQ(file.layers.size(), size_t(std::stoul(attribute(text, "layercount"))));
        EXPECT_EQ(file.layers.size(), groups);
        // 10 mm of height in layers of 0.05 mm makes 200 and 2 mm makes 40. One layer more or less
        // is accepted.
        EXPECT_NEAR(double(file.layers.size()), shape.name[0] == 'c' ? 200.0 : 40.0, 1.0);
        EXPECT_FLOAT_EQ(file.layerHeight, std::stof(attribute(text, "layerheight")));
        EXPECT_FLOAT_EQ(file.baseTime, std::stof(attribute(text, "basetime")));
        EXPECT_EQ(file.attachLayer, std::stoi(attribute(text, "attachlayer")));
        EXPECT_EQ(file.buildinLayer, std::stoi(attribute(text, "buildinlayer")));
        EXPECT_EQ(file.materialName, "Sample resin");
        // The parser reports once per layer and stays below 60, where the reports of
        // SvgModel::initialize begin.
        ASSERT_EQ(progress.size(), file.layers.size());
        EXPECT_LT(progress.back(), 60);

        for (size_t i = 0; i < file.layers.size(); ++i) {
            const svg_layer_t& layer = file.layers[i];
            ASSERT_EQ(layer.parts.size(), 1u) << "layer " << i;
            const svg_part_t& part = layer.parts[0];
            ASSERT_EQ(part.contourEnds.size(), shape.contours) << "layer " << i;
            if (shape.contours == 1) {
                // The cube's cross-section is 10 x 10 = 100. The sign is dropped because either
                // winding direction is accepted.
                EXPECT_NEAR(std::fabs(shoelace(part.points, 0, part.points.size())), 100.0f, 0.01f) << "layer " << i;
            } else {
                // The first end is also the start of the second contour. The comparison expects
                // the outline before the hole; exact areas are not checked.
                const float outer = std::fabs(shoelace(part.points, 0, part.contourEnds[0]));
                const float inner = std::fabs(shoelace(part.points, part.contourEnds[0], part.contourEnds[1]));
                EXPECT_GT(outer, inner) << "layer " << i;
            }
        }

        // The preview model builds from the record.
        const size_t layerCount = file.layers.size();
        SvgModel preview;
        preview.initialize(svgx, file, nullptr, nullptr);
        EXPECT_EQ(preview.m_layerCount, layerCount);
        // The ring is twice its outer radius wide: with 48 steps it has vertices at exactly
        // opposite angles along x.
        EXPECT_NEAR(preview.aabb().max.x - preview.aabb().min.x, shape.name[0] == 'c' ? 10.0f : 20.0f, 0.1f);
    }
}
