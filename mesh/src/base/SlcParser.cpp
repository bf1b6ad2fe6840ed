/*
 * Loads and saves layered contours in the binary slc format. Both directions follow the same
 * sequence: text header, reserved block, one-entry sampling table, layers from bottom to top, and
 * an end marker in place of a boundary count. Loading converts inches to millimetres, so the data
 * in memory is in millimetres and saving writes that unit. Stream exceptions turn short reads and
 * failed writes into a single error path, and saving goes through an AtomicFile that is committed
 * only after the stream has closed without error.
 */
#include "bvmesh/SlcParser.h"

#include "bvmesh/AtomicFile.h"

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ios>
#include <new>

namespace bvmesh {

// Contours are moved as blocks of packed little-endian (x, y) floats.
static_assert(sizeof(Vector2) == 2 * sizeof(float), "Vector2 must be two packed floats");
// readValue and writeValue copy bytes unchanged, so a big-endian host would get every multi-byte
// number reversed.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "slc files are little-endian");

namespace {

// Limits how far readHeader searches for the terminator, so a file of another kind is not read
// whole into a string.
const size_t kMaxHeader = 2048;
const size_t kReserved = 256;
// Stands where a layer's boundary count would be, which is why it is tested before the count is
// used.
const uint32_t kEndMarker = 0xFFFFFFFFu;
const float kInch = 25.4f;

template <typename T>
T readValue(std::fstream& stream) {
    // The value is uninitialised until the read succeeds, so callers need stream exceptions
    // switched on; loadSlc does that before its first call.
    T value;
    stream.read(reinterpret_cast<char*>(&value), sizeof(value));
    return value;
}

template <typename T>
void writeValue(std::fstream& stream, T value) {
    stream.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A position past the size gives 0 instead of wrapping. That includes the −1 of a failed tellg,
// which becomes a huge unsigned number.
uint64_t remaining(std::fstream& stream, uint64_t fileSize) {
    const uint64_t pos = static_cast<uint64_t>(stream.tellg());
    return pos <= fileSize ? fileSize - pos : 0;
}

}  // namespace

// Covers the early returns and exceptions. After saveSlc has closed the stream itself, there is
// nothing left to do here.
SlcParser::CloseFile::~CloseFile() {
    if (m_stream.is_open()) {
        // A failing close must not throw out of the guard.
        m_stream.exceptions(std::ios_base::goodbit);
        m_stream.close();
    }
}

// Collects bytes up to CR, LF, 0x1A and then looks at neighbouring words as key and value. It
// relies on stream exceptions being off, so that the end of the file ends the loop and yields
// false. Unknown words are passed over, missing keys are accepted, and a repeated -UNIT takes the
// last value.
bool SlcParser::readHeader(std::fstream& stream, bool& isMM) {
    std::string text;
    bool terminated = false;
    while (text.size() < kMaxHeader) {
        const int c = stream.get();
        if (c == std::char_traits<char>::eof()) {
            break;
        }
        text.push_back(static_cast<char>(c));
        const size_t n = text.size();
        if (n >= 3 && text[n - 3] == '\x0D' && text[n - 2] == '\x0A' && text[n - 1] == '\x1A') {
            terminated = true;
            break;
        }
    }
    if (!terminated) {
        return false;
    }
    const std::vector<std::string> tokens = MeshUtils::split(text);
    if (tokens.size() < 2) {
        return false;
    }
    isMM = false;  // without a unit the file counts as inch
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& key = tokens[i - 1];
        const std::string& value = tokens[i];
        if (key == "-SLCVER") {
            if (value != "2.0") {
                return false;
            }
        } else if (key == "-UNIT") {
            if (value == "MM") {
                isMM = true;
            } else if (value == "INCH") {
                isMM = false;
            } else {
                return false;
            }
        } else if (key == "-TYPE") {
            if (value != "PART" && value != "SUPPORT") {
                return false;
            }
        }
    }
    return true;
}

// All four floats are consumed although two are used, because the first layer starts right after
// them.
void SlcParser::readSampleTable(std::fstream& stream, float& minZ, float& thickness) {
    float entry[4];
    stream.read(reinterpret_cast<char*>(entry), sizeof(entry));
    minZ = entry[0];
    thickness = entry[1];
}

int SlcParser::readLayer(std::fstream& stream, std::vector<std::vector<Vector2>>& layer, bool isMM,
                         bool& end, uint64_t fileSize) {
    end = false;
    readValue<float>(stream);  // the stored z: layers are evenly spaced from the table
    const uint32_t boundaries = readValue<uint32_t>(stream);
    // Must come before the size check, which would otherwise reject the marker as a count too
    // large for the file.
    if (boundaries == kEndMarker) {
        end = true;
        return 0;
    }
    // Each boundary takes at least its two counts; a count the file cannot
    // hold is refused before anything is allocated for it.
    if (static_cast<uint64_t>(boundaries) * 8 > remaining(stream, fileSize)) {
        std::printf("slc layer has %u boundaries, more than the file holds\n", boundaries);
        return ErrorTruncated;
    }
    layer.reserve(boundaries);
    for (uint32_t b = 0; b < boundaries; ++b) {
        const uint32_t vertices = readValue<uint32_t>(stream);
        const uint32_t gaps = readValue<uint32_t>(stream);
        if (gaps != 0) {
            return ErrorGaps;
        }
        if (static_cast<uint64_t>(vertices) * sizeof(Vector2) > remaining(stream, fileSize)) {
            std::printf("slc boundary has %u points, more than the file holds\n", vertices);
            return ErrorTruncated;
        }
        std::vector<Vector2> contour(vertices);
        stream.read(reinterpret_cast<char*>(contour.data()),
                    static_cast<std::streamsize>(vertices * sizeof(Vector2)));
        if (!isMM) {
            for (Vector2& p : contour) {
                p.x *= kInch;
                p.y *= kInch;
            }
        }
        layer.push_back(std::move(contour));
    }
    return 0;
}

// Layers are added to data as they are read and path is set last, so after a failure data can hold
// the table values and the layers read so far.
int SlcParser::loadSlc(slc_data_t& data, const std::string& path, ProgressCallback progress,
                       void* user) {
    std::fstream stream;
    CloseFile guard(stream);
    if (!MeshUtils::openFileStream(stream, path, true, false)) {
        std::printf("Fail To Open slc File(%s)!\n", path.c_str());
        return ErrorOpen;
    }
    try {
        // The size is measured up front because readLayer checks each count against the bytes
        // left.
        stream.seekg(0, std::ios_base::end);
        const uint64_t fileSize = static_cast<uint64_t>(stream.tellg());
        stream.seekg(0, std::ios_base::beg);

        bool isMM = false;
        if (!readHeader(stream, isMM)) {
            std::printf("slc file (%s) has no valid header\n", path.c_str());
            return ErrorHeader;
        }
        // From here on a read past the end is a truncated file.
        stream.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        stream.seekg(static_cast<std::streamoff>(kReserved), std::ios_base::cur);
        const uint8_t entries = readValue<uint8_t>(stream);
        if (entries != 1) {
            std::printf("slc file (%s) has %u sampling-table entries, 1 is supported\n",
                        path.c_str(), static_cast<unsigned>(entries));
            return ErrorSampleTable;
        }
        readSampleTable(stream, data.minZ, data.thickness);
        if (!isMM) {
            data.minZ *= kInch;
            data.thickness *= kInch;
        }

        int last = 0;
        const auto report = [&]() {
            if (!progress || fileSize == 0) {
                return;
            }
            // Reports whole percentages, and only when they grow: at byte 500 of 2000 the callback
            // gets 25, and further layers stay silent until 26.
            const int percent = static_cast<int>(static_cast<float>(stream.tellg()) * 100.0f /
                                                 static_cast<float>(fileSize));
            if (percent > last) {
                last = percent;
                progress(percent, user);
            }
        };
        for (;;) {
            std::vector<std::vector<Vector2>> layer;
            bool end = false;
            const int result = readLayer(stream, layer, isMM, end, fileSize);
            if (result == ErrorGaps) {
                std::printf("slc file (%s) has a boundary with gaps\n", path.c_str());
                return result;
            }
            if (result != 0) {
                std::printf("slc file (%s) is damaged\n", path.c_str());
                return result;
            }
            // The end marker is not a layer and is not stored, but progress is still reported for
            // it, reaching 100 if the file stops there.
            if (!end) {
                data.layers.push_back(std::move(layer));
            }
            report();
            if (end) {
                break;
            }
        }
        data.path = path;
        return 0;
    } catch (const std::ios_base::failure&) {
        std::printf("slc file (%s) ends before its end marker\n", path.c_str());
        return ErrorTruncated;
    } catch (const std::bad_alloc&) {
        // Shares its code with a truncated file, so only the printed message tells the two apart.
        std::printf("slc file (%s) is too large to load\n", path.c_str());
        return ErrorTruncated;
    }
}

// The space before the terminator keeps it apart from the word PART when the header is split into
// words.
void SlcParser::writeHeader(std::fstream& stream, bool isMM) {
    stream << "-SLCVER 2.0 " << (isMM ? "-UNIT MM " : "-UNIT INCH ") << "-TYPE PART"
           << " \x0D\x0A\x1A";
}

void SlcParser::writeSampleTable(std::fstream& stream, float minZ, float thickness) {
    writeValue<uint8_t>(stream, 1);
    const float entry[4] = {minZ, thickness, 0.0f, 0.0f};
    stream.write(reinterpret_cast<const char*>(entry), sizeof(entry));
}

void SlcParser::writeLayer(std::fstream& stream, const std::vector<std::vector<Vector2>>& layer,
                           const Matrix4& matrix, float z) {
    writeValue<float>(stream, z);
    writeValue<uint32_t>(stream, static_cast<uint32_t>(layer.size()));
    // Reused for each contour, so transformed points need a new allocation only when a contour is
    // larger than those before it.
    std::vector<Vector2> points;
    for (const std::vector<Vector2>& contour : layer) {
        writeValue<uint32_t>(stream, static_cast<uint32_t>(contour.size()));
        writeValue<uint32_t>(stream, 0);
        // Only the x-y part of the placement applies to contours.
        points.resize(contour.size());
        for (size_t i = 0; i < contour.size(); ++i) {
            const Vector2& p = contour[i];
            points[i] = Vector2(matrix.m[0][0] * p.x + matrix.m[0][1] * p.y + matrix.m[0][3],
                                matrix.m[1][0] * p.x + matrix.m[1][1] * p.y + matrix.m[1][3]);
        }
        stream.write(reinterpret_cast<const char*>(points.data()),
                     static_cast<std::streamsize>(points.size() * sizeof(Vector2)));
    }
}

int SlcParser::saveSlc(const std::string& path, const slc_data_t& data, const Matrix4& matrix,
                       ProgressCallback progress, void* user) {
    // Declared before the stream and its guard, so it is destroyed after them, when the stream is
    // already closed.
    AtomicFile file(path);
    std::fstream stream;
    CloseFile guard(stream);
    if (!file.isOpen() || !MeshUtils::openFileStream(stream, file.path(), true, true)) {
        std::printf("Fail To Open slc File(%s)!\n", path.c_str());
        return -1;
    }
    try {
        stream.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        writeHeader(stream, true);
        const char reserved[kReserved] = {};
        stream.write(reserved, sizeof(reserved));

        const float s = matrix.m[2][2];
        const float t = matrix.m[2][3];
        const size_t count = data.layers.size();
        // The heights of both ends are placed first and the lower one becomes the start. With minZ
        // 0, thickness 0.5, four layers, s = −1 and t = 2, zBottom is 2 and zTop is 0, so z0 is 0,
        // step is 0.5 and layer 3 is written first.
        const float zBottom = s * data.minZ + t;
        const float zTop = s * (static_cast<float>(count) * data.thickness + data.minZ) + t;
        const float z0 = zBottom < zTop ? zBottom : zTop;
        const float step = std::fabs(s * data.thickness);
        writeSampleTable(stream, z0, step);

        // A placement that turns the model upside down writes the top layer first,
        // so the file still runs bottom to top.
        const bool reversed = zBottom > zTop;
        float z = z0;
        int last = 0;
        // With no layers the loop is skipped, so the division by count is not reached and the file
        // is just header, table and end marker.
        for (size_t k = 0; k < count; ++k) {
            const size_t layer = reversed ? count - 1 - k : k;
            writeLayer(stream, data.layers[layer], matrix, z);
            z += step;
            const int percent = static_cast<int>(static_cast<float>(k + 1) * 100.0f /
                                                 static_cast<float>(count));
            // The last report, 100, comes from the commit.
            if (progress && percent > last && percent < 100) {
                last = percent;
                progress(percent, user);
            }
        }
        // The marker needs a height in front of it, as readLayer reads a float before each count.
        // By now z is the top of the last layer.
        writeValue<float>(stream, z);
        writeValue<uint32_t>(stream, kEndMarker);
        // Closed here while exceptions are still on, so a failing final flush reaches the catch
        // block; the guard would swallow it and the commit would go ahead.
        stream.close();
    } catch (const std::ios_base::failure&) {
        // errno is read first, before another library call can overwrite it.
        file.writeFailed(errno);
        return -1;
    }
    return file.commit(progress, user) ? 0 : -1;
}

}  // namespace bvmesh
