/*
 * Builds exposure documents as JSON text from small helpers, loads them into a ref_config_t and
 * saves them again, in memory and on disk, plain and encrypted. Loading chooses a section class by
 * print mode, sorts the sections by first layer and refuses gaps and overlaps between them; saving
 * refuses values that could not be read back. The saved text has a fixed form, so two
 * configurations are compared by comparing what saveText gives for them.
 */
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bvslicer;

namespace {

// adjustX and adjustY differ, so a loader that swapped them would fail the check for 99.5.
const char* const kImage = R"("image": {"xyAliasing": true, "zAliasing": false, "grayLevel": 8,
    "adjustX": 100, "adjustY": 99.5, "outlineOffset": -0.02})";
const char* const kPreparation = R"("preparation": {"startLift": 5, "waitTime": 1.5})";
const char* const kProjector = R"("projector": {"lightIntensity": 80, "baseTime": 2.5,
    "releaseTime": 0.5, "breatheTime": 1, "settleTime": 0.25})";

std::string motion(double dist) { return "{\"dist\": " + std::to_string(dist) + ", \"accDecTime\": 0.1, \"speed\": 3}"; }

// The zAxis part follows the mode: four motions for dlp, slowLift alone for fastDlp, two plain
// numbers for clip. The last branch takes every other mode, so a misspelled one gets the
// backflowClip fields, while the name goes into the document as given.
std::string section(const std::string& mode, int first, int last)
{
    std::string z;
    // DLP gets the complete dlp fields, so a document with it can be refused for the name alone.
    if (mode == "dlp" || mode == "DLP")
        z = "\"slowLift\": " + motion(1) + ", \"fastLift\": " + motion(2) + ", \"fastDrop\": "
            + motion(3) + ", \"slowDrop\": " + motion(4);
    else if (mode == "fastDlp")
        z = "\"slowLift\": " + motion(6);
    else if (mode == "clip")
        z = "\"accDecTime\": 0.2, \"speed\": 4";
    else
        z = "\"accDecTime\": 0.3, \"speed\": 5, \"backflowIntervel\": 7, \"backflowLiftDist\": 0.8";
    return "{\"general\": {\"printMode\": \"" + mode + "\", \"firstLayer\": " + std::to_string(first)
           + ", \"lastLayer\": " + std::to_string(last) + ", \"layerHeight\": 0.05}, "
           + kProjector + ", \"zAxis\": {" + z + "}}";
}

// The image block is a parameter so that a test can vary single values; the preparation block
// stays the same. An empty list gives a document with an empty sections array.
std::string document(const std::vector<std::string>& sections, const std::string& image = kImage)
{
    std::string s = "{" + image + ", " + kPreparation + ", \"sections\": [";
    for (size_t i = 0; i < sections.size(); ++i)
        s += (i ? ", " : "") + sections[i];
    return s + "]}";
}

ref_config_t loadText(const std::string& text)
{
    MemFile in(text.data(), static_cast<long long>(text.size()));
    ref_config_t ref;
    RefParser().load(&in, ref);
    return ref;
}

