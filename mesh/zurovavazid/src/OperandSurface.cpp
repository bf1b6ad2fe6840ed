#include "OperandSurface.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/Euler_operations.h>
#include <CGAL/boost/graph/helpers.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <numeric>
#include <unordered_map>

#include "ClosedSurface.h"

namespace zurovavazid {

namespace {

// The operands' points are floats or doubles given exactly, so predicates
// on them are exact with this kernel; only constructed points would not be,
// and none are made here.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Point_2 = Kernel::Point_2;
using Surface = CGAL::Surface_mesh<Point>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Builds the surface of a triangle list face by face. False, with `mesh`
// left in no useful state, when the faces are not consistently oriented or
// do not form a manifold surface (an edge with more than two faces, or a
// vertex whose faces form separate fans); the caller then takes the slow
// way over the soup. Unused points stay as isolated vertices.
template <typename Faces>
bool buildDirectly(const std::vector<Point>& points, const Faces& faces, Surface& mesh)
{
    // A closed surface, the common case, is linked from its paired edges;
    // adding faces one by one looks round both ends of every edge.
    std::vector<uint32_t> twin;
    if (pairEdges(points.size(), faces, twin)) {
        buildPaired(points, faces, twin, mesh);
        return true;
    }
    mesh.clear();
    mesh.reserve(static_cast<Surface::size_type>(points.size()),
                 static_cast<Surface::size_type>(3 * faces.size() / 2 + 3),
                 static_cast<Surface::size_type>(faces.size()));
    for (const Point& p : points) {
        mesh.add_vertex(p);
    }
    std::vector<uint32_t> uses(points.size(), 0);
    for (const auto& f : faces) {
        const Surface::Vertex_index a(static_cast<Surface::size_type>(f[0]));
        const Surface::Vertex_index b(static_cast<Surface::size_type>(f[1]));
        const Surface::Vertex_index c(static_cast<Surface::size_type>(f[2]));
        if (mesh.add_face(a, b, c) == Surface::null_face()) {
            return false;
        }
        ++uses[f[0]];
        ++uses[f[1]];
        ++uses[f[2]];
    }
    // A vertex whose faces form two fans has fewer faces round its one
    // ring than it is used by.
    for (auto v : mesh.vertices()) {
        if (uses[v.idx()] == 0) {
            continue;
        }
        uint32_t around = 0;
        for (auto f : CGAL::faces_around_target(mesh.halfedge(v), mesh)) {
            if (f != Surface::null_face()) {
                ++around;
            }
        }
        if (around != uses[v.idx()]) {
            return false;
        }
    }
    return true;
}

using Triangle = std::array<uint32_t, 3>;

// Whether two faces of one surface meet other than in the points and the
// edge they share, decided with exact predicates; the same rules as the
// solver's own self-intersection test, with a shortcut for the common case
// of neighbours that share one corner and lie on one side of each other.
bool facesIntersect(const std::vector<Point>& p, const Triangle& a, const Triangle& b)
{
    int sharedA[3];
    int sharedB[3];
    int shared = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (a[i] == b[j]) {
                sharedA[shared] = i;
                sharedB[shared] = j;
                ++shared;
            }
        }
    }
    if (shared == 3) {
        return true;  // the same face twice
    }
    if (shared == 2) {
        // They overlap when the four points lie in one plane and both third
        // points are on the same side of the shared edge.
        const Point& u = p[a[sharedA[0]]];
        const Point& v = p[a[sharedA[1]]];
        const Point& third = p[a[3 - sharedA[0] - sharedA[1]]];
        const Point& other = p[b[3 - sharedB[0] - sharedB[1]]];
        return CGAL::coplanar(u, v, third, other) && CGAL::coplanar_orientation(u, v, third, other) == CGAL::POSITIVE;
    }
    const Kernel::Triangle_3 ta(p[a[0]], p[a[1]], p[a[2]]);
    const Kernel::Triangle_3 tb(p[b[0]], p[b[1]], p[b[2]]);
    if (shared == 1) {
        const int i = sharedA[0];
        const int j = sharedB[0];
        const Point& b1 = p[b[(j + 1) % 3]];
        const Point& b2 = p[b[(j + 2) % 3]];
        // The other face's far corners strictly on one side of this face's
        // plane: it meets that plane in the shared corner alone, which the
        // far edge of this face does not contain.
        const CGAL::Orientation o1 = CGAL::orientation(p[a[0]], p[a[1]], p[a[2]], b1);
        if (o1 != CGAL::COPLANAR && o1 == CGAL::orientation(p[a[0]], p[a[1]], p[a[2]], b2)) {
            return false;
        }
        const Kernel::Segment_3 farA(p[a[(i + 1) % 3]], p[a[(i + 2) % 3]]);
        const Kernel::Segment_3 farB(b1, b2);
        return CGAL::do_intersect(ta, farB) || CGAL::do_intersect(tb, farA);
    }
    return CGAL::do_intersect(ta, tb);
}

// The faces of a surface as point-index triangles, in face order.
void trianglesOf(const Surface& mesh, std::vector<Point>& points, std::vector<Triangle>& triangles)
{
    points.assign(mesh.num_vertices(), Point());
    for (auto v : mesh.vertices()) {
        points[v.idx()] = mesh.point(v);
    }
    triangles.clear();
    triangles.reserve(mesh.number_of_faces());
    for (auto f : mesh.faces()) {
        const auto h = mesh.halfedge(f);
        triangles.push_back({static_cast<uint32_t>(mesh.source(h).idx()), static_cast<uint32_t>(mesh.target(h).idx()),
                             static_cast<uint32_t>(mesh.target(mesh.next(h)).idx())});
    }
}

bool isDegenerate(const std::vector<Point>& p, const Triangle& t)
{
    return CGAL::collinear(p[t[0]], p[t[1]], p[t[2]]);
}

// A point met by at least this many faces is looked at as a whole: all its
// faces meet in it, so a search by place alone pairs every face with every
// other there.
constexpr size_t kCrowded = 32;

// Whether the faces round point v, given in `star`, form one fan that winds
// once round an axis with every face turning the same way about it. Then
// each face covers its own wedge of directions from v, the wedges of two
// faces share a side only where the faces share an edge, and no two faces
// of the fan meet other than in v and the edges they share. The axis is the
// faces' summed normal; the turning of each face about it is decided with
// exact predicates, for the axis as rounded.
bool fanIsSimple(const std::vector<Point>& p, const std::vector<Triangle>& triangles, uint32_t v,
                 const uint32_t* star, size_t count)
{
    std::unordered_map<uint32_t, uint32_t> after;  // corner after v -> the one after that
    after.reserve(count);
    double sum[3] = {0.0, 0.0, 0.0};
    double reach = 0.0;
    const Point& c = p[v];
    std::vector<std::pair<uint32_t, uint32_t>> wedges;
    wedges.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Triangle& t = triangles[star[i]];
        const int k = t[0] == v ? 0 : (t[1] == v ? 1 : 2);
        const uint32_t a = t[(k + 1) % 3], b = t[(k + 2) % 3];
        if (t[k] != v || a == v || b == v || !after.emplace(a, b).second) {
            return false;
        }
        wedges.emplace_back(a, b);
        const double ax = p[a].x() - c.x(), ay = p[a].y() - c.y(), az = p[a].z() - c.z();
        const double bx = p[b].x() - c.x(), by = p[b].y() - c.y(), bz = p[b].z() - c.z();
        sum[0] += ay * bz - az * by;
        sum[1] += az * bx - ax * bz;
        sum[2] += ax * by - ay * bx;
        reach = std::max(reach, std::sqrt(ax * ax + ay * ay + az * az));
    }
    // One fan: following the faces round v from the first of them (any,
    // when they close round v) reaches all of them. Where only some of a
    // point's faces are given, they may form an open fan.
    std::unordered_map<uint32_t, bool> isAfter;
    isAfter.reserve(count);
    for (const auto& w : wedges) {
        isAfter[w.second] = true;
    }
    uint32_t from = wedges.front().first;
    bool closed = true;
    for (const auto& w : wedges) {
        if (!isAfter.count(w.first)) {
            from = w.first;
            closed = false;
            break;
        }
    }
    size_t walked = 0;
    uint32_t at = from;
    while (walked <= count) {
        const auto it = after.find(at);
        if (it == after.end()) {
            break;
        }
        at = it->second;
        ++walked;
        if (at == from) {
            break;
        }
    }
    if (walked != count || (closed && at != from)) {
        return false;
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (!(length > 0.0) || !(reach > 0.0)) {
        return false;
    }
    const double m[3] = {sum[0] / length, sum[1] / length, sum[2] / length};
    const Point q(c.x() + m[0] * reach, c.y() + m[1] * reach, c.z() + m[2] * reach);
    const double axis[3] = {q.x() - c.x(), q.y() - c.y(), q.z() - c.z()};
    double turned = 0.0;
    for (const auto& w : wedges) {
        if (CGAL::orientation(c, q, p[w.first], p[w.second]) != CGAL::POSITIVE) {
            return false;
        }
        // The wedge's angle about the axis, in (0, pi) by the test above.
        double d[2][3];
        for (int e = 0; e < 2; ++e) {
            const Point& x = p[e == 0 ? w.first : w.second];
            const double r[3] = {x.x() - c.x(), x.y() - c.y(), x.z() - c.z()};
            const double along = (r[0] * axis[0] + r[1] * axis[1] + r[2] * axis[2]) /
                                 (axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            for (int k = 0; k < 3; ++k) {
                d[e][k] = r[k] - along * axis[k];
            }
        }
        const double cross = axis[0] * (d[0][1] * d[1][2] - d[0][2] * d[1][1]) +
                             axis[1] * (d[0][2] * d[1][0] - d[0][0] * d[1][2]) +
                             axis[2] * (d[0][0] * d[1][1] - d[0][1] * d[1][0]);
        const double dot = d[0][0] * d[1][0] + d[0][1] * d[1][1] + d[0][2] * d[1][2];
        turned += std::atan2(cross, dot * std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]));
    }
    // Once round, not twice or more: the angles are each far from their
    // rounding, and whole turns lie 2 pi apart. An open fan must stay short
    // of a whole turn, its ends clear of each other.
    return closed ? std::fabs(turned - 2.0 * M_PI) < M_PI : turned < 2.0 * M_PI - 1e-6;
}

// The search for pairs of faces that may meet. Box filters fail on long
// slivers: the box of a radial sliver covers much of its disc, so the boxes
// of a fan cap, a drilled cap or a wall of tall faces all overlap each other
// and every pair comes up. Two things keep the search near linear instead.
//
// First, faces are gathered into groups whose members are known not to meet
// each other other than in what they share, settled by the topology and
// orientation of the group as a whole, so no pair inside a group is tested:
// the fan round a crowded point (above), and the patch: an edge-connected
// set of faces that all turn the same way seen along one axis. Such a patch
// is a height field over the plane across that axis when its outline there
// is a set of simple, disjoint loops of which exactly one runs anticlockwise
// (its outer edge): the number of faces over a point of the plane is the
// sum of the loops' winding numbers round it, at most one. A cap and all
// the slivers a cut leaves on it are one patch, a cylinder's wall is four.
//
// Second, the faces are listed in the cells of an octree that their
// triangles actually meet, and a cell is split only while it holds faces of
// two groups; so cells get small only near where groups meet (along the
// patches' outlines) and a long face is listed in few cells.

// The cells of the octree: a face is listed in a cell when its triangle,
// clipped to the cell grown by a margin, leaves something.
struct Cell {
    double lo[3];
    double hi[3];
};

// A triangle clipped to a cell and cut at its halving planes has at most
// this many corners.
constexpr int kPieceCorners = 16;
using Piece = double[kPieceCorners][3];

