// The OBJ reader against an independent reader of the format, over spellings
// real exporters produce: lines of any length, blanks and tabs anywhere,
// indented statements, CRLF line ends. Every accepted file must give the
// reference's vertices and the fan of each of its polygons; every line the
// reader cannot read must refuse the file naming that line.
#include <gtest/gtest.h>

#include <tiny_obj_loader.h>

#include <cmath>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/ObjParser.h"
#include "support/MeshFixtures.h"

using bvmesh::Mesh;
using bvmesh::ObjParser;
using bvmesh::Vector3;
using namespace bvmesh_test;

namespace {

struct Reading {
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
};

// The reference: tinyobjloader without its own triangulation, each polygon
// cut into a fan from its first corner here.
bool referenceRead(const std::string& path, Reading& out) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false, false)) {
        return false;
    }
    for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3) {
        out.vertices.emplace_back(attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]);
    }
    for (const tinyobj::shape_t& shape : shapes) {
        size_t at = 0;
        for (const unsigned int corners : shape.mesh.num_face_vertices) {
            for (size_t k = 1; k + 1 < corners; ++k) {
                for (size_t c : {size_t(0), k, k + 1}) {
                    out.indices.push_back(static_cast<uint32_t>(shape.mesh.indices[at + c].vertex_index));
                }
            }
            at += corners;
        }
    }
    return true;
}

int ourRead(const std::string& path, Mesh& mesh, std::string& error) {
    testing::internal::CaptureStdout();
    ObjParser parser(nullptr);
    const int result = parser.loadMesh(path, mesh, nullptr);
    testing::internal::GetCapturedStdout();
    error = parser.error();
    return result;
}

// A regular polygon of `corners` corners as one face line, and a prism with
// two such caps: the caps' lines run to thousands of characters.
std::string prism(int corners, const char* blank) {
    std::string text;
    const double kPi = 3.14159265358979323846;
    for (int z = 0; z < 2; ++z) {
        for (int i = 0; i < corners; ++i) {
            text += std::string("v") + blank + std::to_string(10 * std::cos(2 * kPi * i / corners)) + blank +
                    std::to_string(10 * std::sin(2 * kPi * i / corners)) + blank + std::to_string(5 * z) + "\n";
        }
    }
    std::string bottom = "f";
    std::string top = "f";
    for (int i = 0; i < corners; ++i) {
        bottom += blank + std::to_string(corners - i);
        top += blank + std::to_string(corners + i + 1) + "/" + std::to_string(i + 1);
    }
    text += bottom + "\n" + top + "\n";
    for (int i = 0; i < corners; ++i) {
        const int j = (i + 1) % corners;
        text += "f " + std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(j + corners + 1) +
                " " + std::to_string(i + corners + 1) + "\n";
    }
    return text;
}

const char* kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct Spelling {
    const char* name;
    std::string text;
    size_t triangles;
    // The reference keeps a face's corner count in a byte: past 255 corners
    // it cannot answer, and the prism's closedness and volume do.
    bool byReference = true;
};

