// Saving over an existing model file: whatever stops a save (the process
// ending at any byte, a cancel up to the last moment, a full disk) leaves the
// old file or the new one under the target's name and nothing beside it; the
// files of the user beside the target are never touched; the target stays
// what it was (its links, owner and permissions), also where the folder
// itself may not be written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bvmesh/AtomicFile.h"
#include "bvmesh/BVMParser.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/SlcParser.h"
#include "support/MeshFixtures.h"

using namespace bvmesh;
using bvmesh_test::TempDir;
using bvmesh_test::listFolder;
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

// Layers of squares, a few per unit of size.
slc_data_t manyLayers(int size) {
    slc_data_t data;
    data.minZ = 0.05f;
    data.thickness = 0.05f;
    for (int k = 0; k < 8 * size; ++k) {
        const float s = 1.0f + static_cast<float>(k % 9);
        data.layers.push_back({{Vector2(0, 0), Vector2(s, 0), Vector2(s, s), Vector2(0, s), Vector2(0, 0)},
                               {Vector2(0.2f, 0.2f), Vector2(0.4f, 0.2f), Vector2(0.4f, 0.4f), Vector2(0.2f, 0.2f)}});
    }
    return data;
}

struct Writer {
    const char* name;
    const char* ext;
    // Writes content of the given size (1 small, 300 large).
    int (*save)(const std::string& path, int size, ProgressCallback progress, void* user);
    // Bytes at the start that differ between two saves of the same content
    // (the binary STL header holds the time of the save).
    size_t varyingHead;
};

std::ostream& operator<<(std::ostream& os, const Writer& w) { return os << w.name; }

const Writer kWriters[] = {
    {"StlBinary", "stl",
     [](const std::string& p, int n, ProgressCallback c, void* u) {
         return MeshLoader::saveMesh(p, manyCubes(n), true, c, u);
     },
     80},
    {"StlAscii", "stl",
     [](const std::string& p, int n, ProgressCallback c, void* u) {
         return MeshLoader::saveMesh(p, manyCubes(n), false, c, u);
     },
     0},
    {"Obj", "obj",
     [](const std::string& p, int n, ProgressCallback c, void* u) {
         return MeshLoader::saveMesh(p, manyCubes(n), false, c, u);
     },
     0},
    {"Bvm", "bvm",
     [](const std::string& p, int n, ProgressCallback c, void* u) {
         return MeshLoader::saveMesh(p, manyCubes(n), true, c, u);
     },
     0},
    {"Slc", "slc",
     [](const std::string& p, int n, ProgressCallback c, void* u) {
         return SlcParser().saveSlc(p, manyLayers(n), Matrix4::identity, c, u);
     },
     0},
};

std::string writerName(const ::testing::TestParamInfo<Writer>& info) { return info.param.name; }

std::vector<unsigned char> tail(std::vector<unsigned char> bytes, size_t from) {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())));
    return bytes;
}

struct stat statOf(const std::string& path) {
    struct stat st;
    std::memset(&st, 0, sizeof(st));
    stat(path.c_str(), &st);
    return st;
}

class InterruptedSave : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override {
        name = std::string("model.") + GetParam().ext;
        target = folder.file(name);
        ASSERT_EQ(GetParam().save(target, 1, nullptr, nullptr), 0);
        oldBytes = readBytes(target);
        const std::string reference = other.file(name);
        ASSERT_EQ(GetParam().save(reference, 300, nullptr, nullptr), 0);
        newBytes = readBytes(reference);
        ASSERT_GT(newBytes.size(), 4 * oldBytes.size());
    }

    int save(ProgressCallback progress = nullptr, void* user = nullptr) {
        return GetParam().save(target, 300, progress, user);
    }
    std::vector<std::string> onlyTarget() const { return {name}; }

    TempDir folder;
    TempDir other;
    std::string name;
    std::string target;
    std::vector<unsigned char> oldBytes;
    std::vector<unsigned char> newBytes;
};

