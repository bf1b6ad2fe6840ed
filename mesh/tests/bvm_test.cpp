/*
 * Checks saving and loading of bvm files at the level of bytes as well as of meshes. saveBvm and
 * loadBvm run a fresh parser with stdout captured, so a test can check the return code, the
 * messages and the resulting file together. Files that are damaged or unusual are put together by
 * bvmBytes, without going through save. The offsets in the tests follow from the layout: a 24-byte
 * header, 12 bytes per vertex, then 4 bytes per index.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bvmesh/BVMParser.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/STLParser.h"
#include "support/MeshFixtures.h"

using bvmesh::BVMParser;
using bvmesh::Matrix4;
using bvmesh::Mesh;
using bvmesh::MeshList;
using bvmesh::Vector3;
using namespace bvmesh_test;

namespace {

// Returns save's own result, 0 on success and -1 on refusal in the tests below. It passes no
// progress callback, which is why ChunkedProgressEndsAtHundred calls the parser directly.
int saveBvm(const std::string& path, const MeshList& list, std::string* output = nullptr) {
    testing::internal::CaptureStdout();
    BVMParser parser;
    const int result = parser.save(path, list, nullptr, nullptr);
    // The capture is ended even when the caller wants no text: googletest allows one stdout
    // capture at a time, so one left open would abort the next call.
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return result;
}

int loadBvm(Mesh& mesh, const std::string& path, std::string* output = nullptr) {
    testing::internal::CaptureStdout();
    BVMParser parser;
    const int result = parser.load(mesh, path, nullptr, nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return result;
}

// A bvm file built from the byte layout: magic, counts, vertices, indices.
std::vector<unsigned char> bvmBytes(uint32_t vertexCount, uint32_t indexCount,
                                    const std::vector<Vector3>& vertices,
                                    const std::vector<uint32_t>& indices) {
    std::vector<unsigned char> out(16, 0);
    std::memcpy(out.data(), "#Kelvarinth100", 14);
    // The counts are written as given, not taken from the lists, so a test can declare 6 indices
    // and supply 5.
    putU32(out, vertexCount);
    putU32(out, indexCount);
    for (const Vector3& v : vertices) {
        putF32(out, v.x);
        putF32(out, v.y);
        putF32(out, v.z);
    }
    for (uint32_t i : indices) {
        putU32(out, i);
    }
    return out;
}

}  // namespace

TEST(Bvm, StlToBvmToStlKeepsCoordinatesBitExact) {
    TempDir dir;
    // Values such as 1/3 and 0.1 have no exact binary form, so a detour through rounded text would
    // tend to show up in the comparisons below.
    auto source = makeCube(1.0f / 3.0f, Vector3(0.1f, -7.7f, 1e-3f));
    // A rotation with a stretch of 1.7 along z and a shift. Its determinant is (0.36 + 0.64) *
    // 1.7, above zero, so no triangle changes its winding.
    const Matrix4 place(0.6f, -0.8f, 0, 12.345f, 0.8f, 0.6f, 0, -0.3f, 0, 0, 1.7f, 0.01f, 0, 0, 0, 1);

    // STL in: the exact floats of the placed cube.
    testing::internal::CaptureStdout();
    bvmesh::STLParser stlWriter(nullptr);
    ASSERT_EQ(stlWriter.saveMesh(dir.file("a.stl"), {{source, place}}, true, nullptr), 0);
    Mesh fromStl;
    bvmesh::STLParser stlReader(nullptr);
    ASSERT_EQ(stlReader.loadMesh(fromStl, dir.file("a.stl"), nullptr), 0);
    testing::internal::GetCapturedStdout();

    auto shared = std::make_shared<Mesh>(fromStl);
    ASSERT_EQ(saveBvm(dir.file("a.bvm"), {{shared, Matrix4::identity}}), 0);
    const auto bytes = readBytes(dir.file("a.bvm"));
    // 8 vertices and 36 indices give 24 + 96 + 144 = 264 bytes. STL repeats the corners for each
    // triangle, so the count of 8 also shows that the STL reader joined the equal ones.
    ASSERT_EQ(bytes.size(), 24u + 12u * 8u + 4u * 36u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 16),
              std::string("#Kelvarinth100\0\0", 16));
    EXPECT_EQ(getU32(bytes, 16), 8u);
    EXPECT_EQ(getU32(bytes, 20), 36u);

    Mesh fromBvm;
    ASSERT_EQ(loadBvm(fromBvm, dir.file("a.bvm")), 0);
    EXPECT_EQ(fromBvm.vertices(), fromStl.vertices());
    EXPECT_EQ(fromBvm.indices(), fromStl.indices());
    // One normal per triangle. The 264 bytes leave no room for normals, so loading has to produce
    // them.
    EXPECT_EQ(fromBvm.normals().size(), 12u);

    testing::internal::CaptureStdout();
    bvmesh::STLParser stlAgain(nullptr);
    ASSERT_EQ(stlAgain.saveMesh(dir.file("b.stl"), {{std::make_shared<Mesh>(fromBvm), Matrix4::identity}},
                                true, nullptr),
              0);
    testing::internal::GetCapturedStdout();
    const auto a = readBytes(dir.file("a.stl"));
    const auto b = readBytes(dir.file("b.stl"));
    ASSERT_EQ(a.size(), b.size());
    // The comparison starts after the 80-byte STL header and so covers the triangle count and the
    // records.
    EXPECT_TRUE(std::equal(a.begin() + 80, a.end(), b.begin() + 80)) << "records differ";
    for (const Vector3& v : source->vertices()) {
        const Vector3 placed = place * v;
        EXPECT_NE(std::find(fromBvm.vertices().begin(), fromBvm.vertices().end(), placed),
                  fromBvm.vertices().end());
    }
}

TEST(Bvm, ListIsStoredAsOneMergedMesh) {
    TempDir dir;
    auto cube = makeCube();
    auto tetra = std::make_shared<Mesh>();
    tetra->vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    tetra->indices() = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    // Negating y turns the solid inside out unless the winding is reversed too, so save has to
    // swap two indices in each tetrahedron triangle.
    const Matrix4 mirror(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // The null entry adds nothing: 8 + 4 vertices and 36 + 12 indices remain.
    ASSERT_EQ(saveBvm(dir.file("two.bvm"), {{cube, Matrix4::identity}, {nullptr, Matrix4::identity}, {tetra, mirror}}), 0);

    const auto bytes = readBytes(dir.file("two.bvm"));
    ASSERT_EQ(bytes.size(), 24u + 12u * 12u + 4u * 48u);
    EXPECT_EQ(getU32(bytes, 16), 12u);
    EXPECT_EQ(getU32(bytes, 20), 48u);
    const size_t indexBlock = 24 + 12 * 12;
    EXPECT_EQ(getU32(bytes, indexBlock), cube->indices()[0]);
    // The mirrored tetrahedron: shifted by 8, second and third swapped.
    EXPECT_EQ(getU32(bytes, indexBlock + 4 * 36), 8u);
    // Given as 0, 2, 1, this triangle becomes 8, 10, 9 by the shift and 8, 9, 10 by the swap.
    EXPECT_EQ(getU32(bytes, indexBlock + 4 * 37), 9u);
    EXPECT_EQ(getU32(bytes, indexBlock + 4 * 38), 10u);
    EXPECT_EQ(getF32(bytes, 24 + 12 * 10 + 4), -1.0f) << "y of the mirrored vertex (0, 1, 0)";

    Mesh back;
    ASSERT_EQ(loadBvm(back, dir.file("two.bvm")), 0);
    EXPECT_EQ(back.faceCount(), 16u);
    // A tetrahedron left inside out would count as -1/6 and bring the sum to 5/6 instead of 7/6.
    EXPECT_NEAR(signedVolume(back.vertices(), back.indices()), 1.0 + 1.0 / 6.0, 1e-6);
}

TEST(Bvm, SingularMatrixKeepsOrder) {
    TempDir dir;
    auto cube = makeCube();
    // Flattening z makes the determinant 0, which is not a mirror, so the indices must come out
    // unswapped.
    const Matrix4 flat(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    ASSERT_EQ(saveBvm(dir.file("f.bvm"), {{cube, flat}}), 0);
    const auto bytes = readBytes(dir.file("f.bvm"));
    for (size_t k = 0; k < 36; ++k) {
        EXPECT_EQ(getU32(bytes, 24 + 12 * 8 + 4 * k), cube->indices()[k]);
    }
}

TEST(Bvm, ExtensionCheck) {
    TempDir dir;
    auto cube = makeCube();
    for (const char* name : {"a.bvm", "b.BVM", "c.Bvm"}) {
        EXPECT_EQ(saveBvm(dir.file(name), {{cube, Matrix4::identity}}), 0) << name;
        Mesh mesh;
        EXPECT_EQ(loadBvm(mesh, dir.file(name)), 0) << name;
    }
    std::string output;
    // A refused extension leaves no file behind, and comparing the whole text pins both message
    // lines.
    EXPECT_EQ(saveBvm(dir.file("d.stl"), {{cube, Matrix4::identity}}, &output), -1);
    EXPECT_EQ(output, "File (" + dir.file("d.stl") + ") Is Not BVM!\nNot valid bvm file\n");
    EXPECT_FALSE(fileExists(dir.file("d.stl")));
    Mesh mesh;
    EXPECT_EQ(loadBvm(mesh, dir.file("missing.bvm"), &output), -1);
    EXPECT_NE(output.find("Fail to open bvm file("), std::string::npos);
}

TEST(Bvm, UnreferencedVerticesLoad) {
    TempDir dir;
    writeBytes(dir.file("u.bvm"),
               bvmBytes(5, 3, {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(4, 4, 4), Vector3(5, 5, 5)},
                        {0, 1, 2}));
    Mesh mesh;
    ASSERT_EQ(loadBvm(mesh, dir.file("u.bvm")), 0);
    EXPECT_EQ(mesh.vertices().size(), 5u);
    EXPECT_EQ(mesh.vertices()[4], Vector3(5, 5, 5));
    EXPECT_EQ(mesh.normals()[0], Vector3(0, 0, 1));
}

TEST(Bvm, DamagedFilesFail) {
    const std::vector<Vector3> tri = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    // The file holds 24 + 36 + 20 = 80 bytes, while 6 indices need 84.
    auto shortIndices = bvmBytes(3, 6, tri, {0, 1, 2, 0, 2});  // one index missing
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* message;
    };
    // The huge counts need 24 + 16 * 4294967295 bytes. Worked out in 32 bits that wraps to 8,
    // which the short file would satisfy, so the size has to be computed wider. The last two files
    // have the length their header asks for and fail only on their content.
    const Case cases[] = {
        {"header cut short", std::vector<unsigned char>(20, 0), "shorter than its header"},
        {"no vertices", bvmBytes(0, 3, {}, {0, 1, 2}), "holds no triangle"},
        {"no indices", bvmBytes(3, 0, tri, {}), "holds no triangle"},
        {"index block cut short", shortIndices, "is 80 bytes, its header needs 84"},
        {"huge counts", bvmBytes(0xFFFFFFFFu, 0xFFFFFFFFu, tri, {0, 1, 2}), "its header needs"},
        {"index past the vertices", bvmBytes(3, 3, tri, {0, 1, 3}), "index past its 3 vertices"},
        {"partial triangle", bvmBytes(3, 4, tri, {0, 1, 2, 0}), "not three per triangle"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeBytes(dir.file("d.bvm"), c.bytes);
        Mesh mesh;
        std::string output;
        EXPECT_EQ(loadBvm(mesh, dir.file("d.bvm"), &output), -1) << c.name;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ": " << output;
    }
}

TEST(Bvm, SavingRefusesIndexPastVertices) {
    TempDir dir;
    auto broken = makeCube();
    broken->indices()[0] = 100;
    EXPECT_EQ(saveBvm(dir.file("b.bvm"), {{broken, Matrix4::identity}}), -1);
    EXPECT_FALSE(fileExists(dir.file("b.bvm")));
}

TEST(Bvm, ChunkedProgressEndsAtHundred) {
    TempDir dir;
    // More than one chunk of 500 vertices and of 500 indices.
    auto mesh = std::make_shared<Mesh>();
    for (uint32_t i = 0; i < 1200; ++i) {
        mesh->vertices().emplace_back(float(i), float(i % 7), 0.5f * float(i));
    }
    // 1198 triangles give 3594 indices, which is 8 chunks. With 1 header report and 3 vertex
    // chunks, a save reports 12 times and a load 13.
    for (uint32_t i = 0; i + 2 < 1200; ++i) {
        mesh->indices().insert(mesh->indices().end(), {i, i + 1, i + 2});
    }
    ProgressLog saveLog;
    BVMParser writer;
    ASSERT_EQ(writer.save(dir.file("p.bvm"), {{mesh, Matrix4::identity}}, &ProgressLog::callback, &saveLog), 0);
    ProgressLog loadLog;
    Mesh back;
    BVMParser reader;
    ASSERT_EQ(reader.load(back, dir.file("p.bvm"), &ProgressLog::callback, &loadLog), 0);
    EXPECT_EQ(back.vertices(), mesh->vertices());
    EXPECT_EQ(back.indices(), mesh->indices());
    for (const ProgressLog* log : {&saveLog, &loadLog}) {
        // One report after the header, one per chunk, and 100 at the end; a
        // save's 100 comes once its file replaces the old, in place of its
        // last chunk's report.
        const size_t chunks = 1u + 3u + BVMParser::readWriteTimes(mesh->indices().size());
        ASSERT_EQ(log->values.size(), log == &saveLog ? chunks : chunks + 1u);
        EXPECT_EQ(log->values.back(), 100);
        EXPECT_TRUE(std::is_sorted(log->values.begin(), log->values.end()));
    }
    // A started chunk counts whole, and an empty block needs none.
    EXPECT_EQ(BVMParser::readWriteTimes(0), 0u);
    EXPECT_EQ(BVMParser::readWriteTimes(500), 1u);
    EXPECT_EQ(BVMParser::readWriteTimes(501), 2u);
    EXPECT_EQ(BVMParser::calcPercent(1, 3), 33);
}
