/*
 * Reduces closed polygons to thin centre lines, using a Voronoi diagram of their edges. The first
 * path is the outer ring, and its cells show where the inside begins. construct fixes the order:
 * build the diagram, flood its edges from infinity and then from within, hang the inner edges on a
 * tree, straighten forked ends, cut short branches and write the tree out as paths. The steps
 * share one State, and colours on the diagram's edges and vertices carry marks and degrees between
 * them.
 */
#include "support/MedialAxis.h"

#include <boost/polygon/polygon.hpp>
#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace support {

namespace {

using Diagram = boost::polygon::voronoi_diagram<double>;
using VEdge = Diagram::edge_type;
using VVertex = Diagram::vertex_type;
using Segment = boost::polygon::segment_data<int32_t>;
using Point = boost::polygon::point_data<int32_t>;

// Kept in the colour of the diagram's edges, which starts at 0, so a new diagram is wholly
// Unvisited.
enum EdgeMark : std::size_t { Unvisited = 0, Inside = 1, Outside = 2, Taken = 3 };

// An edge is two opposite half-edges, and a walk may meet either one. With one half unmarked it
// would be followed twice.
void markBoth(const VEdge* e, std::size_t mark)
{
    e->color(mark);
    e->twin()->color(mark);
}

struct Pos {
    double x = 0.0;
    double y = 0.0;
};

double dist(const Pos& a, const Pos& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

Pos unit(const Pos& from, const Pos& to)
{
    const double len = dist(from, to);
    // Coinciding points give a zero direction; projections on it are 0, and the merges, which ask
    // for more than 0, then change nothing.
    if (!(len > 0.0))
        return {0.0, 0.0};
    return {(to.x - from.x) / len, (to.y - from.y) / len};
}

double project(const Pos& p, const Pos& origin, const Pos& d)
{
    return (p.x - origin.x) * d.x + (p.y - origin.y) * d.y;
}

} // namespace

struct MedialAxis::State {
    // Nodes point at each other inside one vector, which must not reallocate. A vertex on a loop
    // may get two nodes, which then share its position and degree.
    struct GraphNode {
        const VVertex* vertex = nullptr;
        GraphNode* parent = nullptr;
        std::vector<GraphNode*> children;
    };
    struct StackInfo {
        GraphNode* node = nullptr;
        std::size_t parentIndex = 0;
        std::vector<double> values;
    };
    struct NextInfo {
        GraphNode* node = nullptr;
        double length = 0.0;
        // Reversed, so that sorting puts the longest branch first, as pruneNode needs.
        bool operator<(const NextInfo& o) const { return length > o.length; }
    };

    std::unique_ptr<Diagram> vd;
    int32_t edgeCount = 0;
    std::vector<GraphNode> nodes;
    // Node positions live per Voronoi vertex (the diagram's own coordinates
    // are read-only); merging moves them here.
    std::vector<Pos> positions;
    // The part's edges, to keep moved ends inside it.
    std::vector<std::pair<Pos, Pos>> edges;

    // The end of the move from `from` to `to`, stopped at the part's border:
    // straight extensions of the axis can otherwise leave slanted ends.
    Pos keepInside(const Pos& from, const Pos& to) const;

    std::size_t index(const VVertex* v) const { return static_cast<std::size_t>(v - &vd->vertices()[0]); }
    Pos& pos(const GraphNode* n) { return positions[index(n->vertex)]; }
    std::size_t degree(const GraphNode* n) const { return n->vertex->color(); }
    void setDegree(const GraphNode* n, std::size_t d) const { n->vertex->color(d); }

