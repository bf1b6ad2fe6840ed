/*
 * Runs boolean operations on meshes through a module that is loaded at run time. init() has to
 * succeed before an object is constructed, because the constructor asks the module for its
 * processor. addMesh() then hands over each operand, doBoolean() computes, and getMesh() copies
 * the result back into a Mesh. The module handle and entry points are static and shared by all
 * objects, while the processor belongs to one object. Loading errors are kept in s_initError,
 * those of an object in m_lastError.
 */
#include "bvmesh/MeshBoolean.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "bvmesh/BooleanModuleApi.h"
#include "bvmesh/Mesh.h"

namespace bvmesh {

// Doubles as the "loaded" flag: the three entry points below are non-null whenever it is, so
// methods test only the handle before calling them.
void* MeshBoolean::s_hModule = nullptr;
void (*MeshBoolean::s_iv3dInit)() = nullptr;
ivbool3d::ProcessorImp* (*MeshBoolean::s_iv3dCreate)() = nullptr;
void (*MeshBoolean::s_iv3dDone)() = nullptr;

namespace {

// Optional entry point; a module without it still works.
ivGetLastErrorFn s_ivLastError = nullptr;
std::string s_initError;

// An absolute path without "." or ".." segments and without empty segments:
// the loader then opens exactly this file and searches nowhere else.
bool isNormalisedAbsolute(const std::string& path)
{
    if (path.size() < 2 || path[0] != '/') {
        return false;
    }
    size_t start = 1;
    // The <= gives one more turn when start equals the length, which catches a trailing slash:
    // "/a/" yields starts 1 and 3, and the empty segment at 3 is refused. "/a/b" yields 1, 3 and 5
    // and passes.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

template <typename Fn>
Fn lookUp(void* module, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(module, name));
}

}  // namespace

bool MeshBoolean::init(const std::string& path)
{
    // A second call keeps the module already loaded, whatever path it names; switching modules
    // takes an uninit() first.
    if (s_hModule) {
        return true;
    }
    if (!isNormalisedAbsolute(path)) {
        s_initError = "boolean module path is not an absolute, normalised path: \"" + path + "\"";
        return false;
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted, while a directory is
    // refused before the loader sees it.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        s_initError = "boolean module not found: " + path;
        return false;
    }
    // RTLD_NOW resolves undefined functions during the load, so a missing dependency fails here
    // and not in the middle of an operation. RTLD_LOCAL keeps the module's symbols out of the
    // lookup of libraries loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror() clears its message once read and may return null, so it is called a single
        // time and tested.
        const char* why = dlerror();
        s_initError = "cannot load boolean module " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    const auto initFn = lookUp<iv3dInitFn>(module, ivbool3d::kInitName);
    const auto createFn = lookUp<ivCreateBooleanFn>(module, ivbool3d::kCreateName);
    const auto doneFn = lookUp<iv3dDoneFn>(module, ivbool3d::kDoneName);
    if (!initFn || !createFn || !doneFn) {
        const char* missing = !initFn ? ivbool3d::kInitName
                              : !createFn ? ivbool3d::kCreateName
                                          : ivbool3d::kDoneName;
        dlclose(module);
        s_initError = "boolean module " + path + " lacks the entry point " + missing;
        return false;
    }
    // The statics are set only after the three required entry points are found, so a failed init()
    // leaves isValid() false.
    s_hModule = module;
    s_iv3dInit = initFn;
    s_iv3dCreate = createFn;
    s_iv3dDone = doneFn;
    s_ivLastError = lookUp<ivGetLastErrorFn>(module, ivbool3d::kLastErrorName);
    s_initError.clear();
    s_iv3dInit();
    return true;
}

void MeshBoolean::uninit()
{
    if (!s_hModule) {
        return;
    }
    // The module's own shutdown has to run before dlclose() unmaps its code. Objects should be
    // destroyed before this point, since their destructor skips Destroy() once the handle is null.
    s_iv3dDone();
    dlclose(s_hModule);
    s_hModule = nullptr;
    s_iv3dInit = nullptr;
    s_iv3dCreate = nullptr;
    s_iv3dDone = nullptr;
    s_ivLastError = nullptr;
}

bool MeshBoolean::isValid() { return s_hModule != nullptr; }

std::string MeshBoolean::initError() { return s_initError; }

MeshBoolean::MeshBoolean()
{
    if (!s_hModule) {
        m_lastError = "boolean module is not loaded";
        return;
    }
    m_proc = s_iv3dCreate();
    if (!m_proc) {
        m_lastError = "boolean module gave no processor";
    }
}

MeshBoolean::~MeshBoolean()
{
    // A processor outliving the module cannot be released: its code is gone.
    if (m_proc && s_hModule) {
        m_proc->Destroy();
    }
}

// Always returns false, so a caller can store the message and leave in one statement.
bool MeshBoolean::fail(const std::string& message)
{
    m_lastError = message;
    return false;
}

// Checks the operand completely before AddSource(), so a null, oversized or badly indexed mesh
// adds nothing to the processor.
bool MeshBoolean::addMesh(const std::pair<std::shared_ptr<Mesh>, Matrix4>& mesh, BooleanChannel channel)
{
    if (!s_hModule || !m_proc) {
        return fail("boolean module is not loaded");
    }
    const Mesh* source = mesh.first.get();
    if (!source) {
        return fail("no mesh given for operand " + std::to_string(channel));
    }
    const std::vector<Vector3>& vertices = source->vertices();
    const std::vector<uint32_t>& indices = source->indices();
    if (vertices.size() > std::numeric_limits<uint32_t>::max() ||
        indices.size() / 3 > std::numeric_limits<uint32_t>::max()) {
        return fail("operand " + std::to_string(channel) + " is too large for the boolean module");
    }
    // The module trusts the indices it is given.
    if (!source->indicesInRange()) {
        return fail("operand " + std::to_string(channel) + " has vertex indices out of range");
    }
    // The channel is passed on as a plain number, so the values of BooleanChannel must agree with
    // what the module expects.
    ivbool3d::Object* object = m_proc->AddSource(static_cast<int>(channel), nullptr);
    if (!object) {
        return fail("boolean module gave no source object for operand " + std::to_string(channel));
    }

    // Points are transformed here, so operands with different matrices reach the module in one
    // common space; the source mesh is not changed.
    const Matrix4& matrix = mesh.second;
    std::vector<ivbool3d::Point3f> points;
    points.reserve(vertices.size());
    for (const Vector3& v : vertices) {
        const Vector3 p = matrix * v;
        points.push_back({p.x, p.y, p.z});
    }
    // Integer division drops an incomplete last triangle: 7 indices give 2 faces.
    const uint32_t faces = static_cast<uint32_t>(indices.size() / 3);
    if (!object->SetPoints(points.data(), static_cast<uint32_t>(points.size())) ||
        !object->SetNumFaces(faces)) {
        return fail("boolean module refused the points of operand " + std::to_string(channel));
    }
    for (uint32_t i = 0; i < faces; ++i) {
        // The widening to size_t keeps the offset from wrapping in 32 bits: 3 * 1431655766 would
        // come out as 2.
        if (!object->NewFace(3, &indices[3 * static_cast<size_t>(i)])) {
            return fail("boolean module refused face " + std::to_string(i) + " of operand " +
                        std::to_string(channel));
        }
    }
    return true;
}

bool MeshBoolean::doBoolean(BooleanMode mode)
{
    if (!s_hModule || !m_proc) {
        return fail("boolean module is not loaded");
    }
    // Success clears m_lastError, so a message left by an earlier failure does not outlive a good
    // run.
    if (m_proc->Process(static_cast<ivbool3d::boolean_mode>(mode), ivbool3d::PROCESS_REDUCE)) {
        m_lastError.clear();
        return true;
    }
    // The module's own text is preferred; without that entry point, or with a null or empty text,
    // the generic message below is used.
    const char* why = s_ivLastError ? s_ivLastError(m_proc) : nullptr;
    if (why && *why) {
        return fail(why);
    }
    return fail("boolean operation " + std::to_string(mode) + " produced no result");
}

bool MeshBoolean::getMesh(std::shared_ptr<Mesh>& out)
{
    if (!s_hModule || !m_proc) {
        return fail("boolean module is not loaded");
    }
    ivbool3d::Object* result = m_proc->GetResult();
    if (!result) {
        return fail("boolean module has no result");
    }
    uint32_t pointCount = 0;
    const ivbool3d::Point3f* points = result->GetPoints(&pointCount);
    // A null pointer is accepted with a count of zero, so an empty result gives an empty mesh and
    // true, not an error.
    if (pointCount > 0 && !points) {
        return fail("boolean result has no points");
    }
    // Everything is read into local arrays first, so a refused result leaves
    // `out` untouched.
    std::vector<Vector3> vertices;
    vertices.reserve(pointCount);
    for (uint32_t i = 0; i < pointCount; ++i) {
        vertices.emplace_back(points[i].x, points[i].y, points[i].z);
    }
    const uint32_t faceCount = result->GetNumFaces();
    std::vector<uint32_t> indices;
    indices.reserve(3 * static_cast<size_t>(faceCount));
    for (uint32_t i = 0; i < faceCount; ++i) {
        ivbool3d::Face face{nullptr, 0};
        if (!result->GetFace(i, &face)) {
            return fail("boolean result face " + std::to_string(i) + " cannot be read");
        }
        // The mesh holds triangles only; other polygons would be misread as
        // runs of triangles.
        if (face.numIndices != 3 || !face.indices) {
            return fail("boolean result face " + std::to_string(i) + " has " +
                        std::to_string(face.numIndices) + " corners, not 3");
        }
        for (uint32_t c = 0; c < 3; ++c) {
            // Checked before the index is stored, because generateNormal() and later users look up
            // vertices by it. With 8 points, 7 is the highest index accepted.
            if (face.indices[c] >= pointCount) {
                return fail("boolean result face " + std::to_string(i) + " names point " +
                            std::to_string(face.indices[c]) + " of " + std::to_string(pointCount));
            }
            indices.push_back(face.indices[c]);
        }
    }
    // A mesh passed in is refilled in place, so others sharing the pointer see the new geometry; a
    // null one is created only now that the result is complete.
    if (!out) {
        out = std::make_shared<Mesh>();
    }
    out->vertices().swap(vertices);
    out->indices().swap(indices);
    // Normals and box are derived from the geometry, so both calls must follow the swaps.
    out->generateNormal();
    out->updateBoundingBox();
    return true;
}

void MeshBoolean::reset()
{
    if (s_hModule && m_proc) {
        m_proc->Reset();
    }
}

}  // namespace bvmesh
