/*
 * Reads and writes bvm files: a fixed header, then every vertex, then every index, as raw memory.
 * Loading checks the header's counts against the file size before sizing the mesh's arrays, then
 * checks the indices and computes the normals, which the file does not hold. Saving joins a list
 * of placed meshes into one, writing through an AtomicFile so that the target is replaced only at
 * the commit. Both use the member m_fileStream, so one parser can run only one load or save at a
 * time, and each closes the stream before it finishes.
 */
#include "bvmesh/BVMParser.h"

#include "bvmesh/AtomicFile.h"
#include "bvmesh/MeshLoader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "FaceNormals.h"
#include "PlacedMesh.h"

namespace bvmesh {

// The blocks are moved straight between the file and the mesh's arrays, which
// relies on a packed Vector3 and a little-endian host.
static_assert(sizeof(Vector3) == 3 * sizeof(float), "Vector3 must be three packed floats");
// The header is read and written as one piece of memory, so a changed size would shift every block
// after it.
static_assert(sizeof(BVMHeader) == 24, "bvm header is 24 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bvm files are little-endian");

namespace {

// Copied into the header without its terminating zero.
const char kMagic[] = "#Kelvarinth100";

void report(ProgressCallback progress, void* user, int percent) {
    if (progress) {
        progress(percent, user);
    }
}

// The arrays move straight between file and memory in blocks of blockSize
// elements, so progress can be reported after every block.
template <typename T, typename Report>
bool readBlocks(std::istream& in, std::vector<T>& data, size_t blockSize, Report afterBlock) {
    // The caller has already sized the vector, and that size decides how much is read. With 2500
    // elements and a blockSize of 1000 the reads are 1000, 1000 and 500; a short read ends the
    // loop with false.
    char* bytes = reinterpret_cast<char*>(data.data());
    for (size_t done = 0; done < data.size(); done += blockSize) {
        const size_t n = std::min<size_t>(blockSize, data.size() - done);
        if (!in.read(bytes + done * sizeof(T), static_cast<std::streamsize>(n * sizeof(T)))) {
            return false;
        }
        afterBlock();
    }
    return true;
}

// Returns no result: a failed write leaves the stream's failure flag set, and save looks at it
// once, after closing.
template <typename T, typename Report>
void writeBlocks(std::ostream& out, const std::vector<T>& data, size_t blockSize, Report afterBlock) {
    const char* bytes = reinterpret_cast<const char*>(data.data());
    for (size_t done = 0; done < data.size(); done += blockSize) {
        const size_t n = std::min(blockSize, data.size() - done);
        out.write(bytes + done * sizeof(T), static_cast<std::streamsize>(n * sizeof(T)));
        afterBlock();
    }
}

}  // namespace

BVMParser::BVMParser() = default;

BVMParser::~BVMParser() {
    if (m_fileStream.is_open()) {
        m_fileStream.close();
    }
}

int BVMParser::calcPercent(double done, double total) {
    // The fraction is cut off, not rounded. One triangle makes a file of 24 + 36 + 12 = 72 bytes,
    // so the header gives 33 and the vertices, at byte 60, give 83.
    return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
}

bool BVMParser::isValidFile(const std::string& path) {
    // The length is tested first, since size() - 4 would wrap around for a shorter path. The
    // ending may be in any case.
    if (path.size() >= 4 && MeshUtils::toUpper(path.substr(path.size() - 4)) == ".BVM") {
        return true;
    }
    std::printf("File (%s) Is Not BVM!\n", path.c_str());
    return false;
}

void BVMParser::generateNormal(Mesh& mesh) {
    assert(!mesh.vertices().empty() && !mesh.indices().empty());
    computeFaceNormals(mesh.normals(), mesh.vertices(), mesh.indices());
}

// Returns 0 on success. The checks on the header come before the mesh is touched, but a failure
// after that leaves it partly filled, so its contents count only after a 0.
int BVMParser::load(Mesh& mesh, const std::string& path, ProgressCallback progress, void* user) {
    if (!isValidFile(path)) {
        std::printf("Not valid bvm file\n");
        return -1;
    }
    if (!MeshUtils::openFileStream(m_fileStream, path, true, false)) {
        std::printf("Fail to open bvm file(%s)\n", path.c_str());
        return MeshLoader::refuse("the file cannot be opened");
    }
    m_fileStream.seekg(0, std::ios_base::end);
    const double size = static_cast<double>(m_fileStream.tellg());
    const uint64_t fileSize = static_cast<uint64_t>(m_fileStream.tellg());
    m_fileStream.seekg(0, std::ios_base::beg);

    BVMHeader header;
    if (!m_fileStream.read(reinterpret_cast<char*>(&header), sizeof(header))) {
        std::printf("bvm file (%s) is shorter than its header\n", path.c_str());
        m_fileStream.close();
        return MeshLoader::refuse("the file is shorter than its header");
    }
    report(progress, user, calcPercent(static_cast<double>(m_fileStream.tellg()), size));
    const uint32_t vertexCount = header.vertexCount;
    const uint32_t indexCount = header.indexCount;
    if (vertexCount == 0 || indexCount == 0) {
        std::printf("bvm file (%s) holds no triangle\n", path.c_str());
        m_fileStream.close();
        return MeshLoader::refuse("the file holds no triangle");
    }
    // The counts are checked against the file before anything is allocated, so
    // a damaged header can neither load zero-filled data nor ask for huge lists.
    const uint64_t expected = sizeof(BVMHeader) + 12ull * vertexCount + 4ull * indexCount;
    // One triangle of its own needs 24 + 3 * 12 + 3 * 4 = 72 bytes. The ull factors keep the sum
    // in 64 bits, where the largest counts cannot wrap. A longer file passes, and its extra bytes
    // are not read.
    if (fileSize < expected) {
        std::printf("bvm file (%s) is %llu bytes, its header needs %llu\n", path.c_str(),
                    static_cast<unsigned long long>(fileSize),
                    static_cast<unsigned long long>(expected));
        m_fileStream.close();
        return MeshLoader::refuse("the file is " + std::to_string(fileSize) + " bytes, its header needs " +
                                  std::to_string(expected));
    }
    if (indexCount % 3 != 0) {
        std::printf("bvm file (%s) index count %u is not three per triangle\n", path.c_str(),
                    indexCount);
        m_fileStream.close();
        return MeshLoader::refuse("the index count " + std::to_string(indexCount) + " is not three per triangle");
    }

    const auto readProgress = [&] {
        report(progress, user, calcPercent(static_cast<double>(m_fileStream.tellg()), size));
    };
    std::vector<Vector3>& vertices = mesh.vertices();
    // Sized first because readBlocks fills exactly the elements that are there.
    vertices.resize(vertexCount);
    if (!readBlocks(m_fileStream, vertices, readWriteSize, readProgress)) {
        std::printf("Fail to read bvm vertices(%s)\n", path.c_str());
        m_fileStream.close();
        return -1;
    }

    std::vector<uint32_t>& indices = mesh.indices();
    indices.resize(indexCount);
    if (!readBlocks(m_fileStream, indices, readWriteSize, readProgress)) {
        std::printf("Fail to read bvm indices(%s)\n", path.c_str());
        m_fileStream.close();
        return -1;
    }
    m_fileStream.close();

    // Must come before generateNormal, which hands these indices to the normal computation as they
    // are.
    if (!mesh.indicesInRange()) {
        std::printf("bvm file (%s) has an index past its %u vertices\n", path.c_str(), vertexCount);
        return MeshLoader::refuse("a triangle names a vertex past the " + std::to_string(vertexCount) + " of the file");
    }
    // Reported outright, as the file position falls short of 100 percent when bytes follow the
    // indices.
    report(progress, user, 100);
    generateNormal(mesh);
    return 0;
}

bool BVMParser::makeHeader(BVMHeader& header, const MeshList& meshes) {
    // Cleared first, so that any byte the magic and the counts do not fill is written as zero.
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.magic, kMagic, sizeof(kMagic) - 1);
    uint64_t vertexCount = 0;
    uint64_t indexCount = 0;
    // Null meshes are skipped here just as in both loops of save; the counts must match what those
    // loops write. Summing in 64 bits lets the test below see a total past 32 bits instead of a
    // wrapped one.
    for (const auto& item : meshes) {
        if (item.first) {
            vertexCount += item.first->vertices().size();
            indexCount += item.first->indices().size();
        }
    }
    if (vertexCount > UINT32_MAX || indexCount > UINT32_MAX) {
        std::printf("Meshes too large for a bvm file (%llu vertices, %llu indices)\n",
                    static_cast<unsigned long long>(vertexCount),
                    static_cast<unsigned long long>(indexCount));
        return false;
    }
    header.vertexCount = static_cast<uint32_t>(vertexCount);
    header.indexCount = static_cast<uint32_t>(indexCount);
    return true;
}

