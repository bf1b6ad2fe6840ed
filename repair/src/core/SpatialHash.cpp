#include "SpatialHash.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>
#include <functional>
#include <mutex>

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

// A convex polygon of at most a triangle cut by four planes.
struct Polygon {
    double p[10][3];
    int n = 0;
};

// The part of `in` with lo <= coordinate `axis` <= hi.
void clipToSlab(const Polygon& in, int axis, double lo, double hi, Polygon& out)
{
    Polygon half;
    const auto cut = [axis](const Polygon& from, double bound, bool above, Polygon& to) {
        to.n = 0;
        for (int i = 0; i < from.n; ++i) {
            const double* a = from.p[i];
            const double* b = from.p[(i + 1) % from.n];
            const double da = above ? a[axis] - bound : bound - a[axis];
            const double db = above ? b[axis] - bound : bound - b[axis];
            if (da >= 0.0) {
                std::copy(a, a + 3, to.p[to.n++]);
            }
            if ((da >= 0.0) != (db >= 0.0)) {
                const double t = da / (da - db);
                for (int k = 0; k < 3; ++k) {
                    to.p[to.n][k] = a[k] + t * (b[k] - a[k]);
                }
                to.p[to.n][axis] = above ? std::max(to.p[to.n][axis], bound) : std::min(to.p[to.n][axis], bound);
                ++to.n;
            }
        }
    };
    cut(in, lo, true, half);
    cut(half, hi, false, out);
}

// The angle of a point round a hub, seen along an axis through it: the
// point's offset from the hub projected onto the plane across the axis, in
// the plane's frame (u, v). Any point two faces share projects to the same
// angle, so faces whose ranges of angles do not meet share no point away
// from the axis; a face reaching the axis is given the whole circle.
struct HubFrame {
    double h[3];
    double u[3];
    double v[3];
};

void project(const HubFrame& f, const double* p, double& x, double& y)
{
    const double d[3] = {p[0] - f.h[0], p[1] - f.h[1], p[2] - f.h[2]};
    x = d[0] * f.u[0] + d[1] * f.u[1] + d[2] * f.u[2];
    y = d[0] * f.v[0] + d[1] * f.v[1] + d[2] * f.v[2];
}

// The arc [low, low + width] from the first point's angle to the other's
// (the shorter way round; both ways are pi for opposite points, and either
// covers the segment between them). low lies in [-pi, pi].
void arcBetween(double x0, double y0, double x1, double y1, double& low, double& width)
{
    const double a0 = std::atan2(y0, x0);
    const double turn = std::atan2(x0 * y1 - y0 * x1, x0 * x1 + y0 * y1);
    low = turn < 0.0 ? a0 + turn : a0;
    width = std::abs(turn);
    if (low < -M_PI) {
        low += 2.0 * M_PI;
    }
}

// The angles of a face around the hub it stands on: the cone from the hub
// through its two other corners. False when a corner lies on the axis (the
// face's angles are then not bounded by its corners').
bool hubFaceArc(const HubFrame& f, const double (&a)[3], const double (&b)[3], double& low, double& width)
{
    double xa, ya, xb, yb;
    project(f, a, xa, ya);
    project(f, b, xb, yb);
    const double ra = std::sqrt(xa * xa + ya * ya), rb = std::sqrt(xb * xb + yb * yb);
    const double scale = std::max({std::abs(f.h[0]), std::abs(f.h[1]), std::abs(f.h[2]), ra, rb}) + 1e-30;
    const double nearest = std::min(ra, rb);
    if (!(nearest > 1e-9 * scale)) {
        return false;
    }
    arcBetween(xa, ya, xb, yb, low, width);
    // The rounding of the projection moves an angle by a few units in the
    // last place of the ratio of the coordinates to the distance.
    const double pad = 1e-12 * scale / nearest + 1e-12;
    low -= pad;
    width += 2.0 * pad;
    return std::isfinite(low) && std::isfinite(width);
}

// A convex polygon (not on the hub) seen round the hub: its corners
// projected across the axis, the distance within which the triangle tests
// find faces meeting (a pair they find meeting has points this close to
// each other) and the polygon's distance from the axis. False when the
// polygon comes that close to the axis, or holds it.
bool polygonReach(const HubFrame& f, const Polygon& poly, double (&x)[10], double (&y)[10], double& near,
                  double& distance)
{
    double scale = std::max({std::abs(f.h[0]), std::abs(f.h[1]), std::abs(f.h[2])});
    for (int k = 0; k < poly.n; ++k) {
        project(f, poly.p[k], x[k], y[k]);
        scale = std::max({scale, std::abs(x[k]), std::abs(y[k])});
    }
    near = 1e-5 * scale + 1e-30;
    // The distance from the hub's projection (the origin) to the polygon;
    // the squares of float coordinates neither overflow nor vanish in double.
    bool inside = poly.n >= 3;
    bool positive = false, negative = false;
    distance = INFINITY;
    for (int k = 0; k < poly.n; ++k) {
        const int m = (k + 1) % poly.n;
        const double ex = x[m] - x[k], ey = y[m] - y[k];
        const double side = ex * (-y[k]) - ey * (-x[k]);
        positive |= side > 0.0;
        negative |= side < 0.0;
        const double length = ex * ex + ey * ey;
        double t = length > 0.0 ? -(x[k] * ex + y[k] * ey) / length : 0.0;
        t = std::max(0.0, std::min(1.0, t));
        const double dx = x[k] + t * ex, dy = y[k] + t * ey;
        distance = std::min(distance, std::sqrt(dx * dx + dy * dy));
    }
    inside = inside && !(positive && negative);
    return poly.n > 0 && !inside && distance > 4.0 * near;
}

// A point `near` away from one at least `distance` from the origin is
// within asin(near / (distance - near)) of its angle, which this bounds.
double reachPad(double near, double distance) { return 2.0 * near / (distance - near) + 1e-9; }

// The angles of a convex polygon (not on the hub), widened by reachPad to
// cover every point near it. False where polygonReach is, or when the
// widened angles take half a turn.
bool polygonArc(const HubFrame& f, const Polygon& poly, double& low, double& width, double* widened = nullptr)
{
    double x[10] = {}, y[10] = {};
    double near = 0.0, distance = 0.0;
    if (!polygonReach(f, poly, x, y, near, distance)) {
        return false;
    }
    // Away from the origin the polygon lies within half a turn of its first
    // corner: its angles run between those of two of its corners.
    double least = 0.0, most = 0.0;
    for (int k = 1; k < poly.n; ++k) {
        const double turn = std::atan2(x[0] * y[k] - y[0] * x[k], x[0] * x[k] + y[0] * y[k]);
        least = std::min(least, turn);
        most = std::max(most, turn);
    }
    const double pad = reachPad(near, distance);
    if (widened != nullptr) {
        *widened = pad;
    }
    low = std::atan2(y[0], x[0]) + least - pad;
    width = most - least + 2.0 * pad;
    if (low < -M_PI) {
        low += 2.0 * M_PI;
    }
    return std::isfinite(low) && std::isfinite(width) && width < M_PI;
}

// The frame group g of a cell's groups keeps.
template <typename Groups>
HubFrame frameOf(const Groups& hubs, int g)
{
    HubFrame frame;
    std::copy(hubs.frame[g], hubs.frame[g] + 3, frame.h);
    std::copy(hubs.frame[g] + 3, hubs.frame[g] + 6, frame.u);
    std::copy(hubs.frame[g] + 6, hubs.frame[g] + 9, frame.v);
    return frame;
}

