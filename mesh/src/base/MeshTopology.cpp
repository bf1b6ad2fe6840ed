#include "bvmesh/MeshTopology.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace bvmesh {

namespace {

constexpr uint32_t kNone = MeshEdges::none;

// Union-find whose roots are the lowest member of each set.
class LowestRoot {
public:
    explicit LowestRoot(std::size_t n) : m_root(n) { std::iota(m_root.begin(), m_root.end(), 0u); }
    uint32_t find(uint32_t x)
    {
        while (m_root[x] != x)
            x = m_root[x] = m_root[m_root[x]];
        return x;
    }
    void join(uint32_t a, uint32_t b)
    {
        a = find(a);
        b = find(b);
        if (a < b)
            m_root[b] = a;
        else if (b < a)
            m_root[a] = b;
    }

private:
    std::vector<uint32_t> m_root;
};

bool faceInRange(const std::vector<uint32_t>& indices, std::size_t f, std::size_t vertexCount)
{
    return indices[3 * f] < vertexCount && indices[3 * f + 1] < vertexCount && indices[3 * f + 2] < vertexCount;
}

} // namespace

std::size_t MeshEdges::openEdges() const
{
    std::size_t n = 0;
    for (std::size_t e = 0; e < edgeCount(); ++e)
        n += uses(static_cast<uint32_t>(e)) == 1;
    return n;
}

std::size_t MeshEdges::crowdedEdges() const
{
    std::size_t n = 0;
    for (std::size_t e = 0; e < edgeCount(); ++e)
        n += uses(static_cast<uint32_t>(e)) > 2;
    return n;
}

namespace {

// The half-edges 0 .. count - 1 that `ends(h, a, b)` gives ends for (false:
// left out), bucketed by their lower end (a counting sort, straight into
// `halves`), each bucket sorted by the higher end, ties in half-edge order:
// the uses of one edge lie together, O(n log n) whatever the number of
// faces at a vertex. Bucket v is halves[start[v]] .. halves[start[v + 1]].
// Fresh memory costs page faults on a large mesh, so nothing is held beyond
// the two lists.
//
// `tell(share)` (share of the sort, 0 to 1) hears the sort's passes end: a
// mesh of millions of faces takes a noticeable time over each.
//
// `upper(h)` gives the higher end of a half-edge `ends` keeps: a caller that
// holds it in a list of its own saves reading the faces again for it.
template <typename Ends, typename Upper, typename Tell>
void sortHalves(std::size_t count, std::size_t vertexCount, Ends ends, Upper upper, std::vector<uint32_t>& start,
                std::vector<uint32_t>& halves, Tell tell)
{
    start.assign(vertexCount + 2, 0);
    uint32_t a, b;
    for (std::size_t h = 0; h < count; ++h)
        if (ends(h, a, b))
            ++start[std::min(a, b) + 2];
    std::partial_sum(start.begin(), start.end(), start.begin());
    tell(0.3);
    halves.resize(start[vertexCount + 1]);
    // Filled through start[v + 1], which then ends bucket v, that is,
    // starts bucket v + 1.
    for (std::size_t h = 0; h < count; ++h)
        if (ends(h, a, b))
            halves[start[std::min(a, b) + 1]++] = static_cast<uint32_t>(h);
    start.pop_back();
    tell(0.6);
    struct Entry {
        uint32_t upper, half;
        bool operator<(const Entry& o) const { return upper != o.upper ? upper < o.upper : half < o.half; }
    };
    std::vector<Entry> crowded;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        uint32_t* const begin = halves.data() + start[v];
        const std::size_t n = start[v + 1] - start[v];
        // A short bucket with its keys on the stack, a long one (a crowded
        // vertex) with its keys beside it, and one of millions (a mesh of
        // a few vertices) in place, reading its keys again, so that it needs
        // no second list of its size.
        if (n > 16 && n <= (std::size_t(1) << 20)) {
            crowded.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                crowded[i] = {upper(begin[i]), begin[i]};
            std::sort(crowded.begin(), crowded.end());
            for (std::size_t i = 0; i < n; ++i)
                begin[i] = crowded[i].half;
            continue;
        }
        if (n > 16) {
            std::sort(begin, begin + n, [&upper](uint32_t x, uint32_t y) {
                const uint32_t ux = upper(x), uy = upper(y);
                return ux != uy ? ux < uy : x < y;
            });
            continue;
        }
        Entry sorted[16];
        for (std::size_t i = 0; i < n; ++i)
            sorted[i] = {upper(begin[i]), begin[i]};
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = i; j > 0 && sorted[j] < sorted[j - 1]; --j)
                std::swap(sorted[j], sorted[j - 1]);
        for (std::size_t i = 0; i < n; ++i)
            begin[i] = sorted[i].half;
    }
    tell(1.0);
}

} // namespace

