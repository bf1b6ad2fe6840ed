// The engine program end to end: what the desktop program sees of a job on
// standard output, in the exit code and in the output folder.

#include "BVSlicer.h"
#include "OptParser.h"
#include "bvcommon/ConfigParser.h"
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"
#include "support/JobFiles.h"
#include "support/ProgramRunner.h"
#include "support/StlSolids.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace bvslicer;
using jobfix::writeConfig;
using jobfix::writeProfile;
using runfix::RunResult;
using runfix::runSlicer;
using stlfix::writeStandingBox;

namespace {

std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// An exposure profile with one section covering far more layers than a
// 10 mm cube needs.
ref_config_t cubeProfile()
{
    ref_config_t ref;
    ref.image.xyAliasing = true;
    ref.image.grayLevel = 16;
    ref.image.adjustX = 100;
    ref.image.adjustY = 100;
    auto section = std::make_shared<ref_dlp_section_t>();
    section->general.firstLayer = 0;
    section->general.lastLayer = 999;
    section->general.layerHeight = 0.1;
    section->projector.lightIntensity = 1;
    section->projector.baseTime = 2;
    ref.sections.push_back(section);
    return ref;
}

// One job folder per test, with a cube and a default configuration.
class EngineRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = ::testing::TempDir() + "engine run " + info->name() + "/";
        mkdir(m_dir.c_str(), 0755);
        for (const std::string& name : files_in(m_dir))
            std::remove((m_dir + name).c_str());
        m_cube = input("cube.stl");
        m_config = input("slice.cfg");
        writeStandingBox(m_cube, 10.0f, 10.0f, 10.0f);
        writeConfig(m_config, slicer_config_t());
    }

    // The path of an input file in the job folder; outputs() leaves it out.
    std::string input(const std::string& name)
    {
        m_inputs.insert(name);
        return m_dir + name;
    }

    std::string model(const std::string& path) const { return "file:" + path + "*type:general*format:stl"; }

    // Everything in the folder except the inputs, sorted.
    std::vector<std::string> outputs() const
    {
        std::set<std::string> names;
        for (const std::string& name : files_in(m_dir))
            if (!m_inputs.count(name))
                names.insert(name);
        return { names.begin(), names.end() };
    }

    std::set<std::string> m_inputs;

    std::string m_dir;
    std::string m_cube;
    std::string m_config;
};

// Every line of a run is a stage line or a progress line, in stage order,
// and the fraction never falls.
void expect_progress_protocol(const RunResult& run, const std::vector<std::string>& stages)
{
    const std::regex start("^([A-Za-z]+) start!$");
    const std::regex progress("^progress: ([0-9.e-]+)$");
    const std::regex finished("^([A-Za-z]+) finished! [0-9]+ms$");
    std::vector<std::string> started;
    double last = 0;
    std::smatch m;
    for (const std::string& line : run.lines)
    {
        if (std::regex_match(line, m, start))
            started.push_back(m[1]);
        else if (std::regex_match(line, m, progress))
        {
            const double p = std::stod(m[1]);
            EXPECT_GE(p, last) << line;
            last = p;
        }
        else
            EXPECT_TRUE(std::regex_match(line, finished)) << "unexpected line: " << line;
    }
    EXPECT_EQ(started, stages);
}

const std::vector<std::string> kSliceStages = { "load",   "preSlice",         "slice",    "sliceSlc",
                                                "dieHole", "space",           "infill",   "bottomHoleInfill",
                                                "makeHole", "raft",           "export" };

} // namespace

