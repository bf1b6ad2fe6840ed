// Bad input files given to the engine: the job ends with exit code 255, the
// reader's message as the last output line, and no output file. Inputs that
// once broke a reader are replayed from the fuzz corpus.

#include "BvmLoader.h"
#include "NameLoader.h"
#include "OptParser.h"
#include "SlcLoader.h"
#include "StlLoader.h"
#include "bvcommon/ConfigParser.h"
#include "bvcommon/VirtualFile.h"
#include "support/JobFiles.h"
#include "support/ProgramRunner.h"

#include <gtest/gtest.h>

#include "CorpusFiles.h"

#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

using namespace bvslicer;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends; the slicer
// process started afterwards sees the whole file. NUL bytes in the string are written like any
// others.
void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Appends the value's raw bytes in the host's byte order. The field width is that of T, so callers
// name the type where a literal would pick another: put(stl, 0) would add four bytes, not the two
// of a uint16_t.
template <typename T>
void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A binary STL cube of 10 mm on the platform.
std::string stlCube()
{
    // Corners 0 to 3 run round the bottom, and corner k + 4 lies straight above corner k.
    const float c[8][3] = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0},
                           {-5, -5, 10}, {5, -5, 10}, {5, 5, 10}, {-5, 5, 10}};
    // Two triangles per side, wound counter-clockwise seen from outside, so the normals point
    // outward.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    // 80 header bytes, a 4-byte count and 12 records of 50 bytes make 684 bytes; the cut in the
    // first test depends on this layout.
    std::string stl(80, ' ');
    put<uint32_t>(stl, 12);
    for (const auto& f : faces) {
        // The stored normal is left zero; the winding alone gives the direction.
        for (int k = 0; k < 3; ++k)
            put(stl, 0.0f);
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                put(stl, c[f[k]][a]);
        put<uint16_t>(stl, 0);
    }
    return stl;
}

// The same cube as a bvm file.
std::string bvmCube(uint32_t vertexCount)
{
    // The explicit length keeps the two NULs that pad the signature to 16 bytes; without it the
    // string would end at the first one. The body is the same whatever vertexCount says: three
    // points of three floats, then three indices. Only 3 agrees with it.
    std::string bvm("#Kelvarinth100\0\0", 16);
    put<uint32_t>(bvm, vertexCount);
    put<uint32_t>(bvm, 3);
    for (float v : {0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f})
        put(bvm, v);
    for (uint32_t i : {0u, 1u, 2u})
        put(bvm, i);
    return bvm;
}

// Gives each test its own directory with a default configuration and a sound cube. Output goes to
// a separate, initially empty subdirectory, so a listing of that alone shows whether a job wrote
// anything.
class BadInputRun : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array, and m_dir is taken
        // from it only after the call.
        char pattern[] = "/tmp/bvslicer-badinput-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_out = m_dir + "/out";
        ASSERT_EQ(mkdir(m_out.c_str(), 0755), 0);
        DiskFile config(path("config.ini"));
        ConfigParser().save(&config, slicer_config_t());
        config.close();
        writeAll(path("cube.stl"), stlCube());
    }
    void TearDown() override
    {
        // The inner directory goes first, because rmdir removes only empty directories.
        for (const std::string& dir : {m_out, m_dir}) {
            for (const std::string& f : bvfuzz::filesIn(dir))
                unlink(f.c_str());
            rmdir(dir.c_str());
        }
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
    std::string m_out;
};

} // namespace

