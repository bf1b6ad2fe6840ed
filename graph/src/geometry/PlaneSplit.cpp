#include "graph/PlaneSplit.h"

namespace graph {

namespace {

// Crossing of the edge from N (below the plane) to P (on or above it). Always
// anchored at the lower end, so both triangles of an edge get the same bits
// and the pieces share the point as one vertex.
bvmesh::Vector3 crossing(const bvmesh::Vector3& N, float dN, const bvmesh::Vector3& P, float dP)
{
    const float t = dN / (dN - dP);
    return bvmesh::Vector3((P.x - N.x) * t + N.x, (P.y - N.y) * t + N.y, (P.z - N.z) * t + N.z);
}

int lookup(PlaneSplit::VertexMap& map, const bvmesh::Vector3& p)
{
    auto it = map.find(p);
    if (it != map.end())
        return it->second;
    const int index = static_cast<int>(map.size());
    map.emplace(p, index);
    return index;
}

}  // namespace

void PlaneSplit::splitMesh(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& normal,
                           bvmesh::Mesh& upper, bvmesh::Mesh& lower, cut_info_t& info)
{
    m_info = &info;
    m_upperMap.max_load_factor(1.0f);
    m_lowerMap.max_load_factor(1.0f);
    getProjections(mesh, point, normal);
    intersectFaces(mesh);
    upper.indices().swap(m_upperFaces);
    lower.indices().swap(m_lowerFaces);
    getVertexs(m_upperMap, upper);
    getVertexs(m_lowerMap, lower);
    clear();
    m_info = nullptr;
}

void PlaneSplit::getProjections(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point,
                                const bvmesh::Vector3& normal)
{
    const auto& vs = mesh.vertices();
    m_dists.resize(vs.size());
    for (size_t i = 0; i < vs.size(); ++i) {
        const bvmesh::Vector3 d = vs[i] - point;
        float s = d.x * normal.x + d.y * normal.y;
        s = s + d.z * normal.z;
        m_dists[i] = s;
    }
}

void PlaneSplit::intersectFaces(const bvmesh::Mesh& mesh)
{
    const auto& vs = mesh.vertices();
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    m_upperMap.reserve(vs.size() / 2 + 16);
    m_lowerMap.reserve(vs.size() / 2 + 16);
    m_upperOf.assign(vs.size(), -1);
    m_lowerOf.assign(vs.size(), -1);
    m_upperFaces.reserve(idx.size() / 2 + 16);
    m_lowerFaces.reserve(idx.size() / 2 + 16);
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t v[3] = {idx[3 * f], idx[3 * f + 1], idx[3 * f + 2]};
        const float d[3] = {m_dists[v[0]], m_dists[v[1]], m_dists[v[2]]};
        const bool up[3] = {d[0] >= 0.0f, d[1] >= 0.0f, d[2] >= 0.0f};
        const int ups = int(up[0]) + int(up[1]) + int(up[2]);
        if (ups == 3) {
            addCached(m_upperFaces, m_upperMap, m_upperOf, vs, v);
        } else if (ups == 0) {
            addCached(m_lowerFaces, m_lowerMap, m_lowerOf, vs, v);
        } else if (ups == 1) {
            const int k = up[0] ? 0 : (up[1] ? 1 : 2);
            const int x = (k + 1) % 3;
            const int y = (k + 2) % 3;
            intersectFace(vs[v[k]], vs[v[x]], vs[v[y]], d[k], d[x], d[y], static_cast<int>(f));
        } else {
            const int k = !up[0] ? 0 : (!up[1] ? 1 : 2);
            const int x = (k + 2) % 3;  // predecessor
            const int y = (k + 1) % 3;  // successor
            intersectFace(vs[v[k]], vs[v[x]], vs[v[y]], d[k], d[x], d[y], static_cast<int>(f));
        }
    }
}

// Same as addFace for a triangle of input vertices, but each input vertex is
// looked up in the piece's map only once.
void PlaneSplit::addCached(std::vector<uint32_t>& faces, VertexMap& map, std::vector<int>& pieceOf,
                           const std::vector<bvmesh::Vector3>& vs, const uint32_t* v)
{
    int ids[3];
    for (int k = 0; k < 3; ++k) {
        int& id = pieceOf[v[k]];
        if (id < 0)
            id = lookup(map, vs[v[k]]);
        ids[k] = id;
    }
    if (ids[0] == ids[1] || ids[0] == ids[2] || ids[1] == ids[2])
        return;
    faces.push_back(static_cast<uint32_t>(ids[0]));
    faces.push_back(static_cast<uint32_t>(ids[1]));
    faces.push_back(static_cast<uint32_t>(ids[2]));
}

void PlaneSplit::intersectFace(const bvmesh::Vector3& L, const bvmesh::Vector3& X, const bvmesh::Vector3& Y,
                               float dL, float dX, float dY, int face)
{
    int upperP1 = 0, upperP2 = 0, lowerP1 = 0, lowerP2 = 0;
    if (dL < 0.0f) {
        const bvmesh::Vector3 P1 = crossing(L, dL, X, dX);
        const bvmesh::Vector3 P2 = crossing(L, dL, Y, dY);
        addFace(m_lowerFaces, m_lowerMap, L, P2, P1, lowerP2, lowerP1);
        addFace(m_upperFaces, m_upperMap, X, P1, P2, upperP1, upperP2);
        addFace(m_upperFaces, m_upperMap, P2, Y, X);
    } else {
        const bvmesh::Vector3 P1 = crossing(X, dX, L, dL);
        const bvmesh::Vector3 P2 = crossing(Y, dY, L, dL);
        addFace(m_upperFaces, m_upperMap, L, P1, P2, upperP1, upperP2);
        addFace(m_lowerFaces, m_lowerMap, Y, P2, P1, lowerP2, lowerP1);
        addFace(m_lowerFaces, m_lowerMap, P1, X, Y);
    }
    if (m_info) {
        m_info->faceToSeg.emplace(face, static_cast<int>(m_info->segs.size()));
        m_info->segs.push_back(cut_seg_t{face, upperP1, upperP2, lowerP1, lowerP2});
    }
}

void PlaneSplit::addFace(std::vector<uint32_t>& faces, VertexMap& map, const bvmesh::Vector3& A,
                         const bvmesh::Vector3& B, const bvmesh::Vector3& C)
{
    int b = 0, c = 0;
    addFace(faces, map, A, B, C, b, c);
}

void PlaneSplit::addFace(std::vector<uint32_t>& faces, VertexMap& map, const bvmesh::Vector3& A,
                         const bvmesh::Vector3& B, const bvmesh::Vector3& C, int& indexB, int& indexC)
{
    const int a = lookup(map, A);
    const int b = lookup(map, B);
    const int c = lookup(map, C);
    indexB = b;
    indexC = c;
    if (a == b || a == c || b == c)
        return;
    faces.push_back(static_cast<uint32_t>(a));
    faces.push_back(static_cast<uint32_t>(b));
    faces.push_back(static_cast<uint32_t>(c));
}

void PlaneSplit::getVertexs(const VertexMap& map, bvmesh::Mesh& mesh)
{
    auto& vs = mesh.vertices();
    vs.resize(map.size());
    for (const auto& entry : map)
        vs[static_cast<size_t>(entry.second)] = entry.first;
}

void PlaneSplit::clear()
{
    std::vector<float>().swap(m_dists);
    std::vector<int>().swap(m_upperOf);
    std::vector<int>().swap(m_lowerOf);
    m_upperMap.clear();
    m_lowerMap.clear();
}

}  // namespace graph
