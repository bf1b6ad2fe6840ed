#include "SpatialHash.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>

#include "LargeLists.h"
#include "Workers.h"

namespace bvrepair {

namespace {

bool hasOrderedBounds(const Box3& box)
{
    // False for a box holding a NaN as well as for an empty one.
    return box.m_min.x <= box.m_max.x && box.m_min.y <= box.m_max.y && box.m_min.z <= box.m_max.z;
}

int clampCount(double v)
{
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

}  // namespace

void SpatialHashTable::Set(std::vector<Face>& faces, const Box3& box)
{
    std::vector<unsigned char> live(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        live[i] = !faces[i].isRemoved();
    }
    Set(faces, box, live);
}

void SpatialHashTable::Set(std::vector<Face>& faces, const Box3& box, const std::vector<unsigned char>& entered,
                           double mostPairWork)
{
    m_full = false;
    m_cells.clear();
    m_cells.max_load_factor(1.0f);
    m_cellStart.clear();
    m_entries.clear();
    m_entryBoxes.clear();
    m_pairWork = 0.0;
    const long long n = static_cast<long long>(faces.size());
    if (n == 0) {
        // Nothing to enter; every query finds nothing.
        m_box = box;
        m_dimension = bvmesh::Vector3::zero;
        m_size = Point3i{1, 1, 1};
        m_cellSize = bvmesh::Vector3::zero;
        return;
    }

    if (box.isEmpty()) {
        // The boxes and their union on the workers, each over its own run
        // of faces; the runs' unions are joined in face order. A union
        // keeps the first of equal bounds (0 before -0), so joining runs in
        // order gives the union a single pass would, unless a box holds a
        // NaN: that one pass is then made.
        const std::size_t workers = workersFor(faces.size());
        std::vector<Box3> unions(workers);
        std::vector<unsigned char> hasNaN(workers, 0);
        forEachRun(faces.size(), [&](std::size_t worker, std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                faces[i].calBBox();
                hasNaN[worker] |= hasOrderedBounds(faces[i].m_box) ? 0 : 1;
                unions[worker].merge(faces[i].m_box);
            }
        });
        m_box = Box3();
        if (std::find(hasNaN.begin(), hasNaN.end(), 1) == hasNaN.end()) {
            for (const Box3& part : unions) {
                m_box.merge(part);
            }
        } else {
            for (const Face& face : faces) {
                m_box.merge(face.m_box);
            }
        }
        const float d = (m_box.m_max - m_box.m_min).length() / 100.0f;
        const bvmesh::Vector3 margin(d, d, d);
        m_box.m_min -= margin;
        m_box.m_max += margin;
    } else {
        m_box = box;
    }