namespace {

// Every list of `edges` is written in full: what it held is not read.
void pairEdgesInto(const std::vector<uint32_t>& indices, std::size_t vertexCount, MeshEdges& edges,
                   std::vector<uint32_t>& start, const std::vector<uint32_t>& vertexId,
                   const std::function<void(double)>& done)
{
    const auto tell = [&done](double share) {
        if (done)
            done(share);
    };
    const std::size_t faces = indices.size() / 3;
    const std::size_t halfCount = 3 * faces;
    edges.edgeOf.resize(halfCount);
    edges.upward.resize(halfCount);
    edges.faceValid.resize(faces);
    const bool renamed = vertexId.size() == vertexCount && vertexCount > 0;
    const auto id = [&](uint32_t v) { return renamed ? vertexId[v] : v; };
    const auto ends = [&](std::size_t h, uint32_t& a, uint32_t& b) {
        if (!edges.faceValid[h / 3])
            return false;
        a = id(indices[h]);
        b = id(indices[h % 3 == 2 ? h - 2 : h + 1]);
        return a != b;
    };
    for (std::size_t f = 0; f < faces; ++f)
        edges.faceValid[f] = faceInRange(indices, f, vertexCount);
    // Until the edges are numbered, edgeOf holds each used half-edge's
    // higher end: the sort and the numbering read it there instead of
    // going back to the faces for every comparison.
    for (std::size_t h = 0; h < halfCount; ++h) {
        uint32_t a, b;
        const bool used = ends(h, a, b);
        edges.upward[h] = used && a < b;
        edges.edgeOf[h] = used ? std::max(a, b) : kNone;
    }
    tell(0.15);
    const auto upper = [&edges](uint32_t h) { return edges.edgeOf[h]; };
    sortHalves(halfCount, vertexCount, ends, upper, start, edges.halves,
               [&tell](double share) { tell(0.15 + 0.6 * share); });
    // Counted first, so that the edges' lists are written at their size.
    std::size_t edgeCount = 0;
    for (std::size_t v = 0; v < vertexCount; ++v)
        for (std::size_t i = start[v]; i < start[v + 1]; ++i)
            edgeCount += i == start[v] || upper(edges.halves[i]) != upper(edges.halves[i - 1]);
    tell(0.85);
    edges.first.resize(edgeCount + 1);
    edges.ends.resize(2 * edgeCount);
    uint32_t e = 0;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        uint32_t last = kNone;
        for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
            const uint32_t h = edges.halves[i], u = upper(h);
            if (i == start[v] || u != last) {
                edges.first[e] = static_cast<uint32_t>(i);
                edges.ends[2 * e] = static_cast<uint32_t>(v);
                edges.ends[2 * e + 1] = u;
                ++e;
                last = u;
            }
            edges.edgeOf[h] = e - 1;
        }
    }
    edges.first[edgeCount] = static_cast<uint32_t>(edges.halves.size());
    tell(1.0);
}

} // namespace

MeshEdges pairEdges(const std::vector<uint32_t>& indices, std::size_t vertexCount,
                    const std::vector<uint32_t>& vertexId, const std::function<void(double)>& done)
{
    MeshEdges edges;
    std::vector<uint32_t> start;
    pairEdgesInto(indices, vertexCount, edges, start, vertexId, done);
    return edges;
}

void pairEdges(const std::vector<uint32_t>& indices, std::size_t vertexCount, MeshEdges& edges,
               std::vector<uint32_t>& scratch, const std::vector<uint32_t>& vertexId)
{
    pairEdgesInto(indices, vertexCount, edges, scratch, vertexId, {});
}

void forEachEdge(const std::vector<uint32_t>& indices, std::size_t vertexCount,
                 const std::function<void(const uint32_t*, const uint32_t*)>& use)
{
    const std::size_t faces = indices.size() / 3;
    const auto ends = [&](std::size_t h, uint32_t& a, uint32_t& b) {
        if (!faceInRange(indices, h / 3, vertexCount))
            return false;
        a = indices[h];
        b = indices[h % 3 == 2 ? h - 2 : h + 1];
        return a != b;
    };
    std::vector<uint32_t> start, halves;
    const auto upper = [&indices](uint32_t h) { return std::max(indices[h], indices[h % 3 == 2 ? h - 2 : h + 1]); };
    sortHalves(3 * faces, vertexCount, ends, upper, start, halves, [](double) {});
    for (std::size_t v = 0; v < vertexCount; ++v) {
        std::size_t i = start[v];
        while (i < start[v + 1]) {
            const uint32_t u = upper(halves[i]);
            std::size_t j = i + 1;
            while (j < start[v + 1] && upper(halves[j]) == u)
                ++j;
            use(halves.data() + i, halves.data() + j);
            i = j;
        }
    }
}

bool closedAndOriented(const std::vector<uint32_t>& indices, std::size_t vertexCount)
{
    const std::size_t faces = indices.size() / 3;
    if (faces == 0)
        return false;
    for (std::size_t f = 0; f < faces; ++f) {
        const uint32_t a = indices[3 * f], b = indices[3 * f + 1], c = indices[3 * f + 2];
        if (!faceInRange(indices, f, vertexCount) || a == b || b == c || a == c)
            return false;
    }
    // Each edge used exactly twice, the two running opposite ways.
    bool sound = true;
    forEachEdge(indices, vertexCount, [&](const uint32_t* begin, const uint32_t* end) {
        sound = sound && end - begin == 2 && indices[begin[0]] != indices[begin[1]];
    });
    return sound;
}

