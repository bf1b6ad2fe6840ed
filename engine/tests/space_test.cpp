// Support spacing: a gap between supports and the model in every layer,
// except where tip tops and feet hold the model, with masks that let the gap
// open gradually beside those contacts.

#include "Space.h"
#include "SpaceAabb.h"
#include "SpaceAngle.h"
#include "SpaceMark.h"
#include "SliceData.h"
#include "support/ExportFixtures.h"
#include "support/JobFiles.h"
#include "support/PackageReader.h"
#include "support/PolygonFixtures.h"
#include "support/ProgramRunner.h"
#include "support/StlSolids.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bvslicer;
using ClipperLib::Path;
using ClipperLib::Paths;
using exportfix::stack;
using polyfix::filledArea;
using polyfix::rect;
using polyfix::square;

namespace {

// 100 µm layers, 10 µm precision, a 30° spreading angle (57 µm per layer).
slicer_config_t spaceConfig(float spaceMm)
{
    slicer_config_t c;
    c.layerHeight = 0.1f;
    c.precision = 0.01f;
    c.supportSpace.space = spaceMm;
    c.supportSpace.tipTopHeight = 0.3f;
    c.supportSpace.maxSpaceAngle = 30;
    c.supportSpace.maxSpliceDist = 0.05f;
    return c;
}

// Adds a part with the outline to the volume in the layers first..last.
void addPart(slice_data_t& data, size_t volume, int first, int last, const Path& outline)
{
    for (int l = first; l <= last; ++l) {
        part_data_t part;
        part.polygons[polyOutline] = {outline};
        data.layers.at(size_t(l)).volumes.at(volume).parts.push_back(part);
    }
}

// The layers in which the volume's first part carries the tag.
std::set<int> layersTagged(const slice_data_t& data, size_t volume, int tag)
{
    std::set<int> found;
    for (size_t l = 0; l < data.layers.size(); ++l) {
        const auto& parts = data.layers[l].volumes.at(volume).parts;
        if (!parts.empty() && parts[0].tag == tag)
            found.insert(int(l));
    }
    return found;
}

bool sameLayers(const std::vector<layer_data_t>& a, const std::vector<layer_data_t>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t l = 0; l < a.size(); ++l) {
        if (a[l].volumes.size() != b[l].volumes.size())
            return false;
        for (size_t v = 0; v < a[l].volumes.size(); ++v) {
            const auto& pa = a[l].volumes[v].parts;
            const auto& pb = b[l].volumes[v].parts;
            if (a[l].volumes[v].type != b[l].volumes[v].type || pa.size() != pb.size())
                return false;
            for (size_t p = 0; p < pa.size(); ++p)
                if (pa[p].tag != pb[p].tag || pa[p].polygons != pb[p].polygons)
                    return false;
        }
    }
    return true;
}

// Runs only the tagging of the stage, over the boxes it fills from the data.
void tag(slice_data_t& data, SpaceAabb& boxes)
{
    boxes.init_aabbs(data);
    SpaceMark mark(boxes);
    mark.init_vals(data.config, 0.09f, 0.01f);
    mark.process_post_tip(data);
    mark.process_post_bottom(data);
}

void tag(slice_data_t& data)
{
    SpaceAabb boxes;
    tag(data, boxes);
}

// Runs the tagging and the masks, not the cutting.
void tagAndMask(slice_data_t& data)
{
    SpaceAabb boxes;
    tag(data, boxes);
    SpaceAngle angle(boxes);
    angle.init_vals(data.config, 0.25f);
    angle.gen_space_angle_mask(data);
}

const Paths* maskOf(const part_data_t& part)
{
    const auto found = part.polygons.find(polySpacingMask);
    return found == part.polygons.end() ? nullptr : &found->second;
}

} // namespace