    m_dimension = m_box.m_max - m_box.m_min;
    BestDim(n, m_dimension, m_size);
    assert((m_size.x > 0) && (m_size.y > 0) && (m_size.z > 0));
    // Every live face's cell range, worked out on the workers; then two
    // passes in face order: count the entries of every cell, then place them.
    // Each worker counts and places the entries of its own run of cells, so
    // every cell's faces stay in face order.
    struct Placed {
        Face* face;  // null for a face not entered
        Point3i lo;
        Point3i hi;
        Box3 box;
    };
    LargeList<Placed> placed(faces.size());
    // Long faces over a fine grid (a fan of slivers from one vertex, say)
    // would enter each face under thousands of cells. The entries are held
    // to a few per face: while they are more, the grid is made coarser.
    const double mostEntries = kMostEntriesPerFace * static_cast<double>(n) + kSpareEntries;
    while (true) {
        m_cellSize = bvmesh::Vector3(m_dimension.x / static_cast<float>(m_size.x),
                                     m_dimension.y / static_cast<float>(m_size.y),
                                     m_dimension.z / static_cast<float>(m_size.z));
        std::vector<double> perRun(workersFor(faces.size()), 0.0);
        forEachRun(faces.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
            double entries = 0.0;
            for (std::size_t f = first; f < last; ++f) {
                Placed& p = placed[f];
                p.box = faces[f].m_box;
                p.face = entered[f] && cellRange(p.box, p.lo, p.hi) ? &faces[f] : nullptr;
                if (p.face != nullptr) {
                    entries += double(p.hi.x - p.lo.x + 1) * double(p.hi.y - p.lo.y + 1) * double(p.hi.z - p.lo.z + 1);
                }
            }
            perRun[run] = entries;
        });
        double entries = 0.0;
        for (double e : perRun) {
            entries += e;
        }
        if (entries <= mostEntries || (m_size.x == 1 && m_size.y == 1 && m_size.z == 1)) {
            break;
        }
        m_size = Point3i{std::max(1, m_size.x / 2), std::max(1, m_size.y / 2), std::max(1, m_size.z / 2)};
    }
    const std::size_t cellCount = static_cast<std::size_t>(m_size.x) * static_cast<std::size_t>(m_size.y) *
                                  static_cast<std::size_t>(m_size.z);
    m_cellStart.assign(cellCount + 1, 0);
    // Calls visit(cell, p) for every cell of [first, last) that p covers.
    auto forCellsIn = [this](std::size_t first, std::size_t last, const Placed& p, auto visit) {
        if (p.face == nullptr || cellIndex(p.hi.x, p.hi.y, p.hi.z) < first ||
            cellIndex(p.lo.x, p.lo.y, p.lo.z) >= last) {
            return;
        }
        for (int i = p.lo.x; i <= p.hi.x; ++i) {
            for (int j = p.lo.y; j <= p.hi.y; ++j) {
                for (int k = p.lo.z; k <= p.hi.z; ++k) {
                    const std::size_t c = cellIndex(i, j, k);
                    if (c >= first && c < last) {
                        visit(c);
                    }
                }
            }
        }
    };
    forEachRange(cellCount, [&](std::size_t first, std::size_t last) {
        for (const Placed& p : placed) {
            forCellsIn(first, last, p, [this](std::size_t c) { ++m_cellStart[c + 1]; });
        }
    });
    m_pairWork = 0.0;
    for (std::size_t c = 0; c < cellCount; ++c) {
        m_pairWork += double(m_cellStart[c + 1]) * double(m_cellStart[c + 1]);
        m_cellStart[c + 1] += m_cellStart[c];
    }
    if (m_pairWork > mostPairWork) {
        // Too crowded to be searched: the entries are not worth their memory.
        m_full = true;
        m_cellStart.clear();
        return;
    }
    m_entries.resize(m_cellStart.back());
    m_entryBoxes.resize(m_cellStart.back());
    LargeList<uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    forEachRange(cellCount, [&](std::size_t first, std::size_t last) {
        for (const Placed& p : placed) {
            forCellsIn(first, last, p, [&](std::size_t c) {
                const uint32_t e = fill[c]++;
                m_entries[e] = p.face;
                m_entryBoxes[e] = p.box;
            });
        }
    });
}

bool SpatialHashTable::cellRange(const Box3& box, Point3i& lo, Point3i& hi) const
{
    if (!hasOrderedBounds(box)) {
        return false;  // a box with a NaN never overlaps a query
    }
    lo = cellOf(box.m_min);
    hi = cellOf(box.m_max);
    // Cells outside the grid are never visited by a query; entering the face
    // under the border cells instead keeps the loops bounded by the grid.
    lo = Point3i{std::max(lo.x, 0), std::max(lo.y, 0), std::max(lo.z, 0)};
    hi = Point3i{std::min(hi.x, m_size.x - 1), std::min(hi.y, m_size.y - 1), std::min(hi.z, m_size.z - 1)};
    lo = Point3i{std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z)};
    return true;
}