TEST(EngineFrontDoor, VersionAndEarlyFaults)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        { { "-V" }, 0, { "bvslicer vesion: 1.6.0" } },
        { { "--version" }, 0, { "bvslicer vesion: 1.6.0" } },
        { { "--version", "--plat-holes", "1,2" }, 0, { "bvslicer vesion: 1.6.0" } },
        { {}, 255, { "not specify any stl models." } },
        { { "-v" }, 255, { "can't open file -v" } },
        { { "--model", "file:a.stl*type:shell", "--svg", "o.svg" }, 255, { "unrecognised part type: shell" } },
    };
    for (const Case& c : cases)
    {
        const RunResult run = runSlicer(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(run.lines, c.lines) << (c.args.empty() ? "" : c.args[0]);
    }

    // Errors of the option syntax end the same way, with one line.
    const RunResult twice = runSlicer({ "--ref", "a", "--ref", "b", "--model", "file:a.stl", "--svg", "o" });
    EXPECT_EQ(twice.exitCode, 255);
    EXPECT_EQ(twice.lines.size(), 1u);
}

TEST_F(EngineRun, SvgOfACube)
{
    const std::string svg = m_dir + "cube.svg";
    const RunResult run = runSlicer({ "--config", m_config, "--model", model(m_cube), "--svg", svg });
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();

    expect_progress_protocol(run, kSliceStages);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[run.lines.size() - 2], "progress: 1");
    EXPECT_EQ(run.lines.back().rfind("export finished! ", 0), 0u);
    EXPECT_EQ(outputs(), std::vector<std::string>{ "cube.svg" });

    const std::string text = jobfix::readText(svg);
    EXPECT_NE(text.find("<svg"), std::string::npos);
}

TEST_F(EngineRun, ParameterFileWithQuotedPaths)
{
    const std::string param = input("job.param");
    const std::string svg = m_dir + "out put.svg";
    std::ofstream(param, std::ios::binary)
        << "\"" << BVSLICER_EXE << "\" --config \"" << m_config << "\" --model file:\"" << m_cube
        << "\"*type:general*format:stl --svg \"" << svg << "\"";

    const RunResult run = runSlicer({ param });
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();
    expect_progress_protocol(run, kSliceStages);
    EXPECT_EQ(outputs(), std::vector<std::string>{ "out put.svg" });
}

TEST_F(EngineRun, FailuresLeaveNoOutput)
{
    const std::string svg = m_dir + "cube.svg";

    const RunResult noConfig =
        runSlicer({ "--config", m_dir + "missing.cfg", "--model", model(m_cube), "--svg", svg });
    EXPECT_EQ(noConfig.exitCode, 255);
    EXPECT_EQ(noConfig.lines, std::vector<std::string>{ "fail to open file " + m_dir + "missing.cfg" });

    // A dqz package needs the exposure-profile print mode; checked before any model is read.
    const RunResult dqz = runSlicer({ "--config", m_config, "--model", model(m_cube), "--dqz", m_dir + "o.dqz",
                                       "--ref", m_dir + "ref.json", "--small-thumb", m_cube, "--normal-thumb",
                                       m_cube });
    EXPECT_EQ(dqz.exitCode, 255);
    EXPECT_EQ(dqz.lines, std::vector<std::string>{ "invalid dqz print mode." });

    const std::string broken = input("broken.stl");
    std::ofstream(broken, std::ios::binary) << std::string(100, 'x');
    const RunResult badModel = runSlicer({ "--config", m_config, "--model", model(broken), "--svg", svg });
    EXPECT_EQ(badModel.exitCode, 255);
    ASSERT_FALSE(badModel.lines.empty());
    EXPECT_EQ(badModel.lines.front(), "load start!");
    EXPECT_EQ(badModel.lines.back(), "read stl failed!");

    // A vertex line short of a number is named, not completed from the next
    // facet's corners into another shape.
    const std::string shortVertex = input("short.stl");
    std::ofstream(shortVertex, std::ios::binary)
        << "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0\nvertex 0 10 0\n"
           "endloop\nendfacet\nendsolid s\n";
    const RunResult shortModel = runSlicer({ "--config", m_config, "--model", model(shortVertex), "--svg", svg });
    EXPECT_EQ(shortModel.exitCode, 255);
    ASSERT_FALSE(shortModel.lines.empty());
    EXPECT_EQ(shortModel.lines.back(), "invalid stl file! line 5: a vertex needs three numbers");

    // The writer fails while the output is open: nothing stays behind.
    const std::string blocked = m_dir + "blocked.svg";
    mkdir(blocked.c_str(), 0755);
    const RunResult badOutput = runSlicer({ "--config", m_config, "--model", model(m_cube), "--svg", blocked });
    EXPECT_EQ(badOutput.exitCode, 255);
    rmdir(blocked.c_str());

    EXPECT_TRUE(outputs().empty());
}

