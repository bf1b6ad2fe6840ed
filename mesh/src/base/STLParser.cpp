#include "bvmesh/STLParser.h"

#include "bvmesh/AsciiStlReader.h"
#include "bvmesh/AtomicFile.h"
#include "bvmesh/MeshLimits.h"
#include "bvmesh/MeshLoader.h"

#include <cassert>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "FaceNormals.h"
#include "PlacedMesh.h"

namespace bvmesh {

namespace {

const size_t kRecordSize = 50;
const size_t kHeaderSize = 80;
// The share of an ASCII load's bar that counting its facets takes, percent.
const double kCountingShare = 25.0;
const char* kSolidName = "Brenthaval_EXPORT_STL";

int64_t keyOf(float coordinate) {
    const double scaled = (static_cast<double>(coordinate) + 5e-9) * 1e8;
    // Coordinates beyond about 9e10 mm (or NaN) do not fit the 1e-8 grid;
    // they are keyed by their bit pattern in a range no grid key reaches.
    if (scaled > -9.0e18 && scaled < 9.0e18) {
        return static_cast<int64_t>(scaled);
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &coordinate, sizeof(bits));
    return std::numeric_limits<int64_t>::min() + static_cast<int64_t>(bits);
}

float readFloatLE(const unsigned char* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

void writeFloatLE(unsigned char* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    p[0] = static_cast<unsigned char>(bits);
    p[1] = static_cast<unsigned char>(bits >> 8);
    p[2] = static_cast<unsigned char>(bits >> 16);
    p[3] = static_cast<unsigned char>(bits >> 24);
}

uint64_t facetTotal(const MeshList& meshes) {
    uint64_t total = 0;
    for (const auto& item : meshes) {
        if (item.first) {
            total += item.first->indices().size() / 3;
        }
    }
    return total;
}

// Room for a file of `facets` triangles while its corners are welded, the
// same for both encodings.
void reserveForFacets(Mesh& mesh, size_t facets) {
    mesh.vertices().reserve(facets / 2 + 1);
    mesh.indices().reserve(facets * 3);
}

// Calls fn(normal, A, B, C) for every facet of the list with the placement
// baked in; a mirroring placement swaps B and C so the facet stays outward.
template <typename Fn>
void forEachFacet(const MeshList& meshes, Fn fn,
                  void (*transform)(std::vector<Vector3>&, const std::vector<Vector3>&,
                                    const Matrix4&)) {
    std::vector<Vector3> work;
    for (const auto& item : meshes) {
        if (!item.first) {
            continue;
        }
        const Mesh& mesh = *item.first;
        const std::vector<uint32_t>& idx = mesh.indices();
        if (idx.size() < 3) {
            continue;
        }
        transform(work, mesh.vertices(), item.second);
        const bool mirrored = isMirroring(item.second);
        const size_t faces = idx.size() / 3;
        for (size_t t = 0; t < faces; ++t) {
            const Vector3& a = work[idx[3 * t]];
            const Vector3& b = work[idx[3 * t + writtenCorner(1, mirrored)]];
            const Vector3& c = work[idx[3 * t + writtenCorner(2, mirrored)]];
            fn(faceNormal(a, b, c), a, b, c);
        }
    }
}

}  // namespace

STLParser::_Vertex3::_Vertex3(const Vector3& v) : x(keyOf(v.x)), y(keyOf(v.y)), z(keyOf(v.z)) {}

size_t STLParser::HashFunc::operator()(const _Vertex3& v) const {
    // A plain sum of the three keys sends every vertex with the same coordinate
    // sum (grids, mirrored parts) to one bucket; each key is mixed before it
    // is combined so that merging stays one lookup per vertex.
    const auto mix = [](uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ull;
        k ^= k >> 33;
        return k;
    };
    const uint64_t h = mix(static_cast<uint64_t>(v.x)) + 3 * mix(static_cast<uint64_t>(v.y)) +
                       7 * mix(static_cast<uint64_t>(v.z));
    return static_cast<size_t>(h);
}

// Linear probing over a power-of-two array of vertex ids + 1 (0: free). A
// slot's key is taken again from the vertex it names, so the table adds only
// four bytes a slot to the vertex list: fresh memory is costly to touch. A
// closed mesh has about half as many vertices as facets: the table starts at
// twice that and doubles whenever it becomes half full.
class STLParser::VertexTable {
public:
    VertexTable(const std::vector<Vector3>& vertices, size_t expected) : m_vertices(vertices) {
        size_t capacity = 64;
        while (capacity < 2 * expected) {
            capacity *= 2;
        }
        m_slots.assign(capacity, 0);
    }

