#include "graph/SectionCaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_map>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/geometry/geometries/register/point.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

BOOST_GEOMETRY_REGISTER_POINT_2D(::graph::cut_pt2_t, double, boost::geometry::cs::cartesian, x, y)

namespace graph {

namespace {

using BgRing = boost::geometry::model::ring<cut_pt2_t>;  // clockwise, closed

// Section rings turn either way (outer rings counter-clockwise, holes
// clockwise); the containment test needs the library's orientation.
BgRing toRing(const cut_poly_t& ring)
{
    BgRing r(ring.points.begin(), ring.points.end());
    boost::geometry::correct(r);
    return r;
}

}  // namespace

double PartPolys::signedArea(const cut_poly_t& ring)
{
    const auto& p = ring.points;
    if (p.size() < 4)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i + 1 < p.size(); ++i)
        sum += (p[i].x + p[i + 1].x) * (p[i + 1].y - p[i].y);
    return sum * 0.5;
}

double PartPolys::ringArea(const cut_poly_t& ring)
{
    return std::fabs(signedArea(ring));
}

void PartPolys::genParts(const std::vector<cut_poly_t>& rings, std::vector<std::vector<int>>& parts)
{
    sortByArea(rings);
    getAabbs(rings);
    genPolyTree(rings);
    tree2parts(parts);
    clear();
}

void PartPolys::sortByArea(const std::vector<cut_poly_t>& rings)
{
    m_order.resize(rings.size());
    for (size_t i = 0; i < rings.size(); ++i)
        m_order[i] = idx_area_t{static_cast<int>(i), ringArea(rings[i])};
    std::sort(m_order.begin(), m_order.end(),
              [](const idx_area_t& a, const idx_area_t& b) { return a.area < b.area; });
}

void PartPolys::getAabbs(const std::vector<cut_poly_t>& rings)
{
    const double big = std::numeric_limits<double>::max();
    m_boxes.assign(rings.size(), cut_aabb_t{big, big, -big, -big});
    for (size_t i = 0; i < rings.size(); ++i) {
        cut_aabb_t& b = m_boxes[i];
        for (const auto& p : rings[i].points) {
            b.minX = std::min(b.minX, p.x);
            b.minY = std::min(b.minY, p.y);
            b.maxX = std::max(b.maxX, p.x);
            b.maxY = std::max(b.maxY, p.y);
        }
    }
}

void PartPolys::genPolyTree(const std::vector<cut_poly_t>& rings)
{
    m_parents.assign(rings.size(), -1);
    m_children.assign(rings.size(), {});
    // Only rings whose box covers a ring's box can hold it; a tree of the
    // boxes finds them without trying every larger ring (a section of
    // thousands of rings side by side, pages on one edge).
    namespace bgi = boost::geometry::index;
    using Box = boost::geometry::model::box<boost::geometry::model::d2::point_xy<double>>;
    auto boxOf = [&](size_t i) {
        const cut_aabb_t& b = m_boxes[i];
        return Box({b.minX, b.minY}, {b.maxX, b.maxY});
    };
    std::vector<std::pair<Box, size_t>> entries;
    entries.reserve(rings.size());
    // A ring without points has an empty box and holds nothing.
    for (size_t g = 0; g < m_order.size(); ++g)
        if (m_boxes[size_t(m_order[g].index)].minX <= m_boxes[size_t(m_order[g].index)].maxX)
            entries.emplace_back(boxOf(size_t(m_order[g].index)), g);
    const bgi::rtree<std::pair<Box, size_t>, bgi::rstar<16>> tree(entries.begin(), entries.end());
    std::vector<std::pair<Box, size_t>> found;
    for (size_t g = 0; g < m_order.size(); ++g) {
        const int child = m_order[g].index;
        if (!(m_boxes[size_t(child)].minX <= m_boxes[size_t(child)].maxX))
            continue;
        found.clear();
        tree.query(bgi::covers(boxOf(size_t(child))), std::back_inserter(found));
        std::sort(found.begin(), found.end(),
                  [](const std::pair<Box, size_t>& a, const std::pair<Box, size_t>& b) { return a.second < b.second; });
        for (const auto& f : found) {
            if (f.second <= g)
                continue;
            if (isParent(rings, m_order[f.second].index, child)) {
                m_parents[static_cast<size_t>(child)] = m_order[f.second].index;
                break;
            }
        }
    }
    for (size_t i = 0; i < rings.size(); ++i)
        if (m_parents[i] >= 0)
            m_children[static_cast<size_t>(m_parents[i])].push_back(static_cast<int>(i));
}

bool PartPolys::isParent(const std::vector<cut_poly_t>& rings, int parent, int child)
{
    const cut_aabb_t& p = m_boxes[static_cast<size_t>(parent)];
    const cut_aabb_t& c = m_boxes[static_cast<size_t>(child)];
    if (!(c.minX >= p.minX && p.maxX >= c.maxX && c.minY >= p.minY && p.maxY >= c.maxY))
        return false;
    return boost::geometry::covered_by(toRing(rings[static_cast<size_t>(child)]),
                                       toRing(rings[static_cast<size_t>(parent)]));
}