TEST_F(EngineRun, DieInformationTakesPrecedence)
{
    const std::string svg = m_dir + "cube.svg";
    const std::string info = m_dir + "die.svg";
    const RunResult run =
        runSlicer({ "--config", m_config, "--model", model(m_cube), "--svg", svg, "--die-info", info });
    ASSERT_EQ(run.exitCode, 0) << run.lastLine();
    expect_progress_protocol(run, { "load", "preSlice", "slice", "sliceSlc", "exportDieInfo" });
    EXPECT_EQ(run.lines[run.lines.size() - 2], "progress: 1");
    EXPECT_EQ(outputs(), std::vector<std::string>{ "die.svg" });
}

TEST_F(EngineRun, OneWriterPerJob)
{
    const std::string small = input("small.png");
    const std::string normal = input("normal.png");
    std::ofstream(small, std::ios::binary) << "small thumbnail";
    std::ofstream(normal, std::ios::binary) << "normal thumbnail";
    const std::vector<std::string> thumbs = { "--small-thumb", small, "--normal-thumb", normal };

    slicer_config_t refMode;
    refMode.printMode = ref;
    const std::string refConfig = input("ref.cfg");
    const std::string profile = input("ref.json");
    const std::string sealedConfig = input("sealed.cfg");
    const std::string sealedProfile = input("sealed.json");
    writeConfig(refConfig, refMode);
    writeProfile(profile, cubeProfile());
    writeConfig(sealedConfig, refMode, true);
    writeProfile(sealedProfile, cubeProfile(), true);

    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> written;
    } cases[] = {
        { { "--config", m_config, "--svg", m_dir + "a.svg", "--dqs", m_dir + "b.dqs" }, { "a.svg" } },
        { { "--config", refConfig, "--ref", profile, "--dqz", m_dir + "c.dqz", "--dqs", m_dir + "b.dqs" },
          { "b.dqs" } },
        { { "--encrypt", "--config", sealedConfig, "--ref", sealedProfile, "--dqz", m_dir + "c.dqz" },
          { "c.dqz" } },
    };
    for (Case& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), thumbs.begin(), thumbs.end());
        args.push_back("--model");
        args.push_back(model(m_cube));
        const RunResult run = runSlicer(args);
        ASSERT_EQ(run.exitCode, 0) << c.written[0] << ": " << run.lastLine();
        EXPECT_EQ(outputs(), c.written);
        for (const std::string& name : outputs())
            std::remove((m_dir + name).c_str());
    }

    // Sealed files are not read as plain ones.
    const RunResult plain = runSlicer({ "--config", sealedConfig, "--model", model(m_cube), "--svg", m_dir + "a.svg" });
    EXPECT_EQ(plain.exitCode, 255);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(EngineRun, InProcessRunReportsThroughCallback)
{
    opt_data_t opt;
    opt.config = std::make_shared<DiskFile>(m_config);
    opt.svg = std::make_shared<DiskFile>(m_dir + "cube.svg");
    opt.models.emplace_back();
    opt.models.back().file = std::make_shared<DiskFile>(m_cube);

    std::ostringstream lines;
    ProgressMgr::set_stream(&lines);
    std::vector<float> seen;
    auto collect = [](float p, void* user) { static_cast<std::vector<float>*>(user)->push_back(p); };
    BVSlicer::do_slice(opt, collect, &seen);

    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_NEAR(seen.back(), 1.0f, 1e-6f);
    EXPECT_EQ(outputs(), std::vector<std::string>{ "cube.svg" });

    // Failures leave the run as exceptions with the reason.
    opt.config = std::make_shared<DiskFile>(m_dir + "missing.cfg");
    try
    {
        BVSlicer::do_slice(opt, nullptr, nullptr);
        ADD_FAILURE() << "a missing configuration must fail the run";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "fail to open file " + m_dir + "missing.cfg");
    }
    ProgressMgr::set_stream(nullptr);
}

