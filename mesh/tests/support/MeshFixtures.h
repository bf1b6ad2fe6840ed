#pragma once

#include <cstdint>
#include <functional>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"

namespace bvmesh_test {

// Axis-aligned cube from `origin` with edge `size`: 8 shared vertices and 12
// outward (counter-clockwise seen from outside) triangles, normals and box set.
std::shared_ptr<bvmesh::Mesh> makeCube(float size = 1.0f,
                                       const bvmesh::Vector3& origin = bvmesh::Vector3());

// Cylinder about (cx, cy) from z0 to z1 with `segments` walls, each end a
// fan about its centre; outward.
std::shared_ptr<bvmesh::Mesh> makeCylinder(float cx, float cy, float radius, float z0, float z1, int segments);
// Cone about the z axis, apex at (0, 0, height), `stacks` bands of `slices`
// faces round, the base a fan about its centre: every face of the top band
// meets the apex, every face of the base its centre; outward.
std::shared_ptr<bvmesh::Mesh> makeCone(float radius, float height, int slices, int stacks);

// Signed volume and surface area computed in double, independently of Mesh.
double signedVolume(const std::vector<bvmesh::Vector3>& vertices,
                    const std::vector<uint32_t>& indices);
double surfaceArea(const std::vector<bvmesh::Vector3>& vertices,
                   const std::vector<uint32_t>& indices);
// Every directed edge has exactly one opposite partner: closed and consistently oriented.
bool closedAndOriented(const std::vector<uint32_t>& indices);

// A fresh folder under the system temporary folder, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);

// Little-endian appenders for hand-built binary fixtures.
void putU32(std::vector<unsigned char>& out, uint32_t v);
void putF32(std::vector<unsigned char>& out, float v);
uint32_t getU32(const std::vector<unsigned char>& in, size_t offset);
float getF32(const std::vector<unsigned char>& in, size_t offset);

// Switches the C and C++ global locales to one whose decimal separator is a
// comma, when such a locale is installed, and restores both on destruction.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    // The locale in use, or null when none is installed.
    const char* name() const { return m_name; }
    // Continuous integration installs such a locale, so a missing one there
    // is a fault of the set-up and must not pass as a skipped test.
    static bool required();

private:
    std::string m_previous;
    std::locale m_previousGlobal;
    const char* m_name = nullptr;
};

// Names of the entries of a folder, sorted, without "." and "..".
std::vector<std::string> listFolder(const std::string& path);

// Runs `write` in a child process that the kernel stops (SIGXFSZ) when a file
// would grow beyond `limit` bytes: the process ends at that byte, as a crash
// or a kill would end it there. True when the child was stopped that way;
// false when it ran to its end (the write needed fewer bytes) or failed to start.
bool stoppedWhileWriting(uint64_t limit, const std::function<void()>& write);

// Runs `body` in a child process and gives its answer (0 to 125), 126 when
// the child ended otherwise (an exception, a signal, std::terminate) and -1
// when no child could start. Checks that change the process (its user, its
// mounts) run there, each failed check answered by a number of its own.
int inChild(const std::function<int()>& body);
// Runs `body` in a child whose `folder` is a fresh file system of `bytes`
// bytes (a tmpfs in a mount namespace of its own), for writes onto a full
// disk. -1 when the system allows no mount namespace here.
int onSmallDisk(const std::string& folder, uint64_t bytes, const std::function<int()>& body);
// Runs `body` in a child whose `folder` is a fresh FAT file system (an image
// mounted through FUSE in a mount namespace of its own), which keeps no
// unnamed files. -1 when the tools or the rights for it are missing.
int onFatDisk(const std::string& folder, const std::function<int()>& body);
// Runs `body` in a child that has given up root for an ordinary user
// (nobody), for folders and files that user may or may not write. -1 when
// the tests do not run as root.
int asOrdinaryUser(const std::function<int()>& body);
// The uid and gid `asOrdinaryUser` takes.
constexpr unsigned kOrdinaryUid = 65534;
constexpr unsigned kOrdinaryGid = 65534;

// Records every progress call: the callback's user pointer is the recorder.
struct ProgressLog {
    std::vector<int> values;
    static void callback(int percent, void* user);
};

}  // namespace bvmesh_test

// Skips the test when no comma-decimal locale is installed, or fails it when
// the environment says one must be (CI set).
#define BV_NEED_COMMA_LOCALE(locale)                                                   \
    do {                                                                               \
        if (!(locale).name()) {                                                        \
            if (bvmesh_test::CommaLocale::required()) {                                \
                FAIL() << "no comma-decimal locale installed, but CI is set";          \
            }                                                                          \
            GTEST_SKIP() << "no comma-decimal locale installed";                       \
        }                                                                              \
    } while (false)