    bool makeVoronoi(const ClipperLib::Paths& polys, std::size_t& outerCount);
    void markOutside();
    void markInside(std::size_t outerCount);
    bool makeGraph();
    void mergeLeafs();
    void mergeStarLeaf();
    void mergeHeadLeaf(GraphNode* inner);
    void mergeLeaf(GraphNode* node);
    void pruneGraph(double threshold);
    double pruneNode(StackInfo& frame, double threshold);
    void buildPath(ClipperLib::Paths& out);
    void clear();
};

MedialAxis::MedialAxis() : m_state(new State) {}

MedialAxis::~MedialAxis() = default;

void MedialAxis::construct(const ClipperLib::Paths& polys, int threshold, ClipperLib::Paths& out)
{
    out.clear();
    State& s = *m_state;
    std::size_t outerCount = 0;
    if (!s.makeVoronoi(polys, outerCount))
        return;
    s.markOutside();
    s.markInside(outerCount);
    if (!s.makeGraph())
        return;
    s.mergeLeafs();
    s.pruneGraph(static_cast<double>(threshold));
    s.buildPath(out);
    s.clear();
}

// outerCount receives segments, not points: a ring of five points with two equal neighbours gives
// 4.
bool MedialAxis::State::makeVoronoi(const ClipperLib::Paths& polys, std::size_t& outerCount)
{
    // Needed although construct clears at its end: a run that returns early leaves its data
    // behind.
    vd.reset();
    nodes.clear();
    positions.clear();
    edges.clear();
    if (polys.empty() || polys.front().empty())
        return false;
    const ClipperLib::cInt lo = std::numeric_limits<int32_t>::min();
    const ClipperLib::cInt hi = std::numeric_limits<int32_t>::max();
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        const ClipperLib::Path& path = polys[i];
        for (std::size_t k = 0; k < path.size(); ++k) {
            // The first point pairs with the last, which closes the ring. Checking only b is
            // enough: each point is b once, so a bad last point still ends the call before the
            // diagram is built.
            const ClipperLib::IntPoint& a = path[k == 0 ? path.size() - 1 : k - 1];
            const ClipperLib::IntPoint& b = path[k];
            // Outside 32 bits the diagram would see wrapped coordinates.
            if (b.X < lo || b.X > hi || b.Y < lo || b.Y > hi)
                return false;
            // A zero-length segment is a point site on a segment's end: the
            // diagram of such input is undefined.
            if (a == b)
                continue;
            segments.emplace_back(Point(static_cast<int32_t>(a.X), static_cast<int32_t>(a.Y)),
                                  Point(static_cast<int32_t>(b.X), static_cast<int32_t>(b.Y)));
            edges.push_back({{static_cast<double>(a.X), static_cast<double>(a.Y)},
                             {static_cast<double>(b.X), static_cast<double>(b.Y)}});
        }
        if (i == 0)
            outerCount = segments.size();
    }
    if (outerCount == 0)
        return false;
    vd.reset(new Diagram);
    // Boost numbers sources in input order, so markInside can recognise the outer ring by index <
    // outerCount. Segments may meet only at their ends.
    boost::polygon::construct_voronoi(segments.begin(), segments.end(), vd.get());
    positions.resize(vd->vertices().size());
    for (std::size_t i = 0; i < vd->vertices().size(); ++i)
        positions[i] = {vd->vertices()[i].x(), vd->vertices()[i].y()};
    return true;
}

// Must run before markInside, which takes a primary edge that is still Unvisited as its start.
// Secondary edges, which pass through a segment's end, are not crossed; that keeps the flood from
// turning a corner into the part.
void MedialAxis::State::markOutside()
{
    std::vector<const VVertex*> stack;
    for (const VEdge& e : vd->edges()) {
        if (!e.is_primary() || e.color() != Unvisited || !e.is_infinite())
            continue;
        markBoth(&e, Outside);
        const VVertex* start = e.vertex0() ? e.vertex0() : e.vertex1();
        if (start)
            stack.push_back(start);
        while (!stack.empty()) {
            const VVertex* v = stack.back();
            stack.pop_back();
            const VEdge* first = v->incident_edge();
            const VEdge* r = first;
            do {
                if (r->is_primary() && r->color() == Unvisited) {
                    markBoth(r, Outside);
                    if (r->vertex1())
                        stack.push_back(r->vertex1());
                }
                r = r->rot_next();
            } while (r != first);
        }
    }
}