// Jobs that need a layer stage get it: none may end as a print silently
// lacking its raft, holes or hollowing.
TEST_F(EngineRun, JobsNeedingALayerStage)
{
    struct Case
    {
        const char* what;
        std::function<void(slicer_config_t&)> config;
        const char* type;
    } cases[] = {
        { "raft", [](slicer_config_t& c) { c.raft.enable = true; }, "general" },
        { "hollowing", [](slicer_config_t& c) { c.infill.enable = true; }, "general" },
        { "bottom-hole infill", [](slicer_config_t& c) { c.bottomHoleInfill.enable = true; }, "general" },
        { "support spacing", [](slicer_config_t& c) { c.supportSpace.space = 0.1f; }, "post-support" },
        { "die holes", [](slicer_config_t&) {}, "dental-die" },
        { "make-hole", [](slicer_config_t&) {}, "make-hole" },
    };
    const std::string config = input("stage.cfg");
    const std::string svg = m_dir + "cube.svg";
    // Supports and hole cutters come with the model they serve; alone they
    // leave no layer to print.
    const std::string served = input("served.stl");
    stlfix::writeBox(served, -8.0f, -8.0f, 0.0f, 8.0f, 8.0f, 12.0f);
    for (const Case& c : cases)
    {
        slicer_config_t settings;
        c.config(settings);
        writeConfig(config, settings);
        std::vector<std::string> args = { "--config", config, "--model",
                                          "file:" + m_cube + "*type:" + c.type + "*format:stl", "--svg", svg };
        if (std::string(c.type) != "general" && std::string(c.type) != "dental-die")
            args.insert(args.end(), { "--model", model(served) });
        const RunResult run = runSlicer(args);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.lastLine();
        EXPECT_EQ(outputs(), std::vector<std::string>{ "cube.svg" }) << c.what;
        std::remove(svg.c_str());
    }

    // Switches whose stage has nothing to do need no stage.
    slicer_config_t idle;
    idle.raftName.enable = true;
    idle.supportSpace.space = 0.1f;
    idle.infill.enable = true;
    idle.infill.density = 1.0f;
    writeConfig(config, idle);
    const RunResult run = runSlicer({ "--config", config, "--model", model(m_cube), "--svg", svg });
    EXPECT_EQ(run.exitCode, 0) << run.lastLine();
}

// Jobs that yield no model layer, with the inputs of every print output kind.
class EmptyJob : public EngineRun
{
protected:
    struct Output
    {
        std::string name;
        std::vector<std::string> args;
    };

    // Each print output kind with the options it needs: SVG without and with
    // a raft, dqs and dqz.
    std::vector<Output> printOutputs()
    {
        const std::string small = input("small.png");
        const std::string normal = input("normal.png");
        std::ofstream(small, std::ios::binary) << "small thumbnail";
        std::ofstream(normal, std::ios::binary) << "normal thumbnail";
        slicer_config_t refMode;
        refMode.printMode = ref;
        const std::string refConfig = input("ref.cfg");
        const std::string profile = input("ref.json");
        writeConfig(refConfig, refMode);
        writeProfile(profile, cubeProfile());
        slicer_config_t withRaft;
        withRaft.raft.enable = true;
        const std::string raftConfig = input("raft.cfg");
        writeConfig(raftConfig, withRaft);
        const std::vector<std::string> packaged = { "--config", refConfig, "--ref", profile,
                                                    "--small-thumb", small, "--normal-thumb", normal };
        return { { "empty.svg", { "--config", m_config } },
                 { "empty.svg", { "--config", raftConfig } },
                 { "empty.dqs", packaged },
                 { "empty.dqz", packaged } };
    }

