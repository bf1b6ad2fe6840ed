// Bad input to the mesh and contour readers, through the file dispatch as the
// desktop program reads files: a damaged file gives no model and a message,
// never an exception or a half-read mesh. Inputs that once broke a reader are
// replayed from the fuzz corpus.

#include <gtest/gtest.h>

#include "CorpusFiles.h"


#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bvmesh/MeshLoader.h"
#include "support/MeshFixtures.h"

using bvmesh::Matrix4;
using bvmesh::MeshList;
using bvmesh::MeshLoader;
using namespace bvmesh_test;

namespace {

// Returns the bytes the writer itself produces, so each damaged case starts from a real file and
// differs from it in one place. The check is EXPECT, not ASSERT, because a fatal gtest assertion
// can only stand in a function returning void.
std::vector<unsigned char> savedCube(const TempDir& dir, const char* name, bool binary = true) {
    const MeshList list = {{makeCube(10.0f), Matrix4()}};
    testing::internal::CaptureStdout();
    const int result = MeshLoader::saveMesh(dir.file(name), list, binary, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << name;
    return readBytes(dir.file(name));
}

std::vector<unsigned char> savedStack(const TempDir& dir) {
    auto slc = std::make_shared<bvmesh::slc_data_t>();
    slc->thickness = 0.05f;
    // A boundary repeats its first point to close, so this square takes five points; the 5 * 8 in
    // the layer arithmetic of the damaged-file test counts them.
    const std::vector<bvmesh::Vector2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    // One boundary in the first layer and two in the second. Changing these counts moves the first
    // layer and breaks the offset reckoned from the end of the file.
    slc->layers = {{square}, {square, square}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(MeshLoader::saveSlcModel(slc, dir.file("stack.slc"), Matrix4(), nullptr, nullptr), 0);
    testing::internal::GetCapturedStdout();
    return readBytes(dir.file("stack.slc"));
}

// Takes its bytes by value, so the caller's file stays whole for the next case. drop must not
// exceed the size, or the unsigned subtraction wraps round to a huge length.
std::vector<unsigned char> cut(std::vector<unsigned char> bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// Overwrites four bytes in the machine's own byte order, leaving the length as it was. offset + 4
// must lie within the bytes; memcpy is used because the offset need not be aligned.
std::vector<unsigned char> patched(std::vector<unsigned char> bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

std::vector<unsigned char> text(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

}  // namespace

TEST(BadInput, DamagedFilesGiveNoModelAndAMessage) {
    TempDir dir;
    const std::vector<unsigned char> stl = savedCube(dir, "cube.stl");
    const std::vector<unsigned char> bvm = savedCube(dir, "cube.bvm");
    const std::vector<unsigned char> slc = savedStack(dir);
    // Counted back from the end, so the header's length need not be known: 8 bytes of end marker,
    // 8 + 48 for the first layer and 8 + 2 * 48 for the second, 168 in all. The layer's boundary
    // count is its second four-byte field, hence the + 4 where it is patched.
    const size_t slcFirstLayer = slc.size() - (4 + 4 + 2 * (8 + 5 * 8) + 4 + 4 + 8 + 5 * 8 + 4 + 4);

    // The extension in name chooses the reader, and message need only occur somewhere in what the
    // reader prints.
    struct Case {
        const char* what;
        const char* name;
        std::vector<unsigned char> bytes;
        const char* message;
    };
    // The short stl keeps 84 + 49 bytes, one less than a 50-byte record after the header and
    // count, so none of the 12 triangles is whole. Index 8 is the smallest wrong one for a cube,
    // whose vertices run from 0 to 7. The string "\x7f" stands apart from "ELF" because the E
    // would otherwise be read as another hex digit.
    const Case cases[] = {
        {"stl without one whole record", "short.stl", cut(stl, stl.size() - 84 - 49),
         "triangle size too large(12), modify it to 0"},
        {"stl count negative", "negative.stl", patched(stl, 80, 0x80000000u), "triangle size (-2147483648) is invalid"},
        {"stl of text without facets", "garbage.stl", text("solid x\nfacet\n\x01\x02\n"), "line 3: \"outer loop\" expected"},
        {"obj cut before its vertices end", "cut.obj", text("f 1 2 3\nv 0 0 0\nv 1 0 0\n"),
         "face names no vertex of 2"},
        {"obj face number oversized", "huge.obj", text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999\n"),
         "face names no vertex of 3"},
        {"obj garbage", "garbage.obj", text("\x7f" "ELF\x02\x01\x01\n\xff\xfe\n"), "invalid obj file"},
        {"bvm cut", "cut.bvm", cut(bvm, 5), "its header needs"},
        {"bvm vertex count oversized", "huge.bvm", patched(bvm, 16, 0xFFFFFFF0u), "its header needs"},
        {"bvm index past the vertices", "index.bvm", patched(bvm, bvm.size() - 4, 8), "has an index past its 8 vertices"},
        {"bvm garbage", "garbage.bvm", text("#Kelvarinth"), "is shorter than its header"},
        {"slc cut before its end marker", "cut.slc", cut(slc, 10), "damaged"},
        {"slc boundary count oversized", "huge.slc", patched(slc, slcFirstLayer + 4, 0x7FFFFFFFu),
         "slc layer has 2147483647 boundaries, more than the file holds"},
        {"slc garbage", "garbage.slc", text(std::string(3000, 'x')), "has no valid header"},
    };
    for (const Case& c : cases) {
        writeBytes(dir.file(c.name), c.bytes);
        testing::internal::CaptureStdout();
        bool loaded = false;
        if (std::strstr(c.name, ".slc")) {
            loaded = MeshLoader::loadSlcModel(dir.file(c.name), nullptr, nullptr) != nullptr;
        } else {
            loaded = MeshLoader::loadMesh(dir.file(c.name), nullptr, nullptr) != nullptr;
        }
        // Ends the capture before the checks, so that their own failure messages reach the real
        // output and the next case can start a capture.
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << ": " << output;
    }
}

// Every input the fuzzer kept for these readers either loads a consistent
// model or loads nothing; none may throw or bring the process down.
TEST(BadInput, FuzzFindingsAreRefusedCleanly) {
    TempDir dir;
    for (const char* format : {"stl", "obj", "bvm", "slc"}) {
        for (const std::string& path : bvfuzz::regressionFiles(std::string("mesh_") + format)) {
            // The corpus input is copied to a name ending in the format's extension; each input
            // overwrites the one before.
            const std::string copy = dir.file(std::string("input.") + format);
            writeBytes(copy, readBytes(path));
            testing::internal::CaptureStdout();
            // For contour files the result is not looked at: the call has only to return without
            // throwing.
            if (std::string(format) == "slc") {
                MeshLoader::loadSlcModel(copy, nullptr, nullptr);
            } else if (const auto mesh = MeshLoader::loadMesh(copy, nullptr, nullptr)) {
                // There is one normal per face and three indices per face, so a cube has 12
                // normals and 36 indices.
                EXPECT_EQ(mesh->normals().size() * 3, mesh->indices().size()) << path;
                EXPECT_TRUE(mesh->indicesInRange()) << path;
            }
            testing::internal::GetCapturedStdout();
        }
    }
}

// A vertex no face uses is not part of the model, whatever its numbers: the
// loader leaves it out, wherever it stands in the list, and the rest load as
// the same file without it, faces renumbered.
TEST(BadInput, VerticesNoFaceUsesAreLeftOut) {
    TempDir dir;
    const auto cube = makeCube(10.0f);
    // Two values that are not finite, and one that is finite but would stretch the bounding box if
    // the vertex were kept.
    const float stray[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -1e30f};
    for (const char* format : {"obj", "bvm"}) {
        for (const float value : stray) {
            // Before the first vertex, among them, and after the last.
            for (const size_t at : {size_t(0), size_t(5), cube->vertices().size()}) {
                SCOPED_TRACE(std::string(format) + " value " + std::to_string(value) + " at " +
                             std::to_string(at));
                auto withStray = std::make_shared<bvmesh::Mesh>(*cube);
                auto& v = withStray->vertices();
                v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), bvmesh::Vector3(value, 1.0f, value));
                // Indices from the insertion point on move up by one, so no face names the stray.
                // With at = 5, 0 to 4 stay and 5 to 7 become 6 to 8; with at = 8 nothing changes.
                for (uint32_t& i : withStray->indices()) {
                    i += i >= at ? 1 : 0;
                }
                const std::string path = dir.file(std::string("stray.") + format);
                testing::internal::CaptureStdout();
                ASSERT_EQ(MeshLoader::saveMesh(path, {{withStray, Matrix4()}}, true, nullptr, nullptr), 0);
                const auto mesh = MeshLoader::loadMesh(path, nullptr, nullptr);
                testing::internal::GetCapturedStdout();
                ASSERT_TRUE(mesh);
                // Compares order as well as content, so the loader must close the gap and undo the
                // shift made above.
                EXPECT_EQ(mesh->vertices(), cube->vertices());
                EXPECT_EQ(mesh->indices(), cube->indices());
                EXPECT_EQ(mesh->getAABB().min, bvmesh::Vector3(0, 0, 0));
                EXPECT_EQ(mesh->getAABB().max, bvmesh::Vector3(10, 10, 10));
            }
        }
    }
}
