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
    // Only a face with two corners on the plane has an edge there. The
    // edges are counted by sorting their keys: one pass over a list, where
    // a table keyed by edge would miss the cache at every edge of a large
    // section.
    std::vector<uint64_t> keys;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        if (in[idx[t]] + in[idx[t + 1]] + in[idx[t + 2]] < 2)
            continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[t + k], b = idx[t + (k + 1) % 3];
            if (in[a] && in[b])
                keys.push_back(edgeKey(a, b));
        }
    }
    std::sort(keys.begin(), keys.end());
    auto uses = [&keys](uint64_t key) {
        const auto range = std::equal_range(keys.begin(), keys.end(), key);
        return int(range.second - range.first);
    };
    std::vector<uint64_t> open;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i])
            ++j;
        const uint32_t a = uint32_t(keys[i] >> 32), b = uint32_t(keys[i]);
        const int surplus = int(j - i) - uses(edgeKey(b, a));
        for (int k = 0; k < surplus; ++k)
            open.push_back(keys[i]);
        i = j;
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

    // The edges leaving each point, sorted by direction, in one table: the
    // edges of point v sit in [first[v], first[v + 1]) of `out`. Where many
    // rings meet in one point (pages on one edge), the next edge is found by
    // a search there, not by a look at every edge leaving it.
    std::vector<int> points;
    points.reserve(edges.size());
    for (const cut_seg_t& e : edges)
        points.push_back(e.upperStart);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // Each point's place in `points`, by vertex.
    std::vector<int> slotOf(vs.size(), -1);
    for (size_t i = 0; i < points.size(); ++i)
        slotOf[size_t(points[i])] = int(i);
    auto slot = [&](int v) { return slotOf[size_t(v)]; };
    std::vector<int> first(points.size() + 1, 0), arriving(points.size(), 0);
    for (const cut_seg_t& e : edges) {
        ++first[size_t(slot(e.upperStart)) + 1];
        const int a = slot(e.upperEnd);
        if (a >= 0)
            ++arriving[size_t(a)];
    }
    for (size_t i = 0; i < points.size(); ++i)
        first[i + 1] += first[i];
    struct Out {
        double angle;
        int edge;
    };
    std::vector<Out> out(edges.size());
    {
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (size_t e = 0; e < edges.size(); ++e) {
            const int v = slot(edges[e].upperStart);
            out[size_t(fill[size_t(v)]++)] = Out{angle(edges[e].upperStart, edges[e].upperEnd), int(e)};
        }
        for (size_t v = 0; v < points.size(); ++v)
            // Of edges leaving one way, the first listed is taken first.
            std::sort(out.begin() + first[v], out.begin() + first[v + 1], [](const Out& x, const Out& y) {
                return x.angle < y.angle || (x.angle == y.angle && x.edge > y.edge);
            });
    }
    std::vector<int> posOf(edges.size());
    for (size_t i = 0; i < out.size(); ++i)
        posOf[size_t(out[i].edge)] = int(i);
    // Taken edges are skipped through `skip`: each position points to the
    // position before it (turning clockwise, wrapping within its point)
    // that may still be free, shortened as it is followed.
    std::vector<int> skip(out.size());
    for (size_t i = 0; i < skip.size(); ++i)
        skip[i] = int(i);
    std::vector<int> left(points.size());
    for (size_t v = 0; v < points.size(); ++v)
        left[v] = first[v + 1] - first[v];
    std::vector<char> used(edges.size(), 0);
    auto findFree = [&](int i) {
        int r = i;
        while (skip[size_t(r)] != r)
            r = skip[size_t(r)];
        while (skip[size_t(i)] != r) {
            const int next = skip[size_t(i)];
            skip[size_t(i)] = r;
            i = next;
        }
        return r;
    };
    auto take = [&](int e) {
        used[size_t(e)] = 1;
        const int i = posOf[size_t(e)];
        const int v = slot(edges[size_t(e)].upperStart);
        --left[size_t(v)];
        skip[size_t(i)] = (i == first[size_t(v)]) ? first[size_t(v) + 1] - 1 : i - 1;
    };

    auto walk = [&](int firstEdge) {
        std::vector<int> chain{firstEdge};
        take(firstEdge);
        const int start = edges[static_cast<size_t>(firstEdge)].upperStart;
        int cur = firstEdge;
        while (edges[static_cast<size_t>(cur)].upperEnd != start) {
            const int v = edges[static_cast<size_t>(cur)].upperEnd;
            const int at = slot(v);
            if (at < 0 || left[size_t(at)] == 0)
                break;
            // The section lies left of each ring; the edge that bounds the
            // same region next is the first one clockwise from the way back
            // (the way back itself last).
            const double back = angle(v, edges[static_cast<size_t>(cur)].upperStart);
            const auto lo = out.begin() + first[size_t(at)], hi = out.begin() + first[size_t(at) + 1];
            auto below = std::lower_bound(lo, hi, back, [](const Out& o, double b) { return o.angle < b; });
            const int from = int((below == lo ? hi : below) - out.begin()) - 1;
            const int next = out[size_t(findFree(from))].edge;
            take(next);
            chain.push_back(next);
            cur = next;
        }
        if (edges[static_cast<size_t>(cur)].upperEnd == start && makePoly(edges, chain, rings))
            return;
        openPaths.push_back(std::move(chain));
    };
    // Chains that cannot close start where more edges leave than arrive.
    for (size_t e = 0; e < edges.size(); ++e) {
        const int s = slot(edges[e].upperStart);
        if (!used[e] && first[size_t(s) + 1] - first[size_t(s)] > arriving[size_t(s)])
            walk(static_cast<int>(e));
    }
    for (size_t e = 0; e < edges.size(); ++e)
        if (!used[e])
            walk(static_cast<int>(e));
}

