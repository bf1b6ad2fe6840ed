#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// Reader and writer of the vertex and face lines of Wavefront OBJ text files.
// Everything else of the format is passed over on reading and never written.
class ObjParser {
public:
    explicit ObjParser(void* user);

    // 0 on success, -1 on failure (message on standard output, and in
    // error()). Appends to the lists of the given mesh. Lines may be of any
    // length (a UTF-8 byte order mark before the first is passed over); a
    // statement that cannot be read refuses the file, naming its line, so a
    // numbering is never shifted nor a face dropped unseen. A file whose
    // faces make more triangles than one model may have (kMaxModelTriangles)
    // is refused before anything is allocated for it.
    int loadMesh(const std::string& path, Mesh& mesh, ProgressCallback progress);
    int saveMesh(const std::string& path, const MeshList& meshes, ProgressCallback progress);
    // Why the last load failed ("line 12: a vertex needs three numbers"),
    // empty after a success.
    const std::string& error() const { return m_error; }

private:
    static bool checkFileType(const std::string& path);
    static bool openStream(std::fstream& stream, const std::string& path, bool write);
    // Counts statements, vertex statements and the triangles of the face
    // statements, with the same tokenizer the reading uses, and stops once
    // the triangles pass the model limit, with progress by the bytes counted;
    // false on a read error of the stream.
    static bool getStatCount(std::fstream& stream, size_t& statements, size_t& vertices, size_t& faces,
                             ProgressCounter& counter);
    // Appends the vertex of a vertex statement; false when its first three
    // tokens after the letter are not all numbers.
    static bool insertVertex(std::vector<Vector3>& vertices, const std::string& statement);
    enum class FaceError { None, NoVertex, NotANumber, TooFewCorners };
    // Appends the triangles of a face statement, or nothing when it is bad.
    // Negative numbers count back from the `readSoFar` vertices before the
    // face; positive ones are checked by the caller against the file's
    // vertices once all are read, through `highest` (the largest 0-based
    // vertex the face names). `base` is added to every index.
    FaceError insertIndex(std::vector<uint32_t>& indices, const std::string& statement, size_t readSoFar,
                          size_t base, long long& highest);
    static void generateNormals(std::vector<Vector3>& normals, const std::vector<Vector3>& vertices,
                                const std::vector<uint32_t>& indices);
    static uint64_t getInsertLines(const MeshList& meshes);
    int fail(const std::string& path, size_t line, const std::string& what);

    std::vector<long long> m_corners;
    std::string m_error;
    void* m_user;
};

}  // namespace bvmesh
