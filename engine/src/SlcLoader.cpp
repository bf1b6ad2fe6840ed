/*
 * Reads a contour file front to back into SlcData. load fixes the order: header line, 256 reserved
 * bytes, sampling table, then layers until the end marker; each reader relies on the one before
 * having left the stream at its first byte. Inch files are scaled to millimetres once the layers
 * are in, and the result is checked against the µm range before it is handed out. Unsupported
 * variants are refused by exceptions.
 */
#include "SlcLoader.h"

#include <cmath>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

constexpr std::streamsize kMaxHeaderLine = 2046; // 2045 characters and the terminator
constexpr size_t kReservedSize = 256;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu;

// Every length must become an int32 micrometre value later on.
bool fitsMicron(float mm)
{
    const float um = mm * 1000.0f;
    // NaN fails both comparisons and is refused too.
    return um > -2147483648.0f && um < 2147483648.0f;
}

void checkValues(const SlcData& data)
{
    // The top height is computed as SlcData::calcAabb does it, so its casts to int32 stay in
    // range.
    bool ok = fitsMicron(data.minZ) && fitsMicron(data.thickness) &&
              fitsMicron(data.minZ + static_cast<float>(data.layers.size()) * data.thickness);
    for (const SlcData::layer_t& layer : data.layers)
        for (const SlcData::contour_t& contour : layer)
            for (const SlcData::point_t& p : contour)
                ok = ok && fitsMicron(p[0]) && fitsMicron(p[1]);
    if (!ok)
        throw std::runtime_error("invalid slc coordinate!");
}

} // namespace

SlcData SlcLoader::load(const std::shared_ptr<IVirtualFile>& file)
{
    BinaryInputStream in(file, "no model file given!");
    const long long fileSize = in.fileSize();

    SlcData data;
    const bool isMM = readHeader(in);
    char reserved[kReservedSize];
    in.read(reserved, kReservedSize);
    readSampleTable(in, data);

    SlcData::layer_t layer;
    while (readLayer(in, layer, fileSize))
        data.layers.push_back(std::move(layer));
    file->close();

    if (!isMM)
        convertInchToMm(data);
    // Runs after the conversion because the limit applies to millimetres: 100000 inches become
    // 2540000 mm, which no longer fits, while 100000 mm would.
    checkValues(data);
    return data;
}

bool SlcLoader::readHeader(std::istream& in)
{
    std::string line(static_cast<size_t>(kMaxHeaderLine), '\0');
    // Stops at the line feed. A line that does not fit sets the fail bit, so the get below cannot
    // return the 0x1A that must follow.
    in.getline(&line[0], kMaxHeaderLine);
    // gcount includes the line feed unless the file ended first.
    size_t length = static_cast<size_t>(in.gcount());
    if (!in.eof() && length > 0)
        --length;
    line.resize(length);
    const int end = in.get();
    if (end != 0x1A)
        throw std::runtime_error("invalid slc header termination!");

    const size_t first = line.find_first_not_of(' ');
    const size_t last = line.find_last_not_of(' ');
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);

    // Every single space separates, so runs of spaces leave empty tokens.
    std::vector<std::string> tokens;
    size_t pos = 0;
    for (;;) {
        const size_t next = line.find(' ', pos);
        tokens.push_back(line.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    if (tokens.size() < 2)
        throw std::runtime_error("invalid slc header!");

    bool isMM = true;
    // The window moves by one token, not two, so other words may stand between the options. In
    // -UNIT INCH -TYPE PART, INCH is tried as a key as well and matches nothing. A repeated -UNIT
    // overrides the earlier one.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string& key = tokens[i];
        const std::string& value = tokens[i + 1];
        if (key == "-SLCVER") {
            if (value != "2.0")
                throw std::runtime_error("invalid slc SLCVER!");
        } else if (key == "-UNIT") {
            if (value == "MM")
                isMM = true;
            else if (value == "INCH")
                isMM = false;
            else
                throw std::runtime_error("invalid slc UNIT!");
        } else if (key == "-TYPE") {
            if (value != "PART" && value != "SUPPORT")
                throw std::runtime_error("invalid slc TYPE!");
        }
    }
    return isMM;
}

void SlcLoader::readSampleTable(std::istream& in, SlcData& data)
{
    const uint8_t entries = readValue<uint8_t>(in);
    if (entries != 1)
        throw std::runtime_error("unsupported slc Sampling Table Size!");
    // The floats are taken as stored, so the machine must share the file's byte order. The fourth
    // value is read only to move the stream on.
    float entry[4];
    in.read(reinterpret_cast<char*>(entry), sizeof(entry));
    if (entry[2] != 0.0f)
        throw std::runtime_error("unsupported slc Line Width Compensation!");
    data.minZ = entry[0];
    data.thickness = entry[1];
}

bool SlcLoader::readLayer(std::istream& in, SlcData::layer_t& layer, long long fileSize)
{
    readValue<float>(in); // the layer's z: layers are evenly spaced from minZ
    const uint32_t boundaries = readValue<uint32_t>(in);
    // The marker sits where the boundary count would be, after a z value, so z has to be read
    // first.
    if (boundaries == kEndMarker)
        return false;
    // Each boundary takes at least 8 bytes, its two 32-bit counts, which bounds how many the file
    // can hold.
    checkFits(in, boundaries, 8, fileSize);
    layer.assign(boundaries, SlcData::contour_t());
    for (SlcData::contour_t& contour : layer) {
        const uint32_t vertices = readValue<uint32_t>(in);
        const uint32_t gaps = readValue<uint32_t>(in);
        if (gaps != 0)
            throw std::runtime_error("unsupported slc Number of Gaps!");
        checkFits(in, vertices, sizeof(SlcData::point_t), fileSize);
        contour.resize(vertices);
        in.read(reinterpret_cast<char*>(contour.data()),
                static_cast<std::streamsize>(contour.size() * sizeof(SlcData::point_t)));
    }
    return true;
}

void SlcLoader::convertInchToMm(SlcData& data)
{
    data.minZ *= 25.4f;
    data.thickness *= 25.4f;
    for (SlcData::layer_t& layer : data.layers)
        for (SlcData::contour_t& contour : layer)
            for (SlcData::point_t& p : contour) {
                p[0] *= 25.4f;
                p[1] *= 25.4f;
            }
}

} // namespace bvslicer
