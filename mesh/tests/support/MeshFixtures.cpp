/*
 * Supplies what the mesh tests share: reference solids with checks that work on bare vertex and
 * index lists, temporary folders and byte-level file access, a scoped switch to a comma-decimal
 * locale, and runners that execute a piece of test code in a forked child. The runners exist
 * because limits, mounts and user changes cannot easily be undone in the test process; inChild
 * does the forking for most of them and passes the result back as an exit status. The two disk
 * runners reserve status 125 for a set-up that failed and turn it into -1.
 */
#include "support/MeshFixtures.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bvmesh_test {

using bvmesh::Vector3;

std::shared_ptr<bvmesh::Mesh> makeCube(float size, const Vector3& origin) {
    auto mesh = std::make_shared<bvmesh::Mesh>("cube");
    for (int i = 0; i < 8; ++i) {
        mesh->vertices().push_back(origin + Vector3((i & 1) ? size : 0.0f, (i & 2) ? size : 0.0f,
                                                    (i & 4) ? size : 0.0f));
    }
    // Vertex i has x = bit 0, y = bit 1, z = bit 2.
    const uint32_t faces[12][3] = {
        {0, 2, 1}, {1, 2, 3},  // z = 0, facing -z
        {4, 5, 6}, {5, 7, 6},  // z = 1, facing +z
        {0, 1, 4}, {1, 5, 4},  // y = 0, facing -y
        {2, 6, 3}, {3, 6, 7},  // y = 1, facing +y
        {0, 4, 2}, {2, 4, 6},  // x = 0, facing -x
        {1, 3, 5}, {3, 7, 5},  // x = 1, facing +x
    };
    for (const auto& f : faces) {
        mesh->indices().insert(mesh->indices().end(), {f[0], f[1], f[2]});
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// Adds a · (b × c) / 6 for each triangle, the signed volume of the tetrahedron it spans with the
// origin. For a closed outward mesh the parts outside cancel. For the unit cube at the origin the
// six triangles touching the origin's planes give 0 and the other six 1/6 each, so the sum is 1;
// inward winding gives -1.
double signedVolume(const std::vector<Vector3>& v, const std::vector<uint32_t>& idx) {
    double sum = 0.0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3& a = v[idx[t]];
        const Vector3& b = v[idx[t + 1]];
        const Vector3& c = v[idx[t + 2]];
        // The casts come before the products, so the multiplication is done in double and not
        // rounded to float first.
        sum += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
               6.0;
    }
    return sum;
}

// Half the length of the cross product of two edges, per triangle. The length has no sign, so
// winding does not affect the result and inverted faces do not cancel others.
double surfaceArea(const std::vector<Vector3>& v, const std::vector<uint32_t>& idx) {
    double sum = 0.0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3& a = v[idx[t]];
        const double ux = double(v[idx[t + 1]].x) - a.x, uy = double(v[idx[t + 1]].y) - a.y,
                     uz = double(v[idx[t + 1]].z) - a.z;
        const double wx = double(v[idx[t + 2]].x) - a.x, wy = double(v[idx[t + 2]].y) - a.y,
                     wz = double(v[idx[t + 2]].z) - a.z;
        const double cx = uy * wz - uz * wy, cy = uz * wx - ux * wz, cz = ux * wy - uy * wx;
        sum += std::sqrt(cx * cx + cy * cy + cz * cz) / 2.0;
    }
    return sum;
}

// Works on indices alone: two vertices at the same position but with different numbers leave the
// seam open. The single triangle 0 1 2 fails because edge 1→0 is missing; adding 0 2 1 supplies
// all three opposites and passes.
bool closedAndOriented(const std::vector<uint32_t>& idx) {
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            ++edges[{idx[t + k], idx[t + (k + 1) % 3]}];
        }
    }
    for (const auto& e : edges) {
        // A count of two means two faces run along the edge in the same direction, so either one
        // is flipped or more than two faces meet there.
        if (e.second != 1) {
            return false;
        }
        const auto opposite = edges.find({e.first.second, e.first.first});
        if (opposite == edges.end() || opposite->second != 1) {
            return false;
        }
    }
    // An empty list has no unmatched edge, but is not a closed surface either.
    return !edges.empty();
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bvmesh-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument; an exception leaving
    // a destructor would end the test program.
    std::filesystem::remove_all(m_path, ignored);
}

// A file that cannot be opened gives an empty vector, the same as an empty file. The streambuf
// iterators take raw bytes and skip no white space.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Shifting puts the low byte first whatever the host's byte order: 0x01020304 is appended as 04 03
// 02 01.
void putU32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

