#include "support/Slicer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <queue>

#include "bvgeom/FaceCut.h"
#include "bvmesh/MeshTopology.h"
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
constexpr int64_t kNearCell = 500;
constexpr double kPi = 3.14159265358979323846;
// Ends on one opening up to which their pairing is the one with the shortest
// chords in sum (cubic in their number); past it the shortest chord between
// neighbours along the opening is drawn first, and so on.
constexpr size_t kMatchLimit = 64;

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

struct StlSlicer::Boundary {
    struct Spot {
        int32_t loop = -1;
        int32_t index = 0; // place of the edge along its loop
    };
    // The open edges as their facets' sides, facet × 3 + k (vertex k to
    // vertex k + 1), in increasing order, and each one's place: an edge is
    // open on one facet alone, so the facet a chain's end lies on names it.
    // On a mesh of loose triangles every edge is open, and a hash map of
    // them was several times this.
    std::vector<uint32_t> sides;
    std::vector<Spot> spots;
    std::vector<char> cyclic; // per loop: it comes back to its first edge

    // The place of facet f's open edge between vertices a and b, if it has one.
    const Spot* find(const TriFacet& facet, size_t f, int32_t a, int32_t b) const
    {
        for (int k = 0; k < 3; ++k) {
            const int32_t p = facet.vertex[k], q = facet.vertex[(k + 1) % 3];
            if (!((p == a && q == b) || (p == b && q == a)))
                continue;
            const uint32_t side = static_cast<uint32_t>(3 * f + static_cast<size_t>(k));
            const auto it = std::lower_bound(sides.begin(), sides.end(), side);
            if (it != sides.end() && *it == side)
                return &spots[static_cast<size_t>(it - sides.begin())];
        }
        return nullptr;
    }
};