void BVMParser::transformVertex(std::vector<Vector3>& out, const std::vector<Vector3>& vertices,
                                const Matrix4& matrix) {
    placeVertices(out, vertices, matrix);
}

// Everything that can be refused from the arguments is refused before the AtomicFile is made.
// Returning early after that leaves the target alone, because the file's destructor discards the
// new bytes.
int BVMParser::save(const std::string& path, const MeshList& meshes, ProgressCallback progress,
                    void* user) {
    if (!isValidFile(path)) {
        std::printf("Not valid bvm file\n");
        return -1;
    }
    if (!MeshUtils::checkMeshList(meshes)) {
        return -1;
    }
    BVMHeader header;
    if (!makeHeader(header, meshes)) {
        return -1;
    }
    AtomicFile file(path);
    // The stream opens the scratch path, not the target itself.
    if (!file.isOpen() || !MeshUtils::openFileStream(m_fileStream, file.path(), true, true)) {
        std::printf("Fail to open bvm file(%s)\n", path.c_str());
        return -1;
    }
    // The last report, 100, comes from the commit.
    AtomicFile::HeldProgress held{progress, user};
    m_fileStream.write(reinterpret_cast<const char*>(&header), sizeof(header));
    const double total =
        static_cast<double>(sizeof(header)) + 12.0 * header.vertexCount + 4.0 * header.indexCount;
    report(held.callback(), &held, calcPercent(static_cast<double>(sizeof(header)), total));

    const auto writeProgress = [&] {
        report(held.callback(), &held, calcPercent(static_cast<double>(m_fileStream.tellp()), total));
    };
    // One buffer serves all meshes in turn. The format puts all vertices before all indices, hence
    // two passes over the list.
    std::vector<Vector3> work;
    for (const auto& item : meshes) {
        if (!item.first) {
            continue;
        }
        transformVertex(work, item.first->vertices(), item.second);
        writeBlocks(m_fileStream, work, readWriteSize, writeProgress);
    }

    std::vector<uint32_t> copy;
    // The number of vertices written by the meshes before the current one. If the first mesh has
    // 8, index 0 of the second is written as 8.
    uint32_t base = 0;
    for (const auto& item : meshes) {
        if (!item.first) {
            continue;
        }
        const std::vector<uint32_t>& indices = item.first->indices();
        // A mirroring placement turns triangles inside out, so writtenCorner chooses which source
        // corners go second and third; the first stays in place.
        const bool mirrored = isMirroring(item.second);
        copy.resize(indices.size());
        const size_t whole = indices.size() - indices.size() % 3;
        for (size_t t = 0; t < whole; t += 3) {
            copy[t] = base + indices[t];
            copy[t + 1] = base + indices[t + writtenCorner(1, mirrored)];
            copy[t + 2] = base + indices[t + writtenCorner(2, mirrored)];
        }
        // Indices beyond the last full triangle are still written, since the header counted them:
        // of 7, six go through the loop above and one here.
        for (size_t k = whole; k < indices.size(); ++k) {
            copy[k] = base + indices[k];
        }
        writeBlocks(m_fileStream, copy, readWriteSize, writeProgress);
        // Cannot wrap, because makeHeader has refused totals past 32 bits.
        base += static_cast<uint32_t>(item.first->vertices().size());
    }

    // Closing flushes the stream's buffer, so it must precede the commit, which syncs the file and
    // puts it in place. The test after it also catches any earlier write that failed.
    m_fileStream.close();
    if (m_fileStream.fail()) {
        file.writeFailed(errno);
        return -1;
    }
    return file.commit(progress, user) ? 0 : -1;
}

}  // namespace bvmesh