void putF32(std::vector<unsigned char>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putU32(out, bits);
}

// Each byte is widened before its shift, because an unsigned char would be promoted to int and a
// byte of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t getU32(const std::vector<unsigned char>& in, size_t offset) {
    if (offset + 4 > in.size()) {
        throw std::out_of_range("read past the end of the test file");
    }
    return uint32_t(in[offset]) | (uint32_t(in[offset + 1]) << 8) | (uint32_t(in[offset + 2]) << 16) |
           (uint32_t(in[offset + 3]) << 24);
}

float getF32(const std::vector<unsigned char>& in, size_t offset) {
    const uint32_t bits = getU32(in, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The current name is copied into a string at once, since later setlocale calls may overwrite the
// buffer it points to. m_previousGlobal starts as a copy of the current global C++ locale, so the
// destructor has something valid to restore on every path.
CommaLocale::CommaLocale() : m_previous(std::setlocale(LC_ALL, nullptr)) {
    static const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                        "fr_FR.utf8", "ru_RU.UTF-8", "nl_NL.UTF-8", "es_ES.UTF-8",
                                        "it_IT.UTF-8"};
    for (const char* name : names) {
        // A successful setlocale is not enough: the separator is looked up as well, so an
        // installed locale with a point is passed over.
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            m_name = name;
            break;
        }
    }
    if (!m_name) {
        // A candidate without a comma may have been left active by the loop.
        std::setlocale(LC_ALL, m_previous.c_str());
        return;
    }
    try {
        // If building the locale throws, global() has not run and m_previousGlobal still holds the
        // locale to go back to.
        m_previousGlobal = std::locale::global(std::locale(m_name));
    } catch (const std::runtime_error&) {
        // The C library knows the locale but the C++ library does not: the C
        // locale alone still exercises number parsing.
    }
}

bool CommaLocale::required() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

CommaLocale::~CommaLocale() {
    // The C++ locale goes first because setting a named one also sets the C locale. In the other
    // order that side effect could replace the C locale just restored.
    std::locale::global(m_previousGlobal);
    std::setlocale(LC_ALL, m_previous.c_str());
}

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, so sorting is what lets a test compare the result
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool stoppedWhileWriting(uint64_t limit, const std::function<void()>& write) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // The default action of SIGXFSZ writes a core file; a limit of zero suppresses it.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        struct rlimit size = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &size);
        // An ignored signal stays ignored across fork, and the write would then fail with an error
        // instead of ending the process.
        signal(SIGXFSZ, SIG_DFL);
        write();
        _exit(0);
    }
    int status = 0;
    // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

int inChild(const std::function<int()>& body) {
    // Text still buffered at the fork would exist in both processes and be printed twice, as the
    // child flushes before it ends.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // This value survives when the body throws, so an exception and a death by signal both
        // come out as 126.
        int answer = 126;
        try {
            answer = body();
        } catch (...) {
        }
        // _exit runs no exit handlers and flushes no streams, so messages of the body would be
        // lost without this.
        std::fflush(nullptr);
        _exit(answer);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

namespace {

bool writeProcFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // The text may stay in the stream's buffer until the close, so only after it does a refusal by
    // the kernel show in the stream's state.
    out.close();
    return !out.fail();
}

}  // namespace

// The body should not answer 125 itself, because that would be reported as -1. The mount needs no
// clean-up: it lives in the child's namespace and goes when the child ends.
int onSmallDisk(const std::string& folder, uint64_t bytes, const std::function<int()>& body) {
    const int answer = inChild([&] {
        if (geteuid() != 0) {
            // An ordinary user may still own a user namespace of its own.
            const uid_t uid = geteuid();
            const gid_t gid = getegid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                return 125;
            }
            // The kernel accepts a gid map from an unprivileged process only after setgroups has
            // been denied. A map line "0 1000 1" makes outer user 1000 appear as root inside, for
            // one id.
            writeProcFile("/proc/self/setgroups", "deny");
            writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        } else if (unshare(CLONE_NEWNS) != 0) {
            return 125;
        }
        const std::string size = "size=" + std::to_string(bytes) + ",mode=0755";
        // Mounts are made private first; with shared propagation the new tmpfs could also appear
        // in the namespace of the test process.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            return 125;
        }
        return body();
    });
    return answer == 125 ? -1 : answer;
}