    // The job of one output kind for the model file.
    std::vector<std::string> job(const Output& out, const std::string& mesh) const
    {
        std::vector<std::string> args = out.args;
        const std::string option = "--" + out.name.substr(out.name.rfind('.') + 1);
        args.insert(args.end(), { "--model", model(mesh), option, m_dir + out.name });
        return args;
    }

    static constexpr const char* kNoLayer =
        "no layer to print: the models lie below the platform or have no height.";
    static constexpr const char* kNoModel =
        "no layer to print: the job has no general or dental-die model, only supports or make-hole cutters.";
    // A model file of the given kind, as the job's --model value.
    static std::string typed(const std::string& path, const std::string& type)
    {
        return "file:" + path + "*type:" + type + "*format:stl";
    }

    // The job of one output kind for several models.
    RunResult runModels(const Output& out, const std::vector<std::string>& models) const
    {
        std::vector<std::string> args = out.args;
        for (const std::string& m : models)
            args.insert(args.end(), { "--model", m });
        args.insert(args.end(), { "--" + out.name.substr(out.name.rfind('.') + 1), m_dir + out.name });
        return runSlicer(args);
    }

    // Jobs of several models: each fails with its last line and writes
    // nothing, or, without a last line, prints.
    struct JobCase
    {
        std::string what;
        std::vector<std::string> models;
        const char* lastLine;
    };
    void expectJobs(const std::vector<JobCase>& cases)
    {
        const std::vector<Output> kinds = printOutputs();
        for (const JobCase& c : cases)
        {
            for (const Output& out : { kinds.front(), kinds.back() })
            {
                SCOPED_TRACE(c.what + ", " + out.name);
                const RunResult run = runModels(out, c.models);
                if (!c.lastLine)
                {
                    EXPECT_EQ(run.exitCode, 0) << run.lastLine();
                    EXPECT_EQ(outputs(), std::vector<std::string>{ out.name });
                    std::remove((m_dir + out.name).c_str());
                    continue;
                }
                EXPECT_EQ(run.exitCode, 255);
                EXPECT_EQ(run.lastLine(), c.lastLine);
                EXPECT_TRUE(outputs().empty());
            }
        }
    }

    static constexpr const char* kCutAway = "no layer to print: the make-hole cutters remove the printed models entirely.";
};

// A model wholly below the platform: every print output kind fails with one
// clear last line and leaves the folder as it was, with no package of
// nothing, no temporary file, and an earlier output of the same name
// untouched. The die-hole drawing is no print and is still written.
TEST_F(EmptyJob, ModelBelowThePlatformWritesNothing)
{
    const std::string mesh = input("below.stl");
    stlfix::writeBox(mesh, -5.0f, -5.0f, -12.0f, 5.0f, 5.0f, -2.0f);
    for (const Output& out : printOutputs())
    {
        const std::vector<std::string> args = job(out, mesh);
        const std::string target = m_dir + out.name;
        for (const bool earlier : { false, true })
        {
            SCOPED_TRACE(out.name + " with " + args[1] + (earlier ? ", over an earlier output" : ""));
            if (earlier)
                std::ofstream(target, std::ios::binary) << "earlier output";
            const RunResult run = runSlicer(args);
            EXPECT_EQ(run.exitCode, 255);
            EXPECT_EQ(run.lastLine(), kNoLayer);
            if (!earlier)
            {
                EXPECT_TRUE(outputs().empty());
                continue;
            }
            EXPECT_EQ(outputs(), std::vector<std::string>{ out.name });
            EXPECT_EQ(jobfix::readText(target), "earlier output");
            std::remove(target.c_str());
        }
    }

    const RunResult info = runSlicer({ "--config", m_config, "--model", model(mesh), "--die-info", m_dir + "die.svg" });
    EXPECT_EQ(info.exitCode, 0) << info.lastLine();
    EXPECT_EQ(outputs(), std::vector<std::string>{ "die.svg" });
}

