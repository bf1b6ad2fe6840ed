#include "bvrepair/RepairMesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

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
    const float ab = (A - B).length();
    const float bc = (B - C).length();
    const float ca = (C - A).length();

    enum Shortest { NONE, AB, BC, CA };
    Shortest shortest = NONE;
    double cosine = 0.0;
    float s = 0.0f;
    if (ab < bc && ab < ca) {
        shortest = AB;
        cosine = Util::getCosofAngleAOB(B, C, A);
        s = ab;
    } else if (bc < ab && bc < ca) {
        shortest = BC;
        cosine = Util::getCosofAngleAOB(C, A, B);
        s = bc;
    } else if (ca < ab && ca < bc) {
        shortest = CA;
        cosine = Util::getCosofAngleAOB(A, B, C);
        s = ca;
    }

    std::printf("init--------remove face degenerate to line---idx=%d, area=%f a1 = %f, a2=%f  a3=%f -- minangle=%f\n",
                faceIndex, static_cast<double>(face.m_area), static_cast<double>(ab),
                static_cast<double>(bc), static_cast<double>(ca), cosine);

    if (cosine > 0.99999 && s < 1e-6f) {
        // The shortest side has vanished: its second end merges into its first.
        switch (shortest) {
        case AB: merge.merge(b, a); break;
        case BC: merge.merge(c, b); break;
        case CA: merge.merge(a, c); break;
        case NONE: break;
        }
        return;
    }
    if (cosine > 0.99999) {
        // The face lies on a line: move the middle corner M onto the longest
        // side PQ at its proportional position.
        int p = -1;
        int m = -1;
        int q = -1;
        switch (shortest) {
        case AB:
            p = c;
            if (ca > bc) { m = b; q = a; } else { m = a; q = b; }
            break;
        case BC:
            p = a;
            if (ca > ab) { m = b; q = c; } else { m = c; q = b; }
            break;
        case CA:
            p = b;
            if (bc > ab) { m = a; q = c; } else { m = c; q = a; }
            break;
        case NONE:
            return;
        }
        const bvmesh::Vector3 P = positions.at(p);
        const bvmesh::Vector3 M = positions.at(m);
        const bvmesh::Vector3 Q = positions.at(q);
        const float pm = (P - M).length();
        const float mq = (M - Q).length();
        positions.at(m) = P + (Q - P) * (pm / (pm + mq));
        face.setRemoved(true);
        return;
    }
    if (s < 1e-6f && cosine < 0.96) {
        // Shrunk to (almost) a point: collapse into the centroid.
        positions.at(a) = (A + B + C) * 0.33333334f;
        merge.merge(b, a);
        merge.merge(c, a);
        face.m_corners[1] = a;
        face.m_corners[2] = a;
    }
}

}  // namespace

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

    VertexMerge merge(vertexCount);
    for (std::size_t i = 0; i < triangleCount; ++i) {
        int corners[3];
        for (int k = 0; k < 3; ++k) {
            corners[k] = static_cast<int>(indices[3 * i + k]);
            merge.follow(corners[k]);
        }
        m_faces.emplace_back(&m_positions, corners[0], corners[1], corners[2]);
        Face& face = m_faces.back();
        face.calArea();
        if (face.hasEqualCorners()) {
            face.setRemoved(true);
        } else if (fixLines && std::fabs(static_cast<double>(face.m_area)) < 1e-6) {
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
    std::multimap<uint64_t, unsigned> seen;
    for (std::size_t u = 0; u < m_faces.size(); ++u) {
        Face& face = m_faces[u];
        if (face.isRemoved()) {
            continue;
        }
        const uint64_t key = sameFaceKey(face.m_corners[0], face.m_corners[1], face.m_corners[2]);
        bool duplicate = false;
        const auto range = seen.equal_range(key);
        for (auto it = range.first; it != range.second && !duplicate; ++it) {
            const Face& earlier = m_faces[it->second];
            duplicate = face.cornerOf(earlier.m_corners[0]) >= 0 && face.cornerOf(earlier.m_corners[1]) >= 0 &&
                        face.cornerOf(earlier.m_corners[2]) >= 0;
        }
        if (duplicate) {
            face.setRemoved(true);
            ++removedCount;
        } else {
            seen.emplace(key, static_cast<unsigned>(u));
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
    release(m_vertices);
    release(m_faces);
    release(m_edges);
    release(m_positions);
}

void RepairMesh::clearTopology()
{
    release(m_edges);
    for (Vertex& v : m_vertices) {
        release(v.m_adjEdges);
        release(v.m_adjFaces);
    }
    for (Face& f : m_faces) {
        release(f.m_adjFaces);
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
    release(m_edges);
    // V + F - 2 is the edge count of a closed genus-0 surface.
    const long long expected = static_cast<long long>(m_vertices.size()) +
                               static_cast<long long>(m_faces.size()) - 2;
    std::unordered_map<simple_edge_t, unsigned, simple_edge_hash_t> edgeIds;
    if (expected > 0) {
        edgeIds.reserve(static_cast<std::size_t>(expected));
        m_edges.reserve(static_cast<std::size_t>(expected));
    }
    for (Face& face : m_faces) {
        if (face.isRemoved()) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const int m = face.m_corners[k];
            const int o = face.m_corners[(k + 1) % 3];
            const simple_edge_t key{std::min(m, o), std::max(m, o)};
            const auto found = edgeIds.find(key);
            if (found != edgeIds.end()) {
                m_edges[found->second].addAdjFace(static_cast<unsigned>(face.m_id));
                face.m_sides[k] = static_cast<int>(found->second);
            } else {
                const unsigned id = static_cast<unsigned>(m_edges.size());
                Edge edge(&m_positions, m, o);
                edge.m_id = static_cast<int>(id);
                edge.addAdjFace(static_cast<unsigned>(face.m_id));
                face.m_sides[k] = static_cast<int>(id);
                edgeIds.emplace(key, id);
                m_edges.push_back(std::move(edge));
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
            for (int side : face.m_sides) {
                if (m_edges.at(static_cast<unsigned>(side)).hasVertex(static_cast<int>(i))) {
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
