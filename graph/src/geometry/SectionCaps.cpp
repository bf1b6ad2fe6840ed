#include "graph/SectionCaps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/register/point.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include "bvmesh/GluPoly2Tri.h"

BOOST_GEOMETRY_REGISTER_POINT_2D(graph::cut_pt2_t, double, boost::geometry::cs::cartesian, x, y)

namespace graph {

namespace {

constexpr unsigned kWindingOdd = 100130;  // GLU_TESS_WINDING_ODD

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

double PartPolys::ringArea(const cut_poly_t& ring)
{
    const auto& p = ring.points;
    if (p.size() < 4)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i + 1 < p.size(); ++i)
        sum += (p[i].x + p[i + 1].x) * (p[i].y - p[i + 1].y);
    return std::fabs(sum * 0.5);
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

Poly2Tri::Poly2Tri() : m_tess(new bvmesh::GluPoly2Tri(kWindingOdd)) {}

Poly2Tri::~Poly2Tri() = default;

bool Poly2Tri::genTris(const cut_poly_data_t& data, const std::vector<std::vector<int>>& parts,
                       bvmesh::Mesh& upper, bvmesh::Mesh& lower)
{
    bool ok = true;
    for (const auto& part : parts) {
        if (!triangulate(data.rings, part, upper, lower))
            ok = false;
        insertIndexs(upper, lower);
    }
    return ok;
}

bool Poly2Tri::triangulate(const std::vector<cut_poly_t>& rings, const std::vector<int>& part,
                           bvmesh::Mesh& upper, bvmesh::Mesh& lower)
{
    size_t count = 0;
    for (int r : part)
        count += rings[static_cast<size_t>(r)].upper.size() - 1;
    m_upperIdx.clear();
    m_lowerIdx.clear();
    m_tris.clear();
    m_contours.clear();
    m_coords.clear();
    m_upperIdx.reserve(count);
    m_lowerIdx.reserve(count);
    m_coords.reserve(count * 3);
    const auto& vs = upper.vertices();
    for (int r : part) {
        const cut_poly_t& ring = rings[static_cast<size_t>(r)];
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
    std::vector<double> created;
    const bool failed = m_tess->getIndex(m_coords.data(), static_cast<int>(count), m_contours, created, m_tris);
    if (!created.empty())
        procNewVexs(upper, lower, created);
    m_contours.clear();
    m_coords.clear();
    return !failed;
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