// Floods one connected net of edges. Each edge adds 1 to the colour of both its vertices, which
// leaves the vertex degree there: 1 at a tip, 3 where three branches meet.
void MedialAxis::State::markInside(std::size_t outerCount)
{
    edgeCount = 0;
    const VEdge* seed = nullptr;
    for (const VEdge& e : vd->edges()) {
        if (e.is_primary() && e.color() == Unvisited && e.cell()->source_index() < outerCount && e.vertex0()) {
            seed = &e;
            break;
        }
    }
    if (!seed)
        return;
    std::vector<const VVertex*> stack{seed->vertex0()};
    while (!stack.empty()) {
        const VVertex* v = stack.back();
        stack.pop_back();
        const VEdge* first = v->incident_edge();
        const VEdge* r = first;
        do {
            if (r->is_primary() && r->color() == Unvisited && r->vertex1()) {
                markBoth(r, Inside);
                r->vertex0()->color(r->vertex0()->color() + 1);
                r->vertex1()->color(r->vertex1()->color() + 1);
                stack.push_back(r->vertex1());
                ++edgeCount;
            }
            r = r->rot_next();
        } while (r != first);
    }
}

// Walks depth first from one root. An edge is Taken once it yields a child, so a loop ends in a
// childless node whose degree is still 2 or more.
bool MedialAxis::State::makeGraph()
{
    nodes.clear();
    // One node for the root and one per edge: three edges need 4. The reserve keeps the pointers
    // between nodes valid while the vector fills.
    nodes.reserve(static_cast<std::size_t>(edgeCount) + 1);
    const VEdge* first = nullptr;
    for (const VEdge& e : vd->edges()) {
        if (e.color() == Inside) {
            first = &e;
            break;
        }
    }
    if (!first)
        return false;
    const VVertex* root = first->vertex0()->color() >= 2 ? first->vertex0() : first->vertex1();
    nodes.push_back({root, nullptr, {}});
    std::vector<GraphNode*> stack{&nodes.back()};
    while (!stack.empty()) {
        GraphNode* n = stack.back();
        stack.pop_back();
        const VEdge* start = n->vertex->incident_edge();
        const VEdge* r = start;
        do {
            if (r->color() == Inside && nodes.size() < nodes.capacity()) {
                markBoth(r, Taken);
                nodes.push_back({r->vertex1(), n, {}});
                n->children.push_back(&nodes.back());
                stack.push_back(&nodes.back());
            }
            r = r->rot_next();
        } while (r != start);
    }
    return true;
}

// The root has no parent to give a direction, so its forks have their own two cases. Its children
// are stacked first, because those merges replace its child list.
void MedialAxis::State::mergeLeafs()
{
    GraphNode* root = &nodes.front();
    std::size_t leaves = 0;
    std::size_t inner = 0;
    GraphNode* lastInner = nullptr;
    std::vector<GraphNode*> stack;
    for (GraphNode* c : root->children) {
        if (degree(c) == 1)
            ++leaves;
        else if (degree(c) >= 2) {
            ++inner;
            lastInner = c;
        }
        stack.push_back(c);
    }
    if (inner == 0)
        mergeStarLeaf();
    else if (inner == 1 && leaves >= 2)
        mergeHeadLeaf(lastInner);

    while (!stack.empty()) {
        GraphNode* n = stack.back();
        stack.pop_back();
        bool innerChild = false;
        for (const GraphNode* c : n->children)
            innerChild = innerChild || degree(c) >= 2;
        // In a tree the degree is the children plus the parent, such as 3 for two children. More
        // means an edge held by another node, as on a loop, so the fork stays.
        if (innerChild || degree(n) > n->children.size() + 1) {
            stack.insert(stack.end(), n->children.begin(), n->children.end());
            continue;
        }
        if (n->children.size() < 2)
            continue;
        mergeLeaf(n);
    }
}

