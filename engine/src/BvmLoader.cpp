/*
 * Reads a bvm file once from front to back, header, vertices, then index triples, and checks each
 * value as it arrives. Any failure throws, so a TriMesh is returned only when every coordinate
 * converted and every index read names an existing vertex.
 */
#include "BvmLoader.h"

#include <istream>
#include <stdexcept>
#include <vector>

#include "StlLoader.h"
#include "BinaryInput.h"
#include "bvcommon/VirtualFile.h"

namespace bvslicer {

namespace {

constexpr char kMagic[15] = {'#', 'K', 'e', 'l', 'v', 'a', 'r', 'i', 'n', 't', 'h', '1', '0', '0', '\0'};

} // namespace

TriMesh BvmLoader::load(const std::shared_ptr<IVirtualFile>& file)
{
    BinaryInputStream in(file, "no model file given!");
    const long long fileSize = in.fileSize();

    uint32_t vertexCount;
    uint32_t indexCount;
    readTaggedHeader(in, kMagic, "invalid bvm file header!", vertexCount, indexCount);

    // A vertex is three 4-byte floats, 12 bytes, so 1000 vertices need a file of at least 12,000.
    // The check must precede the allocation below.
    checkFits(in, vertexCount, 12, fileSize);
    std::vector<Point3i32> vertices(vertexCount);
    float xyz[3];
    for (Point3i32& v : vertices) {
        in.read(reinterpret_cast<char*>(xyz), sizeof(xyz));
        if (!StlLoader::toMicron(xyz[0], v.x) || !StlLoader::toMicron(xyz[1], v.y) ||
            !StlLoader::toMicron(xyz[2], v.z))
            throw std::runtime_error("invalid bvm coordinate!");
    }

    std::vector<tri_face_t> faces;
    // Fewer than three indices form no triangle; the mesh then has vertices but no faces.
    if (indexCount > 2) {
        // Indices left over by the division by three are not read.
        const uint32_t faceCount = indexCount / 3;
        // For 20 indices this checks and reads 6 faces, leaving 2 indices.
        checkFits(in, faceCount, 12, fileSize);
        faces.resize(faceCount);
        uint32_t idx[3];
        for (tri_face_t& f : faces) {
            in.read(reinterpret_cast<char*>(idx), sizeof(idx));
            for (int k = 0; k < 3; ++k) {
                // The slicer walks these indices unchecked.
                if (idx[k] >= vertexCount)
                    throw std::runtime_error("invalid bvm vertex index!");
                f.index[k] = static_cast<int32_t>(idx[k]);
            }
        }
    }
    file->close();
    return TriMesh(std::move(vertices), std::move(faces));
}

} // namespace bvslicer