struct StlSlicer::LazyBoundary {
    std::once_flag once;
    std::shared_ptr<const Boundary> boundary;
};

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
    // The openings of each mesh are found once, by the first layer that
    // has a chain left open.
    m_boundaries.clear();
    for (const TriMesh& mesh : meshes)
        m_boundaries[&mesh] = std::make_shared<LazyBoundary>();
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
    // with zmin < Z_i ≤ zmax. The segments of a layer come in increasing
    // facet index, as a scan over all facets would give them. A facet is
    // listed per layer only while it spans a few layers; one that spans more
    // (the side of a cone, a tall sliver of a CAD part) is listed once per
    // block of layers it meets and picked out of the block's list by its
    // span: a listing per layer would hold a tall facet once per layer it
    // crosses, which on such parts is more memory than the whole mesh. Only
    // this listing is serial; the cutting itself runs per layer.
    constexpr int32_t kShortSpan = 2;
    constexpr size_t kBlock = 32;
    struct MeshLayers {
        std::vector<size_t> begin; // per layer, into facets; one more at the end
        std::vector<int32_t> facets;
        std::vector<size_t> blockBegin; // per block, into tall; one more at the end
        std::vector<int32_t> tall;
        // Per facet its first layer and the number of layers it spans (0: none).
        std::vector<std::pair<int32_t, int32_t>> span;
    };
    std::vector<MeshLayers> lists(meshes.size());
    const size_t layers = static_cast<size_t>(count);
    const size_t blocks = (layers + kBlock - 1) / kBlock;
    size_t facetTotal = 0;
    for (size_t m = 0; m < meshes.size(); ++m) {
        const TriMesh& mesh = meshes[m];
        MeshLayers& list = lists[m];
        facetTotal += mesh.m_facets.size();
        std::vector<std::pair<int32_t, int32_t>>& span = list.span;
        span.assign(mesh.m_facets.size(), {0, 0});
        std::vector<int64_t> sizes(layers + 1, 0);
        std::vector<size_t> blockSizes(blocks + 1, 0);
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
            span[f] = {static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1)};
            if (last - first + 1 <= kShortSpan) {
                // Difference counts: +1 from the first layer, -1 past the last.
                ++sizes[static_cast<size_t>(first)];
                --sizes[static_cast<size_t>(last) + 1];
            } else {
                for (size_t b = static_cast<size_t>(first) / kBlock; b <= static_cast<size_t>(last) / kBlock; ++b)
                    ++blockSizes[b];
            }
        }
        list.begin.assign(layers + 1, 0);
        int64_t running = 0;
        size_t total = 0;
        for (size_t i = 0; i < layers; ++i) {
            running += sizes[i];
            list.begin[i] = total;
            total += static_cast<size_t>(running);
        }
        list.begin[layers] = total;
        list.facets.resize(total);
        list.blockBegin.assign(blocks + 1, 0);
        size_t tallTotal = 0;
        for (size_t b = 0; b < blocks; ++b) {
            list.blockBegin[b] = tallTotal;
            tallTotal += blockSizes[b];
        }
        list.blockBegin[blocks] = tallTotal;
        list.tall.resize(tallTotal);
        std::vector<size_t> fill(list.begin.begin(), list.begin.end() - 1);
        std::vector<size_t> blockFill(list.blockBegin.begin(), list.blockBegin.end() - 1);
        for (size_t f = 0; f < span.size(); ++f) {
            const size_t first = static_cast<size_t>(span[f].first), n = static_cast<size_t>(span[f].second);
            if (n == 0)
                continue;
            if (n <= static_cast<size_t>(kShortSpan)) {
                for (size_t k = 0; k < n; ++k)
                    list.facets[fill[first + k]++] = static_cast<int32_t>(f);
            } else {
                for (size_t b = first / kBlock; b <= (first + n - 1) / kBlock; ++b)
                    list.tall[blockFill[b]++] = static_cast<int32_t>(f);
            }
        }
    }

    // Cutting a layer's facets and chaining the segments into rings is
    // independent per layer and runs on several threads, the progress told
    // on the caller's thread as the layers end, in layer order. The layers
    // being cut together hold at most about twice as many segments as the
    // meshes have facets (a layer needing more runs alone): on a cone every
    // facet crosses every layer, and eight such layers at once were the
    // largest part of a run's memory; two at once keep a second processor
    // cutting while the first chains.
    for (LayerData& layer : out.layers) {
        layer.models.resize(meshes.size());
        for (size_t m = 0; m < meshes.size(); ++m)
            layer.models[m].modelIndex = meshes[m].m_modelIndex;
    }
    std::mutex flightLock;
    std::condition_variable flightChanged;
    size_t inFlight = 0;
    const size_t flightBudget = std::max<size_t>(2 * facetTotal, 1u << 16);
    const auto needOf = [&](size_t i) {
        size_t need = 0;
        for (const MeshLayers& list : lists)
            need += list.begin[i + 1] - list.begin[i] + list.blockBegin[i / kBlock + 1] - list.blockBegin[i / kBlock];
        return need;
    };
    // Each helper keeps the memory its largest layer took (the C library
    // holds what a thread freed for that thread's next use), so helpers
    // beyond the layers the budget lets run at once would only hold more:
    // on a cone, whose every layer is cut by half of its facets, that was
    // the larger part of a run's memory on a machine of many processors.
    size_t needTotal = 0;
    for (size_t i = 0; i < layers; ++i)
        needTotal += needOf(i);
    const size_t typicalNeed = std::max<size_t>(needTotal / layers, 1);
    const size_t helpers = std::max<size_t>(flightBudget / typicalNeed, 1);
    SupportUtils::parallelFor(layers, [&](size_t i) {
        const int32_t z = static_cast<int32_t>(z0 + static_cast<int64_t>(i) * h + half);
        const size_t need = needOf(i);
        {
            std::unique_lock<std::mutex> hold(flightLock);
            flightChanged.wait(hold, [&] { return inFlight == 0 || inFlight + need <= flightBudget; });
            inFlight += need;
        }
        struct Release {
            std::mutex& lock;
            std::condition_variable& changed;
            size_t& inFlight;
            size_t need;
            ~Release()
            {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    inFlight -= need;
                }
                changed.notify_all();
            }
        } release{flightLock, flightChanged, inFlight, need};
        std::vector<Segment> segments;
        for (size_t m = 0; m < meshes.size(); ++m) {
            const TriMesh& mesh = meshes[m];
            const MeshLayers& list = lists[m];
            segments.clear();
            const size_t b = i / kBlock;
            size_t s = list.begin[i], t = list.blockBegin[b];
            const size_t sEnd = list.begin[i + 1], tEnd = list.blockBegin[b + 1];
            segments.reserve(sEnd - s + tEnd - t);
            const auto cut = [&](int32_t f) {
                const TriFacet& facet = mesh.m_facets[static_cast<size_t>(f)];
                const Point3i* p[3] = {&mesh.m_vertices[static_cast<size_t>(facet.vertex[0])],
                                       &mesh.m_vertices[static_cast<size_t>(facet.vertex[1])],
                                       &mesh.m_vertices[static_cast<size_t>(facet.vertex[2])]};
                int a, b, c;
                if (!bvgeom::faceCutOrder(p[0]->z, p[1]->z, p[2]->z, z, a, b, c))
                    return;
                Segment segment;
                instrectFace(*p[a], *p[b], *p[c], z, segment);
                segment.facet = f;
                segments.push_back(segment);
            };
            // The layer's short facets and the block's tall ones that span
            // it, merged in facet order.
            const auto spans = [&](int32_t f) {
                const auto& sp = list.span[static_cast<size_t>(f)];
                return static_cast<size_t>(sp.first) <= i && i < static_cast<size_t>(sp.first + sp.second);
            };
            while (t < tEnd && !spans(list.tall[t]))
                ++t;
            while (s < sEnd || t < tEnd) {
                if (t >= tEnd || (s < sEnd && list.facets[s] < list.tall[t])) {
                    cut(list.facets[s++]);
                } else {
                    cut(list.tall[t++]);
                    while (t < tEnd && !spans(list.tall[t]))
                        ++t;
                }
            }
            finishEntry(mesh, segments, nullptr, out.layers[i].models[m]);
        }
    }, [&](size_t i) {
        if (m_callback)
            m_callback(m_progressStart + static_cast<int>(static_cast<int64_t>(m_progressEnd - m_progressStart) *
                                                          static_cast<int64_t>(i + 1) / count),
                       m_userData);
    }, helpers);
}

