// Cut-out models: their cross-sections are removed from the models in every
// layer they cross, never from supports, and they are never printed.

#include "MakeHole.h"
#include "OptParser.h"
#include "SliceData.h"
#include "bvcommon/ConfigParser.h"
#include "bvcommon/VirtualFile.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using namespace bvslicer;
using ClipperLib::Path;
using ClipperLib::Paths;
using exportfix::layer;
using exportfix::square;
using exportfix::volume;

namespace {

// Filled area (µm²) under the even-odd rule, measured with Clipper directly.
double filledArea(const Paths& paths)
{
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    double sum = 0;
    for (const Path& p : out)
        sum += ClipperLib::Area(p);
    return sum;
}

Path rect(long long x0, long long y0, long long x1, long long y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

opt_data_t withHoleModel(bool hasHoleModel)
{
    opt_data_t opt;
    opt.models.resize(2);
    opt.models[1].type = hasHoleModel ? typeMakeHole : typePostSupport;
    return opt;
}

const Paths& outline(const layer_data_t& l, size_t v, size_t part = 0)
{
    return l.volumes.at(v).parts.at(part).polygons.at(polyOutline);
}

} // namespace

TEST(MakeHole, CutsModelsOnly)
{
    // One layer: a 20 mm model, a dental die, a support and two hole parts in
    // one make-hole volume, the first crossing the model's right wall, the
    // second inside the die; a third hole volume far from everything.
    auto build = [] {
        slice_data_t data;
        data.layers.push_back(layer(100, {
            volume(volumeGeneral, {square(0, 0, 10000)}),
            volume(volumeDentalDie, {square(40000, 0, 5000)}),
            volume(volumePostSupport, {square(9000, 0, 1000)}),
            volume(volumeMakeHole, {rect(8000, -2000, 14000, 2000)}),
            volume(volumeMakeHole, {square(90000, 0, 1000)}),
        }));
        // A second hole part in the first make-hole volume.
        part_data_t second;
        second.polygons[polyOutline] = {square(40000, 0, 1000)};
        data.layers[0].volumes[3].parts.push_back(second);
        return data;
    };

    slice_data_t data = build();
    const auto holes = MakeHole::get_holes_info(data.layers[0]);
    ASSERT_EQ(holes.size(), 3u);
    EXPECT_EQ(holes[0].box.minX, 8000);
    EXPECT_EQ(holes[1].box.minX, 39000);
    EXPECT_EQ(holes[2].box.minX, 89000);

    MakeHole(withHoleModel(true)).doCraft(data);
    const layer_data_t& l = data.layers[0];
    EXPECT_NEAR(filledArea(outline(l, 0)), 400.0e6 - 2000.0 * 4000.0, 1.0);
    EXPECT_NEAR(filledArea(outline(l, 1)), 100.0e6 - 4.0e6, 1.0);
    EXPECT_EQ(outline(l, 2), Paths{square(9000, 0, 1000)}); // the support stays whole
    EXPECT_EQ(outline(l, 3), Paths{rect(8000, -2000, 14000, 2000)}); // hole parts stay
    EXPECT_EQ(l.volumes[3].parts.size(), 2u);

    // Without a make-hole model on the command line nothing is cut, whatever
    // the volumes say.
    slice_data_t untouched = build();
    MakeHole(withHoleModel(false)).doCraft(untouched);
    EXPECT_EQ(outline(untouched.layers[0], 0), Paths{square(0, 0, 10000)});
    EXPECT_EQ(outline(untouched.layers[0], 1), Paths{square(40000, 0, 5000)});
}

TEST(MakeHole, SwallowedPartsAreRemoved)
{
    slice_data_t data;
    volume_data_t model = volume(volumeGeneral, {square(0, 0, 2000)});
    part_data_t kept;
    kept.polygons[polyOutline] = {square(20000, 0, 2000)};
    model.parts.push_back(kept);
    // Two holes, each swallowing half of the first part: only both together
    // remove it.
    data.layers.push_back(layer(100, {model, volume(volumeMakeHole, {rect(-3000, -3000, 0, 3000)}),
                                      volume(volumeMakeHole, {rect(0, -3000, 3000, 3000)})}));
    MakeHole(withHoleModel(true)).doCraft(data);
    ASSERT_EQ(data.layers[0].volumes[0].parts.size(), 1u);
    EXPECT_EQ(outline(data.layers[0], 0), Paths{square(20000, 0, 2000)});
}

TEST(MakeHole, PartWithoutOutlineFailsTheRun)
{
    slice_data_t data;
    data.layers.push_back(layer(100, {volume(volumeGeneral, {square(0, 0, 2000)}),
                                      volume(volumeMakeHole, {square(0, 0, 1000)})}));
    data.layers[0].volumes[0].parts[0].polygons.clear();
    EXPECT_THROW(MakeHole(withHoleModel(true)).doCraft(data), std::out_of_range);
}

// ---------------------------------------------------------------- end to end

namespace {

// A closed box as binary STL, faces counter-clockwise seen from outside.
void writeBox(const std::string& path, float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float c[8][3] = {
        {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
        {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1},
    };
    const int faces[12][3] = {
        {0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7},
    };
    std::ofstream out(path, std::ios::binary);
    const std::string header(80, ' ');
    out.write(header.data(), 80);
    const uint32_t count = 12;
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& f : faces) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), sizeof normal);
        for (int k = 0; k < 3; ++k)
            out.write(reinterpret_cast<const char*>(c[f[k]]), 3 * sizeof(float));
        const uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    }
}

