/*
 * Checks the engine's STL, BVM and SLC readers on files put together byte by byte in memory.
 * Builders write a well-formed file, a test then bends one thing in it (a count, a byte, the
 * length) and compares the resulting mesh, layers or exact error text with what is expected.
 * Lengths go in as millimetres, while meshes and boxes come out as whole micrometres, so 1.0f in a
 * file is read back as 1000. SLC layers stay floats in millimetres. The triangle limit test works
 * on a real file instead, because it needs one far larger than should be held in memory.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BvmLoader.h"
#include "SlcLoader.h"
#include "StlLoader.h"
#include "bvcommon/VirtualFile.h"
#include "bvmesh/MeshLimits.h"
#include "support/CraftedBytes.h"
#include "../../mesh/tests/support/AsciiStlCases.h"

#include <sys/resource.h>
#include <unistd.h>

using namespace bvslicer;
using bytefix::Bytes;
using bytefix::errorOf;

namespace {

using Tri = std::array<std::array<float, 3>, 3>;

// A tetrahedron, outward-facing, in mm.
const std::vector<Tri> kTetra = {
    {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
    {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}},
    {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
};

// Writes count as given and never compares it with tris, so a test can state more facets than the
// file holds. Each record takes 12 bytes of normal, 36 of corners and 2 of attribute, 50 in all,
// after an 84-byte head.
Bytes binaryStl(const std::vector<Tri>& tris, int32_t count)
{
    Bytes b;
    // The text is 31 characters long, so the padding must change with it or the count moves away
    // from offset 80. It starts with "solid" on purpose, as that word alone must not make a file
    // ASCII.
    b.text("solid-looking header but binary").zeros(80 - 31).put(count);
    for (const Tri& t : tris) {
        b.put(0.0f).put(0.0f).put(1.0f);
        for (const auto& v : t)
            b.put(v[0]).put(v[1]).put(v[2]);
        b.put<uint16_t>(0);
    }
    return b;
}

Bytes binaryStl(const std::vector<Tri>& tris)
{
    return binaryStl(tris, static_cast<int32_t>(tris.size()));
}

// Writes seven lines per facet between the solid and endsolid lines. The line numbers expected in
// error texts further down depend on this layout.
Bytes asciiStl(const std::vector<Tri>& tris)
{
    Bytes b;
    b.text("solid Brenthaval_EXPORT_STL\n");
    for (const Tri& t : tris) {
        b.text("  facet normal 0 0 1\n    outer loop\n");
        for (const auto& v : t)
            b.text("      vertex " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                   std::to_string(v[2]) + "\n");
        b.text("    endloop\n  endfacet\n");
    }
    b.text("endsolid Brenthaval_EXPORT_STL\n");
    return b;
}

// Compares order as well as content: the same vertices in another sequence count as a difference.
// The sizes are asserted first because the loops index b by the sizes of a.
void expectSameMesh(const TriMesh& a, const TriMesh& b)
{
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (size_t i = 0; i < a.vertices.size(); ++i)
        EXPECT_TRUE(a.vertices[i] == b.vertices[i]) << i;
    for (size_t f = 0; f < a.faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(a.faces[f].index[k], b.faces[f].index[k]);
}

} // namespace

// ---- STL ----

TEST(StlLoader, BinaryAndAsciiGiveTheSameMesh)
{
    const TriMesh bin = StlLoader::load(binaryStl(kTetra).file());
    // The file holds 12 corners, three for each of four facets. The loader has to merge equal ones
    // to arrive at 4 vertices.
    EXPECT_EQ(bin.vertices.size(), 4u);
    EXPECT_EQ(bin.faces.size(), 4u);
    EXPECT_EQ(bin.aabb.maxX, 1000);
    EXPECT_EQ(bin.aabb.minZ, 0);
    const Bytes ascii = asciiStl(kTetra);
    ASSERT_GE(ascii.data.size(), 256u);
    expectSameMesh(bin, StlLoader::load(ascii.file()));
}

TEST(StlLoader, CoordinatesRoundToTheNearestMicrometre)
{
    // The values tell rounding from truncation: 0.00095 mm is 0.95 micrometres and must give 1,
    // -0.0016 mm must give -2 rather than -1, and 12.3456 mm must give 12346 rather than 12345.
    const std::pair<float, int32_t> cases[] = {
        {0.0004f, 0}, {0.00049f, 0}, {0.00095f, 1}, {-0.0004f, 0},
        {1.0f, 1000}, {-1.0f, -1000}, {-0.0016f, -2}, {12.3456f, 12346},
    };
    for (const auto& c : cases) {
        // No case expects 7, so a conversion that reports success without writing its result fails
        // here.
        int32_t um = 7;
        ASSERT_TRUE(StlLoader::toMicron(c.first, um));
        EXPECT_EQ(um, c.second) << c.first;
    }
    int32_t um = 0;
    // 3.0e6 mm is 3,000,000,000 micrometres, above the int32 maximum of 2,147,483,647.
    EXPECT_FALSE(StlLoader::toMicron(3.0e6f, um));
    EXPECT_FALSE(StlLoader::toMicron(std::nanf(""), um));

    // A part centred on the origin keeps its size.
    const std::vector<Tri> centred = {{{{-1, -1, -1}, {1, -1, -1}, {1, 1, 1}}}};
    const Bytes b = binaryStl(std::vector<Tri>(6, centred[0]));
    const TriMesh mesh = StlLoader::load(b.file());
    EXPECT_EQ(mesh.aabb.minX, -1000);
    EXPECT_EQ(mesh.aabb.maxX, 1000);
}

TEST(StlLoader, FormIsDecidedBySizeAndGrammar)
{
    // A binary file of exactly the size its count states is binary, whatever
    // its header says, and also when it is shorter than 256 bytes.
    const std::string head = "solid x\nfacet normal 0 0 1\nouter loop\n";
    Bytes looksAscii;
    // Pads the 38 characters of head to 80 and states one facet. With its 50-byte record the file
    // is 84 + 50 = 134 bytes, exactly what the count asks for, so the size outweighs the ASCII
    // wording.
    looksAscii.text(head).zeros(80 - head.size()).put<int32_t>(1).put(0.0f).put(0.0f).put(1.0f);
    for (const auto& v : kTetra[0])
        looksAscii.put(v[0]).put(v[1]).put(v[2]);
    looksAscii.put<uint16_t>(0);
    ASSERT_EQ(looksAscii.data.size(), 134u);
    EXPECT_EQ(StlLoader::load(looksAscii.file()).faces.size(), 1u);
    EXPECT_EQ(StlLoader::load(binaryStl({kTetra[0]}).file()).faces.size(), 1u);

    // An ASCII text with a zero byte early on is still ASCII: in the solid's
    // name it is passed over, in a number it is refused where it stands.
    Bytes ascii = asciiStl(kTetra);
    // "solid " takes offsets 0 to 5, so offset 10 falls inside the solid's name.
    ascii.data[10] = '\0';
    EXPECT_EQ(StlLoader::load(ascii.file()).faces.size(), 4u);
    const std::string text(ascii.data.begin(), ascii.data.end());
    ascii.data[text.find("vertex") + 8] = '\0';
    EXPECT_EQ(errorOf([&] { StlLoader::load(ascii.file()); }).rfind("invalid stl file! line 4: ", 0), 0u);

    // Neither spelling: a binary file whose count lies beyond it.
    Bytes bin;
    // The count is 16,843,009 facets, which would need about 842 MB, while the file has 284 bytes.
    // The head does not begin with "solid" either, so neither form fits.
    bin.text(std::string(80, 'x')).put<int32_t>(0x01010101);
    bin.text(std::string(200, 'y'));
    EXPECT_EQ(errorOf([&] { StlLoader::load(bin.file()); }), "read stl failed!");
}

TEST(StlLoader, MalformedFilesAreRefused)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    // One byte less than the 284 that four facets need, so only the last record is incomplete.
    Bytes tail = binaryStl(kTetra);
    tail.data.resize(tail.data.size() - 1);

    Bytes fourVertices = asciiStl(kTetra);
    fourVertices.text("vertex 1 2 3\n");

    const Case cases[] = {
        {"count beyond the file", binaryStl(kTetra, 5), "read stl failed!"},
        {"huge count", binaryStl(kTetra, 0x7FFFFFFF), "read stl failed!"},
        {"negative count", binaryStl(kTetra, -1), "read stl failed!"},
        {"last record cut", tail, "read stl failed!"},
        {"shorter than a head", Bytes().text("xyz"), "read stl failed!"},
        {"vertex after the solid", fourVertices,
         "invalid stl file! line 31: a solid begins with \"solid\", not \"vertex\""},
        {"coordinate out of range", binaryStl({{{{3.0e6f, 0, 0}, {0, 1, 0}, {1, 0, 0}}}, kTetra[1], kTetra[2],
                                               kTetra[3]}),
         "invalid stl coordinate!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { StlLoader::load(c.file.file()); }), c.error) << c.what;

    // Made outside errorOf, so creating a DiskFile for a missing path must not throw; the failure
    // has to come from load.
    const auto missing = std::make_shared<DiskFile>("/nonexistent/part.stl");
    EXPECT_EQ(errorOf([&] { StlLoader::load(missing); }), "fail to open file /nonexistent/part.stl");
}

// The engine's reader is held to the same plain reader of the grammar as the
// desktop program's: the same facets, the same refused line; a file cut
// inside a facet is not sliced.
class StlGrammar : public testing::TestWithParam<stlcases::Case> {};

// Takes one of three paths by the reference reader's outcome: a refused text must fail at the same
// line, a text cut short must give the general read error, and any other must yield the same
// facets in the same order.
TEST_P(StlGrammar, ReadsAsTheReferenceDoes)
{
    const stlcases::Case& c = GetParam();
    const stlcases::Outcome expected = stlcases::referenceRead(c.text);
    Bytes b;
    b.text(c.text);
    if (expected.kind == stlcases::Outcome::Refused) {
        const std::string line = "invalid stl file! line " + std::to_string(expected.line) + ": ";
        const std::string error = errorOf([&] { StlLoader::load(b.file()); });
        EXPECT_EQ(error.rfind(line, 0), 0u) << error;
        return;
    }
    if (expected.kind == stlcases::Outcome::CutShort) {
        EXPECT_EQ(errorOf([&] { StlLoader::load(b.file()); }), "read stl failed!");
        return;
    }
    const TriMesh mesh = StlLoader::load(b.file());
    ASSERT_EQ(mesh.faces.size(), expected.facets.size());
    for (size_t f = 0; f < expected.facets.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            Point3i32 want;
            // The reference corner is narrowed to float and passed through toMicron before
            // comparing, so both sides are rounded alike and can be tested for exact equality.
            ASSERT_TRUE(StlLoader::toMicron(static_cast<float>(expected.facets[f][k][0]), want.x));
            ASSERT_TRUE(StlLoader::toMicron(static_cast<float>(expected.facets[f][k][1]), want.y));
            ASSERT_TRUE(StlLoader::toMicron(static_cast<float>(expected.facets[f][k][2]), want.z));
            // Corners are looked up through the face's indices, so the test does not depend on how
            // the loader orders or merges its vertices.
            EXPECT_TRUE(mesh.vertices[mesh.faces[f].index[k]] == want) << "facet " << f << " corner " << k;
        }
    }
}

// The case names become part of the test names, so GoogleTest requires them to be unique and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Spellings, StlGrammar, testing::ValuesIn(stlcases::cases()),
                         [](const testing::TestParamInfo<stlcases::Case>& info) { return info.param.name; });

// One limit for every model file: more triangles than a model may have are
// refused before the soup is allocated, binary by its count and ASCII by its
// facet lines.
TEST(StlLoader, TriangleLimit)
{
    const std::string limit = "stl holds more than " + std::to_string(bvmesh::kMaxModelTriangles) + " triangles!";
    const std::string path = ::testing::TempDir() + "engine_limit.stl";
    std::vector<unsigned char> head(80, 0);
    const uint32_t count = static_cast<uint32_t>(bvmesh::kMaxModelTriangles + 1);
    // Appends the count lowest byte first, as binary STL stores it; 0x01020304 would go out as 04
    // 03 02 01.
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<unsigned char>(count >> (8 * i)));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(head.data(), 1, head.size(), f);
    std::fclose(f);
    // Extends the file to the exact size its count states without writing the records. The size is
    // then consistent, and the limit is the only reason left to refuse it. 50ull keeps the product
    // in 64 bits.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(84 + 50ull * count)), 0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    EXPECT_EQ(errorOf([&] { StlLoader::load(std::make_shared<DiskFile>(path)); }), limit);
    getrusage(RUSAGE_SELF, &usage);
    // A soup at the limit would take 360 MB.
    EXPECT_LT(usage.ru_maxrss - before, 64 * 1024) << "kB";

    // Opening with "wb" empties the large binary file before the ASCII one is written under the
    // same path. The bare facet lines have no corners, yet the limit is the error expected.
    f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("solid s\n", f);
    for (uint32_t i = 0; i < count; ++i)
        std::fputs("facet\n", f);
    std::fclose(f);
    EXPECT_EQ(errorOf([&] { StlLoader::load(std::make_shared<DiskFile>(path)); }), limit);
    std::remove(path.c_str());
}

// ---- bvm ----

namespace {

// The 14-character magic and two zero bytes fill offsets 0 to 15, the vertex count sits at 16, the
// index count at 20 and the data starts at 24. The second count is of indices, not faces. The
// tests below patch these offsets directly.
Bytes bvmFile(const std::vector<std::array<float, 3>>& vertices, const std::vector<uint32_t>& indices)
{
    Bytes b;
    b.text("#Kelvarinth100").zeros(2);
    b.put<uint32_t>(static_cast<uint32_t>(vertices.size())).put<uint32_t>(static_cast<uint32_t>(indices.size()));
    for (const auto& v : vertices)
        b.put(v[0]).put(v[1]).put(v[2]);
    for (uint32_t i : indices)
        b.put(i);
    return b;
}

const std::vector<std::array<float, 3>> kTetraVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Lists the same faces with the same winding as kTetra, three indices per face.
const std::vector<uint32_t> kTetraIndices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

} // namespace

TEST(BvmLoader, ReadsVerticesAndFacesAndIgnoresByte15)
{
    Bytes b = bvmFile(kTetraVertices, kTetraIndices);
    b.data[15] = 'Z';
    const TriMesh mesh = BvmLoader::load(b.file());
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.faces.size(), 4u);
    EXPECT_EQ(mesh.vertices[1].x, 1000);
    EXPECT_EQ(mesh.faces[3].index[2], 3);
    // Every face of the closed tetrahedron has three neighbours.
    for (const tri_face_t& f : mesh.faces)
        EXPECT_NE(f.adjacent[2], kNoAdjacentFace);
}

// Seven indices make two faces and leave one over; two indices make none. Leftovers are dropped
// without an error, even when the mesh ends up without faces.
TEST(BvmLoader, IndicesBeyondWholeFacesAreNotRead)
{
    std::vector<uint32_t> seven(kTetraIndices.begin(), kTetraIndices.begin() + 7);
    EXPECT_EQ(BvmLoader::load(bvmFile(kTetraVertices, seven).file()).faces.size(), 2u);
    std::vector<uint32_t> two = {0, 1};
    EXPECT_TRUE(BvmLoader::load(bvmFile(kTetraVertices, two).file()).faces.empty());
}

TEST(BvmLoader, MalformedFilesAreRefused)
{
    Bytes magic = bvmFile(kTetraVertices, kTetraIndices);
    magic.data[14] = '!';
    Bytes wrongWord = bvmFile(kTetraVertices, kTetraIndices);
    wrongWord.data[1] = 'k';
    // Four vertices allow indices 0 to 3, so 4 is the first value out of range.
    Bytes badIndex = bvmFile(kTetraVertices, {0, 1, 4});
    Bytes truncated = bvmFile(kTetraVertices, kTetraIndices);
    truncated.data.resize(truncated.data.size() - 2);
    Bytes hugeCounts = bvmFile(kTetraVertices, kTetraIndices);
    const uint32_t huge = 0xFFFFFFF0u;
    // Overwrites the vertex count at offset 16; the copy below does the same to the index count at
    // offset 20. The rest of the 120-byte file stays valid, so each count is tested alone.
    std::memcpy(hugeCounts.data.data() + 16, &huge, 4);
    Bytes hugeIndexCount = bvmFile(kTetraVertices, kTetraIndices);
    std::memcpy(hugeIndexCount.data.data() + 20, &huge, 4);
    Bytes shortHeader;
    shortHeader.text("#Kelvarinth100");

    struct Case {
        const char* what;
        const Bytes& file;
        const char* error;
    };
    const Case cases[] = {
        {"byte 14 not zero", magic, "invalid bvm file header!"},
        {"wrong magic", wrongWord, "invalid bvm file header!"},
        {"index at the vertex count", badIndex, "invalid bvm vertex index!"},
        {"truncated", truncated, "stream failure"},
        {"vertex count beyond the file", hugeCounts, "stream failure"},
        {"index count beyond the file", hugeIndexCount, "stream failure"},
        {"short header", shortHeader, "stream failure"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { BvmLoader::load(c.file.file()); }), c.error) << c.what;
}

// ---- SLC ----

namespace {

// The space before the line end matters: without it the carriage return becomes part of the TYPE
// value, which the loader refuses.
const std::string kDesktopHeader = "-SLCVER 2.0 -UNIT MM -TYPE PART \r\n";

// Builds an SLC file front to back: the constructor writes the header and sampling table, each
// layer() appends one layer, and end() closes the file. Leaving out end() gives a file without its
// end marker, which one of the refusal cases uses.
struct SlcBuilder {
    Bytes b;

    explicit SlcBuilder(const std::string& headerLine = kDesktopHeader, float minZ = 0.0f, float thickness = 0.05f,
                        uint8_t entries = 1, float lineWidth = 0.0f)
    {
        // The entries byte is written as given, but exactly one table entry follows it, so a value
        // of 2 serves only to test the refusal.
        b.text(headerLine).put<uint8_t>(0x1A).zeros(256).put(entries);
        b.put(minZ).put(thickness).put(lineWidth).put(0.0f);
    }
    // One layer of closed square contours (first point repeated).
    SlcBuilder& layer(float z, const std::vector<float>& sides, uint32_t gaps = 0)
    {
        b.put(z).put<uint32_t>(static_cast<uint32_t>(sides.size()));
        for (float s : sides) {
            // Each contour states 5 points because the square's first corner is repeated at the
            // end, followed by the gap count and five x, y pairs. An empty sides list writes a
            // layer with no contours.
            b.put<uint32_t>(5).put(gaps);
            const float pts[] = {0, 0, s, 0, s, s, 0, s, 0, 0};
            for (float v : pts)
                b.put(v);
        }
        return *this;
    }
    SlcBuilder& end()
    {
        // A contour count of 0xFFFFFFFF marks the end of the layers, so it can never be a real
        // count.
        b.put(0.0f).put<uint32_t>(0xFFFFFFFFu);
        return *this;
    }
};

} // namespace

TEST(SlcLoader, ReadsADesktopWrittenFile)
{
    SlcBuilder f;
    f.layer(0.0f, {1.0f, 2.0f}).layer(0.05f, {}).layer(0.1f, {3.0f}).end();
    const SlcData data = SlcLoader::load(f.b.file());
    EXPECT_FLOAT_EQ(data.minZ, 0.0f);
    EXPECT_FLOAT_EQ(data.thickness, 0.05f);
    ASSERT_EQ(data.layers.size(), 3u);
    ASSERT_EQ(data.layers[0].size(), 2u);
    EXPECT_TRUE(data.layers[1].empty());
    ASSERT_EQ(data.layers[2][0].size(), 5u);
    // Indices are layer, contour, point and axis: the third point of the side-3 square is (3, 3),
    // so its y is 3. The empty middle layer must keep its place for this to be layer 2.
    EXPECT_FLOAT_EQ(data.layers[2][0][2][1], 3.0f);
}

TEST(SlcLoader, UnitDefaultsToMillimetresAndInchIsConverted)
{
    struct Case {
        std::string header;
        float scale;
    };
    // Without a UNIT the values are millimetres, and when UNIT appears twice the later one counts.
    // For inches, a minZ of 0.5 becomes 12.7 mm and a thickness of 0.01 becomes 0.254 mm.
    const Case cases[] = {
        {"-SLCVER 2.0 -TYPE SUPPORT \r\n", 1.0f},
        {"-SLCVER 2.0 -UNIT INCH -TYPE PART \r\n", 25.4f},
        {"-UNIT INCH -UNIT MM \r\n", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        SlcBuilder f(c.header, 0.5f, 0.01f);
        f.layer(0.5f, {1.0f}).end();
        const SlcData data = SlcLoader::load(f.b.file());
        EXPECT_FLOAT_EQ(data.minZ, 0.5f * c.scale);
        EXPECT_FLOAT_EQ(data.thickness, 0.01f * c.scale);
        EXPECT_FLOAT_EQ(data.layers.at(0).at(0)[1][0], c.scale);
    }
}

TEST(SlcLoader, MalformedFilesAreRefused)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    // Puts a valid body behind the given header, so a refusal can only come from the header line.
    auto withHeader = [](const std::string& h) { return SlcBuilder(h).layer(0, {1}).end().b; };
    Bytes noTerminator;
    noTerminator.text(kDesktopHeader).put<uint8_t>(0x1B).zeros(300);
    Bytes tooLongHeader;
    tooLongHeader.text(std::string(3000, 'a') + "\r\n").put<uint8_t>(0x1A).zeros(300);
    Bytes truncated = SlcBuilder().layer(0, {1, 1}).end().b;
    // The last 30 bytes are the 8-byte end marker and 22 bytes of the second contour's points, so
    // the data stops in the middle of a contour.
    truncated.data.resize(truncated.data.size() - 30);
    Bytes hugeCount = SlcBuilder().b;
    // 0xFFFFFFF0 lies just below the end marker 0xFFFFFFFF, so it has to be taken as a real count
    // that the file cannot hold.
    hugeCount.put(0.0f).put<uint32_t>(0xFFFFFFF0u);
    Bytes hugeVertices = SlcBuilder().b;
    hugeVertices.put(0.0f).put<uint32_t>(1).put<uint32_t>(0xFFFFFFF0u).put<uint32_t>(0);

    const Case cases[] = {
        {"no 0x1A after the header", noTerminator, "invalid slc header termination!"},
        {"one token", withHeader("-SLCVER\r\n"), "invalid slc header!"},
        {"version", withHeader("-SLCVER 2.1 -UNIT MM\r\n"), "invalid slc SLCVER!"},
        {"lower-case unit", withHeader("-UNIT mm -TYPE PART \r\n"), "invalid slc UNIT!"},
        {"two spaces before a value", withHeader("-SLCVER 2.0 -UNIT  MM \r\n"), "invalid slc UNIT!"},
        {"carriage return glued to the type", withHeader("-SLCVER 2.0 -UNIT MM -TYPE PART\r\n"),
         "invalid slc TYPE!"},
        {"two table entries", SlcBuilder(kDesktopHeader, 0, 0.05f, 2).b, "unsupported slc Sampling Table Size!"},
        {"line width compensation", SlcBuilder(kDesktopHeader, 0, 0.05f, 1, 0.1f).b,
         "unsupported slc Line Width Compensation!"},
        {"gaps", SlcBuilder().layer(0, {1}, 1).end().b, "unsupported slc Number of Gaps!"},
        {"header line too long", tooLongHeader, "stream failure"},
        {"truncated", truncated, "stream failure"},
        {"no end marker", SlcBuilder().layer(0, {1}).b, "stream failure"},
        {"boundary count beyond the file", hugeCount, "stream failure"},
        {"vertex count beyond the file", hugeVertices, "stream failure"},
        {"coordinate out of range", SlcBuilder().layer(0, {1.0e7f}).end().b, "invalid slc coordinate!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { SlcLoader::load(c.file.file()); }), c.error) << c.what;
}

// Unlike STL coordinates, which round to nearest, the box cuts toward zero: -1.0009 mm gives
// -1000, not -1001, and -0.0004 mm gives 0.
TEST(SlcData, BoxTruncatesAndSpansAllLayers)
{
    SlcData data;
    data.minZ = 0.0f;
    data.thickness = 0.05f;
    // The height comes from the number of layers, not from those with contours: 10 * 0.05 mm is
    // 500 micrometres, although only layer 3 is filled.
    data.layers.resize(10);
    data.layers[3].push_back({{-1.0009f, 2.5f}, {3.0f, -0.0004f}});
    const AABB3i box = data.calcAabb();
    EXPECT_EQ(box.minZ, 0);
    EXPECT_EQ(box.maxZ, 500);
    EXPECT_EQ(box.minX, -1000);
    EXPECT_EQ(box.maxX, 3000);
    EXPECT_EQ(box.minY, 0);
    EXPECT_EQ(box.maxY, 2500);

    // Data without layers gives an inverted box, with minimum at the int32 maximum and maximum at
    // the int32 minimum, so callers must check for it before taking a size. The minimum is spelled
    // as a subtraction because 2147483648 does not fit an int.
    const AABB3i empty = SlcData().calcAabb();
    EXPECT_EQ(empty.minX, 2147483647);
    EXPECT_EQ(empty.maxX, -2147483647 - 1);
}