TEST_F(BadInputRun, EveryDamagedInputEndsTheJobWithItsMessageAndNoOutput)
{
    // 664 bytes remain. The last record starts at byte 634, so 30 of its 50 bytes are left while
    // the count still says 12.
    std::string stlCut = stlCube();
    stlCut.resize(stlCut.size() - 20);
    std::string name("name1.0", 8);
    name.append(8, '\0');
    put(name, 256.0f);
    // The largest signed 32-bit count, in a file that ends right after it.
    put<uint32_t>(name, 0x7FFFFFFF);
    std::string slcGarbage = "-SLCVER 2.0 -UNIT MM\r\n";
    // An SLC header closes with CR, LF and 0x1A; here 0x1B follows the line end instead.
    slcGarbage += std::string(40, '\x1b');

    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        std::vector<std::string> options; // "@" stands for the damaged file's path
        std::string message;              // "@" likewise
    };
    const std::string cube = "file:" + path("cube.stl");
    // Each case damages one input and leaves the others sound, so the message can only come from
    // the reader under test. The huge bvm count, at 12 bytes a vertex, comes to 3 · 2^32 bytes,
    // which is 0 in 32-bit arithmetic.
    const Case cases[] = {
        {"stl cut inside a record", "cut.stl", stlCut, {"--model", "file:@"}, "read stl failed!"},
        {"bvm vertex count beyond the file", "huge.bvm", bvmCube(0x40000000u), {"--model", "file:@*format:bvm"},
         "basic_ios::clear: iostream error"},
        {"slc header ended wrongly", "garbage.slc", slcGarbage, {"--model", "file:@*format:slc"},
         "invalid slc header termination!"},
        {"name file with an oversized count", "huge.name", name, {"--model", cube + "*name:@"},
         "basic_ios::clear: iostream error"},
        {"configuration envelope cut", "cut.cfg", std::string("\x10\0\0", 3), {"--encrypt", "--config", "@", "--model", cube},
         "invalid encrypted file (@): 3 bytes, shorter than its length field."},
        {"exposure profile nested too deep", "deep.json", std::string(100000, '['), {"--ref", "@", "--model", cube},
         "invalid ref file: nested deeper than 64 levels."},
    };
    for (const Case& c : cases) {
        const std::string file = path(c.file);
        writeAll(file, c.bytes);
        std::vector<std::string> args = {"--svg", m_out + "/job.svg"};
        // The envelope case brings its own --config; the others get the sound one.
        if (std::find(c.options.begin(), c.options.end(), "--config") == c.options.end())
            args.insert(args.end(), {"--config", path("config.ini")});
        // Copied by value, since the placeholder is replaced in the string and the cases are
        // const.
        for (std::string option : c.options) {
            const size_t at = option.find('@');
            if (at != std::string::npos)
                option.replace(at, 1, file);
            args.push_back(option);
        }
        std::string message = c.message;
        const size_t at = message.find('@');
        if (at != std::string::npos)
            message.replace(at, 1, file);

        const runfix::RunResult run = runfix::runSlicer(args);
        EXPECT_EQ(run.exitCode, 255) << c.what;
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(run.lines.empty()) << c.what;
        EXPECT_EQ(run.lines.back(), message) << c.what;
        // The directory is shared by the cases, so a file left by one also fails those after it.
        EXPECT_TRUE(bvfuzz::filesIn(m_out).empty()) << c.what;
    }

    // The same job with sound inputs writes its one output.
    const runfix::RunResult good =
        runfix::runSlicer({"--config", path("config.ini"), "--svg", m_out + "/job.svg", "--model", cube});
    // Shows that the common options are valid in themselves. It has to come after the loop, which
    // expects an empty output directory.
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(bvfuzz::filesIn(m_out).size(), 1u);
}

