#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// Reader and writer of STL files, binary and ASCII. Reading merges coinciding
// vertices into one indexed list and recomputes the face normals; writing bakes
// each placement into the vertices. One object serves one load or one save.
class STLParser {
public:
    explicit STLParser(void* user);
    ~STLParser();

    STLParser(const STLParser&) = delete;
    STLParser& operator=(const STLParser&) = delete;

    // 0 on success, -1 on failure (message on standard output, and the
    // reason through MeshLoader::refuse). ASCII files are read by their
    // grammar (AsciiStlReader); a file of more triangles than one model may
    // have (kMaxModelTriangles) is refused before anything is allocated.
    int loadMesh(Mesh& mesh, const std::string& path, ProgressCallback progress);
    // After a load: the triangles the file announces (the binary count, or
    // the ASCII facet lines) and the whole triangles read. Fewer read than
    // announced means the file was cut short.
    uint64_t announcedTriangles() const { return m_announced; }
    uint64_t readTriangles() const { return m_read; }
    // Writes all meshes of the list into one file. An empty list writes nothing
    // and succeeds.
    int saveMesh(const std::string& path, const MeshList& meshes, bool binary,
                 ProgressCallback progress);

    // Merge key of a vertex: each coordinate in units of 1e-8 mm, shifted by half
    // a unit, so coordinates that round to the same unit share one vertex.
    struct _Vertex3 {
        int64_t x;
        int64_t y;
        int64_t z;
        explicit _Vertex3(const Vector3& v);
        bool operator==(const _Vertex3& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct HashFunc {
        size_t operator()(const _Vertex3& v) const;
    };
    // Open-addressed table from merge key to vertex id (no node per vertex).
    class VertexTable;

private:
    bool isSTLFile(const std::string& path) const;
    bool isBinary(const std::string& path);
    bool openStream(const std::string& path, bool binary, bool write);
    int loadAsciiMesh(Mesh& mesh, ProgressCallback progress);
    int loadBinaryMesh(Mesh& mesh, ProgressCallback progress);
    // The facet lines of the ASCII file, counted as far as one past the
    // model limit, with progress by the bytes counted; false on a read error.
    bool getAsciiFacetNumber(uint64_t& facets, ProgressCounter& counter);
    static void insertVertex(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices,
                             VertexTable& table, const Vector3& vertex);
    static void generateNormals(std::vector<Vector3>& normals, const std::vector<Vector3>& vertices,
                                const std::vector<uint32_t>& indices);
    int writeAsciiMesh(const MeshList& meshes, ProgressCallback progress);
    int writeBinaryMesh(const MeshList& meshes, ProgressCallback progress);
    static void transformVertex(std::vector<Vector3>& out, const std::vector<Vector3>& vertices,
                                const Matrix4& matrix);
    void closeStream();

    std::fstream m_stream;
    void* m_user;
    uint64_t m_announced = 0;
    uint64_t m_read = 0;
};

}  // namespace bvmesh
