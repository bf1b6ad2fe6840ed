// Adapter over the 3MF library's C interface (lib3mf 1.8.1).
#include "graph/_3mfParser.h"

#include "Lib3mfCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ThreeMfReaderProcess.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshTopology.h"
#include "graph/MeshModel.h"

namespace graph {

namespace {

using namespace NMR;

using lib3mf::check;
using lib3mf::Handle;
using lib3mf::kMajor;
using lib3mf::kMinor;
using lib3mf::kMicro;

// The fourth row is dropped because the library's transform has three rows, so a matrix given here
// must be affine; saveModels hands over the identity in place of one that is not.
MODELTRANSFORM toTransform(const bvmesh::Matrix4& m)
{
    MODELTRANSFORM t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            t.m_fFields[r][c] = m[r][c];
    return t;
}

// Expands the 3×3 part along its first row; the translation has no say. A negative sign means the
// matrix mirrors: scaling x alone by -1 gives -1.
float determinant3(const bvmesh::Matrix4& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The comparison is exact, so a last row of 0, 0, 0, 1.0001 already counts as projective and makes
// saveModels bake the placement into the vertices.
bool isAffine(const bvmesh::Matrix4& m)
{
    return m[3][0] == 0.0f && m[3][1] == 0.0f && m[3][2] == 0.0f && m[3][3] == 1.0f;
}

// The package goes to a descriptor of ours through lib3mf's callback writer.
// lib3mf cannot survive a failing stream: it throws, and throws again from
// the destructor that finishes the package, which ends the process. So the
// callbacks always answer success (0) and keep the first failure; the bytes
// after it are dropped and the save is refused once lib3mf is done.
struct PackageSink {
    int fd = -1;
    // Where the next byte goes. pwrite takes it as an argument and leaves the descriptor's own
    // offset alone, so seekPackage has to do no more than set it.
    uint64_t position = 0;
    int error = 0;
};

extern "C" unsigned int writePackageBytes(unsigned char* data, unsigned int size, void* user)
{
    auto* sink = static_cast<PackageSink*>(user);
    // Goes round until the whole block is written, since pwrite may take a part of it: 1000 bytes
    // of 4096 leave 3096 for the next round. With an error kept from an earlier call the loop is
    // not entered.
    for (unsigned int done = 0; sink->error == 0 && done < size;) {
        const ssize_t n = pwrite(sink->fd, data + done, size - done, static_cast<off_t>(sink->position));
        if (n < 0) {
            // An interrupted call wrote nothing and is tried again at the same place; another
            // errno is kept and ends the loop.
            if (errno != EINTR)
                sink->error = errno;
            continue;
        }
        done += static_cast<unsigned int>(n);
        sink->position += static_cast<uint64_t>(n);
    }
    return 0;
}

extern "C" unsigned int seekPackage(unsigned long long position, void* user)
{
    static_cast<PackageSink*>(user)->position = position;
    return 0;
}

}  // namespace

_3mfParser::~_3mfParser() = default;

float _3mfParser::unitFactor(uint32_t unit)
{
    return lib3mf::unitFactor(unit);
}

bool _3mfParser::checkInterface()
{
    DWORD major = 0, minor = 0, micro = 0;
    check(lib3mf_getinterfaceversion(&major, &minor, &micro), nullptr, "getinterfaceversion");
    std::printf("lib3mf version: %u.%u.%u\n", static_cast<unsigned>(major), static_cast<unsigned>(minor),
                static_cast<unsigned>(micro));
    return major == kMajor && minor == kMinor && micro == kMicro;
}

namespace {

std::mutex g_readerMutex;
std::string g_readerPath;
// A count of cancels, not a flag: a load remembers the value it started with and stops once the
// count differs. So nothing has to be reset, and a cancel does not touch loads started after it.
std::atomic<unsigned> g_cancel{0};
_3mfParser::Limits g_defaultLimits;

std::string programFolder()
{
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the length it returns.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

bool isProgram(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

void _3mfParser::setReaderPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_readerMutex);
    g_readerPath = path;
}

// A path set by setReaderPath is returned as it stands; otherwise the first candidate that may be
// executed is taken. The lock covers the copy of the set path and is released before the file
// system is asked.
std::string _3mfParser::readerPath()
{
    {
        std::lock_guard<std::mutex> lock(g_readerMutex);
        if (!g_readerPath.empty())
            return g_readerPath;
    }
    const std::string folder = programFolder();
    const std::string name = "/bvthreemf-reader";
    for (const std::string& candidate : {folder + name, folder + "/engine" + name, folder + "/../bin" + name})
        if (isProgram(candidate))
            return candidate;
    // With no candidate found the caller still gets the path beside the program, so a failed start
    // has a name to show.
    return folder + name;
}

void _3mfParser::setDefaultLimits(const Limits& limits)
{
    std::lock_guard<std::mutex> lock(g_readerMutex);
    g_defaultLimits = limits;
}

_3mfParser::Limits _3mfParser::defaultLimits()
{
    std::lock_guard<std::mutex> lock(g_readerMutex);
    return g_defaultLimits;
}

void _3mfParser::cancelRunningLoads() { ++g_cancel; }

// Runs the reader, judges each mesh once, then appends one model per placement. Returns the
// reader's code when it is not 0, 3 when the list ends up empty, else 0; a stopped or failed
// reader comes out as ReaderFailure.
int _3mfParser::loadModels(std::vector<std::shared_ptr<MeshModel>>& models, const std::string& path,
                           void (*progress)(int percent, void* user), void* user)
{
    m_leftOut = 0;
    m_stop = ReaderStop::None;
    // The size found here sets the reader's time budget, and a folder or pipe is refused before a
    // process is started.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("3MF package cannot be opened: " + path);

    threemf::ReaderRun run;
    run.program = readerPath();
    run.package = path;
    run.limits = m_limits;
    run.budgetSeconds = budgetSeconds(static_cast<uint64_t>(st.st_size), m_limits);
    run.progress = progress;
    run.user = user;
    run.cancel = &g_cancel;
    run.cancelAt = g_cancel.load();
    threemf::WireResult read;
    try {
        read = threemf::runReader(run);
    } catch (const threemf::ReaderFailure& e) {
        // Kept before the exception goes on, because ModelManagerImpl asks the parser for the stop
        // after it has caught it.
        m_stop = e.stop();
        throw;
    }
    for (const std::string& target : read.dropped)
        std::printf("3MF relationship to a missing part dropped: %s\n", target.c_str());
    m_leftOut = read.leftOut.size();
    if (read.code != 0)
        return read.code;

    // A cancel that comes after the reader ended still leaves the caller's
    // list as it was: checked before each mesh's work and before the list
    // grows.
    const auto cancelled = [&] {
        if (g_cancel.load() == run.cancelAt)
            return;
        m_stop = ReaderStop::Cancelled;
        throw threemf::ReaderFailure(ReaderStop::Cancelled, "3MF load cancelled");
    };
    // Every placement of one object shares its mesh (and its verdict).
    std::vector<bool> closed(read.meshes.size());
    for (size_t i = 0; i < read.meshes.size(); ++i) {
        cancelled();
        bvmesh::Mesh& mesh = *read.meshes[i];
        mesh.generateNormal();
        mesh.updateBoundingBox();
        closed[i] = isClosedAndOriented(mesh.indices());
    }
    cancelled();
    models.reserve(models.size() + read.placements.size());
    for (const auto& p : read.placements) {
        auto model = std::make_shared<MeshModel>(read.meshes[p.mesh]);
        model->setError(!closed[p.mesh]);
        model->setInitMatrix(p.matrix);
        models.push_back(model);
    }
    if (progress)
        progress(100, user);
    return models.empty() ? 3 : 0;
}

bool _3mfParser::isClosedAndOriented(const std::vector<uint32_t>& indices)
{
    if (indices.empty() || indices.size() % 3 != 0)
        return false;
    // Vertex numbers far beyond the corners' count (a stray large index)
    // are taken by their rank among the numbers used, so that they cost no
    // memory; the common mesh is paired as it is.
    const uint32_t largest = *std::max_element(indices.begin(), indices.end());
    // A tetrahedron has 12 corners and largest index 3, so it is paired directly with 4 vertices.
    // Corners 0, 1, 4000000000 are not: their ranks 0, 1, 2 are paired with 3 vertices.
    if (largest < indices.size())
        return bvmesh::closedAndOriented(indices, size_t(largest) + 1);
    std::vector<uint32_t> named(indices);
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    std::vector<uint32_t> ranked(indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        ranked[i] = static_cast<uint32_t>(std::lower_bound(named.begin(), named.end(), indices[i]) - named.begin());
    return bvmesh::closedAndOriented(ranked, named.size());
}

// Returns 1 for another library version, 2 when no model can be created and 3 when the file cannot
// be opened or written; failures inside the library leave through check as exceptions. Entries
// without triangles or vertices are passed over.
int _3mfParser::saveModels(const MeshList& meshes, const std::string& path)
{
    if (!checkInterface())
        return 1;
    Handle model;
    if (lib3mf_createmodel(model.out()) != LIB3MF_OK || !model.get()) {
        std::printf("lib3mf create model fail\n");
        return 2;
    }
    check(lib3mf_model_setunit(model.get(), 1), model.get(), "model_setunit");
    for (const auto& entry : meshes) {
        const auto& mesh = entry.first;
        if (!mesh || mesh->faceCount() == 0 || mesh->vertices().empty())
            continue;
        const bvmesh::Matrix4& m = entry.second;
        // A mirroring (or projective) placement is baked in, so the stored
        // object is outward-facing on its own.
        const bool bake = !isAffine(m) || determinant3(m) < 0.0f;
        // The corner order is turned for an affine mirror; a projective placement is baked with
        // its corners as stored.
        const bool reverse = isAffine(m) && determinant3(m) < 0.0f;
        const auto& source = mesh->vertices();
        std::vector<MODELMESHVERTEX> vertices(source.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            const bvmesh::Vector3 p = bake ? m * source[i] : source[i];
            vertices[i].m_fPosition[0] = p.x;
            vertices[i].m_fPosition[1] = p.y;
            vertices[i].m_fPosition[2] = p.z;
        }
        const auto& idx = mesh->indices();
        std::vector<MODELMESHTRIANGLE> triangles(idx.size() / 3);
        for (size_t f = 0; f < triangles.size(); ++f) {
            // Checked before the mesh object is added, so the library is not handed a corner that
            // points past the vertex array.
            if (idx[3 * f] >= vertices.size() || idx[3 * f + 1] >= vertices.size() || idx[3 * f + 2] >= vertices.size())
                throw std::runtime_error("mesh index beyond its vertices");
            triangles[f].m_nIndices[0] = idx[3 * f];
            triangles[f].m_nIndices[1] = reverse ? idx[3 * f + 2] : idx[3 * f + 1];
            triangles[f].m_nIndices[2] = reverse ? idx[3 * f + 1] : idx[3 * f + 2];
        }
        Handle object;
        check(lib3mf_model_addmeshobject(model.get(), object.out()), model.get(), "model_addmeshobject");
        check(lib3mf_meshobject_setgeometry(object.get(), vertices.data(), static_cast<DWORD>(vertices.size()),
                                            triangles.data(), static_cast<DWORD>(triangles.size())),
              object.get(), "meshobject_setgeometry");
        check(lib3mf_object_setnameutf8(object.get(), mesh->name().c_str()), object.get(), "object_setname");
        // Baked vertices already stand where they belong; giving the item the placement as well
        // would apply it twice.
        MODELTRANSFORM t = toTransform(bake ? bvmesh::Matrix4::identity : m);
        Handle item;
        check(lib3mf_model_addbuilditem(model.get(), object.get(), &t, item.out()), model.get(),
              "model_addbuilditem");
    }
    Handle writer;
    check(lib3mf_model_querywriter(model.get(), "3mf", writer.out()), model.get(), "model_querywriter");
    PackageSink sink;
    // Opened, and so truncated, after the model is complete: a mesh refused above leaves an
    // existing file untouched.
    sink.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (sink.fd < 0) {
        std::printf("Cannot write the 3MF file %s: %s\n", path.c_str(), std::strerror(errno));
        return 3;
    }
    // The result is held back until the descriptor is closed, as check may throw and would leave
    // it open.
    const LIB3MFRESULT written = lib3mf_writer_writetocallback(
        writer.get(), reinterpret_cast<void*>(&writePackageBytes), reinterpret_cast<void*>(&seekPackage), &sink);
    // close can report a write error that was put off; an earlier error of the sink is kept before
    // it.
    if (close(sink.fd) != 0 && sink.error == 0)
        sink.error = errno;
    // Looked at before the library's own result, which cannot know of the failure since the
    // callbacks answered success.
    if (sink.error != 0) {
        std::printf("Cannot write the 3MF file %s: %s\n", path.c_str(), std::strerror(sink.error));
        // printf may have changed errno, and write3mf reads it after a return of 3.
        errno = sink.error;
        return 3;
    }
    check(written, writer.get(), "writer_writetocallback");
    return 0;
}

}  // namespace graph
