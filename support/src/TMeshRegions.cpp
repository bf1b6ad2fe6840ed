// Overhang face regions: splitting, the filters for faces a wall already
// holds and for tiny or slender regions, and the candidate lattice.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/MeshTopology.h"
#include "support/SupportPt.h"

namespace support {

using bvmesh::Vector3;

void TMesh::sampleOverhangFaces(std::vector<SupportPath>& paths)
{
    std::vector<FaceRegion> regions;
    splitFaceRegions(regions);
    const int p1 = static_cast<int>(m_progressStart + 0.3 * m_progressSpan);
    report(p1);
    std::vector<int> progress;
    // The regions take the bar to nine tenths; the search for overhangs
    // they missed, a pass over every overhang face, the last tenth. A
    // region's time goes with its faces and with its candidates, one per
    // m_samplePitch² of its area: a CAD part's few long faces under a
    // whole side take longer than a rough patch of many tiny ones.
    std::vector<double> weights, expected;
    weights.reserve(regions.size());
    expected.reserve(regions.size());
    for (const FaceRegion& region : regions) {
        double area = 0.0;
        for (int32_t f : region)
            area += static_cast<double>(areaOfFace(f));
        const double candidates = area / static_cast<double>(m_samplePitch2);
        expected.push_back(std::isfinite(candidates) ? candidates : 0.0);
        weights.push_back(static_cast<double>(region.size()) + expected.back());
    }
    calcProgress(weights, p1, static_cast<int>(0.6 * m_progressSpan), progress);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        FaceRegion& region = regions[i];
        if (!m_samples.empty())
            m_samples.clear();
        m_regionStart = std::max(m_lastReported, i == 0 ? p1 : progress[i - 1]);
        m_regionDone = progress[i];
        // Within the region the filter goes with its faces, the candidates
        // and the picks with its area: a rough patch of many tiny faces
        // spends its time in the filter, a CAD part's few long faces in the
        // candidates and the picks.
        const double faces = static_cast<double>(region.size());
        m_expectedCandidates = expected[i];
        m_filterShare = 0.3 * faces / std::max(1.0, faces + expected[i]);
        m_candidateShare = (1.0 - m_filterShare) * 2.0 / 7.0;
        removeSupportedFace(region);
        if (region.size() <= 4)
            removeSlenderRegion(region);
        if (!region.empty()) {
            sampleFaceRegion(region);
            selectSamplePtDirectly(region, paths);
        }
        // A region done is not looked at again: its faces make room for
        // the candidates of the next.
        FaceRegion().swap(region);
        report(progress[i]);
    }
    // The grid of the last region's candidates serves no later step.
    m_newlyVisited.clear();
    SampleGrid().swap(m_samples);
}

