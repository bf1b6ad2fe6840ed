#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bvmesh/Mesh.h"
#include "bvmesh/ObjParser.h"
#include "support/MeshFixtures.h"

using bvmesh::Matrix4;
using bvmesh::Mesh;
using bvmesh::MeshList;
using bvmesh::ObjParser;
using bvmesh::Vector3;
using namespace bvmesh_test;

namespace {

int loadObj(Mesh& mesh, const std::string& path, std::string* output = nullptr) {
    testing::internal::CaptureStdout();
    ObjParser parser(nullptr);
    const int result = parser.loadMesh(path, mesh, nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return result;
}

int saveObj(const std::string& path, const MeshList& list, std::string* output = nullptr) {
    testing::internal::CaptureStdout();
    ObjParser parser(nullptr);
    const int result = parser.saveMesh(path, list, nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return result;
}

std::string readText(const std::string& path) {
    const auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

const char* kSquareVertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

}  // namespace

TEST(Obj, WrittenTextAndRoundTrip) {
    TempDir dir;
    auto cube = makeCube(2.0f);
    auto tetra = std::make_shared<Mesh>();
    tetra->vertices() = {Vector3(5, 0, 0), Vector3(6, 0, 0), Vector3(5, 1, 0), Vector3(5, 0, 1)};
    tetra->indices() = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    const Matrix4 lift = Matrix4::makeTranslation(Vector3(0, 0, 0.5f));
    ASSERT_EQ(saveObj(dir.file("out.obj"), {{cube, Matrix4::identity}, {nullptr, lift}, {tetra, lift}}), 0);

    const std::string text = readText(dir.file("out.obj"));
    EXPECT_EQ(text.rfind("# solid Brenthaval export OBJ\n\n# begin vertex\nv 0 0 0\nv 2 0 0\n", 0), 0u);
    EXPECT_NE(text.find("v 5 0 0.5\n"), std::string::npos);
    EXPECT_NE(text.find("# end vertex\n# begin facet\nf 1// 3// 2// \n"), std::string::npos);
    EXPECT_NE(text.find("f 9// 11// 10// \n"), std::string::npos) << "second mesh numbered from 9";
    EXPECT_EQ(text.substr(text.size() - 12), "# end facet\n");

    Mesh back;
    ASSERT_EQ(loadObj(back, dir.file("out.obj")), 0);
    EXPECT_EQ(back.vertices().size(), 12u) << "vertices of different meshes stay separate";
    EXPECT_EQ(back.faceCount(), 16u);
    EXPECT_EQ(back.normals().size(), 16u);
    EXPECT_NEAR(signedVolume(back.vertices(), back.indices()), 8.0 + 1.0 / 6.0, 1e-5);
    std::vector<uint32_t> cubeIndices(back.indices().begin(), back.indices().begin() + 36);
    EXPECT_EQ(cubeIndices, cube->indices()) << "shared vertices stay shared";
}

TEST(Obj, MirroringSwapsFaceNumbers) {
    TempDir dir;
    auto cube = makeCube();
    const Matrix4 mirror(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    ASSERT_EQ(saveObj(dir.file("m.obj"), {{cube, mirror}}), 0);
    EXPECT_NE(readText(dir.file("m.obj")).find("f 1// 2// 3// \n"), std::string::npos);
    Mesh back;
    ASSERT_EQ(loadObj(back, dir.file("m.obj")), 0);
    EXPECT_NEAR(signedVolume(back.vertices(), back.indices()), 1.0, 1e-6);
    EXPECT_TRUE(closedAndOriented(back.indices()));
}

TEST(Obj, FaceAndVertexLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint32_t> indices;
        size_t vertices;
        Vector3 first = Vector3(0, 0, 0);
    };
    const std::string square = kSquareVertices;
    const Case cases[] = {
        {"slashed tokens", square + "f 1/1/1 2/2/2 3/3/3\n", {0, 1, 2}, 4},
        {"vertex and normal only", square + "f 1//4 2//4 3//4\n", {0, 1, 2}, 4},
        {"quad is split", square + "f 1 2 3 4\n", {0, 1, 2, 0, 2, 3}, 4},
        {"pentagon is a fan", square + "v 0 2 0\nf 1 2 3 4 5\n", {0, 1, 2, 0, 2, 3, 0, 3, 4}, 5},
        {"negative numbers count back from the last vertex read", square + "f -3 -2 -1\n", {1, 2, 3}, 4},
        {"vertices after the face do not count back", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\n",
         {0, 1, 2}, 4},
        {"upper-case letters", "V 0 0 0\nV 1 0 0\nV 0 1 0\nF 1 2 3\n", {0, 1, 2}, 3},
        {"tabs between face numbers", square + "f\t1\t2\t3\n", {0, 1, 2}, 4},
        {"other lines passed over",
         "# comment\no thing\ng part\nusemtl red\nvn 0 0 1\nvt 0 0\n" + square + "s off\nf 1 2 3\n", {0, 1, 2}, 4},
        {"indented vertex is a vertex", "v 0 0 0\nv 1 0 0\nv 0 1 0\n  v 1 1 1\nf 1 2 4\n", {0, 1, 3}, 4},
        {"carriage returns of CRLF files", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3 \r\n", {0, 1, 2}, 3},
        // A backslash at the end of a line continues the statement on the next.
        {"vertex line continued twice", "v 0.5 \\\n-2 \\\n  3\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}, 3,
         Vector3(0.5f, -2, 3)},
        {"face line continued", square + "f 1 2 \\\n3 4\n", {0, 1, 2, 0, 2, 3}, 4},
        {"backslash against a number", square + "f 1 2\\\n3\n", {0, 1, 2}, 4},
        {"blanks after the backslash", square + "f 1 \\ \t\n2 3\n", {0, 1, 2}, 4},
        {"continued line that starts with blanks", square + "f 1 \\\n   2 \\\n\t3\n", {0, 1, 2}, 4},
        {"CRLF line ends with continuations", "v 0 0 0\r\nv 1 \\\r\n0 0\r\nv 0 1 0\r\nf 1 \\\r\n2 3\r\n",
         {0, 1, 2}, 3},
        {"backslash at the end of the file", square + "f 1 2 3 \\", {0, 1, 2}, 4},
        {"backslash on the last line", square + "f 1 2 4 \\\n", {0, 1, 3}, 4},
        {"continuation into an empty line", square + "f 1 2 3 \\\n\nf 1 3 4\n", {0, 1, 2, 0, 2, 3}, 4},
        // A Windows folder at the end of a comment swallows no vertex.
        {"comment does not continue", "# from C:\\scans\\\n" + square + "f 1 2 3\n", {0, 1, 2}, 4},
        // A '#' anywhere ends the statement: a backslash inside the comment
        // joins nothing, one before it still does.
        {"comment after a vertex", "v 0 0 0 # from C:\\models\\\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}, 3},
        {"comment against a number", "v 0 0 0#\\\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}, 3},
        {"comment after a face", square + "f 1 2 3 # C:\\\nf 1 3 4\n", {0, 1, 2, 0, 2, 3}, 4},
        {"comment ends a continued statement", square + "f 1 2 \\\n3 # C:\\\nf 1 3 4\n", {0, 1, 2, 0, 2, 3}, 4},
        // Only a backslash that ends its line joins: one before a comment
        // does not.
        {"backslash before a comment on a vertex", "v 0 0 0 \\ # note\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}, 3},
        {"backslash against a comment", "v 0 0 0\\# note\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}, 3},
        {"backslash before a comment on a face", square + "f 1 2 3 \\ # more below\nf 1 3 4\n",
         {0, 1, 2, 0, 2, 3}, 4},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeText(dir.file("c.obj"), c.text);
        Mesh mesh;
        const int result = loadObj(mesh, dir.file("c.obj"));
        ASSERT_EQ(result, 0) << c.name;
        EXPECT_EQ(mesh.indices(), c.indices) << c.name;
        EXPECT_EQ(mesh.vertices().size(), c.vertices) << c.name;
        EXPECT_EQ(mesh.vertices()[0], c.first) << c.name;
    }
}

TEST(Obj, PolygonsAndObjectsNumberedFromTheEnd) {
    // A hexagonal prism whose caps are single six-corner faces: the fan
    // keeps it closed, with the prism's true volume.
    std::string prism;
    const double kPi = 3.14159265358979323846;
    for (int z = 0; z < 2; ++z) {
        for (int i = 0; i < 6; ++i) {
            prism += "v " + std::to_string(2 * std::cos(kPi * i / 3)) + " " + std::to_string(2 * std::sin(kPi * i / 3)) +
                     " " + std::to_string(3 * z) + "\n";
        }
    }
    prism += "f 6 5 4 3 2 1\nf 7 8 9 10 11 12\n";
    for (int i = 0; i < 6; ++i) {
        const int j = (i + 1) % 6;
        prism += "f " + std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(j + 7) + " " +
                 std::to_string(i + 7) + "\n";
    }
    // Two objects written alike, each numbering its own eight corners
    // -8 .. -1 back from the last vertex read.
    std::string cubes;
    for (int k = 0; k < 2; ++k) {
        cubes += "o cube" + std::to_string(k) + "\n";
        for (int c = 0; c < 8; ++c) {
            cubes += "v " + std::to_string(3 * k + (c & 1)) + " " + std::to_string((c >> 1) & 1) + " " +
                     std::to_string((c >> 2) & 1) + "\n";
        }
        // Corner c is -8 + c; quads wound outward.
        cubes += "f -8 -4 -2 -6\nf -7 -5 -1 -3\nf -8 -7 -3 -4\nf -6 -2 -1 -5\nf -8 -6 -5 -7\nf -4 -3 -1 -2\n";
    }
    struct Case {
        const char* name;
        std::string text;
        size_t faces;
        double volume;
    };
    const Case cases[] = {
        {"hexagonal prism", prism, 2 * 4 + 6 * 2, 3.0 * 1.5 * std::sqrt(3.0) * 4.0},
        {"two cubes", cubes, 24, 2.0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir.file("p.obj"), c.text);
        Mesh mesh;
        ASSERT_EQ(loadObj(mesh, dir.file("p.obj")), 0);
        EXPECT_EQ(mesh.faceCount(), c.faces);
        EXPECT_TRUE(closedAndOriented(mesh.indices()));
        EXPECT_NEAR(std::fabs(signedVolume(mesh.vertices(), mesh.indices())), c.volume, 1e-4 * c.volume);
    }
}

TEST(Obj, VertexNumbersParsedAsDecimals) {
    TempDir dir;
    writeText(dir.file("d.obj"), "v 0.5 -1.25e1 3 9 9\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Mesh mesh;
    ASSERT_EQ(loadObj(mesh, dir.file("d.obj")), 0);
    EXPECT_EQ(mesh.vertices()[0], Vector3(0.5f, -12.5f, 3.0f));

    CommaLocale locale;
    BV_NEED_COMMA_LOCALE(locale);
    Mesh inLocale;
    ASSERT_EQ(loadObj(inLocale, dir.file("d.obj")), 0);
    EXPECT_EQ(inLocale.vertices()[0], Vector3(0.5f, -12.5f, 3.0f)) << locale.name();
}

TEST(Obj, FacesNamingNoVertexFail) {
    const std::string square = kSquareVertices;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"zero", square + "f 0 1 2\n"},
        {"above the count", square + "f 1 2 5\n"},
        {"below minus the count", square + "f -5 1 2\n"},
        {"counting back past the vertices read", "v 0 0 0\nv 1 0 0\nf -3 -2 -1\nv 0 1 0\n"},
        {"sixth corner above the count", square + "f 1 2 3 4 1 9\n"},
        {"fourth token without a number", square + "f 1 2 3 x\n"},
        {"continued face above the count", square + "f 1 \\\n2 9\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeText(dir.file("bad.obj"), c.text);
        Mesh mesh;
        std::string output;
        EXPECT_EQ(loadObj(mesh, dir.file("bad.obj"), &output), -1) << c.name;
        EXPECT_NE(output.find("vertex"), std::string::npos) << c.name << ": " << output;
    }
}

TEST(Obj, FacesOfFewerThanThreeCornersFail) {
    const std::string square = kSquareVertices;
    struct Case {
        const char* name;
        std::string text;
        const char* line;
    };
    // Each file holds a good face as well, so only the bad one can refuse it.
    const Case cases[] = {
        {"two corners", square + "f 1 2 3\nf 1 2\n", "line 6:"},
        {"no corner", square + "f 1 2 3\nf  \n", "line 6:"},
        {"continuation cut short by a comment line", square + "f 1 3 \\\n# note\n2\nf 1 2 3\n", "line 5:"},
        {"backslash before a comment on a face", square + "f 1 2 \\ # more below\n3\nf 1 2 3\n", "line 5:"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeText(dir.file("bad.obj"), c.text);
        Mesh mesh;
        std::string output;
        EXPECT_EQ(loadObj(mesh, dir.file("bad.obj"), &output), -1) << c.name;
        EXPECT_NE(output.find(c.line), std::string::npos) << c.name << ": " << output;
        EXPECT_NE(output.find("face has fewer than three corners"), std::string::npos) << c.name << ": " << output;
    }
}

TEST(Obj, InvalidFilesAndTypes) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"no face", "a.obj", kSquareVertices, "invalid obj file\n"},
        {"only two-number faces", "b.obj", std::string(kSquareVertices) + "f 1 2\n", "invalid obj file\n"},
        {"no vertex", "c.obj", "f 1 2 3\n", "invalid obj file\n"},
        {"wrong extension", "d.stl", "v 0 0 0\n", "ObjParser: Unsupport File Type (stl)!\n"},
        {"no extension", "noext", "v 0 0 0\n", "ObjParser: Unsupport File Type!\n"},
    };
    for (const Case& c : cases) {
        writeText(dir.file(c.file), c.text);
        Mesh mesh;
        std::string output;
        EXPECT_EQ(loadObj(mesh, dir.file(c.file), &output), -1) << c.name;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ": " << output;
    }
    Mesh mesh;
    EXPECT_EQ(loadObj(mesh, dir.file("missing.OBJ")), -1);
    std::string output;
    EXPECT_EQ(saveObj(dir.file("x.Stl"), {{makeCube(), Matrix4::identity}}, &output), -1);
    EXPECT_EQ(output, "ObjParser: Unsupport File Type (Stl)!\n");
    EXPECT_FALSE(fileExists(dir.file("x.Stl")));
}

TEST(Obj, ProgressEndsAtHundred) {
    TempDir dir;
    auto cube = makeCube();
    ProgressLog saveLog;
    ObjParser writer(&saveLog);
    ASSERT_EQ(writer.saveMesh(dir.file("p.obj"), {{cube, Matrix4::identity}}, &ProgressLog::callback), 0);
    ProgressLog loadLog;
    Mesh back;
    ObjParser reader(&loadLog);
    ASSERT_EQ(reader.loadMesh(dir.file("p.obj"), back, &ProgressLog::callback), 0);
    for (const ProgressLog* log : {&saveLog, &loadLog}) {
        ASSERT_GE(log->values.size(), 2u);
        EXPECT_EQ(log->values.back(), 100);
        EXPECT_LT(log->values[log->values.size() - 2], 100);
        EXPECT_TRUE(std::is_sorted(log->values.begin(), log->values.end()));
    }
}

// The real scans read the same when every vertex and face line is broken at
// each blank into continuation lines, with LF or CRLF line ends.
TEST(Obj, ScansReadTheSameWithContinuedLines) {
    const std::string models = std::string(BV_FUZZ_REGRESSIONS_DIR) + "/../../../shared/models/";
    TempDir dir;
    for (const char* name : {"spot.obj", "stanford-bunny.obj"}) {
        SCOPED_TRACE(name);
        if (!fileExists(models + name)) {
            GTEST_SKIP() << "the real scans are not there: " << models << name;
        }
        Mesh plain;
        ASSERT_EQ(loadObj(plain, models + name), 0);
        const std::string text = readText(models + name);
        for (const char* end : {"\n", "\r\n"}) {
            std::string broken;
            broken.reserve(2 * text.size());
            size_t at = 0;
            while (at < text.size()) {
                size_t next = text.find('\n', at);
                next = next == std::string::npos ? text.size() : next + 1;
                std::string line = text.substr(at, next - at);
                at = next;
                if (!line.empty() && line.back() == '\n') {
                    line.pop_back();
                }
                const bool statement = line.size() > 2 && (line[0] == 'v' || line[0] == 'f') && line[1] == ' ';
                for (const char c : line) {
                    broken += c;
                    if (statement && c == ' ') {
                        broken += std::string("\\") + end;
                    }
                }
                broken += end;
            }
            writeText(dir.file("broken.obj"), broken);
            Mesh back;
            ASSERT_EQ(loadObj(back, dir.file("broken.obj")), 0) << "line end " << (end[1] ? "CRLF" : "LF");
            EXPECT_EQ(back.vertices(), plain.vertices());
            EXPECT_EQ(back.indices(), plain.indices());
        }
    }
}