// The part of a polygon on one side of the plane q[d] = bound: below it
// when `upper` (the plane bounds it from above), else above it.
int clipSide(const double (*in)[3], int count, int d, bool upper, double bound, Piece& out)
{
    // Most pieces lie wholly on one side (a face is far smaller than most
    // cells it is tested against): those are answered without the loop
    // below, which would keep all the corners as they are or none.
    int inside = 0;
    for (int i = 0; i < count; ++i) {
        inside += (upper ? in[i][d] <= bound : in[i][d] >= bound) ? 1 : 0;
    }
    if (inside == 0) {
        return 0;
    }
    if (inside == count) {
        std::copy(&in[0][0], &in[0][0] + 3 * count, &out[0][0]);
        return count;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const double* s = in[i];
        const double* e = in[(i + 1) % count];
        const bool sIn = upper ? s[d] <= bound : s[d] >= bound;
        const bool eIn = upper ? e[d] <= bound : e[d] >= bound;
        if (sIn && kept < kPieceCorners) {
            std::copy(s, s + 3, out[kept++]);
        }
        if (sIn != eIn && kept < kPieceCorners) {
            const double t = (bound - s[d]) / (e[d] - s[d]);
            for (int k = 0; k < 3; ++k) {
                out[kept][k] = k == d ? bound : s[k] + t * (e[k] - s[k]);
            }
            ++kept;
        }
    }
    return kept;
}

// The triangle a, b, c (two of whose corners may coincide: a segment)
// clipped to the cell grown by `margin`: the number of corners left in
// `out`. A side that every corner lies within leaves the piece as it is.
int clipToCell(const Point& a, const Point& b, const Point& c, const Cell& cell, double margin, Piece& out)
{
    const Point* corners[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        for (int d = 0; d < 3; ++d) {
            out[i][d] = (*corners[i])[d];
        }
    }
    int count = 3;
    Piece scratch;
    for (int side = 0; side < 6 && count > 0; ++side) {
        const int d = side / 2;
        const bool upper = side % 2 == 1;
        const double bound = upper ? cell.hi[d] + margin : cell.lo[d] - margin;
        bool within = true;
        for (int i = 0; i < count && within; ++i) {
            within = upper ? out[i][d] <= bound : out[i][d] >= bound;
        }
        if (within) {
            continue;
        }
        count = clipSide(out, count, d, upper, bound, scratch);
        std::copy(&scratch[0][0], &scratch[0][0] + 3 * count, &out[0][0]);
    }
    return count;
}

// A face's piece in a cell (the face clipped to the cell grown by the
// margin) cut at the cell's halving planes, each part grown by `margin`
// across them so that rounding in the clipping never loses a child the
// face touches: calls part(child, corners, count) for every child the
// piece meets (bit d of the child is set when it lies on the upper side of
// axis d). The part in a child is the face clipped to that child grown by
// the margin, so that it can be cut again there. Only the children in
// `wanted` are cut out.
template <typename Part>
void cutAtHalves(const double (*piece)[3], int count, const double* mid, const bool* split, double margin,
                 unsigned wanted, Part& part, int axis = 0, int bits = 0)
{
    while (axis < 3 && !split[axis]) {
        ++axis;
    }
    if (axis == 3) {
        part(bits, piece, count);
        return;
    }
    // The children still reachable on each side: those whose bits below
    // this axis are `bits`.
    const unsigned prefix = (1u << axis) - 1;
    bool wantLower = false;
    bool wantUpper = false;
    for (int child = 0; child < 8; ++child) {
        if (((wanted >> child) & 1) && (unsigned(child) & prefix) == unsigned(bits)) {
            ((child >> axis) & 1 ? wantUpper : wantLower) = true;
        }
    }
    // Most pieces lie wholly on one side of a plane (a face is far smaller
    // than most cells it is listed in) and go on as they are.
    double low = piece[0][axis];
    double high = low;
    for (int i = 1; i < count; ++i) {
        low = std::min(low, piece[i][axis]);
        high = std::max(high, piece[i][axis]);
    }
    const double below = mid[axis] + margin;
    const double above = mid[axis] - margin;
    Piece cut;
    if (wantLower && low <= below) {
        if (high <= below) {
            cutAtHalves(piece, count, mid, split, margin, wanted, part, axis + 1, bits);
        } else {
            const int kept = clipSide(piece, count, axis, true, below, cut);
            if (kept > 0) {
                cutAtHalves(cut, kept, mid, split, margin, wanted, part, axis + 1, bits);
            }
        }
    }
    if (wantUpper && high >= above) {
        if (low >= above) {
            cutAtHalves(piece, count, mid, split, margin, wanted, part, axis + 1, bits | (1 << axis));
        } else {
            const int kept = clipSide(piece, count, axis, false, above, cut);
            if (kept > 0) {
                cutAtHalves(cut, kept, mid, split, margin, wanted, part, axis + 1, bits | (1 << axis));
            }
        }
    }
}

// Where a face's piece in a cell is kept: its first coordinate in a pool
// and its number of corners.
struct PieceAt {
    uint32_t at;
    uint32_t count;
};

// A cell holding at most this many faces is not split further.
constexpr size_t kCellFaces = 8;
// Nor one this many halvings below the whole extent: faces of several
// groups crowding one point are compared there as they are.
constexpr int kCellDepth = 32;

// The pairs of a sorted list whose two members differ in `key`: what a
// search pairing across groups has to look at.
template <typename Items, typename Key>
uint64_t pairsAcross(const Items& sorted, Key key)
{
    uint64_t across = 0;
    uint64_t before = 0;
    for (size_t i = 0; i < sorted.size();) {
        size_t end = i + 1;
        while (end < sorted.size() && key(sorted[end]) == key(sorted[i])) {
            ++end;
        }
        across += before * (end - i);
        before += end - i;
        i = end;
    }
    return across;
}

class PairSet;
class MeetMemo;

// What the octree search works on: every face's group (faces of one group
// are never paired), and the faces a pair must include (all when empty).
struct CellSearch {
    const std::vector<Point>* points;
    const std::vector<Triangle>* triangles;
    const std::vector<uint32_t>* group;
    const std::vector<bool>* focus;
    double margin;
    // Pairs of faces sharing a point are left out: they are settled round
    // that point (forFacesSharingPoints), where a fan is seen as a whole.
    bool apartOnly;
    PairSet* handed;
    // When given, whether two faces meet, asked of the pairs of a cell
    // before it is split: a cell none of whose pairs not yet handed on
    // meet holds none of the pairs sought, and its cells are not searched.
    // The pairs that do meet come in the same order as without it.
    MeetMemo* meets;
    // When given, a pair sought has a face flagged here: cells without one
    // are not searched.
    const std::vector<bool>* sought;
    // One level's lists, kept from cell to cell so that the search does
    // not allocate per cell: what each face meets of the cell's children,
    // and the faces of the child being searched. A face is cut from its piece in the cell, which its parent cell
    // kept, rather than clipped again from the whole face: a long face
    // crosses many cells, and clipping it to each from its far corners
    // cost most of the search. The pieces of all children are kept while
    // the children are searched.
    struct Level {
        std::vector<uint8_t> met;
        std::vector<uint32_t> inChild;
        std::vector<double> pool;            // the children's pieces' corners
        std::vector<PieceAt> parts;          // face i's piece in child k at 8 i + k
        std::vector<PieceAt> inChildPieces;  // of the faces of the child searched
        std::vector<uint8_t> reach;          // the children each piece's extent reaches
        std::vector<uint32_t> runEnd;        // the end of each face's run of one group
    };
    std::vector<Level>* levels;
    // Where the search is shared among threads: the cells at the depth of
    // the tasks are listed in `tasks` instead of being searched, and every
    // thread stops once one has found what it looks for.
    struct Task {
        Cell cell;
        std::vector<uint32_t> faces;
        size_t slot;  // its number in the order the search set it aside, from 1
        size_t mark;  // how many pairs the search above had found before it
    };
    std::vector<Task>* tasks;
    std::atomic<bool>* stop;
    // Where the pairs are collected in the search's order: those found
    // above the tasks' depth, so that each task knows its place among them.
    const std::vector<std::pair<uint32_t, uint32_t>>* foundAbove;
    // Handed to visit with each pair: 0 above the tasks' depth, else the
    // slot of the task searched.
    size_t slot;
};

// The depth whose cells are shared among threads: its 64 cells or so are
// enough to keep a few threads busy.
constexpr int kTaskDepth = 2;

struct StopSearch {};

// The pairs already handed on, so that a pair met in many cells (faces
// running side by side along a line, as slivers fanning to a corner do) is
// handed on once: open addressing on the pair's two faces.
class PairSet {
public:
    // Whether the pair was not in the set; it is afterwards.
    bool insert(uint32_t x, uint32_t y)
    {
        if (2 * (m_count + 1) > m_slots.size()) {
            grow();
        }
        const uint64_t key = (uint64_t(x) << 32) | y;
        size_t at = slotOf(key);
        while (m_slots[at] != kEmpty) {
            if (m_slots[at] == key) {
                return false;
            }
            at = (at + 1) & (m_slots.size() - 1);
        }
        m_slots[at] = key;
        ++m_count;
        return true;
    }

    bool contains(uint32_t x, uint32_t y) const
    {
        if (m_slots.empty()) {
            return false;
        }
        const uint64_t key = (uint64_t(x) << 32) | y;
        for (size_t at = slotOf(key); m_slots[at] != kEmpty; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at] == key) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    size_t slotOf(uint64_t key) const
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return size_t(key) & (m_slots.size() - 1);
    }
    void grow()
    {
        std::vector<uint64_t> old(std::max<size_t>(1024, 2 * m_slots.size()), kEmpty);
        old.swap(m_slots);
        for (uint64_t key : old) {
            if (key != kEmpty) {
                size_t at = slotOf(key);
                while (m_slots[at] != kEmpty) {
                    at = (at + 1) & (m_slots.size() - 1);
                }
                m_slots[at] = key;
            }
        }
    }
    std::vector<uint64_t> m_slots;
    size_t m_count = 0;
};

using PairTest = std::function<bool(uint32_t, uint32_t)>;

// Whether two faces meet, each pair decided once: faces running side by
// side are listed together in many cells, and each of them asks.
class MeetMemo {
public:
    explicit MeetMemo(const PairTest& meets) : m_meets(meets) {}

    bool operator()(uint32_t x, uint32_t y)
    {
        if (!m_asked.insert(x, y)) {
            return m_meeting.contains(x, y);
        }
        const bool answer = m_meets(x, y);
        if (answer) {
            m_meeting.insert(x, y);
        }
        return answer;
    }

private:
    const PairTest& m_meets;
    PairSet m_asked;
    PairSet m_meeting;
};

// Whether two faces name a common point.
bool sharePoint(const Triangle& a, const Triangle& b)
{
    for (uint32_t u : a) {
        if (u == b[0] || u == b[1] || u == b[2]) {
            return true;
        }
    }
    return false;
}

// Pairs the faces of a cell that lie in different groups, each with a
// flagged face.

template <typename Visit>
void pairsInCell(const CellSearch& s, std::vector<uint32_t>& faces, Visit& visit)
{
    const std::vector<uint32_t>& group = *s.group;
    const std::vector<Triangle>& t = *s.triangles;
    const std::vector<bool>& focus = *s.focus;
    size_t runEnd = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (i >= runEnd) {
            runEnd = i + 1;
            while (runEnd < faces.size() && group[faces[runEnd]] == group[faces[i]]) {
                ++runEnd;
            }
        }
        const uint32_t x = faces[i];
        for (size_t j = runEnd; j < faces.size(); ++j) {
            const uint32_t y = faces[j];
            if ((focus.empty() || focus[x] || focus[y]) && !(s.apartOnly && sharePoint(t[x], t[y])) &&
                s.handed->insert(std::min(x, y), std::max(x, y)) &&
                visit(std::min(x, y), std::max(x, y), s.slot)) {
                if (s.stop) {
                    *s.stop = true;
                }
                throw StopSearch();
            }
        }
    }
}