TEST_P(InterruptedSave, ProcessEndAtAnyByteKeepsTheOldFileAndLeavesNothingBeside) {
    const size_t size = newBytes.size();
    for (const size_t limit : {size_t(0), size_t(1), size_t(100), size / 2, size - 1}) {
        SCOPED_TRACE(limit);
        EXPECT_TRUE(bvmesh_test::stoppedWhileWriting(limit, [&] { save(); }));
        EXPECT_EQ(readBytes(target), oldBytes);
        EXPECT_EQ(listFolder(folder.path()), onlyTarget());
    }
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(tail(readBytes(target), GetParam().varyingHead), tail(newBytes, GetParam().varyingHead));
    EXPECT_EQ(listFolder(folder.path()), onlyTarget());
}

struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

// The caller cancels by throwing from its progress callback: at a chosen
// report that reaches a percentage, counted from 1.
struct CancelAt {
    int percent;
    int occurrence;
    int seen = 0;
    static void callback(int percent, void* user) {
        auto* c = static_cast<CancelAt*>(user);
        if (percent >= c->percent && ++c->seen == c->occurrence) {
            throw Cancelled();
        }
    }
};

TEST_P(InterruptedSave, CancelFromProgressKeepsTheOldFileAndLeavesNothingBeside) {
    CancelAt third{33, 1};
    EXPECT_THROW(save(&CancelAt::callback, &third), Cancelled);
    EXPECT_EQ(readBytes(target), oldBytes);
    EXPECT_EQ(listFolder(folder.path()), onlyTarget());
}

// The writer's own last report (100) comes before the bytes are durable and
// the old file goes; the commit asks once more just before that. A cancel at
// any report of 100, the last one included, keeps the old file.
TEST_P(InterruptedSave, CancelAtTheCommitKeepsTheOldFile) {
    bvmesh_test::ProgressLog log;
    ASSERT_EQ(GetParam().save(other.file("count." + std::string(GetParam().ext)), 300, &bvmesh_test::ProgressLog::callback,
                              &log),
              0);
    const int reports = static_cast<int>(std::count(log.values.begin(), log.values.end(), 100));
    ASSERT_GE(reports, 1);
    for (int k = 1; k <= reports; ++k) {
        SCOPED_TRACE(k);
        CancelAt last{100, k};
        EXPECT_THROW(save(&CancelAt::callback, &last), Cancelled);
        EXPECT_EQ(readBytes(target), oldBytes);
        EXPECT_EQ(listFolder(folder.path()), onlyTarget());
    }
}

// A target with a second hard link is written in place: both names keep
// showing one file, and a save stopped while writing leaves it whole.
TEST_P(InterruptedSave, HardLinkedTargetStaysOneFile) {
    const std::string second = other.file("second-name");
    ASSERT_EQ(link(target.c_str(), second.c_str()), 0);
    const ino_t inode = statOf(target).st_ino;
    EXPECT_TRUE(bvmesh_test::stoppedWhileWriting(newBytes.size() / 2, [&] { save(); }));
    EXPECT_EQ(readBytes(target), oldBytes);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(statOf(target).st_ino, inode);
    EXPECT_EQ(statOf(target).st_nlink, nlink_t(2));
    EXPECT_EQ(tail(readBytes(second), GetParam().varyingHead), tail(newBytes, GetParam().varyingHead));
    EXPECT_EQ(listFolder(folder.path()), onlyTarget());
}

