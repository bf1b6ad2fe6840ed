// Stage weights and the progress lines the desktop program reads.

#include "ProgressMgr.h"

#include "OptParser.h"
#include "bvcommon/ConfigParser.h"
#include "bvcommon/VirtualFile.h"
#include "support/JobFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace bvslicer;

namespace {

// The paths are dummies; what tells one job from another here is type, format and whether a name
// file is set. Without named, the name pointer keeps its default, which the "names enabled without
// name files" case relies on.
opt_model_t model(obj_type_t type, obj_format_type_t format, bool named = false)
{
    opt_model_t m;
    m.file = std::make_shared<DiskFile>("m");
    m.type = type;
    m.format = format;
    if (named)
        m.name = std::make_shared<DiskFile>("n");
    return m;
}

// The SVG output is set in every job built here, so 25 is the baseline export weight, and the dqs
// and dqz cases measure what a second output does to it: 75.
opt_data_t svg_job(std::vector<opt_model_t> models)
{
    opt_data_t opt;
    opt.svg = std::make_shared<DiskFile>("o.svg");
    opt.models = std::move(models);
    return opt;
}

// Captures the lines and restores standard output and a clean state after.
class ProgressTest : public ::testing::Test
{
protected:
    // ProgressMgr keeps its state in statics, which outlive the fixture object made for each test.
    // The stream, callback and s_preOutput are therefore set by hand, so that a value left by an
    // earlier test cannot decide which lines come out.
    void SetUp() override
    {
        ProgressMgr::set_stream(&m_out);
        ProgressMgr::set_callback(nullptr, nullptr);
        ProgressMgr::s_preOutput = 0.0f;
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed: ProgressMgr holds a plain pointer to m_out,
        // which would dangle afterwards. The callback is dropped for the same reason, since its
        // user pointer may refer to a local of the test body that is already gone.
        ProgressMgr::set_stream(nullptr);
        ProgressMgr::set_callback(nullptr, nullptr);
    }
    // Reading also empties the buffer, so each call returns only the lines written since the
    // previous one. Tests call it to discard output they don't check.
    std::vector<std::string> take_lines()
    {
        std::vector<std::string> lines = jobfix::splitLines(m_out.str());
        m_out.str("");
        return lines;
    }

    std::ostringstream m_out;
};

// One row of the weight table: setup alters a fresh default job with one STL model, then the
// factor of the single stage craft must equal weight. The text in what identifies the row when a
// check fails.
struct WeightCase
{
    const char* what;
    std::function<void(opt_data_t&, slicer_config_t&)> setup;
    craft_type_t craft;
    float weight;
};

} // namespace