// The runs of faces of one group in a cell's list (which comes in order of
// group): the end of the run of each face.
void groupRuns(const std::vector<uint32_t>& group, const std::vector<uint32_t>& faces, std::vector<uint32_t>& runEnd)
{
    runEnd.resize(faces.size());
    for (size_t i = 0; i < faces.size();) {
        size_t end = i + 1;
        while (end < faces.size() && group[faces[end]] == group[faces[i]]) {
            ++end;
        }
        std::fill(runEnd.begin() + long(i), runEnd.begin() + long(end), uint32_t(end));
        i = end;
    }
}

// The pairs across groups of a cell that holdsSoughtPair looks at: those
// with a face sought, when the search is told which are (each face's run
// in `runEnd`, its start found from the run before); else all, `across`.
uint64_t pairsToAsk(const CellSearch& s, const std::vector<uint32_t>& faces, const std::vector<uint32_t>& runEnd,
                    uint64_t across)
{
    if (!s.sought) {
        return across;
    }
    uint64_t pairs = 0;
    uint32_t runStart = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (i > 0 && runEnd[i] != runEnd[i - 1]) {
            runStart = uint32_t(i);
        }
        if ((*s.sought)[faces[i]]) {
            pairs += faces.size() - (runEnd[i] - runStart);
        }
    }
    return pairs;
}

// Whether a pair that pairsInCell would hand on here meets and has not been
// handed on yet: without one, no cell below hands on a pair sought, since
// their faces are among these. Where the search is told which faces the
// pairs sought have, only the pairs with one of those are looked at.
bool holdsSoughtPair(const CellSearch& s, const std::vector<uint32_t>& faces, const std::vector<uint32_t>& runEnd)
{
    const std::vector<Triangle>& t = *s.triangles;
    const std::vector<bool>& focus = *s.focus;
    auto asks = [&](uint32_t x, uint32_t y) {
        return (focus.empty() || focus[x] || focus[y]) && !(s.apartOnly && sharePoint(t[x], t[y])) &&
               !s.handed->contains(std::min(x, y), std::max(x, y)) && (*s.meets)(std::min(x, y), std::max(x, y));
    };
    if (s.sought) {
        uint32_t runStart = 0;
        for (size_t i = 0; i < faces.size(); ++i) {
            if (i > 0 && runEnd[i] != runEnd[i - 1]) {
                runStart = uint32_t(i);
            }
            const uint32_t x = faces[i];
            if (!(*s.sought)[x]) {
                continue;
            }
            for (size_t j = 0; j < faces.size(); ++j) {
                if ((j < runStart || j >= runEnd[i]) && asks(x, faces[j])) {
                    return true;
                }
            }
        }
        return false;
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        for (size_t j = runEnd[i]; j < faces.size(); ++j) {
            if (asks(faces[i], faces[j])) {
                return true;
            }
        }
    }
    return false;
}

// A cell is asked whether it holds a pair sought (holdsSoughtPair) when the
// pairs to look at are at most this many per face: asking costs a look at
// each of them, searching its cells about as much per face and level.
constexpr size_t kAskedPairsPerFace = 8;

// `pieces` are the faces' pieces in the cell, in `pool`, when the parent
// kept them (else each face is clipped to the cell here).
template <typename Visit>
void searchCell(const CellSearch& s, const Cell& cell, std::vector<uint32_t>& faces, const std::vector<double>* pool,
                const PieceAt* pieces, int depth, Visit& visit)
{
    const std::vector<uint32_t>& group = *s.group;
    const std::vector<bool>& focus = *s.focus;
    if (s.stop && *s.stop) {
        throw StopSearch();
    }
    if (s.sought && std::none_of(faces.begin(), faces.end(), [&](uint32_t f) { return (*s.sought)[f]; })) {
        return;
    }
    if (s.tasks && depth == kTaskDepth) {
        s.tasks->push_back({cell, faces, s.tasks->size() + 1, s.foundAbove ? s.foundAbove->size() : 0});
        return;
    }
    bool mixed = false;
    bool flagged = focus.empty();
    for (uint32_t f : faces) {
        mixed = mixed || group[f] != group[faces.front()];
        flagged = flagged || focus[f];
    }
    if (!mixed || !flagged) {
        return;  // no pair here is wanted
    }
    if (s.apartOnly) {
        // Faces that all pass through one point (a cell at the apex of a
        // fine cone or the centre of a fan) pair only across it; no cell
        // below parts them, however small.
        const Triangle& head = (*s.triangles)[faces.front()];
        for (uint32_t v : head) {
            bool all = true;
            for (size_t i = 1; i < faces.size() && all; ++i) {
                const Triangle& other = (*s.triangles)[faces[i]];
                all = other[0] == v || other[1] == v || other[2] == v;
            }
            if (all) {
                return;
            }
        }
    }
    // The pairs across groups here. Where they are no more than the faces'
    // listings in the cells below would be (a few faces of other groups
    // among many of one, as round a point where a fan meets a patch), they
    // are taken here. The faces come in order of group, then index (the
    // whole list is sorted once and each child keeps its parent's order).
    const uint64_t across = pairsAcross(faces, [&](uint32_t f) { return group[f]; });
    if (faces.size() <= kCellFaces || depth >= kCellDepth || across <= 2 * faces.size()) {
        pairsInCell(s, faces, visit);
        return;
    }
    if (s.meets) {
        std::vector<uint32_t>& runEnd = (*s.levels)[depth].runEnd;
        groupRuns(group, faces, runEnd);
        if (pairsToAsk(s, faces, runEnd, across) <= kAskedPairsPerFace * faces.size() &&
            !holdsSoughtPair(s, faces, runEnd)) {
            return;
        }
    }
    // Halved along every axis the cell has extent in.
    double mid[3];
    bool split[3];
    for (int d = 0; d < 3; ++d) {
        mid[d] = 0.5 * (cell.lo[d] + cell.hi[d]);
        split[d] = mid[d] > cell.lo[d] && mid[d] < cell.hi[d];
    }
    const auto& p = *s.points;
    const auto& t = *s.triangles;
    CellSearch::Level& level = (*s.levels)[depth];
    std::vector<uint8_t>& met = level.met;
    met.assign(faces.size(), 0);
    // The children's pieces are kept below the first two levels, whose
    // cells hold about all faces: kept there they would take memory in
    // proportion to all faces' listings.
    const bool keep = depth >= 2;
    if (keep) {
        level.pool.clear();
        level.parts.resize(8 * faces.size());
    }
    // A child is cut out only where the ranges of the pieces that may
    // meet it (the children each piece's extent reaches) hold faces of two
    // groups, one of them flagged, and a face sought when some are: the
    // others hold no wanted pair.
    Piece own;
    auto pieceOf = [&](size_t i, int& count) -> const double(*)[3] {
        if (pool) {
            count = int(pieces[i].count);
            return reinterpret_cast<const double(*)[3]>(pool->data() + pieces[i].at);
        }
        const Triangle& tri = t[faces[i]];
        count = clipToCell(p[tri[0]], p[tri[1]], p[tri[2]], cell, s.margin, own);
        return own;
    };
    uint32_t firstGroup[8];
    bool childMixed[8] = {false};
    bool childFlagged[8] = {false};
    bool childSought[8] = {false};
    bool childSeen[8] = {false};
    std::vector<uint8_t>& reach = level.reach;
    reach.assign(faces.size(), 0);
    for (size_t i = 0; i < faces.size(); ++i) {
        int count = 0;
        const double(*piece)[3] = pieceOf(i, count);
        if (count == 0) {
            continue;
        }
        unsigned sides[3][2];
        for (int d = 0; d < 3; ++d) {
            double low = piece[0][d];
            double high = low;
            for (int k = 1; k < count; ++k) {
                low = std::min(low, piece[k][d]);
                high = std::max(high, piece[k][d]);
            }
            sides[d][0] = !split[d] || low <= mid[d] + s.margin;
            sides[d][1] = split[d] && high >= mid[d] - s.margin;
        }
        const uint32_t g = group[faces[i]];
        const bool f = focus.empty() || focus[faces[i]];
        const bool sought = !s.sought || (*s.sought)[faces[i]];
        for (int child = 0; child < 8; ++child) {
            if (sides[0][child & 1] && sides[1][(child >> 1) & 1] && sides[2][(child >> 2) & 1]) {
                reach[i] = uint8_t(reach[i] | (1u << child));
                if (!childSeen[child]) {
                    childSeen[child] = true;
                    firstGroup[child] = g;
                }
                childMixed[child] = childMixed[child] || g != firstGroup[child];
                childFlagged[child] = childFlagged[child] || f;
                childSought[child] = childSought[child] || sought;
            }
        }
    }
    unsigned wanted = 0;
    for (int child = 0; child < 8; ++child) {
        if (childMixed[child] && childFlagged[child] && childSought[child]) {
            wanted |= 1u << child;
        }
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        if (!(reach[i] & wanted)) {
            continue;
        }
        int count = 0;
        const double(*piece)[3] = pieceOf(i, count);
        auto keepPart = [&](int child, const double(*part)[3], int corners) {
            met[i] = uint8_t(met[i] | (1u << child));
            if (keep) {
                level.parts[8 * i + size_t(child)] = {uint32_t(level.pool.size()), uint32_t(corners)};
                level.pool.insert(level.pool.end(), &part[0][0], &part[0][0] + 3 * corners);
            }
        };
        cutAtHalves(piece, count, mid, split, s.margin, wanted, keepPart);
    }
    std::vector<uint32_t>& inChild = level.inChild;
    for (int child = 0; child < 8; ++child) {
        Cell c = cell;
        bool used = true;
        for (int d = 0; d < 3; ++d) {
            const bool upper = (child >> d) & 1;
            if (!split[d]) {
                used = used && !upper;
                continue;
            }
            (upper ? c.lo : c.hi)[d] = mid[d];
        }
        if (!used) {
            continue;
        }
        inChild.clear();
        level.inChildPieces.clear();
        for (size_t i = 0; i < faces.size(); ++i) {
            if (met[i] & (1u << child)) {
                inChild.push_back(faces[i]);
                if (keep) {
                    level.inChildPieces.push_back(level.parts[8 * i + size_t(child)]);
                }
            }
        }
        if (!inChild.empty()) {
            searchCell(s, c, inChild, keep ? &level.pool : nullptr, keep ? level.inChildPieces.data() : nullptr,
                       depth + 1, visit);
        }
    }
}

// At most this many cells at the depth of the tasks.
constexpr size_t kMaxTasks = size_t(1) << (3 * kTaskDepth);