std::vector<uint32_t> weldVertices(const std::vector<Vector3>& vertices, double tolerance,
                                   const std::vector<uint8_t>& only)
{
    const std::size_t n = vertices.size();
    std::vector<uint32_t> id(n);
    std::iota(id.begin(), id.end(), 0u);
    const auto taken = [&only](std::size_t v) { return only.empty() || (v < only.size() && only[v]); };
    std::size_t takingCount = 0;
    for (std::size_t v = 0; v < n; ++v)
        takingCount += taken(v);
    std::vector<uint32_t> taking;
    taking.reserve(takingCount);
    for (std::size_t v = 0; v < n; ++v)
        if (taken(v))
            taking.push_back(static_cast<uint32_t>(v));
    if (taking.size() < 2)
        return id;
    // Points at one position first: an export with a vertex per face corner
    // puts as many vertices on a point as it has faces there, and the grid
    // below would compare them all with each other. An open-addressed table
    // of positions, filled in vertex order, finds each vertex the first
    // (lowest) vertex at its position: linear in the vertices, where sorting
    // them by position was not. A coordinate that is not a number equals
    // nothing, so such a vertex is a point of its own.
    LowestRoot root(n);
    std::vector<uint32_t> points;
    points.reserve(taking.size());
    {
        std::size_t slots = 16;
        while (slots < 2 * taking.size())
            slots *= 2;
        constexpr uint32_t kFree = ~uint32_t(0);
        std::vector<uint32_t> table(slots, kFree);
        // +0 and -0 are one coordinate, as operator== has it.
        const auto bits = [](float f) {
            if (f == 0.0f)
                f = 0.0f;
            uint32_t b;
            std::memcpy(&b, &f, sizeof b);
            return static_cast<uint64_t>(b);
        };
        for (uint32_t v : taking) {
            const Vector3& p = vertices[v];
            if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) {
                points.push_back(v);
                continue;
            }
            const uint64_t key = (bits(p.x) * 0x9E3779B97F4A7C15ull) ^ (bits(p.y) * 0xC2B2AE3D27D4EB4Full) ^
                                 (bits(p.z) * 0x165667B19E3779F9ull);
            std::size_t at = static_cast<std::size_t>((key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ull >> 20) & (slots - 1);
            while (table[at] != kFree && !(vertices[table[at]] == p))
                at = (at + 1) & (slots - 1);
            if (table[at] == kFree) {
                table[at] = v;
                points.push_back(v);
            } else {
                root.join(v, table[at]);
            }
        }
    }
    if (tolerance > 0 && points.size() > 1) {
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (uint32_t v : points)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], double(vertices[v][k]));
                hi[k] = std::max(hi[k], double(vertices[v][k]));
            }
        // Cells twice the tolerance wide: a point's neighbours within it lie
        // in its own cell or the next one on the side of the half it is in,
        // eight cells in all. Cell indices of 21 bits a side pack into one
        // key.
        double cell = 2 * tolerance;
        for (int k = 0; k < 3; ++k)
            cell = std::max(cell, (hi[k] - lo[k]) / 2.0e6);
        const auto cellOf = [&](uint32_t v, int k) {
            return static_cast<int64_t>(std::floor((double(vertices[v][k]) - lo[k]) / cell));
        };
        const auto key = [](int64_t i, int64_t j, int64_t k) {
            return static_cast<uint64_t>(i) << 42 | static_cast<uint64_t>(j) << 21 | static_cast<uint64_t>(k);
        };
        // The points sorted by cell, and an open-addressed table from a
        // cell to its first point (its place in the sorted list, which holds
        // the key): no list per cell to allocate.
        std::vector<std::pair<uint64_t, uint32_t>> sorted;
        sorted.reserve(points.size());
        for (uint32_t v : points)
            sorted.push_back({key(cellOf(v, 0), cellOf(v, 1), cellOf(v, 2)), v});
        std::sort(sorted.begin(), sorted.end());
        std::size_t cells = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            cells += i == 0 || sorted[i].first != sorted[i - 1].first;
        std::size_t slots = 16;
        while (slots < 2 * cells)
            slots *= 2;
        constexpr uint32_t kEmpty = ~uint32_t(0);
        std::vector<uint32_t> table(slots, kEmpty);
        const auto slotOf = [slots](uint64_t k) {
            return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> 20) & (slots - 1);
        };
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0 && sorted[i].first == sorted[i - 1].first)
                continue;
            std::size_t s = slotOf(sorted[i].first);
            while (table[s] != kEmpty)
                s = (s + 1) & (slots - 1);
            table[s] = static_cast<uint32_t>(i);
        }
        const double t2 = tolerance * tolerance;
        for (uint32_t v : points) {
            int64_t c[3], d[3];
            for (int a = 0; a < 3; ++a) {
                const double at = (double(vertices[v][a]) - lo[a]) / cell;
                c[a] = static_cast<int64_t>(std::floor(at));
                d[a] = at - double(c[a]) < 0.5 ? c[a] - 1 : c[a] + 1;
            }
            for (int corner = 0; corner < 8; ++corner) {
                const int64_t i = corner & 1 ? d[0] : c[0], j = corner & 2 ? d[1] : c[1], k = corner & 4 ? d[2] : c[2];
                if (i < 0 || j < 0 || k < 0)
                    continue;
                const uint64_t wanted = key(i, j, k);
                std::size_t s = slotOf(wanted);
                while (table[s] != kEmpty && sorted[table[s]].first != wanted)
                    s = (s + 1) & (slots - 1);
                if (table[s] == kEmpty)
                    continue;
                for (std::size_t q = table[s]; q < sorted.size() && sorted[q].first == wanted; ++q) {
                    const uint32_t w = sorted[q].second;
                    if (w <= v)
                        continue;
                    const double dx = double(vertices[v].x) - vertices[w].x;
                    const double dy = double(vertices[v].y) - vertices[w].y;
                    const double dz = double(vertices[v].z) - vertices[w].z;
                    if (dx * dx + dy * dy + dz * dz <= t2)
                        root.join(v, w);
                }
            }
        }
    }
    for (uint32_t v : taking)
        id[v] = root.find(v);
    return id;
}

MeshEdges pairEdgesAcrossGaps(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                              double tolerance, const std::function<void(double)>& done)
{
    // Most meshes are paired once; one with hairline gaps a second time,
    // after the welding, in the last third.
    const auto tell = [&done](double share) {
        if (done)
            done(share);
    };
    MeshEdges edges = pairEdges(indices, vertices.size(), {}, [&tell](double share) { tell(0.65 * share); });
    std::vector<uint8_t> rim(vertices.size(), 0);
    bool open = false;
    for (std::size_t e = 0; e < edges.edgeCount(); ++e)
        if (edges.uses(static_cast<uint32_t>(e)) == 1) {
            rim[edges.ends[2 * e]] = rim[edges.ends[2 * e + 1]] = 1;
            open = true;
        }
    if (!open)
        return edges;
    const std::vector<uint32_t> id = weldVertices(vertices, tolerance, rim);
    tell(0.7);
    for (std::size_t v = 0; v < id.size(); ++v)
        if (id[v] != v)
            return pairEdges(indices, vertices.size(), id, [&tell](double share) { tell(0.7 + 0.3 * share); });
    return edges;
}

namespace {

// Per face its shell, numbered by the shell's lowest face; the faces `out`
// names stay out.
template <typename Out> MeshShells labelShells(LowestRoot& root, std::size_t faceCount, Out out)
{
    MeshShells shells;
    shells.shellOf.assign(faceCount, kNone);
    for (std::size_t f = 0; f < faceCount; ++f) {
        if (out(f))
            continue;
        // The root is the shell's lowest face, numbered before any other.
        const uint32_t r = root.find(static_cast<uint32_t>(f));
        shells.shellOf[f] = r == f ? static_cast<uint32_t>(shells.count++) : shells.shellOf[r];
    }
    return shells;
}

} // namespace