// Models without height, flat on the platform or above it, and one that only
// touches the platform from below, print nothing either; a model partly below
// the platform prints the part above it.
TEST_F(EmptyJob, ModelsWithoutHeightWriteNothing)
{
    struct Case
    {
        const char* what;
        float z0, z1;
        bool prints;
    } cases[] = {
        { "flat on the platform", 0.0f, 0.0f, false },
        { "flat above the platform", 4.0f, 4.0f, false },
        { "touching the platform from below", -10.0f, 0.0f, false },
        { "partly below the platform", -4.0f, 2.0f, true },
    };
    const std::vector<Output> kinds = printOutputs();
    const std::string mesh = input("model.stl");
    for (const Case& c : cases)
    {
        stlfix::writeBox(mesh, -5.0f, -5.0f, c.z0, 5.0f, 5.0f, c.z1);
        for (const Output& out : { kinds.front(), kinds.back() })
        {
            SCOPED_TRACE(std::string(c.what) + ", " + out.name);
            const RunResult run = runSlicer(job(out, mesh));
            if (c.prints)
            {
                EXPECT_EQ(run.exitCode, 0) << run.lastLine();
                EXPECT_EQ(outputs(), std::vector<std::string>{ out.name });
                std::remove((m_dir + out.name).c_str());
                continue;
            }
            EXPECT_EQ(run.exitCode, 255);
            EXPECT_EQ(run.lastLine(), kNoLayer);
            EXPECT_TRUE(outputs().empty());
        }
    }
}

// A job of supports or hole cutters alone has nothing they could serve: the
// last line names what is missing, not a height the models do have. With a
// printed model that lies below the platform, the height is what is wrong.
TEST_F(EmptyJob, JobsWithoutAPrintedModelSayWhatIsMissing)
{
    const std::string standing = input("standing.stl");
    stlfix::writeBox(standing, -5.0f, -5.0f, 0.0f, 5.0f, 5.0f, 12.0f);
    const std::string below = input("below.stl");
    stlfix::writeBox(below, -5.0f, -5.0f, -12.0f, 5.0f, 5.0f, -2.0f);
    std::vector<JobCase> cases;
    for (const char* type : { "post-support", "post-support-tip", "post-support-bottom", "make-hole" })
        cases.push_back({ std::string(type) + " alone", { typed(standing, type) }, kNoModel });
    cases.push_back({ "a support and a hole cutter",
                      { typed(standing, "post-support"), typed(standing, "make-hole") },
                      kNoModel });
    cases.push_back({ "a support beside a model below the platform",
                      { typed(standing, "post-support"), typed(below, "general") },
                      kNoLayer });
    cases.push_back({ "a support under a dental die below the platform",
                      { typed(standing, "post-support"), typed(below, "dental-die") },
                      kNoLayer });
    expectJobs(cases);
}

// Printed models that make-hole cutters take away entirely: the last line
// says the cutters removed them, not that the models have no height. A model
// the cutter covers only in part still prints, and a model below the
// platform keeps the text about its height.
TEST_F(EmptyJob, ModelsTheCuttersRemoveSayWhatIsMissing)
{
    const std::string box = input("box.stl");
    stlfix::writeBox(box, -5.0f, -5.0f, 0.0f, 5.0f, 5.0f, 10.0f);
    const std::string below = input("below.stl");
    stlfix::writeBox(below, -5.0f, -5.0f, -12.0f, 5.0f, 5.0f, -2.0f);
    const std::string cover = input("cover.stl");
    stlfix::writeBox(cover, -8.0f, -8.0f, -1.0f, 8.0f, 8.0f, 12.0f);
    const std::string half = input("half.stl");
    stlfix::writeBox(half, -8.0f, -8.0f, -1.0f, 8.0f, 0.0f, 12.0f);
    expectJobs({
        { "a general box under a cutter", { typed(box, "general"), typed(cover, "make-hole") }, kCutAway },
        { "a dental die under a cutter", { typed(box, "dental-die"), typed(cover, "make-hole") }, kCutAway },
        { "a box half under a cutter", { typed(box, "general"), typed(half, "make-hole") }, nullptr },
        { "a box below the platform under a cutter", { typed(below, "general"), typed(cover, "make-hole") },
          kNoLayer },
    });
}