void PartPolys::tree2parts(int root, std::vector<std::vector<int>>& parts)
{
    std::vector<int> part{root};
    for (int hole : m_children[static_cast<size_t>(root)]) {
        part.push_back(hole);
        for (int island : m_children[static_cast<size_t>(hole)])
            tree2parts(island, parts);
    }
    parts.push_back(std::move(part));
}

void PartPolys::tree2parts(std::vector<std::vector<int>>& parts)
{
    for (size_t i = 0; i < m_parents.size(); ++i)
        if (m_parents[i] < 0)
            tree2parts(static_cast<int>(i), parts);
}

void PartPolys::clear()
{
    std::vector<idx_area_t>().swap(m_order);
    std::vector<cut_aabb_t>().swap(m_boxes);
    std::vector<int>().swap(m_parents);
    std::vector<std::vector<int>>().swap(m_children);
}

Poly2Tri::Poly2Tri() = default;

Poly2Tri::~Poly2Tri() = default;

bool Poly2Tri::genTris(const cut_poly_data_t& data, const std::vector<std::vector<int>>& parts,
                       bvmesh::Mesh& upper, bvmesh::Mesh& lower)
{
    // The whole section is one triangulation, not one per part: the rings
    // of shells that overlap (an arm modelled into the body, the inner
    // shell of a hollowed scan breaking through its wall) nest in no part
    // and would be capped once each, over the same area, or a hole ring
    // no outer ring covers would be capped turned over.
    std::vector<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    if (all.empty())
        return true;
    bool ok = false;
    try {
        ok = triangulate(data, all, upper, lower);
    } catch (const CGAL::Failure_exception&) {
        // The triangulation refused the section (a broken invariant on
        // input no sound surface gives): no cap, and the cut is incomplete.
        m_tris.clear();
    }
    insertIndexs(upper, lower);
    return ok;
}

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// A vertex knows the section point it was put in for (a point made where
// rings cross has none until its triangles are read);
// a face its winding number, INT_MIN until known.
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel, CGAL::Constrained_triangulation_face_base_2<Kernel>>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Rings of overlapping shells cross: the crossings become vertices.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
// Keeps, for every piece of a constrained edge, the rings running along it
// and their direction, which the winding numbers are counted from.
using Ctp = CGAL::Constrained_triangulation_plus_2<Cdt>;
constexpr int kUnknown = std::numeric_limits<int>::min();

// Directed edges a flip made, to the triangle that has them: open
// addressing in one flat array, as many flips on a fine section make as
// many edges, and a node-based map missed the cache at every look-up.
class MadeEdges {
public:
    // The triangle of edge `key`, or -1.
    int find(uint64_t key) const
    {
        if (m_count == 0)
            return -1;
        for (size_t s = home(key);; s = next(s)) {
            if (m_slots[s].key == kFree)
                return -1;
            if (m_slots[s].key == key)
                return m_slots[s].tri;
        }
    }
    void set(uint64_t key, int tri)
    {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        size_t s = home(key);
        for (; m_slots[s].key != kFree; s = next(s))
            if (m_slots[s].key == key) {
                m_slots[s].tri = tri;
                return;
            }
        m_slots[s] = Slot{key, tri};
        ++m_count;
    }
    void erase(uint64_t key)
    {
        if (m_count == 0)
            return;
        size_t s = home(key);
        for (; m_slots[s].key != key; s = next(s))
            if (m_slots[s].key == kFree)
                return;
        // Later entries of the run move up into the gap where their home
        // allows, so that no search stops at it too early.
        for (size_t j = next(s);; j = next(j)) {
            if (m_slots[j].key == kFree)
                break;
            const size_t h = home(m_slots[j].key);
            const bool between = s <= j ? (s < h && h <= j) : (s < h || h <= j);
            if (!between) {
                m_slots[s] = m_slots[j];
                s = j;
            }
        }
        m_slots[s] = Slot{};
        --m_count;
    }

private:
    static constexpr uint64_t kFree = ~uint64_t(0);
    struct Slot {
        uint64_t key = kFree;
        int tri = -1;
    };
    // The product's top bits, which every bit of both ends stirs.
    size_t home(uint64_t key) const { return size_t((key * 0x9e3779b97f4a7c15ull) >> m_shift); }
    size_t next(size_t s) const { return (s + 1) & (m_slots.size() - 1); }
    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(64, 2 * m_slots.size()));
        old.swap(m_slots);
        m_shift = 64;
        for (size_t size = m_slots.size(); size > 1; size /= 2)
            --m_shift;
        m_count = 0;
        for (const Slot& slot : old)
            if (slot.key != kFree)
                set(slot.key, slot.tri);
    }

    std::vector<Slot> m_slots;  // a power of two, at most half full
    int m_shift = 64;
    size_t m_count = 0;
};

}  // namespace