// The side of a face opposite one of its corners.
Polygon sideOpposite(const Face& face, int corner)
{
    Polygon side;
    side.n = 2;
    for (int k = 0; k < 2; ++k) {
        const bvmesh::Vector3& c = face.corner((corner + 1 + k) % 3);
        side.p[k][0] = c.x;
        side.p[k][1] = c.y;
        side.p[k][2] = c.z;
    }
    return side;
}

// Box3::overlaps as one condition: all six comparisons are made, so that a
// loop over many boxes, most of which miss, takes one branch per box.
inline bool meets(const Box3& a, const Box3& b)
{
    return (a.m_max.x >= b.m_min.x) & (b.m_max.x >= a.m_min.x) & (a.m_max.y >= b.m_min.y) &
           (b.m_max.y >= a.m_min.y) & (a.m_max.z >= b.m_min.z) & (b.m_max.z >= a.m_min.z);
}

// A candidate's record is read by the caller's tests next: its corners,
// its normal and its positions are fetched as it is found.
inline void fetchRecord(const Face* face)
{
    __builtin_prefetch(face->m_corners);
    __builtin_prefetch(&face->m_normal);
    __builtin_prefetch(&face->m_positions);
}

Polygon polygonOf(const Face& face)
{
    Polygon poly;
    poly.n = 3;
    for (int k = 0; k < 3; ++k) {
        const bvmesh::Vector3& c = face.corner(k);
        poly.p[k][0] = c.x;
        poly.p[k][1] = c.y;
        poly.p[k][2] = c.z;
    }
    return poly;
}

}  // namespace

// Defined ahead of their callers, so that the loops over cells and faces
// inline them.
__attribute__((always_inline)) inline int SpatialHashTable::cellOf(float c, int axis) const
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

__attribute__((always_inline)) inline Point3i SpatialHashTable::cellOf(const bvmesh::Vector3& p) const
{
    return Point3i{cellOf(p.x, 0), cellOf(p.y, 1), cellOf(p.z, 2)};
}

__attribute__((always_inline)) inline bool SpatialHashTable::cellRange(const Box3& box, Point3i& lo, Point3i& hi) const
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

__attribute__((always_inline)) inline void SpatialHashTable::splitRange(const CellSplit& split, const Box3& box, int axis, int& lo, int& hi)
{
    // Truncation of a quotient that grows with the coordinate, clamped:
    // the sub-cell never decreases along the axis, so the ranges of two
    // overlapping boxes meet. A NaN reaches across the whole cell.
    const auto sub = [&](float x, int none) {
        const float q = (x - split.origin[axis]) * split.scale[axis];
        if (q != q) {
            return none;
        }
        if (!(q > 0.0f)) {
            return 0;
        }
        return q >= static_cast<float>(split.cells) ? split.cells - 1 : static_cast<int>(q);
    };
    lo = sub(box.m_min[static_cast<std::size_t>(axis)], 0);
    hi = std::max(lo, sub(box.m_max[static_cast<std::size_t>(axis)], split.cells - 1));
}

template <typename Visit>
void SpatialHashTable::forTriangleCells(const Face& face, Visit visit) const
{
    Point3i lo;
    Point3i hi;
    if (!cellRange(face.m_box, lo, hi)) {
        return;
    }
    if (hi.x - lo.x < kWholeBoxCells && hi.y - lo.y < kWholeBoxCells && hi.z - lo.z < kWholeBoxCells) {
        // A face no longer than a cell or two is entered under every cell
        // of its box with its whole box: cutting it would cost more than
        // the few cells it saves.
        for (int i = lo.x; i <= hi.x; ++i) {
            for (int j = lo.y; j <= hi.y; ++j) {
                for (int k = lo.z; k <= hi.z; ++k) {
                    visit(cellIndex(i, j, k), face.m_box, static_cast<const Polygon*>(nullptr));
                }
            }
        }
        return;
    }
    const Polygon triangle = polygonOf(face);
    // The slab of cell i along an axis, a little wider than the cell so that
    // a face touching a cell's side is entered on both sides; the border
    // cells reach out to everything beyond the grid.
    const auto slab = [this](int axis, int i, double& from, double& to) {
        const double size = m_cellSize[static_cast<std::size_t>(axis)];
        const double origin = m_box.m_min[static_cast<std::size_t>(axis)];
        const double pad = 1e-3 * size;
        const int cells = axis == 0 ? m_size.x : axis == 1 ? m_size.y : m_size.z;
        from = i == 0 ? -INFINITY : origin + size * i - pad;
        to = i == cells - 1 ? INFINITY : origin + size * (i + 1) + pad;
    };
    const auto range = [](const Polygon& poly, int axis, double& low, double& high) {
        low = INFINITY;
        high = -INFINITY;
        for (int v = 0; v < poly.n; ++v) {
            low = std::min(low, poly.p[v][axis]);
            high = std::max(high, poly.p[v][axis]);
        }
    };
    Polygon column;
    Polygon row;
    Polygon piece;
    for (int i = lo.x; i <= hi.x; ++i) {
        double from, to;
        slab(0, i, from, to);
        if (lo.x == hi.x) {
            column = triangle;
        } else {
            clipToSlab(triangle, 0, from, to, column);
        }
        if (column.n == 0) {
            continue;
        }
        double low, high;
        range(column, 1, low, high);
        const int j0 = std::max(lo.y, std::min(hi.y, cellOf(static_cast<float>(low), 1)));
        const int j1 = std::max(j0, std::min(hi.y, cellOf(static_cast<float>(high), 1)));
        for (int j = j0; j <= j1; ++j) {
            slab(1, j, from, to);
            if (j0 == j1) {
                row = column;
            } else {
                clipToSlab(column, 1, from, to, row);
            }
            if (row.n == 0) {
                continue;
            }
            range(row, 2, low, high);
            const int k0 = std::max(lo.z, std::min(hi.z, cellOf(static_cast<float>(low), 2)));
            const int k1 = std::max(k0, std::min(hi.z, cellOf(static_cast<float>(high), 2)));
            for (int k = k0; k <= k1; ++k) {
                // The part of the triangle in this cell, and its box: two
                // faces that meet do so in a cell both enter, where both
                // parts' boxes hold the point they share.
                if (k0 == k1) {
                    piece = row;
                } else {
                    slab(2, k, from, to);
                    clipToSlab(row, 2, from, to, piece);
                    if (piece.n == 0) {
                        continue;
                    }
                }
                double b[3][2];
                for (int axis = 0; axis < 3; ++axis) {
                    range(piece, axis, b[axis][0], b[axis][1]);
                }
                // Widened by a few units in the last place of a float, so
                // that the rounding to floats keeps every point of the part.
                const auto down = [](double x) { return static_cast<float>(x - 4.8e-7 * std::abs(x) - 1e-30); };
                const auto up = [](double x) { return static_cast<float>(x + 4.8e-7 * std::abs(x) + 1e-30); };
                Box3 local;
                local.m_min = bvmesh::Vector3(down(b[0][0]), down(b[1][0]), down(b[2][0]));
                local.m_max = bvmesh::Vector3(up(b[0][1]), up(b[1][1]), up(b[2][1]));
                visit(cellIndex(i, j, k), local, &piece);
            }
        }
    }
}