TEST(SpaceAabb, BoxesAreTakenPerVolumeLayerAndPart)
{
    slice_data_t data = stack(2, {volumeGeneral, volumePostSupport}, spaceConfig(0.2f));
    addPart(data, 0, 0, 1, square(0, 0, 1000));
    addPart(data, 1, 1, 1, rect(3000, -200, 3400, 600));
    addPart(data, 1, 1, 1, square(-5000, 0, 100));

    SpaceAabb boxes;
    boxes.init_aabbs(data);
    const SpaceAabb::volume_aabbs_t& posts = boxes.get_volume_aabbs(1);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_TRUE(posts[0].empty());
    ASSERT_EQ(posts[1].size(), 2u);
    EXPECT_EQ(posts[1][0].minX, 3000);
    EXPECT_EQ(posts[1][0].minY, -200);
    EXPECT_EQ(posts[1][0].maxX, 3400);
    EXPECT_EQ(posts[1][0].maxY, 600);
    EXPECT_EQ(posts[1][1].minX, -5100);
    EXPECT_THROW(boxes.get_volume_aabbs(2), std::out_of_range);
    EXPECT_THROW(boxes.get_volume_aabbs(-1), std::out_of_range);
    EXPECT_THROW(boxes.get_part_aabb(1, 0, 0), std::out_of_range);

    // Growing: negative amounts shrink, until the box turns inside out.
    const AABB2i box = Polygon::aabb(Paths{rect(0, 0, 100, 40)});
    struct Case {
        int64_t d;
        bool empty;
        int64_t minX, maxY;
    } cases[] = {{30, false, -30, 70}, {0, false, 0, 40}, {-19, false, 19, 21}, {-20, true, 0, 0}, {-60, true, 0, 0}};
    for (const Case& c : cases) {
        const AABB2i g = SpaceAabb::grow(box, c.d);
        EXPECT_EQ(g.isEmpty(), c.empty) << c.d;
        if (!c.empty) {
            EXPECT_EQ(g.minX, c.minX) << c.d;
            EXPECT_EQ(g.maxY, c.maxY) << c.d;
        } else {
            EXPECT_FALSE(g.overlaps(box)) << c.d;
        }
    }
    EXPECT_TRUE(SpaceAabb::grow(AABB2i(), 50).isEmpty());
}

TEST(SpaceMark, SettingsInMicrometresAndLayers)
{
    SpaceAabb boxes;
    SpaceMark mark(boxes);
    struct Case {
        float tipTopHeight, layerHeight, maxSpliceDist;
        bool dimension;
        float outerOfs;
        int layers, spliceDist;
    } cases[] = {
        {0.6f, 0.1f, 0.05f, false, 0.08f, 6, 50},
        {0.25f, 0.1f, 0.1f, false, 0.0f, 3, 100}, // 2.5 rounds away from zero
        {0.0f, 0.05f, 0.0f, false, 0.0f, 0, 0},
        {0.6f, 0.1f, 0.05f, true, 0.08f, 6, -30},
        {0.6f, 0.1f, 0.05f, true, -0.02f, 6, 70},
    };
    for (const Case& c : cases) {
        slicer_config_t config;
        config.supportSpace.tipTopHeight = c.tipTopHeight;
        config.layerHeight = c.layerHeight;
        config.supportSpace.maxSpliceDist = c.maxSpliceDist;
        config.dimension.enable = c.dimension;
        config.dimension.outerOfs = c.outerOfs;
        mark.init_vals(config, 0.09f, 0.01f);
        EXPECT_EQ(mark.tipTopLayerCnt(), c.layers) << c.tipTopHeight;
        EXPECT_EQ(mark.spliceDist(), c.spliceDist) << c.maxSpliceDist << " " << c.outerOfs;
    }

    // A layer height of 0 gives no sensible count but must not be undefined.
    slicer_config_t flat;
    flat.layerHeight = 0.0f;
    mark.init_vals(flat, 0.09f, 0.01f);
    EXPECT_GT(mark.tipTopLayerCnt(), 1000);
    flat.supportSpace.tipTopHeight = 0.0f;
    mark.init_vals(flat, 0.09f, 0.01f);
    EXPECT_EQ(mark.tipTopLayerCnt(), 0);

    SpaceAngle angle(boxes);
    for (const auto& c : {std::make_pair(15, 26), std::make_pair(30, 57), std::make_pair(75, 373)}) {
        slicer_config_t config = spaceConfig(0.2f);
        config.supportSpace.maxSpaceAngle = c.first;
        angle.init_vals(config, 0.25f);
        EXPECT_EQ(angle.layerShrink(), c.second) << c.first;
    }
}

