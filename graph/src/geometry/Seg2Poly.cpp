#include "graph/Seg2Poly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace graph {

namespace {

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

uint64_t edgeKey(uint32_t a, uint32_t b) { return (uint64_t(a) << 32) | b; }

}  // namespace

void Seg2Poly::genPolys(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal, const cut_info_t& info,
                        cut_poly_data_t& data)
{
    m_unclosed = 0;
    std::vector<cut_seg_t> edges;
    sectionEdges(upper, info, edges);
    if (edges.empty())
        return;
    Paths openPaths;
    linkEdges(upper, normal, edges, openPaths, data.rings);
    linkUnclosedPaths(upper, edges, openPaths, data.rings);
    genPoint2(upper, normal, data);
}

void Seg2Poly::sectionEdges(const bvmesh::Mesh& upper, const cut_info_t& info, std::vector<cut_seg_t>& edges)
{
    const auto& idx = upper.indices();
    const auto& in = info.upperInPlane;
    if (in.size() != upper.vertices().size() || info.upperToLower.size() != in.size())
        return;
    // Only a face with two corners on the plane has an edge there.
    std::unordered_map<uint64_t, int> uses;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        if (in[idx[t]] + in[idx[t + 1]] + in[idx[t + 2]] < 2)
            continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[t + k], b = idx[t + (k + 1) % 3];
            if (in[a] && in[b])
                ++uses[edgeKey(a, b)];
        }
    }
    std::vector<uint64_t> open;
    for (const auto& e : uses) {
        const uint32_t a = uint32_t(e.first >> 32), b = uint32_t(e.first);
        auto back = uses.find(edgeKey(b, a));
        const int surplus = e.second - (back == uses.end() ? 0 : back->second);
        for (int i = 0; i < surplus; ++i)
            open.push_back(e.first);
    }
    std::sort(open.begin(), open.end());
    edges.reserve(open.size());
    for (uint64_t e : open) {
        const int a = int(e >> 32), b = int(uint32_t(e));
        const int la = info.upperToLower[static_cast<size_t>(a)], lb = info.upperToLower[static_cast<size_t>(b)];
        if (la < 0 || lb < 0) {
            ++m_unclosed;
            continue;
        }
        edges.push_back(cut_seg_t{-1, a, b, la, lb});
    }
}

void Seg2Poly::linkEdges(const bvmesh::Mesh& upper, const bvmesh::Vector3& normal,
                         const std::vector<cut_seg_t>& edges, Paths& openPaths, std::vector<cut_poly_t>& rings)
{
    std::unordered_map<int, std::vector<int>> leaving;
    std::unordered_map<int, int> arriving;
    for (size_t e = 0; e < edges.size(); ++e) {
        leaving[edges[e].upperStart].push_back(static_cast<int>(e));
        ++arriving[edges[e].upperEnd];
    }
    // A frame in the plane, to tell turns apart where several edges leave a
    // point.
    bvmesh::Vector3 n = normal;
    n.normalise();
    bvmesh::Vector3 ax = n.crossProduct(std::fabs(n.x) < 0.9f ? bvmesh::Vector3(1, 0, 0) : bvmesh::Vector3(0, 1, 0));
    ax.normalise();
    const bvmesh::Vector3 ay = n.crossProduct(ax);
    const auto& vs = upper.vertices();
    auto angle = [&](int from, int to) {
        const bvmesh::Vector3& p = vs[static_cast<size_t>(from)];
        const bvmesh::Vector3& q = vs[static_cast<size_t>(to)];
        const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, dz = double(q.z) - p.z;
        return std::atan2(dx * ay.x + dy * ay.y + dz * ay.z, dx * ax.x + dy * ax.y + dz * ax.z);
    };

    std::vector<char> used(edges.size(), 0);
    auto walk = [&](int first) {
        std::vector<int> chain{first};
        used[static_cast<size_t>(first)] = 1;
        const int start = edges[static_cast<size_t>(first)].upperStart;
        int cur = first;
        while (edges[static_cast<size_t>(cur)].upperEnd != start) {
            const int v = edges[static_cast<size_t>(cur)].upperEnd;
            auto it = leaving.find(v);
            int next = -1;
            if (it != leaving.end()) {
                // The section lies left of each ring; the edge that bounds the
                // same region next is the first one clockwise from the way back.
                const double back = angle(v, edges[static_cast<size_t>(cur)].upperStart);
                double best = 0.0;
                for (int e : it->second) {
                    if (used[static_cast<size_t>(e)])
                        continue;
                    double turn = back - angle(v, edges[static_cast<size_t>(e)].upperEnd);
                    while (turn <= 0.0)
                        turn += 2.0 * M_PI;
                    if (next < 0 || turn < best) {
                        next = e;
                        best = turn;
                    }
                }
            }
            if (next < 0)
                break;
            used[static_cast<size_t>(next)] = 1;
            chain.push_back(next);
            cur = next;
        }
        if (edges[static_cast<size_t>(cur)].upperEnd == start && makePoly(edges, chain, rings))
            return;
        openPaths.push_back(std::move(chain));
    };
    // Chains that cannot close start where more edges leave than arrive.
    for (size_t e = 0; e < edges.size(); ++e) {
        const int s = edges[e].upperStart;
        if (!used[e] && leaving[s].size() > size_t(arriving[s]))
            walk(static_cast<int>(e));
    }
    for (size_t e = 0; e < edges.size(); ++e)
        if (!used[e])
            walk(static_cast<int>(e));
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
