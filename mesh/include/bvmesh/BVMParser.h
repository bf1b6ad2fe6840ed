#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"

namespace bvmesh {

// Header of a bvm file: magic, vertex count, index count (24 bytes, little-endian).
struct BVMHeader {
    char magic[16];
    uint32_t vertexCount;
    uint32_t indexCount;
};

// Reader and writer of the bvm mesh file: a 24-byte header, then the float
// vertex block and the 32-bit index block. A list of meshes is stored as one
// merged mesh with the placements baked in.
class BVMParser {
public:
    // Vertices and indices are moved in chunks of this many elements.
    static constexpr size_t readWriteSize = 500;

    BVMParser();
    ~BVMParser();

    BVMParser(const BVMParser&) = delete;
    BVMParser& operator=(const BVMParser&) = delete;

    // 0 on success, -1 on failure (message on standard output).
    int load(Mesh& mesh, const std::string& path, ProgressCallback progress, void* user);
    int save(const std::string& path, const MeshList& meshes, ProgressCallback progress, void* user);

    static size_t readWriteTimes(size_t n) { return (n + readWriteSize - 1) / readWriteSize; }
    static int calcPercent(double done, double total);

private:
    static bool isValidFile(const std::string& path);
    bool makeHeader(BVMHeader& header, const MeshList& meshes);
    static void transformVertex(std::vector<Vector3>& out, const std::vector<Vector3>& vertices,
                                const Matrix4& matrix);
    static void generateNormal(Mesh& mesh);

    std::fstream m_fileStream;
};

}  // namespace bvmesh