// A tip under a model whose lower layers it pierces (model from layer 3 up,
// tip up to layer 5): the tagged top reaches tipTopHeight down the tip, and
// only where the model lies in the layer above.
TEST(SpaceMark, TipTopsHoldWhereTheModelIsAbove)
{
    struct Case {
        float tipTopHeight;
        int modelFrom, tipTo;
        std::set<int> tagged;
    } cases[] = {
        {0.3f, 3, 5, {3, 4, 5}},
        {0.0f, 3, 5, {5}},          // only the top layer
        {1.0f, 3, 5, {2, 3, 4, 5}}, // below layer 2 the model is not above any more
        {0.3f, 5, 3, {}},           // top ends 0.1 mm under the model: spaced like any support
        {0.3f, 8, 7, {7}},          // no model at all: a top in the top layer still holds
    };
    for (const Case& c : cases) {
        slicer_config_t config = spaceConfig(0.2f);
        config.supportSpace.tipTopHeight = c.tipTopHeight;
        slice_data_t data = stack(8, {volumeGeneral, volumePostSupportTip}, config);
        addPart(data, 0, c.modelFrom, 7, square(0, 0, 2000));
        addPart(data, 1, 0, c.tipTo, square(0, 0, 200));
        tag(data);
        EXPECT_EQ(layersTagged(data, 1, 1), c.tagged) << c.tipTopHeight << " " << c.modelFrom << " " << c.tipTo;
        EXPECT_EQ(layersTagged(data, 1, 1).size() + layersTagged(data, 1, 0).size(), size_t(c.tipTo + 1));
    }
}

// The model above the tip top is moved sideways: the tag holds up to
// spliceDist, which the outer dimension compensation reduces.
TEST(SpaceMark, SpliceDistanceDecidesTheContact)
{
    struct Case {
        long long gap; // µm between tip and model in the layer above; < 0 overlaps
        float outerOfs;
        bool dimension;
        int tag;
    } cases[] = {
        {40, 0, false, 1}, {50, 0, false, 1}, {60, 0, false, 0},
        {20, 0.02f, true, 1}, {40, 0.02f, true, 0},
        {-100, 0.08f, true, 0}, // negative spliceDist: even an overlap is no contact
    };
    for (const Case& c : cases) {
        slicer_config_t config = spaceConfig(0.2f);
        config.dimension.enable = c.dimension;
        config.dimension.outerOfs = c.outerOfs;
        slice_data_t data = stack(4, {volumeGeneral, volumePostSupportTip, volumePostSupportBottom}, config);
        addPart(data, 1, 0, 2, square(0, 0, 200));
        addPart(data, 0, 3, 3, rect(200 + c.gap, -1000, 3000, 1000));
        // A foot standing beside the model in the layer below.
        addPart(data, 0, 0, 0, rect(-3000, -1000, -200 - c.gap, 1000));
        addPart(data, 2, 1, 1, square(0, 0, 200));
        tag(data);
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " outerOfs " << c.outerOfs);
        EXPECT_EQ(data.layers[2].volumes[1].parts[0].tag, c.tag);
        EXPECT_EQ(data.layers[1].volumes[2].parts[0].tag, c.tag == 1 ? 2 : 0);
    }
}