TEST_F(ProgressTest, StageWeights)
{
    const auto stl = model(typeGeneral, formatStl);
    const WeightCase cases[] = {
        { "default slice", [](opt_data_t&, slicer_config_t&) {}, craftSlice, 125 },
        { "slice with compensation",
          [](opt_data_t&, slicer_config_t& c) { c.dimension.enable = true; c.dimension.outerOfs = 0.1f; },
          craftSlice, 150 },
        { "compensation enabled without offsets",
          [](opt_data_t&, slicer_config_t& c) { c.dimension.enable = true; }, craftSlice, 125 },
        { "offsets without compensation", [](opt_data_t&, slicer_config_t& c) { c.dimension.innerOfs = 1; },
          craftSlice, 125 },
        { "slc only: no mesh slicing",
          [](opt_data_t& o, slicer_config_t&) { o.models = { model(typeGeneral, formatSlc) }; }, craftSlice, 0 },
        { "slc only", [](opt_data_t& o, slicer_config_t&) { o.models = { model(typeGeneral, formatSlc) }; },
          craftSliceSlc, 5 },
        { "slc with compensation",
          [](opt_data_t& o, slicer_config_t& c) {
              // Assigning the list instead of appending removes the default STL model, leaving
              // contour data only. Compensation adds 25 here just as it does for meshes (5 to 30,
              // 125 to 150), and a negative offset counts too.
              o.models = { model(typeGeneral, formatSlc) };
              c.dimension.enable = true;
              c.dimension.innerOfs = -0.1f;
          },
          craftSliceSlc, 30 },
        { "bvm counts as mesh", [](opt_data_t& o, slicer_config_t&) { o.models = { model(typeGeneral, formatBvm) }; },
          craftSlice, 125 },
        { "no slc", [](opt_data_t&, slicer_config_t&) {}, craftSliceSlc, 0 },
        { "dental die", [](opt_data_t& o, slicer_config_t&) { o.models.push_back(model(typeDentalDie, formatStl)); },
          craftDieHole, 250 },
        { "no dental die", [](opt_data_t&, slicer_config_t&) {}, craftDieHole, 0 },
        { "square raft", [](opt_data_t&, slicer_config_t&) {}, craftRaft, 1 },
        { "traced raft", [](opt_data_t&, slicer_config_t& c) { c.raft.squareOutline = false; }, craftRaft, 51 },
        { "bevelled traced raft",
          [](opt_data_t&, slicer_config_t& c) { c.raft.squareOutline = false; c.raft.bevelEdge = true; },
          craftRaft, 66 },
        { "names on a square raft",
          [](opt_data_t& o, slicer_config_t& c) {
              // Names cost 50 on a square raft (1 to 51) but only 10 on one that is already traced
              // (51 to 61). Both the switch and a model with a name file are needed for the extra
              // weight.
              c.raftName.enable = true;
              o.models.push_back(model(typeGeneral, formatStl, true));
          },
          craftRaft, 51 },
        { "names on a traced raft",
          [](opt_data_t& o, slicer_config_t& c) {
              c.raftName.enable = true;
              c.raft.squareOutline = false;
              o.models.push_back(model(typeGeneral, formatStl, true));
          },
          craftRaft, 61 },
        { "names enabled without name files", [](opt_data_t&, slicer_config_t& c) { c.raftName.enable = true; },
          craftRaft, 1 },
        { "support spacing",
          [](opt_data_t& o, slicer_config_t& c) {
              // Three things must agree for a non-zero weight: a spacing above zero, a model, and
              // that model being of type typePostSupport. The next three rows each break one of
              // these conditions and expect 0.
              c.supportSpace.space = 0.1f;
              o.models.push_back(model(typePostSupport, formatStl));
          },
          craftSpace, 150 },
        { "spacing without post supports", [](opt_data_t&, slicer_config_t& c) { c.supportSpace.space = 0.1f; },
          craftSpace, 0 },
        { "post supports without spacing",
          [](opt_data_t& o, slicer_config_t&) { o.models.push_back(model(typePostSupport, formatStl)); }, craftSpace,
          0 },
        { "tips do not count as post supports",
          [](opt_data_t& o, slicer_config_t& c) {
              c.supportSpace.space = 0.1f;
              o.models.push_back(model(typePostSupportTip, formatStl));
          },
          craftSpace, 0 },
        { "infill, two layers per step",
          [](opt_data_t&, slicer_config_t& c) { c.infill.enable = true; c.layerHeight = 0.05f; },
          craftInfill, 70 + 7 * 40 },
        { "infill, step below one layer",
          [](opt_data_t&, slicer_config_t& c) { c.infill.enable = true; }, craftInfill, 70 + 7 * 80 },
        { "infill, uneven quotient",
          [](opt_data_t&, slicer_config_t& c) {
              // 3 + 4 = 7 solid layers, and a step of 0.25 covers about three layers of 0.08. The
              // quotient is a little over 2 and its fraction is dropped, giving 70 + 7 * 2 = 84.
              c.infill.enable = true;
              c.infill.topSolidCnt = 3;
              c.infill.bottomSolidCnt = 4;
              c.infill.zPrecision = 0.25f;
              c.layerHeight = 0.08f;
          },
          craftInfill, 70 + 7 * 2 },
        { "infill density 0.995 lies above 0.995",
          [](opt_data_t&, slicer_config_t& c) { c.infill.enable = true; c.infill.density = 0.995f; }, craftInfill,
          0 },
        { "infill disabled", [](opt_data_t&, slicer_config_t&) {}, craftInfill, 0 },
        { "bottom-hole infill", [](opt_data_t&, slicer_config_t& c) { c.bottomHoleInfill.enable = true; },
          craftBottomHoleInfill, 25 },
        { "two make-hole models",
          [](opt_data_t& o, slicer_config_t&) {
              o.models.push_back(model(typeMakeHole, formatStl));
              o.models.push_back(model(typeMakeHole, formatSlc));
          },
          craftMakeHole, 35 },
        { "no make-hole model", [](opt_data_t&, slicer_config_t&) {}, craftMakeHole, 0 },
        { "svg export", [](opt_data_t&, slicer_config_t&) {}, craftExport, 25 },
        { "dqs export", [](opt_data_t& o, slicer_config_t&) { o.dqs = std::make_shared<DiskFile>("o"); },
          craftExport, 75 },
        { "svg written, dqz named", [](opt_data_t& o, slicer_config_t&) { o.dqz = std::make_shared<DiskFile>("o"); },
          craftExport, 75 },
        { "no die information in the slicing run", [](opt_data_t&, slicer_config_t&) {}, craftExportDieInfo, 0 },
    };

    for (const WeightCase& c : cases)
    {
        // Job and settings are rebuilt for each row so that no change leaks into the next one.
        // setup has to run before init, which derives the factors from both.
        opt_data_t opt = svg_job({ stl });
        slicer_config_t config;
        c.setup(opt, config);
        ProgressMgr::init(opt, config);
        // Exact comparison of floats is fine because the weights are whole numbers, which float
        // holds exactly. Rows expecting 0 right after a non-zero row for the same stage, such as
        // the dental die pair, also show that init replaces old factors.
        EXPECT_EQ(ProgressMgr::s_timeFactor[c.craft], c.weight) << c.what;
        EXPECT_EQ(ProgressMgr::s_timeFactor[craftLoad], 10.0f) << c.what;
        EXPECT_EQ(ProgressMgr::s_timeFactor[craftPreSlice], 1.0f) << c.what;

        float total = 0;
        // Walks the enum as a contiguous range, so a stage placed between craftLoad and
        // craftExport is included automatically. It ties the total to the table: a factor missing
        // from the total would keep progress from ending at 1.
        for (int k = craftLoad; k <= craftExport; ++k)
            total += ProgressMgr::s_timeFactor[k];
        EXPECT_EQ(ProgressMgr::s_totalFactor, total) << c.what;
    }
}