int runEngine(const std::vector<std::string>& args)
{
    std::vector<std::string> storage = args;
    storage.insert(storage.begin(), BVSLICER_EXE);
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, BVSLICER_EXE, &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Per layer of a sliced-layer SVG file: its area attribute (cm²) and the x
// extent (mm) of its path points.
struct SvgLayer {
    double area = 0;
    double minX = 1e9, maxX = -1e9;
};

std::vector<SvgLayer> readSvgLayers(const std::string& path)
{
    std::ifstream in(path);
    std::vector<SvgLayer> layers;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("<g id=\"layer-", 0) == 0) {
            layers.emplace_back();
            const size_t a = line.find("area=\"") + 6;
            layers.back().area = std::stod(line.substr(a, line.find('"', a) - a));
            continue;
        }
        if (line.rfind("<path d=\"", 0) != 0 || layers.empty())
            continue;
        std::istringstream d(line.substr(9, line.find('"', 9) - 9));
        std::string token;
        while (d >> token) {
            if (token == "M" || token == "L" || token == "Z")
                continue;
            std::string y;
            d >> y;
            layers.back().minX = std::min(layers.back().minX, std::stod(token));
            layers.back().maxX = std::max(layers.back().maxX, std::stod(token));
        }
    }
    return layers;
}

} // namespace

// A drain-hole bar through the right wall of a 20 mm cube from 5 to 15 mm:
// each layer it crosses loses the bar's share, and the part of the bar outside
// the cube is never drawn.
TEST(MakeHoleRun, HoleModelCutThroughCube)
{
    const std::string dir = ::testing::TempDir() + "makehole-run/";
    mkdir(dir.c_str(), 0755);
    const std::string cube = dir + "cube.stl", bar = dir + "bar.stl", cfg = dir + "slice.cfg", svg = dir + "out.svg";
    writeBox(cube, -10, -10, 0, 10, 10, 20);
    writeBox(bar, 5, -3, 5, 15, 3, 15);
    {
        slicer_config_t config;
        config.layerHeight = 0.5f;
        DiskFile file(cfg);
        ConfigParser().save(&file, config);
    }
    std::remove(svg.c_str());
    ASSERT_EQ(runEngine({"--config", cfg, "--model", "file:" + cube + "*type:general*format:stl", "--model",
                         "file:" + bar + "*type:make-hole*format:stl", "--svg", svg}),
              0);

    const std::vector<SvgLayer> layers = readSvgLayers(svg);
    ASSERT_EQ(layers.size(), 40u);
    for (size_t l = 0; l < layers.size(); ++l) {
        const double z = 0.25 + 0.5 * double(l); // mid-layer height, mm
        const bool crossed = z > 5 && z < 15;
        SCOPED_TRACE(testing::Message() << "layer " << l);
        EXPECT_NEAR(layers[l].area, crossed ? 4.0 - 0.5 * 0.6 : 4.0, 1e-3);
        EXPECT_NEAR(layers[l].minX, -10.0, 1e-3);
        EXPECT_NEAR(layers[l].maxX, 10.0, 1e-3);
    }
}