// The search of forFacesInCommonCells, with visit(i, j, slot) told where
// each pair was found: slot 0 above the tasks' depth, else the task's slot.
// `marks`, when given, gets for every slot how many pairs had been found
// above when its task was set aside, and `foundAbove` is where visit keeps
// those.
template <typename Visit>
bool searchCommonCells(const std::vector<Point>& p, const std::vector<Triangle>& triangles,
                       const std::vector<uint32_t>& group, const std::vector<bool>& focus, bool apartOnly,
                       Visit visit, unsigned threads, const std::vector<std::pair<uint32_t, uint32_t>>* foundAbove,
                       std::vector<size_t>* marks, const PairTest* meets, const std::vector<bool>* sought)
{
    if (triangles.size() < 2) {
        return false;
    }
    Cell root;
    for (int d = 0; d < 3; ++d) {
        root.lo[d] = HUGE_VAL;
        root.hi[d] = -HUGE_VAL;
    }
    for (const Triangle& t : triangles) {
        for (uint32_t v : t) {
            for (int d = 0; d < 3; ++d) {
                root.lo[d] = std::min(root.lo[d], p[v][d]);
                root.hi[d] = std::max(root.hi[d], p[v][d]);
            }
        }
    }
    double extent = 0.0;
    for (int d = 0; d < 3; ++d) {
        extent = std::max(extent, std::max(std::fabs(root.lo[d]), std::fabs(root.hi[d])));
    }
    PairSet handed;
    std::unique_ptr<MeetMemo> memo(meets ? new MeetMemo(*meets) : nullptr);
    std::vector<CellSearch::Level> levels(kCellDepth);
    std::vector<CellSearch::Task> tasks;
    std::atomic<bool> stop{false};
    CellSearch s{&p,      &triangles, &group, &focus, 1e-9 * extent, apartOnly, &handed, memo.get(), sought, &levels,
                 threads > 1 ? &tasks : nullptr, threads > 1 ? &stop : nullptr, foundAbove, 0};
    std::vector<uint32_t> all(triangles.size());
    for (uint32_t f = 0; f < triangles.size(); ++f) {
        all[f] = f;
    }
    std::stable_sort(all.begin(), all.end(), [&](uint32_t x, uint32_t y) { return group[x] < group[y]; });
    try {
        searchCell(s, root, all, nullptr, nullptr, 0, visit);
    } catch (const StopSearch&) {
        return true;
    }
    if (tasks.empty()) {
        return false;
    }
    if (marks) {
        marks->assign(tasks.size() + 1, 0);
        for (const CellSearch::Task& task : tasks) {
            (*marks)[task.slot] = task.mark;
        }
    }
    all = std::vector<uint32_t>();
    levels = std::vector<CellSearch::Level>();
    // The largest cells first, so that no thread is left with a large one
    // at the end.
    std::sort(tasks.begin(), tasks.end(), [](const CellSearch::Task& x, const CellSearch::Task& y) {
        return x.faces.size() > y.faces.size();
    });
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&]() {
        std::unique_ptr<MeetMemo> ownMemo(meets ? new MeetMemo(*meets) : nullptr);
        std::vector<CellSearch::Level> ownLevels(kCellDepth);
        CellSearch t = s;
        t.meets = ownMemo.get();
        t.levels = &ownLevels;
        t.tasks = nullptr;
        try {
            for (size_t k = next++; k < tasks.size(); k = next++) {
                // What each task hands on is its own: a pair met in two
                // tasks is handed on by both, and the first in the order of
                // the search is kept (meetingPairsApart), whichever thread
                // took them in whatever order.
                PairSet own;
                t.handed = &own;
                t.slot = tasks[k].slot;
                searchCell(t, tasks[k].cell, tasks[k].faces, nullptr, nullptr, kTaskDepth, visit);
                tasks[k].faces = std::vector<uint32_t>();
            }
        } catch (const StopSearch&) {
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads && i < tasks.size(); ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer do the work
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return stop;
}

// Calls visit(i, j), i < j, for pairs of faces in different groups whose
// triangles meet a common cell (every pair of triangles that meet among
// them), each with a face flagged in `focus` (any when it is empty), once
// each, until visit returns true; returns whether it did.
//
// With `threads` above one the cells below the first levels are searched
// by that many threads at once; visit must then be safe to call from them,
// and a pair may be handed to it more than once. `meets`, when given, tells
// the pairs visit looks for, so that cells holding none are not searched;
// it must be safe to call from the threads too, and visit must do nothing
// for the pairs it denies.
template <typename Visit>
bool forFacesInCommonCells(const std::vector<Point>& p, const std::vector<Triangle>& triangles,
                           const std::vector<uint32_t>& group, const std::vector<bool>& focus, bool apartOnly,
                           Visit visit, unsigned threads = 1, const PairTest* meets = nullptr)
{
    return searchCommonCells(
        p, triangles, group, focus, apartOnly, [&](size_t i, size_t j, size_t) { return visit(i, j); }, threads,
        nullptr, nullptr, meets, nullptr);
}

// The pairs of faces apart (sharing no point) for which meet(i, j), i < j,
// holds, among those forFacesInCommonCells hands on, in the order one
// thread would find them: the tasks the search sets aside are searched by
// `threads` threads, each keeping what it finds apart, and the finds are
// put together in the order of the search, each pair where it was first
// found. When `sought` is not empty, every pair that meets is known to have
// a face flagged in it, and the cells without one are left out; the pairs
// and their order are the same.
template <typename Meet>
std::vector<std::pair<uint32_t, uint32_t>> meetingPairsApart(const std::vector<Point>& p,
                                                            const std::vector<Triangle>& triangles,
                                                            const std::vector<uint32_t>& group,
                                                            const std::vector<bool>& focus, Meet meet,
                                                            unsigned threads, const std::vector<bool>& sought)
{
    std::vector<std::pair<uint32_t, uint32_t>> above;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> inTask(kMaxTasks + 1);
    std::vector<size_t> marks;
    const PairTest meets = [&meet](uint32_t i, uint32_t j) { return bool(meet(i, j)); };
    searchCommonCells(
        p, triangles, group, focus, true,
        [&](size_t i, size_t j, size_t slot) {
            if (meet(i, j)) {
                (slot == 0 ? above : inTask[slot]).emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
            }
            return false;
        },
        threads, &above, &marks, &meets, sought.empty() ? nullptr : &sought);
    if (marks.empty()) {
        return above;
    }
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    PairSet handed;
    auto hand = [&](const std::pair<uint32_t, uint32_t>& pair) {
        if (handed.insert(pair.first, pair.second)) {
            pairs.push_back(pair);
        }
    };
    size_t at = 0;
    for (size_t slot = 1; slot < marks.size(); ++slot) {
        for (; at < marks[slot]; ++at) {
            hand(above[at]);
        }
        for (const auto& pair : inTask[slot]) {
            hand(pair);
        }
    }
    for (; at < above.size(); ++at) {
        hand(above[at]);
    }
    return pairs;
}

// The six ways to look along an axis: 2a + 0 along +a, 2a + 1 along -a. A
// face seen from `view` is the triangle of its coordinates across the axis,
// in the order that keeps a face whose normal points along the view
// anticlockwise.
Point_2 across(const Point& q, int view)
{
    const int a = view / 2;
    const double u = q[(a + 1) % 3];
    const double w = q[(a + 2) % 3];
    return view % 2 == 0 ? Point_2(u, w) : Point_2(w, u);
}

// The view a face turns anticlockwise in, by its largest normal component
// and then checked with exact predicates; -1 when it has no area.
int viewOf(const std::vector<Point>& p, const Triangle& t)
{
    const Point& a = p[t[0]];
    const Point& b = p[t[1]];
    const Point& c = p[t[2]];
    const double n[3] = {(b.y() - a.y()) * (c.z() - a.z()) - (b.z() - a.z()) * (c.y() - a.y()),
                         (b.z() - a.z()) * (c.x() - a.x()) - (b.x() - a.x()) * (c.z() - a.z()),
                         (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())};
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int x, int y) { return std::fabs(n[x]) > std::fabs(n[y]); });
    for (int axis : order) {
        const int view = 2 * axis + (n[axis] < 0.0 ? 1 : 0);
        if (CGAL::orientation(across(a, view), across(b, view), across(c, view)) == CGAL::POSITIVE) {
            return view;
        }
    }
    return -1;
}

// Whether boundary segments i and j of an outline (point pairs into `q`)
// meet other than in the one end they share.
bool segmentsMeet(const std::vector<Point_2>& q, const std::array<uint32_t, 2>& a, const std::array<uint32_t, 2>& b)
{
    const bool s00 = a[0] == b[0], s01 = a[0] == b[1], s10 = a[1] == b[0], s11 = a[1] == b[1];
    const int shared = int(s00) + int(s01) + int(s10) + int(s11);
    if (shared >= 2) {
        return true;
    }
    if (shared == 1) {
        const uint32_t common = s00 || s01 ? a[0] : a[1];
        const uint32_t x = a[0] == common ? a[1] : a[0];
        const uint32_t y = b[0] == common ? b[1] : b[0];
        // Only by overlapping along one line, both running off the same way.
        return CGAL::collinear(q[x], q[common], q[y]) &&
               !CGAL::collinear_are_strictly_ordered_along_line(q[x], q[common], q[y]);
    }
    return CGAL::do_intersect(Kernel::Segment_2(q[a[0]], q[a[1]]), Kernel::Segment_2(q[b[0]], q[b[1]]));
}

// Whether the outline of a patch, its boundary edges (from, to) as the
// patch's faces run them, seen from `view`, is a set of simple disjoint
// loops of which exactly one runs anticlockwise. `outOf` is all UINT32_MAX
// on entry and on return.
bool outlineIsSimple(const std::vector<Point>& p, const std::vector<std::array<uint32_t, 2>>& edges, int view,
                     std::vector<uint32_t>& outOf, unsigned threads)
{
    if (edges.size() < 3) {
        return false;
    }
    bool ok = true;
    size_t set = 0;
    for (; set < edges.size(); ++set) {
        uint32_t& out = outOf[edges[set][0]];
        if (out != UINT32_MAX) {
            ok = false;  // the patch touches itself in a point
            break;
        }
        out = static_cast<uint32_t>(set);
    }
    // The loops, and the turn of each at its least point.
    int anticlockwise = 0;
    if (ok) {
        std::vector<bool> done(edges.size(), false);
        for (size_t start = 0; start < edges.size() && ok; ++start) {
            if (done[start]) {
                continue;
            }
            size_t at = start;
            size_t least = start;
            size_t before = start;
            size_t prev = start;
            size_t length = 0;
            do {
                done[at] = true;
                const uint32_t next = outOf[edges[at][1]];
                if (next == UINT32_MAX || ++length > edges.size()) {
                    ok = false;
                    break;
                }
                const Point_2 candidate = across(p[edges[next][0]], view);
                const Point_2 best = across(p[edges[least][0]], view);
                if (candidate < best) {
                    least = next;
                    before = at;
                }
                prev = at;
                at = next;
            } while (at != start);
            if (!ok) {
                break;
            }
            if (least == start) {
                before = prev;  // the edge arriving at the start closes the loop
            }
            const CGAL::Orientation turn = CGAL::orientation(across(p[edges[before][0]], view),
                                                             across(p[edges[least][0]], view),
                                                             across(p[edges[least][1]], view));
            if (turn == CGAL::COLLINEAR) {
                ok = false;
            } else if (turn == CGAL::POSITIVE) {
                ++anticlockwise;
            }
        }
    }
    for (size_t i = 0; i < set; ++i) {
        outOf[edges[i][0]] = UINT32_MAX;
    }
    if (!ok || anticlockwise != 1) {
        return false;
    }
    // No two edges meet other than neighbours in their common end: the
    // same octree search over the edges seen across the axis, each edge a
    // group of its own.
    std::vector<Point_2> q;
    std::vector<Point> flat;
    std::vector<Triangle> segments;
    std::vector<std::array<uint32_t, 2>> local;
    std::unordered_map<uint32_t, uint32_t> localOf;
    localOf.reserve(edges.size());
    auto localPoint = [&](uint32_t v) {
        const auto it = localOf.emplace(v, static_cast<uint32_t>(q.size()));
        if (it.second) {
            q.push_back(across(p[v], view));
            flat.emplace_back(q.back().x(), q.back().y(), 0.0);
        }
        return it.first->second;
    };
    for (const auto& e : edges) {
        local.push_back({localPoint(e[0]), localPoint(e[1])});
        segments.push_back({local.back()[0], local.back()[1], local.back()[1]});
    }
    std::vector<uint32_t> own(segments.size());
    for (uint32_t i = 0; i < own.size(); ++i) {
        own[i] = i;
    }
    const PairTest meet = [&](uint32_t i, uint32_t j) { return segmentsMeet(q, local[i], local[j]); };
    return !forFacesInCommonCells(
        flat, segments, own, {}, false, [&](size_t i, size_t j) { return meet(uint32_t(i), uint32_t(j)); }, threads,
        &meet);
}