// Catches std::exception and not just runtime_error, so errors of other standard types come back
// as text too. The marker for success makes an unexpected load visible in a comparison.
std::string loadError(const std::string& text)
{
    try {
        loadText(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// A MemFile on a vector can be written without calling open, unlike the DiskFile in the round-trip
// test, which is opened before save.
std::string saveText(const ref_config_t& ref)
{
    std::vector<char> bytes;
    MemFile out(bytes);
    RefParser().save(&out, ref);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(RefParser, LoadsVariantsAndSortsSections)
{
    // The sections arrive with first layers 20, 0, 10 and 15, so they have to be sorted. Sorted,
    // they cover layers 0 to 99 without a gap, which the loader demands when there is more than
    // one section.
    const ref_config_t ref = loadText(document(
        {section("backflowClip", 20, 99), section("dlp", 0, 9), section("fastDlp", 10, 14),
         section("clip", 15, 19)}));

    EXPECT_TRUE(ref.image.xyAliasing);
    EXPECT_FALSE(ref.image.zAliasing);
    EXPECT_EQ(ref.image.grayLevel, 8);
    EXPECT_DOUBLE_EQ(ref.image.adjustY, 99.5);
    EXPECT_DOUBLE_EQ(ref.image.outlineOffset, -0.02);
    EXPECT_DOUBLE_EQ(ref.preparation.waitTime, 1.5);

    ASSERT_EQ(ref.sections.size(), 4u);
    const int firsts[] = {0, 10, 15, 20};
    const int modes[] = {refDlp, refFastDlp, refClip, refBackflowClip};
    // The loader turns the mode string into an enum value and also creates the class that belongs
    // to it. This loop checks the value, the casts below check the class.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ref.sections[i]->general.firstLayer, firsts[i]);
        EXPECT_EQ(ref.sections[i]->general.printMode, modes[i]);
        EXPECT_DOUBLE_EQ(ref.sections[i]->general.layerHeight, 0.05);
        EXPECT_DOUBLE_EQ(ref.sections[i]->projector.settleTime, 0.25);
    }
    // The cast gives an empty pointer if another class was created; the ASSERT then stops the test
    // before the pointer is used.
    auto dlp = std::dynamic_pointer_cast<ref_dlp_section_t>(ref.sections[0]);
    ASSERT_TRUE(dlp);
    // Each motion in the document has its own dist, here 3 for the third and 4 for the fourth, so
    // mixed-up motions would show.
    EXPECT_DOUBLE_EQ(dlp->fastDrop.dist, 3);
    EXPECT_DOUBLE_EQ(dlp->slowDrop.dist, 4);
    auto fast = std::dynamic_pointer_cast<ref_fast_dlp_section_t>(ref.sections[1]);
    ASSERT_TRUE(fast);
    EXPECT_DOUBLE_EQ(fast->slowLift.dist, 6);
    auto clip = std::dynamic_pointer_cast<ref_clip_section_t>(ref.sections[2]);
    ASSERT_TRUE(clip);
    EXPECT_DOUBLE_EQ(clip->speed, 4);
    auto backflow = std::dynamic_pointer_cast<ref_backflow_clip_section_t>(ref.sections[3]);
    ASSERT_TRUE(backflow);
    // The loader finds the value under exactly this spelling, so the key written by section must
    // keep it.
    EXPECT_EQ(backflow->backflowIntervel, 7);
    EXPECT_DOUBLE_EQ(backflow->backflowLiftDist, 0.8);
}

TEST(RefParser, ValueForms)
{
    // gray and xy are inserted as they are, so a caller can pass a number, a boolean or a quoted
    // string. The fixed fields add further accepted forms: a boolean in quotes, a number with
    // spaces inside quotes and one with an exponent.
    const auto image = [](const char* gray, const char* xy) {
        return std::string("\"image\": {\"xyAliasing\": ") + xy
               + ", \"zAliasing\": \"true\", \"grayLevel\": " + gray
               + ", \"adjustX\": \" 100 \", \"adjustY\": 1e2, \"outlineOffset\": 0}";
    };
    ref_config_t ref = loadText(document({}, image("4.9", "1")));
    // The fraction is cut off towards zero: 4.9 gives 4, and -2.7 further down gives -2, where
    // rounding down would give -3.
    EXPECT_EQ(ref.image.grayLevel, 4);
    EXPECT_TRUE(ref.image.xyAliasing);
    EXPECT_TRUE(ref.image.zAliasing);
    EXPECT_DOUBLE_EQ(ref.image.adjustX, 100);
    EXPECT_TRUE(ref.sections.empty());

    ref = loadText(document({}, image("\"8\"", "false")));
    EXPECT_EQ(ref.image.grayLevel, 8);
    EXPECT_FALSE(ref.image.xyAliasing);

    ref = loadText(document({}, image("-2.7", "0")));
    EXPECT_EQ(ref.image.grayLevel, -2);

    // Outside int32 the value is refused, not truncated into garbage.
    EXPECT_NE(loadError(document({}, image("1e300", "0"))).find("grayLevel"), std::string::npos);
    // Text that is no number, or a word that is no boolean, is refused and does not turn into 0 or
    // false.
    EXPECT_NE(loadError(document({}, image("\"eight\"", "0"))), "<no error>");
    EXPECT_NE(loadError(document({}, image("8", "\"yes\""))), "<no error>");
}

TEST(RefParser, LoadErrors)
{
    // Layer 10 is missing here. A section has to start at the lastLayer of the one before it plus
    // 1.
    EXPECT_EQ(loadError(document({section("dlp", 0, 9), section("clip", 11, 20)})),
              "invalid ref section layer index.");
    // Both start at 0, so the pair is refused whichever is sorted first: 0 is neither 9 + 1 nor 5
    // + 1.
    EXPECT_EQ(loadError(document({section("dlp", 0, 9), section("clip", 0, 5)})),
              "invalid ref section layer index.");
    // Mode names are case-sensitive; apart from the capitals this document is valid.
    EXPECT_EQ(loadError(document({section("DLP", 0, 9)})), "undefined print mode.");

    std::string missing = document({section("backflowClip", 0, 9)});
    // 25 is the length of the searched text with its leading comma, so the JSON stays well formed
    // and only the key is missing. The text must be found, since replace throws std::out_of_range
    // for npos. A change to the value in section therefore has to be repeated here.
    missing.replace(missing.find(", \"backflowLiftDist\": 0.8"), 25, "");
    EXPECT_NE(loadError(missing).find("backflowLiftDist"), std::string::npos) << loadError(missing);

    EXPECT_NE(loadError("{\"preparation\": {}, \"sections\": []}").find("image"), std::string::npos);
    EXPECT_NE(loadError("{\"image\": {\n"), "<no error>");
    EXPECT_NE(loadError(""), "<no error>");

    // A single section may start anywhere and end before it starts.
    EXPECT_EQ(loadText(document({section("clip", 5, 3)})).sections.size(), 1u);
}

TEST(RefParser, SaveLayout)
{
    ref_config_t ref;
    // The braces fill the fields in declaration order: xyAliasing, zAliasing, grayLevel, adjustX,
    // adjustY, outlineOffset. Reordering the struct would break the expected text below.
    ref.image = {true, false, 16, 100, 100.25, 0.1};
    ref.preparation = {5, 0.5};
    // printMode is not set here; the clip section brings its own, as the saved text shows.
    auto clip = std::make_shared<ref_clip_section_t>();
    clip->general.firstLayer = 0;
    clip->general.lastLayer = 3;
    clip->general.layerHeight = 0.05;
    clip->projector = {80, 2, 0, 1, 0};
    clip->accDecTime = 0.125;
    clip->speed = 3;
    ref.sections.push_back(clip);

    // The text is compared byte for byte: keys in alphabetical order, four spaces per level, whole
    // numbers without a decimal point, 0.1 in its short form and a newline at the end.
    EXPECT_EQ(saveText(ref), R"({
    "image": {
        "adjustX": 100,
        "adjustY": 100.25,
        "grayLevel": 16,
        "outlineOffset": 0.1,
        "xyAliasing": true,
        "zAliasing": false
    },
    "preparation": {
        "startLift": 5,
        "waitTime": 0.5
    },
    "sections": [
        {
            "general": {
                "firstLayer": 0,
                "lastLayer": 3,
                "layerHeight": 0.05,
                "printMode": "clip"
            },
            "projector": {
                "baseTime": 2,
                "breatheTime": 1,
                "lightIntensity": 80,
                "releaseTime": 0,
                "settleTime": 0
            },
            "zAxis": {
                "accDecTime": 0.125,
                "speed": 3
            }
        }
    ]
}
)");
}

TEST(RefParser, SaveRefusesWhatCannotBeReadBack)
{
    // Only std::runtime_error becomes text, so a refusal of another type would escape and fail the
    // test.
    auto save = [](const ref_config_t& ref) {
        try {
            saveText(ref);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("<no error>");
    };
    ref_config_t ref;
    auto s = std::make_shared<ref_dlp_section_t>();
    ref.sections.push_back(s);
    // A section with default values can be saved, so each refusal below comes from the one value
    // changed before it.
    EXPECT_EQ(save(ref), "<no error>");

    s->general.printMode = 9;
    EXPECT_EQ(save(ref), "invalid ref printMode.");
    s->general.printMode = refClip; // names a variant the object is not
    EXPECT_EQ(save(ref), "invalid ref printMode.");
    // Each bad value is put right before the next one is set, so a message can only belong to the
    // latest change.
    s->general.printMode = refDlp;

    // JSON has no notation for NaN or infinity, so save refuses them and names the field.
    s->fastLift.speed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(save(ref).find("speed"), std::string::npos);
    s->fastLift.speed = 1;
    ref.image.adjustX = std::numeric_limits<double>::infinity();
    EXPECT_NE(save(ref).find("adjustX"), std::string::npos);
    ref.image.adjustX = 100;

    // An empty section pointer must end in an exception and not be dereferenced.
    ref.sections.push_back(nullptr);
    EXPECT_NE(save(ref), "<no error>");
}

TEST(RefParser, RoundTripPlainAndEncrypted)
{
    const ref_config_t original = loadText(document(
        {section("clip", 15, 19), section("dlp", 0, 9), section("backflowClip", 20, 99),
         section("fastDlp", 10, 14)}));
    const std::string expected = saveText(original);

    QTemporaryDir dir;
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const std::string path = dir.path().toStdString() + (encrypted ? "/r.enc" : "/r.json");
        {
            // The block closes the written file before the same path is opened for reading.
            DiskFile f(path);
            RefParser parser;
            if (encrypted) {
                parser.save_encrypted(&f, original);
            } else {
                // save writes to a file that is already open, while save_encrypted and both load
                // calls are given one that is not.
                f.open(IVirtualFile::openWrite);
                parser.save(&f, original);
            }
        }
        DiskFile f(path);
        ref_config_t loaded;
        encrypted ? RefParser().load_encrypted(&f, loaded) : RefParser().load(&f, loaded);
        EXPECT_EQ(saveText(loaded), expected);
        ASSERT_EQ(loaded.sections.size(), 4u);
        // The section starting at 20 came third in the source text; it is last here because the
        // sections are in layer order.
        EXPECT_EQ(loaded.sections[3]->general.firstLayer, 20);
    }
}