void SpatialHashTable::BestDim(long long elems, const bvmesh::Vector3& size, Point3i& cells)
{
    assert(elems > 0);
    assert(size[0] >= 0.0);
    assert(size[1] >= 0.0);
    assert(size[2] >= 0.0);

    const float diagonal = size.length();
    const double eps = static_cast<double>(diagonal) * 0.0001;
    const long long ncell = std::max(elems, 1LL);

    cells = Point3i{1, 1, 1};
    const bool present[3] = {static_cast<double>(size[0]) > eps, static_cast<double>(size[1]) > eps,
                             static_cast<double>(size[2]) > eps};
    const int count = present[0] + present[1] + present[2];
    if (count == 3) {
        const float quotient = static_cast<float>(ncell) / (size.x * size.y * size.z);
        const double k = std::pow(static_cast<double>(quotient), 1.0 / 3.0);
        cells.x = clampCount(static_cast<double>(size.x) * k);
        cells.y = clampCount(static_cast<double>(size.y) * k);
        cells.z = clampCount(static_cast<double>(size.z) * k);
    } else if (count == 2) {
        const int u = present[0] ? 0 : 1;
        const int v = present[2] ? 2 : 1;
        int& cu = u == 0 ? cells.x : cells.y;
        int& cv = v == 2 ? cells.z : cells.y;
        const float n = static_cast<float>(ncell);
        cu = clampCount(std::sqrt(n * size[u] / size[v]));
        cv = clampCount(std::sqrt(n * size[v] / size[u]));
    } else if (count == 1) {
        const int c = static_cast<int>(std::min<long long>(ncell, INT_MAX));
        if (present[0]) {
            cells.x = c;
        } else if (present[1]) {
            cells.y = c;
        } else {
            cells.z = c;
        }
    }
    cells.x = std::max(cells.x, 1);
    cells.y = std::max(cells.y, 1);
    cells.z = std::max(cells.z, 1);
}

int SpatialHashTable::cellOf(float c, int axis) const
{
    const float cell = m_cellSize[static_cast<std::size_t>(axis)];
    if (!(cell > 0.0f)) {
        return 0;  // a flat axis has a single cell
    }
    const float q = (c - m_box.m_min[static_cast<std::size_t>(axis)]) / cell;
    if (q != q) {
        return 0;  // NaN
    }
    // Far outside the grid only the side matters; stay inside the int range.
    // Within it the conversion truncates toward zero.
    constexpr int limit = INT_MAX / 2;
    if (static_cast<double>(q) >= static_cast<double>(limit)) {
        return limit;
    }
    if (static_cast<double>(q) <= -static_cast<double>(limit)) {
        return -limit;
    }
    return static_cast<int>(q);
}

Point3i SpatialHashTable::cellOf(const bvmesh::Vector3& p) const
{
    return Point3i{cellOf(p.x, 0), cellOf(p.y, 1), cellOf(p.z, 2)};
}

void SpatialHashTable::add(Face& face)
{
    Point3i lo;
    Point3i hi;
    if (!cellRange(face.m_box, lo, hi)) {
        return;
    }
    for (int i = lo.x; i <= hi.x; ++i) {
        for (int j = lo.y; j <= hi.y; ++j) {
            for (int k = lo.z; k <= hi.z; ++k) {
                InsertObject(&face, Point3i{i, j, k});
            }
        }
    }
}

void SpatialHashTable::InsertObject(Face* face, const Point3i& cell) { m_cells.emplace(cell, face); }

