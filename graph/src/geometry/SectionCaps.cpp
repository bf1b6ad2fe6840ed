#include "graph/SectionCaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_map>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/register/point.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include "bvmesh/GluPoly2Tri.h"

BOOST_GEOMETRY_REGISTER_POINT_2D(graph::cut_pt2_t, double, boost::geometry::cs::cartesian, x, y)

namespace graph {

namespace {

// GLU_TESS_WINDING_ABS_GEQ_TWO: with the frame round the section (winding
// +1 everywhere inside it) this keeps what the rings wind about at least
// once counter-clockwise seen along the cut normal.
constexpr unsigned kWindingFramed = 100134;
// GLU_TESS_WINDING_POSITIVE: what the rings wind about counter-clockwise
// at least once; outer rings add, holes take away, so overlapping shells
// give the union of their sections.
constexpr unsigned kWindingPositive = 100132;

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
    for (size_t g = 0; g < m_order.size(); ++g) {
        const int child = m_order[g].index;
        for (size_t h = g + 1; h < m_order.size(); ++h) {
            if (isParent(rings, m_order[h].index, child)) {
                m_parents[static_cast<size_t>(child)] = m_order[h].index;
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

Poly2Tri::Poly2Tri() : m_tess(new bvmesh::GluPoly2Tri(kWindingPositive)) {}

Poly2Tri::~Poly2Tri() = default;

bool Poly2Tri::genTris(const cut_poly_data_t& data, const std::vector<std::vector<int>>& parts,
                       bvmesh::Mesh& upper, bvmesh::Mesh& lower)
{
    // The whole section is one tessellation, not one per part: the rings
    // of shells that overlap (an arm modelled into the body, the inner
    // shell of a hollowed scan breaking through its wall) nest in no part
    // and would be capped once each, over the same area, or a hole ring
    // no outer ring covers would be capped turned over.
    std::vector<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    if (all.empty())
        return true;
    const bool ok = triangulate(data, all, upper, lower);
    insertIndexs(upper, lower);
    return ok;
}

bool Poly2Tri::triangulate(const cut_poly_data_t& data, const std::vector<int>& rings, bvmesh::Mesh& upper,
                           bvmesh::Mesh& lower)
{
    size_t count = 0;
    for (int r : rings)
        count += data.rings[static_cast<size_t>(r)].upper.size() - 1;
    m_upperIdx.clear();
    m_lowerIdx.clear();
    m_tris.clear();
    m_contours.clear();
    m_coords.clear();
    m_upperIdx.reserve(count);
    m_lowerIdx.reserve(count);
    m_coords.reserve(count * 3 + 12);
    const auto& vs = upper.vertices();
    for (int r : rings) {
        const cut_poly_t& ring = data.rings[static_cast<size_t>(r)];
        for (size_t k = 0; k + 1 < ring.upper.size(); ++k) {
            m_upperIdx.push_back(ring.upper[k]);
            m_lowerIdx.push_back(ring.lower[k]);
            const bvmesh::Vector3& p = vs[static_cast<size_t>(ring.upper[k])];
            m_coords.push_back(p.x);
            m_coords.push_back(p.y);
            m_coords.push_back(p.z);
        }
        m_contours.push_back(static_cast<int>(m_upperIdx.size()));
    }
    // The tessellator turns its plane so that the rings' summed area is
    // positive. When it is not about the cut normal, a frame round the
    // section (a rectangle in the plane, counter-clockwise about the normal,
    // well round every ring) keeps the winding counted about the normal, so
    // rings turning the wrong way are never capped turned over; it bounds
    // only area the rule leaves out.
    double summed = 0.0;
    for (int r : rings)
        summed += PartPolys::signedArea(data.rings[static_cast<size_t>(r)]);
    const bool framed = summed < 0.0;

    std::vector<double> created;
    bool failed = false;
    if (framed) {
        double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        double hi[2] = {-lo[0], -lo[1]};
        for (int r : rings) {
            const cut_poly_t& ring = data.rings[static_cast<size_t>(r)];
            for (size_t k = 0; k + 1 < ring.upper.size() && k < ring.points.size(); ++k) {
                lo[0] = std::min(lo[0], ring.points[k].x);
                lo[1] = std::min(lo[1], ring.points[k].y);
                hi[0] = std::max(hi[0], ring.points[k].x);
                hi[1] = std::max(hi[1], ring.points[k].y);
            }
        }
        const double spanX = std::max(hi[0] - lo[0], 1.0), spanY = std::max(hi[1] - lo[1], 1.0);
        const double fx[4] = {lo[0] - spanX, hi[0] + spanX, hi[0] + spanX, lo[0] - spanX};
        const double fy[4] = {lo[1] - spanY, lo[1] - spanY, hi[1] + spanY, hi[1] + spanY};
        for (int c = 0; c < 4; ++c) {
            m_coords.push_back(double(data.origin.x) + fx[c] * data.axisX.x + fy[c] * data.axisY.x);
            m_coords.push_back(double(data.origin.y) + fx[c] * data.axisX.y + fy[c] * data.axisY.y);
            m_coords.push_back(double(data.origin.z) + fx[c] * data.axisX.z + fy[c] * data.axisY.z);
        }
        m_contours.push_back(static_cast<int>(count) + 4);
        if (!m_framedTess)
            m_framedTess.reset(new bvmesh::GluPoly2Tri(kWindingFramed));
        m_framedTess->getIndex(m_coords.data(), static_cast<int>(count) + 4, m_contours, created, m_tris);
        // Holes outweighing what they are holes in: no sound surface gives
        // such a section, whatever its cap.
        failed = true;
    } else {
        failed = m_tess->getIndex(m_coords.data(), static_cast<int>(count), m_contours, created, m_tris);
    }
    m_coords.resize(count * 3);
    // Created points follow the frame's four; the frame bounds nothing kept,
    // so a triangle on one of its corners is a fault.
    const int points = static_cast<int>(count), frame = framed ? 4 : 0;
    size_t kept = 0;
    for (size_t t = 0; t + 2 < m_tris.size(); t += 3) {
        bool onFrame = false;
        for (int k = 0; k < 3; ++k) {
            int& i = m_tris[t + k];
            if (i >= points + frame)
                i -= frame;
            else if (i >= points)
                onFrame = true;
        }
        if (onFrame) {
            failed = true;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            m_tris[kept++] = m_tris[t + k];
    }
    m_tris.resize(kept);
    if (!created.empty())
        procNewVexs(upper, lower, created);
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
    std::unordered_map<uint64_t, int> edges;
    edges.reserve(count * 3);
    auto link = [&](size_t t, bool add) {
        for (int e = 0; e < 3; ++e) {
            const uint64_t id = key(m_tris[3 * t + e], m_tris[3 * t + (e + 1) % 3]);
            if (add)
                edges[id] = static_cast<int>(t);
            else
                edges.erase(id);
        }
    };
    for (size_t t = 0; t < count; ++t)
        link(t, true);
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
            auto across = edges.find(key(b, a));
            if (across == edges.end() || size_t(across->second) == t)
                continue;
            const size_t u = static_cast<size_t>(across->second);
            int d = -1;
            for (int j = 0; j < 3; ++j)
                if (m_tris[3 * u + j] != a && m_tris[3 * u + j] != b)
                    d = m_tris[3 * u + j];
            if (d < 0 || d == c || edges.count(key(c, d)) || edges.count(key(d, c)))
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

    // Nearly collinear section points make the tessellator return
    // triangles of no area, or turned a rounding error the wrong way, which
    // fold the cap over its neighbours. Each is flipped away against a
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
                    auto it = edges.find(key(m_tris[3 * f + (e + 1) % 3], m_tris[3 * f + e]));
                    if (it != edges.end() && !queued[size_t(it->second)] && turned(size_t(it->second))) {
                        queue.push_back(size_t(it->second));
                        queued[size_t(it->second)] = 1;
                    }
                }
        }
    }

    // Triangles of almost no area are sound but thin: the repair library
    // takes them out, which would open the piece. Each is flipped against
    // its neighbour when that turns the pair into two of real area.
    const double limit = 2.0 * kSliverArea;
    auto thick = [&](int a, int b, int c) { return area2(a, b, c) > limit && turn(a, b, c) > 0; };
    bool changed = true;
    for (int round = 0; changed && round < 64; ++round) {
        changed = false;
        for (size_t t = 0; t < count; ++t)
            if (area2(m_tris[3 * t], m_tris[3 * t + 1], m_tris[3 * t + 2]) <= limit && flip(t, thick) >= 0)
                changed = true;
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
    auto& ui = upper.indices();
    auto& li = lower.indices();
    ui.reserve(ui.size() + m_tris.size());
    li.reserve(li.size() + m_tris.size());
    for (int t : m_tris)
        li.push_back(static_cast<uint32_t>(m_lowerIdx[static_cast<size_t>(t)]));
    for (auto it = m_tris.rbegin(); it != m_tris.rend(); ++it)
        ui.push_back(static_cast<uint32_t>(m_upperIdx[static_cast<size_t>(*it)]));
}

}  // namespace graph
