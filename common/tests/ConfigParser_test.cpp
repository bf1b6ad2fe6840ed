/*
 * Pins down how ConfigParser turns a slicer_config_t into INI-style text and back. The helpers run
 * save and load on in-memory files, so most checks compare whole texts or single fields after
 * loading a snippet. The cases cover the exact default layout, clamping and fallback of values,
 * rejection of malformed text, and round trips through real files, plain and encrypted. The last
 * test looks at the global tables after two parsers have been built.
 */
#include "bvcommon/ConfigParser.h"
#include "bvcommon/VirtualFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bvslicer;

namespace {

// The layout of a file written from the defaults, typed out independently of
// the writer's key table.
const char* const kDefaultText = R"(precision = 0.1
layerHeight = 0.18
printMode = dlpBase

[fixOpenPoly]
enable = true
maxGapDist = 15
maxGapRatio = 0.5

[dimension]
enable = false
innerOfs = 0
outerOfs = 0

[raft]
enable = false
margin = 5
thickness = 0.2
squareOutline = true
outlineZPrecision = 0.1
bevelEdge = false
edgeAngle = 30
edgeHeight = 2
edgeThickness = 1

[raftName]
enable = false
lineHeight = 5
thickness = 0.2
maxMargin = 1

[infill]
enable = false
hollowTouchPlat = false
topSolidCnt = 40
bottomSolidCnt = 40
shellThickness = 2
infillThickness = 1
density = 0.2
zPrecision = 0.1

[bottomHoleInfill]
enable = false
layerCnt = 10
infillThickness = 2
density = 0.5

[dieHole]
minHoleArea = 1
maxEstimatedArea = 150
minHoleAngle = 45

[supportSpace]
space = 0
tipTopHeight = 0.6
maxSpaceAngle = 30
maxSpliceDist = 0.05

[poly2img]
sizeX = 192
sizeY = 120
sizeZ = 200
pixelX = 1920
pixelY = 1080
adjustX = 100
adjustY = 100
grayLevel = 256
flipXy = false

[dlpBaseParam]
baseTime = 3
attachLayerCnt = 4
attachTime = 5
gradualTimeLayerCnt = 8
lightIntensityRatio = 1
printMode = 0
color = red
)";

// Comparing two results of this function compares the written fields of two configurations at the
// precision of the file, so the tests need no field-by-field comparison.
std::string saveText(const slicer_config_t& config)
{
    std::vector<char> bytes;
    MemFile out(bytes);
    ConfigParser().save(&out, config);
    return std::string(bytes.begin(), bytes.end());
}

slicer_config_t loadText(const std::string& text)
{
    // The MemFile only borrows the characters, which is fine here because text outlives it. An
    // empty string still has a non-null data pointer, so the constructor accepts it.
    MemFile in(text.data(), static_cast<long long>(text.size()));
    slicer_config_t config;
    config.precision = 0.33f; // must not survive: load starts from the defaults
    ConfigParser().load(&in, config);
    return config;
}

} // namespace

TEST(ConfigParser, SavingDefaultsGivesTheExactLayout)
{
    // One string comparison covers section order, key order, number format and blank lines. A
    // changed default or a new key has to be entered in kDefaultText too.
    EXPECT_EQ(saveText(slicer_config_t{}), kDefaultText);
}

TEST(ConfigParser, EmptyFileAndCommentsGiveDefaults)
{
    // Loading and saving again shows that no field moved from its default. In the second text,
    // "Enable = true" would turn up as "enable = true" under [raft] if keys were matched without
    // regard to case.
    EXPECT_EQ(saveText(loadText("")), kDefaultText);
    EXPECT_EQ(saveText(loadText("; a comment\n# another\n\n[unknownSection]\nfoo = bar\n"
                                "[raft]\nunknownKey = 1\nEnable = true\n")),
              kDefaultText)
        << "unknown sections and keys, and keys of another case, are ignored";
}