void SpatialHashTable::Set(std::vector<Face>& faces, const Box3& box)
{
    std::vector<unsigned char> live(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        live[i] = !faces[i].isRemoved();
    }
    Set(faces, box, live);
}

void SpatialHashTable::Set(std::vector<Face>& faces, const Box3& box, const std::vector<unsigned char>& entered)
{
    Set(faces, box, entered, faces.size());
}

void SpatialHashTable::Set(std::vector<Face>& faces, const Box3& box, const std::vector<unsigned char>& entered,
                           std::size_t sizedFor)
{
    m_cells.clear();
    m_cells.max_load_factor(1.0f);
    m_cellStart.clear();
    m_entries.clear();
    m_entryBoxes.clear();
    m_groupOf.clear();
    m_entryReach.clear();
    m_entrySpan.clear();
    m_groups.clear();
    m_splits.clear();
    m_faceEntries.clear();
    m_placeOf.clear();
    m_pairWork = 0.0;
    const long long n = static_cast<long long>(std::max<std::size_t>(1, std::min(sizedFor, faces.size())));
    if (faces.empty()) {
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
    // Each live face is entered under the cells its triangle meets, not
    // every cell of its box: a long sliver lying across its box costs the
    // cells along it only. While the entries are more than a few per face
    // (long faces over a fine grid), the grid is made coarser.
    std::vector<uint32_t> perFace(faces.size(), 0u);
    const double mostEntries = kMostEntriesPerFace * static_cast<double>(n) + kSpareEntries;
    // The counting keeps what it finds, each run within its share of the
    // limit, so that the grid taken needs no second cutting of its faces;
    // a run over its share counts on and is cut again below.
    struct RunEntries {
        std::size_t first = 0;
        bool used = false;  // the run was made: the runs made are the first ones
        bool kept = false;
        std::vector<uint32_t> cells;
        std::vector<Box3> boxes;
    };
    // The grids tried: the first, then each a fifth coarser along every
    // axis (steps of a fifth, not halves: the finest grid within the limit
    // keeps the parts of long faces, and so the faces a query reads, few).
    const auto coarser = [](const Point3i& size) {
        const auto step = [](int cells) { return std::max(1, std::min(cells - 1, cells * 4 / 5)); };
        return Point3i{step(size.x), step(size.y), step(size.z)};
    };
    const auto single = [](const Point3i& size) { return size.x == 1 && size.y == 1 && size.z == 1; };
    std::vector<Point3i> grids{m_size};
    const auto grid = [&](std::size_t k) -> const Point3i& {
        while (grids.size() <= k) {
            grids.push_back(single(grids.back()) ? grids.back() : coarser(grids.back()));
        }
        return grids[k];
    };
    const auto useGrid = [&](const Point3i& size) {
        m_size = size;
        m_cellSize = bvmesh::Vector3(m_dimension.x / static_cast<float>(m_size.x),
                                     m_dimension.y / static_cast<float>(m_size.y),
                                     m_dimension.z / static_cast<float>(m_size.z));
    };
    std::vector<RunEntries> found(workersFor(faces.size()));
    std::vector<double> sampled;  // per grid, the entries its sample foretold (0: not sampled)
    // The entries of all faces on grid k, kept as found, into `into` and
    // `counts`. Unless `whole`, the count stops once the runs together are
    // over the limit: the caller then drops what it holds.
    const auto countAll = [&](std::size_t k, std::vector<RunEntries>& into, std::vector<uint32_t>& counts, bool whole) {
        useGrid(grid(k));
        std::vector<double> perRun(workersFor(faces.size()), 0.0);
        for (RunEntries& r : into) {
            r = RunEntries();
        }
        std::atomic<uint64_t> counted{0};
        std::atomic<bool> over{false};
        forEachRun(faces.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
            RunEntries& keep = into[run];
            keep.first = first;
            keep.used = true;
            keep.kept = true;
            const double share = mostEntries * static_cast<double>(last - first) / static_cast<double>(faces.size());
            // Room for what the sample of this grid found in this run's
            // share, within the run's limit: the lists grow without copying.
            if (k < sampled.size() && sampled[k] > 0.0) {
                const double expected = 1.125 * sampled[k] * static_cast<double>(last - first) /
                                        static_cast<double>(faces.size());
                const std::size_t room = static_cast<std::size_t>(std::min(expected, share)) + 1;
                keep.cells.reserve(room);
                keep.boxes.reserve(room);
            }
            double entries = 0.0;
            uint64_t unreported = 0;
            for (std::size_t f = first; f < last; ++f) {
                uint32_t count = 0;
                if (entered[f]) {
                    forTriangleCells(faces[f], [&](std::size_t c, const Box3& local, const Polygon*) {
                        ++count;
                        if (keep.kept) {
                            keep.cells.push_back(static_cast<uint32_t>(c));
                            keep.boxes.push_back(local);
                        }
                    });
                }
                counts[f] = count;
                entries += count;
                unreported += count;
                if (keep.kept && entries > share) {
                    keep.kept = false;
                    keep.cells = std::vector<uint32_t>();
                    keep.boxes = std::vector<Box3>();
                }
                if (!whole && (f & 1023u) == 1023u) {
                    if (static_cast<double>(counted.fetch_add(unreported) + unreported) > mostEntries) {
                        over = true;
                    }
                    unreported = 0;
                    if (over) {
                        break;
                    }
                }
            }
            perRun[run] = entries;
        });
        if (over) {
            return static_cast<double>(INFINITY);
        }
        double entries = 0.0;
        for (double e : perRun) {
            entries += e;
        }
        return entries;
    };
    // The grid taken is the first of them within the limit. Counting a
    // grid far over it costs as many cuts as it has entries, and long faces
    // shed them only in proportion to the cells' size, so the grids are
    // first judged by every kSampleStride-th face, then counted in full
    // from the judged one: towards finer grids while they keep within the
    // limit, towards coarser ones while they do not.
    const auto countSample = [&](std::size_t k) {
        useGrid(grid(k));
        const std::size_t samples = (faces.size() + kSampleStride - 1) / kSampleStride;
        std::vector<double> perRun(workersFor(samples), 0.0);
        forEachRun(samples, [&](std::size_t run, std::size_t first, std::size_t last) {
            double entries = 0.0;
            for (std::size_t i = first; i < last; ++i) {
                const std::size_t f = i * kSampleStride;
                if (entered[f]) {
                    forTriangleCells(faces[f], [&entries](std::size_t, const Box3&, const Polygon*) { ++entries; });
                }
            }
            perRun[run] = entries;
        });
        double entries = 0.0;
        for (double e : perRun) {
            entries += e;
        }
        entries *= static_cast<double>(kSampleStride);
        if (sampled.size() <= k) {
            sampled.resize(k + 1, 0.0);
        }
        sampled[k] = entries;
        return entries;
    };
    std::size_t judged = 0;
    while (countSample(judged) > mostEntries && !single(grid(judged))) {
        ++judged;
    }
    // Each grid tried is counted aside and taken when within the limit (the
    // single cell, the coarsest grid there is, in any case): what a grid
    // over it found is dropped, and a count over it stops early.
    std::vector<RunEntries> trial(found.size());
    std::vector<uint32_t> trialPerFace(faces.size(), 0u);
    const auto attempt = [&](std::size_t k, bool takeAnyway) {
        const bool fits = countAll(k, trial, trialPerFace, takeAnyway) <= mostEntries;
        if (fits || takeAnyway) {
            found.swap(trial);
            perFace.swap(trialPerFace);
        }
        return fits;
    };
    std::size_t taken = judged;
    if (attempt(judged, single(grid(judged)))) {
        // Finer grids, while within the limit.
        while (taken > 0 && attempt(taken - 1, false)) {
            --taken;
        }
    } else {
        while (!single(grid(taken))) {
            ++taken;
            if (attempt(taken, single(grid(taken)))) {
                break;
            }
        }
    }
    std::vector<RunEntries>().swap(trial);
    std::vector<uint32_t>().swap(trialPerFace);
    useGrid(grid(taken));
    const std::size_t cellCount = static_cast<std::size_t>(m_size.x) * static_cast<std::size_t>(m_size.y) *
                                  static_cast<std::size_t>(m_size.z);
    // The faces' cells side by side in face order, then laid out cell by cell.
    std::vector<std::size_t> offset(faces.size() + 1, 0);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        offset[f + 1] = offset[f] + perFace[f];
    }
    std::vector<uint32_t> cellOfEntry;
    std::vector<Box3> boxOfEntry;
    if (!found.empty() && found[0].used && found[0].kept && found[0].cells.size() == offset.back()) {
        // A single run kept all the entries (the table built on one
        // thread): its lists are the entries in face order as they stand.
        cellOfEntry.swap(found[0].cells);
        boxOfEntry.swap(found[0].boxes);
        found[0] = RunEntries();
    } else {
        cellOfEntry.resize(offset.back());
        boxOfEntry.resize(offset.back());
    }
    for (std::size_t run = 0; run < found.size() && found[run].used; ++run) {
        RunEntries& r = found[run];
        const std::size_t end = run + 1 < found.size() && found[run + 1].used ? found[run + 1].first : faces.size();
        if (r.kept) {
            std::copy(r.cells.begin(), r.cells.end(), cellOfEntry.begin() + static_cast<std::ptrdiff_t>(offset[r.first]));
            std::copy(r.boxes.begin(), r.boxes.end(), boxOfEntry.begin() + static_cast<std::ptrdiff_t>(offset[r.first]));
            r = RunEntries();
            continue;
        }
        forEachRange(end - r.first, [&](std::size_t from, std::size_t to) {
            for (std::size_t f = r.first + from; f < r.first + to; ++f) {
                if (perFace[f] == 0) {
                    continue;
                }
                std::size_t at = offset[f];
                forTriangleCells(faces[f], [&](std::size_t c, const Box3& local, const Polygon*) {
                    cellOfEntry[at] = static_cast<uint32_t>(c);
                    boxOfEntry[at++] = local;
                });
            }
        });
    }
    // Each worker counts and places the entries of its own run of cells,
    // reading the entries in face order: every cell's faces stay in face
    // order.
    m_cellStart.assign(cellCount + 1, 0);
    forEachRange(cellCount, [&](std::size_t first, std::size_t last) {
        for (uint32_t c : cellOfEntry) {
            if (c >= first && c < last) {
                ++m_cellStart[c + 1];
            }
        }
    });
    m_pairWork = 0.0;
    for (std::size_t c = 0; c < cellCount; ++c) {
        m_pairWork += double(m_cellStart[c + 1]) * double(m_cellStart[c + 1]);
        m_cellStart[c + 1] += m_cellStart[c];
    }
    m_entries.resize(m_cellStart.back());
    m_entryBoxes.resize(m_cellStart.back());
    std::vector<uint32_t> sourceOf(m_cellStart.back());  // per slot, its entry in face order
    forEachRange(cellCount, [&](std::size_t first, std::size_t last) {
        std::vector<uint32_t> fill(m_cellStart.begin() + static_cast<std::ptrdiff_t>(first),
                                   m_cellStart.begin() + static_cast<std::ptrdiff_t>(last));
        std::size_t f = 0;
        for (std::size_t e = 0; e < cellOfEntry.size(); ++e) {
            const uint32_t c = cellOfEntry[e];
            if (c < first || c >= last) {
                continue;
            }
            while (offset[f + 1] <= e) {
                ++f;
            }
            const uint32_t at = fill[c - first]++;
            m_entries[at] = &faces[f];
            m_entryBoxes[at] = boxOfEntry[e];
            sourceOf[at] = static_cast<uint32_t>(e);
        }
    });
    // Placed: their room goes back before the crowded cells take theirs.
    std::vector<Box3>().swap(boxOfEntry);
    // The sort direction of every crowded cell, then the span of each
    // face's part in such a cell along it: a long sliver's part in a cell is
    // short, and so is its span, where the whole sliver's would not be.
    struct Direction {
        float d[3] = {0, 0, 0};
    };
    std::vector<Direction> dirOf(cellCount);
    forEachChunk(cellCount, kCellsPerChunk, [&](std::size_t first, std::size_t last) {
        for (std::size_t c = first; c < last; ++c) {
            if (m_cellStart[c + 1] - m_cellStart[c] >= kSweepEntries) {
                sweepDirection(m_cellStart[c], m_cellStart[c + 1], dirOf[c].d);
            }
        }
    });
    std::vector<float> pieceSpan(2 * cellOfEntry.size(), 0.0f);
    const auto directed = [&dirOf](uint32_t c) {
        const float(&d)[3] = dirOf[c].d;
        return d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f;
    };
    forEachChunk(faces.size(), kFacesPerChunk, [&](std::size_t first, std::size_t last) {
        for (std::size_t f = first; f < last; ++f) {
            // Only a face with a part in a directed cell is cut again.
            if (perFace[f] == 0 || std::none_of(cellOfEntry.begin() + static_cast<std::ptrdiff_t>(offset[f]),
                                                cellOfEntry.begin() + static_cast<std::ptrdiff_t>(offset[f + 1]),
                                                directed)) {
                continue;
            }
            std::size_t at = offset[f];
            forTriangleCells(faces[f], [&](std::size_t c, const Box3&, const Polygon* piece) {
                const float(&d)[3] = dirOf[c].d;
                if (d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f) {
                    spanOf(faces[f], piece, d, pieceSpan[2 * at], pieceSpan[2 * at + 1]);
                }
                ++at;
            });
        }
    });
    // Per crowded cell, the vertices many of its faces share (the tip of a
    // fan, the centre of a cap, an edge many faces stand on): the faces of
    // each group are sorted by their angles round it, so that a query face
    // on it reads only those at its own angles. Each group (and the faces
    // on none) is otherwise sorted by the spans of its faces' parts, so
    // that a query reads only the run whose span can overlap its own.
    m_entrySpan.resize(2 * m_entries.size());
    m_groupOf.assign(cellCount, kNoGroups);
    m_entryReach.resize(m_entries.size());
    m_groups.clear();
    std::mutex groupsMutex;
    forEachChunk(cellCount, kCellsPerChunk, [&](std::size_t first, std::size_t last) {
        std::vector<std::pair<float, uint32_t>> order;
        std::vector<Face*> entries;
        std::vector<Box3> boxes;
        std::vector<uint32_t> sources;
        std::vector<uint8_t> group;
        std::vector<float> spans;
        std::vector<float> arcs;
        std::vector<int> corners;
        std::vector<int> ranges;
        for (std::size_t c = first; c < last; ++c) {
            const uint32_t s = m_cellStart[c], e = m_cellStart[c + 1];
            const uint32_t count = e - s;
            if (count == 0) {
                continue;
            }
            if (count < kHubEntries) {
                // Too few faces for hubs or a direction of their own: they
                // stay in face order, spanned by their boxes' x ranges.
                static_assert(kSweepEntries >= kHubEntries, "a cell without hubs has no direction");
                float reach = -INFINITY;
                for (uint32_t t = s; t < e; ++t) {
                    const float high = m_entryBoxes[t].m_max.x;
                    m_entrySpan[2 * t] = m_entryBoxes[t].m_min.x;
                    m_entrySpan[2 * t + 1] = high;
                    reach = high == high ? std::max(reach, high) : INFINITY;
                    m_entryReach[t] = reach;
                }
                continue;
            }
            HubGroups hubs;
            group.assign(count, 0);
            int found = 0;
            while (count >= kHubEntries && found < kMostHubs) {
                // The corner the most faces not yet in a group share, among
                // those of the first few such faces. A corner's faces are
                // counted in one list of those faces' corners, each face's
                // distinct corners once, read in order rather than face by
                // face.
                corners.clear();
                for (uint32_t u = 0; u < count; ++u) {
                    // The faces' records lie apart: fetched ahead.
                    if (u + kFetchAhead < count) {
                        __builtin_prefetch(m_entries[s + u + kFetchAhead]->m_corners);
                    }
                    if (group[u] != 0) {
                        continue;
                    }
                    const int* c = m_entries[s + u]->m_corners;
                    corners.push_back(c[0]);
                    if (c[1] != c[0]) {
                        corners.push_back(c[1]);
                    }
                    if (c[2] != c[0] && c[2] != c[1]) {
                        corners.push_back(c[2]);
                    }
                }
                int best = -1;
                uint32_t bestUses = 0;
                uint32_t sampled = 0;
                for (uint32_t t = 0; t < count && sampled < 8; ++t) {
                    if (group[t] != 0) {
                        continue;
                    }
                    ++sampled;
                    for (int corner : m_entries[s + t]->m_corners) {
                        const uint32_t uses =
                            static_cast<uint32_t>(std::count(corners.begin(), corners.end(), corner));
                        if (uses > bestUses) {
                            bestUses = uses;
                            best = corner;
                        }
                    }
                }
                if (best < 0 || bestUses < kHubEntries / 2 || 8 * bestUses < count) {
                    break;
                }
                hubs.hub[found] = best;
                ++found;
                for (uint32_t u = 0; u < count; ++u) {
                    if (group[u] == 0 && m_entries[s + u]->cornerOf(best) >= 0) {
                        group[u] = static_cast<uint8_t>(found);
                    }
                }
            }
            // The direction the cell's faces are sorted along: x, or in a
            // crowded cell the direction their longest edges least follow,
            // along which slivers lying side by side (a fan's rim, a
            // cylinder's wall) are thinnest and so overlap the fewest.
            const bool directed = count >= kSweepEntries;
            if (directed) {
                std::copy(dirOf[c].d, dirOf[c].d + 3, hubs.dir);
            }
            spans.resize(2 * count);
            for (uint32_t t = 0; t < count; ++t) {
                if (directed) {
                    spans[2 * t] = pieceSpan[2 * sourceOf[s + t]];
                    spans[2 * t + 1] = pieceSpan[2 * sourceOf[s + t] + 1];
                } else {
                    spans[2 * t] = m_entryBoxes[s + t].m_min.x;
                    spans[2 * t + 1] = m_entryBoxes[s + t].m_max.x;
                }
            }
            // In a crowded cell, the faces of each group are sorted by their
            // angles round the group's hub instead, seen along the sum of
            // their normals (the axis of a fan): a face off the hub reads
            // only those whose angles its own meet. Straight spans would not
            // do where the fan's rim curves through the cell.
            for (int g = 0; directed && g < found; ++g) {
                double axis[3] = {0, 0, 0};
                double hub[3] = {0, 0, 0};
                bool placed = false;
                for (uint32_t t = 0; t < count; ++t) {
                    if (group[t] != g + 1) {
                        continue;
                    }
                    const Face& face = *m_entries[s + t];
                    const int at = face.cornerOf(hubs.hub[g]);
                    const bvmesh::Vector3& h = face.corner(at);
                    const bvmesh::Vector3& a = face.corner((at + 1) % 3);
                    const bvmesh::Vector3& b = face.corner((at + 2) % 3);
                    if (!placed) {
                        hub[0] = h.x;
                        hub[1] = h.y;
                        hub[2] = h.z;
                        placed = true;
                    }
                    const double da[3] = {double(a.x) - h.x, double(a.y) - h.y, double(a.z) - h.z};
                    const double db[3] = {double(b.x) - h.x, double(b.y) - h.y, double(b.z) - h.z};
                    const double n[3] = {da[1] * db[2] - da[2] * db[1], da[2] * db[0] - da[0] * db[2],
                                         da[0] * db[1] - da[1] * db[0]};
                    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    if (length > 0.0 && std::isfinite(length)) {
                        for (int k = 0; k < 3; ++k) {
                            axis[k] += n[k] / length;
                        }
                    }
                }
                const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
                if (!(length > 1e-6) || !std::isfinite(length)) {
                    continue;  // no axis: the group keeps its straight spans
                }
                HubFrame frame;
                std::copy(hub, hub + 3, frame.h);
                const double w[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
                // u across the axis, from the coordinate axis it least follows.
                const int k = std::abs(w[0]) <= std::abs(w[1]) && std::abs(w[0]) <= std::abs(w[2]) ? 0
                              : std::abs(w[1]) <= std::abs(w[2])                                    ? 1
                                                                                                    : 2;
                double e[3] = {0, 0, 0};
                e[k] = 1.0;
                double u[3] = {w[1] * e[2] - w[2] * e[1], w[2] * e[0] - w[0] * e[2], w[0] * e[1] - w[1] * e[0]};
                const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                for (double& c : u) {
                    c /= ul;
                }
                std::copy(u, u + 3, frame.u);
                frame.v[0] = w[1] * u[2] - w[2] * u[1];
                frame.v[1] = w[2] * u[0] - w[0] * u[2];
                frame.v[2] = w[0] * u[1] - w[1] * u[0];
                arcs.clear();
                bool bounded = true;
                for (uint32_t t = 0; t < count && bounded; ++t) {
                    if (group[t] != g + 1) {
                        continue;
                    }
                    const Face& face = *m_entries[s + t];
                    const int at = face.cornerOf(hubs.hub[g]);
                    const bvmesh::Vector3& a = face.corner((at + 1) % 3);
                    const bvmesh::Vector3& b = face.corner((at + 2) % 3);
                    const double pa[3] = {a.x, a.y, a.z};
                    const double pb[3] = {b.x, b.y, b.z};
                    double low = 0.0, width = 0.0;
                    bounded = hubFaceArc(frame, pa, pb, low, width);
                    arcs.push_back(static_cast<float>(low));
                    arcs.push_back(static_cast<float>(low + width));
                }
                if (!bounded) {
                    continue;  // a face reaching the axis: the straight spans stay
                }
                // Two faces on the hub share it, and the pair test finds them
                // meeting only where the side of one opposite the hub comes
                // close to the other face; a query face on the hub reads the
                // faces whose angles its own meet, widened by the most any
                // of their sides needs (infinite when a side comes near the
                // axis: the query then reads them all).
                double most = 0.0;
                for (uint32_t t = 0; t < count && std::isfinite(most); ++t) {
                    if (group[t] != g + 1) {
                        continue;
                    }
                    const Face& face = *m_entries[s + t];
                    double x[10], y[10], near = 0.0, distance = 0.0;
                    most = polygonReach(frame, sideOpposite(face, face.cornerOf(hubs.hub[g])), x, y, near, distance)
                               ? std::max(most, reachPad(near, distance))
                               : INFINITY;
                }
                hubs.sidePad[g] = most;
                std::size_t next = 0;
                for (uint32_t t = 0; t < count; ++t) {
                    if (group[t] == g + 1) {
                        // Rounded outward to floats.
                        spans[2 * t] = std::nextafter(arcs[next++], -INFINITY);
                        spans[2 * t + 1] = std::nextafter(arcs[next++], INFINITY);
                    }
                }
                hubs.angular[g] = true;
                std::copy(frame.h, frame.h + 3, hubs.frame[g]);
                std::copy(frame.u, frame.u + 3, hubs.frame[g] + 3);
                std::copy(frame.v, frame.v + 3, hubs.frame[g] + 6);
            }
            // The faces on no hub (a cylinder's wall beside its caps' fans)
            // by their angles round the first fan's hub too, where none of
            // them comes near its axis: any two faces that share a point
            // off the axis share its angle.
            for (int g = 0; g < found; ++g) {
                if (!hubs.angular[g]) {
                    continue;
                }
                const HubFrame frame = frameOf(hubs, g);
                arcs.clear();
                bool bounded = true;
                for (uint32_t t = 0; t < count && bounded; ++t) {
                    if (group[t] == 0) {
                        double low = 0.0, width = 0.0;
                        bounded = polygonArc(frame, polygonOf(*m_entries[s + t]), low, width);
                        arcs.push_back(static_cast<float>(low));
                        arcs.push_back(static_cast<float>(low + width));
                    }
                }
                if (bounded) {
                    std::size_t next = 0;
                    for (uint32_t t = 0; t < count; ++t) {
                        if (group[t] == 0) {
                            spans[2 * t] = std::nextafter(arcs[next++], -INFINITY);
                            spans[2 * t + 1] = std::nextafter(arcs[next++], INFINITY);
                        }
                    }
                    hubs.restFrame = g;
                }
                break;
            }
            // A crowded cell without hubs is read through its split, which
            // keeps its faces in face order: they are not sorted.
            bool splitting = found == 0 && directed &&
                             std::all_of(spans.begin(), spans.end(), [](float x) { return std::isfinite(x); });
            CellSplit split;
            if (splitting) {
                // Faces lie on a surface through the cell, which crosses
                // about cells^2 of its sub-cells.
                split.cells =
                    std::max(2, std::min(kMostSubCells, static_cast<int>(std::sqrt(count / kEntriesPerSubCell))));
                const std::size_t ny = static_cast<std::size_t>(m_size.y), nz = static_cast<std::size_t>(m_size.z);
                const std::size_t index[3] = {c / (ny * nz), (c / nz) % ny, c % nz};
                for (int a = 0; a < 3; ++a) {
                    split.origin[a] = m_box.m_min[static_cast<std::size_t>(a)] +
                                      m_cellSize[static_cast<std::size_t>(a)] * static_cast<float>(index[a]);
                    const float size = m_cellSize[static_cast<std::size_t>(a)];
                    split.scale[a] = size > 0.0f ? static_cast<float>(split.cells) / size : 0.0f;
                }
                // The faces' boxes stay where they are (without hubs the
                // cell keeps its face order), so their ranges are taken now.
                ranges.resize(6 * static_cast<std::size_t>(count));
                std::size_t items = 0;
                for (uint32_t t = s; t < e; ++t) {
                    int* range = &ranges[6 * static_cast<std::size_t>(t - s)];
                    for (int a = 0; a < 3; ++a) {
                        splitRange(split, m_entryBoxes[t], a, range[a], range[3 + a]);
                    }
                    items += static_cast<std::size_t>(range[3] - range[0] + 1) *
                             static_cast<std::size_t>(range[4] - range[1] + 1) *
                             static_cast<std::size_t>(range[5] - range[2] + 1);
                }
                // Faces crossing the cell in every direction (a pile of
                // long faces) would be listed in most sub-cells: then the
                // run's sorted scan, which gives the same faces, is cheaper.
                splitting = items <= kMostSplitItemsPerEntry * static_cast<std::size_t>(count);
            }
            // A cell of few faces keeps them in face order within each
            // group, so that a query passes over the earlier faces unread.
            order.clear();
            for (uint32_t t = 0; t < count; ++t) {
                order.push_back({directed && !splitting ? spans[2 * t] : 0.0f,
                                 (static_cast<uint32_t>(group[t]) << 28) | t});
            }
            if (!splitting) {
                std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
                    if ((x.second >> 28) != (y.second >> 28)) {
                        return (x.second >> 28) < (y.second >> 28);
                    }
                    return x.first < y.first || (x.first == y.first && x.second < y.second);
                });
            }
            entries.assign(m_entries.begin() + s, m_entries.begin() + e);
            boxes.assign(m_entryBoxes.begin() + s, m_entryBoxes.begin() + e);
            sources.assign(sourceOf.begin() + s, sourceOf.begin() + e);
            for (int g = 0; g < kMostHubs; ++g) {
                hubs.start[g] = e;
            }
            uint32_t current = 0;
            float reach = -INFINITY;
            for (uint32_t t = 0; t < count; ++t) {
                const uint32_t from = order[t].second & 0x0FFFFFFFu;
                const uint32_t g = order[t].second >> 28;
                m_entries[s + t] = entries[from];
                m_entryBoxes[s + t] = boxes[from];
                sourceOf[s + t] = sources[from];
                m_entrySpan[2 * (s + t)] = spans[2 * from];
                m_entrySpan[2 * (s + t) + 1] = spans[2 * from + 1];
                if (g != current) {
                    current = g;
                    reach = -INFINITY;
                    hubs.start[g - 1] = s + t;
                }
                // A span with a NaN end reaches everywhere: the entries
                // after it are never passed over.
                const float high = spans[2 * from + 1];
                reach = high == high ? std::max(reach, high) : INFINITY;
                m_entryReach[s + t] = reach;
            }
            if (splitting) {
                const std::size_t n = static_cast<std::size_t>(split.cells);
                split.start.assign(n * n * n + 1, 0);
                // Counted, then placed, each sub-cell's entries in entry
                // order, which is face order here.
                for (int pass = 0; pass < 2; ++pass) {
                    for (uint32_t t = s; t < e; ++t) {
                        const int* lo = &ranges[6 * static_cast<std::size_t>(t - s)];
                        const int* hi = lo + 3;
                        for (int i = lo[0]; i <= hi[0]; ++i) {
                            for (int j = lo[1]; j <= hi[1]; ++j) {
                                for (int k = lo[2]; k <= hi[2]; ++k) {
                                    const std::size_t sub =
                                        (static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)) * n +
                                        static_cast<std::size_t>(k);
                                    if (pass == 0) {
                                        ++split.start[sub + 1];
                                    } else {
                                        split.items[split.start[sub]++] = CellSplit::Item{
                                            m_entrySpan[2 * t], m_entrySpan[2 * t + 1],
                                            static_cast<uint32_t>(m_entries[t] - faces.data()), m_entryBoxes[t]};
                                    }
                                }
                            }
                        }
                    }
                    if (pass == 0) {
                        for (std::size_t sub = 0; sub + 1 < split.start.size(); ++sub) {
                            split.start[sub + 1] += split.start[sub];
                        }
                        split.items.resize(split.start.back());
                    } else {
                        // Each sub-cell's start moved on to the next one's.
                        for (std::size_t sub = split.start.size() - 1; sub > 0; --sub) {
                            split.start[sub] = split.start[sub - 1];
                        }
                        split.start[0] = 0;
                    }
                }
            }
            if (found > 0 || directed) {
                std::lock_guard<std::mutex> lock(groupsMutex);
                if (splitting) {
                    hubs.split = static_cast<uint32_t>(m_splits.size());
                    m_splits.push_back(std::move(split));
                }
                m_groupOf[c] = static_cast<uint32_t>(m_groups.size());
                m_groups.push_back(hubs);
            }
        }
    });
    if (std::any_of(m_groups.begin(), m_groups.end(), [](const HubGroups& hubs) {
            return std::find(hubs.angular, hubs.angular + kMostHubs, true) != hubs.angular + kMostHubs;
        })) {
        m_faceEntries.assign(offset.begin(), offset.end());
        m_placeOf.resize(sourceOf.size());
        forEachRange(sourceOf.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t at = first; at < last; ++at) {
                m_placeOf[sourceOf[at]] = static_cast<uint32_t>(at);
            }
        });
    }
}