MeshShells findShells(const MeshEdges& edges, std::size_t faceCount, bool acrossCrowded)
{
    LowestRoot root(faceCount);
    for (std::size_t e = 0; e < edges.edgeCount(); ++e) {
        const uint32_t uses = edges.uses(static_cast<uint32_t>(e));
        if (uses < 2 || (uses > 2 && !acrossCrowded))
            continue;
        const uint32_t* h = edges.begin(static_cast<uint32_t>(e));
        for (uint32_t k = 1; k < uses; ++k)
            root.join(h[0] / 3, h[k] / 3);
    }
    return labelShells(root, faceCount,
                       [&](std::size_t f) { return f < edges.faceValid.size() && !edges.faceValid[f]; });
}

MeshShells findShells(const std::vector<uint32_t>& across, std::size_t faceCount, const std::vector<uint8_t>& leftOut)
{
    const auto out = [&](std::size_t f) { return f < leftOut.size() && leftOut[f] != 0; };
    LowestRoot root(faceCount);
    const std::size_t sides = std::min(across.size(), 3 * faceCount);
    for (std::size_t h = 0; h < sides; ++h) {
        const uint32_t g = across[h];
        if (g != kNone && g < faceCount && !out(h / 3) && !out(g))
            root.join(static_cast<uint32_t>(h / 3), g);
    }
    return labelShells(root, faceCount, out);
}

namespace {

// The walk of walkShells over the faces not marked in `out` (one byte a
// face, so that the walk's scattered reads touch a small list); `count`, if
// known, the number of shells it will meet; `oneSided` false when no join is
// named from one side only.
ShellFaces walkFaces(const std::vector<uint32_t>& across, std::vector<uint8_t>& out, std::size_t known,
                     bool oneSided = true)
{
    const std::size_t faceCount = out.size();
    const std::size_t sides = std::min(across.size(), 3 * faceCount);
    const auto named = [&](std::size_t f, std::size_t k) {
        const std::size_t h = 3 * f + k;
        const uint32_t g = h < sides ? across[h] : kNone;
        return g < faceCount && g != f && !out[g] ? g : kNone;
    };
    // A join named from one side only is walked from the other side too:
    // after its own sides, a face takes the faces that name it and that it
    // does not name, in face order. Most callers name every join from both
    // sides, and these lists stay empty. A face f taking part is named back
    // by g exactly when one of g's sides holds f.
    const auto namesBack = [&](std::size_t g, uint32_t f) {
        const std::size_t h = 3 * g;
        return (h < sides && across[h] == f) || (h + 1 < sides && across[h + 1] == f) ||
               (h + 2 < sides && across[h + 2] == f);
    };
    std::vector<std::pair<uint32_t, uint32_t>> namedOnce; // (named, naming), naming in face order
    for (std::size_t f = 0; f < faceCount && oneSided; ++f) {
        if (out[f])
            continue;
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t g = named(f, k);
            if (g != kNone && !namesBack(g, static_cast<uint32_t>(f)))
                namedOnce.emplace_back(g, static_cast<uint32_t>(f));
        }
    }
    std::vector<uint32_t> namedByStart;
    std::vector<uint32_t> namedBy;
    if (!namedOnce.empty()) {
        std::stable_sort(namedOnce.begin(), namedOnce.end(),
                         [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
                             return a.first < b.first;
                         });
        namedByStart.assign(faceCount + 1, 0);
        for (const auto& p : namedOnce)
            ++namedByStart[p.first + 1];
        std::partial_sum(namedByStart.begin(), namedByStart.end(), namedByStart.begin());
        namedBy.reserve(namedOnce.size());
        for (const auto& p : namedOnce)
            namedBy.push_back(p.second);
    }

    ShellFaces walk;
    walk.first.reserve(known + 1);
    walk.faces.reserve(faceCount);
    // From here a face's byte is on once the walk has met it; the faces left
    // out count as met from the start.
    std::vector<uint8_t>& met = out;
    std::vector<uint32_t> stack;
    const auto meet = [&](uint32_t g) {
        if (g != kNone && !met[g]) {
            met[g] = 1;
            stack.push_back(g);
            // Its sides are read when it leaves the stack, a few faces on:
            // fetched now, they are there by then.
            if (3 * static_cast<std::size_t>(g) < sides)
                __builtin_prefetch(across.data() + 3 * static_cast<std::size_t>(g));
        }
    };
    // Shells are numbered by their lowest face: in face order, the first
    // face of a shell not met yet is its lowest, and the shells come in turn.
    for (std::size_t seed = 0; seed < faceCount; ++seed) {
        if (met[seed])
            continue;
        walk.first.push_back(static_cast<uint32_t>(walk.faces.size()));
        met[seed] = 1;
        stack.assign(1, static_cast<uint32_t>(seed));
        while (!stack.empty()) {
            const uint32_t f = stack.back();
            stack.pop_back();
            walk.faces.push_back(f);
            const std::size_t h = 3 * static_cast<std::size_t>(f);
            for (std::size_t k = 0; k < 3; ++k) {
                const uint32_t g = h + k < sides ? across[h + k] : kNone;
                if (g < faceCount && g != f)
                    meet(g);
            }
            if (!namedBy.empty())
                for (uint32_t i = namedByStart[f]; i < namedByStart[f + 1]; ++i)
                    meet(namedBy[i]);
        }
    }
    walk.first.push_back(static_cast<uint32_t>(walk.faces.size()));
    return walk;
}

} // namespace

ShellFaces walkShells(const std::vector<uint32_t>& across, const MeshShells& shells)
{
    std::vector<uint8_t> out(shells.shellOf.size(), 0);
    for (std::size_t f = 0; f < out.size(); ++f)
        out[f] = shells.shellOf[f] == kNone ? 1 : 0;
    return walkFaces(across, out, shells.count);
}

ShellFaces walkShells(const std::vector<uint32_t>& across, std::size_t faceCount, const std::vector<uint8_t>& leftOut,
                      bool namedBothWays)
{
    std::vector<uint8_t> out(faceCount, 0);
    for (std::size_t f = 0; f < faceCount && f < leftOut.size(); ++f)
        out[f] = leftOut[f] != 0 ? 1 : 0;
    return walkFaces(across, out, 0, !namedBothWays);
}

