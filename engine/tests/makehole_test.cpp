// Cut-out models: their cross-sections are removed from the models in every
// layer they cross, never from supports, and they are never printed.

#include "MakeHole.h"
#include "OptParser.h"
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace bvslicer;
using ClipperLib::Path;
using ClipperLib::Paths;
using exportfix::layer;
using exportfix::volume;
using polyfix::filledArea;
using polyfix::rect;
using polyfix::square;

namespace {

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

// The x extent (mm) of a sliced layer's contours.
std::pair<double, double> xExtentMm(const svgread::SvgLayer& layer)
{
    double minX = 1e9, maxX = -1e9;
    for (const Path& contour : layer.contours)
        for (const ClipperLib::IntPoint& p : contour) {
            minX = std::min(minX, double(p.X) / 1000);
            maxX = std::max(maxX, double(p.X) / 1000);
        }
    return {minX, maxX};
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
    stlfix::writeBox(cube, -10, -10, 0, 10, 10, 20);
    stlfix::writeBox(bar, 5, -3, 5, 15, 3, 15);
    slicer_config_t config;
    config.layerHeight = 0.5f;
    jobfix::writeConfig(cfg, config);
    std::remove(svg.c_str());
    ASSERT_EQ(runfix::runSlicer({"--config", cfg, "--model", "file:" + cube + "*type:general*format:stl", "--model",
                                 "file:" + bar + "*type:make-hole*format:stl", "--svg", svg})
                  .exitCode,
              0);

    const std::vector<svgread::SvgLayer> layers = svgread::readSvgLayers(svg);
    ASSERT_EQ(layers.size(), 40u);
    for (size_t l = 0; l < layers.size(); ++l) {
        const double z = 0.25 + 0.5 * double(l); // mid-layer height, mm
        const bool crossed = z > 5 && z < 15;
        SCOPED_TRACE(testing::Message() << "layer " << l);
        EXPECT_NEAR(layers[l].area, crossed ? 4.0 - 0.5 * 0.6 : 4.0, 1e-3);
        EXPECT_NEAR(xExtentMm(layers[l]).first, -10.0, 1e-3);
        EXPECT_NEAR(xExtentMm(layers[l]).second, 10.0, 1e-3);
    }
}