void SpatialHashTable::sweepDirection(uint32_t from, uint32_t to, float (&dir)[3]) const
{
    // M sums e e^T over the unit longest edges e; the direction wanted is
    // the eigenvector of M's smallest eigenvalue, the largest of tr(M) - M,
    // found by power iteration.
    double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (uint32_t t = from; t < to; ++t) {
        // The faces' records, then their corners, are fetched ahead.
        if (t + 2 * kFetchAhead < to) {
            __builtin_prefetch(m_entries[t + 2 * kFetchAhead]);
        }
        if (t + kFetchAhead < to) {
            const Face& ahead = *m_entries[t + kFetchAhead];
            for (int k = 0; k < 3; ++k) {
                __builtin_prefetch(&ahead.corner(k));
            }
        }
        const Face& face = *m_entries[t];
        double best[3] = {0, 0, 0};
        double bestLength = -1.0;
        for (int k = 0; k < 3; ++k) {
            const bvmesh::Vector3& a = face.corner(k);
            const bvmesh::Vector3& b = face.corner((k + 1) % 3);
            const double d[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
            const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (length > bestLength) {
                bestLength = length;
                std::copy(d, d + 3, best);
            }
        }
        if (!(bestLength > 0.0) || !std::isfinite(bestLength)) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                m[i][j] += best[i] * best[j] / bestLength;
            }
        }
    }
    const double trace = m[0][0] + m[1][1] + m[2][2];
    double v[3] = {0.57, 0.61, 0.55};
    for (int step = 0; step < 32; ++step) {
        double w[3];
        for (int i = 0; i < 3; ++i) {
            w[i] = trace * v[i] - (m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]);
        }
        const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (!(length > 0.0) || !std::isfinite(length)) {
            v[0] = 1.0;
            v[1] = v[2] = 0.0;
            break;
        }
        for (int i = 0; i < 3; ++i) {
            v[i] = w[i] / length;
        }
    }
    for (int i = 0; i < 3; ++i) {
        dir[i] = static_cast<float>(v[i]);
    }
}