int onFatDisk(const std::string& folder, const std::function<int()>& body) {
    if (geteuid() != 0 || std::system("command -v fusefat >/dev/null && command -v mkfs.fat >/dev/null") != 0) {
        return -1;
    }
    char pattern[] = "/tmp/bvfat-XXXXXX";
    if (!mkdtemp(pattern)) {
        return -1;
    }
    const std::string image = std::string(pattern) + "/fat.img";
    const int answer = inChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return 125;
        }
        // The saves' records of their temporaries stay with this file system.
        setenv("XDG_RUNTIME_DIR", pattern, 1);
        // The steps are chained with &&, so a failure in any of them gives a non-zero status and
        // the whole run counts as not possible.
        const std::string make = "truncate -s 8M '" + image + "' && mkfs.fat '" + image + "' >/dev/null && fusefat -o rw+ '" +
                                 image + "' '" + folder + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            return 125;
        }
        // The answer is kept before unmounting, so the result of umount cannot change it.
        const int result = body();
        std::system(("umount '" + folder + "'").c_str());
        return result;
    });
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
    return answer == 125 ? -1 : answer;
}

int asOrdinaryUser(const std::function<int()>& body) {
    if (geteuid() != 0) {
        return -1;
    }
    return inChild([&] {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. A failure comes back as 125 and is not turned into -1, so it does not look like
        // a run without root.
        if (setgroups(0, nullptr) != 0 || setgid(kOrdinaryGid) != 0 || setuid(kOrdinaryUid) != 0) {
            return 125;
        }
        return body();
    });
}

void ProgressLog::callback(int percent, void* user) {
    static_cast<ProgressLog*>(user)->values.push_back(percent);
}

// Bottom and top points alternate: segment i has 2i below and 2i + 1 above, and the two centres
// follow the ring. With 4 segments the centres are 8 and 9, and the last wall joins 6 and 7 to 0
// and 1 through the modulo. Each segment adds four triangles.
std::shared_ptr<bvmesh::Mesh> makeCylinder(float cx, float cy, float radius, float z0, float z1, int segments)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("cylinder");
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    for (int i = 0; i < segments; ++i) {
        const double a = 2.0 * M_PI * i / segments;
        const float x = cx + radius * static_cast<float>(std::cos(a));
        const float y = cy + radius * static_cast<float>(std::sin(a));
        v.emplace_back(x, y, z0);
        v.emplace_back(x, y, z1);
    }
    const uint32_t bottom = static_cast<uint32_t>(v.size());
    v.emplace_back(cx, cy, z0);
    v.emplace_back(cx, cy, z1);
    for (int i = 0; i < segments; ++i) {
        const uint32_t b0 = 2 * i, t0 = 2 * i + 1;
        const uint32_t b1 = 2 * ((i + 1) % segments), t1 = b1 + 1;
        idx.insert(idx.end(), {b0, b1, t1, b0, t1, t0});   // wall, facing out
        idx.insert(idx.end(), {bottom, b1, b0});           // bottom, facing -z
        idx.insert(idx.end(), {bottom + 1, t0, t1});       // top, facing +z
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// Vertex 0 is the apex, then come the rings from top to bottom, then the base centre. With 8
// slices and 3 stacks the rings fill 1 to 24 and the centre is 25. Each slice adds 2 * stacks
// triangles, 48 here.
std::shared_ptr<bvmesh::Mesh> makeCone(float radius, float height, int slices, int stacks)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    v.emplace_back(0.0f, 0.0f, height);
    for (int s = 1; s <= stacks; ++s)
        for (int m = 0; m < slices; ++m) {
            const double r = double(radius) * s / stacks, a = 2.0 * M_PI * m / slices;
            v.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), float(double(height) * (stacks - s) / stacks));
        }
    const uint32_t centre = uint32_t(v.size());
    v.emplace_back(0.0f, 0.0f, 0.0f);
    // Rings count from 1 and m may equal slices, which wraps to the ring's first point: with 8
    // slices at(2, 8) is 9, the same as at(2, 0).
    auto at = [&](int s, int m) { return uint32_t(1 + (s - 1) * slices + (m % slices)); };
    for (int m = 0; m < slices; ++m) {
        idx.insert(idx.end(), {0u, at(1, m), at(1, m + 1)});
        // With a single stack this loop does not run, and the cone consists of the top fan and the
        // base only.
        for (int s = 1; s < stacks; ++s) {
            idx.insert(idx.end(), {at(s, m), at(s + 1, m), at(s + 1, m + 1)});
            idx.insert(idx.end(), {at(s, m), at(s + 1, m + 1), at(s, m + 1)});
        }
        idx.insert(idx.end(), {centre, at(stacks, m + 1), at(stacks, m)});
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

}  // namespace bvmesh_test
