/*
 * Picks a reader or writer by file extension and hands back either a complete result or a failure.
 * Loading runs the chosen parser, discards the mesh on a nonzero result, then drops unreferenced
 * vertices and updates the bounding box. Failure text travels through a per-thread string, cleared
 * at the start of each mesh load and copied into the caller's report when a parser fails. Separate
 * checks judge whether a mesh has usable geometry, and slice data has its own load and save pair.
 */
#include "bvmesh/MeshLoader.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bvmesh/BVMParser.h"
#include "bvmesh/MeshLimits.h"
#include "bvmesh/ObjParser.h"
#include "bvmesh/STLParser.h"

namespace bvmesh {

namespace {

// The reason of the load running on this thread; every load has its thread
// to itself while it reads.
thread_local std::string t_failure;

}  // namespace

// Stores the reason and returns -1, so a caller can record a failure and return it in one
// statement.
int MeshLoader::refuse(const std::string& why) {
    t_failure = why;
    return -1;
}

std::string MeshLoader::tooManyTriangles() {
    return "the file holds more than " + std::to_string(kMaxModelTriangles) + " triangles";
}

std::shared_ptr<Mesh> MeshLoader::loadMesh(const std::string& path, ProgressCallback progress,
                                           void* user, MeshLoadReport* report) {
    const std::string ext = MeshUtils::getFileExt(path);
    std::shared_ptr<Mesh> mesh;
    int result = -1;
    // Filled in by the STL branch alone; the other formats report the default values.
    MeshLoadReport found;
    // Without this, a failure that records no reason would show the one left by an earlier load on
    // the same thread.
    t_failure.clear();
    if (ext == "stl") {
        mesh = std::make_shared<Mesh>(path);
        STLParser parser(user);
        result = parser.loadMesh(*mesh, path, progress);
        found.announcedTriangles = parser.announcedTriangles();
        found.readTriangles = parser.readTriangles();
    } else if (ext == "obj") {
        mesh = std::make_shared<Mesh>(path);
        ObjParser parser(user);
        result = parser.loadMesh(path, *mesh, progress);
        if (result != 0) {
            // The reason is copied to where the shared failure path below reads it; the -1 is
            // ignored because result is already nonzero.
            refuse(parser.error());
        }
    } else if (ext == "bvm") {
        mesh = std::make_shared<Mesh>(path);
        BVMParser parser;
        result = parser.load(*mesh, path, progress, user);
    } else {
        return nullptr;
    }
    // A failed reader may have left the mesh half filled: never hand it out.
    if (result != 0) {
        if (report) {
            *report = MeshLoadReport();
            report->failure = t_failure;
        }
        return nullptr;
    }
    // Must come before the box update, so that the box is computed for the mesh as it is handed
    // out.
    dropUnusedVertices(*mesh);
    mesh->updateBoundingBox();
    if (report) {
        *report = found;
    }
    return mesh;
}

// Compacts the vertex list in place and returns how many vertices went. With five vertices and
// indices 0, 2, 4, the kept ones move to 0, 1, 2, the indices become 0, 1, 2 and the result is 2.
// Out-of-range indices leave the mesh untouched, since they could not be used to address the
// table.
size_t MeshLoader::dropUnusedVertices(Mesh& mesh) {
    std::vector<Vector3>& vertices = mesh.vertices();
    std::vector<uint32_t>& indices = mesh.indices();
    if (!mesh.indicesInRange()) {
        return 0;
    }
    const uint32_t kUnused = UINT32_MAX;
    std::vector<uint32_t> renumber(vertices.size(), kUnused);
    for (uint32_t index : indices) {
        renumber[index] = 0;
    }
    uint32_t kept = 0;
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (renumber[i] == kUnused) {
            continue;
        }
        renumber[i] = kept;
        // kept never exceeds i, so this overwrites no vertex that is still to be read.
        vertices[kept++] = vertices[i];
    }
    const size_t dropped = vertices.size() - kept;
    if (dropped == 0) {
        return 0;
    }
    vertices.resize(kept);
    vertices.shrink_to_fit();
    for (uint32_t& index : indices) {
        index = renumber[index];
    }
    return dropped;
}