int SpatialHashTable::getInBox(std::vector<Face>& faces, const Box3& query, std::vector<Face*>& result)
{
    result.clear();
    if (m_cells.empty() && m_entries.empty()) {
        return 0;
    }
    Point3i lo = cellOf(query.m_min);
    Point3i hi = cellOf(query.m_max);
    lo = Point3i{std::max(lo.x, 0), std::max(lo.y, 0), std::max(lo.z, 0)};
    hi = Point3i{std::min(hi.x, m_size.x - 1), std::min(hi.y, m_size.y - 1), std::min(hi.z, m_size.z - 1)};
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) {
        return 0;
    }
    auto take = [&](Face* face) {
        if ((face->m_flags & (Face::FLAG_VISITED | Face::FLAG_QUERIED)) != 0) {
            return;
        }
        if (!face->m_box.overlaps(query)) {
            return;
        }
        result.push_back(face);
        face->setVisited(true);
    };
    const bool laidOut = !m_cellStart.empty();
    for (int i = lo.x; i <= hi.x; ++i) {
        for (int j = lo.y; j <= hi.y; ++j) {
            for (int k = lo.z; k <= hi.z; ++k) {
                if (laidOut) {
                    const std::size_t c = cellIndex(i, j, k);
                    for (uint32_t e = m_cellStart[c]; e < m_cellStart[c + 1]; ++e) {
                        take(m_entries[e]);
                    }
                }
                if (!m_cells.empty()) {
                    const auto range = m_cells.equal_range(Point3i{i, j, k});
                    for (auto it = range.first; it != range.second; ++it) {
                        take(it->second);
                    }
                }
            }
        }
    }
    return static_cast<int>(result.size());
}

}  // namespace bvrepair

namespace bvrepair {

void SpatialHashTable::facesInBox(std::vector<Face>& faces, const Box3& query, const std::vector<unsigned char>& skip,
                                  std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const
{
    collect(faces, query, 0, [&skip](std::size_t index) { return skip[index] != 0; }, stamp, mark, result);
}

void SpatialHashTable::facesInBoxFrom(std::vector<Face>& faces, const Box3& query, std::size_t first,
                                      std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const
{
    collect(faces, query, first, [](std::size_t) { return false; }, stamp, mark, result);
}

template <typename Skip>
void SpatialHashTable::collect(std::vector<Face>& faces, const Box3& query, std::size_t first, Skip skip,
                               std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const
{
    result.clear();
    if (m_cells.empty() && m_entries.empty()) {
        return;
    }
    Point3i lo = cellOf(query.m_min);
    Point3i hi = cellOf(query.m_max);
    lo = Point3i{std::max(lo.x, 0), std::max(lo.y, 0), std::max(lo.z, 0)};
    hi = Point3i{std::min(hi.x, m_size.x - 1), std::min(hi.y, m_size.y - 1), std::min(hi.z, m_size.z - 1)};
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) {
        return;
    }
    Face* const base = faces.data();
    const bool laidOut = !m_cellStart.empty();
    for (int i = lo.x; i <= hi.x; ++i) {
        for (int j = lo.y; j <= hi.y; ++j) {
            for (int k = lo.z; k <= hi.z; ++k) {
                if (laidOut) {
                    const std::size_t c = cellIndex(i, j, k);
                    Face* const* const cellEnd = m_entries.data() + m_cellStart[c + 1];
                    const uint32_t from = static_cast<uint32_t>(
                        std::lower_bound(m_entries.data() + m_cellStart[c], cellEnd, base + first) -
                        m_entries.data());
                    for (uint32_t e = from; e < m_cellStart[c + 1]; ++e) {
                        // The box test reads the table only; most entries fail it.
                        if (!m_entryBoxes[e].overlaps(query)) {
                            continue;
                        }
                        const std::size_t index = static_cast<std::size_t>(m_entries[e] - base);
                        if (skip(index) || stamp[index] == mark) {
                            continue;
                        }
                        stamp[index] = mark;
                        result.push_back(m_entries[e]);
                    }
                }
                if (!m_cells.empty()) {
                    const auto range = m_cells.equal_range(Point3i{i, j, k});
                    for (auto it = range.first; it != range.second; ++it) {
                        const std::size_t index = static_cast<std::size_t>(it->second - base);
                        if (index < first || skip(index) || stamp[index] == mark ||
                            !it->second->m_box.overlaps(query)) {
                            continue;
                        }
                        stamp[index] = mark;
                        result.push_back(it->second);
                    }
                }
            }
        }
    }
}

}  // namespace bvrepair
