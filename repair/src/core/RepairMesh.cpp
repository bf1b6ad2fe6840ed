#include "bvrepair/RepairMesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "DegenerateFace.h"
#include "Util.h"
#include "bvmesh/Mesh.h"

namespace bvrepair {

namespace {

template <typename T>
void eraseAll(std::vector<T>& list, T id)
{
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

template <typename T>
void release(std::vector<T>& list)
{
    std::vector<T>().swap(list);
}

// Vertices merged while init cleans the triangle list. The first merge of a
// vertex wins, and lookups take one step only (no chains).
class VertexMerge {
public:
    explicit VertexMerge(std::size_t vertexCount) : m_merged(vertexCount, 0) {}

    void merge(int from, int into)
    {
        unsigned char& byte = m_merged.at(static_cast<unsigned>(from));
        if (byte == 0) {
            m_map[from] = into;
            byte = 1;
        }
    }

    void follow(int& corner) const
    {
        if (m_merged.at(static_cast<unsigned>(corner)) != 0) {
            corner = m_map.at(corner);
        }
    }

private:
    std::map<int, int> m_map;
    std::vector<unsigned char> m_merged;
};

// Faces of near-zero area: a vanished side merges its ends, a face lying on
// a line has its middle corner moved onto the line, and a face shrunk to a
// point collapses into its centroid.
void fixDegenerateFace(std::vector<bvmesh::Vector3>& positions, Face& face, int faceIndex,
                       VertexMerge& merge)
{
    const int a = face.m_corners[0];
    const int b = face.m_corners[1];
    const int c = face.m_corners[2];
    const bvmesh::Vector3 A = positions.at(a);
    const bvmesh::Vector3 B = positions.at(b);
    const bvmesh::Vector3 C = positions.at(c);
    const DegenerateShape shape = classifyDegenerate(A, B, C);
    const float ab = shape.ab;
    const float bc = shape.bc;
    const float ca = shape.ca;
    const double cosine = shape.cosine;
    enum Shortest { NONE, AB, BC, CA };
    const Shortest shortest = static_cast<Shortest>(shape.shortest);

    std::printf("init--------remove face degenerate to line---idx=%d, area=%f a1 = %f, a2=%f  a3=%f -- minangle=%f\n",
                faceIndex, static_cast<double>(face.m_area), static_cast<double>(ab),
                static_cast<double>(bc), static_cast<double>(ca), cosine);

    if (shape.kind == DegenerateShape::VANISHED_SIDE) {
        // The shortest side has vanished: its second end merges into its first.
        switch (shortest) {
        case AB: merge.merge(b, a); break;
        case BC: merge.merge(c, b); break;
        case CA: merge.merge(a, c); break;
        case NONE: break;
        }
        return;
    }
    if (shape.kind == DegenerateShape::ON_LINE) {
        // The face lies on a line: move the middle corner M onto the longest
        // side PQ at its proportional position; P is the corner opposite the
        // shortest side.
        const int corners[3] = {a, b, c};
        int opposite = 0;
        switch (shortest) {
        case AB: opposite = 2; break;
        case BC: opposite = 0; break;
        case CA: opposite = 1; break;
        case NONE: return;
        }
        const int p = corners[opposite];
        const int m = corners[shape.middle];
        const int q = corners[3 - opposite - shape.middle];
        const bvmesh::Vector3 P = positions.at(p);
        const bvmesh::Vector3 M = positions.at(m);
        const bvmesh::Vector3 Q = positions.at(q);
        const float pm = (P - M).length();
        const float mq = (M - Q).length();
        positions.at(m) = P + (Q - P) * (pm / (pm + mq));
        face.setRemoved(true);
        return;
    }
    if (shape.kind == DegenerateShape::POINT) {
        // Shrunk to (almost) a point: collapse into the centroid.
        positions.at(a) = (A + B + C) * 0.33333334f;
        merge.merge(b, a);
        merge.merge(c, a);
        face.m_corners[1] = a;
        face.m_corners[2] = a;
    }
}

// For every vertex, the first vertex at exactly the same position (itself
// when there is none). Files written patch by patch list seam vertices once
// per patch; without this their seams would stay open. Only bit-identical
// positions meet (0 and -0 count as equal), so a mesh without such copies
// keeps every index.
std::vector<int> firstAtSamePosition(const std::vector<bvmesh::Vector3>& positions)
{
    struct Key {
        float x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const
        {
            auto bits = [](float f) {
                uint32_t u = 0;
                f = f == 0.0f ? 0.0f : f;
                std::memcpy(&u, &f, sizeof u);
                return static_cast<uint64_t>(u);
            };
            uint64_t h = bits(k.x) * 0x9E3779B97F4A7C15ull;
            h ^= bits(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= bits(k.z) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    // An open-addressed table of vertex indices (a node-based map costs an
    // allocation per vertex): each slot holds 1 + the first index seen at a
    // position, 0 when free.
    std::vector<int> first(positions.size());
    std::size_t capacity = 16;
    while (capacity < 2 * positions.size()) {
        capacity *= 2;
    }
    std::vector<uint32_t> slots(capacity, 0);
    const std::size_t mask = capacity - 1;
    const KeyHash hash;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const bvmesh::Vector3& p = positions[i];
        // A NaN never equals itself: such a vertex stays on its own.
        if (p.x != p.x || p.y != p.y || p.z != p.z) {
            first[i] = static_cast<int>(i);
            continue;
        }
        const Key key{p.x, p.y, p.z};
        std::size_t at = hash(key) & mask;
        while (true) {
            const uint32_t slot = slots[at];
            if (slot == 0) {
                slots[at] = static_cast<uint32_t>(i) + 1u;
                first[i] = static_cast<int>(i);
                break;
            }
            const bvmesh::Vector3& q = positions[slot - 1u];
            if (Key{q.x, q.y, q.z} == key) {
                first[i] = static_cast<int>(slot - 1u);
                break;
            }
            at = (at + 1) & mask;
        }
    }
    return first;
}

}  // namespace

DegenerateShape classifyDegenerate(const bvmesh::Vector3& A, const bvmesh::Vector3& B, const bvmesh::Vector3& C)
{
    DegenerateShape shape;
    shape.ab = (A - B).length();
    shape.bc = (B - C).length();
    shape.ca = (C - A).length();
    const float ab = shape.ab;
    const float bc = shape.bc;
    const float ca = shape.ca;
    if (ab < bc && ab < ca) {
        shape.shortest = DegenerateShape::AB;
        shape.cosine = Util::getCosofAngleAOB(B, C, A);
        shape.s = ab;
    } else if (bc < ab && bc < ca) {
        shape.shortest = DegenerateShape::BC;
        shape.cosine = Util::getCosofAngleAOB(C, A, B);
        shape.s = bc;
    } else if (ca < ab && ca < bc) {
        shape.shortest = DegenerateShape::CA;
        shape.cosine = Util::getCosofAngleAOB(A, B, C);
        shape.s = ca;
    }
    if (shape.cosine > 0.99999) {
        shape.kind = shape.s < 1e-6f ? DegenerateShape::VANISHED_SIDE : DegenerateShape::ON_LINE;
        if (shape.kind == DegenerateShape::ON_LINE) {
            switch (shape.shortest) {
            case DegenerateShape::AB: shape.middle = ca > bc ? 1 : 0; break;
            case DegenerateShape::BC: shape.middle = ca > ab ? 1 : 2; break;
            case DegenerateShape::CA: shape.middle = bc > ab ? 0 : 2; break;
            case DegenerateShape::NONE: break;
            }
        }
    } else if (shape.s < 1e-6f && shape.cosine < 0.96) {
        shape.kind = DegenerateShape::POINT;
    }
    return shape;
}

bool isRemovedOnBinding(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c, float area)
{
    return std::fabs(static_cast<double>(area)) < kDegenerateArea &&
           classifyDegenerate(a, b, c).kind != DegenerateShape::KEEP;
}

RepairMesh::~RepairMesh() = default;

int RepairMesh::init(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines)
{
    m_mesh = mesh;
    const std::vector<uint32_t>& indices = mesh->indices();
    const std::size_t vertexCount = mesh->vertices().size();
    const std::size_t triangleCount = indices.size() / 3;

    m_vertices.resize(vertexCount);
    m_positions = mesh->vertices();
    for (std::size_t i = 0; i < vertexCount; ++i) {
        m_vertices[i].init(&m_positions, static_cast<unsigned>(i));
    }
    m_faces.reserve(triangleCount);

    const std::vector<int> welded = firstAtSamePosition(m_positions);
    VertexMerge merge(vertexCount);
    for (std::size_t i = 0; i < triangleCount; ++i) {
        int corners[3];
        for (int k = 0; k < 3; ++k) {
            corners[k] = static_cast<int>(indices[3 * i + k]);
            if (static_cast<std::size_t>(corners[k]) < vertexCount) {
                corners[k] = welded[static_cast<std::size_t>(corners[k])];
            }
            merge.follow(corners[k]);
        }
        m_faces.emplace_back(&m_positions, corners[0], corners[1], corners[2]);
        Face& face = m_faces.back();
        face.calArea();
        if (face.hasEqualCorners()) {
            face.setRemoved(true);
        } else if (fixLines && std::fabs(static_cast<double>(face.m_area)) < kDegenerateArea) {
            fixDegenerateFace(m_positions, face, static_cast<int>(i), merge);
        }
    }
    m_faces.shrink_to_fit();

    // Faces before the one that merged a vertex still name the merged vertex.
    const std::vector<std::bitset<8>>& meshFlags = mesh->faceFlags();
    int removedCount = 0;
    for (std::size_t i = 0; i < m_faces.size(); ++i) {
        Face& face = m_faces[i];
        for (int& corner : face.m_corners) {
            merge.follow(corner);
        }
        // A face an earlier repair removed stays removed.
        if (i < meshFlags.size() && meshFlags[i].test(bvmesh::FaceBitRemoved)) {
            face.setRemoved(true);
        } else if (face.hasEqualCorners()) {
            face.setRemoved(true);
            ++removedCount;
        }
    }

    std::printf("init--------begin remove same face \n");
    // Duplicates are recognised by vertex indices, in either orientation.
    // Each face is compared, in face order, only with the earlier kept faces
    // of the same key: an open-addressed table finds the first kept face of
    // a key, and the kept faces of one key are chained behind it.
    constexpr unsigned kNone = 0xFFFFFFFFu;
    std::size_t capacity = 16;
    while (capacity < 2 * m_faces.size()) {
        capacity *= 2;
    }
    const std::size_t mask = capacity - 1;
    std::vector<unsigned> slots(capacity, kNone);
    std::vector<uint64_t> keyOf(m_faces.size(), 0);
    std::vector<unsigned> nextKept(m_faces.size(), kNone);
    for (std::size_t u = 0; u < m_faces.size(); ++u) {
        Face& face = m_faces[u];
        if (face.isRemoved()) {
            continue;
        }
        const uint64_t key = sameFaceKey(face.m_corners[0], face.m_corners[1], face.m_corners[2]);
        keyOf[u] = key;
        std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (slots[at] != kNone && keyOf[slots[at]] != key) {
            at = (at + 1) & mask;
        }
        if (slots[at] == kNone) {
            slots[at] = static_cast<unsigned>(u);
            continue;
        }
        bool duplicate = false;
        unsigned last = kNone;
        for (unsigned e = slots[at]; e != kNone && !duplicate; e = nextKept[e]) {
            const Face& earlier = m_faces[e];
            duplicate = face.cornerOf(earlier.m_corners[0]) >= 0 && face.cornerOf(earlier.m_corners[1]) >= 0 &&
                        face.cornerOf(earlier.m_corners[2]) >= 0;
            last = e;
        }
        if (duplicate) {
            face.setRemoved(true);
            ++removedCount;
        } else {
            nextKept[last] = static_cast<unsigned>(u);
        }
    }

    for (Face& face : m_faces) {
        face.calNormal();
        face.calGirth();
    }
    std::printf("ModelRepairData::init --- delete degenerate face = %d\n", removedCount);
    return removedCount;
}

void RepairMesh::clear()
{
    m_mesh.reset();
    release(m_spareEdges);
    release(m_vertices);
    release(m_faces);
    release(m_edges);
    release(m_positions);
}

void RepairMesh::clearTopology()
{
    // The lists keep their storage: the next build fills them again with
    // about as many entries.
    m_spareEdges.swap(m_edges);
    m_edges.clear();
    for (Vertex& v : m_vertices) {
        v.m_adjEdges.clear();
        v.m_adjFaces.clear();
    }
    for (Face& f : m_faces) {
        f.m_adjFaces.clear();
    }
}

void RepairMesh::createTopology()
{
    std::printf("ModelRepairData::createTopology --- start\n");
    try {
        clearTopology();
        createFaceVertexTopology();
        createFaceEdgeTopology();
        createFace2FaceTopology();
        createVertexToEdge();
    } catch (...) {
        std::printf("ModelRepairData::createTopology --- failed\n");
        std::printf("ModelRepairData::createTopology --- end\n");
        throw;
    }
    std::printf("ModelRepairData::createTopology --- end\n");
}

void RepairMesh::createFaceVertexTopology()
{
    // A first build would grow every small list several times over: give
    // each list the room a typical vertex (six faces and edges) or face
    // (three neighbours) needs in one allocation. Later builds find the
    // storage kept.
    constexpr std::size_t kTypicalValence = 8;
    constexpr std::size_t kTypicalNeighbours = 4;
    for (Vertex& v : m_vertices) {
        if (v.m_adjFaces.capacity() == 0) {
            v.m_adjFaces.reserve(kTypicalValence);
        }
        if (v.m_adjEdges.capacity() == 0) {
            v.m_adjEdges.reserve(kTypicalValence);
        }
    }
    for (Face& f : m_faces) {
        if (f.m_adjFaces.capacity() == 0 && !f.isRemoved()) {
            f.m_adjFaces.reserve(kTypicalNeighbours);
        }
    }
    for (std::size_t i = 0; i < m_faces.size(); ++i) {
        Face& face = m_faces[i];
        if (face.isRemoved()) {
            continue;
        }
        face.m_id = static_cast<int>(i);
        for (int corner : face.m_corners) {
            m_vertices.at(static_cast<unsigned>(corner)).addAdjFace(static_cast<unsigned>(i));
        }
    }
}

void RepairMesh::createFaceEdgeTopology()
{
    m_edges.clear();
    // V + F - 2 is the edge count of a closed genus-0 surface.
    const long long expected = static_cast<long long>(m_vertices.size()) +
                               static_cast<long long>(m_faces.size()) - 2;
    if (expected > 0) {
        m_edges.reserve(static_cast<std::size_t>(expected));
    }
    // The edges are found per smaller end: every side is entered in the
    // bucket of its smaller vertex, and a bucket holds the few edges of one
    // vertex. Ids follow the order in which the faces first name an edge.
    const std::size_t vertexCount = m_vertices.size();
    std::vector<unsigned> bucketStart(vertexCount + 1, 0);
    for (const Face& face : m_faces) {
        if (face.isRemoved()) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int low = std::min(face.m_corners[k], face.m_corners[(k + 1) % 3]);
            ++bucketStart.at(static_cast<std::size_t>(low) + 1);
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        bucketStart[v + 1] += bucketStart[v];
    }
    std::vector<unsigned> bucketFill(bucketStart.begin(), bucketStart.end() - 1);
    struct Entry {
        int high;
        unsigned edge;
    };
    std::vector<Entry> entries(bucketStart.back());
    for (Face& face : m_faces) {
        if (face.isRemoved()) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int m = face.m_corners[k];
            const int o = face.m_corners[(k + 1) % 3];
            const std::size_t low = static_cast<std::size_t>(std::min(m, o));
            const int high = std::max(m, o);
            unsigned found = NOT_FOUND;
            for (unsigned e = bucketStart[low]; e < bucketFill[low]; ++e) {
                if (entries[e].high == high) {
                    found = entries[e].edge;
                    break;
                }
            }
            if (found != NOT_FOUND) {
                m_edges[found].addAdjFace(static_cast<unsigned>(face.m_id));
                face.m_sides[k] = static_cast<int>(found);
            } else {
                const unsigned id = static_cast<unsigned>(m_edges.size());
                if (id < m_spareEdges.size()) {
                    // A spare record: same state as a new one, its list's storage kept.
                    Edge& spare = m_spareEdges[id];
                    spare.m_flags = 0;
                    spare.m_v1 = std::min(m, o);
                    spare.m_v2 = std::max(m, o);
                    spare.m_positions = &m_positions;
                    spare.m_adjFaces.clear();
                    m_edges.push_back(std::move(spare));
                } else {
                    m_edges.emplace_back(&m_positions, m, o);
                    m_edges.back().m_adjFaces.reserve(2);  // two faces on a sound edge
                }
                Edge& edge = m_edges.back();
                edge.m_id = static_cast<int>(id);
                edge.addAdjFace(static_cast<unsigned>(face.m_id));
                face.m_sides[k] = static_cast<int>(id);
                entries[bucketFill[low]++] = Entry{high, id};
            }
        }
    }
}

void RepairMesh::createFace2FaceTopology()
{
    for (Face& face : m_faces) {
        if (face.isRemoved()) {
            continue;
        }
        for (int side : face.m_sides) {
            for (unsigned other : m_edges.at(static_cast<unsigned>(side)).m_adjFaces) {
                if (static_cast<int>(other) != face.m_id) {
                    face.addAdjFace(other);
                }
            }
        }
    }
}

void RepairMesh::createVertexToEdge()
{
    for (std::size_t i = 0; i < m_vertices.size(); ++i) {
        Vertex& vertex = m_vertices[i];
        vertex.m_id = static_cast<int>(i);
        for (unsigned faceId : vertex.m_adjFaces) {
            const Face& face = m_faces.at(faceId);
            if (face.isRemoved()) {
                continue;
            }
            // Side k was built from corners k and k + 1 just before, so the
            // corners tell which sides end at this vertex without reading the
            // edge records.
            for (int k = 0; k < 3; ++k) {
                const int side = face.m_sides[k];
                if (static_cast<unsigned>(side) >= m_edges.size()) {
                    throw std::out_of_range("createVertexToEdge: side without an edge");
                }
                if (face.m_corners[k] == static_cast<int>(i) || face.m_corners[(k + 1) % 3] == static_cast<int>(i)) {
                    vertex.addAdjEdge(static_cast<unsigned>(side));
                }
            }
        }
    }
}

unsigned RepairMesh::getCoAdjPntOfP1P2(unsigned p1, unsigned p2, unsigned& edge1, unsigned& edge2)
{
    const Vertex& v1 = m_vertices.at(p1);
    const Vertex& v2 = m_vertices.at(p2);
    for (unsigned e1 : v1.m_adjEdges) {
        const int q = m_edges.at(e1).otherVertex(static_cast<int>(p1));
        for (unsigned e2 : v2.m_adjEdges) {
            const int r = m_edges.at(e2).otherVertex(static_cast<int>(p2));
            if (q == r) {
                edge1 = e1;
                edge2 = e2;
                return static_cast<unsigned>(q);
            }
        }
    }
    return NOT_FOUND;
}

void RepairMesh::clearFaceVisitFlag()
{
    for (Face& f : m_faces) {
        f.setVisited(false);
    }
}

void RepairMesh::clearEdgeVisitFlag()
{
    for (Edge& e : m_edges) {
        e.setVisited(false);
    }
}

void RepairMesh::clearVertexVisitFlag()
{
    for (Vertex& v : m_vertices) {
        v.setVisited(false);
    }
}

void RepairMesh::deleteFace(unsigned faceId)
{
    Face& face = m_faces.at(faceId);
    face.setRemoved(true);
    for (int k = 0; k < 3; ++k) {
        Vertex& corner = m_vertices.at(static_cast<unsigned>(face.m_corners[k]));
        eraseAll(corner.m_adjFaces, faceId);
        if (face.m_sides[k] < 0) {
            continue;  // never linked into the topology
        }
        const unsigned edgeId = static_cast<unsigned>(face.m_sides[k]);
        Edge& edge = m_edges.at(edgeId);
        eraseAll(edge.m_adjFaces, faceId);
        if (edge.m_adjFaces.empty()) {
            edge.setRemoved(true);
            // Both ends forget the edge, so a later face over the same two
            // vertices gets a fresh edge instead of the removed one.
            eraseAll(m_vertices.at(static_cast<unsigned>(edge.m_v1)).m_adjEdges, edgeId);
            eraseAll(m_vertices.at(static_cast<unsigned>(edge.m_v2)).m_adjEdges, edgeId);
        }
    }
    for (unsigned other : face.m_adjFaces) {
        eraseAll(m_faces.at(other).m_adjFaces, faceId);
    }
}

unsigned RepairMesh::getEdgeId(const std::vector<unsigned>& edgeIds, int a, int b)
{
    for (unsigned id : edgeIds) {
        if (m_edges.at(id).joins(a, b)) {
            return id;
        }
    }
    return NOT_FOUND;
}

void RepairMesh::addNewFace(Face& face, int faceId)
{
    const unsigned id = static_cast<unsigned>(faceId);
    for (int corner : face.m_corners) {
        m_vertices.at(static_cast<unsigned>(corner));  // fail before anything is linked
    }
    for (int k = 0; k < 3; ++k) {
        const int vk = face.m_corners[k];
        const int vn = face.m_corners[(k + 1) % 3];
        Vertex& start = m_vertices.at(static_cast<unsigned>(vk));
        Vertex& end = m_vertices.at(static_cast<unsigned>(vn));
        start.addAdjFace(id);
        const unsigned found = getEdgeId(start.m_adjEdges, vk, vn);
        if (found != NOT_FOUND) {
            face.m_sides[k] = static_cast<int>(found);
            Edge& edge = m_edges[found];
            if (edge.m_adjFaces.size() == 1) {
                const unsigned neighbour = edge.m_adjFaces[0];
                m_faces.at(neighbour).addAdjFace(id);
                face.addAdjFace(neighbour);
            }
            // The edge lists the new face too, so edge face counts stay true
            // until the next rebuild.
            edge.addAdjFace(id);
        } else {
            const unsigned edgeId = static_cast<unsigned>(m_edges.size());
            Edge edge(&m_positions, vk, vn);
            edge.m_id = static_cast<int>(edgeId);
            edge.addAdjFace(id);
            m_edges.push_back(std::move(edge));
            end.addAdjEdge(edgeId);
            start.addAdjEdge(edgeId);
            face.m_sides[k] = static_cast<int>(edgeId);
        }
    }
    m_faces.push_back(face);
}

std::vector<std::bitset<8>>& RepairMesh::getfaceFlags()
{
    assert(m_mesh != nullptr);
    return m_mesh->faceFlags();
}

}  // namespace bvrepair