void SpatialHashTable::spanAlong(const Face& face, const float (&dir)[3], float& low, float& high)
{
    // In double, then rounded outward, so that two faces that touch have
    // spans that touch.
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < 3; ++k) {
        const bvmesh::Vector3& p = face.corner(k);
        const double d = double(p.x) * dir[0] + double(p.y) * dir[1] + double(p.z) * dir[2];
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const double pad = 1e-6 * (std::abs(lo) + std::abs(hi)) + 1e-30;
    low = std::nextafter(static_cast<float>(lo - pad), -INFINITY);
    high = std::nextafter(static_cast<float>(hi + pad), INFINITY);
}

template <typename Piece>
void SpatialHashTable::spanOf(const Face& face, const Piece* piece, const float (&dir)[3], float& low, float& high)
{
    if (piece == nullptr) {
        spanAlong(face, dir, low, high);
        return;
    }
    double lo = INFINITY, hi = -INFINITY;
    for (int v = 0; v < piece->n; ++v) {
        const double d = piece->p[v][0] * dir[0] + piece->p[v][1] * dir[1] + piece->p[v][2] * dir[2];
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const double pad = 1e-6 * (std::abs(lo) + std::abs(hi)) + 1e-30;
    low = static_cast<float>(lo - pad);
    high = static_cast<float>(hi + pad);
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
                    for (uint32_t e = m_cellStart[c]; e < m_cellStart[c + 1]; ++e) {
                        // The box test reads the table only; most entries fail it.
                        if (!m_entryBoxes[e].overlaps(query)) {
                            continue;
                        }
                        const std::size_t index = static_cast<std::size_t>(m_entries[e] - base);
                        if (index < first || skip(index) || stamp[index] == mark) {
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

namespace bvrepair {

void SpatialHashTable::facesNearTriangle(std::vector<Face>& faces, const Face& query, std::size_t first,
                                         std::vector<uint32_t>& stamp, uint32_t mark,
                                         std::vector<Face*>& result) const
{
    facesNearTriangleFrom(faces, query, first + 1, false, stamp, mark, result);
}

void SpatialHashTable::facesNearTriangleFrom(std::vector<Face>& faces, const Face& query, std::size_t lowest,
                                             bool readHubs, std::vector<uint32_t>& stamp, uint32_t mark,
                                             std::vector<Face*>& result) const
{
    result.clear();
    if (m_cellStart.empty()) {
        return;
    }
    Face* const base = faces.data();
    const auto take = [&](uint32_t e, const Box3& box) {
        const Face* other = m_entries[e];
        const std::size_t index = static_cast<std::size_t>(other - base);
        if (index < lowest || !m_entryBoxes[e].overlaps(box) || stamp[index] == mark) {
            return;
        }
        stamp[index] = mark;
        result.push_back(m_entries[e]);
        fetchRecord(m_entries[e]);
    };
    // A part sorted by the low end of its spans: only those from the
    // first whose reach (the highest end up to it) meets qlow, up to
    // qhigh, can overlap the query's span.
    const auto scan = [&](uint32_t from, uint32_t to, const Box3& box, float qlow, float qhigh) {
        uint32_t lo = from, hi = to;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (m_entryReach[mid] < qlow) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        for (uint32_t e = lo; e < to && m_entrySpan[2 * e] <= qhigh; ++e) {
            if (m_entrySpan[2 * e + 1] >= qlow) {
                take(e, box);
            }
        }
    };
    // A part in face order: each pair is met from its earlier face, so the
    // faces up to the query's are passed over unread.
    Face* const after = base + lowest;
    const auto scanLater = [&](uint32_t from, uint32_t to, const Box3& box) {
        // From the last face down: a few entries, read without a search.
        for (uint32_t e = to; e > from && m_entries[e - 1] >= after;) {
            --e;
            take(e, box);
        }
    };
    // The query's entries, when it is one of the faces entered, in the
    // order its cells are met below.
    const bool ownEntered = !m_placeOf.empty() && !faces.empty() && std::less_equal<const Face*>()(base, &query) &&
                            std::less<const Face*>()(&query, base + faces.size()) &&
                            faces.size() + 1 == m_faceEntries.size();
    const std::size_t ownFace = ownEntered ? static_cast<std::size_t>(&query - base) : 0;
    std::size_t visits = 0;
    forTriangleCells(query, [&](std::size_t c, const Box3& local, const Polygon* piece) {
        const std::size_t visit = visits++;
        const uint32_t cellEnd = m_cellStart[c + 1];
        // Only a cell of kHubEntries faces or more may have groups: the
        // others are not looked up.
        static_assert(kSweepEntries >= kHubEntries, "a sorted cell has groups");
        if (cellEnd - m_cellStart[c] < kHubEntries || m_groupOf[c] == kNoGroups) {
            // As scanLater, with the loop's bounds and lists in locals that
            // the list it appends to cannot alias.
            Face* const* const entries = m_entries.data();
            const Box3* const boxes = m_entryBoxes.data();
            uint32_t* const marks = stamp.data();
            const uint32_t current = mark;
            const Box3 within = local;
            Face* const later = after;
            for (uint32_t e = cellEnd, from = m_cellStart[c]; e > from && entries[e - 1] >= later;) {
                --e;
                const std::size_t index = static_cast<std::size_t>(entries[e] - base);
                if (meets(boxes[e], within) && marks[index] != current) {
                    marks[index] = current;
                    result.push_back(entries[e]);
                    fetchRecord(entries[e]);
                }
            }
            return;
        }
        const HubGroups& hubs = m_groups[m_groupOf[c]];
        const bool directed = hubs.dir[0] != 0.0f || hubs.dir[1] != 0.0f || hubs.dir[2] != 0.0f;
        float qlow = 0.0f, qhigh = 0.0f;
        if (directed) {
            spanOf(query, piece, hubs.dir, qlow, qhigh);
        }
        if (hubs.split != kNoSplit) {
            // The entries of the sub-cells the query's box meets whose spans
            // meet its span: those the scan of the cell's run would take.
            const CellSplit& split = m_splits[hubs.split];
            int lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                splitRange(split, local, a, lo[a], hi[a]);
            }
            const std::size_t n = static_cast<std::size_t>(split.cells);
            // Held here, where the loop may keep them in registers: the
            // list it appends to could otherwise alias them.
            const std::size_t least = lowest;
            const float low = qlow, high = qhigh;
            const Box3 within = local;
            uint32_t* const marks = stamp.data();
            const uint32_t current = mark;
            for (int i = lo[0]; i <= hi[0]; ++i) {
                for (int j = lo[1]; j <= hi[1]; ++j) {
                    const std::size_t row = (static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)) * n;
                    for (int k = lo[2]; k <= hi[2]; ++k) {
                        const std::size_t sub = row + static_cast<std::size_t>(k);
                        // From the last face down to the query's: the
                        // faces before it are never read.
                        const CellSplit::Item* first = split.items.data() + split.start[sub];
                        for (const CellSplit::Item* item = split.items.data() + split.start[sub + 1];
                             item != first && (item - 1)->face >= least;) {
                            --item;
                            if (((item->low <= high) & (item->high >= low) & meets(item->box, within)) &&
                                marks[item->face] != current) {
                                marks[item->face] = current;
                                result.push_back(base + item->face);
                                fetchRecord(base + item->face);
                            }
                        }
                    }
                }
            }
            return;
        }
        const auto part = [&](uint32_t from, uint32_t to) {
            if (directed) {
                scan(from, to, local, qlow, qhigh);
            } else {
                scanLater(from, to, local);
            }
        };
        // A part sorted by its angles round a hub, read where the query's
        // angles stand and a turn either way (the part's arcs start in
        // [-pi, pi] and end below 3 pi, the query's start in [-pi, pi]
        // and take less than half a turn). A turn that falls below the
        // part's first arc or beyond its reach finds nothing there.
        const auto around = [&](uint32_t from, uint32_t to, double low, double span) {
            if (from >= to) {
                return;
            }
            const float least = m_entrySpan[2 * from], most = m_entryReach[to - 1];
            for (int turn = -1; turn <= 1; ++turn) {
                const double shift = 2.0 * M_PI * turn;
                const float qlow = std::nextafter(static_cast<float>(low + shift), -INFINITY);
                const float qhigh = std::nextafter(static_cast<float>(low + span + shift), INFINITY);
                if (qhigh < least || qlow > most) {
                    continue;
                }
                scan(from, to, local, qlow, qhigh);
            }
        };
        // A part sorted by its angles round the hub of group g, read by the
        // angles of the query's part. Every face of the part is
        // read when the query's part comes near the axis, or when the faces
        // on the hub are read too (the angles then tell nothing of the
        // faces whose queries find this one).
        const auto byAngle = [&](uint32_t from, uint32_t to, int g) {
            double low = 0.0, span = 0.0;
            if (readHubs || !polygonArc(frameOf(hubs, g), piece != nullptr ? *piece : polygonOf(query), low, span)) {
                for (uint32_t e = from; e < to; ++e) {
                    take(e, local);
                }
                return;
            }
            around(from, to, low, span);
        };
        if (hubs.restFrame >= 0) {
            byAngle(m_cellStart[c], hubs.start[0], hubs.restFrame);
        } else {
            part(m_cellStart[c], hubs.start[0]);
        }
        // The faces on a hub the query stands on too: those whose angles
        // round the hub meet the angles of the query's side opposite it,
        // widened by the most the sides of either need. The pair test finds
        // two such faces meeting only where the side of one comes that
        // close to the other face.
        const auto onHub = [&](uint32_t from, uint32_t to, int g, int at) {
            double low = 0.0, span = 0.0, pad = 0.0;
            if (!std::isfinite(hubs.sidePad[g])) {
                for (uint32_t e = from; e < to; ++e) {
                    take(e, local);
                }
                return;
            }
            // The query's own entry here, when the table has it among this
            // group's faces, holds its angles round the hub; its side's
            // widening is at most the group's.
            const std::size_t own = m_faceEntries[ownFace] + visit;
            const uint32_t place = ownEntered && own < m_faceEntries[ownFace + 1] ? m_placeOf[own] : from;
            if (ownEntered && own < m_faceEntries[ownFace + 1] && place >= from && place < to &&
                m_entries[place] == &query) {
                low = m_entrySpan[2 * place];
                span = double(m_entrySpan[2 * place + 1]) - low;
                pad = 0.0;
            } else if (!polygonArc(frameOf(hubs, g), sideOpposite(query, at), low, span, &pad)) {
                for (uint32_t e = from; e < to; ++e) {
                    take(e, local);
                }
                return;
            }
            const double widen = std::max(pad, hubs.sidePad[g]) - pad;
            low -= widen;
            span += 2.0 * widen;
            if (low < -M_PI) {
                low += 2.0 * M_PI;
            }
            if (!(span < M_PI)) {
                for (uint32_t e = from; e < to; ++e) {
                    take(e, local);
                }
                return;
            }
            around(from, to, low, span);
        };
        for (int g = 0; g < kMostHubs && hubs.hub[g] >= 0; ++g) {
            const uint32_t from = hubs.start[g];
            const uint32_t to = g + 1 < kMostHubs ? hubs.start[g + 1] : cellEnd;
            const int at = query.cornerOf(hubs.hub[g]);
            if (hubs.angular[g]) {
                if (at >= 0 && !readHubs) {
                    onHub(from, to, g, at);
                } else {
                    byAngle(from, to, g);
                }
            } else {
                part(from, to);
            }
        }
    });
}

}  // namespace bvrepair