// The option library fills its error messages by repeated replacement, so an
// argument holding placeholder text made the engine hang instead of reporting
// the faulty option. The message now names the argument as written.
TEST(BadInputOptions, PlaceholderTextInArgumentsIsReportedAsWritten)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--die-hole-par%original_token%ams", "--model", "file:a.stl", "--svg", "o"},
         "unrecognised option '--die-hole-par%original_token%ams'"},
        {{"--x%option%%value%%prefix%%canonical_option%", "--model", "file:a.stl", "--svg", "o"},
         "unrecognised option '--x%option%%value%%prefix%%canonical_option%'"},
        {{"--encrypt=%value%", "--model", "file:a.stl", "--svg", "o"},
         "option '--encrypt' does not take any arguments"},
        {{"--bogus", "--model", "file:a.stl", "--svg", "o"}, "unrecognised option '--bogus'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = c.args;
        storage.insert(storage.begin(), "bvslicer-dlp");
        std::vector<char*> argv;
        // The pointers refer into storage, so the program name is inserted before they are taken
        // and storage must not change afterwards.
        for (std::string& s : storage)
            argv.push_back(&s[0]);
        OptParser parser;
        opt_data_t job;
        // Stays empty if parse accepts the arguments, which then fails the comparison.
        std::string message;
        try {
            parser.parse(static_cast<int>(argv.size()), argv.data(), job);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
    }
}

// The parameter file is outside input too: garbage in it is a faulty job,
// and placeholder text in an option name no longer hangs the engine.
TEST_F(BadInputRun, DamagedParameterFilesEndWithTheirMessage)
{
    // The first literal is split after \x7f because the E would otherwise be read as another hex
    // digit. The second text lacks its closing quote and ends before an output option.
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"garbage.txt", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\n", 13), "not specify any stl models."},
        {"cut.txt", "\"bvslicer-dlp\" --config \"" + path("config.ini") + "\" --model \"file:" + path("cube.stl"),
         "not specify any output."},
        {"placeholder.txt", "bvslicer-dlp --die-hole-par%original_token%ams 1,2 -M file:a.stl --svg o",
         "unrecognised option '--die-hole-par%original_token%ams'"},
    };
    for (const auto& c : cases) {
        writeAll(path(c.name), c.text);
        // A single argument that is not a version switch makes main read it as a parameter file.
        const runfix::RunResult run = runfix::runSlicer({path(c.name)});
        EXPECT_EQ(run.exitCode, 255) << c.name;
        ASSERT_FALSE(run.lines.empty()) << c.name;
        EXPECT_EQ(run.lines.back(), c.message) << c.name;
    }
    EXPECT_TRUE(bvfuzz::filesIn(m_out).empty());
}

// Parameter files the fuzzer kept end the engine with a message, never with
// a signal; model files it kept are read or refused with a runtime error.
TEST_F(BadInputRun, FuzzFindingsAreRefusedCleanly)
{
    for (const std::string& file : bvfuzz::regressionFiles("optparser")) {
        const runfix::RunResult run = runfix::runSlicer({file});
        // A kept file may happen to describe a valid job, so success is accepted too.
        EXPECT_TRUE(run.exitCode == 255 || run.exitCode == 0) << file;
    }

    // Lambdas without captures convert to plain function pointers, which puts loaders with
    // different results behind one signature. The slc entry also computes the bounding box, so the
    // loaded data is used as well as read.
    const struct {
        const char* reader;
        void (*load)(const std::shared_ptr<IVirtualFile>&);
    } readers[] = {
        {"engine_stl", [](const std::shared_ptr<IVirtualFile>& f) { StlLoader::load(f); }},
        {"engine_bvm", [](const std::shared_ptr<IVirtualFile>& f) { BvmLoader::load(f); }},
        {"engine_slc", [](const std::shared_ptr<IVirtualFile>& f) { SlcLoader::load(f).calcAabb(); }},
        {"name", [](const std::shared_ptr<IVirtualFile>& f) { NameLoader::load(f); }},
    };
    for (const auto& r : readers) {
        for (const std::string& file : bvfuzz::regressionFiles(r.reader)) {
            const std::string bytes = jobfix::readText(file);
            // The readers run inside the test process, so a crash here ends the whole test
            // program. Loading without an exception passes; a refusal must carry a text.
            try {
                r.load(std::make_shared<MemFile>(bytes.data(), static_cast<long long>(bytes.size())));
            } catch (const std::exception& e) {
                EXPECT_STRNE(e.what(), "") << file;
            }
        }
    }
}