// Turns a forked end into a straight one. With the parent at (0, 0), the node at (10, 0) and tips
// at (15, 5) and (15, -5), the best projection is 5 and the node moves to (15, 0).
void MedialAxis::State::mergeLeaf(GraphNode* n)
{
    if (!n->parent)
        return;
    const Pos p = pos(n->parent);
    const Pos v = pos(n);
    const Pos d = unit(p, v);
    double best = 0.0;
    bool found = false;
    for (const GraphNode* c : n->children) {
        const double proj = project(pos(c), v, d);
        if (proj > best) {
            best = proj;
            found = true;
        }
    }
    if (!found)
        return;
    pos(n) = keepInside(v, {v.x + d.x * best, v.y + d.y * best});
    n->children.clear();
    setDegree(n, 1);
}

// Makes one line of a root that has only tips. With centre (0, 0), tips (±5, ±5), far (5, 5) and
// opp (-5, 5), m is (0, 5) and e is (0, -1), so the line runs from (0, 5) to (0, -5).
void MedialAxis::State::mergeStarLeaf()
{
    GraphNode* root = &nodes.front();
    const Pos c = pos(root);
    GraphNode* far = nullptr;
    double farDist = 0.0;
    for (GraphNode* ch : root->children) {
        const double d = dist(pos(ch), c);
        if (d > farDist) {
            farDist = d;
            far = ch;
        }
    }
    if (!far)
        return;
    const Pos f = pos(far);
    const Pos d = unit(c, f);
    GraphNode* opp = nullptr;
    double oppProj = -std::numeric_limits<double>::infinity();
    for (GraphNode* ch : root->children) {
        if (ch == far)
            continue;
        const double proj = project(pos(ch), c, d);
        if (proj >= oppProj) {
            oppProj = proj;
            opp = ch;
        }
    }
    if (!opp)
        return;
    const Pos o = pos(opp);
    const Pos m{(f.x + o.x) / 2.0, (f.y + o.y) / 2.0};
    const Pos e = unit(m, c);
    GraphNode* third = nullptr;
    double thirdProj = 0.0;
    for (GraphNode* ch : root->children) {
        if (ch == far || ch == opp)
            continue;
        const double proj = project(pos(ch), c, e);
        if (proj > thirdProj) {
            thirdProj = proj;
            third = ch;
        }
    }
    if (!third)
        return;
    pos(far) = keepInside(c, m);
    pos(third) = keepInside(c, {c.x + e.x * thirdProj, c.y + e.y * thirdProj});
    root->children = {far, third};
    setDegree(root, 2);
}

// The root is itself the fork at a line's end: it slides away from its one inner child and becomes
// the tip.
void MedialAxis::State::mergeHeadLeaf(GraphNode* inner)
{
    GraphNode* root = &nodes.front();
    const Pos c = pos(root);
    const Pos d = unit(pos(inner), c);
    double best = 0.0;
    bool found = false;
    for (const GraphNode* ch : root->children) {
        if (degree(ch) != 1)
            continue;
        const double proj = project(pos(ch), c, d);
        if (proj > best) {
            best = proj;
            found = true;
        }
    }
    if (!found)
        return;
    pos(root) = keepInside(c, {c.x + d.x * best, c.y + d.y * best});
    root->children = {inner};
    setDegree(root, 1);
}

// Handles children before parents without recursion. Entry 0 is a dummy that receives the root's
// value, so the root needs no special case.
void MedialAxis::State::pruneGraph(double threshold)
{
    std::vector<StackInfo> stack(2);
    stack[1].node = &nodes.front();
    stack[1].parentIndex = 0;
    while (stack.size() > 1) {
        const std::size_t top = stack.size() - 1;
        StackInfo& frame = stack[top];
        if (frame.values.size() < frame.node->children.size()) {
            StackInfo child;
            child.node = frame.node->children[frame.values.size()];
            child.parentIndex = top;
            stack.push_back(std::move(child));
            continue;
        }
        double value;
        // A childless node of degree 2 or more closes a loop; counting it as threshold keeps its
        // ancestors from cutting it.
        if (frame.node->children.empty())
            value = degree(frame.node) >= 2 ? threshold : 0.0;
        else
            value = pruneNode(frame, threshold);
        const std::size_t parent = frame.parentIndex;
        stack.pop_back();
        stack[parent].values.push_back(value);
    }
}