TEST(ConfigParser, LoadConvertsClampsAndIgnoresUnreadableValues)
{
    struct Case {
        const char* ini;
        // The lambdas in the table take auto&, which deduces a const configuration from this
        // signature, so a check cannot modify what it inspects.
        std::function<void(const slicer_config_t&)> check;
    };
    // Two outcomes recur. A readable number outside its range goes to the nearest bound (0.7 to
    // 0.5, +500 to 300), while text that is no valid number keeps the default (abc, 0,2, or 2.5
    // for a count). 4294967296 is 2^32 and would wrap to 0 in 32 bits, giving 1 after clamping, so
    // the expected 40 shows it is refused. Booleans differ: text starting with "true" is true,
    // other words are false even where the default is true, and an empty value keeps the default.
    const Case cases[] = {
        {"layerHeight = 0.7", [](auto& c) { EXPECT_FLOAT_EQ(c.layerHeight, 0.5f); }},
        {"layerHeight = abc", [](auto& c) { EXPECT_FLOAT_EQ(c.layerHeight, 0.18f); }},
        {"layerHeight = 0.001", [](auto& c) { EXPECT_FLOAT_EQ(c.layerHeight, 0.01f); }},
        {"layerHeight = 5e-2", [](auto& c) { EXPECT_FLOAT_EQ(c.layerHeight, 0.05f); }},
        {"layerHeight = 0,2", [](auto& c) { EXPECT_FLOAT_EQ(c.layerHeight, 0.18f); }},
        // Non-finite values never reach the slicing loops.
        {"layerHeight = nan", [](auto& c) { EXPECT_FLOAT_EQ(c.layerHeight, 0.18f); }},
        {"layerHeight = inf", [](auto& c) { EXPECT_FLOAT_EQ(c.layerHeight, 0.18f); }},
        {"precision = 1e40", [](auto& c) { EXPECT_FLOAT_EQ(c.precision, 0.1f); }},
        {"[raftName]\nlineHeight = -inf", [](auto& c) { EXPECT_FLOAT_EQ(c.raftName.lineHeight, 5.0f); }},
        {"[raftName]\nlineHeight = -3", [](auto& c) { EXPECT_FLOAT_EQ(c.raftName.lineHeight, -3.0f); }},
        {"[raft]\nenable = 1", [](auto& c) { EXPECT_FALSE(c.raft.enable); }},
        {"[raft]\nenable = True", [](auto& c) { EXPECT_FALSE(c.raft.enable); }},
        {"[raft]\nenable = true", [](auto& c) { EXPECT_TRUE(c.raft.enable); }},
        {"[raft]\nenable = trueish", [](auto& c) { EXPECT_TRUE(c.raft.enable); }},
        {"[raft]\nsquareOutline =", [](auto& c) { EXPECT_TRUE(c.raft.squareOutline); }},
        {"[raft]\nsquareOutline = no", [](auto& c) { EXPECT_FALSE(c.raft.squareOutline); }},
        {"[infill]\ntopSolidCnt = 0", [](auto& c) { EXPECT_EQ(c.infill.topSolidCnt, 1); }},
        {"[infill]\ntopSolidCnt = 2.5", [](auto& c) { EXPECT_EQ(c.infill.topSolidCnt, 40); }},
        {"[infill]\ntopSolidCnt = -7", [](auto& c) { EXPECT_EQ(c.infill.topSolidCnt, 1); }},
        {"[infill]\ntopSolidCnt = +500", [](auto& c) { EXPECT_EQ(c.infill.topSolidCnt, 300); }},
        {"[infill]\ntopSolidCnt = 4294967296", [](auto& c) { EXPECT_EQ(c.infill.topSolidCnt, 40); }},
        {"[dlpBaseParam]\nattachLayerCnt = -2", [](auto& c) { EXPECT_EQ(c.dlpBaseParam.attachLayerCnt, 0); }},
        {"[dlpBaseParam]\ncolor = white", [](auto& c) { EXPECT_EQ(c.dlpBaseParam.color, "white"); }},
        {"[dlpBaseParam]\ncolor = white # remark", [](auto& c) { EXPECT_EQ(c.dlpBaseParam.color, "white"); }},
        {"[dlpBaseParam]\ncolor = #white", [](auto& c) { EXPECT_EQ(c.dlpBaseParam.color, "red"); }},
        {"[dlpBaseParam]\ncolor = blue", [](auto& c) { EXPECT_EQ(c.dlpBaseParam.color, "red"); }},
        {"printMode = REF", [](auto& c) { EXPECT_EQ(c.printMode, dlpBase); }},
        {"printMode = ref", [](auto& c) { EXPECT_EQ(c.printMode, ref); }},
        {"[supportSpace]\nmaxSpliceDist = 0.05 # remark",
         [](auto& c) { EXPECT_FLOAT_EQ(c.supportSpace.maxSpliceDist, 0.05f); }},
        // The top-level printMode and the printer's mode number are different keys.
        {"printMode = ref\n[dlpBaseParam]\nprintMode = 3",
         [](auto& c) {
             // Both keys are spelled printMode, one ahead of the sections and one inside
             // [dlpBaseParam]. A lookup that ignored the section would mix the word with the
             // number 3.
             EXPECT_EQ(c.printMode, ref);
             EXPECT_EQ(c.dlpBaseParam.printMode, 3);
         }},
        {"[poly2img]\npixelX = 100000\npixelY = 10\ngrayLevel = 1\nflipXy = true",
         [](auto& c) {
             // Clamping works in both directions within one section: 100000 comes down to 51200,
             // 10 goes up to 256 and 1 goes up to 2.
             EXPECT_EQ(c.poly2img.pixelX, 51200);
             EXPECT_EQ(c.poly2img.pixelY, 256);
             EXPECT_EQ(c.poly2img.grayLevel, 2);
             EXPECT_TRUE(c.poly2img.flipXy);
         }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas, so the trace adds the INI text to a failure message and
        // shows which row failed.
        SCOPED_TRACE(c.ini);
        c.check(loadText(std::string(c.ini) + "\n"));
    }
}

TEST(ConfigParser, BadTextFailsAndLeavesTheConfigurationUntouched)
{
    const char* const bad[] = {
        "[raft]\nenable = true\nenable = false\n", // duplicate key
        "[raft]\nenable = true\n[raft]\nmargin = 3\n", // duplicate section
        "[raft]\njust words\n",                    // no equals sign
        "[raft\nenable = true\n",                  // unclosed bracket
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A named copy keeps the characters alive for the MemFile while load runs.
        std::string s(text);
        MemFile in(s.data(), static_cast<long long>(s.size()));
        slicer_config_t config;
        // A marker that is neither the default 0.18 nor a value in the texts. If load reset or
        // partly filled the caller's object before it noticed the error, 0.33 would be gone.
        config.layerHeight = 0.33f;
        EXPECT_THROW(ConfigParser().load(&in, config), std::runtime_error);
        EXPECT_FLOAT_EQ(config.layerHeight, 0.33f);
    }

    QTemporaryDir dir;
    const std::string missing = dir.path().toStdString() + "/missing.cfg";
    // Constructing a DiskFile does not touch the disk; the failure comes from open, which load
    // triggers.
    DiskFile f(missing);
    slicer_config_t config;
    try {
        ConfigParser().load(&f, config);
        // Reached only if load returns normally, which would mean the missing file went unnoticed.
        FAIL();
    } catch (const std::runtime_error& e) {
        // The full message is compared, so the path has to reach the caller unaltered.
        EXPECT_EQ(std::string(e.what()), "fail to open file " + missing);
    }
}

TEST(ConfigParser, SaveClampsACopyAndReplacesNonFiniteValues)
{
    slicer_config_t config;
    config.layerHeight = 2.0f;
    // NaN compares false with any bound, so plain clamping could let it through. The text must
    // show the default margin of 5, and the infinite thickness below must become 0.2.
    config.raft.margin = std::numeric_limits<float>::quiet_NaN();
    config.raftName.thickness = std::numeric_limits<float>::infinity();
    config.precision = 0.123456789f;
    const std::string text = saveText(config);
    EXPECT_FLOAT_EQ(config.layerHeight, 2.0f) << "the caller's configuration is not changed";
    EXPECT_NE(text.find("layerHeight = 0.5\n"), std::string::npos);
    EXPECT_NE(text.find("margin = 5\n"), std::string::npos);
    // The search includes the section header because [raft] also holds "thickness = 0.2", which
    // would satisfy a search for that line alone.
    EXPECT_NE(text.find("[raftName]\nenable = false\nlineHeight = 5\nthickness = 0.2\n"), std::string::npos);
    // Six significant digits are kept: 0.123456789 is written as 0.123457.
    EXPECT_NE(text.find("precision = 0.123457\n"), std::string::npos);

    slicer_config_t tiny;
    // Small numbers switch to exponent form, so the reader has to accept it too; the 5e-2 row
    // above covers that side.
    tiny.dimension.innerOfs = 0.00001234f;
    EXPECT_NE(saveText(tiny).find("innerOfs = 1.234e-05\n"), std::string::npos);

    slicer_config_t badMode;
    // The value 7 stands for no known mode, so the table has no word for it. Saving must throw
    // std::out_of_range, which is not a std::runtime_error and needs its own catch type.
    badMode.printMode = static_cast<print_mode_t>(7);
    try {
        saveText(badMode);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "bimap<>: invalid key");
    }
}

