/*
 * Drives the loader's static entry points on files inside a temporary directory, covering both
 * meshes and sliced contour models. Most tests write a fixture or save a cube, load it back, and
 * judge the result by the returned pointer or code, the printed text and the progress values. The
 * load and save helpers wrap each call in a stdout capture, so text can be checked or dropped;
 * tests that need other arguments open their own capture. The last test skips files and passes
 * hand-built meshes straight to the checks that refuse a model.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "bvmesh/MeshLoader.h"
#include "support/MeshFixtures.h"

using bvmesh::Matrix4;
using bvmesh::Mesh;
using bvmesh::MeshList;
using bvmesh::MeshLoader;
using bvmesh::Vector3;
using namespace bvmesh_test;

namespace {

// Returns the loader's mesh, null on failure. Pass output to inspect what was printed, log to
// record progress; without a log the loader gets a null callback.
std::shared_ptr<Mesh> load(const std::string& path, std::string* output = nullptr,
                           ProgressLog* log = nullptr) {
    // GoogleTest allows one stdout capture at a time, so each one must be ended before the next
    // starts. A test holding its own capture therefore cannot call this helper.
    testing::internal::CaptureStdout();
    auto mesh = MeshLoader::loadMesh(path, log ? &ProgressLog::callback : nullptr, log);
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return mesh;
}

// Counterpart of load: hands back the saver's code unchanged, which the tests expect to be 0 on
// success and -1 on refusal.
int save(const std::string& path, const MeshList& list, bool binary, std::string* output = nullptr,
         ProgressLog* log = nullptr) {
    testing::internal::CaptureStdout();
    const int result = MeshLoader::saveMesh(path, list, binary, log ? &ProgressLog::callback : nullptr, log);
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return result;
}

}  // namespace

TEST(MeshLoader, EveryMeshFormatRoundTripsThroughDispatch) {
    TempDir dir;
    auto cube = makeCube(2.0f, Vector3(1, 2, 3));
    const MeshList list = {{cube, Matrix4::identity}};
    // The mixed-case names check that the extension is matched without regard to case.
    for (const char* name : {"a.stl", "b.STL", "c.Stl", "d.obj", "e.OBJ", "f.bvm"}) {
        ProgressLog saveLog, loadLog;
        ASSERT_EQ(save(dir.file(name), list, true, nullptr, &saveLog), 0) << name;
        auto mesh = load(dir.file(name), nullptr, &loadLog);
        ASSERT_TRUE(mesh) << name;
        EXPECT_EQ(mesh->name(), dir.file(name));
        // STL stores three corners per triangle, 36 for a cube, so getting 8 back shows that equal
        // corners are joined on the way in.
        EXPECT_EQ(mesh->vertices().size(), 8u) << name;
        EXPECT_EQ(mesh->faceCount(), 12u) << name;
        // The volume is signed, so 2 x 2 x 2 = +8 also shows that the faces kept their outward
        // winding.
        EXPECT_NEAR(signedVolume(mesh->vertices(), mesh->indices()), 8.0, 1e-5) << name;
        EXPECT_EQ(mesh->getAABB().min, Vector3(1, 2, 3)) << "the box is updated after loading";
        EXPECT_EQ(mesh->getAABB().max, Vector3(3, 4, 5));
        // Must stop the test when empty, because back() on an empty vector is undefined.
        ASSERT_FALSE(saveLog.values.empty());
        EXPECT_EQ(saveLog.values.back(), 100) << name;
        ASSERT_FALSE(loadLog.values.empty());
        EXPECT_EQ(loadLog.values.back(), 100) << name;
    }
    // The binary flag selects the STL form.
    ASSERT_EQ(save(dir.file("text.stl"), list, false), 0);
    const auto bytes = readBytes(dir.file("text.stl"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "solid ");
}

TEST(MeshLoader, UnknownExtensionsLoadNothingSilently) {
    TempDir dir;
    ASSERT_EQ(save(dir.file("cube.stl"), {{makeCube(), Matrix4::identity}}, true), 0);
    // The renamed file still holds a sound STL, so only its last extension, bak, can be the reason
    // for the refusal.
    std::rename(dir.file("cube.stl").c_str(), dir.file("cube.stl.bak").c_str());
    for (const std::string& path : {dir.file("cube.stl.bak"), dir.file("noext"), dir.file("model.slc")}) {
        std::string output;
        EXPECT_FALSE(load(path, &output)) << path;
        EXPECT_TRUE(output.empty()) << output;
    }
}

TEST(MeshLoader, FailedLoadGivesNoMesh) {
    TempDir dir;
    writeBytes(dir.file("short.bvm"), std::vector<unsigned char>(30, 0));
    writeText(dir.file("bad.obj"), "v 0 0 0\nf 1 2 3\n");
    writeText(dir.file("bad.stl"), "solid x\nfacet normal 0 0 1\nendsolid\n");
    writeText(dir.file("bad.obj"), "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n");
    writeText(dir.file("faceless.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    // missing.stl is never written, which adds the case of a file that cannot be opened.
    for (const char* name : {"short.bvm", "bad.obj", "bad.stl", "missing.stl"}) {
        EXPECT_FALSE(load(dir.file(name))) << name;
    }
}

TEST(MeshLoader, FailedLoadSaysWhyInItsReport) {
    TempDir dir;
    writeBytes(dir.file("empty.stl"), {});
    writeBytes(dir.file("short.bvm"), std::vector<unsigned char>(10, 0));
    writeBytes(dir.file("none.bvm"), std::vector<unsigned char>(30, 0));
    writeText(dir.file("bad.stl"), "solid x\nfacet normal 0 0 1\nendsolid\n");
    writeText(dir.file("bad.obj"), "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n");
    writeText(dir.file("faceless.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    // A binary header announcing 5 triangles with none behind it.
    std::vector<unsigned char> announced(84, 0);
    // The triangle count is a little-endian 32-bit number after the 80-byte header, so a 5 in byte
    // 80 and zeros in 81 to 83 read as 5.
    announced[80] = 5;
    writeBytes(dir.file("announced.stl"), announced);
    ASSERT_EQ(save(dir.file("good.stl"), {{makeCube(), Matrix4::identity}}, true), 0);
    struct Case {
        const char* name;
        const char* failure;
    };
    const Case cases[] = {
        {"empty.stl", "the file announces 0 triangles"},
        {"announced.stl", "the file announces 5 triangles and holds none"},
        {"bad.stl", "line 3: \"outer loop\" expected"},
        {"short.bvm", "the file is shorter than its header"},
        {"none.bvm", "the file holds no triangle"},
        {"missing.stl", "the file cannot be opened"},
        {"bad.obj", "line 2: a vertex needs three numbers"},
        {"faceless.obj", "the file holds no face"},
        {"missing.obj", "the file cannot be opened"},
    };
    for (const Case& c : cases) {
        bvmesh::MeshLoadReport report;
        // A stale non-zero value, so the check for 0 below fails if a failed load leaves the
        // report untouched.
        report.announcedTriangles = 7;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(MeshLoader::loadMesh(dir.file(c.name), nullptr, nullptr, &report)) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.failure, c.failure) << c.name;
        EXPECT_EQ(report.announcedTriangles, 0u) << "a failed load's report holds nothing else";
        // The next load starts without the last one's words.
        testing::internal::CaptureStdout();
        // Reuses the report that still carries the failure text, so success has to clear it.
        EXPECT_TRUE(MeshLoader::loadMesh(dir.file("good.stl"), nullptr, nullptr, &report));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(report.failure.empty()) << c.name;
    }
}

TEST(MeshLoader, SavingRules) {
    TempDir dir;
    const MeshList list = {{makeCube(), Matrix4::identity}};
    for (const char* name : {"empty.stl", "empty.obj", "empty.xyz"}) {
        // An empty list succeeds before the extension matters: even empty.xyz gives 0, and no file
        // is created.
        EXPECT_EQ(save(dir.file(name), {}, true), 0) << name;
        EXPECT_FALSE(fileExists(dir.file(name))) << name;
    }
    std::string output;
    EXPECT_EQ(save("", list, true, &output), -1) << "no file name cannot be a success";
    EXPECT_EQ(save(dir.file("noext"), list, true, &output), -1);
    EXPECT_EQ(output, "File(" + dir.file("noext") + ") Is Not STL/OBJ File!");
    EXPECT_EQ(save(dir.file("model.slc"), list, true, &output), -1);
    EXPECT_FALSE(fileExists(dir.file("model.slc")));
    // The folder "none" does not exist, so the extension is fine but the file cannot be created.
    EXPECT_EQ(save(dir.path() + "/none/x.obj", list, true), -1);
}

TEST(MeshLoader, ContourModels) {
    TempDir dir;
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = 0.1f;
    data->thickness = 0.1f;
    data->layers.push_back({{bvmesh::Vector2(0, 0), bvmesh::Vector2(1, 0), bvmesh::Vector2(0, 1)}});
    const Matrix4 move = Matrix4::makeTranslation(Vector3(10, 0, 0));

    // One capture spans all five calls, so the output holds the messages of the refused save and
    // of both failed loads together.
    testing::internal::CaptureStdout();
    ProgressLog log;
    EXPECT_EQ(MeshLoader::saveSlcModel(data, dir.file("a.SLC"), move, &ProgressLog::callback, &log), 0);
    EXPECT_EQ(MeshLoader::saveSlcModel(data, dir.file("a.txt"), move, nullptr, nullptr), -1);
    auto back = MeshLoader::loadSlcModel(dir.file("a.SLC"), nullptr, nullptr);
    auto wrong = MeshLoader::loadSlcModel(dir.file("a.txt"), nullptr, nullptr);
    auto missing = MeshLoader::loadSlcModel(dir.file("missing.slc"), nullptr, nullptr);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(log.values, (std::vector<int>{100}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, dir.file("a.SLC"));
    ASSERT_EQ(back->layers.size(), 1u);
    // The move is applied to the stored points: the second point's x of 1 becomes 1 + 10 = 11.
    EXPECT_EQ(back->layers[0][0][1].x, 11.0f);
    EXPECT_FALSE(wrong);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(fileExists(dir.file("a.txt")));
    EXPECT_NE(output.find("Unsupport slc file ext (txt)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("load slc model fail!\n"), std::string::npos) << output;
}

// Null data ends the process instead of returning -1. GoogleTest runs the call in a child process
// and looks for "slcData" in its error output.
TEST(MeshLoaderDeathTest, SavingNoContourDataIsACallerError) {
    EXPECT_DEATH(MeshLoader::saveSlcModel(nullptr, "/tmp/x.slc", Matrix4::identity, nullptr, nullptr), "slcData");
}

// What refuses a read mesh as a model: judged on the vertices faces use.
TEST(MeshLoader, UnusableAndNonFiniteReasons) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<Vector3> vertices;
        std::vector<uint32_t> indices;
        const char* unusable;   // nullptr: usable
        const char* nonFinite;  // nullptr: passes
    };
    const std::vector<Vector3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The two checks differ on purpose. A flat face such as 0, 1, 1 leaves nothing usable yet is
    // finite. With only an infinite corner's face, one reports no valid triangle and the other the
    // corner. In the box case each corner is finite, but 1e30 cubed is 1e90, beyond a float's
    // limit of about 3.4e38; its last three faces exist so that the far corners count as used.
    const Case cases[] = {
        {"sound triangle", tri, {0, 1, 2}, nullptr, nullptr},
        {"no face", tri, {}, "no valid triangle", nullptr},
        {"only a flat face", tri, {0, 1, 1}, "no valid triangle", nullptr},
        {"a face on a NaN corner beside a sound one", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}},
         {0, 1, 2, 0, 1, 3}, "a corner is not finite", "a corner is not finite"},
        {"only faces on an infinite corner", {{0, 0, 0}, {1, 0, 0}, {inf, 1, 0}}, {0, 1, 2},
         "no valid triangle", "a corner is not finite"},
        {"a box whose volume is no float",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}, {0, 0, 1e30f}},
         {0, 1, 2, 0, 3, 1, 0, 4, 2, 0, 5, 1}, "box is not finite", "box is not finite"},
        // Unused vertices are left out before the judgement.
        {"stray NaN vertex", {{0, 0, 0}, {nan, nan, nan}, {1, 0, 0}, {0, 1, 0}}, {0, 2, 3}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        mesh.vertices() = c.vertices;
        mesh.indices() = c.indices;
        // Has to come before the box update, otherwise the stray NaN vertex would still be there
        // when the box is computed.
        MeshLoader::dropUnusedVertices(mesh);
        mesh.updateBoundingBox();
        const char* unusable = MeshLoader::unusableReason(mesh);
        const char* nonFinite = MeshLoader::nonFiniteReason(mesh);
        // Compared as strings because EXPECT_EQ on char pointers compares addresses. "-" stands in
        // for null, from which a std::string must not be built.
        EXPECT_EQ(std::string(unusable ? unusable : "-"), std::string(c.unusable ? c.unusable : "-")) << c.name;
        EXPECT_EQ(std::string(nonFinite ? nonFinite : "-"), std::string(c.nonFinite ? c.nonFinite : "-"))
            << c.name;
    }
}