// A branch's length is the distance to the child plus the child's own value. With threshold 10 and
// lengths 30, 12 and 4, the first two stay and 30 is returned.
double MedialAxis::State::pruneNode(StackInfo& frame, double threshold)
{
    GraphNode* n = frame.node;
    std::vector<NextInfo> next;
    next.reserve(n->children.size());
    for (std::size_t i = 0; i < n->children.size(); ++i)
        next.push_back({n->children[i], dist(pos(n), pos(n->children[i])) + frame.values[i]});
    std::stable_sort(next.begin(), next.end());
    // The root keeps two branches however short, so a line can run through it; other nodes keep
    // one, or none if they have edges outside the tree. Must be worked out before the children are
    // cleared.
    std::size_t minimum;
    if (!n->parent)
        minimum = 2;
    else
        minimum = degree(n) <= n->children.size() + 1 ? 1 : 0;
    n->children.clear();
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (i < minimum || next[i].length >= threshold)
            n->children.push_back(next[i].node);
        else
            break;
    }
    double value = next.empty() ? 0.0 : next.front().length;
    if (minimum == 0 && value < threshold)
        value = threshold;
    return value;
}

// Each path runs down to a tip. Later paths begin with the point of the parent they branch from,
// so they connect.
void MedialAxis::State::buildPath(ClipperLib::Paths& out)
{
    auto point = [this](const GraphNode* n) {
        const Pos& p = pos(n);
        return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::trunc(p.x + 0.5)),
                                    static_cast<ClipperLib::cInt>(std::trunc(p.y + 0.5)));
    };
    std::vector<GraphNode*> stack{&nodes.front()};
    ClipperLib::Path current;
    while (true) {
        GraphNode* n = stack.back();
        stack.pop_back();
        current.push_back(point(n));
        if (!n->children.empty()) {
            stack.insert(stack.end(), n->children.begin(), n->children.end());
            continue;
        }
        // A branch with the same start is joined on in reverse: R, A, B and then R, C, D give D,
        // C, R, A, B, with R kept once.
        if (!out.empty() && current.front() == out.front().front()) {
            ClipperLib::Path& head = out.front();
            head.insert(head.begin(), current.rbegin(), current.rend() - 1);
        } else {
            out.push_back(current);
        }
        current.clear();
        if (stack.empty())
            break;
        const GraphNode* parent = stack.back()->parent;
        if (parent)
            current.push_back(point(parent));
    }
}

void MedialAxis::State::clear()
{
    vd.reset();
    nodes.clear();
    positions.clear();
    edges.clear();
}

// Finds the first border edge the move crosses. From (10, 0) to (20, 0), an edge from (15, -5) to
// (15, 5) gives t = 0.5 and u = 0.5, so the end is (15, 0).
Pos MedialAxis::State::keepInside(const Pos& from, const Pos& to) const
{
    const double rx = to.x - from.x, ry = to.y - from.y;
    double best = 1.0;
    for (const auto& e : edges) {
        const double sx = e.second.x - e.first.x, sy = e.second.y - e.first.y;
        const double den = rx * sy - ry * sx;
        if (den == 0.0)
            continue;
        const double qx = e.first.x - from.x, qy = e.first.y - from.y;
        const double t = (qx * sy - qy * sx) / den;
        const double u = (qx * ry - qy * rx) / den;
        // The lower bound on t ignores borders that the start already lies on, which would stop
        // the move at once.
        if (t > 1e-9 && t < best && u >= 0.0 && u <= 1.0)
            best = t;
    }
    return {from.x + rx * best, from.y + ry * best};
}

} // namespace support