void TMesh::coverMissedOverhangs(std::vector<SupportPath>& paths, std::size_t first)
{
    // Patches below this are facets of a rough surface, not overhangs. A
    // patch is gathered by nearness, not by shared corners: on a rough scan
    // the overhang faces of one patch are often strewn among steeper ones,
    // each of them far below the limit. A sample every 0.5 mm of the plate
    // leaves no gap wider than that uncovered; samples this close belong to
    // one patch.
    constexpr float kMinArea = 0.5f;
    constexpr float kPitch = 0.5f;
    constexpr float kJoin = 0.55f;
    if (m_overhangFaces.empty() || !(m_spacing > 0.0f))
        return;
    const float r = m_spacing;
    const float r2 = r * r;
    const float lh = m_param->layerHeight;
    const auto cell = [](const Vector3& p, float size) {
        return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::floor(p.x / size)),
                                    static_cast<ClipperLib::cInt>(std::floor(p.y / size)));
    };
    std::unordered_multimap<ClipperLib::IntPoint, Vector3, IntPointHash> contacts;
    const auto addContact = [&](const SupportPath& path) {
        const SupportPoint& c = path.points.front();
        const Vector3 p(static_cast<float>(static_cast<double>(c.pt.X) / 10000.0),
                        static_cast<float>(static_cast<double>(c.pt.Y) / 10000.0), static_cast<float>(c.z) * lh);
        contacts.emplace(cell(p, r), p);
    };
    for (std::size_t i = first; i < paths.size(); ++i)
        if (!paths[i].points.empty())
            addContact(paths[i]);
    const auto covered = [&](const Vector3& q) {
        const ClipperLib::IntPoint k = cell(q, r);
        for (ClipperLib::cInt dx = -1; dx <= 1; ++dx)
            for (ClipperLib::cInt dy = -1; dy <= 1; ++dy) {
                const auto range = contacts.equal_range(ClipperLib::IntPoint(k.X + dx, k.Y + dy));
                for (auto it = range.first; it != range.second; ++it)
                    if (it->second.squaredDistance(q) <= r2)
                        return true;
            }
        return false;
    };
    struct Sample {
        Vector3 at;
        float area;
        int32_t face;
    };
    // The samples lie on one lattice of the plate, kPitch apart: each face
    // takes the lattice points over it, at their height on its plane, and a
    // face between the points (a sliver narrower than the pitch) points
    // along its middle. One sample is kept per lattice cell and height band:
    // where thousands of slivers meet at a vertex, or a CAD part's long thin
    // faces lie side by side, samples per face would crowd one spot by the
    // thousand, and the joining below would compare every pair of them.
    struct Cell {
        int64_t x, y, z;
        bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct CellHash {
        std::size_t operator()(const Cell& c) const
        {
            uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<uint64_t>(c.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= static_cast<uint64_t>(c.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    constexpr std::size_t kCovered = std::numeric_limits<std::size_t>::max();
    std::unordered_map<Cell, std::size_t, CellHash> taken; // sample index, or kCovered
    std::vector<Sample> open;
    const auto offer = [&](const Vector3& q, float area, int32_t f) {
        if (q.z > m_bottomLimit || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
            return;
        const Cell key{static_cast<int64_t>(std::floor(q.x / kPitch)), static_cast<int64_t>(std::floor(q.y / kPitch)),
                       static_cast<int64_t>(std::floor(q.z / kPitch))};
        const auto found = taken.find(key);
        if (found != taken.end()) {
            if (found->second != kCovered)
                open[found->second].area += area;
            return;
        }
        if (covered(q)) {
            taken.emplace(key, kCovered);
            return;
        }
        taken.emplace(key, open.size());
        open.push_back({q, area, f});
    };
    const double from = std::max(static_cast<double>(m_lastReported), m_progressStart + 0.9 * m_progressSpan);
    const double to = m_progressStart + 0.95 * m_progressSpan;
    const double faceCount = static_cast<double>(m_overhangFaces.size());
    std::vector<Vector3> points;
    for (std::size_t n = 0; n < m_overhangFaces.size(); ++n) {
        if ((n & 4095) == 4095 && m_progressCb)
            report(from + (to - from) * static_cast<double>(n) / faceCount);
        const int32_t f = m_overhangFaces[n];
        const Vector3& a = m_vertices[m_faces[3 * f]];
        const Vector3& b = m_vertices[m_faces[3 * f + 1]];
        const Vector3& c = m_vertices[m_faces[3 * f + 2]];
        const Vector3 normal = (b - a).crossProduct(c - a);
        points.clear();
        const float minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
        const float minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
        // Faces seen edge-on from above, or wider than any plate, have no
        // lattice points of their own.
        const bool flatEnough = std::fabs(normal.z) > 1e-6f * normal.length();
        if (flatEnough && (maxY - minY) / kPitch < 1e6f && (maxX - minX) / kPitch < 1e6f) {
            const Vector3* corner[3] = {&a, &b, &c};
            for (float iy = std::ceil(minY / kPitch); iy * kPitch <= maxY; ++iy) {
                const float y = iy * kPitch;
                float lo = std::numeric_limits<float>::max(), hi = -lo;
                for (int k = 0; k < 3; ++k) {
                    const Vector3& u = *corner[k];
                    const Vector3& v = *corner[(k + 1) % 3];
                    if ((u.y - y) * (v.y - y) > 0.0f || u.y == v.y)
                        continue;
                    const float x = u.x + (y - u.y) * (v.x - u.x) / (v.y - u.y);
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
                for (float ix = std::ceil(lo / kPitch); ix * kPitch <= hi; ++ix) {
                    const float x = ix * kPitch;
                    points.emplace_back(x, y, a.z - (normal.x * (x - a.x) + normal.y * (y - a.y)) / normal.z);
                }
            }
        }
        if (points.empty()) {
            // From the middle of the shortest edge to the corner across it.
            const Vector3* corner[3] = {&a, &b, &c};
            int k = 0;
            for (int j = 1; j < 3; ++j)
                if (corner[(j + 1) % 3]->squaredDistance(*corner[(j + 2) % 3]) <
                    corner[(k + 1) % 3]->squaredDistance(*corner[(k + 2) % 3]))
                    k = j;
            const Vector3 mid = (*corner[(k + 1) % 3] + *corner[(k + 2) % 3]) * 0.5f;
            const Vector3& apex = *corner[k];
            const float length = mid.distance(apex);
            const int steps = std::max(1, static_cast<int>(std::min(std::ceil(length / kPitch), 1e6f)));
            for (int i = 0; i < steps; ++i)
                points.push_back(mid + (apex - mid) * ((static_cast<float>(i) + 0.5f) / static_cast<float>(steps)));
        }
        // The face's area shared among its samples: a face narrower than
        // the lattice's cells counts as what it is.
        const float share = areaOfFace(f) / static_cast<float>(points.size());
        for (const Vector3& q : points)
            offer(q, share, f);
    }
    report(m_progressStart + 0.95 * m_progressSpan);
    if (open.empty())
        return;
    // Patches of samples within the joining distance of each other.
    std::vector<std::size_t> parent(open.size());
    for (std::size_t k = 0; k < parent.size(); ++k)
        parent[k] = k;
    const auto find = [&parent](std::size_t k) {
        while (parent[k] != k)
            k = parent[k] = parent[parent[k]];
        return k;
    };
    std::unordered_multimap<ClipperLib::IntPoint, std::size_t, IntPointHash> grid;
    // Lattice neighbours on a face as steep as an overhang can be lie the
    // pitch over that face's slope apart.
    const float join = kJoin / std::max(std::fabs(m_overhangLimit), 0.1f);
    for (std::size_t k = 0; k < open.size(); ++k)
        grid.emplace(cell(open[k].at, join), k);
    for (std::size_t k = 0; k < open.size(); ++k) {
        const ClipperLib::IntPoint c = cell(open[k].at, join);
        for (ClipperLib::cInt dx = -1; dx <= 1; ++dx)
            for (ClipperLib::cInt dy = -1; dy <= 1; ++dy) {
                const auto range = grid.equal_range(ClipperLib::IntPoint(c.X + dx, c.Y + dy));
                for (auto it = range.first; it != range.second; ++it)
                    if (open[it->second].at.squaredDistance(open[k].at) <= join * join)
                        parent[find(it->second)] = find(k);
            }
    }
    std::unordered_map<std::size_t, float> area;
    for (std::size_t k = 0; k < open.size(); ++k)
        area[find(k)] += open[k].area;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < open.size(); ++k)
        if (area[find(k)] >= kMinArea)
            order.push_back(k);
    for (std::size_t k : order) {
        if (covered(open[k].at))
            continue;
        paths.push_back(makePath(open[k].at, m_faceNormals[static_cast<std::size_t>(open[k].face)]));
        addContact(paths.back());
    }
}

void TMesh::splitFaceRegions(std::vector<FaceRegion>& regions) const
{
    const std::size_t count = m_overhangFaces.size();
    if (count == 0)
        return;
    // Overhang faces (by position in m_overhangFaces) around each vertex,
    // ascending, stored back to back.
    const std::size_t vertexCount = static_cast<std::size_t>(std::max(m_vertexCount, 0));
    std::vector<int32_t> start(vertexCount + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t f = m_overhangFaces[i];
        for (int k = 0; k < 3; ++k)
            ++start[m_faces[3 * f + k] + 1];
    }
    for (std::size_t v = 0; v < vertexCount; ++v)
        start[v + 1] += start[v];
    std::vector<int32_t> items(static_cast<std::size_t>(start[vertexCount]));
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t f = m_overhangFaces[i];
        for (int k = 0; k < 3; ++k)
            items[static_cast<std::size_t>(fill[m_faces[3 * f + k]]++)] = static_cast<int32_t>(i);
    }
    std::vector<bool> visited(count, false);
    // A vertex's list is walked once: after that every face on it has been
    // taken. Walked again from each of its faces, a tip shared by thousands
    // of faces would cost their number squared.
    std::vector<bool> walked(vertexCount, false);
    std::size_t placed = 0;
    std::size_t seed = 0;
    std::vector<int32_t> front;
    std::vector<int32_t> next;
    std::vector<int32_t> members;
    while (placed < count) {
        while (seed < count && visited[seed])
            ++seed;
        if (seed >= count)
            break;
        // Gathered first and sorted: a set built from a sorted run costs one
        // step per face instead of a search.
        members.clear();
        visited[seed] = true;
        members.push_back(m_overhangFaces[seed]);
        front.assign(1, static_cast<int32_t>(seed));
        while (!front.empty()) {
            next.clear();
            for (int32_t i : front) {
                const int32_t f = m_overhangFaces[static_cast<std::size_t>(i)];
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = m_faces[3 * f + k];
                    if (walked[v])
                        continue;
                    walked[v] = true;
                    for (int32_t n = start[v]; n < start[v + 1]; ++n) {
                        const int32_t j = items[static_cast<std::size_t>(n)];
                        if (visited[static_cast<std::size_t>(j)])
                            continue;
                        visited[static_cast<std::size_t>(j)] = true;
                        members.push_back(m_overhangFaces[static_cast<std::size_t>(j)]);
                        next.push_back(j);
                    }
                }
            }
            front.swap(next);
        }
        std::sort(members.begin(), members.end());
        FaceRegion region(members.begin(), members.end());
        placed += region.size();
        regions.push_back(std::move(region));
    }
}

void TMesh::calcProgress(const std::vector<double>& weights, int start, int span, std::vector<int>& out)
{
    out.assign(weights.size(), start);
    double total = 0.0;
    for (double w : weights)
        total += w;
    if (!(total > 0.0))
        return;
    double cumulative = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        cumulative += weights[i] / total;
        out[i] = static_cast<int>(std::round(cumulative * static_cast<double>(span) + static_cast<double>(start)));
    }
}

void TMesh::reportInRegion(double fraction) const
{
    if (m_progressCb && m_regionDone > m_regionStart)
        report(m_regionStart + (m_regionDone - m_regionStart) * std::min(1.0, std::max(0.0, fraction)));
}

void TMesh::findBorderEdges(const FaceRegion& region, std::vector<HEdge>& out) const
{
    out.clear();
    out.reserve(region.size() * 3);
    for (int32_t f : region) {
        for (int k = 0; k < 3; ++k) {
            const int32_t i = static_cast<int32_t>(m_faces[3 * f + k]);
            const int32_t j = static_cast<int32_t>(m_faces[3 * f + (k + 1) % 3]);
            HEdge e;
            e.from = std::min(i, j);
            e.to = std::max(i, j);
            e.face = f;
            e.flipped = i > j;
            out.push_back(e);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const HEdge& a, const HEdge& b) {
        return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    std::vector<HEdge> kept;
    kept.reserve(out.size());
    for (std::size_t i = 0; i < out.size();) {
        std::size_t j = i + 1;
        while (j < out.size() && out[j].from == out[i].from && out[j].to == out[i].to)
            ++j;
        if (j == i + 1) {
            HEdge e = out[i];
            if (e.flipped) {
                std::swap(e.from, e.to);
                e.flipped = false;
            }
            kept.push_back(e);
        }
        i = j;
    }
    out.swap(kept);
}

float TMesh::p2LineMinDist2(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 u = b - a;
    const float t = (p - a).dotProduct(u);
    const float len2 = u.squaredLength();
    if (t > len2)
        return (p - b).squaredLength();
    if (t < 0.0f)
        return (p - a).squaredLength();
    // A zero-length segment yields a non-number here, which no distance
    // comparison accepts.
    return (a + u * (t / len2) - p).squaredLength();
}

namespace {

// The concave edges of a region by square cells seen from above, each edge
// in every cell that a point within the reach of it can lie in: a point
// finds every edge that can lie within the reach in its own cell. A short
// edge takes the cells of its box grown by the reach, a long one those of
// the band along it, column by column, so that the long edges of a fan
// (the sides of a finely cut cone, a CAD part's long concave seams) are
// tried only near where they run rather than for every point. The cells
// are a little wider than the reach, so that no rounding of the distance
// can leave out an edge the whole list would have found. Few edges, a
// reach no grid can hold, or bands beyond the cells' budget are tried one
// by one.
class EdgeCells {
public:
    EdgeCells(const std::vector<HEdge>& edges, const std::vector<Vector3>& vertices, float reach2)
    {
        constexpr std::size_t kFewEdges = 32;
        constexpr long long kBoxCells = 64;
        constexpr long long kMaxColumns = 4096;
        // Entries in all: past this the rest of the long edges go to the
        // list tried for every point, so memory stays bounded.
        const std::size_t budget = std::max<std::size_t>(std::size_t{1} << 22, 64 * edges.size());
        if (edges.size() < kFewEdges || !(reach2 >= 0.0f) || !std::isfinite(reach2))
            return;
        float extent = 0.0f;
        for (const HEdge& e : edges)
            for (int32_t v : {e.from, e.to}) {
                const Vector3& p = vertices[static_cast<std::size_t>(v)];
                extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
            }
        // Far out, a float's step outgrows the margin and the cell numbers
        // their range.
        if (!(extent < 1e9f))
            return;
        const double reach = std::sqrt(static_cast<double>(reach2)) * 1.01 + 1e-3 + 1e-5 * extent;
        m_size = reach;
        std::size_t entries = 0;
        const auto put = [&](long long x, long long y, const HEdge& e) {
            m_cells[ClipperLib::IntPoint(x, y)].push_back(e);
            ++entries;
        };
        for (const HEdge& e : edges) {
            const Vector3& a = vertices[static_cast<std::size_t>(e.from)];
            const Vector3& b = vertices[static_cast<std::size_t>(e.to)];
            const long long x0 = cell(std::min(a.x, b.x) - reach), x1 = cell(std::max(a.x, b.x) + reach);
            const long long y0 = cell(std::min(a.y, b.y) - reach), y1 = cell(std::max(a.y, b.y) + reach);
            // (Each side is bounded first: their product could overflow.)
            if (x1 - x0 < kBoxCells && y1 - y0 < kBoxCells && (x1 - x0 + 1) * (y1 - y0 + 1) <= kBoxCells) {
                for (long long x = x0; x <= x1; ++x)
                    for (long long y = y0; y <= y1; ++y)
                        put(x, y, e);
                continue;
            }
            if (x1 - x0 >= kMaxColumns || y1 - y0 >= kMaxColumns || entries + 3 * static_cast<std::size_t>(
                    std::max(x1 - x0, y1 - y0) + 1) > budget) {
                always.push_back(e);
                continue;
            }
            // The band, along the edge's longer extent seen from above: in
            // each column (or row) of cells, the part of the edge whose
            // other coordinate lies within the reach of the column, grown by
            // the reach across.
            const bool alongX = x1 - x0 >= y1 - y0;
            const double pa = alongX ? a.x : a.y, pb = alongX ? b.x : b.y;
            const double qa = alongX ? a.y : a.x, qb = alongX ? b.y : b.x;
            const long long c0 = alongX ? x0 : y0, c1 = alongX ? x1 : y1;
            for (long long c = c0; c <= c1; ++c) {
                const double lo = static_cast<double>(c) * m_size - reach;
                const double hi = static_cast<double>(c + 1) * m_size + reach;
                double q0, q1;
                if (!bvmesh::clipToSlab(pa, qa, pb, qb, lo, hi, q0, q1))
                    continue;
                const long long r0 = cell(std::min(q0, q1) - reach), r1 = cell(std::max(q0, q1) + reach);
                for (long long r = r0; r <= r1; ++r)
                    put(alongX ? c : r, alongX ? r : c, e);
            }
        }
        m_usable = true;
    }

    bool usable() const { return m_usable; }

    // The edges of the cell of (x, y); none when no edge touches it.
    const std::vector<HEdge>* at(float x, float y) const
    {
        const auto found = m_cells.find(ClipperLib::IntPoint(cell(x), cell(y)));
        return found == m_cells.end() ? nullptr : &found->second;
    }

    std::vector<HEdge> always; // edges too long for the cells, tried for every point

private:
    long long cell(double v) const { return static_cast<long long>(std::floor(v / m_size)); }

    bool m_usable = false;
    double m_size = 1.0;
    std::unordered_map<ClipperLib::IntPoint, std::vector<HEdge>, IntPointHash> m_cells;
};

} // namespace

void TMesh::removeSupportedFace(FaceRegion& region) const
{
    std::vector<HEdge> border;
    findBorderEdges(region, border);
    std::vector<HEdge> concave;
    for (const HEdge& e : border) {
        const int n = neighborFace(e);
        if (n == -1)
            continue;
        const Vector3 edge = m_vertices[static_cast<std::size_t>(e.to)] - m_vertices[static_cast<std::size_t>(e.from)];
        const Vector3 cross = m_faceNormals[static_cast<std::size_t>(e.face)].crossProduct(
            m_faceNormals[static_cast<std::size_t>(n)]);
        if (!(edge.dotProduct(cross) < 0.0f))
            continue;
        concave.push_back(e);
        if (p2LineMinDist2(thirdV(e.face, e.from, e.to), e.from, e.to) < m_supportedDist2)
            region.erase(e.face);
    }
    if (concave.empty())
        return;
    float zLow = std::numeric_limits<float>::max();
    for (const HEdge& e : concave) {
        zLow = std::min(zLow, m_vertices[static_cast<std::size_t>(e.from)].z);
        zLow = std::min(zLow, m_vertices[static_cast<std::size_t>(e.to)].z);
    }
    const EdgeCells nearby(concave, m_vertices, m_supportedDist2);
    // Whether a vertex lies within the reach of a concave edge, settled once
    // per vertex: the faces of a fan share their corners, and where a
    // concave rim is cut into thousands of tiny edges each corner on it
    // would otherwise scan a crowded cell's list for every face it has. A
    // corner of a concave edge is at no distance from it.
    std::unordered_map<int32_t, bool> vertexHeld;
    vertexHeld.reserve(region.size() + concave.size());
    if (m_supportedDist2 >= 0.0f)
        for (const HEdge& e : concave) {
            vertexHeld.emplace(e.from, true);
            vertexHeld.emplace(e.to, true);
        }
    // Each face is held against the concave edges near it: on a large rough
    // region that takes a good part of the sampling, its first share on
    // the bar.
    const double faces = static_cast<double>(region.size());
    std::size_t checked = 0;
    for (auto it = region.begin(); it != region.end();) {
        if ((++checked & 1023) == 0)
            reportInRegion(m_filterShare * static_cast<double>(checked) / faces);
        const int32_t f = *it;
        bool below = true;
        for (int k = 0; k < 3; ++k)
            below = below && m_vertices[m_faces[3 * f + k]].z < zLow;
        if (below || areaOfFace(f) > 2.0f) {
            ++it;
            continue;
        }
        bool held = true;
        for (int k = 0; k < 3 && held; ++k) {
            const int32_t v = static_cast<int32_t>(m_faces[3 * f + k]);
            const auto known = vertexHeld.find(v);
            if (known != vertexHeld.end()) {
                held = known->second;
                continue;
            }
            // Held when any concave edge lies near enough: the first found
            // settles it, the nearest need not be sought. (A reach beyond
            // every float holds whatever the distances.)
            held = std::numeric_limits<float>::max() <= m_supportedDist2;
            const auto reaches = [&](const HEdge& e) { return p2LineMinDist2(v, e.from, e.to) <= m_supportedDist2; };
            if (!held && nearby.usable()) {
                const Vector3& p = m_vertices[static_cast<std::size_t>(v)];
                for (const std::vector<HEdge>* list : {&nearby.always, nearby.at(p.x, p.y)})
                    if (list && !held)
                        held = std::any_of(list->begin(), list->end(), reaches);
            } else if (!held) {
                held = std::any_of(concave.begin(), concave.end(), reaches);
            }
            vertexHeld.emplace(v, held);
        }
        if (held)
            it = region.erase(it);
        else
            ++it;
    }
}

void TMesh::removeSlenderRegion(FaceRegion& region) const
{
    float area = 0.0f;
    std::set<int32_t> vertices;
    for (int32_t f : region) {
        area += areaOfFace(f);
        for (int k = 0; k < 3; ++k)
            vertices.insert(static_cast<int32_t>(m_faces[3 * f + k]));
    }
    float longest = 0.0f;
    for (auto a = vertices.begin(); a != vertices.end(); ++a)
        for (auto b = std::next(a); b != vertices.end(); ++b)
            longest = std::max(longest, m_vertices[static_cast<std::size_t>(*a)].distance(
                                            m_vertices[static_cast<std::size_t>(*b)]));
    const double a = area;
    if (a < 0.0001 || (a < 0.001 && longest / (area / longest) > 50.0f))
        region.clear();
}

void TMesh::sampleFaceRegion(const FaceRegion& region)
{
    const float pitch = m_samplePitch;
    const bvmesh::Matrix4 shift =
        bvmesh::Matrix4::makeTranslation(Vector3(-m_gridOrigin[0], -m_gridOrigin[1], -m_minZ));
    std::set<int32_t> addedVertices;
    std::vector<float> rows;
    // The candidates: the region's next share on the bar, told every few
    // hundred faces or every few thousand candidates (a long face under a
    // CAD part's side has thousands), by the faces placed and the
    // candidates they gave against the faces and the candidates the area
    // is expected to give.
    const double faces = static_cast<double>(region.size());
    const double whole = faces + m_expectedCandidates;
    const std::size_t before = m_samples.size();
    std::size_t placed = 0;
    std::size_t toldAt = m_samples.size();
    const auto tell = [&] {
        toldAt = m_samples.size();
        const double made = static_cast<double>(placed) + static_cast<double>(m_samples.size() - before);
        reportInRegion(m_filterShare + m_candidateShare * std::min(1.0, made / std::max(1.0, whole)));
    };
    for (int32_t f : region) {
        if ((++placed & 255) == 0 || m_samples.size() >= toldAt + 2048)
            tell();
        const uint32_t* idx = &m_faces[3 * f];
        bvmesh::Matrix3 r;
        r.makeupMatrix(m_faceNormals[static_cast<std::size_t>(f)], Vector3::negativeUnitZ);
        const bvmesh::Matrix4 frame = bvmesh::Matrix4(r).concatenate(shift);
        const bvmesh::Matrix4 back = frame.inverse();
        Vector3 q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = frame * m_vertices[idx[k]];
        const float minX = std::min({q[0].x, q[1].x, q[2].x});
        const float maxX = std::max({q[0].x, q[1].x, q[2].x});
        const float minY = std::min({q[0].y, q[1].y, q[2].y});
        const float maxY = std::max({q[0].y, q[1].y, q[2].y});
        const float x0 = std::trunc(minX / pitch) * pitch;
        const float x1 = std::trunc(maxX / pitch) * pitch + pitch;
        const float y0 = std::trunc(minY / pitch) * pitch;
        const float y1 = std::trunc(maxY / pitch) * pitch + pitch;
        bool added = false;
        if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)) {
            // The stall tests stop the walk where 0.2 mm no longer moves a
            // float (faces millions of mm wide).
            // The rows' heights as the walk adds them up, one pitch after
            // another: each column tries only the rows near the face, which
            // a sliver lying across its box (a finely cut cone's sides)
            // leaves a few of, instead of every row of the box.
            rows.clear();
            for (float y = y0; y <= y1 && y + pitch != y; y += pitch)
                rows.push_back(y);
            for (float x = x0; x <= x1 && x + pitch != x; x += pitch) {
                // One face can give a CAD part's side thousands of them.
                if (m_samples.size() >= toldAt + 2048)
                    tell();
                // The face's extent across the slab a pitch either side of
                // the column, grown by a pitch: a lattice point farther from
                // the face than that is outside it by any rounding.
                double lo = std::numeric_limits<double>::max(), hi = -lo;
                const double a = static_cast<double>(x) - pitch, b = static_cast<double>(x) + pitch;
                for (int k = 0; k < 3; ++k) {
                    const Vector3& u = q[k];
                    const Vector3& v = q[(k + 1) % 3];
                    double from, to;
                    if (!bvmesh::clipToSlab(u.x, u.y, v.x, v.y, a, b, from, to))
                        continue;
                    lo = std::min({lo, from, to});
                    hi = std::max({hi, from, to});
                }
                if (lo > hi)
                    continue;
                const auto first = std::lower_bound(rows.begin(), rows.end(), lo - pitch,
                                                    [](float r, double value) { return r < value; });
                const auto last = std::upper_bound(rows.begin(), rows.end(), hi + pitch,
                                                   [](double value, float r) { return value < r; });
                for (auto row = first; row < last; ++row) {
                    const float y = *row;
                    const bool inside = (y - q[0].y) * (q[1].x - q[0].x) - (x - q[0].x) * (q[1].y - q[0].y) < 0.0f &&
                                        (y - q[1].y) * (q[2].x - q[1].x) - (x - q[1].x) * (q[2].y - q[1].y) < 0.0f &&
                                        (y - q[2].y) * (q[0].x - q[2].x) - (x - q[2].x) * (q[0].y - q[2].y) < 0.0f;
                    if (!inside)
                        continue;
                    const Vector3 p = back * Vector3(x, y, q[0].z);
                    if (m_param->bottomSupport && p.z > m_bottomLimit)
                        continue;
                    m_samples.emplace(toGridPt(p), SamplePtInfo{p, f, false});
                    added = true;
                }
            }
        }
        if (!added) {
            const Vector3& a = m_vertices[idx[0]];
            const Vector3& b = m_vertices[idx[1]];
            const Vector3& c = m_vertices[idx[2]];
            const Vector3 centroid = (a + b + c) * 0.33333334f;
            m_samples.emplace(toGridPt(centroid), SamplePtInfo{centroid, f, false});
        }
        for (int k = 0; k < 3; ++k) {
            const int32_t v = static_cast<int32_t>(idx[k]);
            if (ringSize(v) < 16 || !addedVertices.insert(v).second)
                continue;
            const Vector3& p = m_vertices[static_cast<std::size_t>(v)];
            m_samples.emplace(toGridPt(p), SamplePtInfo{p, f, false});
        }
    }
}

} // namespace support