    // The id of the key of `vertex`; a new key takes the next id, and the
    // caller appends the vertex to the list.
    uint32_t idOf(const _Vertex3& key, bool& added) {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = HashFunc()(key) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = m_slots[at];
            if (slot == 0) {
                const uint32_t id = static_cast<uint32_t>(m_size++);
                m_slots[at] = id + 1;
                added = true;
                if (2 * m_size > m_slots.size()) {
                    grow(id, key);
                }
                return id;
            }
            if (_Vertex3(m_vertices[slot - 1]) == key) {
                added = false;
                return slot - 1;
            }
        }
    }

private:
    // Doubles the table; `pending` (key `key`) is the id just entered,
    // whose vertex the caller has not appended yet.
    void grow(uint32_t pending, const _Vertex3& key) {
        std::vector<uint32_t> slots(2 * m_slots.size(), 0);
        const size_t mask = slots.size() - 1;
        for (const uint32_t slot : m_slots) {
            if (slot == 0) {
                continue;
            }
            const uint32_t id = slot - 1;
            size_t at = HashFunc()(id == pending ? key : _Vertex3(m_vertices[id])) & mask;
            while (slots[at] != 0) {
                at = (at + 1) & mask;
            }
            slots[at] = slot;
        }
        m_slots.swap(slots);
    }

