// The engine's command line: argument splitting of parameter files, option
// syntax, composite values and the fault messages that end the process.

#include "OptParser.h"

#include "bvcommon/VirtualFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace bvslicer;

namespace {

// Runs the parser on a list of arguments as if they came from main, with a program name put in
// front.
void parse_args(const std::vector<std::string>& args, opt_data_t& data)
{
    // The parser takes writable char pointers, so the arguments are copied. The program name goes
    // in before any pointer is taken, because inserting later would move the strings and leave
    // argv dangling.
    std::vector<std::string> storage = args;
    storage.insert(storage.begin(), "bvslicer-dlp");
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    // Closes argv as main's is closed; the null entry is not counted in the argc passed on.
    argv.push_back(nullptr);
    OptParser().parse(static_cast<int>(storage.size()), argv.data(), data);
}

std::string path_of(const std::shared_ptr<IVirtualFile>& file)
{
    const auto* disk = dynamic_cast<const DiskFile*>(file.get());
    return disk ? disk->path() : std::string("<none>");
}

// The whole output of the process must be exactly the message and a line feed.
std::string exact_output(const std::string& message)
{
    // The death test matches by regular expression, so special characters get a backslash and the
    // anchors rule out extra output. For example, "1.6.0" becomes "1\.6\.0", where a bare dot
    // would accept any character.
    std::string re = "^";
    for (char c : message)
    {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
            re += '\\';
        re += c;
    }
    return re + "\n$";
}

// Faults print on standard output; the death test only sees standard error.
#define EXPECT_FAULT(args, message)                                              \
    EXPECT_EXIT(                                                                 \
        {                                                                        \
            dup2(2, 1);                                                          \
            opt_data_t data;                                                     \
            parse_args(args, data);                                              \
        },                                                                       \
        ::testing::ExitedWithCode(255), exact_output(message))

// The unnamed stream is destroyed at the end of its statement, so the text is flushed and the file
// closed before the path is returned. Binary mode keeps "\r\n" as written.
std::string temp_file(const std::string& name, const std::string& text)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

TEST(OptParserSplit, SeparatorsQuotesAndEmptyArguments)
{
    // Quotes switch the separators off and are dropped themselves, so they may open in the middle
    // of an argument and an unclosed one runs to the end. A quoted empty string yields no argument
    // at all. Backslashes are plain characters, which keeps Windows paths whole, and a carriage
    // return does not separate.
    struct Case
    {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        { "a b\tc\nd", { "a", "b", "c", "d" } },
        { "  a   b  ", { "a", "b" } },
        { "", {} },
        { "\"C:\\My Files\\part.stl\"", { "C:\\My Files\\part.stl" } },
        { "file:\"/tmp/a b.stl\"*type:general", { "file:/tmp/a b.stl*type:general" } },
        { "--encrypt \"\" --svg o", { "--encrypt", "--svg", "o" } },
        { "a\r\nb\r\n", { "a\r", "b\r" } },
        { "a \"b c\td", { "a", "b c\td" } },
        { "x\"\"y", { "xy" } },
        { "a\\ b", { "a\\", "b" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OptParser::split_arguments(c.text), c.args) << "text: " << c.text;
}

TEST(OptParserFile, JobAsTheDesktopProgramWritesIt)
{
    // The first word is the program name, as in argv. The empty quotes after --encrypt vanish in
    // splitting, so the flag is not followed by a stray empty argument.
    const std::string path = temp_file(
        "job.param",
        "\"/opt/solvandrel/bvslicer-dlp\" --config \"/tmp/job dir/slice.cfg\" --encrypt \"\""
        " --ref \"/tmp/job dir/ref.json\" --plat-holes 12.5,-30,2.5;40,40,2.5;"
        " --material-name \"Grey Resin\" --task-name \"Task 1\""
        " --small-thumb \"/tmp/job dir/s.png\" --normal-thumb \"/tmp/job dir/n.png\""
        " --model file:\"C:\\job dir\\part 1.bvm\"*type:dental-die*format:bvm*name:\"/tmp/job dir/p1.name\""
        " --model file:\"/tmp/job dir/part2.slc\"*type:general*format:slc"
        " --dqz \"/tmp/job dir/out.dqz\"\r\n");

    opt_data_t data;
    OptParser().parse(path.c_str(), data);

    EXPECT_TRUE(data.encrypt);
    EXPECT_EQ(path_of(data.config), "/tmp/job dir/slice.cfg");
    EXPECT_EQ(path_of(data.ref), "/tmp/job dir/ref.json");
    EXPECT_EQ(path_of(data.smallThumb), "/tmp/job dir/s.png");
    EXPECT_EQ(path_of(data.normalThumb), "/tmp/job dir/n.png");
    EXPECT_EQ(data.materialName, "Grey Resin");
    EXPECT_EQ(data.taskName, "Task 1");
    // The line's carriage return stays with its last argument.
    EXPECT_EQ(path_of(data.dqz), "/tmp/job dir/out.dqz\r");
    EXPECT_FALSE(data.svg);
    EXPECT_FALSE(data.dqs);
    EXPECT_FALSE(data.dieInfo);

    // The semicolon that ends the table does not start a third hole.
    ASSERT_EQ(data.platHoles.size(), 2u);
    EXPECT_FLOAT_EQ(data.platHoles[0].x, 12.5f);
    EXPECT_FLOAT_EQ(data.platHoles[0].y, -30.0f);
    EXPECT_FLOAT_EQ(data.platHoles[0].r, 2.5f);
    EXPECT_FLOAT_EQ(data.platHoles[1].x, 40.0f);

    ASSERT_EQ(data.models.size(), 2u);
    // The quotes open after "file:" and the path holds a space and backslashes; splitting has to
    // leave these untouched and drop just the quotes.
    EXPECT_EQ(path_of(data.models[0].file), "C:\\job dir\\part 1.bvm");
    EXPECT_EQ(data.models[0].type, typeDentalDie);
    EXPECT_EQ(data.models[0].format, formatBvm);
    EXPECT_EQ(path_of(data.models[0].name), "/tmp/job dir/p1.name");
    EXPECT_EQ(path_of(data.models[1].file), "/tmp/job dir/part2.slc");
    EXPECT_EQ(data.models[1].format, formatSlc);
    EXPECT_FALSE(data.models[1].name);
}

TEST(OptParserArgs, DefaultsAndOptionSyntax)
{
    opt_data_t data;
    // "stray" belongs to no option and is passed over without an error. The one model gives
    // nothing but its file, so the checks below see the default type and format.
    parse_args({ "stray", "-M", "file:a.stl", "--svg", "o.svg" }, data);
    EXPECT_FALSE(data.encrypt);
    EXPECT_EQ(path_of(data.config), "./default.cfg");
    EXPECT_FALSE(data.ref);
    EXPECT_TRUE(data.materialName.empty());
    ASSERT_EQ(data.models.size(), 1u);
    EXPECT_EQ(data.models[0].type, typeGeneral);
    EXPECT_EQ(data.models[0].format, formatStl);
    EXPECT_TRUE(data.platHoles.empty());
    EXPECT_TRUE(data.dieHoleParams.empty());

    // Values behind '=', adjacent short values, unambiguous long prefixes and
    // repeated models in order.
    opt_data_t other;
    // A long name may be shortened as long as one option matches: "--die-i" is enough for
    // die-info, whereas "--die" would fit die-hole-params as well.
    parse_args({ "--config=c.ini", "-Mfile:a.stl*format:stl", "--model", "file:b.slc*format:slc", "--mat", "PLA",
                 "--task", "T", "--die-i", "d.svg" },
               other);
    EXPECT_EQ(path_of(other.config), "c.ini");
    EXPECT_EQ(other.materialName, "PLA");
    EXPECT_EQ(other.taskName, "T");
    EXPECT_EQ(path_of(other.dieInfo), "d.svg");
    ASSERT_EQ(other.models.size(), 2u);
    EXPECT_EQ(path_of(other.models[0].file), "a.stl");
    EXPECT_EQ(path_of(other.models[1].file), "b.slc");
    EXPECT_EQ(other.models[1].format, formatSlc);
}

TEST(OptParserArgs, ModelItems)
{
    // Items may come in any order and the last of a repeated kind wins: "format:slc*format:stl"
    // ends as STL and "file:a*file:b.bvm" as b.bvm. The file's extension has no say in the format,
    // so a.slc stays STL here.
    struct Case
    {
        const char* value;
        obj_type_t type;
        obj_format_type_t format;
        const char* file;
    } cases[] = {
        { "file:a.stl", typeGeneral, formatStl, "a.stl" },
        { "file:a.slc*format:slc*format:stl", typeGeneral, formatStl, "a.slc" },
        { "format:bvm*file:a*file:b.bvm", typeGeneral, formatBvm, "b.bvm" },
        { "file:x*type:general", typeGeneral, formatStl, "x" },
        { "file:x*type:dental-die", typeDentalDie, formatStl, "x" },
        { "file:x*type:post-support", typePostSupport, formatStl, "x" },
        { "file:x*type:post-support-tip", typePostSupportTip, formatStl, "x" },
        { "file:x*type:post-support-bottom", typePostSupportBottom, formatStl, "x" },
        { "file:x*type:make-hole", typeMakeHole, formatStl, "x" },
    };
    for (const Case& c : cases)
    {
        // A fresh model for each case, since items that are not given must show their defaults and
        // not values from the case before.
        opt_model_t model;
        OptParser::parse_model(c.value, model);
        EXPECT_EQ(model.type, c.type) << c.value;
        EXPECT_EQ(model.format, c.format) << c.value;
        EXPECT_EQ(path_of(model.file), c.file) << c.value;
        EXPECT_FALSE(model.name) << c.value;
    }
}

TEST(OptParserArgs, HoleTables)
{
    std::vector<opt_plat_hole_t> holes;
    // Empty entries at the very end are dropped, so ";;" adds no holes. An empty entry before a
    // filled one is a fault, as the death tests check.
    OptParser::parse_platHoles("1,2,3;4,5,6;;", holes);
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_FLOAT_EQ(holes[1].x, 4.0f);
    EXPECT_FLOAT_EQ(holes[1].r, 6.0f);

    // Text that is no number reads as 0; an empty field as well.
    holes.clear();
    // Each call appends to the vector, so the three calls leave three holes. That is why it had to
    // be cleared first.
    OptParser::parse_platHoles("a,b,c", holes);
    OptParser::parse_platHoles("1,,3", holes);
    // The number is read from the front of the field: leading blanks are skipped and "mm" is
    // ignored, giving 2.5. Exponents work, and a negative radius is passed through unchanged.
    OptParser::parse_platHoles(" 2.5mm,1e1,-.5", holes);
    ASSERT_EQ(holes.size(), 3u);
    EXPECT_EQ(holes[0].x, 0.0f);
    EXPECT_EQ(holes[0].y, 0.0f);
    EXPECT_EQ(holes[0].r, 0.0f);
    EXPECT_FLOAT_EQ(holes[1].x, 1.0f);
    EXPECT_FLOAT_EQ(holes[1].y, 0.0f);
    EXPECT_FLOAT_EQ(holes[1].r, 3.0f);
    EXPECT_FLOAT_EQ(holes[2].x, 2.5f);
    EXPECT_FLOAT_EQ(holes[2].y, 10.0f);
    EXPECT_FLOAT_EQ(holes[2].r, -0.5f);

    std::vector<opt_die_hole_param_t> params;
    // Entries here have two fields, area then offset, separated by semicolons like the hole table.
    OptParser::parse_dieHoleParams("0.5,0.1;2,0.05", params);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_FLOAT_EQ(params[0].area, 0.5f);
    EXPECT_FLOAT_EQ(params[0].offset, 0.1f);
    EXPECT_FLOAT_EQ(params[1].area, 2.0f);
    EXPECT_FLOAT_EQ(params[1].offset, 0.05f);
}

TEST(OptParserArgs, OutputCombinations)
{
    opt_data_t dieInfo;
    // The die info drawing counts as an output by itself and needs neither thumbnails nor a ref
    // file.
    parse_args({ "--model", "file:a.stl", "--die-info", "d.svg" }, dieInfo);
    EXPECT_TRUE(dieInfo.dieInfo);
    EXPECT_FALSE(dieInfo.svg);

    opt_data_t all;
    // Outputs can be combined in one job. Both thumbnails and the ref file are given because the
    // dqz output is refused without them.
    parse_args({ "--model", "file:a.stl", "--svg", "o.svg", "--dqz", "o.dqz", "--dqs", "o.dqs", "--ref", "r.json",
                 "--small-thumb", "s.png", "--normal-thumb", "n.png" },
               all);
    EXPECT_TRUE(all.svg && all.dqs && all.dqz);
}

TEST(OptParserArgs, LibraryErrorsAreThrown)
{
    // In order: an option given twice, an unknown name, a value for a plain flag, a missing value
    // and an ambiguous prefix. These leave parse as exceptions, unlike the job faults below, which
    // print a message and end the process.
    const std::vector<std::vector<std::string>> cases = {
        { "--ref", "a", "--ref", "b", "--model", "file:a.stl", "--svg", "o" },
        { "--bogus", "--model", "file:a.stl", "--svg", "o" },
        { "--encrypt=1", "--model", "file:a.stl", "--svg", "o" },
        { "--model" },
        { "--d", "x" }, // ambiguous: dqs, dqz, die-info, die-hole-params
    };
    for (const auto& args : cases)
    {
        opt_data_t data;
        EXPECT_ANY_THROW(parse_args(args, data)) << args[0];
    }
}

TEST(OptParserDeathTest, VersionEndsBeforeAnyCheck)
{
    // The statement runs in a child process, so its exit does not end the test program. The hole
    // table is malformed and no model is given, yet the version is printed and the exit code is 0,
    // so neither check may run before it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            opt_data_t data;
            parse_args({ "--plat-holes", "1,2", "--version" }, data);
        },
        ::testing::ExitedWithCode(0), exact_output("bvslicer vesion: 1.6.0"));
}

TEST(OptParserDeathTest, JobFaultsPrintTheirMessage)
{
    // The empty list still gives the parser a program name, so this is a command line without
    // options.
    EXPECT_FAULT(std::vector<std::string>{}, "not specify any stl models.");
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_FAULT((std::vector<std::string>{ "--svg", "o" }), "not specify any stl models.");
    // The table values are read before the models are looked at.
    EXPECT_FAULT((std::vector<std::string>{ "--plat-holes", "1,2" }), "unrecognised platform hole option: 1,2");

    // The value is cut at each '*', so a leading, trailing or doubled star, like an empty value,
    // leaves an empty item and the message ends after its colon. Keys and formats are
    // case-sensitive. Item faults name just the offending piece, but a missing file can be known
    // only after the last item, so that message quotes the whole value.
    const std::vector<std::pair<std::string, std::string>> models = {
        { "file:a.stl*", "unrecognised model option: " },
        { "", "unrecognised model option: " },
        { "*file:a.stl", "unrecognised model option: " },
        { "file:a.stl**type:general", "unrecognised model option: " },
        { "File:a.stl", "unrecognised model option: File:a.stl" },
        { "file:a.stl*colour:red", "unrecognised model option: colour:red" },
        { "file:a.stl*type:support", "unrecognised part type: support" },
        { "file:a.stl*type:", "unrecognised part type: " },
        { "file:a.stl*format:obj", "unrecognised part format type: obj" },
        { "file:a.stl*format:STL", "unrecognised part format type: STL" },
        { "type:general*format:stl", "not specify model file: type:general*format:stl" },
    };
    for (const auto& m : models)
        EXPECT_FAULT((std::vector<std::string>{ "--model", m.first, "--svg", "o" }), m.second) << m.first;

    // Wrong field counts and empty entries ahead of a filled one are faults. So are values that
    // are not finite: nan, inf and 1e39, which is beyond the largest float of about 3.4e38. Text
    // without a number is no fault and reads as 0.
    const std::vector<std::pair<std::string, std::string>> tables = {
        { "--plat-holes", "1,2,3;;4,5,6" },
        { "--plat-holes", ";1,2,3" },
        { "--plat-holes", "1,2,3,4" },
        { "--die-hole-params", "1" },
        { "--die-hole-params", "1,2;3" },
        { "--die-hole-params", "1,2,3" },
        { "--plat-holes", "1,2,nan" },
        { "--plat-holes", "1,inf,3" },
        { "--die-hole-params", "1e39,0.1" },
    };
    for (const auto& t : tables)
    {
        // The message quotes the complete table, not the entry that failed, so t.second is
        // appended unchanged.
        const std::string message = t.first == "--plat-holes" ? "unrecognised platform hole option: "
                                                              : "unrecognised die hole param option: ";
        EXPECT_FAULT((std::vector<std::string>{ t.first, t.second, "--model", "file:a", "--svg", "o" }),
                     message + t.second);
    }

    // The order of the checks shows in these rows: first that there is an output, then both
    // thumbnails, then the ref file. A job lacking thumbnails and ref therefore reports the
    // thumbnails. Adding --svg does not lift the demands of --dqz.
    const std::vector<std::pair<std::vector<std::string>, std::string>> outputs = {
        { {}, "not specify any output." },
        { { "--dqs", "o" }, "not specify thumbnail file." },
        { { "--dqs", "o", "--small-thumb", "s" }, "not specify thumbnail file." },
        { { "--dqz", "o", "--normal-thumb", "n" }, "not specify thumbnail file." },
        { { "--dqz", "o", "--small-thumb", "s", "--normal-thumb", "n" }, "not specify ref file." },
        { { "--svg", "o", "--dqz", "o", "--small-thumb", "s", "--normal-thumb", "n" }, "not specify ref file." },
    };
    for (const auto& o : outputs)
    {
        // A valid model comes first, otherwise the missing model would be reported before the
        // outputs are looked at.
        std::vector<std::string> args = { "--model", "file:a.stl" };
        args.insert(args.end(), o.first.begin(), o.first.end());
        EXPECT_FAULT(args, o.second);
    }
}

TEST(OptParserDeathTest, UnreadableParameterFile)
{
    // A file left under this name would make the open succeed, so it is removed first.
    const std::string missing = ::testing::TempDir() + "no-such-job.param";
    std::remove(missing.c_str());
    EXPECT_EXIT(
        {
            dup2(2, 1);
            opt_data_t data;
            OptParser().parse(missing.c_str(), data);
        },
        ::testing::ExitedWithCode(255), exact_output("can't open file " + missing));

    // On Linux a directory can be opened for reading and fails only at the first read, so checking
    // the open alone is not enough to get this message.
    const std::string folder = ::testing::TempDir();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            opt_data_t data;
            OptParser().parse(folder.c_str(), data);
        },
        ::testing::ExitedWithCode(255), exact_output("can't open file " + folder));

    // An empty parameter file has not even the program name: a job without models.
    const std::string empty = temp_file("empty.param", "");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            opt_data_t data;
            OptParser().parse(empty.c_str(), data);
        },
        ::testing::ExitedWithCode(255), exact_output("not specify any stl models."));
}