void StlSlicer::finishEntry(const TriMesh& mesh, const std::vector<Segment>& segments,
                            const std::unordered_map<int, int>* facetToSegment, ModelData& entry)
{
    const auto found = m_boundaries.find(&mesh);
    LazyBoundary* boundary = found == m_boundaries.end() ? nullptr : found->second.get();
    assemble(mesh.m_facets, &mesh, boundary, segments, facetToSegment, entry.polygons, &entry.chords);
    Polygon::removeInvalidPath(entry.polygons, 3);
    Polygon::union_(entry.polygons, entry.polygons);
    Polygon::optimizePolygons(entry.polygons, m_tolerance, m_spacing, kAngleLimit);
}

void StlSlicer::sliceLayer(const std::vector<TriMesh>& meshes, int z, LayerData& layer)
{
    m_boundaries.clear();
    for (const TriMesh& mesh : meshes)
        m_boundaries[&mesh] = std::make_shared<LazyBoundary>();
    layer.models.resize(meshes.size());
    for (size_t m = 0; m < meshes.size(); ++m) {
        const TriMesh& mesh = meshes[m];
        ModelData& entry = layer.models[m];
        entry.modelIndex = mesh.m_modelIndex;
        std::vector<Segment> segments;
        std::unordered_map<int, int> facetToSegment;
        intersectFacets(mesh.m_vertices, mesh.m_facets, z, segments, facetToSegment);
        finishEntry(mesh, segments, &facetToSegment, entry);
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
    segment.z = z;
}

void StlSlicer::generatePolygons(const std::vector<TriFacet>& facets, const std::vector<Segment>& segments,
                                 const std::unordered_map<int, int>& facetToSegment, Paths& out)
{
    assemble(facets, nullptr, nullptr, segments, &facetToSegment, out, nullptr);
}

void StlSlicer::assemble(const std::vector<TriFacet>& facets, const TriMesh* mesh, LazyBoundary* boundary,
                         const std::vector<Segment>& segments, const std::unordered_map<int, int>* facetToSegment,
                         Paths& out, Paths* chords)
{
    std::vector<std::vector<size_t>> openChains;
    std::vector<char> visited;
    std::vector<size_t> chain;
    // The segment whose neighbours are being looked up: neighbouring facets
    // mostly have near indices, so the search for one starts there.
    size_t near = 0;
    bvgeom::chainFaceSegments(
        segments.size(),
        [&](size_t s) {
            near = s;
            return facets[static_cast<size_t>(segments[s].facet)].adjacent;
        },
        [&](int32_t facet) -> int64_t {
            if (facet == kNoAdjacent)
                return -1;
            if (facetToSegment) {
                const auto found = facetToSegment->find(facet);
                return found == facetToSegment->end() ? -1 : found->second;
            }
            // Without a map the segments come in increasing facet order: a
            // search that doubles its step away from the current segment
            // brackets the facet, then halves the bracket. On a layer with a
            // million segments a search over all of them missed the cache at
            // nearly every step.
            const auto below = [](const Segment& s, int32_t f) { return s.facet < f; };
            const size_t n = segments.size();
            // The first segment not below the facet lies in [lo, hi).
            size_t lo = 0, hi = n;
            if (near < n && segments[near].facet < facet) {
                lo = near + 1;
                for (size_t step = 1; lo + step <= n; step *= 2) {
                    if (!(segments[lo + step - 1].facet < facet)) {
                        hi = lo + step;
                        break;
                    }
                    lo += step;
                }
            } else if (near < n) {
                size_t top = near; // not below the facet
                for (size_t step = 1; step <= top; step *= 2) {
                    if (segments[top - step].facet < facet) {
                        lo = top - step + 1;
                        break;
                    }
                    top -= step;
                }
                hi = top + 1;
            }
            const auto found = std::lower_bound(segments.begin() + static_cast<std::ptrdiff_t>(lo),
                                                segments.begin() + static_cast<std::ptrdiff_t>(hi), facet, below);
            return found != segments.end() && found->facet == facet ? found - segments.begin() : -1;
        },
        [&](size_t last, size_t m) { return segments[m].start == segments[last].end; },
        [&](std::vector<size_t>& closed) {
            if (!makePolygon(segments, closed, out))
                return false;
            closed.clear();
            return true;
        },
        [&](const std::vector<size_t>& open) { openChains.push_back(open); }, visited, chain);
    connectOpen(mesh, boundary, segments, openChains, out, chords);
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
    connectOpen(nullptr, nullptr, segments, openChains, out, nullptr);
}

void StlSlicer::connectOpen(const TriMesh* mesh, LazyBoundary* lazy, const std::vector<Segment>& segments,
                            std::vector<std::vector<size_t>>& openChains, Paths& out, Paths* chords)
{
    if (openChains.empty())
        return;
    const size_t before = out.size();
    joinPass(segments, openChains, false, out);
    joinPass(segments, openChains, true, out);
    const Boundary* boundary = nullptr;
    if (mesh && lazy &&
        std::any_of(openChains.begin(), openChains.end(), [](const std::vector<size_t>& c) { return !c.empty(); })) {
        std::call_once(lazy->once, [&] { lazy->boundary = buildBoundary(*mesh); });
        boundary = lazy->boundary.get();
    }
    // A scanned model open at its base, or a crack wider than the near
    // test: dropping its chains would take the whole section, or the pocket
    // the open part surrounds, away, and supports would find solid where
    // there is air. Closing across the openings keeps both.
    closeAcrossOpenings(mesh, boundary, segments, openChains, out, chords);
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

// ---- Openings of a mesh ----

namespace {

bool validFacet(const TriFacet& facet, size_t vertexCount)
{
    for (int32_t v : facet.vertex)
        if (v < 0 || static_cast<size_t>(v) >= vertexCount)
            return false;
    return true;
}

} // namespace

std::shared_ptr<const StlSlicer::Boundary> StlSlicer::buildBoundary(const TriMesh& mesh)
{
    auto result = std::make_shared<Boundary>();
    const std::vector<TriFacet>& facets = mesh.m_facets;
    const size_t vertexCount = mesh.m_vertices.size();

    // An open edge is used by one facet alone, in either direction, as the
    // mesh core pairs the edges: two facets facing opposite ways on an edge,
    // or three and more, are no opening. A facet naming a vertex the mesh
    // lacks takes part in nothing.
    std::vector<uint32_t> indices(3 * facets.size());
    for (size_t f = 0; f < facets.size(); ++f)
        for (int k = 0; k < 3; ++k)
            indices[3 * f + static_cast<size_t>(k)] = static_cast<uint32_t>(facets[f].vertex[k]);
    // Each open edge as its facet's side: the pairing numbers sides in 32
    // bits, and an edge's ends and facet are read off the facet when needed
    // rather than kept beside it.
    std::vector<uint32_t>& open = result->sides;
    bvmesh::forEachEdge(indices, vertexCount, [&open](const uint32_t* begin, const uint32_t* end) {
        if (end - begin == 1)
            open.push_back(*begin);
    });
    std::vector<uint32_t>().swap(indices);
    if (open.empty())
        return result;
    open.shrink_to_fit();
    std::sort(open.begin(), open.end()); // facet order: the loops come out the same every run
    const auto facetOf = [&open](int32_t e) { return open[static_cast<size_t>(e)] / 3; };
    const auto fromOf = [&](int32_t e) {
        const uint32_t side = open[static_cast<size_t>(e)];
        return facets[side / 3].vertex[side % 3];
    };
    const auto toOf = [&](int32_t e) {
        const uint32_t side = open[static_cast<size_t>(e)];
        return facets[side / 3].vertex[(side + 1) % 3];
    };
    // The open edges leaving each vertex, by vertex.
    std::vector<std::pair<int32_t, int32_t>> leaving;
    leaving.reserve(open.size());
    for (size_t e = 0; e < open.size(); ++e)
        leaving.emplace_back(fromOf(static_cast<int32_t>(e)), static_cast<int32_t>(e));
    std::sort(leaving.begin(), leaving.end());
    auto leavingFrom = [&](int32_t v) {
        const auto lo =
            std::lower_bound(leaving.begin(), leaving.end(), std::make_pair(v, std::numeric_limits<int32_t>::min()));
        auto hi = lo;
        while (hi != leaving.end() && hi->first == v)
            ++hi;
        return std::make_pair(lo, hi);
    };

    // The open edge that follows e round the same opening. Where several
    // openings meet at e's end vertex (faces that share only that vertex),
    // it is the edge met first when turning from e, back toward its start,
    // through the opening (counter-clockwise seen from the side the facet
    // faces), so that a loop is one opening and not the rim of one piece of
    // surface running from opening to opening.
    auto point = [&](int32_t v) {
        const Point3i& p = mesh.m_vertices[static_cast<size_t>(v)];
        return std::array<double, 3>{static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
    };
    auto sub = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
        return std::array<double, 3>{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    };
    auto dot = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
        return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    };
    auto cross = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
        return std::array<double, 3>{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    };
    auto nextOnOpening = [&](int32_t e) -> int32_t {
        const int32_t inTo = toOf(e);
        const auto range = leavingFrom(inTo);
        if (range.first == range.second)
            return -1;
        if (range.second - range.first == 1)
            return range.first->second;
        const TriFacet& facet = facets[facetOf(e)];
        const auto v = point(inTo);
        const auto corner = point(facet.vertex[0]);
        const auto normal = cross(sub(point(facet.vertex[1]), corner), sub(point(facet.vertex[2]), corner));
        const double length = std::sqrt(dot(normal, normal));
        if (!(length > 0.0))
            return range.first->second;
        const std::array<double, 3> n{normal[0] / length, normal[1] / length, normal[2] / length};
        auto flat = [&](const std::array<double, 3>& d) {
            const double k = dot(d, n);
            return std::array<double, 3>{d[0] - k * n[0], d[1] - k * n[1], d[2] - k * n[2]};
        };
        const auto back = flat(sub(point(fromOf(e)), v));
        int32_t best = range.first->second;
        double bestTurn = 10.0;
        for (auto it = range.first; it != range.second; ++it) {
            const int32_t c = it->second;
            const auto out = flat(sub(point(toOf(c)), v));
            double turn = std::atan2(dot(cross(back, out), n), dot(back, out));
            if (turn <= 0.0)
                turn += 2.0 * kPi;
            if (turn < bestTurn) {
                bestTurn = turn;
                best = c;
            }
        }
        return best;
    };

    // Each edge's place, which also marks the edges walked already.
    std::vector<Boundary::Spot>& spots = result->spots;
    spots.assign(open.size(), Boundary::Spot{});
    int32_t loops = 0;
    for (size_t s = 0; s < open.size(); ++s) {
        if (spots[s].loop >= 0)
            continue;
        const int32_t loop = loops++;
        const int32_t first = static_cast<int32_t>(s);
        int32_t e = first;
        int32_t index = 0;
        bool cyclic = false;
        for (;;) {
            spots[static_cast<size_t>(e)] = {loop, index++};
            int32_t n = nextOnOpening(e);
            if (n == first) {
                cyclic = true;
                break;
            }
            if (n < 0 || spots[static_cast<size_t>(n)].loop >= 0) {
                // Taken already: go on along any open edge still free that
                // leaves the vertex.
                n = -1;
                const auto range = leavingFrom(toOf(e));
                for (auto it = range.first; it != range.second; ++it) {
                    const int32_t c = it->second;
                    if (c == first)
                        cyclic = true;
                    if (spots[static_cast<size_t>(c)].loop < 0) {
                        n = c;
                        break;
                    }
                }
                if (n < 0)
                    break;
                cyclic = false;
            }
            e = n;
        }
        result->cyclic.push_back(cyclic ? 1 : 0);
    }
    return result;
}

void StlSlicer::closeAcrossOpenings(const TriMesh* mesh, const Boundary* boundary, const std::vector<Segment>& segments,
                                    std::vector<std::vector<size_t>>& chains, Paths& out, Paths* chords)
{
    std::vector<int32_t> live;
    for (size_t c = 0; c < chains.size(); ++c)
        if (!chains[c].empty())
            live.push_back(static_cast<int32_t>(c));
    const size_t n = live.size();
    if (n == 0)
        return;
    // Node 2k is the start of chain live[k], node 2k + 1 its end.
    auto pointOf = [&](size_t node) {
        const std::vector<size_t>& chain = chains[static_cast<size_t>(live[node / 2])];
        return node % 2 == 0 ? segments[chain.front()].start : segments[chain.back()].end;
    };
    std::vector<int64_t> partner(2 * n, -1);

    // Ends that meet exactly go on to each other: two alone at a point
    // whichever way the chains run (a flipped facet or a non-manifold edge
    // broke the contour there, not an opening).
    {
        std::vector<size_t> byPoint(2 * n);
        for (size_t node = 0; node < 2 * n; ++node)
            byPoint[node] = node;
        std::sort(byPoint.begin(), byPoint.end(), [&](size_t x, size_t y) {
            const IntPoint p = pointOf(x), q = pointOf(y);
            return p.X != q.X ? p.X < q.X : (p.Y != q.Y ? p.Y < q.Y : x < y);
        });
        std::vector<size_t> starts;
        for (size_t from = 0; from < byPoint.size();) {
            size_t to = from + 1;
            while (to < byPoint.size() && pointOf(byPoint[to]) == pointOf(byPoint[from]))
                ++to;
            const size_t x = byPoint[from];
            if (to - from == 2 && x / 2 != byPoint[from + 1] / 2) {
                const size_t y = byPoint[from + 1];
                partner[x] = static_cast<int64_t>(y);
                partner[y] = static_cast<int64_t>(x);
            } else if (to - from > 2) {
                // Several chains meet at a vertex that lies in the plane:
                // ends go on to starts there in turn. Which one goes to
                // which changes the grouping into rings, not the area.
                // A chain is not run into itself here: a chain that shrank
                // to that point goes on from it along its own edge.
                starts.clear();
                for (size_t k = from; k < to; ++k)
                    if (byPoint[k] % 2 == 0)
                        starts.push_back(byPoint[k]);
                for (size_t k = from; k < to; ++k) {
                    const size_t end = byPoint[k];
                    if (end % 2 == 0)
                        continue;
                    for (size_t& start : starts)
                        if (start != SIZE_MAX && start / 2 != end / 2) {
                            partner[end] = static_cast<int64_t>(start);
                            partner[start] = static_cast<int64_t>(end);
                            start = SIZE_MAX;
                            break;
                        }
                }
            }
            from = to;
        }
    }

    // Every other end lies on an open edge, and that edge on one opening's
    // loop: the ends on one loop are paired among themselves, an end with a
    // start, so that a chord never reaches another opening or body and a
    // chain keeps the direction its facets give it (a pocket stays a hole).
    if (mesh && boundary && !boundary->sides.empty()) {
        struct Place {
            int32_t loop;
            int32_t index;
            size_t node;
        };
        std::vector<Place> places;
        for (size_t node = 0; node < 2 * n; ++node) {
            if (partner[node] >= 0)
                continue;
            const std::vector<size_t>& chain = chains[static_cast<size_t>(live[node / 2])];
            const Segment& segment = segments[node % 2 == 0 ? chain.front() : chain.back()];
            if (segment.facet < 0 || static_cast<size_t>(segment.facet) >= mesh->m_facets.size())
                continue;
            const TriFacet& facet = mesh->m_facets[static_cast<size_t>(segment.facet)];
            if (!validFacet(facet, mesh->m_vertices.size()))
                continue;
            int a, b, c;
            if (!bvgeom::faceCutOrder(mesh->m_vertices[static_cast<size_t>(facet.vertex[0])].z,
                                      mesh->m_vertices[static_cast<size_t>(facet.vertex[1])].z,
                                      mesh->m_vertices[static_cast<size_t>(facet.vertex[2])].z, segment.z, a, b, c))
                continue;
            const int32_t other = facet.vertex[node % 2 == 0 ? b : c];
            if (const Boundary::Spot* spot =
                    boundary->find(facet, static_cast<size_t>(segment.facet), facet.vertex[a], other))
                places.push_back({spot->loop, spot->index, node});
        }
        std::sort(places.begin(), places.end(), [](const Place& x, const Place& y) {
            return x.loop != y.loop ? x.loop < y.loop : (x.index != y.index ? x.index < y.index : x.node < y.node);
        });
        for (size_t from = 0; from < places.size();) {
            size_t to = from;
            while (to < places.size() && places[to].loop == places[from].loop)
                ++to;
            const size_t count = to - from;
            // Two ends only: they go together. More: of the ways to pair
            // each end with a start without two chords crossing along the
            // loop, the one with the shortest chords in sum; for an opening
            // that is nearly flat, that is where the plane really runs
            // through it.
            if (count > 2 && count <= kMatchLimit && count % 2 == 0) {
                const size_t w = count;
                const double inf = std::numeric_limits<double>::infinity();
                auto nodeAt = [&](size_t k) { return places[from + k].node; };
                auto pairCost = [&](size_t i, size_t j) {
                    const size_t x = nodeAt(i), y = nodeAt(j);
                    if (x % 2 == y % 2)
                        return inf;
                    return std::sqrt(static_cast<double>(dist2(pointOf(x), pointOf(y))));
                };
                // best[i][j]: ends i..j paired among themselves; choice: whom i takes.
                std::vector<double> best((w + 1) * (w + 1), 0.0);
                std::vector<int32_t> choice((w + 1) * (w + 1), -1);
                auto at = [w](size_t i, size_t j) { return i * (w + 1) + j; };
                for (size_t len = 2; len <= w; len += 2)
                    for (size_t i = 0; i + len <= w; ++i) {
                        const size_t j = i + len - 1;
                        double b = inf;
                        int32_t c = -1;
                        for (size_t m = i + 1; m <= j; m += 2) {
                            const double inner = m > i + 1 ? best[at(i + 1, m - 1)] : 0.0;
                            const double rest = m < j ? best[at(m + 1, j)] : 0.0;
                            const double total = pairCost(i, m) + inner + rest;
                            if (total < b) {
                                b = total;
                                c = static_cast<int32_t>(m);
                            }
                        }
                        best[at(i, j)] = b;
                        choice[at(i, j)] = c;
                    }
                if (best[at(0, w - 1)] < inf) {
                    std::vector<std::pair<size_t, size_t>> spans{{0, w - 1}};
                    while (!spans.empty()) {
                        const auto span = spans.back();
                        spans.pop_back();
                        if (span.first >= span.second)
                            continue;
                        const size_t m = static_cast<size_t>(choice[at(span.first, span.second)]);
                        const size_t x = nodeAt(span.first), y = nodeAt(m);
                        partner[x] = static_cast<int64_t>(y);
                        partner[y] = static_cast<int64_t>(x);
                        if (m > span.first + 1)
                            spans.push_back({span.first + 1, m - 1});
                        if (m < span.second)
                            spans.push_back({m + 1, span.second});
                    }
                    from = to;
                    continue;
                }
            }
            // Too many for that: the shortest chord between an end and a
            // start next to each other along the loop is drawn first, then
            // the two ends round it become neighbours, and so on; chords
            // drawn so never cross either.
            const bool cyclic = boundary->cyclic[static_cast<size_t>(places[from].loop)] != 0;
            std::vector<size_t> before(count), after(count);
            std::vector<char> alive(count, 1);
            for (size_t k = 0; k < count; ++k) {
                before[k] = k == 0 ? (cyclic ? count - 1 : count) : k - 1;
                after[k] = k + 1 == count ? (cyclic ? 0 : count) : k + 1;
            }
            using Candidate = std::pair<double, std::pair<size_t, size_t>>;
            std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue;
            auto offer = [&](size_t i, size_t j) {
                if (i >= count || j >= count || i == j)
                    return;
                const size_t x = places[from + i].node, y = places[from + j].node;
                if (x % 2 != y % 2)
                    queue.push({std::sqrt(static_cast<double>(dist2(pointOf(x), pointOf(y)))), {i, j}});
            };
            for (size_t k = 0; k < count; ++k)
                offer(k, after[k]);
            while (!queue.empty()) {
                const size_t i = queue.top().second.first, j = queue.top().second.second;
                queue.pop();
                if (!alive[i] || !alive[j] || after[i] != j)
                    continue;
                const size_t x = places[from + i].node, y = places[from + j].node;
                partner[x] = static_cast<int64_t>(y);
                partner[y] = static_cast<int64_t>(x);
                alive[i] = alive[j] = 0;
                const size_t left = before[i], right = after[j];
                if (left < count && left != j)
                    after[left] = right < count && right != i ? right : count;
                if (right < count && right != i)
                    before[right] = left < count && left != j ? left : count;
                if (left < count && right < count && left != j && right != i && left != right)
                    offer(left, right);
            }
            from = to;
        }
    }

    // The links make rings and strings of chains. A string's two free ends
    // lie on no loop, or on one where nothing answers them: it is closed on
    // itself, across its own two ends, and never joined to a chain that the
    // mesh does not link it with, so it cannot bridge two bodies or fill the
    // hollow between two walls.
    std::vector<char> used(n, 0);
    struct Entry {
        size_t chain; // index into live
        bool forward;
    };
    std::vector<Entry> ring;
    for (size_t k = 0; k < n; ++k) {
        if (used[k])
            continue;
        // Back from the start of chain k to the string's first chain.
        size_t start = k;
        bool forward = true;
        for (size_t steps = 0; steps < n; ++steps) {
            const size_t entry = forward ? 2 * start : 2 * start + 1;
            const int64_t p = partner[entry];
            if (p < 0 || static_cast<size_t>(p) / 2 == k)
                break;
            start = static_cast<size_t>(p) / 2;
            forward = static_cast<size_t>(p) % 2 == 1;
        }
        ring.clear();
        size_t cur = start;
        bool fwd = forward;
        for (size_t steps = 0; steps < n && !used[cur]; ++steps) {
            used[cur] = 1;
            ring.push_back({cur, fwd});
            const int64_t p = partner[fwd ? 2 * cur + 1 : 2 * cur];
            if (p < 0)
                break;
            cur = static_cast<size_t>(p) / 2;
            fwd = static_cast<size_t>(p) % 2 == 0;
        }

        Path path;
        auto add = [&path](const IntPoint& q) {
            if (path.empty() || !(q == path.back()))
                path.push_back(q);
        };
        for (const Entry& e : ring) {
            const std::vector<size_t>& chain = chains[static_cast<size_t>(live[e.chain])];
            const IntPoint first = e.forward ? segments[chain.front()].start : segments[chain.back()].end;
            if (chords && !path.empty() && !(path.back() == first))
                chords->push_back({path.back(), first});
            add(first);
            if (e.forward) {
                for (size_t s : chain)
                    add(segments[s].end);
            } else {
                for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                    add(segments[*it].start);
            }
        }
        if (path.size() > 1 && path.back() == path.front())
            path.pop_back();
        else if (chords && path.size() > 2)
            chords->push_back({path.back(), path.front()});
        if (path.size() < 3)
            continue;
        Polygon::optimizePolygon(path, m_tolerance, m_spacing, kAngleLimit);
        out.push_back(std::move(path));
        for (const Entry& e : ring)
            chains[static_cast<size_t>(live[e.chain])].clear();
    }
}

bool StlSlicer::makePolygon(const std::vector<Segment>& segments, std::vector<std::vector<size_t>>& openChains,
                            const std::deque<int>& order, Paths& out)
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