namespace {

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Returns null for a usable mesh, otherwise a fixed text. Indices must already be in range, as
// they are used unchecked.
const char* MeshLoader::unusableReason(const Mesh& mesh) {
    const std::vector<Vector3>& v = mesh.vertices();
    const std::vector<uint32_t>& idx = mesh.indices();
    bool valid = false;
    // Stops at the first good triangle; t + 2 keeps an incomplete last triple from being read.
    for (size_t t = 0; t + 2 < idx.size() && !valid; t += 3) {
        const Vector3& a = v[idx[t]];
        const Vector3& b = v[idx[t + 1]];
        const Vector3& c = v[idx[t + 2]];
        if (!isFinite(a) || !isFinite(b) || !isFinite(c)) {
            continue;
        }
        const float area = (b - a).crossProduct(c - a).length();
        // This is twice the triangle's area, which is enough to tell zero or overflow from a real
        // surface.
        valid = std::isfinite(area) && area > 0.0f;
    }
    if (!valid) {
        return "no valid triangle";
    }
    return nonFiniteReason(mesh);
}

const char* MeshLoader::nonFiniteReason(const Mesh& mesh) {
    const std::vector<Vector3>& v = mesh.vertices();
    const std::vector<uint32_t>& idx = mesh.indices();
    // Null here means no objection; unusableReason has already rejected so short a list before
    // calling.
    if (idx.size() < 3) {
        return nullptr;
    }
    for (uint32_t index : idx) {
        if (!isFinite(v[index])) {
            return "a corner is not finite";
        }
    }
    const AABB& box = mesh.getAABB();
    const Vector3 size = box.getSize();
    // Finite corners can still overflow: a box with sides of 1e13 has a volume of 1e39, beyond the
    // range of float.
    if (!isFinite(box.min) || !isFinite(box.max) || !isFinite(size) ||
        !std::isfinite(size.x * size.y * size.z)) {
        return "box is not finite";
    }
    return nullptr;
}

int MeshLoader::saveMesh(const std::string& path, const MeshList& meshes, bool binary,
                         ProgressCallback progress, void* user) {
    // An empty list counts as success and writes no file, even when the path is empty too.
    if (meshes.empty()) {
        return 0;
    }
    // Nothing can be written without a file name; reporting success here would
    // make the caller believe the model was saved.
    if (path.empty()) {
        std::printf("File() Is Not STL/OBJ File!");
        return -1;
    }
    const std::string ext = MeshUtils::getFileExt(path);
    if (ext == "stl") {
        STLParser parser(user);
        return parser.saveMesh(path, meshes, binary, progress);
    }
    if (ext == "obj") {
        ObjParser parser(user);
        return parser.saveMesh(path, meshes, progress);
    }
    if (ext == "bvm") {
        BVMParser parser;
        return parser.save(path, meshes, progress, user);
    }
    std::printf("File(%s) Is Not STL/OBJ File!", path.c_str());
    return -1;
}

std::shared_ptr<slc_data_t> MeshLoader::loadSlcModel(const std::string& path,
                                                     ProgressCallback progress, void* user) {
    const std::string ext = MeshUtils::getFileExt(path);
    if (ext != "slc") {
        std::printf("Unsupport slc file ext (%s)\n", ext.c_str());
        return nullptr;
    }
    auto data = std::make_shared<slc_data_t>();
    SlcParser parser;
    // Data from a failed read is released here and not returned.
    if (parser.loadSlc(*data, path, progress, user) != 0) {
        std::printf("load slc model fail!\n");
        return nullptr;
    }
    return data;
}

int MeshLoader::saveSlcModel(const std::shared_ptr<slc_data_t>& slcData, const std::string& path,
                             const Matrix4& matrix, ProgressCallback progress, void* user) {
    // The pointer is dereferenced below, so callers must pass a non-null one; builds with NDEBUG
    // drop this check.
    assert(slcData);
    const std::string ext = MeshUtils::getFileExt(path);
    if (ext != "slc") {
        std::printf("Unsupport slc file ext (%s)\n", ext.c_str());
        return -1;
    }
    SlcParser parser;
    return parser.saveSlc(path, *slcData, matrix, progress, user);
}

}  // namespace bvmesh