// A full disk refuses the save: the writer answers with a failure (the
// process goes on), the old file stays whole and nothing is left beside it.
TEST_P(InterruptedSave, FullDiskRefusesTheSaveAndKeepsTheOldFile) {
    TempDir disk;
    const std::string small = disk.file(name);
    const int answer = bvmesh_test::onSmallDisk(disk.path(), newBytes.size() / 2, [&] {
        if (GetParam().save(small, 1, nullptr, nullptr) != 0) {
            return 1;
        }
        const std::vector<unsigned char> before = readBytes(small);
        AtomicFile::clearLastError();
        if (GetParam().save(small, 300, nullptr, nullptr) == 0) {
            return 2;
        }
        // The reason reaches the failure box.
        if (AtomicFile::lastError() != "Cannot write " + small + ": " + std::strerror(ENOSPC)) {
            return 5;
        }
        if (readBytes(small) != before) {
            return 3;
        }
        return listFolder(disk.path()) == onlyTarget() ? 0 : 4;
    });
    if (answer < 0) {
        GTEST_SKIP() << "no mount namespace for a small file system here";
    }
    EXPECT_EQ(answer, 0);
}

// On a file system without unnamed files (FAT) the new bytes go to a hidden
// temporary: a completed or cancelled save leaves nothing of it, a killed one
// leaves it only until the next save, and a file of the user named like it
// stays.
TEST_P(InterruptedSave, WithoutUnnamedFilesNothingOfTheSaveIsLeft) {
    TempDir disk;
    const std::string fat = disk.file(name);
    const std::string mine = disk.file("." + name + ".~a1b2c3d4");
    const int answer = bvmesh_test::onFatDisk(disk.path(), [&] {
        bvmesh_test::writeText(mine, "the user's own");
        std::vector<std::string> expected{"." + name + ".~a1b2c3d4", name};
        if (GetParam().save(fat, 1, nullptr, nullptr) != 0 || listFolder(disk.path()) != expected) {
            return 1;
        }
        const std::vector<unsigned char> before = readBytes(fat);
        CancelAt last{100, 1};
        try {
            GetParam().save(fat, 300, &CancelAt::callback, &last);
            return 2;
        } catch (const Cancelled&) {
        }
        if (readBytes(fat) != before || listFolder(disk.path()) != expected) {
            return 3;
        }
        if (!bvmesh_test::stoppedWhileWriting(newBytes.size() / 2, [&] { GetParam().save(fat, 300, nullptr, nullptr); }) ||
            readBytes(fat) != before || listFolder(disk.path()).size() != 3) {
            return 4;
        }
        if (GetParam().save(fat, 300, nullptr, nullptr) != 0 ||
            tail(readBytes(fat), GetParam().varyingHead) != tail(newBytes, GetParam().varyingHead)) {
            return 5;
        }
        const std::vector<unsigned char> text = readBytes(mine);
        return listFolder(disk.path()) == expected && std::string(text.begin(), text.end()) == "the user's own" ? 0 : 6;
    });
    if (answer < 0) {
        GTEST_SKIP() << "no FAT file system can be mounted here (root, fusefat and mkfs.fat are needed)";
    }
    EXPECT_EQ(answer, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, InterruptedSave, ::testing::ValuesIn(kWriters), writerName);

// Hidden files of the user named like the temporaries other programs (and
// older saves) make beside a file: no save and no open touches them.
class LookAlikeBeside : public ::testing::TestWithParam<const char*> {};

TEST_P(LookAlikeBeside, SavesLeaveItAlone) {
    TempDir folder;
    const std::string target = folder.file("part.stl");
    const std::string mine = folder.file(GetParam());
    bvmesh_test::writeText(mine, "the user's own file");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(MeshLoader::saveMesh(target, manyCubes(2 + i), true, nullptr, nullptr), 0);
    }
    std::vector<std::string> expected{GetParam(), "part.stl"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(folder.path()), expected);
    const std::vector<unsigned char> text = readBytes(mine);
    EXPECT_EQ(std::string(text.begin(), text.end()), "the user's own file");
}

INSTANTIATE_TEST_SUITE_P(Writers, LookAlikeBeside,
                         ::testing::Values(".part.stl.backup", ".part.stl.Drafts", ".part.stl.orig01",
                                           ".part.stl.Zq81xk", ".part.stl.~a1b2c3d4", ".part.stl~"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) {
                                     name += *c;
                                 }
                             }
                             return std::to_string(info.index) + "_" + name;
                         });

