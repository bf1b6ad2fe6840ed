#include "StlLoader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <stdexcept>

#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

constexpr size_t kProbeSize = 256;
constexpr long long kBinHeaderSize = 84;
constexpr long long kRecordSize = 50;
constexpr std::streamsize kMaxLine = 1024; // 1023 characters and the terminator

[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

Point3i32 toPoint(const float* xyz)
{
    Point3i32 p;
    if (!StlLoader::toMicron(xyz[0], p.x) || !StlLoader::toMicron(xyz[1], p.y) ||
        !StlLoader::toMicron(xyz[2], p.z))
        fail("invalid stl coordinate!");
    return p;
}

enum class line_t { ok, tooLong, end };

// One line of at most 1023 characters ended by a line feed. A longer line is
// passed over to its end; a last line without a line feed counts as the end.
line_t readLine(std::istream& in, char* buf)
{
    in.getline(buf, kMaxLine);
    if (in.bad())
        return line_t::end;
    if (in.eof())
        return line_t::end;
    if (in.fail()) {
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        return in.eof() || in.bad() ? line_t::end : line_t::tooLong;
    }
    return line_t::ok;
}

} // namespace

bool StlLoader::toMicron(float mm, int32_t& um)
{
    // Rounding to nearest keeps a part centred on the origin symmetric:
    // -1.0 mm and 1.0 mm both move 1000 um from it.
    const float r = std::round(mm * 1000.0f);
    if (!(r >= -2147483648.0f && r < 2147483648.0f))
        return false;
    um = static_cast<int32_t>(r);
    return true;
}

TriMesh StlLoader::load(const std::shared_ptr<IVirtualFile>& file)
{
    if (!file)
        fail("no model file given!");
    file->open(IVirtualFile::openRead);
    std::istream in(file->rdbuf());

    std::vector<Point3i32> soup;
    if (isAscii(in)) {
        const size_t count = countAsciiVertex(in);
        // A soup of loose vertices would make TriMesh read past its end.
        if (count % 3 != 0)
            fail("invalid stl vertex count!");
        loadAscii(in, count, soup);
    } else {
        in.clear();
        in.seekg(0, std::ios::end);
        const long long fileSize = static_cast<long long>(in.tellg());
        if (in.fail() || fileSize < 0)
            fail("read stl failed!");
        loadBin(in, fileSize, soup);
    }
    file->close();
    return TriMesh(std::move(soup));
}

bool StlLoader::isAscii(std::istream& in)
{
    in.clear();
    in.seekg(0, std::ios::beg);
    char probe[kProbeSize];
    in.read(probe, kProbeSize);
    if (in.gcount() != static_cast<std::streamsize>(kProbeSize))
        fail("read stl failed!");
    return std::memchr(probe, 0, kProbeSize) == nullptr;
}

void StlLoader::loadBin(std::istream& in, long long fileSize, std::vector<Point3i32>& soup)
{
    in.clear();
    in.seekg(80, std::ios::beg);
    int32_t count = 0;
    in.read(reinterpret_cast<char*>(&count), sizeof(count));
    if (in.gcount() != static_cast<std::streamsize>(sizeof(count)))
        fail("read stl failed!");
    // The count is bounded by the records the file holds before anything is
    // allocated for it.
    const long long records = fileSize >= kBinHeaderSize ? (fileSize - kBinHeaderSize) / kRecordSize : 0;
    if (count < 0 || count > records)
        fail("read stl failed!");

    soup.resize(static_cast<size_t>(count) * 3);
    char record[kRecordSize];
    float xyz[9];
    for (int32_t t = 0; t < count; ++t) {
        in.read(record, kRecordSize);
        if (in.gcount() != static_cast<std::streamsize>(kRecordSize))
            fail("read stl failed!");
        std::memcpy(xyz, record + 12, sizeof(xyz));
        soup[3 * t] = toPoint(xyz);
        soup[3 * t + 1] = toPoint(xyz + 3);
        soup[3 * t + 2] = toPoint(xyz + 6);
    }
}

size_t StlLoader::countAsciiVertex(std::istream& in)
{
    in.clear();
    in.seekg(0, std::ios::beg);
    char buf[kMaxLine];
    size_t count = 0;
    for (;;) {
        const line_t r = readLine(in, buf);
        if (r == line_t::end)
            break;
        if (r == line_t::ok && std::strstr(buf, "vertex"))
            ++count;
    }
    return count;
}

void StlLoader::loadAscii(std::istream& in, size_t vertexCount, std::vector<Point3i32>& soup)
{
    soup.resize(vertexCount);
    in.clear();
    in.seekg(0, std::ios::beg);
    char buf[kMaxLine];
    size_t filled = 0;
    while (filled < vertexCount) {
        const line_t r = readLine(in, buf);
        if (r == line_t::end)
            fail("read stl failed!");
        if (r == line_t::tooLong || !std::strstr(buf, "vertex"))
            continue;
        float xyz[3];
        if (std::sscanf(buf, "%*s %f %f %f", &xyz[0], &xyz[1], &xyz[2]) != 3)
            fail("invalid stl vertex line!");
        soup[filled++] = toPoint(xyz);
    }
}

} // namespace bvslicer