VertexRings vertexRings(const std::vector<uint32_t>& indices, std::size_t vertexCount)
{
    VertexRings rings;
    std::vector<uint32_t> next;
    vertexRings(indices, vertexCount, rings, next);
    return rings;
}

void vertexRings(const std::vector<uint32_t>& indices, std::size_t vertexCount, VertexRings& rings,
                 std::vector<uint32_t>& next)
{
    const std::size_t faces = indices.size() / 3;
    rings.first.assign(vertexCount + 1, 0);
    const auto corners = [&](std::size_t f, auto&& use) {
        const uint32_t a = indices[3 * f], b = indices[3 * f + 1], c = indices[3 * f + 2];
        use(a);
        if (b != a)
            use(b);
        if (c != a && c != b)
            use(c);
    };
    for (std::size_t f = 0; f < faces; ++f)
        if (faceInRange(indices, f, vertexCount))
            corners(f, [&](uint32_t v) { ++rings.first[v + 1]; });
    std::partial_sum(rings.first.begin(), rings.first.end(), rings.first.begin());
    rings.faces.resize(rings.first[vertexCount]);
    next.assign(rings.first.begin(), rings.first.end() - 1);
    for (std::size_t f = 0; f < faces; ++f)
        if (faceInRange(indices, f, vertexCount))
            corners(f, [&](uint32_t v) { rings.faces[next[v]++] = static_cast<uint32_t>(f); });
}

namespace {

// The side of (x, y) from the line p → q seen from above: +1 left, −1
// right, and when exactly on the line, the side the point moved by (ε, ε²)
// is on; 0 only when p and q coincide from above. The sum is always taken
// from the lower end (by x, then y) of the two, so every face along an edge
// reads the same number and none can see a shared edge otherwise than its
// neighbour does. `on` hears whether (x, y) lies exactly on the line.
int side(const double* p, const double* q, double x, double y, bool& on)
{
    const bool swap = q[0] < p[0] || (q[0] == p[0] && q[1] < p[1]);
    const double* a = swap ? q : p;
    const double* b = swap ? p : q;
    const double e = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    on = e == 0;
    int s;
    if (e != 0)
        s = e > 0 ? 1 : -1;
    else if (b[1] != a[1]) // moved by ε across the line: −(b.y − a.y)·ε
        s = b[1] < a[1] ? 1 : -1;
    else // along a line parallel to x: (b.x − a.x)·ε²
        s = b[0] > a[0] ? 1 : 0;
    return swap ? -s : s;
}

// The height of the edge p → q above (x, y), which lies on it from above,
// interpolated from its lower end (by x, then y), as side() reads it: every
// face along the edge gets the same height there, to the last bit.
double heightOnEdge(const double* p, const double* q, double x, double y)
{
    const bool swap = q[0] < p[0] || (q[0] == p[0] && q[1] < p[1]);
    const double* a = swap ? q : p;
    const double* b = swap ? p : q;
    const double t = b[0] != a[0] ? (x - a[0]) / (b[0] - a[0]) : (y - a[1]) / (b[1] - a[1]);
    return a[2] + std::clamp(t, 0.0, 1.0) * (b[2] - a[2]);
}

} // namespace

VerticalLines::VerticalLines(std::vector<double> points, std::vector<uint32_t> faces, double cell)
    : m_faces(std::move(faces))
{
    const std::size_t vertexCount = points.size() / 3;
    const bool narrow = std::all_of(points.begin(), points.end(),
                                    [](double v) { return static_cast<double>(static_cast<float>(v)) == v; });
    if (narrow) {
        m_narrow.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(3 * vertexCount));
        std::vector<double>().swap(points);
    } else {
        m_wide = std::move(points);
    }
    build(vertexCount, cell);
}

VerticalLines::VerticalLines(std::vector<float> points, std::vector<uint32_t> faces, double cell)
    : m_narrow(std::move(points)), m_faces(std::move(faces))
{
    build(m_narrow.size() / 3, cell);
}