// Four processes saving one target over and over: every save succeeds and
// the file is always one of the complete ones.
TEST(AtomicFile, ConcurrentSavesOfOneTargetAllSucceed) {
    TempDir folder;
    const std::string target = folder.file("shared.bvm");
    constexpr int kProcesses = 4;
    constexpr int kSaves = 1000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            const std::string text(1000 + p, static_cast<char>('a' + p));
            for (int i = 0; i < kSaves; ++i) {
                AtomicFile file(target);
                const bool ok = file.isOpen() && write(file.descriptor(), text.data(), text.size()) ==
                                                     static_cast<ssize_t>(text.size());
                failed += ok && file.commit() ? 0 : 1;
            }
            _exit(failed > 100 ? 100 : failed);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed in one process";
    }
    const std::vector<unsigned char> bytes = readBytes(target);
    ASSERT_GE(bytes.size(), 1000u);
    ASSERT_LT(bytes.size(), 1000u + kProcesses);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), static_cast<std::ptrdiff_t>(bytes.size()));
    EXPECT_EQ(bytes.size(), 1000u + static_cast<size_t>(bytes[0] - 'a'));
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"shared.bvm"});
}

class KeptMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(KeptMode, ReplacedFileKeepsItsPermissions) {
    TempDir folder;
    const std::string kept = folder.file("kept.stl");
    bvmesh_test::writeText(kept, "old");
    ASSERT_EQ(chmod(kept.c_str(), GetParam()), 0);
    ASSERT_EQ(MeshLoader::saveMesh(kept, manyCubes(1), true, nullptr, nullptr), 0);
    EXPECT_EQ(statOf(kept).st_mode & 07777, GetParam());
    EXPECT_GT(readBytes(kept).size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(AtomicFile, KeptMode, ::testing::Values(0600, 0640, 0644, 0664, 0444, 0755, 02755, 04750));

TEST(AtomicFile, NewFileGetsTheUsualPermissions) {
    TempDir folder;
    const mode_t previous = umask(027);
    const std::string fresh = folder.file("fresh.stl");
    const int result = MeshLoader::saveMesh(fresh, manyCubes(1), true, nullptr, nullptr);
    umask(previous);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(statOf(fresh).st_mode & 07777, mode_t(0640));
}

TEST(AtomicFile, ReplacedFileKeepsItsOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    TempDir folder;
    const std::string target = folder.file("theirs.obj");
    bvmesh_test::writeText(target, "old");
    ASSERT_EQ(chown(target.c_str(), 12345, 23456), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(MeshLoader::saveMesh(target, manyCubes(2), false, nullptr, nullptr), 0);
    const struct stat st = statOf(target);
    EXPECT_EQ(st.st_uid, uid_t(12345));
    EXPECT_EQ(st.st_gid, gid_t(23456));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"theirs.obj"});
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
    EXPECT_EQ(listFolder(elsewhere.path()), std::vector<std::string>{"real.obj"});
}

TEST(AtomicFile, MissingFolderFailsWithoutWriting) {
    TempDir folder;
    EXPECT_EQ(MeshLoader::saveMesh(folder.file("none/a.stl"), manyCubes(1), true, nullptr, nullptr), -1);
    AtomicFile file(folder.file("none/a.stl"));
    EXPECT_FALSE(file.isOpen());
    EXPECT_NE(file.error().find(folder.file("none")), std::string::npos) << file.error();
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(listFolder(folder.path()).empty());
}

// Names up to the longest a folder entry may have: the link made beside the
// target for the rename is shortened to fit.
class LongName : public ::testing::TestWithParam<int> {};

TEST_P(LongName, SavesAndReplaces) {
    TempDir folder;
    const std::string name = std::string(static_cast<size_t>(GetParam() - 4), 'n') + ".stl";
    const std::string target = folder.file(name);
    ASSERT_EQ(MeshLoader::saveMesh(target, manyCubes(1), true, nullptr, nullptr), 0);
    ASSERT_EQ(MeshLoader::saveMesh(target, manyCubes(3), true, nullptr, nullptr), 0);
    EXPECT_EQ(readBytes(target).size(), 84u + 50u * 12u * 3u);
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(AtomicFile, LongName, ::testing::Range(247, 256));

// Folders and files an ordinary user may or may not write. The checks run in
// a child that has given up root; its answer is the first failed check.
struct Permission {
    const char* name;
    mode_t folderMode;
    // Owner of the old file; no old file when negative.
    int fileOwner;
    mode_t fileMode;
    bool saved;
};

std::ostream& operator<<(std::ostream& os, const Permission& p) { return os << p.name; }

class UserFolder : public ::testing::TestWithParam<Permission> {};

TEST_P(UserFolder, SavesInPlaceOrRefusesNamingTheFolder) {
    const Permission& p = GetParam();
    TempDir top;
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const std::string folder = top.file("shared");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), p.folderMode), 0);
    const std::string target = folder + "/part.stl";
    ino_t inode = 0;
    std::vector<unsigned char> old;
    if (p.fileOwner >= 0) {
        ASSERT_EQ(MeshLoader::saveMesh(target, manyCubes(1), true, nullptr, nullptr), 0);
        ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(p.fileOwner), static_cast<gid_t>(p.fileOwner)), 0);
        ASSERT_EQ(chmod(target.c_str(), p.fileMode), 0);
        inode = statOf(target).st_ino;
        old = readBytes(target);
    }
    const int answer = bvmesh_test::asOrdinaryUser([&] {
        AtomicFile file(target);
        if (file.isOpen() != p.saved) {
            return 1;
        }
        if (!p.saved) {
            return file.error().find("folder " + folder) != std::string::npos ? 0 : 2;
        }
        return MeshLoader::saveMesh(target, manyCubes(3), true, nullptr, nullptr) == 0 ? 0 : 3;
    });
    if (answer < 0) {
        GTEST_SKIP() << "the tests do not run as root, so no other user can be taken";
    }
    ASSERT_EQ(answer, 0);
    if (p.saved) {
        const struct stat st = statOf(target);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(st.st_uid, uid_t(p.fileOwner));
        EXPECT_EQ(st.st_mode & 07777, p.fileMode);
        EXPECT_EQ(readBytes(target).size(), 84u + 50u * 12u * 3u);
    } else if (p.fileOwner >= 0) {
        EXPECT_EQ(readBytes(target), old);
    }
    EXPECT_EQ(listFolder(folder), p.fileOwner >= 0 ? std::vector<std::string>{"part.stl"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    AtomicFile, UserFolder,
    ::testing::Values(Permission{"OwnFileInFolderNotWritable", 0755, int(bvmesh_test::kOrdinaryUid), 0644, true},
                      Permission{"OthersWritableFileInStickyFolder", 01777, 0, 0666, true},
                      Permission{"OthersWritableFileInFolderNotWritable", 0755, 0, 0666, true},
                      Permission{"FileAndFolderNotWritable", 0755, 0, 0644, false},
                      Permission{"NewFileInFolderNotWritable", 0755, -1, 0, false}),
    [](const ::testing::TestParamInfo<Permission>& info) { return std::string(info.param.name); });

// The commit is the last moment a cancel keeps the old file.
TEST(AtomicFile, CancelAtTheCommitKeepsTheOldFile) {
    TempDir folder;
    const std::string target = folder.file("a.bvm");
    bvmesh_test::writeText(target, "old");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.isOpen());
        bvmesh_test::writeText(file.path(), "new");
        CancelAt now{100, 1};
        EXPECT_THROW(file.commit(&CancelAt::callback, &now), Cancelled);
    }
    const std::vector<unsigned char> bytes = readBytes(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"a.bvm"});
}

}  // namespace