    const std::vector<Vector3>& m_vertices;
    std::vector<uint32_t> m_slots;
    size_t m_size = 0;
};

STLParser::STLParser(void* user) : m_user(user) {}

STLParser::~STLParser() { closeStream(); }

void STLParser::closeStream() {
    if (m_stream.is_open()) {
        m_stream.close();
    }
}

bool STLParser::openStream(const std::string& path, bool binary, bool write) {
    return MeshUtils::openFileStream(m_stream, path, binary, write);
}

bool STLParser::isSTLFile(const std::string& path) const {
    if (path.size() >= 4 && MeshUtils::toUpper(path.substr(path.size() - 4)) == ".STL") {
        return true;
    }
    std::printf("File (%s) Is Not STL!\n", path.c_str());
    return false;
}

bool STLParser::isBinary(const std::string& path) {
    if (!openStream(path, true, false)) {
        return true;
    }
    const bool binary = isBinaryStl(m_stream);
    closeStream();
    return binary;
}

int STLParser::loadMesh(Mesh& mesh, const std::string& path, ProgressCallback progress) {
    std::printf("Begin LoadMesh\n");
    m_announced = 0;
    m_read = 0;
    if (!isSTLFile(path)) {
        return -1;
    }
    const bool binary = isBinary(path);
    int result = -1;
    if (openStream(path, binary, false)) {
        result = binary ? loadBinaryMesh(mesh, progress) : loadAsciiMesh(mesh, progress);
    } else {
        std::printf("Fail to open stl file(%s)\n", path.c_str());
        result = MeshLoader::refuse("the file cannot be opened");
    }
    closeStream();
    std::printf("Vertex Count: %lu\n", static_cast<unsigned long>(mesh.vertices().size()));
    std::printf("Triangle Count: %lu\n", static_cast<unsigned long>(mesh.normals().size()));
    return result;
}

void STLParser::insertVertex(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices,
                             VertexTable& table, const Vector3& vertex) {
    bool added = false;
    indices.push_back(table.idOf(_Vertex3(vertex), added));
    if (added) {
        vertices.push_back(vertex);
    }
}

void STLParser::generateNormals(std::vector<Vector3>& normals, const std::vector<Vector3>& vertices,
                                const std::vector<uint32_t>& indices) {
    assert(!vertices.empty() && !indices.empty());
    computeFaceNormals(normals, vertices, indices);
}

int STLParser::loadBinaryMesh(Mesh& mesh, ProgressCallback progress) {
    if (!m_stream.is_open()) {
        return -1;
    }
    ProgressCounter counter(progress, m_user);
    mesh.clear();

    m_stream.seekg(0, std::ios_base::end);
    const std::streamoff size = m_stream.tellg();
    m_stream.seekg(static_cast<std::streamoff>(kHeaderSize), std::ios_base::beg);
    unsigned char countBytes[4] = {0, 0, 0, 0};
    int32_t count = 0;
    if (m_stream.read(reinterpret_cast<char*>(countBytes), 4)) {
        count = static_cast<int32_t>(static_cast<uint32_t>(countBytes[0]) |
                                     (static_cast<uint32_t>(countBytes[1]) << 8) |
                                     (static_cast<uint32_t>(countBytes[2]) << 16) |
                                     (static_cast<uint32_t>(countBytes[3]) << 24));
    }
    if (count <= 0) {
        std::printf("triangle size (%i) is invalid\n", count);
        return MeshLoader::refuse("the file announces " + std::to_string(count) + " triangles");
    }
    m_announced = static_cast<uint64_t>(count);
    // The stored count is trusted only as far as the file holds whole records.
    const std::streamoff records =
        size >= static_cast<std::streamoff>(kHeaderSize + 4)
            ? (size - static_cast<std::streamoff>(kHeaderSize + 4)) / static_cast<std::streamoff>(kRecordSize)
            : 0;
    if (static_cast<std::streamoff>(count) > records) {
        std::printf("triangle size too large(%i), modify it to %i\n", count, static_cast<int>(records));
        count = static_cast<int32_t>(records);
    }
    if (count <= 0) {
        return MeshLoader::refuse("the file announces " + std::to_string(m_announced) +
                                  " triangles and holds none");
    }
    // Nothing is allocated for more than one model may have.
    if (static_cast<uint64_t>(count) > kMaxModelTriangles) {
        std::printf("triangle size (%i) is above the limit of %llu\n", count,
                    static_cast<unsigned long long>(kMaxModelTriangles));
        return MeshLoader::refuse(MeshLoader::tooManyTriangles());
    }

    const size_t triangles = static_cast<size_t>(count);
    std::vector<Vector3>& vertices = mesh.vertices();
    std::vector<uint32_t>& indices = mesh.indices();
    std::vector<Vector3>& normals = mesh.normals();
    VertexTable table(vertices, triangles / 2 + 1);
    reserveForFacets(mesh, triangles);
    normals.reserve(triangles);

    const double step = 100.0 / static_cast<double>(triangles);
    const size_t chunkRecords = 4096;
    std::vector<unsigned char> chunk(chunkRecords * kRecordSize);
    size_t done = 0;
    while (done < triangles) {
        const size_t n = std::min(chunkRecords, triangles - done);
        if (!m_stream.read(reinterpret_cast<char*>(chunk.data()),
                           static_cast<std::streamsize>(n * kRecordSize))) {
            std::printf("Fail to read stl triangle %zu\n", done);
            return MeshLoader::refuse("the file cannot be read after triangle " + std::to_string(done));
        }
        for (size_t r = 0; r < n; ++r) {
            const unsigned char* rec = chunk.data() + r * kRecordSize;
            for (int v = 0; v < 3; ++v) {
                const unsigned char* p = rec + 12 + 12 * v;
                insertVertex(vertices, indices, table,
                             Vector3(readFloatLE(p), readFloatLE(p + 4), readFloatLE(p + 8)));
            }
            // The normal is taken from the welded corners while they are at
            // hand, the same as a separate pass over the faces would give.
            const uint32_t* corner = indices.data() + indices.size() - 3;
            normals.push_back(faceNormal(vertices[corner[0]], vertices[corner[1]], vertices[corner[2]]));
            counter.step(step);
        }
        done += n;
    }

    vertices.shrink_to_fit();
    m_read = triangles;
    counter.finish();
    return 0;
}

bool STLParser::getAsciiFacetNumber(uint64_t& facets, ProgressCounter& counter) {
    // The count takes the first part of the bar by the bytes behind it, so a
    // long file shows it is being read and hears a cancel while it is counted.
    m_stream.seekg(0, std::ios_base::end);
    const double size = static_cast<double>(std::max<std::streamoff>(m_stream.tellg(), 1));
    return AsciiStlReader::countFacets(m_stream, kMaxModelTriangles, facets, [&](uint64_t bytes) {
        counter.report(static_cast<int>(kCountingShare * static_cast<double>(bytes) / size));
    });
}

int STLParser::loadAsciiMesh(Mesh& mesh, ProgressCallback progress) {
    if (!m_stream.is_open()) {
        return -1;
    }
    ProgressCounter counter(progress, m_user);
    mesh.clear();
    uint64_t facets = 0;
    if (!getAsciiFacetNumber(facets, counter)) {
        return MeshLoader::refuse("the file cannot be read");
    }
    if (facets == 0) {
        return MeshLoader::refuse("the file holds no facet");
    }
    // Counting stopped past the limit, before anything was allocated.
    if (facets > kMaxModelTriangles) {
        std::printf("stl file holds more than %llu facets\n", static_cast<unsigned long long>(kMaxModelTriangles));
        return MeshLoader::refuse(MeshLoader::tooManyTriangles());
    }
    m_announced = facets;
    std::vector<Vector3>& vertices = mesh.vertices();
    std::vector<uint32_t>& indices = mesh.indices();
    VertexTable table(vertices, facets / 2 + 1);
    reserveForFacets(mesh, facets);
    counter.step(kCountingShare);
    // The facets fill the bar to 99: its 100 is the end's.
    const double step = (99.0 - kCountingShare) / static_cast<double>(facets);

    AsciiStlReader reader(m_stream);
    Vector3 corners[3];
    AsciiStlReader::Read read;
    while ((read = reader.next(corners)) == AsciiStlReader::Read::Facet) {
        for (const Vector3& corner : corners) {
            insertVertex(vertices, indices, table, corner);
        }
        counter.step(step);
    }
    if (read == AsciiStlReader::Read::Error) {
        std::printf("stl file refused: %s\n", reader.error().c_str());
        return MeshLoader::refuse(reader.error());
    }
    if (indices.empty()) {
        std::printf("No complete facet in stl file\n");
        return MeshLoader::refuse("the file holds no complete facet");
    }
    vertices.shrink_to_fit();
    generateNormals(mesh.normals(), vertices, indices);
    m_read = indices.size() / 3;
    counter.finish();
    return 0;
}

void STLParser::transformVertex(std::vector<Vector3>& out, const std::vector<Vector3>& vertices,
                                const Matrix4& matrix) {
    placeVertices(out, vertices, matrix);
}

int STLParser::saveMesh(const std::string& path, const MeshList& meshes, bool binary,
                        ProgressCallback progress) {
    if (meshes.empty()) {
        return 0;
    }
    // A path that is not an STL file is refused instead of being reported as
    // written: the caller would otherwise believe the model was exported.
    if (!isSTLFile(path) || !MeshUtils::checkMeshList(meshes)) {
        return -1;
    }
    AtomicFile file(path);
    if (!file.isOpen() || !openStream(file.path(), binary, true)) {
        std::printf("Fail to open stl file(%s)\n", path.c_str());
        return -1;
    }
    const int result = binary ? writeBinaryMesh(meshes, progress) : writeAsciiMesh(meshes, progress);
    m_stream.close();
    if (result != 0 || m_stream.fail()) {
        file.writeFailed(errno);
        return -1;
    }
    return file.commit(progress, m_user) ? 0 : -1;
}

int STLParser::writeAsciiMesh(const MeshList& meshes, ProgressCallback progress) {
    if (!m_stream.is_open()) {
        return -1;
    }
    AtomicFile::HeldProgress held{progress, m_user};
    ProgressCounter counter(held.callback(), &held);
    const uint64_t total = facetTotal(meshes);
    const double step = total > 0 ? 100.0 / static_cast<double>(total) : 0.0;
    m_stream << "solid " << kSolidName << '\n';
    forEachFacet(
        meshes,
        [&](const Vector3& n, const Vector3& a, const Vector3& b, const Vector3& c) {
            m_stream << "  facet normal " << n.x << ' ' << n.y << ' ' << n.z << '\n'
                     << "    outer loop\n"
                     << "      vertex " << a.x << ' ' << a.y << ' ' << a.z << '\n'
                     << "      vertex " << b.x << ' ' << b.y << ' ' << b.z << '\n'
                     << "      vertex " << c.x << ' ' << c.y << ' ' << c.z << '\n'
                     << "    endloop\n"
                     << "  endfacet\n";
            counter.step(step);
        },
        &STLParser::transformVertex);
    m_stream << "endsolid " << kSolidName << '\n';
    m_stream.flush();
    if (!m_stream.good()) {
        std::printf("Fail to write stl file\n");
        return -1;
    }
    counter.finish();
    return 0;
}

int STLParser::writeBinaryMesh(const MeshList& meshes, ProgressCallback progress) {
    if (!m_stream.is_open()) {
        return -1;
    }
    AtomicFile::HeldProgress held{progress, m_user};
    ProgressCounter counter(held.callback(), &held);
    const uint64_t facetNum = facetTotal(meshes);
    assert(facetNum <= UINT32_MAX);
    const double step = facetNum > 0 ? 100.0 / static_cast<double>(facetNum) : 0.0;

    char header[kHeaderSize];
    std::memset(header, 0, sizeof(header));
    const std::string text = std::string("brenthaval stl export: %1") + MeshUtils::getTimeString();
    std::memcpy(header, text.data(), std::min(text.size(), kHeaderSize));
    m_stream.write(header, sizeof(header));
    unsigned char countBytes[4];
    const uint32_t count = static_cast<uint32_t>(facetNum);
    for (int i = 0; i < 4; ++i) {
        countBytes[i] = static_cast<unsigned char>(count >> (8 * i));
    }
    m_stream.write(reinterpret_cast<const char*>(countBytes), 4);

    unsigned char record[kRecordSize];
    forEachFacet(
        meshes,
        [&](const Vector3& n, const Vector3& a, const Vector3& b, const Vector3& c) {
            const Vector3* parts[4] = {&n, &a, &b, &c};
            for (int k = 0; k < 4; ++k) {
                writeFloatLE(record + 12 * k, parts[k]->x);
                writeFloatLE(record + 12 * k + 4, parts[k]->y);
                writeFloatLE(record + 12 * k + 8, parts[k]->z);
            }
            record[48] = 0;
            record[49] = 0;
            m_stream.write(reinterpret_cast<const char*>(record), sizeof(record));
            counter.step(step);
        },
        &STLParser::transformVertex);
    m_stream.flush();
    if (!m_stream.good()) {
        std::printf("Fail to write stl file\n");
        return -1;
    }
    counter.finish();
    return 0;
}

}  // namespace bvmesh