std::vector<Spelling> spellings() {
    const std::string square = kSquare;
    std::string longVertex = "v 0." + std::string(3000, '0') + "5 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string paddedVertex = "v 0 0 0" + std::string(2000, ' ') + "\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    return {
        {"FaceOf200Corners", prism(200, " "), 2 * 198 + 2 * 200},
        {"FaceLineOfAMegabyte", prism(70000, " "), 2 * 69998 + 2 * 70000, false},
        {"TabSeparated", prism(8, "\t"), 2 * 6 + 2 * 8},
        {"RunsOfBlanks", prism(8, " \t  \t"), 2 * 6 + 2 * 8},
        {"VertexLineOf3000Digits", longVertex, 1},
        {"VertexLineWithTrailingBlanks", paddedVertex, 1},
        {"IndentedVertices", "  v 0 0 0\n\tv 1 0 0\n \t v 0 1 0\n  f 1 2 3\n", 1},
        {"IndentedVerticesAmongOthers", square + "   v 2 2 2\nf 1 2 5\nf 1 2 3 4\n", 3},
        {"CrlfLineEnds", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", 1},
        {"CrlfAfterTrailingBlank", "v 0 0 0 \r\nv 1 0 0\t\r\nv 0 1 0\r\nf 1 2 3 \r\n", 1},
        {"BlanksBeforeLineEnd", square + "f 1 2 3 4    \t\n", 2},
        {"TextureAndNormalCorners", square + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1//1 3//1 4//1\n", 2},
        {"VertexColours", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n", 1},
        {"NegativeCorners", square + "f -4 -3 -2 -1\n", 2},
    };
}

class ObjGrammar : public testing::TestWithParam<Spelling> {};

TEST_P(ObjGrammar, ReadsAsTheReferenceDoes) {
    const Spelling& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("s.obj");
    writeText(path, c.text);
    Mesh mesh;
    std::string error;
    ASSERT_EQ(ourRead(path, mesh, error), 0) << error;
    EXPECT_EQ(mesh.faceCount(), c.triangles);
    if (!c.byReference) {
        // The prism of radius 10 and height 5 whose caps are one face each.
        const double kPi = 3.14159265358979323846;
        const double n = static_cast<double>(c.triangles / 4 + 1);
        EXPECT_TRUE(closedAndOriented(mesh.indices()));
        EXPECT_NEAR(signedVolume(mesh.vertices(), mesh.indices()), 5 * 0.5 * n * 100 * std::sin(2 * kPi / n), 0.01);
        return;
    }
    Reading reference;
    ASSERT_TRUE(referenceRead(path, reference));
    ASSERT_EQ(mesh.indices().size(), reference.indices.size());
    for (size_t i = 0; i < reference.indices.size(); ++i) {
        ASSERT_EQ(mesh.indices()[i], reference.indices[i]) << "corner " << i;
    }
    ASSERT_EQ(mesh.vertices().size(), reference.vertices.size());
    for (size_t i = 0; i < reference.vertices.size(); ++i) {
        ASSERT_EQ(mesh.vertices()[i], reference.vertices[i]) << "vertex " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, ObjGrammar, testing::ValuesIn(spellings()),
                         [](const testing::TestParamInfo<Spelling>& info) { return info.param.name; });

// A line ending in a backslash goes on on the next line (the format's way of
// breaking long lines; the reference does not know it): each file must read
// as the reference reads it with the lines joined.
TEST(ObjContinuedLines, ReadAsTheirJoinedLines) {
    const std::string square = kSquare;
    const struct {
        const char* name;
        std::string continued, joined;
    } cases[] = {
        {"a face", square + "f 1 2 \\\n 3 4\n", square + "f 1 2   3 4\n"},
        {"a face over three lines", square + "f 1\\\n2\\\t \n3 4\n", square + "f 1 2  3 4\n"},
        {"a vertex", "v 0 \\\n0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "v 0  0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"with CRLF ends", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 \\\r\n2 3\r\n", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1  2 3\n"},
        {"a comment ending in one", square + "# not continued \\\nf 1 2 3\n", square + "f 1 2 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeText(dir.file("c.obj"), c.continued);
        writeText(dir.file("j.obj"), c.joined);
        Mesh mesh;
        std::string error;
        ASSERT_EQ(ourRead(dir.file("c.obj"), mesh, error), 0) << error;
        Reading reference;
        ASSERT_TRUE(referenceRead(dir.file("j.obj"), reference));
        EXPECT_EQ(mesh.indices(), reference.indices);
        EXPECT_EQ(mesh.vertices(), reference.vertices);
    }
}

struct Broken {
    const char* name;
    std::string text;
    const char* error;
};

std::vector<Broken> brokenFiles() {
    const std::string square = kSquare;
    return {
        {"VertexOfTwoNumbers", square + "v 7 7\nf 1 2 3\n", "line 5: a vertex needs three numbers"},
        {"VertexWithAWord", square + "v 1 one 3\nf 1 2 3\n", "line 5: a vertex needs three numbers"},
        {"VertexNumberRunIntoText", square + "v 1 2 3mm\nf 1 2 3\n", "line 5: a vertex needs three numbers"},
        {"CornerThatIsAWord", square + "f 1 2 x\n", "line 5: face corner is not a vertex number"},
        {"CornerWithTextAfterTheNumber", square + "f 1 2 3x\n", "line 5: face corner is not a vertex number"},
        {"CornerZero", square + "f 0 1 2\n", "line 5: face names no vertex of 4"},
        {"CornerPastTheFile", square + "f 1 2 3\nf 1 2 9\nf 2 3 4\n", "line 6: face names no vertex of 4"},
        {"CornerOfAHugeNumber", square + "f 1 2 99999999999999999999999\n", "line 5: face corner is not a vertex number"},
        {"CountingBackPastTheStart", "v 0 0 0\nv 1 0 0\nf -3 -2 -1\nv 0 1 0\n", "line 3: face names no vertex of 3"},
        {"TwoCorners", square + "f 1 2 3\nf 1 2\n", "line 6: face has fewer than three corners"},
        {"BadLineAfterALongOne", prism(300, " ") + "v 1 2\n", "line 903: a vertex needs three numbers"},
    };
}

class ObjRefused : public testing::TestWithParam<Broken> {};

TEST_P(ObjRefused, NamesTheLine) {
    const Broken& c = GetParam();
    TempDir dir;
    writeText(dir.file("b.obj"), c.text);
    Mesh mesh;
    std::string error;
    EXPECT_EQ(ourRead(dir.file("b.obj"), mesh, error), -1);
    EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Files, ObjRefused, testing::ValuesIn(brokenFiles()),
                         [](const testing::TestParamInfo<Broken>& info) { return info.param.name; });

// Each shared scan read as stored, and respelled the way other exporters
// write: tabs, indentation, runs of blanks, CRLF. Every spelling gives the
// reference's mesh.
TEST(ObjGrammarScans, RespelledScansReadAsTheReference) {
    const std::string models = std::string(BV_FUZZ_REGRESSIONS_DIR) + "/../../../shared/models/";
    TempDir dir;
    int read = 0;
    for (const char* name : {"spot.obj", "stanford-bunny.obj", "beast.obj", "beetle-alt.obj", "ogre.obj"}) {
        SCOPED_TRACE(name);
        if (!fileExists(models + name)) {
            continue;
        }
        const auto bytes = readBytes(models + name);
        const std::string text(bytes.begin(), bytes.end());
        std::string respelled;
        respelled.reserve(2 * text.size());
        bool lineStart = true;
        for (const char c : text) {
            if (lineStart) {
                respelled += " \t";
            }
            lineStart = c == '\n';
            if (c == ' ') {
                respelled += "\t  ";
            } else if (c == '\n') {
                respelled += " \r\n";
            } else {
                respelled += c;
            }
        }
        writeText(dir.file("respelled.obj"), respelled);
        Reading reference;
        ASSERT_TRUE(referenceRead(models + name, reference));
        for (const std::string path : {models + name, dir.file("respelled.obj")}) {
            Mesh mesh;
            std::string error;
            ASSERT_EQ(ourRead(path, mesh, error), 0) << path << ": " << error;
            EXPECT_EQ(mesh.indices(), reference.indices) << path;
            EXPECT_EQ(mesh.vertices(), reference.vertices) << path;
        }
        ++read;
    }
    if (read == 0) {
        GTEST_SKIP() << "the shared scans are not there: " << models;
    }
}

}  // namespace

// A UTF-8 byte order mark, as Windows editors save, is no part of the first
// statement: the file reads as the reference reads it without the mark.
TEST(ObjByteOrderMark, IsPassedOver) {
    const std::string text = std::string(kSquare) + "f 1 2 3 4\n";
    TempDir dir;
    writeText(dir.file("bare.obj"), text);
    writeText(dir.file("marked.obj"), "\xEF\xBB\xBF" + text);
    Mesh mesh;
    std::string error;
    ASSERT_EQ(ourRead(dir.file("marked.obj"), mesh, error), 0) << error;
    Reading reference;
    ASSERT_TRUE(referenceRead(dir.file("bare.obj"), reference));
    EXPECT_EQ(mesh.vertices(), reference.vertices);
    EXPECT_EQ(mesh.indices(), reference.indices);
}
