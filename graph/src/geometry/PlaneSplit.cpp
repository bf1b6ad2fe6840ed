#include "graph/PlaneSplit.h"

#include <algorithm>
#include <cmath>

namespace graph {

namespace {

// Crossing of the edge from N (below the plane) to P (on or above it). Always
// anchored at the lower end, so both triangles of an edge get the same bits
// and the pieces share the point as one vertex. An end on the plane is its
// own crossing: interpolating towards it would land a rounding error away and
// leave two vertices where the section has one.
bvmesh::Vector3 crossing(const bvmesh::Vector3& N, double dN, const bvmesh::Vector3& P, double dP)
{
    if (dP == 0.0)
        return P;
    const double t = dN / (dN - dP);
    return bvmesh::Vector3(static_cast<float>(N.x + (double(P.x) - N.x) * t),
                           static_cast<float>(N.y + (double(P.y) - N.y) * t),
                           static_cast<float>(N.z + (double(P.z) - N.z) * t));
}

int lookup(PlaneSplit::VertexMap& map, const bvmesh::Vector3& p)
{
    return map.lookup(p);
}

}  // namespace

void PlaneSplit::VertexMap::reserve(size_t count)
{
    m_points.reserve(count);
    size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    if (slots <= m_slots.size())
        return;
    m_slots.assign(slots, -1);
    for (size_t i = 0; i < m_points.size(); ++i) {
        size_t s = home(m_points[i]);
        while (m_slots[s] >= 0)
            s = (s + 1) & (m_slots.size() - 1);
        m_slots[s] = static_cast<int>(i);
    }
}

void PlaneSplit::VertexMap::grow()
{
    reserve(std::max<size_t>(m_slots.size(), 16));
}

int PlaneSplit::VertexMap::lookup(const bvmesh::Vector3& p)
{
    if (2 * (m_points.size() + 1) > m_slots.size())
        grow();
    size_t s = home(p);
    while (m_slots[s] >= 0) {
        if (m_points[size_t(m_slots[s])] == p)
            return m_slots[s];
        s = (s + 1) & (m_slots.size() - 1);
    }
    const int index = static_cast<int>(m_points.size());
    m_slots[s] = index;
    m_points.push_back(p);
    return index;
}

int PlaneSplit::VertexMap::find(const bvmesh::Vector3& p) const
{
    if (m_slots.empty())
        return -1;
    size_t s = home(p);
    while (m_slots[s] >= 0) {
        if (m_points[size_t(m_slots[s])] == p)
            return m_slots[s];
        s = (s + 1) & (m_slots.size() - 1);
    }
    return -1;
}

void PlaneSplit::VertexMap::release(std::vector<bvmesh::Vector3>& points)
{
    points.swap(m_points);
    clear();
}

void PlaneSplit::VertexMap::clear()
{
    std::vector<bvmesh::Vector3>().swap(m_points);
    std::vector<int>().swap(m_slots);
}

void PlaneSplit::splitMesh(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point, const bvmesh::Vector3& normal,
                           bvmesh::Mesh& upper, bvmesh::Mesh& lower, cut_info_t& info)
{
    m_info = &info;
    m_normal = normal;
    getProjections(mesh, point, normal);
    intersectFaces(mesh);
    upper.indices().swap(m_upperFaces);
    lower.indices().swap(m_lowerFaces);
    markInPlane();
    getVertexs(m_upperMap, upper);
    getVertexs(m_lowerMap, lower);
    clear();
    m_info = nullptr;
}

void PlaneSplit::getProjections(const bvmesh::Mesh& mesh, const bvmesh::Vector3& point,
                                const bvmesh::Vector3& normal)
{
    const auto& vs = mesh.vertices();
    // Float coordinates meant to lie on the plane miss it by a few units in
    // their last place; such a vertex is taken as on the plane, or the
    // section gets a second point a rounding error beside it.
    double largest = 1.0;
    for (const auto& v : vs)
        largest = std::max({largest, std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
    const double n = std::sqrt(double(normal.x) * normal.x + double(normal.y) * normal.y +
                               double(normal.z) * normal.z);
    const double snap = std::ldexp(largest, -20) * n;
    m_dists.resize(vs.size());
    m_inPlane.clear();
    m_crossings.clear();
    for (size_t i = 0; i < vs.size(); ++i) {
        double d = (double(vs[i].x) - point.x) * normal.x + (double(vs[i].y) - point.y) * normal.y +
                   (double(vs[i].z) - point.z) * normal.z;
        if (std::fabs(d) <= snap) {
            d = 0.0;
            m_inPlane.push_back(vs[i]);
        }
        m_dists[i] = d;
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
        const double d[3] = {m_dists[v[0]], m_dists[v[1]], m_dists[v[2]]};
        const bool up[3] = {d[0] >= 0.0, d[1] >= 0.0, d[2] >= 0.0};
        const int ups = int(up[0]) + int(up[1]) + int(up[2]);
        if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) {
            // A face in the plane bounds the material on its back: one that
            // faces along the normal is the top of the lower piece.
            const bvmesh::Vector3 &a = vs[v[0]], &b = vs[v[1]], &c = vs[v[2]];
            const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
            const double wx = double(c.x) - a.x, wy = double(c.y) - a.y, wz = double(c.z) - a.z;
            const double facing = (uy * wz - uz * wy) * m_normal.x + (uz * wx - ux * wz) * m_normal.y +
                                  (ux * wy - uy * wx) * m_normal.z;
            if (facing > 0.0)
                addCached(m_lowerFaces, m_lowerMap, m_lowerOf, vs, v);
            else
                addCached(m_upperFaces, m_upperMap, m_upperOf, vs, v);
        } else if (ups == 3) {
            addCached(m_upperFaces, m_upperMap, m_upperOf, vs, v);
        } else if (ups == 0) {
            addCached(m_lowerFaces, m_lowerMap, m_lowerOf, vs, v);
        } else if (ups == 1) {
            const int k = up[0] ? 0 : (up[1] ? 1 : 2);
            const int x = (k + 1) % 3;
            const int y = (k + 2) % 3;
            splitFace(vs, v[k], v[x], v[y], d[k], d[x], d[y], static_cast<int>(f));
        } else {
            const int k = !up[0] ? 0 : (!up[1] ? 1 : 2);
            const int x = (k + 2) % 3;  // predecessor
            const int y = (k + 1) % 3;  // successor
            splitFace(vs, v[k], v[x], v[y], d[k], d[x], d[y], static_cast<int>(f));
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
                               double dL, double dX, double dY, int face)
{
    const bvmesh::Vector3 corners[3] = {L, X, Y};
    emitSplit(corners, nullptr, nullptr, dL, dX, dY, face);
}

void PlaneSplit::splitFace(const std::vector<bvmesh::Vector3>& vs, uint32_t l, uint32_t x, uint32_t y, double dL,
                           double dX, double dY, int face)
{
    const bvmesh::Vector3 corners[3] = {vs[l], vs[x], vs[y]};
    const uint32_t v[3] = {l, x, y};
    emitSplit(corners, v, &vs, dL, dX, dY, face);
}

int PlaneSplit::cached(VertexMap& map, std::vector<int>& pieceOf, const std::vector<bvmesh::Vector3>& vs, uint32_t v)
{
    int& id = pieceOf[v];
    if (id < 0)
        id = lookup(map, vs[v]);
    return id;
}

void PlaneSplit::emitSplit(const bvmesh::Vector3* corners, const uint32_t* v, const std::vector<bvmesh::Vector3>* vs,
                           double dL, double dX, double dY, int face)
{
    // With the input vertices v known, the corners' piece vertices come
    // from the per-vertex caches, so only the two crossing points are
    // looked up by position: a section that crosses most faces (a band of
    // long slivers) costs two look-ups a face, not six. Looked up in the
    // order the faces name them, so new points are numbered as before.
    const bvmesh::Vector3 &L = corners[0], &X = corners[1], &Y = corners[2];
    auto corner = [&](VertexMap& map, std::vector<int>& pieceOf, int k) {
        return v ? cached(map, pieceOf, *vs, v[k]) : lookup(map, corners[k]);
    };
    auto upperCorner = [&](int k) { return corner(m_upperMap, m_upperOf, k); };
    auto lowerCorner = [&](int k) { return corner(m_lowerMap, m_lowerOf, k); };
    auto add = [](std::vector<uint32_t>& faces, int a, int b, int c) {
        if (a == b || a == c || b == c)
            return;
        faces.push_back(static_cast<uint32_t>(a));
        faces.push_back(static_cast<uint32_t>(b));
        faces.push_back(static_cast<uint32_t>(c));
    };
    int upperP1 = 0, upperP2 = 0, lowerP1 = 0, lowerP2 = 0;
    bvmesh::Vector3 P1, P2;
    if (dL < 0.0) {
        P1 = crossing(L, dL, X, dX);
        P2 = crossing(L, dL, Y, dY);
        const int l = lowerCorner(0);
        lowerP2 = lookup(m_lowerMap, P2);
        lowerP1 = lookup(m_lowerMap, P1);
        add(m_lowerFaces, l, lowerP2, lowerP1);
        const int x = upperCorner(1);
        upperP1 = lookup(m_upperMap, P1);
        upperP2 = lookup(m_upperMap, P2);
        add(m_upperFaces, x, upperP1, upperP2);
        const int y = upperCorner(2);
        add(m_upperFaces, upperP2, y, x);
    } else {
        P1 = crossing(X, dX, L, dL);
        P2 = crossing(Y, dY, L, dL);
        const int l = upperCorner(0);
        upperP1 = lookup(m_upperMap, P1);
        upperP2 = lookup(m_upperMap, P2);
        add(m_upperFaces, l, upperP1, upperP2);
        const int y = lowerCorner(2);
        lowerP2 = lookup(m_lowerMap, P2);
        lowerP1 = lookup(m_lowerMap, P1);
        add(m_lowerFaces, y, lowerP2, lowerP1);
        const int x = lowerCorner(1);
        add(m_lowerFaces, lowerP1, x, y);
    }
    m_crossings.emplace_back(upperP1, lowerP1);
    m_crossings.emplace_back(upperP2, lowerP2);
    if (m_info) {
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

void PlaneSplit::getVertexs(VertexMap& map, bvmesh::Mesh& mesh)
{
    map.release(mesh.vertices());
}

void PlaneSplit::markInPlane()
{
    if (!m_info)
        return;
    m_info->upperInPlane.assign(m_upperMap.size(), 0);
    m_info->upperToLower.assign(m_upperMap.size(), -1);
    // A crossing point knows its index in both pieces; only input vertices
    // on the plane are looked up by position.
    for (const auto& [u, l] : m_crossings) {
        m_info->upperInPlane[static_cast<size_t>(u)] = 1;
        m_info->upperToLower[static_cast<size_t>(u)] = l;
    }
    for (const bvmesh::Vector3& p : m_inPlane) {
        const int u = m_upperMap.find(p);
        if (u < 0)
            continue;
        const size_t i = static_cast<size_t>(u);
        m_info->upperInPlane[i] = 1;
        const int l = m_lowerMap.find(p);
        if (l >= 0)
            m_info->upperToLower[i] = l;
    }
}

void PlaneSplit::clear()
{
    std::vector<double>().swap(m_dists);
    std::vector<bvmesh::Vector3>().swap(m_inPlane);
    std::vector<std::pair<int, int>>().swap(m_crossings);
    std::vector<int>().swap(m_upperOf);
    std::vector<int>().swap(m_lowerOf);
    m_upperMap.clear();
    m_lowerMap.clear();
}

}  // namespace graph
