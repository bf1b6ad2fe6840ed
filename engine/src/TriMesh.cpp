#include "TriMesh.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace bvslicer {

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

void linkFace(tri_face_t& face, int32_t other)
{
    for (int32_t& slot : face.adjacent) {
        if (slot == kNoAdjacentFace) {
            slot = other;
            return;
        }
    }
    face.adjacent[2] = other;
}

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

// Faces are linked as if their edges were fed one by one, in face order, to
// a multimap of open directed edges: an edge that finds an open reverse edge
// links the two faces and closes it, otherwise it stays open; several open
// edges of one direction are taken first come first served. Only edges on the
// same pair of vertices ever meet, so each pair is replayed on its own after
// a counting sort by the lower vertex: sequential memory traffic instead of a
// hash probe per edge. The links are then written in the order the
// sequential feed would make them, which fixes each face's slot order.
void TriMesh::buildAdjacency()
{
    const size_t faceCount = faces.size();
    const size_t edgeCount = faceCount * 3;
    for (tri_face_t& face : faces)
        std::fill(std::begin(face.adjacent), std::end(face.adjacent), kNoAdjacentFace);
    if (faceCount == 0)
        return;

    auto lowVertex = [&](size_t t) {
        const tri_face_t& face = faces[t / 3];
        return static_cast<size_t>(std::min(face.index[t % 3], face.index[(t % 3 + 1) % 3]));
    };

    // Occurrences of edges bucketed by their lower vertex, each as
    // (higher vertex << 32) | (edge number << 1) | (runs downwards), so
    // sorting a bucket groups its pairs and keeps each group in feed order.
    std::vector<uint32_t> bucketStart(vertices.size() + 1, 0);
    for (size_t t = 0; t < edgeCount; ++t)
        ++bucketStart[lowVertex(t) + 1];
    for (size_t v = 1; v < bucketStart.size(); ++v)
        bucketStart[v] += bucketStart[v - 1];

    std::vector<uint64_t> occurrences(edgeCount);
    {
        std::vector<uint32_t> cursor(bucketStart.begin(), bucketStart.end() - 1);
        for (size_t t = 0; t < edgeCount; ++t) {
            const tri_face_t& face = faces[t / 3];
            const uint32_t from = static_cast<uint32_t>(face.index[t % 3]);
            const uint32_t to = static_cast<uint32_t>(face.index[(t % 3 + 1) % 3]);
            const uint64_t high = std::max(from, to);
            const uint64_t down = from > to ? 1 : 0;
            occurrences[cursor[std::min(from, to)]++] = (high << 32) | (static_cast<uint64_t>(t) << 1) | down;
        }
    }

    // partner[t]: the face whose open edge edge number t closes, or -1.
    std::vector<int32_t> partner(edgeCount, -1);
    std::vector<int32_t> open[2];
    size_t openHead[2];
    for (size_t v = 0; v + 1 < bucketStart.size(); ++v) {
        const auto first = occurrences.begin() + bucketStart[v];
        const auto last = occurrences.begin() + bucketStart[v + 1];
        if (last - first < 2)
            continue;
        std::sort(first, last);
        for (auto group = first; group != last;) {
            const uint64_t high = *group >> 32;
            auto end = group;
            while (end != last && (*end >> 32) == high)
                ++end;
            if (end - group >= 2) {
                // An edge from a vertex to itself is its own reverse.
                const bool loop = high == v;
                open[0].clear();
                open[1].clear();
                openHead[0] = openHead[1] = 0;
                for (auto it = group; it != end; ++it) {
                    const size_t t = static_cast<size_t>((*it & 0xffffffffULL) >> 1);
                    const int dir = static_cast<int>(*it & 1);
                    const int reverse = loop ? dir : 1 - dir;
                    if (openHead[reverse] < open[reverse].size())
                        partner[t] = open[reverse][openHead[reverse]++];
                    else
                        open[dir].push_back(static_cast<int32_t>(t / 3));
                }
            }
            group = end;
        }
    }

    for (size_t t = 0; t < edgeCount; ++t) {
        const int32_t other = partner[t];
        if (other < 0)
            continue;
        const int32_t self = static_cast<int32_t>(t / 3);
        linkFace(faces[t / 3], other);
        linkFace(faces[static_cast<size_t>(other)], self);
    }
}

} // namespace bvslicer