// The faces round every point v: star[first[v]] up to star[first[v + 1]],
// in face order.
void listStars(size_t points, const std::vector<Triangle>& triangles, std::vector<uint32_t>& first,
               std::vector<uint32_t>& star)
{
    first.assign(points + 1, 0);
    for (const Triangle& t : triangles) {
        for (uint32_t v : t) {
            ++first[v + 1];
        }
    }
    for (size_t v = 0; v < points; ++v) {
        first[v + 1] += first[v];
    }
    star.assign(first.back(), 0);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t f = 0; f < triangles.size(); ++f) {
        for (uint32_t v : triangles[f]) {
            star[fill[v]++] = f;
        }
    }
}

// Groups the faces: faces of one group never meet each other other than in
// what they share. Faces form patches; a face of a patch that cannot be
// shown to be a height field is a group of its own; then the faces round a
// crowded point that lie in several groups join that point's fan when it
// is simple.
// The outlines are searched by `threads` threads.
std::vector<uint32_t> groupFaces(const std::vector<Point>& p, const std::vector<Triangle>& triangles,
                                 unsigned threads = 1)
{
    const size_t faces = triangles.size();
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> group(faces, kNone);
    uint32_t groups = 0;

    // Edge neighbours: corner edge 3f + k runs from corner k to the next;
    // its twin is the one edge running the other way, when there is one
    // and its run is single too. The edges are found among those leaving
    // their start, sorted by their end: a sort of each point's few edges
    // in place of one of all edges, and a search among them.
    const size_t corners = 3 * faces;
    auto from = [&](uint32_t h) { return triangles[h / 3][h % 3]; };
    auto to = [&](uint32_t h) { return triangles[h / 3][(h % 3 + 1) % 3]; };
    std::vector<uint32_t> outStart(p.size() + 1, 0);
    for (uint32_t h = 0; h < corners; ++h) {
        ++outStart[from(h) + 1];
    }
    for (size_t v = 0; v < p.size(); ++v) {
        outStart[v + 1] += outStart[v];
    }
    std::vector<uint32_t> leaving(corners);
    {
        std::vector<uint32_t> fill(outStart.begin(), outStart.end() - 1);
        for (uint32_t h = 0; h < corners; ++h) {
            leaving[fill[from(h)]++] = h;
        }
    }
    std::vector<uint32_t> endOf(corners);
    for (size_t v = 0; v < p.size(); ++v) {
        const auto begin = leaving.begin() + outStart[v];
        const auto end = leaving.begin() + outStart[v + 1];
        std::sort(begin, end, [&](uint32_t x, uint32_t y) { return to(x) < to(y); });
        for (auto it = begin; it != end; ++it) {
            endOf[size_t(it - leaving.begin())] = to(*it);
        }
    }
    auto single = [&](uint32_t a, uint32_t b) -> uint32_t {
        const auto begin = endOf.begin() + outStart[a];
        const auto end = endOf.begin() + outStart[a + 1];
        const auto it = std::lower_bound(begin, end, b);
        if (it == end || *it != b || (it + 1 != end && *(it + 1) == b)) {
            return kNone;
        }
        return leaving[size_t(it - endOf.begin())];
    };
    std::vector<uint32_t> twin(corners, kNone);
    for (uint32_t h = 0; h < corners; ++h) {
        if (single(from(h), to(h)) == h) {
            twin[h] = single(to(h), from(h));
        }
    }
    leaving = std::vector<uint32_t>();
    endOf = std::vector<uint32_t>();
    outStart = std::vector<uint32_t>();

    // The view each face is seen from. A face turns anticlockwise in up
    // to three views. Faces near the border of two views (a wall's faces
    // round the diagonal between two axes, a cone's where its slope meets
    // the diagonal) would each pick either by the rounding of their normal
    // if each took its own best view, and their patches would interleave
    // in strips of single long faces that no cell parts but one narrower
    // than they lie apart. So a patch grows across edges over every face
    // that turns anticlockwise in the view of the face it started from,
    // its best view, where that view's axis is not far from the face's
    // normal (its normal's component along it at least half the largest):
    // a face nearly across the view would join a patch that another
    // patch's faces lie all round. What cannot be shown a height field
    // that way is grouped again by each face's best view.
    std::vector<uint8_t> turnsIn(faces, 0);
    for (size_t f = 0; f < faces; ++f) {
        const Triangle& t = triangles[f];
        const Point& a = p[t[0]];
        const Point& b = p[t[1]];
        const Point& c = p[t[2]];
        const double n[3] = {std::fabs((b.y() - a.y()) * (c.z() - a.z()) - (b.z() - a.z()) * (c.y() - a.y())),
                             std::fabs((b.z() - a.z()) * (c.x() - a.x()) - (b.x() - a.x()) * (c.z() - a.z())),
                             std::fabs((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()))};
        const double largest = std::max(n[0], std::max(n[1], n[2]));
        for (int axis = 0; axis < 3; ++axis) {
            if (n[axis] < 0.5 * largest) {
                continue;
            }
            const CGAL::Orientation o =
                CGAL::orientation(across(p[t[0]], 2 * axis), across(p[t[1]], 2 * axis), across(p[t[2]], 2 * axis));
            if (o != CGAL::COLLINEAR) {
                turnsIn[f] |= uint8_t(1u << (2 * axis + (o == CGAL::POSITIVE ? 0 : 1)));
            }
        }
    }
    auto bestView = [&](uint32_t f) {
        const int v = viewOf(p, triangles[f]);
        if (v >= 0 || turnsIn[f] == 0) {
            return v;
        }
        int lowest = 0;
        while (!((turnsIn[f] >> lowest) & 1)) {
            ++lowest;
        }
        return lowest;
    };
    std::vector<int> view(faces, -1);
    {
        std::vector<uint32_t> queue;
        for (uint32_t seed = 0; seed < faces; ++seed) {
            if (view[seed] >= 0 || turnsIn[seed] == 0) {
                continue;
            }
            const int v = bestView(seed);
            view[seed] = v;
            queue.assign(1, seed);
            while (!queue.empty()) {
                const uint32_t f = queue.back();
                queue.pop_back();
                for (int k = 0; k < 3; ++k) {
                    const uint32_t h = twin[3 * f + k];
                    if (h == kNone) {
                        continue;
                    }
                    const uint32_t g = h / 3;
                    if (view[g] < 0 && ((turnsIn[g] >> v) & 1)) {
                        view[g] = v;
                        queue.push_back(g);
                    }
                }
            }
        }
    }

    // The faces round every point.
    std::vector<uint32_t> first;
    std::vector<uint32_t> star;
    listStars(p.size(), triangles, first, star);
    // Patches of the faces without a group yet, then, when `last`, each
    // face left a group of its own; `firstAlone` is the first of those.
    uint32_t firstAlone = 0;
    auto formPatches = [&](bool last) {
        // Faces joined across edges with the same view.
        std::vector<uint32_t> parent(faces);
        for (uint32_t f = 0; f < faces; ++f) {
            parent[f] = f;
        }
        auto root = [&](uint32_t f) {
            while (parent[f] != f) {
                parent[f] = parent[parent[f]];
                f = parent[f];
            }
            return f;
        };
        auto inPatch = [&](uint32_t f) { return group[f] == kNone && view[f] >= 0; };
        for (uint32_t h = 0; h < corners; ++h) {
            const uint32_t f = h / 3;
            if (twin[h] == kNone || !inPatch(f)) {
                continue;
            }
            const uint32_t g = twin[h] / 3;
            if (inPatch(g) && view[g] == view[f]) {
                parent[root(f)] = root(g);
            }
        }
        // Each patch's outline, edges grouped by patch.
        std::vector<uint32_t> patchOf(faces, kNone);
        std::vector<uint32_t> patchSize;
        uint32_t patches = 0;
        std::vector<uint32_t> numberOfRoot(faces, kNone);
        for (uint32_t f = 0; f < faces; ++f) {
            if (!inPatch(f)) {
                continue;
            }
            uint32_t& n = numberOfRoot[root(f)];
            if (n == kNone) {
                n = patches++;
                patchSize.push_back(0);
            }
            patchOf[f] = n;
            ++patchSize[n];
        }
        numberOfRoot = std::vector<uint32_t>();
        parent = std::vector<uint32_t>();
        std::vector<uint32_t> edgeStart(patches + 1, 0);
        auto onOutline = [&](uint32_t h) {
            const uint32_t f = h / 3;
            return patchOf[f] != kNone && (twin[h] == kNone || patchOf[twin[h] / 3] != patchOf[f]);
        };
        for (uint32_t h = 0; h < corners; ++h) {
            if (onOutline(h)) {
                ++edgeStart[patchOf[h / 3] + 1];
            }
        }
        for (uint32_t n = 0; n < patches; ++n) {
            edgeStart[n + 1] += edgeStart[n];
        }
        std::vector<std::array<uint32_t, 2>> outline(edgeStart.back());
        {
            std::vector<uint32_t> fill(edgeStart.begin(), edgeStart.end() - 1);
            for (uint32_t h = 0; h < corners; ++h) {
                if (onOutline(h)) {
                    const Triangle& t = triangles[h / 3];
                    outline[fill[patchOf[h / 3]]++] = {t[h % 3], t[(h % 3 + 1) % 3]};
                }
            }
        }
        std::vector<uint32_t> outOf(p.size(), kNone);
        std::vector<uint32_t> patchGroup(patches, kNone);
        std::vector<uint32_t> patchView(patches, 0);
        for (uint32_t f = 0; f < faces; ++f) {
            if (patchOf[f] != kNone) {
                patchView[patchOf[f]] = uint32_t(view[f]);
            }
        }
        for (uint32_t n = 0; n < patches; ++n) {
            if (patchSize[n] < 2) {
                continue;
            }
            const std::vector<std::array<uint32_t, 2>> edges(outline.begin() + edgeStart[n],
                                                             outline.begin() + edgeStart[n + 1]);
            if (outlineIsSimple(p, edges, int(patchView[n]), outOf, threads)) {
                patchGroup[n] = groups++;
            }
        }
        for (uint32_t f = 0; f < faces; ++f) {
            if (group[f] == kNone) {
                const uint32_t n = patchOf[f];
                group[f] = n != kNone && patchGroup[n] != kNone ? patchGroup[n] : kNone;
            }
        }
        // The rest each a group of its own.
        firstAlone = groups;
        for (uint32_t f = 0; f < faces && last; ++f) {
            if (group[f] == kNone) {
                group[f] = groups++;
            }
        }
    };
    formPatches(false);
    for (uint32_t f = 0; f < faces; ++f) {
        if (group[f] == kNone) {
            view[f] = bestView(f);
        }
    }
    formPatches(true);

    // Fans round crowded points whose faces lie in several groups: the
    // pairs across those groups all meet in the point, and no cell about it
    // parts them. Its faces are taken out of their groups into the fan
    // (faces of a group stay apart when some leave it); a face goes with
    // its most crowded such point.
    std::vector<uint32_t> fanOfPoint(p.size(), kNone);
    bool anyFan = false;
    const uint32_t firstFan = groups;
    std::vector<uint32_t> ofGroup;
    for (uint32_t v = 0; v < p.size(); ++v) {
        const size_t degree = first[v + 1] - first[v];
        if (degree < kCrowded) {
            continue;
        }
        const uint32_t* around = star.data() + first[v];
        ofGroup.clear();
        for (size_t i = 0; i < degree; ++i) {
            ofGroup.push_back(group[around[i]]);
        }
        std::sort(ofGroup.begin(), ofGroup.end());
        const uint64_t across = pairsAcross(ofGroup, [](uint32_t g) { return g; });
        if (across > 4 * degree && fanIsSimple(p, triangles, v, around, degree)) {
            fanOfPoint[v] = groups++;
            anyFan = true;
        }
    }
    if (anyFan) {
        for (uint32_t f = 0; f < faces; ++f) {
            size_t most = 0;
            for (uint32_t v : triangles[f]) {
                const size_t degree = first[v + 1] - first[v];
                if (fanOfPoint[v] != kNone && degree > most) {
                    most = degree;
                    group[f] = fanOfPoint[v];
                }
            }
        }
    }

    // A few faces round a crowded point that turn another way than the
    // patch about it (at the apex of a fine cone, seen along its axis)
    // make the patch's outline touch itself in the point, and every face
    // of that patch was left a group of its own. With the fan taken out,
    // those faces form patches again.
    if (anyFan) {
        bool regroup = false;
        for (uint32_t f = 0; f < faces; ++f) {
            if (group[f] >= firstAlone && group[f] < firstFan) {
                group[f] = kNone;
                regroup = true;
            }
        }
        if (regroup) {
            formPatches(true);
        }
    }
    return group;
}