TEST(SpaceMark, FeetHoldWhereTheyStandOnAModel)
{
    for (bool negativeSplice : {false, true}) {
        slicer_config_t config = spaceConfig(0.2f);
        config.dimension.enable = negativeSplice;
        config.dimension.outerOfs = 0.08f;
        slice_data_t data = stack(6, {volumeGeneral, volumePostSupportBottom}, config);
        addPart(data, 0, 0, 2, square(0, 0, 2000));
        addPart(data, 1, 2, 5, square(0, 0, 200));
        // A second foot in layer 0 with nothing below: held whatever happens.
        addPart(data, 1, 0, 0, square(9000, 0, 200));
        tag(data);
        SCOPED_TRACE(negativeSplice);
        EXPECT_EQ(data.layers[0].volumes[1].parts[0].tag, 2);
        EXPECT_EQ(layersTagged(data, 1, 2), (negativeSplice ? std::set<int>{0} : std::set<int>{0, 2, 3}));
        EXPECT_EQ(layersTagged(data, 1, 0), (negativeSplice ? std::set<int>{2, 3, 4, 5} : std::set<int>{4, 5}));
    }
}

TEST(SpaceMark, OnlyTheFirstTipAndFootVolumesAreTagged)
{
    slice_data_t data = stack(4, {volumePostSupportBottom, volumePostSupportTip, volumeGeneral,
                                  volumePostSupportTip, volumePostSupportBottom},
                              spaceConfig(0.2f));
    EXPECT_EQ(SpaceMark::get_volume_index(data, volumePostSupportTip), 1);
    EXPECT_EQ(SpaceMark::get_volume_index(data, volumePostSupportBottom), 0);
    EXPECT_EQ(SpaceMark::get_volume_index(data, volumePostSupport), -1);
    slice_data_t none;
    EXPECT_EQ(SpaceMark::get_volume_index(none, volumeGeneral), -1);

    addPart(data, 2, 2, 3, square(0, 0, 2000));
    for (size_t v : {1u, 3u})
        addPart(data, v, 0, 2, square(0, 0, 200));
    for (size_t v : {0u, 4u})
        addPart(data, v, 0, 0, square(5000, 0, 200));
    tag(data);
    EXPECT_EQ(layersTagged(data, 1, 1), (std::set<int>{1, 2}));
    EXPECT_EQ(layersTagged(data, 3, 0), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(data.layers[0].volumes[0].parts[0].tag, 2);
    EXPECT_EQ(data.layers[0].volumes[4].parts[0].tag, 0);
}

// Tips that meet and part again many times over: every route down from a
// top is followed, so the walk must not revisit what it has already tagged.
TEST(SpaceMark, BraidedTipsAreTaggedOnce)
{
    slicer_config_t config = spaceConfig(0.2f);
    config.supportSpace.tipTopHeight = 5.0f; // 50 layers
    const int n = 60;
    slice_data_t data = stack(n, {volumeGeneral, volumePostSupportTip}, config);
    addPart(data, 0, 0, n - 1, square(0, 0, 5000)); // the tips stand in the model: all held
    for (int l = 0; l < n; ++l) {
        // Two strands per layer, each touching both of the layer below.
        addPart(data, 1, l, l, rect(-300, -300, 10, 300));
        addPart(data, 1, l, l, rect(-10, -300, 300, 300));
    }
    tag(data);
    for (int l = 0; l < n; ++l)
        for (const part_data_t& part : data.layers[size_t(l)].volumes[1].parts)
            EXPECT_EQ(part.tag, l >= n - 50 ? 1 : 0) << l;
}

// A foot in layer 0 and a post above it: the mask spreads up through the
// post, losing 57 µm a side per layer until nothing is left.
TEST(SpaceAngle, FootMaskSpreadsUpAndNarrows)
{
    slice_data_t data = stack(12, {volumePostSupportBottom, volumePostSupport}, spaceConfig(0.2f));
    addPart(data, 0, 0, 0, square(0, 0, 500));
    addPart(data, 1, 1, 11, square(0, 0, 500));
    addPart(data, 1, 1, 1, square(3000, 0, 500)); // not connected: no mask
    tagAndMask(data);

    EXPECT_EQ(maskOf(data.layers[0].volumes[0].parts[0]), nullptr);
    EXPECT_EQ(maskOf(data.layers[1].volumes[1].parts[1]), nullptr);
    for (int l = 1; l < 12; ++l) {
        const Paths* mask = maskOf(data.layers[size_t(l)].volumes[1].parts[0]);
        const long long half = 500 - 57 * l;
        SCOPED_TRACE(l);
        if (half <= 0) {
            EXPECT_EQ(mask, nullptr);
            continue;
        }
        ASSERT_NE(mask, nullptr);
        EXPECT_DOUBLE_EQ(filledArea(*mask), double(2 * half) * double(2 * half));
        const AABB2i box = Polygon::aabb(*mask);
        EXPECT_EQ(box.minX, -half);
        EXPECT_EQ(box.maxY, half);
    }
}

// Tip tops spread their masks downward; tagged parts are neither masked nor
// walked through, so each untagged layer gets its mask from the lowest
// tagged layer above it.
TEST(SpaceAngle, TipMasksSpreadDownAndStopAtContacts)
{
    slice_data_t data = stack(8, {volumeGeneral, volumePostSupportTip, volumePostSupport}, spaceConfig(0.2f));
    addPart(data, 0, 3, 7, square(0, 0, 2000));
    addPart(data, 1, 0, 5, square(0, 0, 500));
    tagAndMask(data);

    ASSERT_EQ(layersTagged(data, 1, 1), (std::set<int>{3, 4, 5}));
    for (int l = 3; l <= 5; ++l)
        EXPECT_EQ(maskOf(data.layers[size_t(l)].volumes[1].parts[0]), nullptr) << l;
    for (int l = 0; l <= 2; ++l) {
        const Paths* mask = maskOf(data.layers[size_t(l)].volumes[1].parts[0]);
        ASSERT_NE(mask, nullptr) << l;
        const long long half = 500 - 57 * (3 - l);
        EXPECT_DOUBLE_EQ(filledArea(*mask), double(2 * half) * double(2 * half)) << l;
    }

    // Masks of several contacts on one part are united.
    part_data_t part;
    SpaceAngle::add_mask_polys(part, {square(0, 0, 100)});
    SpaceAngle::add_mask_polys(part, {square(150, 0, 100)});
    EXPECT_DOUBLE_EQ(filledArea(*maskOf(part)), 350.0 * 200.0);
}

namespace {

// A 4 mm model through layers 0..5; a foot beside it in layer 0 crossing its
// edge, a post over the foot in layers 1..5, a second post crossing a dental
// die only, and a sliver of post that lies wholly within the gap.
slice_data_t contactJob(float spaceMm)
{
    slice_data_t data =
        stack(6, {volumeGeneral, volumePostSupportBottom, volumePostSupport, volumeDentalDie}, spaceConfig(spaceMm));
    addPart(data, 0, 0, 5, square(0, 0, 2000));
    addPart(data, 1, 0, 0, square(2300, 0, 500));
    addPart(data, 2, 1, 5, square(2300, 0, 500));
    addPart(data, 2, 0, 5, square(-4800, 0, 500));
    addPart(data, 2, 0, 5, rect(-50, 2050, 50, 2150));
    addPart(data, 3, 0, 5, square(-6000, 0, 1000));
    return data;
}

} // namespace

TEST(Space, GapCutsSupportsButSparesContactsAndMasks)
{
    slice_data_t data = contactJob(0.2f);
    const slice_data_t before = data;
    Space().doCraft(data);

    // Layer 0: the foot holds the model and stays whole.
    const volume_data_t& foot = data.layers[0].volumes[1];
    ASSERT_EQ(foot.parts.size(), 1u);
    EXPECT_EQ(foot.parts[0].tag, 2);
    EXPECT_DOUBLE_EQ(filledArea(foot.parts[0].polygons.at(polyOutline)), 1.0e6);

    for (int l = 0; l < 6; ++l) {
        SCOPED_TRACE(l);
        const layer_data_t& layer = data.layers[size_t(l)];
        // Models and dental dies are never cut.
        EXPECT_EQ(layer.volumes[0].parts[0].polygons, before.layers[size_t(l)].volumes[0].parts[0].polygons);
        EXPECT_EQ(layer.volumes[3].parts[0].polygons, before.layers[size_t(l)].volumes[3].parts[0].polygons);

        // The sliver is gone; the post at the dental die is untouched.
        const std::vector<part_data_t>& posts = layer.volumes[2].parts;
        ASSERT_EQ(posts.size(), l == 0 ? 1u : 2u);
        const part_data_t& atDie = posts.back();
        EXPECT_DOUBLE_EQ(filledArea(atDie.polygons.at(polyOutline)), 1.0e6);
        if (l == 0)
            continue;

        // The post over the foot keeps everything 0.2 mm off the model, plus
        // its mask inside the gap: the mask of layer l is the foot shrunk by
        // 57 µm l times and reaches into the gap while wider than 100 µm.
        const part_data_t& post = posts.front();
        const double half = 500 - 57 * l;
        const double expected = 600.0 * 1000.0 + std::max(0.0, half - 100) * 2 * half;
        EXPECT_NEAR(filledArea(post.polygons.at(polyOutline)), expected, 1.0);
        const AABB2i box = Polygon::aabb(post.polygons.at(polyOutline));
        EXPECT_EQ(box.maxX, 2800);
        EXPECT_EQ(box.minX, half > 100 ? 2300 - half : 2200);
    }
}

TEST(Space, ZeroGapChangesNothing)
{
    slice_data_t data = contactJob(0.0f);
    const slice_data_t before = data;
    Space space;
    space.doCraft(data);
    EXPECT_TRUE(sameLayers(data.layers, before.layers));
    EXPECT_EQ(space.space(), 0);

    slice_data_t empty;
    empty.config = spaceConfig(0.2f);
    EXPECT_NO_THROW(Space().doCraft(empty));
    EXPECT_TRUE(empty.layers.empty());
}

TEST(Space, PartWithoutOutlineFailsTheRun)
{
    slice_data_t data = contactJob(0.2f);
    data.layers[2].volumes[2].parts.emplace_back();
    EXPECT_THROW(Space().doCraft(data), std::out_of_range);
}

// ---------------------------------------------------------------- end to end

namespace {

// A 10 mm cube from 2 to 6 mm high with three supports around it, sliced in
// 0.1 mm layers into a dqs file on a 40 x 40 mm platform of 10 px/mm:
//  - a post (r 1 mm at x 5.5) from 0 to 8 mm, crossing the cube's +x wall;
//  - a tip (r 0.5 mm at x -5) from 0.5 to 2.4 mm, its top piercing the cube's
//    bottom at the -x wall;
//  - a foot (r 0.5 mm at y 5) from 5.7 to 7 mm, standing in the cube's top at
//    the +y wall.
// A 2 mm column of model far off, 8.5 mm high, keeps every support layer in
// the package (layers above the last model layer are not printed).
class SpaceRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = ::testing::TempDir() + "space-" + info->name() + "/";
        mkdir(m_dir.c_str(), 0755);
        stlfix::Mesh cube, post, tip, foot;
        cube.box(-5, -5, 2, 5, 5, 6);
        cube.box(-15, -15, 0, -13, -13, 8.5f);
        post.cylinder(5.5f, 0, 1, 0, 8);
        tip.cylinder(-5, 0, 0.5f, 0.5f, 2.4f);
        foot.cylinder(0, 5, 0.5f, 5.7f, 7);
        cube.write(m_dir + "cube.stl");
        post.write(m_dir + "post.stl");
        tip.write(m_dir + "tip.stl");
        foot.write(m_dir + "foot.stl");
        std::ofstream(m_dir + "small.png", std::ios::binary) << "small";
        std::ofstream(m_dir + "normal.png", std::ios::binary) << "normal";
    }

    // Slices the job into out.dqs; supportType replaces the supports' types
    // when given.
    pkgread::Bytes slice(float spaceMm, const std::string& supportType = "")
    {
        slicer_config_t config;
        config.layerHeight = 0.1f;
        config.precision = 0.01f;
        config.poly2img.sizeX = 40;
        config.poly2img.sizeY = 40;
        config.poly2img.pixelX = 400;
        config.poly2img.pixelY = 400;
        config.poly2img.grayLevel = 2;
        config.supportSpace.space = spaceMm;
        const std::string cfg = m_dir + "slice.cfg", dqs = m_dir + "out.dqs";
        jobfix::writeConfig(cfg, config);
        std::remove(dqs.c_str());
        auto model = [&](const std::string& name, const std::string& type) {
            return "file:" + m_dir + name + ".stl*type:" + (supportType.empty() ? type : supportType) + "*format:stl";
        };
        const int rc = runfix::runSlicer({"--config", cfg, "--model", "file:" + m_dir + "cube.stl*type:general*format:stl",
                                  "--model", model("post", "post-support"), "--model", model("tip", "post-support-tip"),
                                  "--model", model("foot", "post-support-bottom"), "--dqs", dqs, "--small-thumb",
                                  m_dir + "small.png", "--normal-thumb", m_dir + "normal.png"})
                           .exitCode;
        EXPECT_EQ(rc, 0);
        return pkgread::readFileBytes(dqs);
    }

    // Whether the pixel holding the platform point (mm) is lit.
    static bool lit(const pkgread::LayerImage& image, double x, double y)
    {
        return image.at(int(std::floor(x * 10 + 200)), int(std::floor(y * 10 + 200))) != 0;
    }

    std::string m_dir;
};

} // namespace