bool Poly2Tri::triangulate(const cut_poly_data_t& data, const std::vector<int>& rings, bvmesh::Mesh& upper,
                           bvmesh::Mesh& lower)
{
    size_t count = 0;
    for (int r : rings)
        count += data.rings[static_cast<size_t>(r)].upper.size() - 1;
    m_upperIdx.clear();
    m_lowerIdx.clear();
    m_tris.clear();
    m_coords.clear();
    m_upperIdx.reserve(count);
    m_lowerIdx.reserve(count);
    m_coords.reserve(count * 3);
    const auto& vs = upper.vertices();
    // The cap is triangulated on the two coordinates the cut normal leaves
    // most room in, taken from the float positions themselves: the
    // predicates are then exact on the very points the pieces get, and no
    // cap triangle can turn against the cap when its points are written
    // back. Mirrored where the normal points down that axis, so that
    // counter-clockwise about the normal stays counter-clockwise.
    const bvmesh::Vector3 normal = data.axisX.crossProduct(data.axisY);
    const int k = std::fabs(normal.x) >= std::fabs(normal.y)
                      ? (std::fabs(normal.x) >= std::fabs(normal.z) ? 0 : 2)
                      : (std::fabs(normal.y) >= std::fabs(normal.z) ? 1 : 2);
    const int ku = normal[size_t(k)] > 0.0f ? (k + 1) % 3 : (k + 2) % 3;
    const int kv = normal[size_t(k)] > 0.0f ? (k + 2) % 3 : (k + 1) % 3;
    std::vector<Kernel::Point_2> points;
    points.reserve(count);
    bool failed = false;
    for (int r : rings) {
        const cut_poly_t& ring = data.rings[static_cast<size_t>(r)];
        if (ring.points.size() != ring.upper.size())
            return false;
        for (size_t e = 0; e + 1 < ring.upper.size(); ++e) {
            m_upperIdx.push_back(ring.upper[e]);
            m_lowerIdx.push_back(ring.lower[e]);
            const bvmesh::Vector3& p = vs[static_cast<size_t>(ring.upper[e])];
            m_coords.push_back(p.x);
            m_coords.push_back(p.y);
            m_coords.push_back(p.z);
            points.emplace_back(double(p[size_t(ku)]), double(p[size_t(kv)]));
        }
    }

    // All points go in first, in spatial order (a ring's own order, round
    // a convex outline, makes every new point flip the triangles of all
    // before it), each located from the last; then the rings' edges.
    Ctp cdt;
    std::vector<Ctp::Vertex_handle> handles(count);
    std::vector<Ctp::Constraint_id> constraints;
    constraints.reserve(count);
    // Put in from the ring edge's far end; sorted once all are in.
    std::vector<Ctp::Constraint_id> reversed;
    auto isReversed = [&reversed](const Ctp::Constraint_id& id) {
        return std::binary_search(reversed.begin(), reversed.end(), id);
    };
    {
        // A point already in is not put in again: the triangulation would
        // look round it each time, and a point that many rings pass
        // through (pages on one edge) has as many triangles round it.
        std::vector<size_t> order(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = i;
        using Map = CGAL::Pointer_property_map<Kernel::Point_2>::type;
        CGAL::spatial_sort(order.begin(), order.end(),
                           CGAL::Spatial_sort_traits_adapter_2<Kernel, Map>(CGAL::make_property_map(points)));
        // Points in one place are found by sorting them by position: each
        // stands for the first of them in the order they go in.
        std::vector<size_t> first(count);
        {
            struct Placed {
                float x, y;
                uint32_t at;  // place in `order`
            };
            std::vector<Placed> byPlace(count);
            for (size_t k = 0; k < count; ++k)
                byPlace[k] = Placed{float(points[order[k]].x()), float(points[order[k]].y()), uint32_t(k)};
            std::sort(byPlace.begin(), byPlace.end(), [](const Placed& p, const Placed& q) {
                return p.x < q.x || (p.x == q.x && (p.y < q.y || (p.y == q.y && p.at < q.at)));
            });
            for (size_t k = 0; k < count;) {
                size_t j = k;
                for (; j < count && byPlace[j].x == byPlace[k].x && byPlace[j].y == byPlace[k].y; ++j)
                    first[order[byPlace[j].at]] = order[byPlace[k].at];
                k = j;
            }
        }
        Ctp::Face_handle hint;
        for (size_t i : order) {
            if (first[i] != i) {
                handles[i] = handles[first[i]];
                continue;
            }
            const Ctp::Vertex_handle v = cdt.insert(points[i], hint);
            // Two ring points in one place are one vertex, known by the
            // first put in.
            v->info() = static_cast<int>(i);
            handles[i] = v;
            hint = v->face();
        }
    }
    {
        // An edge is put in from its end fewer rings pass through: the
        // triangulation finds its way out of the first end by looking round
        // it.
        // Counted by the point each vertex was put in for.
        std::vector<int> uses(count, 0);
        for (const Ctp::Vertex_handle& v : handles)
            ++uses[size_t(v->info())];
        auto tie = [&](Ctp::Vertex_handle a, Ctp::Vertex_handle b) {
            if (uses[size_t(b->info())] < uses[size_t(a->info())]) {
                constraints.push_back(cdt.insert_constraint(b, a));
                reversed.push_back(constraints.back());
            } else {
                constraints.push_back(cdt.insert_constraint(a, b));
            }
        };
        size_t first = 0;
        for (int r : rings) {
            const size_t n = data.rings[static_cast<size_t>(r)].upper.size() - 1;
            std::vector<Ctp::Vertex_handle> loop;
            loop.reserve(n);
            for (size_t e = 0; e < n; ++e)
                if (loop.empty() || loop.back() != handles[first + e])
                    loop.push_back(handles[first + e]);
            while (loop.size() > 1 && loop.back() == loop.front())
                loop.pop_back();
            for (size_t e = 0; loop.size() > 1 && e < loop.size(); ++e)
                tie(loop[e], loop[(e + 1) % loop.size()]);
            first += n;
        }
    }
    std::sort(reversed.begin(), reversed.end());

    // Net count of ring edges along each directed piece of constraint, in
    // one table by the piece's first vertex, sorted by its second. A vertex
    // is numbered by the section point it was put in for; the few made
    // where rings cross are numbered after those.
    std::unordered_map<const void*, int> madeIds;
    auto idOf = [&](Ctp::Vertex_handle v) {
        const int known = v->info();
        if (known >= 0 && size_t(known) < count && handles[size_t(known)] == v)
            return known;
        return madeIds.emplace(&*v, static_cast<int>(count + madeIds.size())).first->second;
    };
    struct Along {
        int to;
        int net;
    };
    std::vector<std::pair<int, Along>> pieces;
    pieces.reserve(cdt.number_of_subconstraints() * 2);
    for (auto sc = cdt.subconstraints_begin(); sc != cdt.subconstraints_end(); ++sc) {
        const Ctp::Vertex_handle a = sc->first.first, b = sc->first.second;
        int net = 0;
        for (auto c = cdt.contexts_begin(a, b); c != cdt.contexts_end(a, b); ++c) {
            auto at = c->current();
            net += ((*at == a) != isReversed(c->id())) ? 1 : -1;
        }
        const int ia = idOf(a), ib = idOf(b);
        pieces.push_back({ia, Along{ib, net}});
        pieces.push_back({ib, Along{ia, -net}});
    }
    const size_t ids = count + madeIds.size();
    std::vector<uint32_t> firstAlong(ids + 1, 0);
    std::vector<Along> along(pieces.size());
    {
        for (const auto& piece : pieces)
            ++firstAlong[size_t(piece.first) + 1];
        for (size_t v = 0; v < ids; ++v)
            firstAlong[v + 1] += firstAlong[v];
        std::vector<uint32_t> fill(firstAlong.begin(), firstAlong.end() - 1);
        for (const auto& piece : pieces)
            along[fill[size_t(piece.first)]++] = piece.second;
        std::vector<std::pair<int, Along>>().swap(pieces);
        // Sorted by second vertex, the counts of one piece summed.
        uint32_t kept = 0;
        for (size_t v = 0; v < ids; ++v) {
            const uint32_t begin = firstAlong[v], end = firstAlong[v + 1];
            std::sort(along.begin() + begin, along.begin() + end,
                      [](const Along& x, const Along& y) { return x.to < y.to; });
            firstAlong[v] = kept;
            for (uint32_t i = begin; i < end; ++i) {
                if (kept > firstAlong[v] && along[kept - 1].to == along[i].to)
                    along[kept - 1].net += along[i].net;
                else
                    along[kept++] = along[i];
            }
        }
        firstAlong[ids] = kept;
        along.resize(kept);
    }
    auto netAlong = [&](Ctp::Vertex_handle p, Ctp::Vertex_handle q) {
        const int ip = idOf(p), iq = idOf(q);
        if (size_t(ip) >= ids || size_t(iq) >= ids)
            return 0;
        const auto lo = along.begin() + firstAlong[size_t(ip)], hi = along.begin() + firstAlong[size_t(ip) + 1];
        const auto at = std::lower_bound(lo, hi, iq, [](const Along& x, int to) { return x.to < to; });
        return (at != hi && at->to == iq) ? at->net : 0;
    };

    // Winding numbers, from 0 outside: crossing a ring edge from its left
    // (the side it winds about) to its right takes one away.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        f->info() = kUnknown;
    std::vector<Ctp::Face_handle> stack;
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        if (cdt.is_infinite(f)) {
            f->info() = 0;
            stack.push_back(f);
        }
    while (!stack.empty()) {
        const Ctp::Face_handle f = stack.back();
        stack.pop_back();
        for (int i = 0; i < 3; ++i) {
            const Ctp::Face_handle g = f->neighbor(i);
            int w = f->info();
            if (f->is_constrained(i)) {
                w -= netAlong(f->vertex(Ctp::ccw(i)), f->vertex(Ctp::cw(i)));
            }
            if (cdt.is_infinite(g))
                continue;
            if (g->info() == kUnknown) {
                g->info() = w;
                stack.push_back(g);
            } else if (g->info() != w) {
                failed = true;  // rings that do not close
            }
        }
    }

    // Points made where rings cross get indices after the section's own.
    std::vector<double> created;
    const int points3 = static_cast<int>(count);
    auto indexOf = [&](Ctp::Vertex_handle v) {
        const int known = v->info();
        if (known < 0 || size_t(known) >= handles.size() || handles[size_t(known)] != v) {
            v->info() = points3 + static_cast<int>(created.size() / 3);
            // Back onto the plane along the axis left out.
            const Kernel::Point_2& q = v->point();
            double xyz[3];
            xyz[ku] = q.x();
            xyz[kv] = q.y();
            xyz[k] = double(data.origin[size_t(k)]) -
                     ((xyz[ku] - data.origin[size_t(ku)]) * normal[size_t(ku)] +
                      (xyz[kv] - data.origin[size_t(kv)]) * normal[size_t(kv)]) /
                         normal[size_t(k)];
            created.insert(created.end(), xyz, xyz + 3);
            handles.push_back(v);
        }
        return v->info();
    };
    m_tris.reserve(count * 3);
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (f->info() == kUnknown || f->info() < 1)
            continue;
        for (int c = 0; c < 3; ++c)
            m_tris.push_back(indexOf(f->vertex(c)));
    }
    // A ring edge with points of the section on it (where a ring runs back
    // along itself, across a gap it was closed over) is split by them; a
    // fan of flat triangles over it gives the cap the ring's own edge back,
    // so the cap's outline stays the rings'.
    for (const Ctp::Constraint_id& id : constraints) {
        if (cdt.vertices_in_constraint_end(id) == std::next(cdt.vertices_in_constraint_begin(id), 2))
            continue;
        std::vector<Ctp::Vertex_handle> along(cdt.vertices_in_constraint_begin(id), cdt.vertices_in_constraint_end(id));
        if (isReversed(id))
            std::reverse(along.begin(), along.end());
        bool own = true;
        for (size_t i = 1; i + 1 < along.size(); ++i) {
            const int known = along[i]->info();
            own = own && known >= 0 && size_t(known) < count && handles[size_t(known)] == along[i];
        }
        if (!own)
            continue;
        const int a = along.front()->info(), b = along.back()->info();
        for (size_t i = along.size() - 2; i >= 1; --i) {
            m_tris.push_back(a);
            m_tris.push_back(i + 2 == along.size() ? b : along[i + 1]->info());
            m_tris.push_back(along[i]->info());
        }
    }
    if (!created.empty())
        procNewVexs(upper, lower, created);
    // Holes outweighing what they are holes in: no sound surface gives
    // such a section, whatever its cap.
    double summed = 0.0;
    for (int r : rings)
        summed += PartPolys::signedArea(data.rings[static_cast<size_t>(r)]);
    if (summed < 0.0)
        failed = true;
    // A triangle still facing against the cap folds it over its neighbours:
    // the section is not capped soundly.
    const bool folded = removeSlivers(upper) > 0;
    m_contours.clear();
    m_coords.clear();
    return !failed && !folded;
}