// Calls visit(i, j), i < j, for pairs of faces that share a point and may
// meet other than in what they share, each with a face flagged in `focus`
// (any when empty), until visit returns true; returns whether it did. A
// pair is looked at round the least point the two share. Pairs within one
// group (all pairs when `group` is empty are taken to be across groups) are
// settled by the group; the faces round a crowded point whose fan is simple
// (fanIsSimple) are settled by the fan, whatever their groups: a box or
// cell search would pair every face there with every other.
template <typename Visit>
bool forFacesSharingPoints(const std::vector<Point>& p, const std::vector<Triangle>& triangles,
                           const std::vector<uint32_t>& group, const std::vector<bool>& focus, Visit visit)
{
    std::vector<uint32_t> first;
    std::vector<uint32_t> star;
    listStars(p.size(), triangles, first, star);
    auto groupOf = [&group](uint32_t f) { return group.empty() ? f : group[f]; };
    auto leastShared = [&](const Triangle& a, const Triangle& b) {
        uint32_t least = UINT32_MAX;
        for (uint32_t u : a) {
            if (u == b[0] || u == b[1] || u == b[2]) {
                least = std::min(least, u);
            }
        }
        return least;
    };
    std::vector<uint32_t> around;
    for (uint32_t v = 0; v < p.size(); ++v) {
        const size_t degree = first[v + 1] - first[v];
        if (degree < 2) {
            continue;
        }
        const uint32_t* faces = star.data() + first[v];
        bool flagged = focus.empty();
        bool mixed = false;
        for (size_t i = 0; i < degree; ++i) {
            flagged = flagged || focus[faces[i]];
            mixed = mixed || groupOf(faces[i]) != groupOf(faces[0]);
        }
        if (!flagged || !mixed) {
            continue;
        }
        if (degree >= kCrowded && fanIsSimple(p, triangles, v, faces, degree)) {
            continue;
        }
        around.assign(faces, faces + degree);
        std::stable_sort(around.begin(), around.end(),
                         [&](uint32_t x, uint32_t y) { return groupOf(x) < groupOf(y); });
        size_t runEnd = 0;
        for (size_t i = 0; i < around.size(); ++i) {
            if (i >= runEnd) {
                runEnd = i + 1;
                while (runEnd < around.size() && groupOf(around[runEnd]) == groupOf(around[i])) {
                    ++runEnd;
                }
            }
            const uint32_t x = around[i];
            for (size_t j = runEnd; j < around.size(); ++j) {
                const uint32_t y = around[j];
                if ((focus.empty() || focus[x] || focus[y]) && leastShared(triangles[x], triangles[y]) == v &&
                    visit(std::min(x, y), std::max(x, y))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Calls visit(i, j), i < j, for pairs of faces that may meet other than in
// what they share, each with a face flagged in `focus` (any when empty),
// until visit returns true; returns whether it did. Pairs within a group
// above are settled without a test; pairs sharing a point are settled round
// it, the rest are found in the cells of an octree.
template <typename Visit>
bool forNearFaces(const std::vector<Point>& p, const std::vector<Triangle>& triangles, const std::vector<bool>& focus,
                  Visit visit, unsigned threads)
{
    const std::vector<uint32_t> group = groupFaces(p, triangles, threads);
    return forFacesSharingPoints(p, triangles, group, focus, visit) ||
           forFacesInCommonCells(p, triangles, group, focus, true, visit, threads);
}

}  // namespace

unsigned processorsAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 1;
    }
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

namespace {

// The threads a search may use when `keepFree` processors are left to other
// work: one at least.
unsigned threadsLeaving(unsigned keepFree)
{
    const unsigned available = processorsAvailable();
    return available > keepFree ? available - keepFree : 1;
}

// Pairs of faces that meet other than in what they share; a degenerate face
// (its corners on one line) is reported once paired with itself, first, and
// takes part in no other pair. Only pairs with a face flagged in `focus`
// (all when empty) are looked at; `firstOnly` stops at the first pair.
// The searches are shared among the processors at hand but `keepFree`
// (one thread at least); all pairs come in the order one thread would find
// them, whatever their number. `sought`, when not empty, flags a face of
// every pair apart that meets, so that the search leaves out what holds
// none (meetingPairsApart).
std::vector<std::pair<uint32_t, uint32_t>> intersectingPairs(const std::vector<Point>& p,
                                                             const std::vector<Triangle>& triangles,
                                                             const std::vector<bool>& focus, bool firstOnly,
                                                             unsigned keepFree = 0,
                                                             const std::vector<bool>& sought = {})
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::vector<bool> degenerate(triangles.size(), false);
    for (uint32_t i = 0; i < triangles.size(); ++i) {
        if (isDegenerate(p, triangles[i])) {
            degenerate[i] = true;
            if (focus.empty() || focus[i]) {
                pairs.emplace_back(i, i);
                if (firstOnly) {
                    return pairs;
                }
            }
        }
    }
    auto meet = [&](size_t i, size_t j) {
        return !degenerate[i] && !degenerate[j] && facesIntersect(p, triangles[i], triangles[j]);
    };
    const unsigned threads = threadsLeaving(keepFree);
    if (firstOnly) {
        std::mutex pairsLock;
        forNearFaces(
            p, triangles, focus,
            [&](size_t i, size_t j) {
                if (!meet(i, j)) {
                    return false;
                }
                const std::lock_guard<std::mutex> hold(pairsLock);
                if (pairs.empty()) {
                    pairs.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
                }
                return true;
            },
            threads);
        return pairs;
    }
    // The pairs sharing a point are found round it by one thread, those
    // apart by all, each set of finds in the order of its search.
    const std::vector<uint32_t> group = groupFaces(p, triangles, threads);
    forFacesSharingPoints(p, triangles, group, focus, [&](size_t i, size_t j) {
        if (meet(i, j)) {
            pairs.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
        }
        return false;
    });
    const auto apart = meetingPairsApart(p, triangles, group, focus, meet, threads, sought);
    pairs.insert(pairs.end(), apart.begin(), apart.end());
    return pairs;
}


bool hasDegenerateFace(const Surface& mesh)
{
    for (auto f : mesh.faces()) {
        const auto h = mesh.halfedge(f);
        if (CGAL::collinear(mesh.point(mesh.source(h)), mesh.point(mesh.target(h)),
                            mesh.point(mesh.target(mesh.next(h))))) {
            return true;
        }
    }
    return false;
}

}  // namespace

void snapToFirst(const TriangleSoup& first, TriangleSoup& second, double tolerance)
{
    // Cells four tolerances wide, kept as a sorted list of (cell, point): a
    // point needs, along each axis, the neighbour cell only on the side
    // whose border is within the tolerance.
    const double cellSize = 4.0 * tolerance;
    using Cell = std::array<int64_t, 3>;
    auto cellOf = [cellSize](const std::array<double, 3>& p, Cell& cell, double* offset) {
        for (int k = 0; k < 3; ++k) {
            const double c = std::floor(p[k] / cellSize);
            if (!std::isfinite(c) || std::fabs(c) > 1e15) {
                return false;  // not a usable point; the operand check reports it
            }
            cell[k] = static_cast<int64_t>(c);
            if (offset) {
                offset[k] = p[k] - c * cellSize;
            }
        }
        return true;
    };
    std::vector<std::pair<Cell, uint32_t>> grid;
    grid.reserve(first.points.size());
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t i = 0; i < first.points.size(); ++i) {
        Cell cell;
        if (cellOf(first.points[i], cell, nullptr)) {
            grid.emplace_back(cell, i);
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], first.points[i][k] - tolerance);
                high[k] = std::max(high[k], first.points[i][k] + tolerance);
            }
        }
    }
    if (grid.empty()) {
        return;
    }
    std::sort(grid.begin(), grid.end());
    for (auto& p : second.points) {
        if (!(p[0] >= low[0] && p[0] <= high[0] && p[1] >= low[1] && p[1] <= high[1] && p[2] >= low[2] &&
              p[2] <= high[2])) {
            continue;  // nowhere near the first operand (or not a number)
        }
        Cell cell;
        double offset[3];
        if (!cellOf(p, cell, offset)) {
            continue;
        }
        int from[3], to[3];
        for (int k = 0; k < 3; ++k) {
            from[k] = offset[k] <= tolerance ? -1 : 0;
            to[k] = offset[k] >= cellSize - tolerance ? 1 : 0;
        }
        double best = tolerance * tolerance;
        const std::array<double, 3>* nearest = nullptr;
        for (int dx = from[0]; dx <= to[0]; ++dx) {
            for (int dy = from[1]; dy <= to[1]; ++dy) {
                for (int dz = from[2]; dz <= to[2]; ++dz) {
                    const Cell c{cell[0] + dx, cell[1] + dy, cell[2] + dz};
                    auto it = std::lower_bound(grid.begin(), grid.end(), std::make_pair(c, uint32_t(0)));
                    for (; it != grid.end() && it->first == c; ++it) {
                        const auto& q = first.points[it->second];
                        const double d = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                         (p[2] - q[2]) * (p[2] - q[2]);
                        if (d <= best) {
                            best = d;
                            nearest = &q;
                        }
                    }
                }
            }
        }
        if (nearest) {
            p = *nearest;
        }
    }
}

bool hasCrowdedPoint(const TriangleSoup& soup)
{
    // The pairs round a point of d faces, d squared, against the faces in
    // all, which a search over the whole surface costs anyway.
    std::vector<uint64_t> faces(soup.points.size(), 0);
    const uint64_t all = soup.triangles.size();
    for (const auto& t : soup.triangles) {
        for (uint32_t v : t) {
            if (v < faces.size() && ++faces[v] >= kCrowded && faces[v] * faces[v] > all) {
                return true;
            }
        }
    }
    return false;
}

namespace {

std::vector<Point> pointsOf(const TriangleSoup& soup)
{
    std::vector<Point> points;
    points.reserve(soup.points.size());
    for (const auto& p : soup.points) {
        points.emplace_back(p[0], p[1], p[2]);
    }
    return points;
}

}  // namespace

bool intersectsItself(const TriangleSoup& soup, unsigned keepFree)
{
    return !intersectingPairs(pointsOf(soup), soup.triangles, {}, true, keepFree).empty();
}

