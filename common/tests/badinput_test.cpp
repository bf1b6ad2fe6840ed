// Bad input to the configuration, envelope and exposure-profile readers: every
// damaged file is refused with a message and leaves the caller's data as it
// was; inputs that once broke a reader are replayed from the fuzz corpus.

#include "bvcommon/ConfigParser.h"
#include "bvcommon/EncryptProc.h"
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"

#include <gtest/gtest.h>

#include "CorpusFiles.h"


#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace bvslicer;

namespace {

// A path that cannot be opened gives an empty string, so the caller cannot tell it from an empty
// file.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of what fn throws; empty when it does not throw.
template <typename Fn>
std::string errorOf(Fn fn)
{
    // Only exceptions derived from std::exception are turned into text; anything else escapes and
    // fails the test.
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

std::string sealed(const std::string& plain)
{
    std::vector<char> bytes;
    MemFile out(bytes);
    // The size is passed along so that zero bytes inside the text survive. It is narrowed to int,
    // which is ample for the megabyte used here.
    EncryptProc::save_encrypted(QByteArray(plain.data(), static_cast<int>(plain.size())), &out);
    return std::string(bytes.begin(), bytes.end());
}

// Copies the machine's own byte order, so the result matches the envelope's little-endian length
// only on a little-endian machine.
std::string le32(int32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A complete profile with one clip section. The %s is a marker that profileWithNote replaces, not
// a printf format, and note is an extra key that does not stop the profile from loading.
const char* kProfile =
    "{\"image\": {\"xyAliasing\": true, \"zAliasing\": false, \"grayLevel\": 8, \"adjustX\": 100,"
    " \"adjustY\": 100, \"outlineOffset\": 0},"
    " \"preparation\": {\"startLift\": 1, \"waitTime\": 2, \"note\": \"%s\"},"
    " \"sections\": [{\"general\": {\"printMode\": \"clip\", \"firstLayer\": 0, \"lastLayer\": 9,"
    " \"layerHeight\": 0.05}, \"projector\": {\"lightIntensity\": 1, \"baseTime\": 2, \"releaseTime\": 1,"
    " \"breatheTime\": 0, \"settleTime\": 0}, \"zAxis\": {\"accDecTime\": 1, \"speed\": 2}}]}";

// The note goes into the JSON as it is, so a caller has to escape quotes and backslashes itself.
std::string profileWithNote(const std::string& note)
{
    std::string text = kProfile;
    text.replace(text.find("%s"), 2, note);
    return text;
}

} // namespace

// The JSON reader descends once per nesting level: a megabyte of brackets
// used to overflow the stack and end the process.
TEST(BadInputRef, DeepNestingIsRefusedBeforeParsing)
{
    // The brackets are never closed, so the text is malformed JSON as well. Getting the nesting
    // message shows that the depth check comes before the parser can complain.
    const std::string deep = "{\"image\": " + std::string(1 << 20, '[');
    const std::string expected = "invalid ref file: nested deeper than 64 levels.";

    RefParser parser;
    ref_config_t ref;
    MemFile plain(deep.data(), static_cast<long long>(deep.size()));
    EXPECT_EQ(errorOf([&] { parser.load(&plain, ref); }), expected);
    // ref still has the values it was constructed with, so nothing was stored before the refusal.
    EXPECT_TRUE(ref.sections.empty());
    EXPECT_EQ(ref.image.grayLevel, 0);

    // The engine reads profiles from the envelope.
    const std::string envelope = sealed(deep);
    MemFile sealedFile(envelope.data(), static_cast<long long>(envelope.size()));
    EXPECT_EQ(errorOf([&] { parser.load_encrypted(&sealedFile, ref); }), expected);

    // Brackets inside strings, escaped quotes included, are no nesting.
    const std::string quoted = profileWithNote("\\\"" + std::string(500, '[') + "{{");
    MemFile quotedFile(quoted.data(), static_cast<long long>(quoted.size()));
    // The same parser and ref have just been through two refusals, so a failed load must leave
    // both usable.
    ASSERT_EQ(errorOf([&] { parser.load(&quotedFile, ref); }), "");
    EXPECT_EQ(ref.sections.size(), 1u);
}

// Truncated, oversized and garbage files: each reader names the fault, and a
// failed configuration load leaves the caller's configuration untouched.
TEST(BadInputReaders, DamagedFilesAreRefusedWithAMessage)
{
    ConfigParser configParser;
    slicer_config_t defaults;
    std::vector<char> saved;
    MemFile savedFile(saved);
    // The text to damage comes from save itself, so it follows the format that save currently
    // writes.
    configParser.save(&savedFile, defaults);
    const std::string configText(saved.begin(), saved.end());
    const std::string envelope = sealed(configText);
    const std::string profile = profileWithNote("x");

    struct Case {
        const char* what;
        std::string bytes;
        // The enumerators belong to Case, so Case::profile does not clash with the local string of
        // the same name.
        enum { config, configSealed, envelopeOnly, profile, profileSealed } reader;
        const char* error; // the start of the message
    };
    const Case cases[] = {
        {"ini cut inside a section header", configText.substr(0, configText.find("[raft") + 4), Case::config,
         "<unspecified file>(15): unmatched '['"},
        {"ini garbage", std::string("\x01\x02 = \n\xff\xfe\n", 8), Case::config, "<unspecified file>(2): "},
        {"envelope cut in its length", envelope.substr(0, 3), Case::configSealed, "invalid encrypted file: 3 bytes"},
        {"envelope cut in its text", envelope.substr(0, envelope.size() - 40), Case::configSealed,
         "invalid encrypted file: stored length"},
        {"envelope length oversized", le32(0x7FFFFFF0) + envelope.substr(4), Case::envelopeOnly,
         "invalid encrypted file: stored length 2147483632"},
        {"envelope length negative", le32(-1) + envelope.substr(4), Case::envelopeOnly,
         "invalid encrypted file: stored length -1"},
        {"envelope of garbage", sealed("\x01\x02 garbage"), Case::configSealed, "<unspecified file>(1): "},
        {"profile cut", profile.substr(0, profile.size() / 2), Case::profile, "<unspecified file>(1): "},
        {"profile garbage", "\x7f\x45\x4c\x46", Case::profile, "<unspecified file>(1): "},
        {"profile without sections", "{\"image\": {}, \"preparation\": {}}", Case::profile, "No such node"},
        {"sealed profile cut", sealed(profile).substr(0, 100), Case::profileSealed,
         "invalid encrypted file: stored length"},
    };
    for (const Case& c : cases) {
        MemFile file(c.bytes.data(), static_cast<long long>(c.bytes.size()));
        slicer_config_t config;
        // 0.3 differs from the default of 0.18, so a reader that reset or partly filled the
        // configuration before failing would be noticed.
        config.layerHeight = 0.3f;
        ref_config_t ref;
        RefParser refParser;
        std::string error;
        // Each case runs one reader. The object that reader does not touch keeps its starting
        // value, so the checks after the switch can be the same for every case.
        switch (c.reader) {
        case Case::config: error = errorOf([&] { configParser.load(&file, config); }); break;
        case Case::configSealed: error = errorOf([&] { configParser.load_encrypted(&file, config); }); break;
        case Case::envelopeOnly: error = errorOf([&] { EncryptProc::load_encrypted(&file); }); break;
        case Case::profile: error = errorOf([&] { refParser.load(&file, ref); }); break;
        case Case::profileSealed: error = errorOf([&] { refParser.load_encrypted(&file, ref); }); break;
        }
        // Comparing only as many characters as expected makes this a prefix test. A load that
        // succeeds gives an empty error and fails it.
        EXPECT_EQ(error.compare(0, std::string(c.error).size(), c.error), 0) << c.what << ": " << error;
        EXPECT_EQ(config.layerHeight, 0.3f) << c.what;
        EXPECT_TRUE(ref.sections.empty()) << c.what;
    }
}

// Every input the fuzzer kept for these readers either loads or is refused
// with a message; none may bring the process down.
TEST(BadInputRegressions, FuzzFindingsAreRefusedCleanly)
{
    size_t replayed = 0;
    for (const std::string& path : bvfuzz::regressionFiles("config")) {
        const std::string bytes = readAll(path);
        MemFile file(bytes.data(), static_cast<long long>(bytes.size()));
        slicer_config_t config;
        const std::string error = errorOf([&] { ConfigParser().load(&file, config); });
        // A replayed input may also load, and then any layer height is accepted. After a refusal
        // the default of 0.18 must still be there.
        EXPECT_TRUE(error.empty() || config.layerHeight == 0.18f) << path;
        ++replayed;
    }
    for (const std::string& path : bvfuzz::regressionFiles("envelope")) {
        const std::string bytes = readAll(path);
        MemFile file(bytes.data(), static_cast<long long>(bytes.size()));
        // The text is dropped because loading and refusing are both fine here; what counts is that
        // the call comes back.
        errorOf([&] { EncryptProc::load_encrypted(&file); });
        ++replayed;
    }
    for (const std::string& path : bvfuzz::regressionFiles("ref")) {
        const std::string bytes = readAll(path);
        MemFile file(bytes.data(), static_cast<long long>(bytes.size()));
        ref_config_t ref;
        errorOf([&] { RefParser().load(&file, ref); });
        ++replayed;
    }
    // Without this check the test would also pass when no corpus files are found and none of the
    // loops runs.
    EXPECT_GE(replayed, 1u);
}