void Poly2Tri::procNewVexs(bvmesh::Mesh& upper, bvmesh::Mesh& lower, const std::vector<double>& created)
{
    const int points = static_cast<int>(m_upperIdx.size());
    std::unordered_map<bvmesh::Vector3, int, bvmesh::Vector3Hash> known;
    known.reserve(static_cast<size_t>(points) + created.size() / 3);
    for (int i = 0; i < points; ++i) {
        const bvmesh::Vector3 p(float(m_coords[3 * i]), float(m_coords[3 * i + 1]), float(m_coords[3 * i + 2]));
        known.emplace(p, i);
    }
    std::vector<int> replacement(created.size() / 3);
    int next = points;
    for (size_t k = 0; k < replacement.size(); ++k) {
        const bvmesh::Vector3 p(float(created[3 * k]), float(created[3 * k + 1]), float(created[3 * k + 2]));
        auto it = known.find(p);
        if (it != known.end()) {
            replacement[k] = it->second;
            continue;
        }
        m_upperIdx.push_back(static_cast<int>(upper.vertices().size()));
        m_lowerIdx.push_back(static_cast<int>(lower.vertices().size()));
        upper.vertices().push_back(p);
        lower.vertices().push_back(p);
        known.emplace(p, next);
        replacement[k] = next++;
    }
    for (int& t : m_tris)
        if (t >= points)
            t = replacement[static_cast<size_t>(t - points)];
}

