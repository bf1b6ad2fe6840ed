#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "graph/Types.h"

namespace graph {

// The one place that talks to the 3MF library (lib3mf 1.8.1 through its C
// interface). Reads every mesh object that a file's build reaches, through
// component assemblies too, into mesh models with their placements, and
// writes mesh lists as one object and one build item per entry.
//
// Every failure of the library (a missing file, a damaged package, a failing
// call) is thrown as std::runtime_error carrying lib3mf's error code and
// text; the model manager catches it. One parser serves one load or save.
class _3mfParser {
public:
    // What one build may instantiate once its components are expanded: mesh
    // objects, and the triangles of all mesh instances, counted on what the
    // library read. And what the package's zip entries may inflate to, bounded
    // before the library opens it: each entry, all entries together, and
    // each entry of more than 1 MiB against its stored size. A file beyond
    // any is refused, so a small file of nested components cannot build
    // millions of models and a small package cannot make the library hold
    // gigabytes.
    struct Limits {
        uint64_t objects = 100000;
        uint64_t triangles = 10000000;
        uint64_t entryBytes = uint64_t(256) << 20;
        uint64_t packageBytes = uint64_t(384) << 20;
        uint64_t ratio = 100;
        // Objects and component references the model parts define, built or
        // not.
        uint64_t definitions = 100000;
    };

    _3mfParser() = default;
    explicit _3mfParser(const Limits& limits) : m_limits(limits) {}
    ~_3mfParser();
    _3mfParser(const _3mfParser&) = delete;
    _3mfParser& operator=(const _3mfParser&) = delete;

    // Appends one model per mesh object with triangles reached from the build
    // items; a mesh object without any is left out and counted. 0: at least
    // one model; 1: the library is not the version this adapter was written
    // for; 2: no model object could be created; 3: the file holds no mesh
    // with triangles that the build reaches. A build beyond the limits throws.
    int loadModels(std::vector<std::shared_ptr<MeshModel>>& models, const std::string& path);
    // Mesh objects without triangles that the last load left out, each
    // counted once however often the build places it.
    uint64_t leftOutObjects() const { return m_leftOut.size(); }
    // Writes the meshes in millimetres, each with its matrix as the build
    // item's transform. Entries without triangles are skipped; a mirroring
    // matrix is baked into the vertices with the winding reversed, so every
    // stored object is outward-facing on its own. 0 written, 1 wrong library
    // version, 2 no model object.
    int saveModels(const MeshList& meshes, const std::string& path);

    // Millimetres per file unit for lib3mf's unit code; 0 when the unit needs
    // no scaling (millimetres, unknown codes).
    static float unitFactor(uint32_t unit);

    // The version test: prints the library's version, true when it is the one
    // this adapter was written for.
    static bool checkInterface();

    // True when every edge of the index triples is shared by exactly two
    // triangles that run along it in opposite directions: the rule the 3MF
    // library applies to mesh objects, computed here on the arrays already
    // read because the library's own test takes as long as the whole read.
    static bool isClosedAndOriented(const std::vector<uint32_t>& indices);
    // Offered, with no caller.
    static bool isManifoldAndOriented(const bvmesh::Mesh&, bool&) { return false; }

private:
    // Refuses a build beyond the limits, counted on the library's objects.
    void checkBuild(void* model) const;
    void parseObject(void* object, const bvmesh::Matrix4& matrix, int depth,
                     std::vector<std::shared_ptr<MeshModel>>& models);
    // The object's mesh and whether it is closed and consistently oriented.
    const std::pair<std::shared_ptr<bvmesh::Mesh>, bool>& parseMeshObject(void* meshObject);

    // Meshes by the 3MF resource id, so every model reaching one object
    // shares one mesh (and its verdict).
    std::unordered_map<uint32_t, std::pair<std::shared_ptr<bvmesh::Mesh>, bool>> m_meshCache;
    Limits m_limits;
    std::unordered_set<uint32_t> m_leftOut;
};

}  // namespace graph
