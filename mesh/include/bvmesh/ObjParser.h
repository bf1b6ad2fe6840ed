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

    // 0 on success, -1 on failure (message on standard output). Appends to the
    // lists of the given mesh.
    int loadMesh(const std::string& path, Mesh& mesh, ProgressCallback progress);
    int saveMesh(const std::string& path, const MeshList& meshes, ProgressCallback progress);

private:
    static bool checkFileType(const std::string& path);
    static bool openStream(std::fstream& stream, const std::string& path, bool write);
    static void getStatCount(std::fstream& stream, size_t& lines, size_t& vertices, size_t& faces);
    static void insertVertex(std::vector<Vector3>& vertices, const char* text);
    enum class FaceError { None, NoVertex, TooFewCorners };
    // Appends the face's triangles, or nothing when a number names no vertex
    // of the file or the face has fewer than three corners.
    // Positive numbers are checked against the file's `vertexCount`, negative
    // ones count back from the `readSoFar` vertices before the face line;
    // `base` is added to every index.
    static FaceError insertIndex(std::vector<uint32_t>& indices, const char* text, size_t vertexCount,
                            size_t readSoFar, size_t base);
    static void generateNormals(std::vector<Vector3>& normals, const std::vector<Vector3>& vertices,
                                const std::vector<uint32_t>& indices);
    static uint64_t getInsertLines(const MeshList& meshes);

    void* m_user;
};

}  // namespace bvmesh