// The dental die and the enabled bottom-hole infill would weigh 250 and 25 in a slicing run, yet
// the total is 10 + 1 + 125 + 5 + 150 = 291, without either.
TEST_F(ProgressTest, DieInformationRunCountsOnlyItsStages)
{
    opt_data_t opt = svg_job({ model(typeDentalDie, formatStl), model(typeGeneral, formatSlc) });
    slicer_config_t config;
    config.bottomHoleInfill.enable = true;
    ProgressMgr::init_export_die_info(opt, config);
    EXPECT_EQ(ProgressMgr::s_timeFactor[craftExportDieInfo], 150.0f);
    EXPECT_EQ(ProgressMgr::s_totalFactor, 10.0f + 1.0f + 125.0f + 5.0f + 150.0f);
    EXPECT_EQ(ProgressMgr::s_progress, 0.0f);
}

TEST_F(ProgressTest, LinesOfASlicingRun)
{
    opt_data_t opt = svg_job({ model(typeGeneral, formatStl) });
    slicer_config_t config;
    ProgressMgr::init(opt, config);
    // Load 10, preSlice 1, slice 125, square raft 1 and SVG export 25; the other stages weigh 0.
    // The expected texts below are running sums over 162, for example 136 / 162 = 0.839506 after
    // slice.
    ASSERT_EQ(ProgressMgr::s_totalFactor, 162.0f);

    struct Stage
    {
        craft_type_t craft;
        const char* name;
        // Kept as text because the printed form is what gets checked: six significant digits, and
        // a plain "1" at the end.
        const char* after;
    } stages[] = {
        { craftLoad, "load", "0.0617284" },
        { craftPreSlice, "preSlice", "0.0679012" },
        { craftSlice, "slice", "0.839506" },
        { craftSliceSlc, "sliceSlc", "0.839506" },
        { craftDieHole, "dieHole", "0.839506" },
        { craftSpace, "space", "0.839506" },
        { craftInfill, "infill", "0.839506" },
        { craftBottomHoleInfill, "bottomHoleInfill", "0.839506" },
        { craftMakeHole, "makeHole", "0.839506" },
        { craftRaft, "raft", "0.845679" },
        { craftExport, "export", "1" },
    };
    // The duration differs from run to run, so only its form is checked, while the group captures
    // the stage name.
    const std::regex finished("^([A-Za-z]+) finished! [0-9]+ms$");
    for (const Stage& s : stages)
    {
        ProgressMgr::start(s.craft, s.name);
        // finish credits the stage's full weight without any update before it. It prints a
        // progress line even for stages of weight 0, where the value just repeats.
        ProgressMgr::finish(s.craft, s.name);
        const std::vector<std::string> lines = take_lines();
        // Stops the test here if a line is missing, as the indexing below would otherwise run past
        // the end.
        ASSERT_EQ(lines.size(), 3u) << s.name;
        EXPECT_EQ(lines[0], std::string(s.name) + " start!");
        EXPECT_EQ(lines[1], std::string("progress: ") + s.after);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[2], m, finished)) << lines[2];
        EXPECT_EQ(m[1], s.name);
    }
}

