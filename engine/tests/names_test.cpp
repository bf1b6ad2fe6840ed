/*
 * Writes name glyph files in memory, byte by byte, and checks what NameLoader::load reads from
 * them or which error text it throws. A header is built first and character records are appended
 * after it. The header's character count is given by hand and never adjusted, so a test can
 * promise more than the bytes hold. Well-formed files check the conversion from millimetres to
 * whole micrometres, while damaged ones go through errorOf and are matched against the exact
 * message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "NameLoader.h"
#include "bvcommon/VirtualFile.h"
#include "support/CraftedBytes.h"

using namespace bvslicer;

namespace {

// A name glyph file written from its byte layout.
struct NameFile : bytefix::Bytes {
    // The magic takes eight bytes, so "name1.0" brings its terminating zero along as the eighth.
    // With the reserved word, line height and count the header is 24 bytes long.
    NameFile(float lineHeight, uint32_t count, const char* magic = "name1.0")
    {
        raw(magic, 8);
        const uint64_t reserved = 0x0123456789ABCDEFull; // not read
        put(reserved).put(lineHeight).put(count);
    }
    // Appends the advance, the contour count, then for each contour its point count and x, y
    // pairs. Returning the file lets calls be chained.
    NameFile& character(float advance, const std::vector<std::vector<std::pair<float, float>>>& contours)
    {
        put(advance).put(static_cast<uint32_t>(contours.size()));
        for (const auto& c : contours) {
            put(static_cast<uint32_t>(c.size()));
            for (const auto& p : c)
                put(p.first).put(p.second);
        }
        return *this;
    }
};

std::string errorOf(const NameFile& f)
{
    return bytefix::errorOf([&] { NameLoader::load(f.file()); });
}

} // namespace

TEST(NameLoader, ReadsCharactersInMicrometres)
{
    NameFile f(2.5f, 3);
    f.character(1.25f, {{{-0.0004f, 12.3456f}, {1.0f, -2.0f}, {0.5f, -3.0f}}});
    f.character(0.5f, {});                                     // a space: advance only
    f.character(1.0f, {{{0, 0}, {1, 0}, {1, -1}}, {{0.2f, -0.2f}}});
    f.put<uint32_t>(0xDEADBEEF);                               // trailing bytes are not read

    const NameData name = NameLoader::load(f.file());
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(name.lineHeight, 2500);
    ASSERT_EQ(name.chars.size(), 3u);
    EXPECT_EQ(name.chars[0].advance, 1250);
    EXPECT_EQ(name.width, 1250 + 500 + 1000);
    ASSERT_EQ(name.chars[0].polys.size(), 1u);
    // Fractions are cut toward zero: 12.3456 mm is 12345.6 µm and reads as 12345, and -0.4 µm
    // becomes 0.
    EXPECT_EQ(name.chars[0].polys[0][0], ClipperLib::IntPoint(0, 12345));
    EXPECT_EQ(name.chars[0].polys[0][2], ClipperLib::IntPoint(500, -3000));
    EXPECT_TRUE(name.chars[1].polys.empty());
    ASSERT_EQ(name.chars[2].polys.size(), 2u);
    EXPECT_EQ(name.chars[2].polys[1].size(), 1u);
}

TEST(NameLoader, HeaderWithoutCharactersIsEmptyButKeepsItsLineHeight)
{
    const NameData name = NameLoader::load(NameFile(2.5f, 0).file());
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(name.width, 0);
    EXPECT_EQ(name.lineHeight, 2500);
}

TEST(NameLoader, MalformedFilesAreRefused)
{
    NameFile truncated(1.0f, 2);
    truncated.character(1.0f, {{{0, 0}, {1, 0}, {1, 1}}});
    NameFile hugeCount(1.0f, 0xFFFFFFF0u);
    NameFile hugeContours(1.0f, 1);
    hugeContours.put(1.0f).put<uint32_t>(0xFFFFFFF0u);
    NameFile hugePoints(1.0f, 1);
    hugePoints.put(1.0f).put<uint32_t>(1).put<uint32_t>(0x7FFFFFFFu);
    NameFile shortHeader(1.0f, 0);
    // Twenty bytes end right after the line height, so reading the count fails.
    shortHeader.data.resize(20);

    struct Case {
        const char* what;
        NameFile file;
        const char* error;
    };
    const Case cases[] = {
        {"other version", NameFile(1.0f, 0, "name1.1"), "invalid name file header!"},
        {"other word", NameFile(1.0f, 0, "Name1.0"), "invalid name file header!"},
        {"eighth byte not zero", NameFile(1.0f, 0, "name1.0x"), "invalid name file header!"},
        {"short header", shortHeader, "stream failure"},
        {"fewer characters than counted", truncated, "stream failure"},
        {"character count beyond the file", hugeCount, "stream failure"},
        {"contour count beyond the file", hugeContours, "stream failure"},
        {"point count beyond the file", hugePoints, "stream failure"},
        {"value out of range", NameFile(1.0e8f, 0), "invalid name file value!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.file), c.error) << c.what;
}