bool prepareOperand(const TriangleSoup& soup, int channel, TriangleSoup& out, std::string& error)
{
    const std::string name = "operand " + std::to_string(channel);
    out.points.clear();
    out.triangles.clear();
    for (const auto& p : soup.points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            error = name + " has a point that is not a finite number";
            return false;
        }
    }
    if (soup.triangles.empty()) {
        return true;  // points alone enclose nothing
    }

    // Meshes read from triangle files may repeat a point per face; welding
    // identical points gives them their connectivity back. The points sorted
    // by position (both zeros as one, equal points by their order) give each
    // run of equal points its first; the welded points are numbered in the
    // order of their first points. Sorting keeps to a few passes over the
    // points where a table of them would be reached at random for each.
    const size_t count = soup.points.size();
    std::vector<uint32_t> byPosition(count);
    std::iota(byPosition.begin(), byPosition.end(), 0u);
    std::sort(byPosition.begin(), byPosition.end(), [&soup](uint32_t x, uint32_t y) {
        const auto& a = soup.points[x];
        const auto& b = soup.points[y];
        return a < b || (a == b && x < y);
    });
    std::vector<uint32_t> firstOf(count);
    for (size_t i = 0; i < count;) {
        size_t end = i + 1;
        while (end < count && soup.points[byPosition[end]] == soup.points[byPosition[i]]) {
            ++end;
        }
        for (size_t k = i; k < end; ++k) {
            firstOf[byPosition[k]] = byPosition[i];
        }
        i = end;
    }
    std::vector<Point> points;
    std::vector<std::size_t> pointOf(count);
    for (size_t i = 0; i < count; ++i) {
        if (firstOf[i] == i) {
            pointOf[i] = points.size();
            const auto& p = soup.points[i];
            points.emplace_back(p[0], p[1], p[2]);
        } else {
            pointOf[i] = pointOf[firstOf[i]];
        }
    }
    // A face that names one point twice encloses nothing; leaving it out
    // keeps its neighbours joined.
    std::vector<std::array<std::size_t, 3>> faces;
    faces.reserve(soup.triangles.size());
    for (const auto& t : soup.triangles) {
        const std::array<std::size_t, 3> f{pointOf[t[0]], pointOf[t[1]], pointOf[t[2]]};
        if (f[0] != f[1] && f[1] != f[2] && f[0] != f[2]) {
            faces.push_back(f);
        }
    }
    if (faces.empty()) {
        return true;
    }
    // Most operands are consistently oriented closed surfaces already and
    // are built as they are. Otherwise single faces with a flipped winding
    // are turned back; a soup that needs points duplicated to become a
    // surface is not manifold.
    Surface mesh;
    std::vector<uint32_t> twin;
    if (pairEdges(points.size(), faces, twin)) {
        buildPaired(points, faces, twin, mesh);
    } else {
        mesh.clear();
        if (!PMP::orient_polygon_soup(points, faces)) {
            error = name +
                    " is not a manifold surface (an edge has more than two faces or a vertex joins separate sheets)";
            return false;
        }
        PMP::polygon_soup_to_polygon_mesh(points, faces, mesh);
        if (!CGAL::is_closed(mesh)) {
            error = name + " is not closed";
            return false;
        }
    }
    // Zero-area slivers, common in exported meshes, would count as
    // self-intersections; collapsing them keeps the shape.
    if (hasDegenerateFace(mesh)) {
        PMP::remove_degenerate_faces(mesh);
        mesh.collect_garbage();
    }
    if (mesh.is_empty() || mesh.number_of_faces() == 0) {
        return true;
    }
    try {
        PMP::orient_to_bound_a_volume(mesh);
    } catch (const CGAL::Failure_exception&) {
        // Its checks fail on surfaces that cross themselves; say so in
        // those words when that is why.
        std::vector<Point> framePoints;
        std::vector<Triangle> triangles;
        trianglesOf(mesh, framePoints, triangles);
        if (!intersectingPairs(framePoints, triangles, {}, true).empty()) {
            error = name + " intersects itself or has degenerate faces";
        } else {
            error = name + " does not bound a volume";
        }
        return false;
    }

    // Points no face uses (left by welding or collapsing) are not handed on.
    std::vector<uint32_t> renumber(mesh.number_of_vertices(), UINT32_MAX);
    out.triangles.reserve(mesh.number_of_faces());
    for (auto f : mesh.faces()) {
        std::array<uint32_t, 3> t{};
        int i = 0;
        for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
            uint32_t& to = renumber[v.idx()];
            if (to == UINT32_MAX) {
                to = static_cast<uint32_t>(out.points.size());
                const Point& p = mesh.point(v);
                out.points.push_back({p.x(), p.y(), p.z()});
            }
            t[i++ % 3] = to;
        }
        out.triangles.push_back(t);
    }
    return true;
}

namespace {

// Flags the faces whose boxes can meet the box of a face flagged in `focus`
// (the focus faces among them). The focus boxes are marked on a coarse grid
// over their extent; a face is kept when its box covers a marked cell. The
// cells of two boxes that meet always share one, so no pair is lost.
std::vector<bool> nearFocus(const std::vector<Point>& p, const std::vector<Triangle>& triangles,
                            const std::vector<bool>& focus)
{
    constexpr int kMaxCells = 64;  // per axis
    auto boxOf = [&](const Triangle& t) { return p[t[0]].bbox() + p[t[1]].bbox() + p[t[2]].bbox(); };
    size_t focusCount = 0;
    CGAL::Bbox_3 extent;
    bool first = true;
    for (size_t i = 0; i < triangles.size(); ++i) {
        if (focus[i]) {
            const CGAL::Bbox_3 box = boxOf(triangles[i]);
            extent = first ? box : extent + box;
            first = false;
            ++focusCount;
        }
    }
    std::vector<bool> near(triangles.size(), false);
    if (focusCount == 0) {
        return near;
    }
    // About two cells per focus face along each axis, at most the limit.
    const int cells = std::max(1, std::min(kMaxCells, static_cast<int>(2.0 * std::cbrt(static_cast<double>(focusCount)))));
    double low[3];
    double step[3];
    for (int d = 0; d < 3; ++d) {
        low[d] = extent.min(d);
        const double size = (extent.max(d) - extent.min(d)) / cells;
        step[d] = size > 0.0 && std::isfinite(size) ? size : 0.0;
    }
    auto cellOf = [&](double x, int d) {
        if (step[d] == 0.0) {
            return 0;
        }
        const double c = std::floor((x - low[d]) / step[d]);
        return c <= 0.0 ? 0 : c >= cells - 1 ? cells - 1 : static_cast<int>(c);
    };
    // Counts over (cells + 1)^3 with a zero border at index 0.
    const int side = cells + 1;
    auto at = [side](int x, int y, int z) { return (static_cast<size_t>(x) * side + y) * side + z; };
    std::vector<int32_t> grid(static_cast<size_t>(side) * side * side, 0);
    struct Range {
        int from[3];
        int to[3];
    };
    auto rangeOf = [&](const CGAL::Bbox_3& box) {
        Range r;
        for (int d = 0; d < 3; ++d) {
            r.from[d] = cellOf(box.min(d), d);
            r.to[d] = cellOf(box.max(d), d);
        }
        return r;
    };
    // Each focus box adds one over its cells, by differences at its corners.
    for (size_t i = 0; i < triangles.size(); ++i) {
        if (!focus[i]) {
            continue;
        }
        const Range r = rangeOf(boxOf(triangles[i]));
        for (int corner = 0; corner < 8; ++corner) {
            const int x = corner & 1 ? r.to[0] + 1 : r.from[0];
            const int y = corner & 2 ? r.to[1] + 1 : r.from[1];
            const int z = corner & 4 ? r.to[2] + 1 : r.from[2];
            const int sign = ((corner & 1) ^ ((corner >> 1) & 1) ^ ((corner >> 2) & 1)) ? -1 : 1;
            grid[at(x, y, z)] += sign;
        }
    }
    auto prefixSums = [&](std::vector<int32_t>& g) {
        for (int x = 0; x < side; ++x) {
            for (int y = 0; y < side; ++y) {
                for (int z = 0; z < side; ++z) {
                    int32_t v = g[at(x, y, z)];
                    if (x > 0) v += g[at(x - 1, y, z)];
                    if (y > 0) v += g[at(x, y - 1, z)];
                    if (z > 0) v += g[at(x, y, z - 1)];
                    if (x > 0 && y > 0) v -= g[at(x - 1, y - 1, z)];
                    if (x > 0 && z > 0) v -= g[at(x - 1, y, z - 1)];
                    if (y > 0 && z > 0) v -= g[at(x, y - 1, z - 1)];
                    if (x > 0 && y > 0 && z > 0) v += g[at(x - 1, y - 1, z - 1)];
                    g[at(x, y, z)] = v;
                }
            }
        }
    };
    prefixSums(grid);  // now the number of focus boxes over each cell
    // Marked cells, shifted by one for the zero border, summed again so that
    // a range's marked cells are counted from its corners.
    std::vector<int32_t> marked(grid.size(), 0);
    for (int x = 0; x < cells; ++x) {
        for (int y = 0; y < cells; ++y) {
            for (int z = 0; z < cells; ++z) {
                marked[at(x + 1, y + 1, z + 1)] = grid[at(x, y, z)] > 0 ? 1 : 0;
            }
        }
    }
    prefixSums(marked);
    for (size_t i = 0; i < triangles.size(); ++i) {
        if (focus[i]) {
            near[i] = true;
            continue;
        }
        const CGAL::Bbox_3 box = boxOf(triangles[i]);
        if (!CGAL::do_overlap(box, extent)) {
            continue;
        }
        const Range r = rangeOf(box);
        const int x0 = r.from[0], y0 = r.from[1], z0 = r.from[2];
        const int x1 = r.to[0] + 1, y1 = r.to[1] + 1, z1 = r.to[2] + 1;
        const int32_t count = marked[at(x1, y1, z1)] - marked[at(x0, y1, z1)] - marked[at(x1, y0, z1)] -
                              marked[at(x1, y1, z0)] + marked[at(x0, y0, z1)] + marked[at(x0, y1, z0)] +
                              marked[at(x1, y0, z0)] - marked[at(x0, y0, z0)];
        near[i] = count > 0;
    }
    return near;
}

// Whether a face flagged in `focus` has no area or meets another face other
// than in what they share; a face without area pairs with none. Only the
// faces near the focus are searched, by the processors at hand but
// `keepFree` (one thread at least).
bool focusFaceIntersects(const std::vector<Point>& p, const std::vector<Triangle>& triangles,
                         const std::vector<bool>& focus, unsigned keepFree = 0)
{
    for (size_t i = 0; i < triangles.size(); ++i) {
        if (focus[i] && isDegenerate(p, triangles[i])) {
            return true;
        }
    }
    // Pairs sharing a point are looked at round it, among all its faces:
    // the fan round a crowded point is simple as a whole even where the
    // faces near the focus are only part of it.
    std::vector<signed char> flat(triangles.size(), -1);
    auto isFlatFace = [&](size_t i) {
        if (flat[i] < 0) {
            flat[i] = focus[i] ? 0 : isDegenerate(p, triangles[i]) ? 1 : 0;
        }
        return flat[i] == 1;
    };
    if (forFacesSharingPoints(p, triangles, {}, focus, [&](size_t i, size_t j) {
            return !isFlatFace(i) && !isFlatFace(j) && facesIntersect(p, triangles[i], triangles[j]);
        })) {
        return true;
    }
    const std::vector<bool> near = nearFocus(p, triangles, focus);
    std::vector<Triangle> nearTriangles;
    std::vector<uint32_t> faceOf;
    std::vector<bool> nearFocusFlags;
    for (uint32_t i = 0; i < triangles.size(); ++i) {
        if (near[i]) {
            nearTriangles.push_back(triangles[i]);
            faceOf.push_back(i);
            nearFocusFlags.push_back(focus[i]);
        }
    }
    // Focus faces are known to have area. The search is shared among the
    // processors at hand and stops at the first crossing any of them finds.
    std::vector<bool> degenerate(nearTriangles.size(), false);
    for (size_t i = 0; i < nearTriangles.size(); ++i) {
        degenerate[i] = !nearFocusFlags[i] && isDegenerate(p, nearTriangles[i]);
    }
    const unsigned threads = threadsLeaving(keepFree);
    const std::vector<uint32_t> group = groupFaces(p, nearTriangles, threads);
    const PairTest meet = [&](uint32_t i, uint32_t j) {
        return !degenerate[i] && !degenerate[j] && facesIntersect(p, nearTriangles[i], nearTriangles[j]);
    };
    return forFacesInCommonCells(
        p, nearTriangles, group, nearFocusFlags, true, [&](size_t i, size_t j) { return meet(uint32_t(i), uint32_t(j)); },
        threads, &meet);
}

// Whether rounding can have spoilt the surface: only faces with a moved
// point can have folded, coincide with another face, or have an edge of no
// length. Looked at on the triangles as they are, without building a
// surface.
bool roundingSpoiltSomething(const FloatMesh& mesh, const std::vector<bool>& moved)
{
    auto isMoved = [&moved](uint32_t v) { return v >= moved.size() || moved[v]; };
    std::vector<bool> focus(mesh.triangles.size(), false);
    std::vector<Triangle> corners;
    bool any = false;
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        const Triangle& t = mesh.triangles[i];
        if (isMoved(t[0]) || isMoved(t[1]) || isMoved(t[2])) {
            focus[i] = true;
            any = true;
            Triangle key = t;
            std::sort(key.begin(), key.end());
            corners.push_back(key);
            for (int k = 0; k < 3; ++k) {
                if (mesh.points[t[k]] == mesh.points[t[(k + 1) % 3]]) {
                    return true;
                }
            }
        }
    }
    if (!any) {
        return false;
    }
    std::sort(corners.begin(), corners.end());
    if (std::adjacent_find(corners.begin(), corners.end()) != corners.end()) {
        return true;
    }
    std::vector<Point> points;
    points.reserve(mesh.points.size());
    for (const auto& q : mesh.points) {
        points.emplace_back(q[0], q[1], q[2]);
    }
    return focusFaceIntersects(points, mesh.triangles, focus);
}

}  // namespace