TEST_F(ProgressTest, UpdatesBelowTheStepAreHeldBack)
{
    opt_data_t opt = svg_job({ model(typeGeneral, formatStl) });
    slicer_config_t config;
    std::vector<float> seen;
    ProgressMgr::init(opt, config);
    // The lambda captures nothing so that it can convert to a plain function pointer; the vector
    // travels through the user argument instead.
    ProgressMgr::set_callback([](float p, void* user) { static_cast<std::vector<float>*>(user)->push_back(p); },
                              &seen);

    ProgressMgr::start(craftLoad, "load");
    ProgressMgr::finish(craftLoad, "load");
    take_lines();
    // Of start and finish, only one reached the callback, with 10 / 162.
    ASSERT_EQ(seen.size(), 1u);

    // slice weighs 125 of 162: 0.006 of the stage is 0.0046 of the whole.
    ProgressMgr::start(craftSlice, "slice");
    ProgressMgr::update(craftSlice, "slice", 0.006f);
    EXPECT_EQ(take_lines(), std::vector<std::string>{ "slice start!" });
    // preSlice was skipped, so slice starts from 10: (10 + 0.875) / 162 = 0.0671296, a rise of
    // 0.0054 over the printed 0.0617284, which is enough.
    ProgressMgr::update(craftSlice, "slice", 0.007f);
    EXPECT_EQ(take_lines(), std::vector<std::string>{ "progress: 0.0671296" });
    // Measured from the last printed value, not from the last update.
    ProgressMgr::update(craftSlice, "slice", 0.012f);
    // 11.5 / 162 = 0.0710 is only 0.0039 above the last printed value.
    EXPECT_TRUE(take_lines().empty());
    ProgressMgr::update(craftSlice, "slice", 0.5f);
    EXPECT_EQ(take_lines(), std::vector<std::string>{ "progress: 0.447531" });
    // The callback follows the printed lines: once for load, then for 0.007 and 0.5, but not for
    // the updates held back.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_NEAR(seen.back(), 72.5 / 162, 1e-6);

    // A stage of weight 0 never prints from its updates.
    ProgressMgr::update(craftDieHole, "dieHole", 1.0f);
    EXPECT_TRUE(take_lines().empty());
    EXPECT_EQ(seen.size(), 3u);
}
