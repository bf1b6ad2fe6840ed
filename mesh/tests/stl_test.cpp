/*
 * Tests the STL reader and writer from both ends: files built by hand go through the loader, and
 * meshes go through the saver and are then checked as raw bytes, as text or by loading them again.
 * A cube is the usual subject, because its counts, area and volume are known in advance. Small
 * helpers turn a mesh into loose triangles, encode these as binary or ASCII, and wrap the parser
 * calls so that their console output is captured. Files live in a temporary directory owned by the
 * test, and several tests overwrite one file name from case to case. A last test hands saved files
 * to the external admesh tool when it is installed.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <locale>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/STLParser.h"
#include "support/AsciiStlCases.h"
#include "support/MeshFixtures.h"

using bvmesh::Matrix4;
using bvmesh::Mesh;
using bvmesh::MeshList;
using bvmesh::STLParser;
using bvmesh::Vector3;
using namespace bvmesh_test;

namespace {

// Unshared triangle soup of a mesh, as an STL file stores it.
std::vector<std::array<Vector3, 3>> soup(const Mesh& mesh) {
    // Corners are copied out through the index list, so a shared corner appears once per face that
    // uses it: a cube of 12 faces and 8 vertices gives 36 corners here. Loading has to undo
    // exactly this repetition.
    std::vector<std::array<Vector3, 3>> out;
    for (size_t t = 0; t < mesh.faceCount(); ++t) {
        out.push_back({mesh.vertices()[mesh.indices()[3 * t]], mesh.vertices()[mesh.indices()[3 * t + 1]],
                       mesh.vertices()[mesh.indices()[3 * t + 2]]});
    }
    return out;
}

// Binary STL written here from the file layout, not by the code under test.
std::vector<unsigned char> binaryStl(const std::vector<std::array<Vector3, 3>>& tris,
                                     const std::string& header = "test",
                                     std::optional<int32_t> count = std::nullopt) {
    // The header is always 80 bytes: a shorter text is followed by zeros, a longer one is cut. The
    // count therefore sits at offset 80 and the first record at 84, offsets the tests below use
    // directly.
    std::vector<unsigned char> out(80, 0);
    std::memcpy(out.data(), header.data(), std::min<size_t>(header.size(), 80));
    // An explicit count replaces the true one, so a test can announce more or fewer triangles than
    // follow. It is written as unsigned, so -5 goes out as 0xFFFFFFFB, the same 32 bits a signed
    // reader takes for -5.
    putU32(out, static_cast<uint32_t>(count ? *count : static_cast<int32_t>(tris.size())));
    for (const auto& t : tris) {
        for (int k = 0; k < 3; ++k) {
            putF32(out, 9.0f);  // a wrong normal: readers must ignore it
        }
        for (const Vector3& v : t) {
            putF32(out, v.x);
            putF32(out, v.y);
            putF32(out, v.z);
        }
        // Two attribute bytes close the record: 12 for the normal, 36 for the corners and 2 here
        // make 50. The truncation tests compute their cuts from this size.
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// Numbers go out with the stream's default six significant digits, so a test that compares the
// loaded result exactly must use coordinates that survive this. The keyword for vertex lines can
// be changed to try other spellings.
std::string asciiStl(const std::vector<std::array<Vector3, 3>>& tris, const char* vertexWord = "vertex") {
    std::ostringstream s;
    s << "solid test\n";
    for (const auto& t : tris) {
        s << "  facet normal 0 0 0\n    outer loop\n";
        for (const Vector3& v : t) {
            s << "      " << vertexWord << ' ' << v.x << ' ' << v.y << ' ' << v.z << '\n';
        }
        s << "    endloop\n  endfacet\n";
    }
    s << "endsolid test\n";
    return s.str();
}

// Runs the parser without a progress callback and returns its result, which the tests take as 0
// for success and -1 for failure. GoogleTest allows one stdout capture at a time, so a caller must
// not have its own capture open around this call.
int load(Mesh& mesh, const std::string& path, std::string* output = nullptr) {
    testing::internal::CaptureStdout();
    STLParser parser(nullptr);
    const int result = parser.loadMesh(mesh, path, nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return result;
}

// Counterpart of load for writing. The captured text is fetched just to end the capture and is
// dropped, so a test that needs the writer's messages cannot use this helper.
int save(const std::string& path, const MeshList& list, bool binary) {
    testing::internal::CaptureStdout();
    STLParser parser(nullptr);
    const int result = parser.saveMesh(path, list, binary, nullptr);
    testing::internal::GetCapturedStdout();
    return result;
}

// Eight vertices show that equal corners were welded, since unwelded triangles would give 36. Area
// and volume are measured twice, by the test helpers and by the mesh's own methods, so an error in
// one does not hide. The signed volume must be +1, which also fixes the winding: turning all faces
// inside out would give -1.
void expectUnitCube(const Mesh& mesh) {
    EXPECT_EQ(mesh.vertices().size(), 8u);
    EXPECT_EQ(mesh.faceCount(), 12u);
    EXPECT_EQ(mesh.normals().size(), 12u);
    EXPECT_NEAR(surfaceArea(mesh.vertices(), mesh.indices()), 6.0, 1e-6);
    EXPECT_NEAR(signedVolume(mesh.vertices(), mesh.indices()), 1.0, 1e-6);
    EXPECT_TRUE(closedAndOriented(mesh.indices()));
    EXPECT_NEAR(mesh.calcMeshArea(), 6.0f, 1e-5f);
    EXPECT_NEAR(mesh.calcVolume(), 1.0f, 1e-5f);
}

// The numbers start at -1 and keep that value when their line is missing from the output. A test
// expecting 0 reversed facets then fails on unrecognised output instead of passing by accident.
struct AdmeshReport {
    bool ran = false;
    std::string text;
    int facets = -1;
    double volume = -1.0;
    int reversed = -1;
    int normalsFixed = -1;
};

AdmeshReport runAdmesh(const std::string& path) {
    AdmeshReport report;
    // Error output is merged into the pipe, so whatever the tool complains about ends up in the
    // report text that the assertions print.
    FILE* pipe = popen(("admesh '" + path + "' 2>&1").c_str(), "r");
    if (!pipe) {
        return report;
    }
    char buffer[512];
    // A line longer than the buffer arrives in several pieces, and appending them restores it. The
    // pipe is drained before it is closed, so the tool can finish writing.
    while (fgets(buffer, sizeof(buffer), pipe)) {
        report.text += buffer;
    }
    // pclose gives the wait status, which is 0 when the command exited normally with code 0. A
    // failing run still has its text parsed, so callers check this flag first.
    report.ran = pclose(pipe) == 0;
    // The match holds iterators into the report text, so the text must stay unchanged from here
    // until the last number has been taken.
    std::smatch m;
    // This line of the output carries two numbers, and the second is the one kept. The other
    // patterns take the single number after their label.
    if (std::regex_search(report.text, m, std::regex("Number of facets\\s*:\\s*(\\d+)\\s+(\\d+)"))) {
        report.facets = std::stoi(m[2]);
    }
    if (std::regex_search(report.text, m, std::regex("Volume\\s*:\\s*([-0-9.]+)"))) {
        report.volume = std::stod(m[1]);
    }
    if (std::regex_search(report.text, m, std::regex("Facets reversed\\s*:\\s*(\\d+)"))) {
        report.reversed = std::stoi(m[1]);
    }
    if (std::regex_search(report.text, m, std::regex("Normals fixed\\s*:\\s*(\\d+)"))) {
        report.normalsFixed = std::stoi(m[1]);
    }
    return report;
}

// The shell's own lookup answers through its exit status, so the tool is not started and nothing
// is printed.
bool haveAdmesh() { return std::system("command -v admesh >/dev/null 2>&1") == 0; }

}  // namespace

// The same triangles are loaded from both encodings and must give the same vertices and indices in
// the same order, not merely the same shape. Exact comparison is possible because the coordinates
// 0 and 1 lose nothing when written as text.
TEST(StlRead, BinaryAndAsciiCubeMergeToEightVertices) {
    TempDir dir;
    const auto tris = soup(*makeCube());
    writeBytes(dir.file("bin.stl"), binaryStl(tris));
    writeText(dir.file("text.stl"), asciiStl(tris));

    Mesh binary, ascii;
    std::string output;
    ASSERT_EQ(load(binary, dir.file("bin.stl"), &output), 0);
    EXPECT_NE(output.find("Begin LoadMesh\n"), std::string::npos);
    EXPECT_NE(output.find("Vertex Count: 8\nTriangle Count: 12\n"), std::string::npos) << output;
    expectUnitCube(binary);
    ASSERT_EQ(load(ascii, dir.file("text.stl")), 0);
    expectUnitCube(ascii);
    // The stored normals (9, 9, 9) are ignored and recomputed.
    EXPECT_NEAR(binary.normals()[0].length(), 1.0f, 1e-6f);
    EXPECT_EQ(binary.vertices(), ascii.vertices());
    EXPECT_EQ(binary.indices(), ascii.indices());
}

TEST(StlRead, FormDetection) {
    const auto tris = soup(*makeCube());
    const std::string ascii = asciiStl(tris);
    // Everything after the first line, beginning with the first facet. The cases put their own
    // opening in front of it and leave the rest of the file valid.
    const std::string body = ascii.substr(ascii.find('\n') + 1);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        size_t faces;
    };
    auto bytesOf = [](const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); };
    // A binary file whose head reads as the start of an ASCII one.
    auto looksAscii = binaryStl(tris, "solid x\nfacet normal 0 0 1\nouter loop\n");
    auto looksAsciiCut = looksAscii;
    // The full file has 84 + 12 * 50 = 684 bytes. Removing 30 leaves 654, which is 11 whole
    // records and 20 bytes, so the size no longer matches the announced 12 triangles.
    looksAsciiCut.resize(looksAsciiCut.size() - 30);
    // A face count of 0 marks a file that must be refused. The mixed-case row replaces both the
    // solid line and the first facet line, which is why it drops one more line from the body.
    const Case cases[] = {
        {"spaces line between solid and facet", bytesOf("solid x\n   \n" + body), 12},
        {"keywords in any case", bytesOf("SOLID x\nFacet normal 0 0 0\n" + body.substr(body.find('\n') + 1)), 12},
        {"empty line between solid and facet", bytesOf("solid x\n\n" + body), 12},
        {"first line longer than 1023 characters", bytesOf("solid " + std::string(1100, 'n') + "\n" + body), 12},
        {"byte order mark before solid", bytesOf("\xEF\xBB\xBF" + ascii), 12},
        {"solid only", bytesOf("solid x\nendsolid x\n"), 0},
        {"binary headed solid", binaryStl(tris, "solid but binary"), 12},
        {"binary headed as an ascii file", looksAscii, 12},
        // Its size no longer says binary, and it opens as the grammar does:
        // read as ASCII, it is refused on its first line of bytes.
        {"binary headed as an ascii file, cut", looksAsciiCut, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.file("c.stl"), c.bytes);
        Mesh mesh;
        // The expected result follows from the face count: -1 where no faces are expected, 0
        // otherwise.
        ASSERT_EQ(load(mesh, dir.file("c.stl")), c.faces > 0 ? 0 : -1);
        EXPECT_EQ(mesh.faceCount(), c.faces);
    }
}

TEST(StlRead, AsciiSolidsKeywordsAndEndLines) {
    TempDir dir;
    // The second cube is moved 5 along x so that it shares no corner with the first. Welding
    // across solids would otherwise lower the count of 16 vertices checked below.
    auto far = makeCube(1.0f, Vector3(5, 0, 0));
    const std::string twoSolids = asciiStl(soup(*makeCube()), "VERTEX") + asciiStl(soup(*far), "Vertex");
    writeText(dir.file("two.stl"), twoSolids);
    Mesh mesh;
    ASSERT_EQ(load(mesh, dir.file("two.stl")), 0);
    EXPECT_EQ(mesh.faceCount(), 24u) << "an end line with a name does not stop reading";
    EXPECT_EQ(mesh.vertices().size(), 16u);

    // The mesh from the successful load is used again, so for these two files the return code is
    // what is tested, not the mesh contents.
    writeText(dir.file("nofacet.stl"), "solid x\nendsolid x\n");
    EXPECT_EQ(load(mesh, dir.file("nofacet.stl")), -1);
    writeText(dir.file("novertex.stl"), "solid x\nfacet normal 0 0 1\nendfacet\nendsolid x\n");
    EXPECT_EQ(load(mesh, dir.file("novertex.stl")), -1);
}

// Pins down how close two coordinates must be to count as one vertex. The reach around zero is not
// symmetric: -1.4e-8 joins 0 while 1e-8 does not. The two neighbouring floats at 0.125 are about
// 1.5e-8 apart and must stay separate, and the largest floats must neither fail nor meet their
// negatives.
TEST(StlRead, VertexMergingKeys) {
    struct Case {
        float a;
        float b;
        bool merged;
    };
    const Case cases[] = {
        {0.0f, -0.0f, true},
        {0.0f, 4e-9f, true},
        {0.0f, -1.4e-8f, true},
        {0.0f, 1e-8f, false},
        {0.125f, std::nextafter(0.125f, 1.0f), false},
        {1000.0f, 1000.0f, true},
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), true},
        {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Two triangles sharing two corners; the third pair differs by a vs b in x.
        const std::vector<std::array<Vector3, 3>> tris = {
            {Vector3(c.a, 0, 50), Vector3(1, 0, 0), Vector3(0, 1, 0)},
            {Vector3(c.b, 0, 50), Vector3(0, 1, 0), Vector3(1, 0, 0)},
        };
        writeBytes(dir.file("m.stl"), binaryStl(tris));
        Mesh mesh;
        ASSERT_EQ(load(mesh, dir.file("m.stl")), 0);
        // Six corners are stored. Two positions are shared by both triangles, so the result is 3
        // vertices when a and b merge and 4 when they do not.
        EXPECT_EQ(mesh.vertices().size(), c.merged ? 3u : 4u) << c.a << " vs " << c.b;
        EXPECT_EQ(mesh.vertices()[0].x, c.a) << "the first vertex of a key keeps its exact value";
    }
}

// Far more distinct corners than facets / 2 make the weld table grow several
// times; corners met again after that must still find their first id, and
// ids stay in the order of first appearance.
TEST(StlRead, WeldingHoldsWhileTheTableGrows) {
    // This gives 9000 distinct corners. With the 429 repeat triangles added below, the file has
    // 3429 facets, so half the facet count is about 1714, far below the number of corners.
    const int fresh = 3000;  // triangles of three corners each seen first here
    std::vector<std::array<Vector3, 3>> tris;
    std::vector<Vector3> firstSeen;
    for (int t = 0; t < fresh; ++t) {
        // Steps of one half are exact in a float, and the largest, 1499.5, fits in the six digits
        // of the text form. Both files therefore hold identical coordinates.
        const float x = static_cast<float>(t) * 0.5f;
        const std::array<Vector3, 3> tri = {Vector3(x, 0, 0), Vector3(x, 1, 0), Vector3(x, 0, 1)};
        tris.push_back(tri);
        firstSeen.insert(firstSeen.end(), tri.begin(), tri.end());
    }
    // Then triangles made only of corners already met, early and late ones.
    for (int t = 0; t < fresh; t += 7) {
        // Pairs two corners of triangle t with one from the opposite end of the list. For t = 7
        // these are corners 23, 8976 and 21. As t never equals 2999 - t, the three corners stay
        // distinct and the face has a real normal.
        tris.push_back({firstSeen[static_cast<size_t>(3 * t + 2)], firstSeen[static_cast<size_t>(3 * (fresh - 1 - t))],
                        firstSeen[static_cast<size_t>(3 * t)]});
    }
    TempDir dir;
    writeBytes(dir.file("bin.stl"), binaryStl(tris));
    writeText(dir.file("text.stl"), asciiStl(tris));
    Mesh meshes[2];
    const char* names[2] = {"bin.stl", "text.stl"};
    for (int m = 0; m < 2; ++m) {
        const char* name = names[m];
        Mesh& mesh = meshes[m];
        ASSERT_EQ(load(mesh, dir.file(name)), 0) << name;
        EXPECT_EQ(mesh.vertices(), firstSeen) << name;
        ASSERT_EQ(mesh.indices().size(), 3 * tris.size()) << name;
        // Each corner in this part is new, so its id equals its place in the file: 0 to 8999 in
        // order.
        for (size_t i = 0; i < static_cast<size_t>(3 * fresh); ++i) {
            ASSERT_EQ(mesh.indices()[i], i) << name;
        }
        // From here k walks the repeat triangles. The loop must use the same start and step as the
        // one that built them, or the expected ids would be compared with the wrong faces.
        size_t k = static_cast<size_t>(3 * fresh);
        for (int t = 0; t < fresh; t += 7, k += 3) {
            EXPECT_EQ(mesh.indices()[k], static_cast<uint32_t>(3 * t + 2)) << name;
            EXPECT_EQ(mesh.indices()[k + 1], static_cast<uint32_t>(3 * (fresh - 1 - t))) << name;
            EXPECT_EQ(mesh.indices()[k + 2], static_cast<uint32_t>(3 * t)) << name;
        }
    }
    // Both encodings give every face the normal of its welded corners.
    ASSERT_EQ(meshes[0].normals().size(), tris.size());
    EXPECT_EQ(meshes[0].normals(), meshes[1].normals());
    // The normal is worked out again from the welded corners as the cross product of the edges
    // leaving the first corner. No tolerance is given, so a change to the reader's formula or edge
    // choice can fail here through rounding alone.
    for (size_t t = 0; t < tris.size(); ++t) {
        const std::vector<Vector3>& v = meshes[0].vertices();
        const uint32_t* c = meshes[0].indices().data() + 3 * t;
        Vector3 n = (v[c[1]] - v[c[0]]).crossProduct(v[c[2]] - v[c[0]]);
        n.normalise();
        ASSERT_EQ(meshes[0].normals()[t], n) << "face " << t;
    }
}

TEST(StlRead, DegenerateTriangleGetsZeroNormal) {
    TempDir dir;
    // The first two corners coincide, so one edge has no length and the cross product is zero.
    // Normalising that has no direction to return, and the reader must store a zero normal instead
    // of NaN.
    writeBytes(dir.file("d.stl"), binaryStl({{Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(2, 0, 0)}}));
    Mesh mesh;
    ASSERT_EQ(load(mesh, dir.file("d.stl")), 0);
    EXPECT_EQ(mesh.normals()[0], Vector3());
}

TEST(StlRead, BadBinaryCounts) {
    const auto tris = soup(*makeCube());
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
        const char* message;
        size_t faces;
    };
    auto truncated = binaryStl(tris, "t", 12);
    // The file ends at 84 + 250 + 20 = 354 bytes while its header still announces 12 triangles.
    truncated.resize(84 + 50 * 5 + 20);  // five whole records and a partial one
    auto header = binaryStl({}, "h", 1);  // exactly 84 bytes
    // Two kinds of wrong count are kept apart. Zero or a negative number is refused even though 12
    // good records follow. A count that is too large is lowered to the whole records present, for
    // example (354 - 84) / 50 = 5, and the load succeeds unless that leaves 0.
    const Case cases[] = {
        {"zero count", binaryStl(tris, "z", 0), -1, "triangle size (0) is invalid\n", 0},
        {"negative count", binaryStl(tris, "n", -5), -1, "triangle size (-5) is invalid\n", 0},
        {"all bits set", binaryStl(tris, "n", -1), -1, "triangle size (-1) is invalid\n", 0},
        {"count above the records", truncated, 0, "triangle size too large(12), modify it to 5\n", 5},
        {"huge count", binaryStl(tris, "h", 0x7FFFFFFF), 0,
         "triangle size too large(2147483647), modify it to 12\n", 12},
        {"header only", header, -1, "triangle size too large(1), modify it to 0\n", 0},
        {"shorter than the header", std::vector<unsigned char>(40, 1), -1, "is invalid", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeBytes(dir.file("b.stl"), c.bytes);
        Mesh mesh;
        std::string output;
        EXPECT_EQ(load(mesh, dir.file("b.stl"), &output), c.result) << c.name;
        // Matched as a substring, since the parser prints other lines too.
        EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ": " << output;
        if (c.result == 0) {
            EXPECT_EQ(mesh.faceCount(), c.faces) << c.name;
        }
    }
}

TEST(StlRead, CutShortFilesReportWhatTheyAnnounced) {
    const auto tris = soup(*makeCube());
    auto binaryCut = binaryStl(tris, "t", 12);
    binaryCut.resize(84 + 50 * 5 + 20);  // five whole records and a partial one
    const std::string ascii = asciiStl(tris);
    // Cut after the first vertex of the ninth facet.
    size_t at = 0;
    // Each search starts one character past the previous hit, so nine rounds end at the opening of
    // the ninth facet.
    for (int facet = 0; facet < 9; ++facet) {
        at = ascii.find("facet normal", at + 1);
    }
    // A cube vertex line such as "vertex 0 0 0" takes 13 characters with its newline. The other 7
    // reach through the six spaces of indentation to the first letter of the next vertex line, so
    // the facet is cut with one corner complete.
    const std::string asciiCut = ascii.substr(0, ascii.find("vertex", at) + 20);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        uint64_t announced;
        uint64_t read;
    };
    // In the ASCII file the announced number comes from the facets that were opened: nine begin
    // and eight are whole. In the binary file it comes from the count in the header.
    const Case cases[] = {
        {"whole binary", binaryStl(tris, "w", 12), 12, 12},
        {"binary cut in the sixth record", binaryCut, 12, 5},
        {"whole ascii", std::vector<unsigned char>(ascii.begin(), ascii.end()), 12, 12},
        {"ascii cut in the ninth facet", std::vector<unsigned char>(asciiCut.begin(), asciiCut.end()), 9, 8},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.file("c.stl"), c.bytes);
        bvmesh::MeshLoadReport report;
        testing::internal::CaptureStdout();
        // The loader is called directly because the report is one of its arguments, which the load
        // helper does not offer. A file cut short still yields a mesh, so the report is how a
        // caller learns that triangles are missing.
        const auto mesh = bvmesh::MeshLoader::loadMesh(dir.file("c.stl"), nullptr, nullptr, &report);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->faceCount(), c.read);
        EXPECT_EQ(report.announcedTriangles, c.announced);
        EXPECT_EQ(report.readTriangles, c.read);
        EXPECT_EQ(report.isCutShort(), c.read < c.announced);
    }
}

TEST(StlRead, MissingFileAndWrongExtensionFail) {
    TempDir dir;
    Mesh mesh;
    EXPECT_EQ(load(mesh, dir.file("missing.stl")), -1);
    // The content is valid STL, so the refusal can come only from the file name. Neither failed
    // load may leave vertices in the mesh.
    writeText(dir.file("cube.txt"), asciiStl(soup(*makeCube())));
    std::string output;
    EXPECT_EQ(load(mesh, dir.file("cube.txt"), &output), -1);
    EXPECT_NE(output.find("Is Not STL!"), std::string::npos);
    EXPECT_TRUE(mesh.vertices().empty());
}

TEST(StlRead, NumbersIgnoreTheProcessLocale) {
    // Held by pointer so that the test can end the comma locale at a chosen point, before its
    // assertions run.
    std::unique_ptr<CommaLocale> locale = std::make_unique<CommaLocale>();
    BV_NEED_COMMA_LOCALE(*locale);
    TempDir dir;
    writeText(dir.file("l.stl"),
              "solid l\nfacet normal 0 0 1\nouter loop\nvertex 0.5 0.25 0\nvertex 1.5 0.25 0\n"
              "vertex 0.5 1.75 0\nendloop\nendfacet\nendsolid l\n");
    Mesh mesh;
    // Reading and writing both happen while the comma locale is active, and their results are kept
    // for later. A number parser that follows the locale would stop at the point and read 0.5 as
    // 0.
    const int loaded = load(mesh, dir.file("l.stl"));
    auto cube = makeCube(0.5f);
    const int saved = save(dir.file("out.stl"), {{cube, Matrix4::identity}}, false);
    // The temporary byte vectors live until the end of this declaration, long enough for the
    // string to copy from them.
    const std::string text(reinterpret_cast<const char*>(readBytes(dir.file("out.stl")).data()),
                           readBytes(dir.file("out.stl")).size());
    // Copied out first, because the failure messages still need the name after the locale object
    // is gone.
    const std::string chosen = locale->name();
    locale.reset();

    ASSERT_EQ(loaded, 0) << chosen;
    EXPECT_EQ(mesh.vertices()[0], Vector3(0.5f, 0.25f, 0.0f));
    EXPECT_EQ(mesh.vertices()[2], Vector3(0.5f, 1.75f, 0.0f));
    ASSERT_EQ(saved, 0);
    // The absence of commas is checked over the whole file, so a normal or a coordinate written in
    // the locale's style would be caught too.
    EXPECT_NE(text.find("vertex 0.5 0 0"), std::string::npos);
    EXPECT_EQ(text.find(','), std::string::npos);
}

TEST(StlRead, ProgressGrowsAndEndsAtHundred) {
    TempDir dir;
    std::vector<std::array<Vector3, 3>> tris;
    for (int i = 0; i < 300; ++i) {
        tris.push_back({Vector3(float(i), 0, 0), Vector3(float(i), 1, 0), Vector3(float(i), 0, 1)});
    }
    writeBytes(dir.file("p.stl"), binaryStl(tris));
    ProgressLog log;
    Mesh mesh;
    testing::internal::CaptureStdout();
    // The log goes to the constructor and the callback to loadMesh; together they collect the
    // reported values.
    STLParser parser(&log);
    ASSERT_EQ(parser.loadMesh(mesh, dir.file("p.stl"), &ProgressLog::callback), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 100);
    // The last value is left out of the comparison. The closing 100 may repeat the value before
    // it, so 40, 100, 100 passes while 40, 40, 100 fails.
    for (size_t i = 1; i + 1 < log.values.size(); ++i) {
        EXPECT_GT(log.values[i], log.values[i - 1]);
    }
}

// ---------------------------------------------------------------- writing

TEST(StlWrite, BinaryLayoutAndExactRoundTrip) {
    TempDir dir;
    auto cube = makeCube(1.0f);
    cube->vertices()[7] = Vector3(1.0f, 1.0f, 1.0f / 3.0f);  // not representable in 6 digits
    // The shift differs on each axis, so swapped coordinates or a matrix that was not applied
    // would show in the bytes below.
    const Matrix4 move = Matrix4::makeTranslation(Vector3(0.1f, 20.0f, -3.0f));
    ASSERT_EQ(save(dir.file("out.stl"), {{cube, move}}, true), 0);

    const auto bytes = readBytes(dir.file("out.stl"));
    ASSERT_EQ(bytes.size(), 84u + 12u * 50u);
    const std::string header(reinterpret_cast<const char*>(bytes.data()), 80);
    // A backward search limited to position 0 can match only at the very start, so a result of 0
    // means the text is a prefix.
    EXPECT_EQ(header.rfind("brenthaval stl export: %1", 0), 0u);
    EXPECT_TRUE(std::regex_search(header, std::regex("%1\\d{8} \\d{2}:\\d{2}:\\d{2}")));
    EXPECT_EQ(header.back(), '\0');
    EXPECT_EQ(getU32(bytes, 80), 12u);
    // Offsets within a record are 0 for the normal, 12, 24 and 36 for the three corners, and 48
    // for the two attribute bytes. Offset 84 is where the first record begins.
    EXPECT_EQ(bytes[84 + 48], 0);
    EXPECT_EQ(bytes[84 + 49], 0);
    // First record: normal, then the moved corners of the first face.
    const Vector3 a = move * cube->vertices()[cube->indices()[0]];
    EXPECT_EQ(getF32(bytes, 84 + 12), a.x);
    EXPECT_EQ(getF32(bytes, 84 + 16), a.y);
    EXPECT_FLOAT_EQ(getF32(bytes, 84 + 8), -1.0f) << "the bottom face's normal points down";

    Mesh back;
    ASSERT_EQ(load(back, dir.file("out.stl")), 0);
    ASSERT_EQ(back.vertices().size(), 8u);
    // Loading may number the vertices differently from the cube, so each expected position is
    // searched for among all loaded ones.
    for (const Vector3& v : cube->vertices()) {
        const Vector3 expected = move * v;
        bool found = false;
        for (const Vector3& w : back.vertices()) {
            found = found || w == expected;
        }
        EXPECT_TRUE(found) << "bit-exact vertex " << expected.x << ' ' << expected.y << ' ' << expected.z;
    }
}

TEST(StlWrite, AsciiTextAndRoundTrip) {
    TempDir dir;
    auto cube = makeCube(2.0f);
    ASSERT_EQ(save(dir.file("out.stl"), {{cube, Matrix4::identity}}, false), 0);
    const auto bytes = readBytes(dir.file("out.stl"));
    const std::string text(bytes.begin(), bytes.end());
    // Fixes the exact layout, including indentation and whole numbers without a decimal point. The
    // normal can be checked by hand: the edges (0, 2, 0) and (2, 0, 0) have the cross product (0,
    // 0, -4), which normalises to 0 0 -1.
    EXPECT_EQ(text.rfind("solid Brenthaval_EXPORT_STL\n  facet normal 0 0 -1\n    outer loop\n"
                         "      vertex 0 0 0\n      vertex 0 2 0\n      vertex 2 0 0\n    endloop\n"
                         "  endfacet\n",
                         0),
              0u)
        << text.substr(0, 200);
    // The closing line with its newline is 31 characters long, so this also shows that nothing
    // follows it.
    EXPECT_EQ(text.substr(text.size() - 31), "endsolid Brenthaval_EXPORT_STL\n");

    Mesh back;
    ASSERT_EQ(load(back, dir.file("out.stl")), 0);
    EXPECT_EQ(back.vertices().size(), 8u);
    EXPECT_NEAR(back.calcVolume(), 8.0f, 1e-5f);
}

TEST(StlWrite, MirroringKeepsFacetsOutward) {
    TempDir dir;
    auto cube = makeCube();
    // Negating x gives determinant -1, which turns each triangle's winding around. The writer has
    // to reverse the corner order to make up for it, or the volume read back would be -1.
    const Matrix4 mirror(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const Matrix4 flat(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);  // determinant 0
    for (bool binary : {true, false}) {
        ASSERT_EQ(save(dir.file("m.stl"), {{cube, mirror}}, binary), 0);
        Mesh back;
        ASSERT_EQ(load(back, dir.file("m.stl")), 0);
        EXPECT_NEAR(signedVolume(back.vertices(), back.indices()), 1.0, 1e-6);
        EXPECT_TRUE(closedAndOriented(back.indices()));
    }
    // A flattening matrix keeps the order: the first facet is written as A, B, C.
    ASSERT_EQ(save(dir.file("f.stl"), {{cube, flat}}, true), 0);
    const auto bytes = readBytes(dir.file("f.stl"));
    const Vector3 b = flat * cube->vertices()[cube->indices()[1]];
    // Byte 84 + 24 + 4 is the y of the second corner. In the cube's first face the second and
    // third corners differ in y, so a swap would change this value.
    EXPECT_EQ(getF32(bytes, 84 + 24 + 4), b.y);
}

TEST(StlWrite, ListHandling) {
    TempDir dir;
    auto cube = makeCube();
    auto far = makeCube(1.0f, Vector3(3, 0, 0));
    // An empty list counts as success, yet no file is created.
    EXPECT_EQ(save(dir.file("empty.stl"), {}, true), 0);
    EXPECT_FALSE(fileExists(dir.file("empty.stl")));

    // Null meshes are skipped and not counted.
    ASSERT_EQ(save(dir.file("two.stl"), {{cube, Matrix4::identity}, {nullptr, Matrix4::identity}, {far, Matrix4::identity}}, true), 0);
    EXPECT_EQ(getU32(readBytes(dir.file("two.stl")), 80), 24u);
    Mesh back;
    ASSERT_EQ(load(back, dir.file("two.stl")), 0);
    EXPECT_EQ(back.vertices().size(), 16u);

    // A wrong extension is a failure, and nothing is written.
    EXPECT_EQ(save(dir.file("cube.obj"), {{cube, Matrix4::identity}}, true), -1);
    EXPECT_FALSE(fileExists(dir.file("cube.obj")));
    // The parent folders do not exist, so the file cannot be opened and the save must report
    // failure.
    EXPECT_EQ(save(dir.path() + "/no/such/folder/x.stl", {{cube, Matrix4::identity}}, true), -1);

    auto broken = makeCube();
    // A cube's vertices are numbered 0 to 7, so 8 is the first index out of range. The save must
    // fail and leave no file behind.
    broken->indices()[5] = 8;
    EXPECT_EQ(save(dir.file("broken.stl"), {{broken, Matrix4::identity}}, true), -1);
    EXPECT_FALSE(fileExists(dir.file("broken.stl")));
}

TEST(StlWrite, AdmeshAcceptsOurFiles) {
    if (!haveAdmesh()) {
        GTEST_SKIP() << "admesh not installed";
    }
    TempDir dir;
    auto cube = makeCube(2.0f, Vector3(-1, -1, 0));
    auto second = makeCube(1.0f, Vector3(5, 5, 5));
    const Matrix4 mirror(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The mirrored cube moves to negative x, clear of the first one, so the expected volume is
    // simply 8 + 1 = 9 and the facet count 12 + 12 = 24.
    const MeshList list = {{cube, Matrix4::identity}, {second, mirror}};
    for (bool binary : {true, false}) {
        const std::string path = dir.file(binary ? "bin.stl" : "text.stl");
        ASSERT_EQ(save(path, list, binary), 0);
        const AdmeshReport report = runAdmesh(path);
        ASSERT_TRUE(report.ran) << report.text;
        EXPECT_NE(report.text.find(binary ? "Binary STL file" : "ASCII STL file"), std::string::npos)
            << report.text;
        EXPECT_EQ(report.facets, 24) << report.text;
        EXPECT_NEAR(report.volume, 9.0, 1e-4) << report.text;
        // Zero here and for the normals below means the tool had nothing to correct: winding and
        // stored normals already agreed, also for the mirrored cube.
        EXPECT_EQ(report.reversed, 0) << report.text;
        EXPECT_EQ(report.normalsFixed, 0) << report.text;
    }
}