TEST(ConfigParser, RoundTripPlainAndEncrypted)
{
    slicer_config_t config;
    config.precision = 0.0123456789f;
    config.layerHeight = 0.05f;
    config.printMode = ref;
    config.fixOpenPoly.enable = false;
    config.dimension.innerOfs = -0.25f;
    config.raft.enable = true;
    config.raft.edgeAngle = 80; // clamped to 75 on the way
    config.infill.density = 0.35f;
    config.poly2img.pixelX = 3840;
    config.poly2img.flipXy = true;
    config.dlpBaseParam.color = "white";
    config.dlpBaseParam.baseTime = 655.34f;

    slicer_config_t expected = config;
    ConfigParser parser;
    // Saving clamps its own copy, so the expectation is put through the same limits: edgeAngle
    // goes from 80 to 75.
    parser.set_range(expected);
    // Assigned after set_range, as the value the file can hold. 0.0123456789 is written as
    // 0.0123457, and the difference is larger than EXPECT_FLOAT_EQ tolerates.
    expected.precision = 0.0123457f; // six significant digits in the file

    QTemporaryDir dir;
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const std::string path = dir.path().toStdString() + (encrypted ? "/c.enc" : "/c.cfg");
        {
            // The inner block destroys the writing DiskFile, which closes it and flushes its data
            // before the same path is opened for reading.
            DiskFile f(path);
            encrypted ? parser.save_encrypted(&f, config) : parser.save(&f, config);
        }
        DiskFile f(path);
        slicer_config_t loaded;
        encrypted ? parser.load_encrypted(&f, loaded) : parser.load(&f, loaded);
        // The text comparison covers the fields not checked one by one. The direct checks after it
        // look at the loaded values themselves, without a second pass through the writer.
        EXPECT_EQ(saveText(loaded), saveText(expected));
        EXPECT_EQ(loaded.raft.edgeAngle, 75);
        EXPECT_FLOAT_EQ(loaded.precision, 0.0123457f);
        EXPECT_EQ(loaded.printMode, ref);
        EXPECT_EQ(loaded.dlpBaseParam.color, "white");
    }
}

TEST(ConfigParser, TablesAreFilledOnce)
{
    // Two parsers are built on purpose. If each constructor appended to the global tables, the
    // colour list would read red, white, red, white.
    ConfigParser a;
    ConfigParser b;
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_EQ(g_svgColors, (std::vector<std::string>{"red", "white"}));
    EXPECT_EQ(g_printModes.word(ref), "ref");
    // Starting from the other mode shows that find really writes its result; starting from dlpBase
    // would pass even if it did not.
    print_mode_t mode = ref;
    EXPECT_TRUE(g_printModes.find("dlpBase", mode));
    EXPECT_EQ(mode, dlpBase);
}