int Poly2Tri::removeSlivers(const bvmesh::Mesh& upper)
{
    const auto& vs = upper.vertices();
    auto at = [&](int i) -> const bvmesh::Vector3& {
        return vs[static_cast<size_t>(m_upperIdx[static_cast<size_t>(i)])];
    };

    // A triangle with a repeated point has its two edges between the same
    // points running both ways: dropping it keeps the cap's edges paired.
    size_t kept = 0;
    for (size_t t = 0; t + 2 < m_tris.size(); t += 3) {
        const int a = m_tris[t], b = m_tris[t + 1], c = m_tris[t + 2];
        if (a == b || b == c || c == a)
            continue;
        m_tris[kept++] = a;
        m_tris[kept++] = b;
        m_tris[kept++] = c;
    }
    m_tris.resize(kept);
    const size_t count = m_tris.size() / 3;
    if (count == 0)
        return 0;

    // Doubled signed area about the cap's own normal (the sum of its
    // triangles' cross products), in double.
    auto cross = [&](int a, int b, int c, double out[3]) {
        const bvmesh::Vector3 &pa = at(a), &pb = at(b), &pc = at(c);
        const double ux = double(pb.x) - pa.x, uy = double(pb.y) - pa.y, uz = double(pb.z) - pa.z;
        const double vx = double(pc.x) - pa.x, vy = double(pc.y) - pa.y, vz = double(pc.z) - pa.z;
        out[0] = uy * vz - uz * vy;
        out[1] = uz * vx - ux * vz;
        out[2] = ux * vy - uy * vx;
    };
    double normal[3] = {0.0, 0.0, 0.0};
    for (size_t t = 0; t < count; ++t) {
        double c[3];
        cross(m_tris[3 * t], m_tris[3 * t + 1], m_tris[3 * t + 2], c);
        normal[0] += c[0];
        normal[1] += c[1];
        normal[2] += c[2];
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.0))
        return static_cast<int>(count);
    for (double& v : normal)
        v /= length;
    auto area2 = [&](int a, int b, int c) {
        double x[3];
        cross(a, b, c, x);
        return x[0] * normal[0] + x[1] * normal[1] + x[2] * normal[2];
    };

    // Which way a triangle turns, decided exactly on the two coordinates the
    // cap spreads over most: collinear points give 0, never a guess.
    const int k = std::fabs(normal[0]) >= std::fabs(normal[1])
                      ? (std::fabs(normal[0]) >= std::fabs(normal[2]) ? 0 : 2)
                      : (std::fabs(normal[1]) >= std::fabs(normal[2]) ? 1 : 2);
    const int ku = (k + 1) % 3, kv = (k + 2) % 3;
    const int facing = normal[k] > 0.0 ? 1 : -1;
    auto turn = [&](int a, int b, int c) {
        const bvmesh::Vector3 &pa = at(a), &pb = at(b), &pc = at(c);
        return facing * orientation(pa[size_t(ku)], pa[size_t(kv)], pb[size_t(ku)], pb[size_t(kv)],
                                    pc[size_t(ku)], pc[size_t(kv)]);
    };

    auto key = [](int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); };
    // The triangle of each directed edge: those the triangulation left sit
    // in one table by point, sorted by their far end (of two the same, the
    // later triangle counts), and keep their place when a flip takes them
    // out (-1) or gives them another triangle; only an edge a flip makes
    // anew is kept aside. A flat table by point where a map keyed by edge
    // would miss the cache at every look-up of a large cap.
    struct Half {
        int to;
        int tri;
    };
    const size_t points = m_upperIdx.size();
    std::vector<uint32_t> firstHalf(points + 1, 0);
    for (size_t i = 0; i < 3 * count; ++i)
        ++firstHalf[size_t(m_tris[i]) + 1];
    for (size_t v = 0; v < points; ++v)
        firstHalf[v + 1] += firstHalf[v];
    std::vector<Half> halves(3 * count);
    {
        std::vector<uint32_t> fill(firstHalf.begin(), firstHalf.end() - 1);
        for (size_t t = 0; t < count; ++t)
            for (int e = 0; e < 3; ++e)
                halves[fill[size_t(m_tris[3 * t + e])]++] = Half{m_tris[3 * t + (e + 1) % 3], int(t)};
        // Sorted by far end, the last of a run of one far end kept.
        uint32_t kept = 0;
        for (size_t v = 0; v < points; ++v) {
            const uint32_t begin = firstHalf[v], end = firstHalf[v + 1];
            std::sort(halves.begin() + begin, halves.begin() + end,
                      [](const Half& x, const Half& y) { return x.to < y.to || (x.to == y.to && x.tri < y.tri); });
            firstHalf[v] = kept;
            for (uint32_t i = begin; i < end; ++i) {
                if (i + 1 < end && halves[i + 1].to == halves[i].to)
                    continue;
                halves[kept++] = halves[i];
            }
        }
        firstHalf[points] = kept;
        halves.resize(kept);
    }
    MadeEdges made;
    auto slotOf = [&](int a, int b) -> Half* {
        const auto lo = halves.begin() + firstHalf[size_t(a)], hi = halves.begin() + firstHalf[size_t(a) + 1];
        const auto at = std::lower_bound(lo, hi, b, [](const Half& h, int to) { return h.to < to; });
        return (at != hi && at->to == b) ? &*at : nullptr;
    };
    // The triangle with the edge a -> b, or -1.
    auto edge = [&](int a, int b) -> int {
        if (const Half* h = slotOf(a, b))
            return h->tri;
        return made.find(key(a, b));
    };
    auto link = [&](size_t t, bool add) {
        for (int e = 0; e < 3; ++e) {
            const int a = m_tris[3 * t + e], b = m_tris[3 * t + (e + 1) % 3];
            if (Half* h = slotOf(a, b))
                h->tri = add ? static_cast<int>(t) : -1;
            else if (add)
                made.set(key(a, b), static_cast<int>(t));
            else
                made.erase(key(a, b));
        }
    };
    auto dist2 = [&](int a, int b) {
        const bvmesh::Vector3 &p = at(a), &q = at(b);
        const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, dz = double(q.z) - p.z;
        return dx * dx + dy * dy + dz * dz;
    };

    // Flips triangle t with its neighbour across one of its edges, longest
    // first, when `good` accepts both new triangles; returns the neighbour
    // flipped with, or -1. Two triangles sharing an edge form the quad
    // a, d, b, c; the flip swaps its diagonal ab for cd, which keeps the
    // outline and the summed signed area of the pair.
    auto flip = [&](size_t t, auto&& good) -> int {
        const int v[3] = {m_tris[3 * t], m_tris[3 * t + 1], m_tris[3 * t + 2]};
        int order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int x, int y) {
            return dist2(v[x], v[(x + 1) % 3]) > dist2(v[y], v[(y + 1) % 3]);
        });
        for (int e : order) {
            const int a = v[e], b = v[(e + 1) % 3], c = v[(e + 2) % 3];
            const int across = edge(b, a);
            if (across < 0 || size_t(across) == t)
                continue;
            const size_t u = static_cast<size_t>(across);
            int d = -1;
            for (int j = 0; j < 3; ++j)
                if (m_tris[3 * u + j] != a && m_tris[3 * u + j] != b)
                    d = m_tris[3 * u + j];
            if (d < 0 || d == c || edge(c, d) >= 0 || edge(d, c) >= 0)
                continue;
            if (!good(a, d, c) || !good(d, b, c))
                continue;
            link(t, false);
            link(u, false);
            m_tris[3 * t] = a;
            m_tris[3 * t + 1] = d;
            m_tris[3 * t + 2] = c;
            m_tris[3 * u] = d;
            m_tris[3 * u + 1] = b;
            m_tris[3 * u + 2] = c;
            link(t, true);
            link(u, true);
            return static_cast<int>(u);
        }
        return -1;
    };
    auto turned = [&](size_t t) { return turn(m_tris[3 * t], m_tris[3 * t + 1], m_tris[3 * t + 2]) <= 0; };

    // Nearly collinear section points leave triangles of no area, or
    // turned a rounding error the wrong way, which fold the cap over its
    // neighbours. Each is flipped away against a
    // neighbour; one whose neighbours are such triangles too waits until a
    // flip next to it gives it a sound one, so runs of collinear points
    // clear from their ends inwards.
    {
        std::deque<size_t> queue;
        std::vector<char> queued(count, 0);
        for (size_t t = 0; t < count; ++t)
            if (turned(t)) {
                queue.push_back(t);
                queued[t] = 1;
            }
        auto positive = [&](int a, int b, int c) { return turn(a, b, c) > 0; };
        size_t waiting = 0;  // triangles taken since the last flip
        while (!queue.empty() && waiting <= queue.size()) {
            const size_t t = queue.front();
            queue.pop_front();
            queued[t] = 0;
            if (!turned(t))
                continue;
            const int u = flip(t, positive);
            if (u < 0) {
                queue.push_back(t);
                queued[t] = 1;
                ++waiting;
                continue;
            }
            waiting = 0;
            // The pair's other neighbours may now flip against it.
            for (size_t f : {t, size_t(u)})
                for (int e = 0; e < 3; ++e) {
                    const int g = edge(m_tris[3 * f + (e + 1) % 3], m_tris[3 * f + e]);
                    if (g >= 0 && !queued[size_t(g)] && turned(size_t(g))) {
                        queue.push_back(size_t(g));
                        queued[size_t(g)] = 1;
                    }
                }
        }
    }

    // Triangles of almost no area are sound but thin: the repair library
    // takes them out, which would open the piece. Each is flipped against
    // its neighbour when that turns the pair into two of real area.
    const double limit = 2.0 * kSliverArea;
    auto thick = [&](int a, int b, int c) { return area2(a, b, c) > limit && turn(a, b, c) > 0; };
    // Every flip leaves two thick triangles where one was thin at least, so
    // the thin ones only get fewer; a thin triangle is tried again only
    // when a flip next to it gave it new neighbours. On a fine round
    // section, where every ear of three ring points is thin and stays so,
    // that keeps the work linear.
    {
        auto thin = [&](size_t t) { return area2(m_tris[3 * t], m_tris[3 * t + 1], m_tris[3 * t + 2]) <= limit; };
        std::deque<size_t> queue;
        std::vector<char> queued(count, 0);
        for (size_t t = 0; t < count; ++t)
            if (thin(t)) {
                queue.push_back(t);
                queued[t] = 1;
            }
        while (!queue.empty()) {
            const size_t t = queue.front();
            queue.pop_front();
            queued[t] = 0;
            if (!thin(t))
                continue;
            const int u = flip(t, thick);
            if (u < 0)
                continue;
            for (size_t f : {t, size_t(u)})
                for (int e = 0; e < 3; ++e) {
                    const int g = edge(m_tris[3 * f + (e + 1) % 3], m_tris[3 * f + e]);
                    if (g >= 0 && !queued[size_t(g)] && thin(size_t(g))) {
                        queue.push_back(size_t(g));
                        queued[size_t(g)] = 1;
                    }
                }
        }
    }
    // What cannot be flipped away: triangles of no area where a ring runs
    // back on itself (a gap closed across), harmless, and triangles facing
    // against the cap, which fold it.
    int left = 0;
    for (size_t t = 0; t < count; ++t)
        if (turn(m_tris[3 * t], m_tris[3 * t + 1], m_tris[3 * t + 2]) < 0)
            ++left;
    return left;
}

