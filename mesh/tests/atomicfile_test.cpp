// Saving over an existing model file: whatever stops a save (the process
// ending at any byte, a cancel from the progress callback) leaves the old file
// or the new one under the target's name, and a completed save leaves no
// temporary behind.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bvmesh/AtomicFile.h"
#include "bvmesh/BVMParser.h"
#include "bvmesh/MeshLoader.h"
#include "support/MeshFixtures.h"

using namespace bvmesh;
using bvmesh_test::TempDir;
using bvmesh_test::readBytes;

namespace {

// Many cubes side by side: a file of some hundred kilobytes, written in many
// buffer flushes.
MeshList manyCubes(int count) {
    MeshList list;
    for (int i = 0; i < count; ++i) {
        list.emplace_back(bvmesh_test::makeCube(1.0f, Vector3(2.0f * static_cast<float>(i), 0.0f, 0.0f)),
                          Matrix4::identity);
    }
    return list;
}

struct Writer {
    const char* name;
    const char* ext;
    bool binary;
    // Bytes at the start that differ between two saves of the same meshes
    // (the binary STL header holds the time of the save).
    size_t varyingHead;
};

std::ostream& operator<<(std::ostream& os, const Writer& w) { return os << w.name; }

int save(const Writer& w, const std::string& path, const MeshList& meshes, ProgressCallback progress = nullptr,
         void* user = nullptr) {
    return MeshLoader::saveMesh(path, meshes, w.binary, progress, user);
}

std::vector<unsigned char> tail(std::vector<unsigned char> bytes, size_t from) {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())));
    return bytes;
}

class InterruptedSave : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override {
        target = folder.file(std::string("model.") + GetParam().ext);
        ASSERT_EQ(save(GetParam(), target, manyCubes(1)), 0);
        oldBytes = readBytes(target);
        const std::string reference = other.file(std::string("reference.") + GetParam().ext);
        ASSERT_EQ(save(GetParam(), reference, bigger), 0);
        newBytes = readBytes(reference);
        ASSERT_GT(newBytes.size(), 4 * oldBytes.size());
    }

    TempDir folder;
    TempDir other;
    std::string target;
    MeshList bigger = manyCubes(300);
    std::vector<unsigned char> oldBytes;
    std::vector<unsigned char> newBytes;
};

TEST_P(InterruptedSave, ProcessEndAtAnyByteKeepsTheOldFile) {
    const size_t size = newBytes.size();
    for (const size_t limit : {size_t(0), size_t(1), size_t(100), size / 2, size - 1}) {
        SCOPED_TRACE(limit);
        EXPECT_TRUE(bvmesh_test::stoppedWhileWriting(limit, [&] { save(GetParam(), target, bigger); }));
        EXPECT_EQ(readBytes(target), oldBytes);
    }
    // The next save completes, replaces the file and clears what the stopped
    // ones left beside it.
    ASSERT_EQ(save(GetParam(), target, bigger), 0);
    EXPECT_EQ(tail(readBytes(target), GetParam().varyingHead), tail(newBytes, GetParam().varyingHead));
    EXPECT_EQ(bvmesh_test::listFolder(folder.path()), std::vector<std::string>{"model." + std::string(GetParam().ext)});
}

struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

// The caller cancels by throwing from its progress callback.
void cancelAtThird(int percent, void*) {
    if (percent >= 33) {
        throw Cancelled();
    }
}

TEST_P(InterruptedSave, CancelFromProgressKeepsTheOldFileAndLeavesNoTemporary) {
    EXPECT_THROW(save(GetParam(), target, bigger, &cancelAtThird), Cancelled);
    EXPECT_EQ(readBytes(target), oldBytes);
    EXPECT_EQ(bvmesh_test::listFolder(folder.path()), std::vector<std::string>{"model." + std::string(GetParam().ext)});
}

INSTANTIATE_TEST_SUITE_P(Writers, InterruptedSave,
                         ::testing::Values(Writer{"StlBinary", "stl", true, 80}, Writer{"StlAscii", "stl", false, 0},
                                           Writer{"Obj", "obj", false, 0}, Writer{"Bvm", "bvm", true, 0}),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissionsAndANewFileGetsTheUsualOnes) {
    TempDir folder;
    const std::string kept = folder.file("kept.stl");
    bvmesh_test::writeText(kept, "old");
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    ASSERT_EQ(MeshLoader::saveMesh(kept, manyCubes(1), true, nullptr, nullptr), 0);
    EXPECT_EQ(modeOf(kept), mode_t(0640));

    const mode_t previous = umask(027);
    const std::string fresh = folder.file("fresh.stl");
    const int result = MeshLoader::saveMesh(fresh, manyCubes(1), true, nullptr, nullptr);
    umask(previous);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(modeOf(fresh), mode_t(0640));
}

TEST(AtomicFile, SaveThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
    TempDir folder;
    TempDir elsewhere;
    const std::string real = elsewhere.file("real.obj");
    bvmesh_test::writeText(real, "old");
    const std::string link = folder.file("link.obj");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(MeshLoader::saveMesh(link, manyCubes(2), false, nullptr, nullptr), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_GT(readBytes(real).size(), 100u);
    EXPECT_EQ(bvmesh_test::listFolder(elsewhere.path()), std::vector<std::string>{"real.obj"});
}

TEST(AtomicFile, RunningSaveKeepsItsTemporaryWhileAnotherSaveClearsStaleOnes) {
    TempDir folder;
    const std::string target = folder.file("a.bvm");
    const std::string stale = folder.file(".a.bvm.Zq81xk");
    bvmesh_test::writeText(stale, "left by a killed save");
    const std::string unrelated = folder.file(".a.bvm.notours");
    bvmesh_test::writeText(unrelated, "x");

    AtomicFile running(target);
    ASSERT_TRUE(running.isOpen());
    EXPECT_FALSE(bvmesh_test::fileExists(stale));
    {
        AtomicFile second(target);
        ASSERT_TRUE(second.isOpen());
        EXPECT_TRUE(bvmesh_test::fileExists(running.path()));
        bvmesh_test::writeText(second.path(), "second");
        ASSERT_TRUE(second.commit());
    }
    EXPECT_TRUE(bvmesh_test::fileExists(running.path()));
    EXPECT_TRUE(bvmesh_test::fileExists(unrelated));
    running.discard();
    EXPECT_EQ(bvmesh_test::listFolder(folder.path()), (std::vector<std::string>{".a.bvm.notours", "a.bvm"}));
}

TEST(AtomicFile, MissingFolderFailsWithoutWriting) {
    TempDir folder;
    EXPECT_EQ(MeshLoader::saveMesh(folder.file("none/a.stl"), manyCubes(1), true, nullptr, nullptr), -1);
    AtomicFile file(folder.file("none/a.stl"));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(bvmesh_test::listFolder(folder.path()).empty());
}

}  // namespace