void VerticalLines::build(std::size_t vertexCount, double cell)
{
    m_faces.resize(m_faces.size() / 3 * 3);
    const std::size_t n = m_faces.size() / 3;
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    m_box.assign(4 * n, 0.0f);
    std::vector<uint8_t> valid(n, 0);
    std::size_t entered = 0;
    for (std::size_t f = 0; f < n; ++f) {
        if (!faceInRange(m_faces, f, vertexCount)) {
            // Never met: an empty box.
            m_box[4 * f] = m_box[4 * f + 1] = 1e30f;
            m_box[4 * f + 2] = m_box[4 * f + 3] = -1e30f;
            continue;
        }
        valid[f] = 1;
        ++entered;
        double p[3][3];
        corners(static_cast<uint32_t>(f), p);
        const double *a = p[0], *b = p[1], *c = p[2];
        for (int k = 0; k < 2; ++k) {
            const double low = std::min({a[k], b[k], c[k]}), high = std::max({a[k], b[k], c[k]});
            lo[k] = std::min(lo[k], low);
            hi[k] = std::max(hi[k], high);
            // Rounded outward, so that a float box never leaves out a point.
            m_box[4 * f + k] = std::nextafter(static_cast<float>(low), -1e30f);
            m_box[4 * f + 2 + k] = std::nextafter(static_cast<float>(high), 1e30f);
        }
    }
    if (entered == 0)
        return;
    const double w = std::max(hi[0] - lo[0], 1e-9), h = std::max(hi[1] - lo[1], 1e-9);
    // Cells of about two faces' width unless told, and no more than a few
    // million of them.
    if (!(cell > 0))
        cell = 1.5 * std::sqrt(w * h / static_cast<double>(entered));
    m_cell = std::max(cell, std::max(w, h) / 2048.0);
    m_x0 = lo[0];
    m_y0 = lo[1];
    m_nx = static_cast<int>(w / m_cell) + 1;
    m_ny = static_cast<int>(h / m_cell) + 1;
    const std::size_t cells = static_cast<std::size_t>(m_nx) * static_cast<std::size_t>(m_ny);
    m_start.assign(cells + 1, 0);
    // A face goes into the cells its triangle meets from above, row by row,
    // not into every cell of its box: a long sliver across the grid (a fan
    // of them round a crowded vertex) then fills a line of cells, not a
    // square of them. A hair of margin keeps every cell a point of the
    // triangle falls in, whatever the rounding.
    const double margin = 1e-6 * m_cell;
    const auto forCells = [this, margin](std::size_t f, auto&& visit) {
        double p[3][3];
        corners(static_cast<uint32_t>(f), p);
        const double xLow = std::min({p[0][0], p[1][0], p[2][0]}), xHigh = std::max({p[0][0], p[1][0], p[2][0]});
        const int x0 = cellX(xLow), x1 = cellX(xHigh);
        const int y0 = cellY(std::min({p[0][1], p[1][1], p[2][1]})), y1 = cellY(std::max({p[0][1], p[1][1], p[2][1]}));
        for (int j = y0; j <= y1; ++j) {
            int i0 = x0, i1 = x1;
            if (x0 != x1 && y0 != y1) {
                // The triangle's reach in x within the row: its sides'
                // parts in the row.
                const double s0 = m_y0 + j * m_cell - margin, s1 = m_y0 + (j + 1) * m_cell + margin;
                double lo = 1e300, hi = -1e300;
                for (int k = 0; k < 3; ++k) {
                    const double* a = p[k];
                    const double* b = p[(k + 1) % 3];
                    double from, to;
                    if (clipToSlab(a[1], a[0], b[1], b[0], s0, s1, from, to)) {
                        lo = std::min({lo, from, to});
                        hi = std::max({hi, from, to});
                    }
                }
                if (lo <= hi) {
                    i0 = std::max(x0, cellX(lo - margin));
                    i1 = std::min(x1, cellX(hi + margin));
                }
            }
            for (int i = i0; i <= i1; ++i)
                visit(static_cast<std::size_t>(j) * static_cast<std::size_t>(m_nx) + static_cast<std::size_t>(i));
        }
    };
    for (std::size_t f = 0; f < n; ++f)
        if (valid[f])
            forCells(f, [this](std::size_t c) { ++m_start[c + 1]; });
    std::partial_sum(m_start.begin(), m_start.end(), m_start.begin());
    m_items.resize(m_start[cells]);
    std::vector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
    for (std::size_t f = 0; f < n; ++f)
        if (valid[f])
            forCells(f, [&](std::size_t c) { m_items[fill[c]++] = static_cast<uint32_t>(f); });
}

int VerticalLines::cellX(double x) const
{
    return std::clamp(static_cast<int>(std::floor((x - m_x0) / m_cell)), 0, m_nx - 1);
}

int VerticalLines::cellY(double y) const
{
    return std::clamp(static_cast<int>(std::floor((y - m_y0) / m_cell)), 0, m_ny - 1);
}