TEST_F(SpaceRun, SupportsAreCutBackBesideTheCubeExceptAtContacts)
{
    const std::vector<pkgread::LayerImage> layers = pkgread::dqsLayerImages(slice(0.3f));
    ASSERT_EQ(layers.size(), 85u);
    for (int l = 0; l < 80; ++l) {
        SCOPED_TRACE(testing::Message() << "layer " << l);
        const pkgread::LayerImage& image = layers[size_t(l)];
        const bool cubeLayer = l >= 20 && l < 60;
        EXPECT_EQ(lit(image, 0, 0), cubeLayer);
        // The post: within 0.3 mm of the cube wall only where the cube is.
        EXPECT_EQ(lit(image, 5.15, 0), !cubeLayer);
        EXPECT_TRUE(lit(image, 4.95, 0)); // cube wall or uncut post
        EXPECT_TRUE(lit(image, 5.45, 0));
        EXPECT_TRUE(lit(image, 6.35, 0));
        // The tip top (layers 19 to 23) and the foot (57 to 60) hold the cube
        // and keep their cross-sections whole beside it.
        if (l >= 19 && l <= 23)
            EXPECT_TRUE(lit(image, -5.15, 0));
        if (l >= 57 && l <= 69)
            EXPECT_TRUE(lit(image, 0, 5.15));
    }
}

TEST_F(SpaceRun, ZeroGapLeavesTheOutputUnchanged)
{
    const pkgread::Bytes zero = slice(0.0f);
    const std::vector<pkgread::LayerImage> layers = pkgread::dqsLayerImages(zero);
    ASSERT_EQ(layers.size(), 85u);
    for (int l = 0; l < 80; ++l)
        EXPECT_TRUE(lit(layers[size_t(l)], 5.15, 0)) << l;
    // The same models without support types never meet the stage; a dqs
    // file holds no time, so the bytes must agree.
    EXPECT_TRUE(zero == slice(0.0f, "general"));
    EXPECT_FALSE(zero == slice(0.3f));
}