int Poly2Tri::orientation(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double l = (bx - ax) * (cy - ay), r = (by - ay) * (cx - ax);
    const double det = l - r;
    // Outside this band the double result has the right sign; inside it the
    // sign is taken from a product exact for float input.
    const double band = 1e-12 * (std::fabs(l) + std::fabs(r));
    if (det > band)
        return 1;
    if (det < -band)
        return -1;
    using Wide = __float128;
    const Wide e = (Wide(bx) - Wide(ax)) * (Wide(cy) - Wide(ay)) - (Wide(by) - Wide(ay)) * (Wide(cx) - Wide(ax));
    return e > 0 ? 1 : (e < 0 ? -1 : 0);
}

void Poly2Tri::insertIndexs(bvmesh::Mesh& upper, bvmesh::Mesh& lower)
{
    // Each cap triangle starts at the corner facing its longest edge: a
    // face normal is taken from the edges leaving the first corner, and the
    // two shorter edges give it with the least rounding, which the caps'
    // long thin triangles of nearly one plane need most.
    const auto& vs = upper.vertices();
    auto at = [&](int i) -> const bvmesh::Vector3& { return vs[size_t(m_upperIdx[size_t(i)])]; };
    auto length2 = [&](int a, int b) {
        const bvmesh::Vector3 &p = at(a), &q = at(b);
        const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, dz = double(q.z) - p.z;
        return dx * dx + dy * dy + dz * dz;
    };
    for (size_t t = 0; t + 2 < m_tris.size(); t += 3) {
        int* c = &m_tris[t];
        const double opposite[3] = {length2(c[1], c[2]), length2(c[2], c[0]), length2(c[0], c[1])};
        const int k = opposite[0] >= opposite[1] ? (opposite[0] >= opposite[2] ? 0 : 2) : (opposite[1] >= opposite[2] ? 1 : 2);
        std::rotate(c, c + k, c + 3);
    }
    auto& ui = upper.indices();
    auto& li = lower.indices();
    ui.reserve(ui.size() + m_tris.size());
    li.reserve(li.size() + m_tris.size());
    for (int t : m_tris)
        li.push_back(static_cast<uint32_t>(m_lowerIdx[static_cast<size_t>(t)]));
    // The same triangles, last first, each turned the other way about its
    // first corner.
    for (size_t t = m_tris.size(); t >= 3; t -= 3) {
        ui.push_back(static_cast<uint32_t>(m_upperIdx[static_cast<size_t>(m_tris[t - 3])]));
        ui.push_back(static_cast<uint32_t>(m_upperIdx[static_cast<size_t>(m_tris[t - 1])]));
        ui.push_back(static_cast<uint32_t>(m_upperIdx[static_cast<size_t>(m_tris[t - 2])]));
    }
}

}  // namespace graph