bool VerticalLines::crossed(uint32_t f, double x, double y, Crossing& out) const
{
    double p[3][3];
    corners(f, p);
    const double *a = p[0], *b = p[1], *c = p[2];
    bool onAB, onBC, onCA;
    const int s = side(a, b, x, y, onAB);
    if (s == 0 || side(b, c, x, y, onBC) != s || side(c, a, x, y, onCA) != s)
        return false;
    const double d = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    double z;
    // Through a corner or along an edge the height is the corner's or the
    // edge's own, the same for every face there, so that faces meeting there
    // tie exactly and the step (ε, ε²) orders them (see crossings).
    if (onAB && onCA)
        z = a[2];
    else if (onAB && onBC)
        z = b[2];
    else if (onBC && onCA)
        z = c[2];
    else if (onAB)
        z = heightOnEdge(a, b, x, y);
    else if (onBC)
        z = heightOnEdge(b, c, x, y);
    else if (onCA)
        z = heightOnEdge(c, a, x, y);
    else if (d != 0) {
        const double u = std::clamp(((x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (y - a[1])) / d, 0.0, 1.0);
        const double w = std::clamp(((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / d, 0.0, 1.0 - u);
        z = a[2] + u * (b[2] - a[2]) + w * (c[2] - a[2]);
    } else {
        z = (a[2] + b[2] + c[2]) / 3; // nearly upright: any height of it
    }
    out = {z, f, s > 0};
    return true;
}

void VerticalLines::slope(uint32_t f, double& dx, double& dy) const
{
    double p[3][3];
    corners(f, p);
    const double *a = p[0], *b = p[1], *c = p[2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double nx = u[1] * w[2] - u[2] * w[1], ny = u[2] * w[0] - u[0] * w[2], nz = u[0] * w[1] - u[1] * w[0];
    // A crossed face has area from above: nz is not 0.
    dx = nz != 0 ? -nx / nz : 0;
    dy = nz != 0 ? -ny / nz : 0;
}

void VerticalLines::crossings(double x, double y, std::vector<Crossing>& out) const
{
    out.clear();
    if (empty() || x < m_x0 || y < m_y0 || x > m_x0 + m_nx * m_cell || y > m_y0 + m_ny * m_cell)
        return;
    const std::size_t c = static_cast<std::size_t>(cellY(y)) * static_cast<std::size_t>(m_nx) +
                          static_cast<std::size_t>(cellX(x));
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    Crossing hit;
    for (uint32_t k = m_start[c]; k < m_start[c + 1]; ++k) {
        const float* b = box(m_items[k]);
        if (fx < b[0] || fy < b[1] || fx > b[2] || fy > b[3])
            continue;
        if (crossed(m_items[k], x, y, hit))
            out.push_back(hit);
    }
    // Faces at one height are met in the order the line moved by (ε, ε²)
    // meets them, the step that chose them: at x + ε, y + ε² a face's height
    // is z + ε·∂z/∂x + ε²·∂z/∂y, so the steeper rise along x comes first,
    // then along y. Only faces lying in one plane tie beyond that; their
    // face number orders them.
    std::sort(out.begin(), out.end(), [this](const Crossing& a, const Crossing& b) {
        if (a.z != b.z)
            return a.z > b.z;
        double ax, ay, bx, by;
        slope(a.face, ax, ay);
        slope(b.face, bx, by);
        if (ax != bx)
            return ax > bx;
        if (ay != by)
            return ay > by;
        return a.face < b.face;
    });
}

bool closedAndOriented(const MeshEdges& edges, const std::vector<uint32_t>& indices)
{
    const std::size_t halves = indices.size() / 3 * 3;
    if (halves == 0 || edges.edgeOf.size() != halves)
        return false;
    for (uint32_t e : edges.edgeOf)
        if (e == MeshEdges::none)
            return false;
    for (std::size_t e = 0; e < edges.edgeCount(); ++e) {
        const uint32_t* h = edges.begin(static_cast<uint32_t>(e));
        if (edges.uses(static_cast<uint32_t>(e)) != 2 || edges.upward[h[0]] == edges.upward[h[1]])
            return false;
    }
    return true;
}

void pairEdgesAgain(const std::vector<uint32_t>& indices, std::size_t vertexCount,
                    const std::vector<uint32_t>& changed, MeshEdges& edges)
{
    const std::size_t halfCount = indices.size() / 3 * 3;
    const std::size_t oldEdges = edges.edgeCount();
    // The uses the changed faces had, by edge; those they have now, by
    // their ends, as the sort of pairEdges orders them.
    std::vector<std::pair<uint32_t, uint32_t>> gone;
    struct Use {
        uint32_t lower, higher, half;
        bool operator<(const Use& o) const
        {
            return lower != o.lower ? lower < o.lower : higher != o.higher ? higher < o.higher : half < o.half;
        }
    };
    std::vector<Use> added;
    for (const uint32_t f : changed) {
        const bool valid = faceInRange(indices, f, vertexCount);
        edges.faceValid[f] = valid;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t h = 3 * f + k;
            if (edges.edgeOf[h] != kNone)
                gone.emplace_back(edges.edgeOf[h], h);
            const uint32_t a = indices[h], b = indices[k == 2 ? h - 2 : h + 1];
            const bool used = valid && a != b;
            edges.upward[h] = used && a < b;
            edges.edgeOf[h] = kNone;
            if (used)
                added.push_back({std::min(a, b), std::max(a, b), h});
        }
    }
    std::sort(gone.begin(), gone.end());
    std::sort(added.begin(), added.end());
    // Per group of added uses of one edge, the old edge at or after its ends.
    const auto keyBefore = [&edges](uint32_t e, uint32_t lower, uint32_t higher) {
        const uint32_t el = edges.ends[2 * e], eh = edges.ends[2 * e + 1];
        return el != lower ? el < lower : eh < higher;
    };
    struct Group {
        std::size_t from, to; // into added
        uint32_t at;          // the first old edge not before its ends
        bool found;           // that edge has its ends
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < added.size();) {
        std::size_t j = i + 1;
        while (j < added.size() && added[j].lower == added[i].lower && added[j].higher == added[i].higher)
            ++j;
        uint32_t lo = 0, hi = static_cast<uint32_t>(oldEdges);
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (keyBefore(mid, added[i].lower, added[i].higher))
                lo = mid + 1;
            else
                hi = mid;
        }
        const bool found =
            lo < oldEdges && edges.ends[2 * lo] == added[i].lower && edges.ends[2 * lo + 1] == added[i].higher;
        groups.push_back({i, j, lo, found});
        i = j;
    }

    // The new edges in order, as pieces: runs of old edges that keep their
    // uses, each moved by one shift of the edge numbers and one of the
    // uses' places, and single edges whose uses changed, whose lists are
    // made aside first.
    struct Piece {
        uint32_t from, to;      // old edges of a run; for a made edge from == to == its old edge or none
        uint32_t edge;          // the piece's first new edge
        uint32_t use;           // its first use's new place
        uint32_t made, madeEnd; // a made edge's uses, in `made`
        uint32_t lower, higher; // a made edge's ends
    };
    std::vector<Piece> pieces;
    std::vector<uint32_t> made;
    uint32_t edgeCount = 0, useCount = 0;
    const auto addRun = [&](uint32_t from, uint32_t to) {
        if (from == to)
            return;
        pieces.push_back({from, to, edgeCount, useCount, 0, 0, 0, 0});
        edgeCount += to - from;
        useCount += edges.first[to] - edges.first[from];
    };
    const auto addMade = [&](uint32_t old, uint32_t begin, uint32_t lower, uint32_t higher) {
        const uint32_t end = static_cast<uint32_t>(made.size());
        if (begin == end)
            return; // no use left: the edge is gone
        pieces.push_back({old, old, edgeCount, useCount, begin, end, lower, higher});
        ++edgeCount;
        useCount += end - begin;
    };
    std::size_t gi = 0, ai = 0;
    uint32_t e = 0;
    for (;;) {
        const uint32_t nextGone = gi < gone.size() ? gone[gi].first : static_cast<uint32_t>(oldEdges);
        const uint32_t nextAdded = ai < groups.size() ? groups[ai].at : static_cast<uint32_t>(oldEdges);
        const uint32_t next = std::min(nextGone, nextAdded);
        addRun(e, next);
        e = next;
        // New edges whose ends come before old edge e.
        while (ai < groups.size() && groups[ai].at == e && !groups[ai].found) {
            const Group& g = groups[ai++];
            const uint32_t begin = static_cast<uint32_t>(made.size());
            for (std::size_t i = g.from; i < g.to; ++i)
                made.push_back(added[i].half);
            addMade(kNone, begin, added[g.from].lower, added[g.from].higher);
        }
        if (e == oldEdges)
            break;
        // Old edge e loses the uses of the changed faces and gains those of
        // the group with its ends, both lists in increasing order.
        const uint32_t* keep = edges.begin(e);
        const uint32_t* const keepEnd = edges.end(e);
        const Use* take = nullptr;
        const Use* takeEnd = nullptr;
        if (ai < groups.size() && groups[ai].at == e) {
            const Group& g = groups[ai++];
            take = added.data() + g.from;
            takeEnd = added.data() + g.to;
        }
        const uint32_t begin = static_cast<uint32_t>(made.size());
        while (keep != keepEnd || take != takeEnd) {
            if (keep != keepEnd && gi < gone.size() && gone[gi].first == e && gone[gi].second == *keep) {
                ++keep;
                ++gi;
                continue;
            }
            if (take == takeEnd || (keep != keepEnd && *keep < take->half))
                made.push_back(*keep++);
            else
                made.push_back((take++)->half);
        }
        while (gi < gone.size() && gone[gi].first == e)
            ++gi; // a use not among the edge's (a caller's stale list) is dropped all the same
        addMade(e, begin, edges.ends[2 * e], edges.ends[2 * e + 1]);
        ++e;
    }

    // The runs move within the lists themselves: memory already in use,
    // where new lists would have to be faulted in afresh. A run moved
    // towards the front never covers a later run before that one moved, nor
    // one moved towards the back an earlier one, so the first move front
    // to back and the second back to front, each list by its own shift;
    // the made edges, whose old places the runs may cover, are written last.
    const std::size_t oldUses = edges.halves.size();
    edges.ends.resize(2 * std::max<std::size_t>(oldEdges, edgeCount));
    edges.first.resize(std::max<std::size_t>(oldEdges, edgeCount) + 1);
    edges.halves.resize(std::max<std::size_t>(oldUses, useCount));
    const auto isRun = [](const Piece& p) { return p.from != p.to; };
    // Each run's old place among the uses, read before anything moves.
    std::vector<uint32_t> runFirst(pieces.size()), runEnd(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (isRun(pieces[i])) {
            runFirst[i] = edges.first[pieces[i].from];
            runEnd[i] = edges.first[pieces[i].to];
        }
    const auto moveUsesOf = [&](std::size_t i) {
        const Piece& p = pieces[i];
        if (p.use == runFirst[i])
            return;
        std::memmove(edges.halves.data() + p.use, edges.halves.data() + runFirst[i],
                     std::size_t(runEnd[i] - runFirst[i]) * sizeof(uint32_t));
    };
    const auto moveEdgesOf = [&](std::size_t i) {
        const Piece& p = pieces[i];
        const uint32_t n = p.to - p.from;
        if (p.edge != p.from) {
            std::memmove(edges.ends.data() + 2 * std::size_t(p.edge), edges.ends.data() + 2 * std::size_t(p.from),
                         2 * std::size_t(n) * sizeof(uint32_t));
            std::memmove(edges.first.data() + p.edge, edges.first.data() + p.from, std::size_t(n) * sizeof(uint32_t));
        }
        const uint32_t shift = p.use - runFirst[i];
        if (shift != 0)
            for (uint32_t k = p.edge; k < p.edge + n; ++k)
                edges.first[k] += shift;
    };
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (isRun(pieces[i]) && pieces[i].use <= runFirst[i])
            moveUsesOf(i);
    for (std::size_t i = pieces.size(); i-- > 0;)
        if (isRun(pieces[i]) && pieces[i].use > runFirst[i])
            moveUsesOf(i);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (isRun(pieces[i]) && pieces[i].edge <= pieces[i].from)
            moveEdgesOf(i);
    for (std::size_t i = pieces.size(); i-- > 0;)
        if (isRun(pieces[i]) && pieces[i].edge > pieces[i].from)
            moveEdgesOf(i);
    for (const Piece& p : pieces) {
        if (isRun(p))
            continue;
        std::copy(made.begin() + p.made, made.begin() + p.madeEnd, edges.halves.begin() + p.use);
        edges.ends[2 * std::size_t(p.edge)] = p.lower;
        edges.ends[2 * std::size_t(p.edge) + 1] = p.higher;
        edges.first[p.edge] = p.use;
    }
    edges.ends.resize(2 * std::size_t(edgeCount));
    edges.first.resize(std::size_t(edgeCount) + 1);
    edges.first[edgeCount] = useCount;
    edges.halves.resize(useCount);

    // Every use's edge by its new number: an old edge's from the piece
    // that holds it (found by halving the pieces' old edges), an added
    // use's from its made edge.
    std::vector<std::pair<uint32_t, uint32_t>> oldAt; // old edge, piece
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].from != kNone)
            oldAt.emplace_back(pieces[i].from, static_cast<uint32_t>(i));
    const auto renamed = [&](uint32_t old) {
        auto at = std::upper_bound(oldAt.begin(), oldAt.end(), std::make_pair(old, kNone));
        if (at == oldAt.begin())
            return kNone;
        const Piece& p = pieces[(at - 1)->second];
        if (isRun(p))
            return old < p.to ? p.edge + (old - p.from) : kNone;
        return old == p.from ? p.edge : kNone;
    };
    if (oldAt.size() == 1 && isRun(pieces[oldAt[0].second]) && pieces[oldAt[0].second].edge == 0) {
        // Nothing before the end changed: the numbers stay.
    } else {
        // Between two pieces the old numbers run on: a use's piece is
        // usually its neighbour's, so the last one found is tried first.
        uint32_t lo = 1, hi = 0, base = 0; // old edges lo .. hi - 1 map to base + (old - lo)
        for (std::size_t h = 0; h < halfCount; ++h) {
            const uint32_t old = edges.edgeOf[h];
            if (old == kNone)
                continue;
            if (old >= lo && old < hi) {
                edges.edgeOf[h] = base + (old - lo);
                continue;
            }
            auto at = std::upper_bound(oldAt.begin(), oldAt.end(), std::make_pair(old, kNone));
            const Piece& p = pieces[(at - 1)->second];
            if (isRun(p)) {
                lo = p.from;
                hi = p.to;
                base = p.edge;
                edges.edgeOf[h] = base + (old - lo);
            } else {
                edges.edgeOf[h] = renamed(old);
            }
        }
    }
    for (const Piece& p : pieces)
        if (!isRun(p))
            for (uint32_t i = p.made; i < p.madeEnd; ++i)
                edges.edgeOf[made[i]] = p.edge;
}

} // namespace bvmesh