TidyOutcome tidyRounded(FloatMesh& mesh, double tolerance, const std::vector<bool>& moved, bool joined)
{
    if (!joined && !roundingSpoiltSomething(mesh, moved)) {
        return TidyOutcome::Tidied;
    }
    // Two faces over the same three points: opposite ones enclose nothing
    // and both go; of equal ones one is kept.
    std::vector<std::pair<std::array<uint32_t, 3>, size_t>> byCorners;
    byCorners.reserve(mesh.triangles.size());
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        std::array<uint32_t, 3> key = mesh.triangles[i];
        std::sort(key.begin(), key.end());
        byCorners.emplace_back(key, i);
    }
    std::sort(byCorners.begin(), byCorners.end());
    std::vector<bool> drop(mesh.triangles.size(), false);
    auto sameTurn = [&](size_t a, size_t b) {
        const auto& ta = mesh.triangles[a];
        const auto& tb = mesh.triangles[b];
        for (int r = 0; r < 3; ++r) {
            if (ta[0] == tb[r] && ta[1] == tb[(r + 1) % 3] && ta[2] == tb[(r + 2) % 3]) {
                return true;
            }
        }
        return false;
    };
    for (size_t begin = 0; begin < byCorners.size();) {
        size_t end = begin + 1;
        while (end < byCorners.size() && byCorners[end].first == byCorners[begin].first) {
            ++end;
        }
        // Pairs in input order: the first face of a pair stays when both
        // turn the same way.
        for (size_t i = begin; i + 1 < end; i += 2) {
            const size_t a = byCorners[i].second;
            const size_t b = byCorners[i + 1].second;
            drop[b] = true;
            drop[a] = !sameTurn(a, b);
        }
        begin = end;
    }
    std::vector<std::array<std::size_t, 3>> kept;
    kept.reserve(mesh.triangles.size());
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        if (!drop[i]) {
            const auto& t = mesh.triangles[i];
            kept.push_back({t[0], t[1], t[2]});
        }
    }
    std::vector<Point> points;
    points.reserve(mesh.points.size());
    for (const auto& p : mesh.points) {
        points.emplace_back(p[0], p[1], p[2]);
    }
    Surface rounded;
    if (!buildDirectly(points, kept, rounded)) {
        if (!PMP::is_polygon_soup_a_polygon_mesh(kept)) {
            return TidyOutcome::NotASurface;
        }
        rounded.clear();
        PMP::polygon_soup_to_polygon_mesh(points, kept, rounded);
    }

    // Faces whose points all kept their exact values are as the exact
    // result had them and meet only as it made them meet; a fold involves a
    // face with a rounded point. Those points are the suspects.
    std::vector<Surface::Vertex_index> suspects;
    for (auto v : rounded.vertices()) {
        if (v.idx() >= moved.size() || moved[v.idx()]) {
            suspects.push_back(v);
        }
    }

    // Points that rounded onto each other but were not welded.
    std::vector<Surface::Edge_index> zeroLength;
    for (auto e : rounded.edges()) {
        if (rounded.point(rounded.source(rounded.halfedge(e))) == rounded.point(rounded.target(rounded.halfedge(e)))) {
            zeroLength.push_back(e);
        }
    }
    for (auto e : zeroLength) {
        if (!rounded.is_removed(e) && CGAL::Euler::does_satisfy_link_condition(e, rounded)) {
            suspects.push_back(CGAL::Euler::collapse_edge(e, rounded));
        }
    }

    // What the last pass looked at, by face: its corners then (in order of
    // their numbers) and whether it was in focus; and the pairs it found.
    // A pair that meets now, both of whose faces are as they were, met
    // then; if one of them was in focus then, the last pass found it.
    // So a face of every pair that meets now was changed by the last pass,
    // comes into focus anew, or is of a pair found last time.
    std::vector<Triangle> cornersBefore;
    std::vector<bool> focusBefore;
    std::vector<std::pair<Surface::Face_index, Surface::Face_index>> pairsBefore;
    auto sortedCorners = [](Triangle t) {
        std::sort(t.begin(), t.end());
        return t;
    };
    // The passes go on while they change something. A pass that goes on has
    // collapsed at least one edge, and each collapse takes one point away
    // and adds none, so of a surface of V points at most V passes go on and
    // the one after ends the loop: it finds no crossing, or finds some and
    // can collapse nothing, and then what crosses stays.
    bool uncrossed = true;
    for (bool first = true; !suspects.empty(); first = false) {
        // The faces round the suspects against every face near them.
        std::vector<Point> framePoints;
        std::vector<Triangle> triangles;
        trianglesOf(rounded, framePoints, triangles);
        std::vector<Surface::Face_index> faceOf;
        faceOf.reserve(triangles.size());
        std::vector<int> slot(rounded.num_faces(), -1);
        for (auto f : rounded.faces()) {
            slot[f.idx()] = static_cast<int>(faceOf.size());
            faceOf.push_back(f);
        }
        std::vector<bool> focus(triangles.size(), false);
        bool anyFocus = false;
        for (auto v : suspects) {
            if (rounded.is_removed(v) || rounded.is_isolated(v)) {
                continue;
            }
            for (auto f : CGAL::faces_around_target(rounded.halfedge(v), rounded)) {
                if (f != Surface::null_face()) {
                    focus[static_cast<size_t>(slot[f.idx()])] = true;
                    anyFocus = true;
                }
            }
        }
        if (!anyFocus) {
            break;
        }
        std::vector<bool> sought;
        if (!first) {
            sought.assign(triangles.size(), false);
            auto asBefore = [&](size_t i) {
                const size_t f = faceOf[i].idx();
                return f < cornersBefore.size() && cornersBefore[f] == sortedCorners(triangles[i]);
            };
            for (size_t i = 0; i < triangles.size(); ++i) {
                sought[i] = focus[i] && (!asBefore(i) || !focusBefore[faceOf[i].idx()]);
            }
            for (const auto& pair : pairsBefore) {
                if (rounded.is_removed(pair.first) || rounded.is_removed(pair.second)) {
                    continue;
                }
                const size_t a = static_cast<size_t>(slot[pair.first.idx()]);
                const size_t b = static_cast<size_t>(slot[pair.second.idx()]);
                if (asBefore(a) && asBefore(b)) {
                    sought[a] = true;
                    sought[b] = true;
                }
            }
        }
        cornersBefore.assign(rounded.num_faces(), Triangle{UINT32_MAX, UINT32_MAX, UINT32_MAX});
        focusBefore.assign(rounded.num_faces(), false);
        for (size_t i = 0; i < triangles.size(); ++i) {
            cornersBefore[faceOf[i].idx()] = sortedCorners(triangles[i]);
            focusBefore[faceOf[i].idx()] = focus[i];
        }
        std::vector<std::pair<Surface::Face_index, Surface::Face_index>> pairs;
        for (const auto& pair : intersectingPairs(framePoints, triangles, focus, false, 0, sought)) {
            pairs.emplace_back(faceOf[pair.first], faceOf[pair.second]);
        }
        pairsBefore = pairs;
        if (pairs.empty()) {
            break;
        }
        std::vector<Surface::Face_index> faces;
        for (const auto& pair : pairs) {
            faces.push_back(pair.first);
            faces.push_back(pair.second);
        }
        suspects.clear();
        size_t collapsed = 0;
        for (Surface::Face_index f : faces) {
            if (rounded.is_removed(f)) {
                continue;
            }
            // The shortest edge of the face that is short enough and can go
            // without pinching the surface.
            std::vector<std::pair<double, Surface::Halfedge_index>> shortEdges;
            for (auto h : CGAL::halfedges_around_face(rounded.halfedge(f), rounded)) {
                const double length = CGAL::squared_distance(rounded.point(rounded.source(h)),
                                                             rounded.point(rounded.target(h)));
                if (length <= tolerance * tolerance) {
                    shortEdges.emplace_back(length, h);
                }
                suspects.push_back(rounded.target(h));
            }
            std::sort(shortEdges.begin(), shortEdges.end());
            auto usable = std::find_if(shortEdges.begin(), shortEdges.end(), [&](const auto& e) {
                return CGAL::Euler::does_satisfy_link_condition(rounded.edge(e.second), rounded);
            });
            if (usable == shortEdges.end()) {
                continue;
            }
            suspects.push_back(CGAL::Euler::collapse_edge(rounded.edge(usable->second), rounded));
            ++collapsed;
        }
        if (collapsed == 0) {
            uncrossed = false;
            break;
        }
    }
    rounded.collect_garbage();

    mesh.points.clear();
    mesh.triangles.clear();
    // Points no face uses any more (collapsed, or never used) are left out.
    std::vector<uint32_t> renumber(rounded.number_of_vertices(), UINT32_MAX);
    mesh.triangles.reserve(rounded.number_of_faces());
    for (auto f : rounded.faces()) {
        std::array<uint32_t, 3> t{};
        int i = 0;
        for (auto v : CGAL::vertices_around_face(rounded.halfedge(f), rounded)) {
            uint32_t& to = renumber[v.idx()];
            if (to == UINT32_MAX) {
                to = static_cast<uint32_t>(mesh.points.size());
                const Point& p = rounded.point(v);
                mesh.points.push_back(
                    {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
            }
            t[i++ % 3] = to;
        }
        mesh.triangles.push_back(t);
    }
    return uncrossed ? TidyOutcome::Tidied : TidyOutcome::StillCrossing;
}

bool intersectsItselfNear(const TriangleSoup& soup, const TriangleSoup& other, unsigned keepFree)
{
    if (other.points.empty()) {
        return false;
    }
    const std::vector<Point> points = pointsOf(soup);
    CGAL::Bbox_3 reach;
    for (const auto& q : other.points) {
        reach += Point(q[0], q[1], q[2]).bbox();
    }
    // The faces whose triangle meets the closed box: only they can meet the
    // other operand's surface, so only they are ever cut. A long face far
    // from the other operand whose box reaches across it is not.
    std::vector<bool> focus(soup.triangles.size(), false);
    bool any = false;
    for (size_t i = 0; i < soup.triangles.size(); ++i) {
        const Triangle& t = soup.triangles[i];
        if (CGAL::do_intersect(Kernel::Triangle_3(points[t[0]], points[t[1]], points[t[2]]), reach)) {
            focus[i] = true;
            any = true;
        }
    }
    return any && focusFaceIntersects(points, soup.triangles, focus, keepFree);
}

}  // namespace zurovavazid
