#include "graph/Seg2Poly.h"

#include <cstdint>
#include <utility>

namespace graph {

namespace {

struct DirectedEdge {
    uint32_t first;
    uint32_t second;
    bool operator==(const DirectedEdge& o) const { return first == o.first && second == o.second; }
};

// Unsigned wrap-around: the signed form of this product overflows.
struct edge_hash_t {
    size_t operator()(const DirectedEdge& e) const { return size_t(e.first * 2147483587u + e.second); }
};

using EndsMeet = bool (*)(const bvmesh::Mesh& upper, int a, int b);

bool sameIndex(const bvmesh::Mesh&, int a, int b) { return a == b; }

float squaredGap(const bvmesh::Mesh& upper, int a, int b)
{
    const bvmesh::Vector3& p = upper.vertices()[static_cast<size_t>(a)];
    const bvmesh::Vector3& q = upper.vertices()[static_cast<size_t>(b)];
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return dx * dx + dy * dy + dz * dz;
}

bool within001(const bvmesh::Mesh& upper, int a, int b) { return squaredGap(upper, a, b) < 1e-6f; }
bool within01(const bvmesh::Mesh& upper, int a, int b) { return squaredGap(upper, a, b) < 0.01f; }

}  // namespace

void Seg2Poly::genPolys(const bvmesh::Mesh& mesh, const bvmesh::Mesh& upper, const bvmesh::Vector3& normal,
                        const cut_info_t& info, cut_poly_data_t& data)
{
    m_unclosed = 0;
    if (info.segs.empty())
        return;
    findAdjacents(mesh, &info);
    Paths openPaths;
    linkPolys(info.faceToSeg, info.segs, openPaths, data.rings);
    linkUnclosedPaths(upper, info.segs, openPaths, data.rings);
    genPoint2(upper, normal, data);
}

void Seg2Poly::findAdjacents(const bvmesh::Mesh& mesh, const cut_info_t* crossedOnly)
{
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    m_adj.assign(faces, std::array<int, 3>{-1, -1, -1});
    std::unordered_multimap<DirectedEdge, int, edge_hash_t> open;
    open.max_load_factor(1.0f);
    open.reserve((crossedOnly ? crossedOnly->segs.size() : faces) * 3 / 2 + 16);
    const size_t count = crossedOnly ? crossedOnly->segs.size() : faces;
    for (size_t i = 0; i < count; ++i) {
        const size_t t = crossedOnly ? static_cast<size_t>(crossedOnly->segs[i].face) : i;
        for (int k = 0; k < 3; ++k) {
            const uint32_t cur = idx[3 * t + k];
            const uint32_t next = idx[3 * t + (k + 1) % 3];
            auto it = open.find(DirectedEdge{next, cur});
            if (it != open.end()) {
                markAdjacent(static_cast<int>(t), it->second);
                open.erase(it);
            } else {
                open.emplace(DirectedEdge{cur, next}, static_cast<int>(t));
            }
        }
    }
}

void Seg2Poly::markAdjacent(int first, int second)
{
    auto put = [](std::array<int, 3>& slots, int other) {
        if (slots[0] == -1)
            slots[0] = other;
        else if (slots[1] == -1)
            slots[1] = other;
        else
            slots[2] = other;
    };
    put(m_adj[static_cast<size_t>(first)], second);
    put(m_adj[static_cast<size_t>(second)], first);
}

void Seg2Poly::linkPolys(const std::unordered_map<int, int>& faceToSeg, const std::vector<cut_seg_t>& segs,
                         Paths& openPaths, std::vector<cut_poly_t>& rings)
{
    std::vector<char> visited(segs.size(), 0);
    for (size_t s = 0; s < segs.size(); ++s) {
        if (visited[s])
            continue;
        std::vector<int> chain{static_cast<int>(s)};
        const int seed = static_cast<int>(s);
        bool walking = true;
        while (walking) {
            const int last = chain.back();
            visited[static_cast<size_t>(last)] = 1;
            const cut_seg_t& ls = segs[static_cast<size_t>(last)];
            const auto& slots = m_adj[static_cast<size_t>(ls.face)];
            bool continued = false;
            for (int slot = 0; slot < 3 && !continued; ++slot) {
                if (slots[slot] < 0)
                    continue;
                auto it = faceToSeg.find(slots[slot]);
                if (it == faceToSeg.end())
                    continue;
                const int g = it->second;
                if (segs[static_cast<size_t>(g)].upperStart != ls.upperEnd)
                    continue;
                if (!visited[static_cast<size_t>(g)]) {
                    chain.push_back(g);
                    continued = true;
                } else if (g == seed) {
                    if (makePoly(segs, chain, rings)) {
                        chain.clear();
                        walking = false;
                        continued = true;
                    }
                }
            }
            if (!continued)
                walking = false;
        }
        if (!chain.empty())
            openPaths.push_back(std::move(chain));
    }
}

void Seg2Poly::linkUnclosedPaths(const bvmesh::Mesh& upper, const std::vector<cut_seg_t>& segs,
                                 Paths& openPaths, std::vector<cut_poly_t>& rings)
{
    const EndsMeet passes[3] = {sameIndex, within001, within01};
    const size_t n = openPaths.size();
    auto startOf = [&](size_t p) { return segs[static_cast<size_t>(openPaths[p].front())].upperStart; };
    auto endOf = [&](size_t p) { return segs[static_cast<size_t>(openPaths[p].back())].upperEnd; };
    for (EndsMeet meet : passes) {
        std::vector<char> used(n, 0);
        for (size_t i = 0; i < n; ++i) {
            if (openPaths[i].empty() || used[i])
                continue;
            std::deque<int> sequence{static_cast<int>(i)};
            int start = startOf(i);
            int end = endOf(i);
            if (meet(upper, start, end)) {
                makePoly(segs, sequence, openPaths, rings);
                continue;
            }
            bool closed = false;
            size_t j = i + 1;
            while (j < n && !closed) {
                bool added = false;
                if (!openPaths[j].empty() && !used[j]) {
                    const int js = startOf(j);
                    const int je = endOf(j);
                    if (meet(upper, je, start)) {
                        sequence.push_front(static_cast<int>(j));
                        start = js;
                        added = true;
                    } else if (meet(upper, js, start)) {
                        sequence.push_front(-static_cast<int>(j));
                        start = je;
                        added = true;
                    } else if (meet(upper, js, end)) {
                        sequence.push_back(static_cast<int>(j));
                        end = je;
                        added = true;
                    } else if (meet(upper, je, end)) {
                        sequence.push_back(-static_cast<int>(j));
                        end = js;
                        added = true;
                    }
                }
                if (added) {
                    used[j] = 1;
                    if (meet(upper, start, end)) {
                        makePoly(segs, sequence, openPaths, rings);
                        closed = true;
                    } else {
                        j = i + 1;
                    }
                } else {
                    ++j;
                }
            }
        }
    }
    m_unclosed = 0;
    for (const auto& path : openPaths)
        if (!path.empty())
            ++m_unclosed;
}

bool Seg2Poly::makePoly(const std::vector<cut_seg_t>& segs, const std::vector<int>& chain,
                        std::vector<cut_poly_t>& rings)
{
    cut_poly_t ring;
    const cut_seg_t& first = segs[static_cast<size_t>(chain.front())];
    ring.upper.push_back(first.upperStart);
    ring.lower.push_back(first.lowerStart);
    for (int s : chain) {
        const cut_seg_t& seg = segs[static_cast<size_t>(s)];
        if (seg.upperEnd == ring.upper.back())
            continue;
        ring.upper.push_back(seg.upperEnd);
        ring.lower.push_back(seg.lowerEnd);
    }
    return pushPoly(ring, rings);
}

bool Seg2Poly::makePoly(const std::vector<cut_seg_t>& segs, const std::deque<int>& sequence, Paths& openPaths,
                        std::vector<cut_poly_t>& rings)
{
    cut_poly_t ring;
    auto add = [&ring](int u, int l) {
        if (!ring.upper.empty() && ring.upper.back() == u)
            return;
        ring.upper.push_back(u);
        ring.lower.push_back(l);
    };
    for (int signedPath : sequence) {
        auto& path = openPaths[static_cast<size_t>(signedPath < 0 ? -signedPath : signedPath)];
        if (signedPath >= 0) {
            const cut_seg_t& first = segs[static_cast<size_t>(path.front())];
            add(first.upperStart, first.lowerStart);
            for (int s : path)
                add(segs[static_cast<size_t>(s)].upperEnd, segs[static_cast<size_t>(s)].lowerEnd);
        } else {
            const cut_seg_t& last = segs[static_cast<size_t>(path.back())];
            add(last.upperEnd, last.lowerEnd);
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                add(segs[static_cast<size_t>(*it)].upperStart, segs[static_cast<size_t>(*it)].lowerStart);
        }
        path.clear();
    }
    if (!ring.upper.empty() && ring.upper.back() != ring.upper.front()) {
        ring.upper.push_back(ring.upper.front());
        ring.lower.push_back(ring.lower.front());
    }
    return pushPoly(ring, rings);
}

bool Seg2Poly::pushPoly(cut_poly_t& ring, std::vector<cut_poly_t>& rings)
{
    if (ring.upper.size() < 4)
        return false;
    rings.emplace_back();
    rings.back().upper.swap(ring.upper);
    rings.back().lower.swap(ring.lower);
    rings.back().points.swap(ring.points);
    return true;
}

bool Seg2Poly::getAxis(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal, cut_poly_data_t& data)
{
    if (data.rings.empty())
        return false;
    const auto& ring = data.rings.front();
    const auto& vs = upper.vertices();
    data.origin = vs[static_cast<size_t>(ring.upper[0])];
    bvmesh::Vector3 x = vs[static_cast<size_t>(ring.upper[1])] - data.origin;
    const float lx = x.length();
    if (lx != 0.0f)
        x = x / lx;
    bvmesh::Vector3 y = normal.crossProduct(x);
    const float ly = y.length();
    if (ly != 0.0f)
        y = y / ly;
    data.axisX = x;
    data.axisY = y;
    return true;
}

double Seg2Poly::getCoord(const bvmesh::Vector3& point, const bvmesh::Vector3& origin, const bvmesh::Vector3& axis)
{
    return (double(point.x) - double(origin.x)) * double(axis.x) +
           (double(point.y) - double(origin.y)) * double(axis.y) +
           (double(point.z) - double(origin.z)) * double(axis.z);
}

void Seg2Poly::genPoint2(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal, cut_poly_data_t& data)
{
    if (!getAxis(upper, normal, data))
        return;
    const auto& vs = upper.vertices();
    for (auto& ring : data.rings) {
        ring.points.resize(ring.upper.size());
        for (size_t k = 0; k < ring.upper.size(); ++k) {
            const bvmesh::Vector3& p = vs[static_cast<size_t>(ring.upper[k])];
            ring.points[k] = cut_pt2_t{getCoord(p, data.origin, data.axisX), getCoord(p, data.origin, data.axisY)};
        }
    }
}

}  // namespace graph
