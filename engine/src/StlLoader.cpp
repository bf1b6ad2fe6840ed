/*
 * Turns an STL file into a flat list of corner points in whole micrometres and passes it to
 * TriMesh, which merges equal points. load picks the ASCII or binary path, and both convert
 * coordinates through toPoint, so they share the same rounding and range check. Triangle counts
 * are checked against the model limit before the point list is sized. Bad input ends in a
 * std::runtime_error, never in a partial mesh.
 */
#include "StlLoader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <stdexcept>

#include "bvcommon/VirtualFile.h"
#include "bvmesh/AsciiStlReader.h"
#include "bvmesh/MeshLimits.h"

namespace bvslicer {

namespace {

// An 80-byte header followed by the 4-byte triangle count.
constexpr long long kBinHeaderSize = 84;
// A 12-byte normal, three corners of 12 bytes each and a 2-byte attribute.
constexpr long long kRecordSize = 50;

[[noreturn]] void fail(const std::string& text)
{
    throw std::runtime_error(text);
}

[[noreturn]] void failTooMany()
{
    fail("stl holds more than " + std::to_string(bvmesh::kMaxModelTriangles) + " triangles!");
}

Point3i32 toPoint(const float* xyz)
{
    Point3i32 p;
    if (!StlLoader::toMicron(xyz[0], p.x) || !StlLoader::toMicron(xyz[1], p.y) ||
        !StlLoader::toMicron(xyz[2], p.z))
        fail("invalid stl coordinate!");
    return p;
}

} // namespace

bool StlLoader::toMicron(float mm, int32_t& um)
{
    // Rounding to nearest keeps a part centred on the origin symmetric:
    // -1.0 mm and 1.0 mm both move 1000 um from it.
    const float r = std::round(mm * 1000.0f);
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    // The upper bound is exclusive because the largest int32 has no exact float; the nearest one
    // is 2147483648, which would overflow the cast.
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
        loadAscii(in, countAsciiFacets(in), soup);
    } else {
        // The format check has already read from the stream, and a leftover fail state would make
        // the seek fail.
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
    return !bvmesh::isBinaryStl(in);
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
    // A file of 184 bytes has room for (184 - 84) / 50 = 2 records, so a count of 3 is refused.
    // Counts of 2^31 and above read as negative and are refused as well.
    if (count < 0 || count > records)
        fail("read stl failed!");
    if (static_cast<uint64_t>(count) > bvmesh::kMaxModelTriangles)
        failTooMany();

    soup.resize(static_cast<size_t>(count) * 3);
    char record[kRecordSize];
    float xyz[9];
    for (int32_t t = 0; t < count; ++t) {
        in.read(record, kRecordSize);
        if (in.gcount() != static_cast<std::streamsize>(kRecordSize))
            fail("read stl failed!");
        // Skips the stored normal, which is not used. Copying the bytes avoids reading floats
        // through a char buffer that may not be aligned for them.
        std::memcpy(xyz, record + 12, sizeof(xyz));
        soup[3 * t] = toPoint(xyz);
        soup[3 * t + 1] = toPoint(xyz + 3);
        soup[3 * t + 2] = toPoint(xyz + 6);
    }
}

size_t StlLoader::countAsciiFacets(std::istream& in)
{
    uint64_t facets = 0;
    if (!bvmesh::AsciiStlReader::countFacets(in, bvmesh::kMaxModelTriangles, facets))
        fail("read stl failed!");
    // Kept apart from the failure above so that an oversized model gets its own message.
    if (facets > bvmesh::kMaxModelTriangles)
        failTooMany();
    return static_cast<size_t>(facets);
}

void StlLoader::loadAscii(std::istream& in, size_t facets, std::vector<Point3i32>& soup)
{
    soup.clear();
    // Room for three points per counted facet avoids regrowing the list; how many points it ends
    // up with depends on the reader alone.
    soup.reserve(3 * facets);
    bvmesh::AsciiStlReader reader(in);
    bvmesh::Vector3 corners[3];
    for (;;) {
        switch (reader.next(corners)) {
        case bvmesh::AsciiStlReader::Read::Facet:
            for (const bvmesh::Vector3& c : corners) {
                const float xyz[3] = {c.x, c.y, c.z};
                soup.push_back(toPoint(xyz));
            }
            break;
        case bvmesh::AsciiStlReader::Read::End:
            return;
        case bvmesh::AsciiStlReader::Read::CutShort:
            // The engine slices whole models only.
            fail("read stl failed!");
        case bvmesh::AsciiStlReader::Read::Error:
            fail("invalid stl file! " + reader.error());
        }
    }
}

} // namespace bvslicer
