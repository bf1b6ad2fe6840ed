#include "support/Slicer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bvgeom/FaceCut.h"
#include "support/Polygon.h"
#include "support/SupportUtils.h"

namespace support {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

constexpr float kAngleLimit = 179.9f; // degrees
// Open chain ends closer than 0.05 mm are joined in the second pass
// (squared, in units²).
constexpr int64_t kNearEnds2 = 250000;
// Open chains of one section up to which the closing chords are chosen by
// an exact assignment (cubic in their number).
constexpr int kAssignmentLimit = 64;
constexpr int64_t kNearCell = 500;

int64_t dist2(const IntPoint& a, const IntPoint& b)
{
    const int64_t dx = a.X - b.X;
    const int64_t dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Chain ends by grid cell, for the joining passes: each cell lists its chains
// in increasing index, with a cursor past the entries that can no longer
// match in this pass.
class EndIndex {
public:
    explicit EndIndex(int64_t cell) : m_cell(cell) {}

    void add(const IntPoint& p, int chain) { m_cells[key(cellOf(p.X), cellOf(p.Y))].ids.push_back(chain); }

    // The least chain for which valid(j) holds and whose end (by endOf) meets
    // p, or -1.
    template <typename Valid, typename EndOf, typename Meets>
    int find(const IntPoint& p, Valid valid, EndOf endOf, Meets meets)
    {
        int best = -1;
        const int64_t cx = cellOf(p.X);
        const int64_t cy = cellOf(p.Y);
        const int64_t reach = m_cell > 1 ? 1 : 0;
        for (int64_t dx = -reach; dx <= reach; ++dx) {
            for (int64_t dy = -reach; dy <= reach; ++dy) {
                auto it = m_cells.find(key(cx + dx, cy + dy));
                if (it == m_cells.end())
                    continue;
                Cell& cell = it->second;
                while (cell.cursor < cell.ids.size() && !valid(cell.ids[cell.cursor]))
                    ++cell.cursor;
                for (size_t k = cell.cursor; k < cell.ids.size(); ++k) {
                    const int j = cell.ids[k];
                    if (best >= 0 && j >= best)
                        break;
                    if (valid(j) && meets(endOf(j), p)) {
                        best = j;
                        break;
                    }
                }
            }
        }
        return best;
    }

private:
    struct Cell {
        std::vector<int> ids;
        size_t cursor = 0;
    };
    struct KeyHash {
        size_t operator()(const std::pair<int64_t, int64_t>& k) const
        {
            const uint64_t h = static_cast<uint64_t>(k.first) * 0x9e3779b97f4a7c15ULL ^
                               static_cast<uint64_t>(k.second) * 0xc2b2ae3d27d4eb4fULL;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    int64_t cellOf(int64_t v) const { return m_cell > 1 ? floorDiv(v, m_cell) : v; }
    static std::pair<int64_t, int64_t> key(int64_t x, int64_t y) { return {x, y}; }

    int64_t m_cell;
    std::unordered_map<std::pair<int64_t, int64_t>, Cell, KeyHash> m_cells;
};

} // namespace

// ---- StlSlicer ----

StlSlicer::StlSlicer(int tolerance, int spacing) : m_tolerance(tolerance), m_spacing(spacing) {}

void StlSlicer::setProgressCallback(ProgressCallback callback, void* user, int start, int end)
{
    m_callback = callback;
    m_userData = user;
    m_progressStart = start;
    m_progressEnd = end;
}

void StlSlicer::doSlice(const std::vector<TriMesh>& meshes, float startZ, float layerHeight, SliceData& out)
{
    if (meshes.empty())
        return;
    int64_t top = std::numeric_limits<int32_t>::min();
    for (const TriMesh& mesh : meshes)
        top = std::max<int64_t>(top, mesh.m_max.z);
    const int64_t z0 = static_cast<int32_t>(std::round(static_cast<double>(startZ) * 10000.0));
    const int64_t h = static_cast<int32_t>(std::round(static_cast<double>(layerHeight) * 10000.0));
    // A layer height that rounds to nothing, or a start above every vertex
    // (also meshes without vertices), gives no layers.
    if (h <= 0)
        return;
    const int64_t half = h / 2;
    const int64_t count = (half - z0 + top) / h;
    if (count <= 0)
        return;
    out.layers.resize(static_cast<size_t>(count));

    // Layer i is cut at Z_i = z0 + i·h + half; a facet is cut by the layers
    // with zmin < Z_i ≤ zmax. Each mesh keeps the facets cut by the current
    // layer in increasing index, so the segments come in the same order as a
    // scan over all facets would give them.
    struct MeshSweep {
        std::vector<std::vector<int32_t>> starts; // facets by first layer
        std::vector<int32_t> lastLayer;           // per facet
        std::vector<int32_t> active;
        std::vector<int32_t> merged;
    };
    std::vector<MeshSweep> sweeps(meshes.size());
    for (size_t m = 0; m < meshes.size(); ++m) {
        const TriMesh& mesh = meshes[m];
        MeshSweep& sweep = sweeps[m];
        sweep.starts.resize(static_cast<size_t>(count));
        sweep.lastLayer.assign(mesh.m_facets.size(), -1);
        const size_t vertexCount = mesh.m_vertices.size();
        for (size_t f = 0; f < mesh.m_facets.size(); ++f) {
            const TriFacet& facet = mesh.m_facets[f];
            bool valid = true;
            for (int32_t v : facet.vertex)
                valid = valid && v >= 0 && static_cast<size_t>(v) < vertexCount;
            if (!valid)
                continue;
            const int64_t za = mesh.m_vertices[static_cast<size_t>(facet.vertex[0])].z;
            const int64_t zb = mesh.m_vertices[static_cast<size_t>(facet.vertex[1])].z;
            const int64_t zc = mesh.m_vertices[static_cast<size_t>(facet.vertex[2])].z;
            const int64_t zmin = std::min(za, std::min(zb, zc));
            const int64_t zmax = std::max(za, std::max(zb, zc));
            const int64_t first = std::max<int64_t>(0, floorDiv(zmin - z0 - half, h) + 1);
            const int64_t last = std::min<int64_t>(count - 1, floorDiv(zmax - z0 - half, h));
            if (first > last)
                continue;
            sweep.starts[static_cast<size_t>(first)].push_back(static_cast<int32_t>(f));
            sweep.lastLayer[f] = static_cast<int32_t>(last);
        }
    }

    // The sweep gathers each layer's segments in order; indexing them by
    // facet and chaining them into rings is independent per layer and runs
    // on several threads, the progress told on the caller's thread as the
    // layers end, in layer order.
    std::vector<std::vector<std::vector<Segment>>> cuts(static_cast<size_t>(count),
                                                        std::vector<std::vector<Segment>>(meshes.size()));
    for (int64_t i = 0; i < count; ++i) {
        const int32_t z = static_cast<int32_t>(z0 + i * h + half);
        LayerData& layer = out.layers[static_cast<size_t>(i)];
        layer.models.resize(meshes.size());
        for (size_t m = 0; m < meshes.size(); ++m) {
            const TriMesh& mesh = meshes[m];
            MeshSweep& sweep = sweeps[m];
            sweep.merged.clear();
            const std::vector<int32_t>& fresh = sweep.starts[static_cast<size_t>(i)];
            std::merge(sweep.active.begin(), sweep.active.end(), fresh.begin(), fresh.end(),
                       std::back_inserter(sweep.merged));
            sweep.active.clear();
            for (int32_t f : sweep.merged)
                if (sweep.lastLayer[static_cast<size_t>(f)] >= i)
                    sweep.active.push_back(f);
            std::vector<int32_t>().swap(sweep.starts[static_cast<size_t>(i)]);

            std::vector<Segment>& segments = cuts[static_cast<size_t>(i)][m];
            segments.reserve(sweep.active.size());
            for (int32_t f : sweep.active) {
                const TriFacet& facet = mesh.m_facets[static_cast<size_t>(f)];
                const Point3i* p[3] = {&mesh.m_vertices[static_cast<size_t>(facet.vertex[0])],
                                       &mesh.m_vertices[static_cast<size_t>(facet.vertex[1])],
                                       &mesh.m_vertices[static_cast<size_t>(facet.vertex[2])]};
                int a, b, c;
                if (!bvgeom::faceCutOrder(p[0]->z, p[1]->z, p[2]->z, z, a, b, c))
                    continue;
                Segment segment;
                instrectFace(*p[a], *p[b], *p[c], z, segment);
                segment.facet = f;
                segments.push_back(segment);
            }
            layer.models[m].modelIndex = mesh.m_modelIndex;
        }
    }
    SupportUtils::parallelFor(static_cast<size_t>(count), [&](size_t i) {
        for (size_t m = 0; m < meshes.size(); ++m) {
            std::vector<Segment>& segments = cuts[i][m];
            std::unordered_map<int, int> facetToSegment;
            facetToSegment.reserve(segments.size());
            for (size_t s = 0; s < segments.size(); ++s)
                facetToSegment[segments[s].facet] = static_cast<int>(s);
            finishEntry(meshes[m], segments, facetToSegment, out.layers[i].models[m]);
            std::vector<Segment>().swap(segments);
        }
    }, [&](size_t i) {
        if (m_callback)
            m_callback(m_progressStart + static_cast<int>(static_cast<int64_t>(m_progressEnd - m_progressStart) *
                                                          static_cast<int64_t>(i + 1) / count),
                       m_userData);
    });
}

void StlSlicer::finishEntry(const TriMesh& mesh, const std::vector<Segment>& segments,
                            const std::unordered_map<int, int>& facetToSegment, ModelData& entry)
{
    generatePolygons(mesh.m_facets, segments, facetToSegment, entry.polygons);
    Polygon::removeInvalidPath(entry.polygons, 3);
    Polygon::union_(entry.polygons, entry.polygons);
    Polygon::optimizePolygons(entry.polygons, m_tolerance, m_spacing, kAngleLimit);
}

void StlSlicer::sliceLayer(const std::vector<TriMesh>& meshes, int z, LayerData& layer)
{
    layer.models.resize(meshes.size());
    for (size_t m = 0; m < meshes.size(); ++m) {
        const TriMesh& mesh = meshes[m];
        ModelData& entry = layer.models[m];
        entry.modelIndex = mesh.m_modelIndex;
        std::vector<Segment> segments;
        std::unordered_map<int, int> facetToSegment;
        intersectFacets(mesh.m_vertices, mesh.m_facets, z, segments, facetToSegment);
        finishEntry(mesh, segments, facetToSegment, entry);
    }
}

void StlSlicer::intersectFacets(const std::vector<Point3i>& vertices, const std::vector<TriFacet>& facets, int z,
                                std::vector<Segment>& segments, std::unordered_map<int, int>& facetToSegment)
{
    for (size_t f = 0; f < facets.size(); ++f) {
        const TriFacet& facet = facets[f];
        bool valid = true;
        for (int32_t v : facet.vertex)
            valid = valid && v >= 0 && static_cast<size_t>(v) < vertices.size();
        if (!valid)
            continue;
        const Point3i* p[3] = {&vertices[static_cast<size_t>(facet.vertex[0])],
                               &vertices[static_cast<size_t>(facet.vertex[1])],
                               &vertices[static_cast<size_t>(facet.vertex[2])]};
        int a, b, c;
        if (!bvgeom::faceCutOrder(p[0]->z, p[1]->z, p[2]->z, z, a, b, c))
            continue;
        Segment segment;
        instrectFace(*p[a], *p[b], *p[c], z, segment);
        segment.facet = static_cast<int32_t>(f);
        facetToSegment[static_cast<int>(f)] = static_cast<int>(segments.size());
        segments.push_back(segment);
    }
}

void StlSlicer::instrectFace(const Point3i& lone, const Point3i& q, const Point3i& r, int z, Segment& segment)
{
    bvgeom::cutEdgeFromLower(lone, q, z, segment.start.X, segment.start.Y);
    bvgeom::cutEdgeFromLower(lone, r, z, segment.end.X, segment.end.Y);
}

void StlSlicer::generatePolygons(const std::vector<TriFacet>& facets, const std::vector<Segment>& segments,
                                 const std::unordered_map<int, int>& facetToSegment, Paths& out)
{
    std::vector<std::vector<size_t>> openChains;
    std::vector<char> visited;
    std::vector<size_t> chain;
    bvgeom::chainFaceSegments(
        segments.size(),
        [&](size_t s) { return facets[static_cast<size_t>(segments[s].facet)].adjacent; },
        [&](int32_t facet) -> int64_t {
            if (facet == kNoAdjacent)
                return -1;
            const auto found = facetToSegment.find(facet);
            return found == facetToSegment.end() ? -1 : found->second;
        },
        [&](size_t last, size_t m) { return segments[m].start == segments[last].end; },
        [&](std::vector<size_t>& closed) {
            if (!makePolygon(segments, closed, out))
                return false;
            closed.clear();
            return true;
        },
        [&](const std::vector<size_t>& open) { openChains.push_back(open); }, visited, chain);
    connectUnclosedPaths(segments, openChains, out);
}

bool StlSlicer::makePolygon(const std::vector<Segment>& segments, const std::vector<size_t>& chain, Paths& out)
{
    if (chain.empty())
        return false;
    Path path;
    path.reserve(chain.size() + 1);
    path.push_back(segments[chain.front()].start);
    for (size_t s : chain)
        if (!(segments[s].end == path.back()))
            path.push_back(segments[s].end);
    if (path.size() < 3)
        return false;
    Polygon::optimizePolygon(path, m_tolerance, m_spacing, kAngleLimit);
    out.push_back(std::move(path));
    return true;
}

void StlSlicer::connectUnclosedPaths(const std::vector<Segment>& segments,
                                     std::vector<std::vector<size_t>>& openChains, Paths& out)
{
    if (openChains.empty())
        return;
    const size_t before = out.size();
    joinPass(segments, openChains, false, out);
    joinPass(segments, openChains, true, out);
    // A scanned model open at its base, or a crack wider than the near
    // test: dropping its chains would take the whole section, or the pocket
    // the open part surrounds, away, and supports would find solid where
    // there is air. Running straight across the opening keeps both.
    bridgePass(segments, openChains, out);
    if (out.size() > before) {
        PolyOrderFix fix;
        fix.fixPointOrder(out);
    }
}

void StlSlicer::joinPass(const std::vector<Segment>& segments, std::vector<std::vector<size_t>>& chains, bool near,
                         Paths& out)
{
    const int n = static_cast<int>(chains.size());
    auto headOf = [&](int c) { return segments[chains[static_cast<size_t>(c)].front()].start; };
    auto tailOf = [&](int c) { return segments[chains[static_cast<size_t>(c)].back()].end; };
    auto meets = [near](const IntPoint& a, const IntPoint& b) { return near ? dist2(a, b) < kNearEnds2 : a == b; };

    // Every chain is tried as a seed in index order; the scan for a partner
    // takes the lowest-numbered chain above the seed that meets the order's
    // head or tail, tested in the order: its tail at the head, its head at
    // the head, its head at the tail, its tail at the tail. The end indexes
    // answer that without a scan over all chains.
    EndIndex heads(near ? kNearCell : 1);
    EndIndex tails(near ? kNearCell : 1);
    for (int c = 0; c < n; ++c) {
        if (chains[static_cast<size_t>(c)].empty())
            continue;
        heads.add(headOf(c), c);
        tails.add(tailOf(c), c);
    }

    std::vector<char> marked(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        if (chains[static_cast<size_t>(i)].empty() || marked[static_cast<size_t>(i)])
            continue;
        std::deque<int> order{i};
        IntPoint head = headOf(i);
        IntPoint tail = tailOf(i);
        if (meets(head, tail)) {
            makePolygon(segments, chains, order, out);
            continue;
        }
        auto valid = [&](int j) {
            return j > i && !marked[static_cast<size_t>(j)] && !chains[static_cast<size_t>(j)].empty();
        };
        for (;;) {
            int best = -1;
            auto consider = [&](int j) {
                if (j >= 0 && (best < 0 || j < best))
                    best = j;
            };
            consider(tails.find(head, valid, tailOf, meets));
            consider(heads.find(head, valid, headOf, meets));
            consider(heads.find(tail, valid, headOf, meets));
            consider(tails.find(tail, valid, tailOf, meets));
            if (best < 0)
                break; // the order is dropped; its chains stay marked
            const int j = best;
            if (meets(tailOf(j), head)) {
                order.push_front(j);
                head = headOf(j);
            } else if (meets(headOf(j), head)) {
                order.push_front(-j);
                head = tailOf(j);
            } else if (meets(headOf(j), tail)) {
                order.push_back(j);
                tail = tailOf(j);
            } else {
                order.push_back(-j);
                tail = headOf(j);
            }
            marked[static_cast<size_t>(j)] = 1;
            if (meets(head, tail)) {
                makePolygon(segments, chains, order, out);
                break;
            }
        }
    }
}

void StlSlicer::bridgePass(const std::vector<Segment>& segments, std::vector<std::vector<size_t>>& chains,
                           Paths& out)
{
    std::vector<int> live;
    for (size_t c = 0; c < chains.size(); ++c)
        if (!chains[c].empty())
            live.push_back(static_cast<int>(c));
    const int n = static_cast<int>(live.size());
    if (n == 0)
        return;
    auto headOf = [&](int c) { return segments[chains[static_cast<size_t>(c)].front()].start; };
    auto tailOf = [&](int c) { return segments[chains[static_cast<size_t>(c)].back()].end; };
    // Each chain's tail goes on to one chain's head (its own included), so
    // that the chords across the openings are shortest in sum: an
    // assignment, solved by the Hungarian method (potentials u, v). The
    // chains keep the direction their facets give them, so a pocket stays a
    // hole.
    const auto cost = [&](int i, int j) {
        const IntPoint a = tailOf(live[static_cast<size_t>(i)]);
        const IntPoint b = headOf(live[static_cast<size_t>(j)]);
        return std::sqrt(static_cast<double>(dist2(a, b)));
    };
    std::vector<int> next(static_cast<size_t>(n), -1); // tail of i goes on to the head of next[i]
    if (n <= kAssignmentLimit) {
        // The method reads every entry once per augmenting step: the chord
        // lengths are worked out once, not at each reading.
        std::vector<double> table(static_cast<size_t>(n) * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                table[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)] = cost(i, j);
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<double> u(static_cast<size_t>(n) + 1, 0.0), v(static_cast<size_t>(n) + 1, 0.0);
        std::vector<int> match(static_cast<size_t>(n) + 1, 0), way(static_cast<size_t>(n) + 1, 0);
        for (int i = 1; i <= n; ++i) {
            match[0] = i;
            int j0 = 0;
            std::vector<double> minv(static_cast<size_t>(n) + 1, inf);
            std::vector<char> done(static_cast<size_t>(n) + 1, 0);
            do {
                done[static_cast<size_t>(j0)] = 1;
                const int i0 = match[static_cast<size_t>(j0)];
                const double* row = &table[static_cast<size_t>(i0 - 1) * static_cast<size_t>(n)];
                double delta = inf;
                int j1 = 0;
                for (int j = 1; j <= n; ++j) {
                    if (done[static_cast<size_t>(j)])
                        continue;
                    const double c = row[j - 1] - u[static_cast<size_t>(i0)] - v[static_cast<size_t>(j)];
                    if (c < minv[static_cast<size_t>(j)]) {
                        minv[static_cast<size_t>(j)] = c;
                        way[static_cast<size_t>(j)] = j0;
                    }
                    if (minv[static_cast<size_t>(j)] < delta) {
                        delta = minv[static_cast<size_t>(j)];
                        j1 = j;
                    }
                }
                for (int j = 0; j <= n; ++j) {
                    if (done[static_cast<size_t>(j)]) {
                        u[static_cast<size_t>(match[static_cast<size_t>(j)])] += delta;
                        v[static_cast<size_t>(j)] -= delta;
                    } else {
                        minv[static_cast<size_t>(j)] -= delta;
                    }
                }
                j0 = j1;
            } while (match[static_cast<size_t>(j0)] != 0);
            do {
                const int j1 = way[static_cast<size_t>(j0)];
                match[static_cast<size_t>(j0)] = match[static_cast<size_t>(j1)];
                j0 = j1;
            } while (j0 != 0);
        }
        for (int j = 1; j <= n; ++j)
            next[static_cast<size_t>(match[static_cast<size_t>(j)] - 1)] = j - 1;
    } else {
        // A badly broken mesh: the cubic assignment would take too long, so
        // each tail in turn takes the nearest head still free.
        std::vector<char> taken(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            int best = -1;
            double bestCost = 0;
            for (int j = 0; j < n; ++j) {
                if (taken[static_cast<size_t>(j)])
                    continue;
                const double c = cost(i, j);
                if (best < 0 || c < bestCost) {
                    best = j;
                    bestCost = c;
                }
            }
            taken[static_cast<size_t>(best)] = 1;
            next[static_cast<size_t>(i)] = best;
        }
    }
    // Every cycle of the assignment is one ring, begun at its lowest chain.
    std::vector<char> used(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        if (used[static_cast<size_t>(i)])
            continue;
        std::deque<int> order;
        for (int k = i; !used[static_cast<size_t>(k)]; k = next[static_cast<size_t>(k)]) {
            used[static_cast<size_t>(k)] = 1;
            order.push_back(live[static_cast<size_t>(k)]);
        }
        makePolygon(segments, chains, order, out, true);
    }
}

bool StlSlicer::makePolygon(const std::vector<Segment>& segments, std::vector<std::vector<size_t>>& openChains,
                            const std::deque<int>& order, Paths& out, bool withStarts)
{
    if (order.empty())
        return false;
    Path path;
    auto add = [&path](const IntPoint& p) {
        if (path.empty() || !(p == path.back()))
            path.push_back(p);
    };
    const int first = order.front();
    const std::vector<size_t>& firstChain = openChains[static_cast<size_t>(std::abs(first))];
    path.push_back(first >= 0 ? segments[firstChain.front()].start : segments[firstChain.back()].end);
    for (int entry : order) {
        const std::vector<size_t>& chain = openChains[static_cast<size_t>(std::abs(entry))];
        if (entry >= 0) {
            if (withStarts)
                add(segments[chain.front()].start);
            for (size_t s : chain)
                add(segments[s].end);
        } else {
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                add(segments[*it].start);
        }
    }
    if (path.size() < 3)
        return false;
    Polygon::optimizePolygon(path, m_tolerance, m_spacing, kAngleLimit);
    out.push_back(std::move(path));
    for (int entry : order)
        openChains[static_cast<size_t>(std::abs(entry))].clear();
    return true;
}

// ---- SlcSlicer ----

SlcSlicer::SlcSlicer(int tolerance, int spacing) : m_tolerance(tolerance), m_spacing(spacing) {}

void SlcSlicer::doSlice(const SlcInfo& model, float startZ, float layerHeight, SliceData& out)
{
    static const bvmesh::slc_data_t kNoData;
    const bvmesh::slc_data_t& data = model.slcData ? *model.slcData : kNoData;
    const float* m = model.matrix.ptr();
    const int n = static_cast<int>(data.layers.size());
    const float t = data.thickness;
    const float zA = data.minZ * m[10] + m[11];
    const float zB = (static_cast<float>(n) * t + data.minZ) * m[10] + m[11];
    const float lo = std::min(zA, zB);
    const float hi = std::max(zA, zB);

    int count = 0;
    if (layerHeight > 0.0f) {
        const float q = (0.5f * layerHeight + (hi - startZ)) / layerHeight;
        count = q >= 1.0f && q < 1e9f ? static_cast<int>(q) : 0;
    }

    const size_t oldSize = out.layers.size();
    const size_t k = oldSize > 0 ? out.layers[0].models.size() : static_cast<size_t>(m_entryIndex);
    if (count < 1) {
        // The model keeps an empty entry in every layer, so the models after
        // it keep their indices.
        for (LayerData& layer : out.layers) {
            layer.models.emplace_back();
            layer.models.back().modelIndex = static_cast<int32_t>(k);
        }
        return;
    }
    if (oldSize < static_cast<size_t>(count))
        out.layers.resize(static_cast<size_t>(count));

    std::vector<int32_t> leading(k);
    for (size_t j = 0; j < k; ++j)
        leading[j] = oldSize > 0 ? out.layers[0].models[j].modelIndex : static_cast<int32_t>(j);

    const float sourceStep = std::fabs(m[10]) * t;
    for (size_t i = 0; i < out.layers.size(); ++i) {
        LayerData& layer = out.layers[i];
        if (i >= oldSize) {
            layer.models.resize(k);
            for (size_t j = 0; j < k; ++j)
                layer.models[j].modelIndex = leading[j];
        }
        layer.models.emplace_back();
        ModelData& entry = layer.models.back();
        entry.modelIndex = static_cast<int32_t>(k);
        if (!(sourceStep > 0.0f))
            continue;
        const float q = (startZ + (static_cast<float>(i) + 0.5f) * layerHeight - lo) / sourceStep;
        if (!(q > -1.0f && q < static_cast<float>(n)))
            continue;
        const int s = static_cast<int>(q);
        if (s < 0 || s >= n)
            continue;
        const int source = zA > zB ? n - 1 - s : s;
        convertPolys(data.layers[static_cast<size_t>(source)], model.matrix, entry.polygons);
    }
}

void SlcSlicer::convertPolys(const std::vector<std::vector<bvmesh::Vector2>>& contours, const bvmesh::Matrix4& matrix,
                             Paths& out)
{
    const float* m = matrix.ptr();
    for (const std::vector<bvmesh::Vector2>& contour : contours) {
        // The last point repeats the first; a contour without points has
        // nothing to drop.
        if (contour.empty())
            continue;
        Path path;
        path.reserve(contour.size() - 1);
        for (size_t p = 0; p + 1 < contour.size(); ++p) {
            const bvmesh::Vector2& v = contour[p];
            const float x = m[0] * v.x + m[1] * v.y + m[3];
            const float y = m[4] * v.x + m[5] * v.y + m[7];
            path.emplace_back(static_cast<ClipperLib::cInt>(std::round(static_cast<double>(x) * 10000.0)),
                              static_cast<ClipperLib::cInt>(std::round(static_cast<double>(y) * 10000.0)));
        }
        out.push_back(std::move(path));
    }
    Polygon::optimizePolygons(out, m_tolerance, m_spacing, kAngleLimit);
}

// ---- Slicer ----

Slicer::Slicer(int tolerance, int spacing) : m_tolerance(tolerance), m_spacing(spacing) {}

void Slicer::setProgressCallback(ProgressCallback callback, void* user, int start, int end)
{
    m_callback = callback;
    m_userData = user;
    m_progressStart = start;
    m_progressEnd = end;
}

void Slicer::doSlice(const std::vector<TriMesh>& meshes, const std::vector<SlcInfo>& slcModels, float startZ,
                     float layerHeight, SliceData& out)
{
    if (meshes.empty() && slcModels.empty())
        return;
    const float weight = 9.0f * static_cast<float>(meshes.size());
    const int mid = static_cast<int>(
        static_cast<float>(m_progressStart) +
        std::round(static_cast<float>(m_progressEnd - m_progressStart) * weight /
                   (static_cast<float>(slcModels.size()) + weight)));

    if (!meshes.empty()) {
        StlSlicer stl(m_tolerance, m_spacing);
        stl.setProgressCallback(m_callback, m_userData, m_progressStart, mid);
        stl.doSlice(meshes, startZ, layerHeight, out);
    }
    const size_t n = slcModels.size();
    for (size_t i = 0; i < n; ++i) {
        SlcSlicer slc(m_tolerance, m_spacing);
        slc.setEntryIndex(static_cast<int>(meshes.size() + i));
        slc.doSlice(slcModels[i], startZ, layerHeight, out);
        if (m_callback)
            m_callback(static_cast<int>(static_cast<float>(i) * static_cast<float>(m_progressEnd - mid) /
                                            static_cast<float>(n) +
                                        static_cast<float>(mid)),
                       m_userData);
    }
}

} // namespace support
