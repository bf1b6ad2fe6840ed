#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"
#include "bvmesh/SlcParser.h"

namespace bvmesh {

// What a successful load noticed about its file. The STL reader fills the
// counts; the other readers leave them 0.
struct MeshLoadReport {
    uint64_t announcedTriangles = 0;  // the binary count, or the ASCII facet lines
    uint64_t readTriangles = 0;
    // Why a failed load refused its file, in the reader's words ("the file
    // says it holds 0 triangles"); empty after a success or when the reader
    // gave no reason.
    std::string failure;
    bool isCutShort() const { return readTriangles < announcedTriangles; }
};

// The one entry for reading and writing mesh and contour files: the reader or
// writer is chosen by the lower-case extension of the path ("stl", "obj",
// "bvm", "slc").
class MeshLoader {
public:
    // A new mesh named after the path; empty on failure or an unknown
    // extension. Vertices no face uses are left out (dropUnusedVertices).
    // The report is filled after a success and, with the failure, after a
    // failure.
    static std::shared_ptr<Mesh> loadMesh(const std::string& path, ProgressCallback progress,
                                          void* user, MeshLoadReport* report = nullptr);
    // Removes the vertices no index names: a vertex that belongs to no face is
    // not part of the model, and a stray one (a bad number, a point far away)
    // would otherwise decide the model's box and every check of its
    // coordinates. The other vertices keep their order, the indices are
    // renumbered, the faces and their normals stay. The box is not updated.
    // Returns how many were removed; a mesh with an index past its vertices
    // is left as it is.
    static size_t dropUnusedVertices(Mesh& mesh);
    // A reader that refuses its file says why here, on the loading thread,
    // beside the line it prints; loadMesh hands the last words on in its
    // report. Returns -1, the readers' failure code.
    static int refuse(const std::string& why);
    // The words of a refusal for a file of more triangles than one model may
    // have (kMaxModelTriangles), the same for every reader.
    static std::string tooManyTriangles();
    // Why a mesh read from a model file cannot become a model, or null: it
    // has no triangle with finite corners and a finite, non-zero area ("no
    // valid triangle"), or it fails nonFiniteReason. Judges the vertices
    // faces use through the box: call after dropUnusedVertices and with the
    // box updated. Indices must be in range.
    static const char* unusableReason(const Mesh& mesh);
    // The finite-number part of unusableReason, for meshes a file keeps
    // beside its models (a project's mesh blocks): a face uses a corner that
    // is not a finite number ("a corner is not finite"), or the box's
    // corners, sides or volume are not finite numbers ("box is not finite").
    // A mesh without faces passes.
    static const char* nonFiniteReason(const Mesh& mesh);
    // 0 on success (an empty list writes nothing), -1 on failure. The binary
    // flag applies to STL only.
    static int saveMesh(const std::string& path, const MeshList& meshes, bool binary,
                        ProgressCallback progress, void* user);
    static std::shared_ptr<slc_data_t> loadSlcModel(const std::string& path,
                                                    ProgressCallback progress, void* user);
    // slcData must not be empty.
    static int saveSlcModel(const std::shared_ptr<slc_data_t>& slcData, const std::string& path,
                            const Matrix4& matrix, ProgressCallback progress, void* user);
};

}  // namespace bvmesh
