/*
 * Reads a glyph file into NameData, converting millimetre floats to whole micrometres and summing
 * the advances into the total width. The header gives line height and character count; each
 * character record then holds its advance, a contour count and the points of each contour.
 */
#include "NameLoader.h"

#include <istream>
#include <stdexcept>
#include <vector>

#include "BinaryInput.h"
#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

constexpr char kMagic[8] = {'n', 'a', 'm', 'e', '1', '.', '0', '\0'};

// Glyph units are read as mm and stored as um, truncated toward zero.
int64_t toMicron(float v)
{
    const float um = v * 1000.0f;
    // Written as a negated range test so that NaN is rejected too; the range keeps the cast below
    // defined. A value of 0.0129 becomes 12.
    if (!(um > -2147483648.0f && um < 2147483648.0f))
        throw std::runtime_error("invalid name file value!");
    return static_cast<int32_t>(um);
}

} // namespace

NameData NameLoader::load(const std::shared_ptr<IVirtualFile>& file)
{
    BinaryInputStream in(file, "no name file given!");
    const long long fileSize = in.fileSize();

    float lineHeight;
    uint32_t count;
    readTaggedHeader(in, kMagic, "invalid name file header!", lineHeight, count);

    NameData data;
    data.lineHeight = toMicron(lineHeight);
    // A character record takes at least 8 bytes: a 4-byte advance and a 4-byte contour count.
    checkFits(in, count, 8, fileSize);
    data.chars.resize(count);
    for (name_char_t& ch : data.chars) {
        loadChar(in, ch, fileSize);
        data.width += ch.advance;
    }
    file->close();
    return data;
}

void NameLoader::loadChar(std::istream& in, name_char_t& ch, long long fileSize)
{
    ch.advance = toMicron(readValue<float>(in));
    const uint32_t contours = readValue<uint32_t>(in);
    checkFits(in, contours, 4, fileSize);
    ch.polys.assign(contours, ClipperLib::Path());
    std::vector<float> xy;
    for (ClipperLib::Path& path : ch.polys) {
        const uint32_t points = readValue<uint32_t>(in);
        // Two 4-byte floats per point.
        checkFits(in, points, 8, fileSize);
        xy.resize(static_cast<size_t>(points) * 2);
        in.read(reinterpret_cast<char*>(xy.data()), static_cast<std::streamsize>(xy.size() * sizeof(float)));
        path.resize(points);
        for (uint32_t i = 0; i < points; ++i)
            path[i] = ClipperLib::IntPoint(toMicron(xy[2 * i]), toMicron(xy[2 * i + 1]));
    }
}

} // namespace bvslicer
