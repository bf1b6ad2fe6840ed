#include "bvgeom/TriMesh.h"

#include "bvgeom/FaceAdjacency.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace bvgeom {

namespace {

// Final mix of a 64-bit hash (MurmurHash3's fmix64): every input bit reaches
// every output bit, so the low bits used as a table index are well spread.
inline uint64_t mix64(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// CAD meshes put their vertices on a grid, so sums or plain xors of the
// coordinates collide in bulk (x + y + z is constant along whole planes).
// Each axis gets its own odd multiplier before the final mix.
inline uint64_t hashPoint(const Point3i32& p)
{
    const uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(p.x)) * 0x9e3779b97f4a7c15ULL
                     ^ static_cast<uint64_t>(static_cast<uint32_t>(p.y)) * 0xc2b2ae3d27d4eb4fULL
                     ^ static_cast<uint64_t>(static_cast<uint32_t>(p.z)) * 0x165667b19e3779f9ULL;
    return mix64(h);
}

inline size_t tableSizeFor(size_t entries)
{
    // Keep the load factor at or below one half.
    size_t size = 16;
    while (size < entries * 2)
        size *= 2;
    return size;
}

// Position -> vertex index, open addressing with linear probing. Each slot
// keeps its position beside the index, so a probe touches one cache line.
class VertexIndex {
public:
    explicit VertexIndex(size_t expected) : m_slots(tableSizeFor(expected)), m_mask(m_slots.size() - 1) {}

    // The index recorded for the position, or `next` after recording the
    // position under it.
    int32_t findOrInsert(const Point3i32& p, int32_t next)
    {
        const uint64_t h = hashPoint(p);
        // Neighbouring triangles of a soup share their corners, so most
        // positions were seen a few hundred triangles ago: a small
        // direct-mapped cache of recent ones spares most trips to the big
        // table, whose probes miss the processor caches.
        Slot& recent = m_recent[h >> (64 - kRecentBits)];
        if (recent.index != kEmpty && recent.position == p)
            return recent.index;
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.index == kEmpty) {
                slot.position = p;
                slot.index = next;
                recent = slot;
                if (++m_count * 2 > m_slots.size())
                    grow();
                return next;
            }
            if (slot.position == p) {
                recent = slot;
                return slot.index;
            }
        }
    }

private:
    static constexpr int32_t kEmpty = -1;
    static constexpr int kRecentBits = 13;

    struct Slot {
        Point3i32 position;
        int32_t index = kEmpty;
    };

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == kEmpty)
                continue;
            size_t i = hashPoint(slot.position) & m_mask;
            while (m_slots[i].index != kEmpty)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask;
    size_t m_count = 0;
    std::vector<Slot> m_recent = std::vector<Slot>(size_t(1) << kRecentBits);
};

} // namespace

void AABB3i::merge(const Point3i32& p)
{
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    minZ = std::min(minZ, p.z);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
    maxZ = std::max(maxZ, p.z);
}

void AABB3i::merge(const AABB3i& other)
{
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    minZ = std::min(minZ, other.minZ);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
    maxZ = std::max(maxZ, other.maxZ);
}

TriMesh::TriMesh(std::vector<Point3i32>&& soup)
{
    // A soup always comes in whole triangles; stray points after the last
    // whole triangle belong to no face and are ignored.
    const size_t faceCount = soup.size() / 3;
    if (faceCount * 3 > static_cast<size_t>(kNoAdjacentFace))
        throw std::runtime_error("too many triangles in mesh!");
    faces.resize(faceCount);

    // Vertex indices follow the order of first appearance; the distinct
    // positions are compacted to the front of the soup as they are found.
    int32_t distinct = 0;
    {
        VertexIndex index(faceCount / 2 + 1);
        for (size_t k = 0; k < faceCount * 3; ++k) {
            const Point3i32 p = soup[k];
            const int32_t v = index.findOrInsert(p, distinct);
            if (v == distinct)
                soup[static_cast<size_t>(distinct++)] = p;
            faces[k / 3].index[k % 3] = v;
        }
    }
    vertices.assign(soup.begin(), soup.begin() + distinct);
    std::vector<Point3i32>().swap(soup);

    calcAabb();
    buildAdjacency();
}

TriMesh::TriMesh(std::vector<Point3i32>&& inVertices, std::vector<tri_face_t>&& inFaces)
    : vertices(std::move(inVertices)), faces(std::move(inFaces))
{
    if (faces.size() * 3 > static_cast<size_t>(kNoAdjacentFace))
        throw std::runtime_error("too many triangles in mesh!");
    // Every later stage indexes the vertex array with these, so a file that
    // names a vertex it does not have is refused here.
    const size_t vertexCount = vertices.size();
    for (const tri_face_t& face : faces)
        for (int32_t v : face.index)
            if (v < 0 || static_cast<size_t>(v) >= vertexCount)
                throw std::runtime_error("invalid mesh face index!");

    calcAabb();
    buildAdjacency();
}

TriMesh::TriMesh(TriMesh&& other) noexcept
    : aabb(other.aabb), vertices(std::move(other.vertices)), faces(std::move(other.faces))
{
    other.aabb = AABB3i();
}

TriMesh& TriMesh::operator=(TriMesh&& other) noexcept
{
    aabb = other.aabb;
    vertices = std::move(other.vertices);
    faces = std::move(other.faces);
    other.aabb = AABB3i();
    return *this;
}

void TriMesh::calcAabb()
{
    aabb = AABB3i();
    for (const Point3i32& p : vertices)
        aabb.merge(p);
}

void TriMesh::buildAdjacency()
{
    linkAdjacentFaces(faces, vertices.size(), 0,
                      [this](size_t f, int k) { return faces[f].index[k]; });
}

} // namespace bvgeom