void Seg2Poly::linkUnclosedPaths(const bvmesh::Mesh& upper, const std::vector<cut_seg_t>& segs,
                                 Paths& openPaths, std::vector<cut_poly_t>& rings)
{
    struct Pass {
        EndsMeet meet;
        float reach;  // 0: the same vertex
    };
    const Pass passes[3] = {{sameIndex, 0.0f}, {within001, 0.001f}, {within01, 0.1f}};
    const size_t n = openPaths.size();
    auto startOf = [&](size_t p) { return segs[static_cast<size_t>(openPaths[p].front())].upperStart; };
    auto endOf = [&](size_t p) { return segs[static_cast<size_t>(openPaths[p].back())].upperEnd; };
    const auto& vs = upper.vertices();
    for (const Pass& pass : passes) {
        // The ends of the paths, by vertex (first pass) or by cell of a grid
        // as fine as the reach, so that the ends that may meet a chain's end
        // are found in its own and the neighbouring cells rather than by a
        // look at every later path. Entries of paths already joined, or
        // not later than the one a chain started from, are dropped as they
        // are met.
        // Cells twice the reach wide: the ends within reach of a point lie
        // in the two cells along each axis that its reach (with a margin
        // for the rounding of the distance test) overlaps, eight cells to
        // look in where cells as wide as the reach needed all 27 round it.
        const double width = 2.0 * double(pass.reach);
        auto cellAt = [&](double x) { return int64_t(std::floor(x / width)); };
        auto key = [](int64_t cx, int64_t cy, int64_t cz) {
            const auto c = [](int64_t i) { return uint64_t(i) & 0x1fffff; };
            return (c(cx) << 42) | (c(cy) << 21) | c(cz);
        };
        auto cellOf = [&](int v) -> uint64_t {
            if (pass.reach == 0.0f)
                return uint64_t(uint32_t(v));
            const bvmesh::Vector3& p = vs[static_cast<size_t>(v)];
            return key(cellAt(p.x), cellAt(p.y), cellAt(p.z));
        };
        std::unordered_map<uint64_t, std::vector<int>> ends;
        ends.reserve(2 * n);
        for (size_t j = 0; j < n; ++j) {
            if (openPaths[j].empty())
                continue;
            ends[cellOf(startOf(j))].push_back(static_cast<int>(j));
            ends[cellOf(endOf(j))].push_back(static_cast<int>(j));
        }
        std::vector<char> used(n, 0);
        size_t current = 0;
        std::vector<int> candidates;
        auto gatherCell = [&](uint64_t cell) {
            auto it = ends.find(cell);
            if (it == ends.end())
                return;
            auto& list = it->second;
            for (size_t k = 0; k < list.size();) {
                const size_t j = static_cast<size_t>(list[k]);
                if (j <= current || used[j] || openPaths[j].empty()) {
                    list[k] = list.back();
                    list.pop_back();
                    continue;
                }
                candidates.push_back(list[k]);
                ++k;
            }
        };
        auto gather = [&](int v) {
            if (pass.reach == 0.0f) {
                gatherCell(cellOf(v));
                return;
            }
            const bvmesh::Vector3& p = vs[static_cast<size_t>(v)];
            const double margin = 1.01 * double(pass.reach);
            int64_t lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                lo[a] = cellAt(double(p[size_t(a)]) - margin);
                hi[a] = cellAt(double(p[size_t(a)]) + margin);
            }
            for (int64_t cx = lo[0]; cx <= hi[0]; ++cx)
                for (int64_t cy = lo[1]; cy <= hi[1]; ++cy)
                    for (int64_t cz = lo[2]; cz <= hi[2]; ++cz)
                        gatherCell(key(cx, cy, cz));
        };
        for (size_t i = 0; i < n; ++i) {
            if (openPaths[i].empty() || used[i])
                continue;
            current = i;
            std::deque<int> sequence{static_cast<int>(i)};
            int start = startOf(i);
            int end = endOf(i);
            if (pass.meet(upper, start, end)) {
                makePoly(segs, sequence, openPaths, rings);
                continue;
            }
            // The lowest later path that meets either end of the chain joins
            // it, tried in this order: its end at the chain's start, its
            // start at the chain's start (turned round), its start at the
            // chain's end, its end at the chain's end (turned round).
            while (true) {
                candidates.clear();
                gather(start);
                gather(end);
                int best = -1, how = 0;
                for (int c : candidates) {
                    if (best >= 0 && c >= best)
                        continue;
                    const size_t j = static_cast<size_t>(c);
                    const int js = startOf(j), je = endOf(j);
                    const int h = pass.meet(upper, je, start)   ? 1
                                  : pass.meet(upper, js, start) ? 2
                                  : pass.meet(upper, js, end)   ? 3
                                  : pass.meet(upper, je, end)   ? 4
                                                                : 0;
                    if (h != 0) {
                        best = c;
                        how = h;
                    }
                }
                if (best < 0)
                    break;
                const size_t j = static_cast<size_t>(best);
                const int js = startOf(j), je = endOf(j);
                if (how == 1) {
                    sequence.push_front(best);
                    start = js;
                } else if (how == 2) {
                    sequence.push_front(-best);
                    start = je;
                } else if (how == 3) {
                    sequence.push_back(best);
                    end = je;
                } else {
                    sequence.push_back(-best);
                    end = js;
                }
                used[j] = 1;
                if (pass.meet(upper, start, end)) {
                    makePoly(segs, sequence, openPaths, rings);
                    break;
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
