#include "SolidBoolean.h"

// The exact part of a boolean operation: the corefinement of the two
// prepared operands and the rounding of its result to floats.

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/Euler_operations.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "ClosedSurface.h"
#include "OperandSurface.h"

namespace zurovavazid {

namespace {

// Exact predicates on doubles: the operands' points are given exactly. The
// corefinement computes the intersection points of the two surfaces exactly
// itself and classifies faces (near-coplanar and touching ones too) by those
// exact points; only the points it hands out are rounded to doubles, before
// the result is rounded to floats anyway. Exact constructions would carry
// every predicate of its search for crossing faces through lazy numbers.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using SurfaceMesh = CGAL::Surface_mesh<Point>;
using FaceIndex = SurfaceMesh::Face_index;
using VertexIndex = SurfaceMesh::Vertex_index;
// Per point: 1 for an intersection point of the corefinement, whose double
// is already rounded.
using NodeFlags = SurfaceMesh::Property_map<VertexIndex, unsigned char>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Edges up to this length (mm) may be collapsed to undo folds made by
// rounding the result to floats: far below what a printer resolves.
constexpr double kTidyTolerance = 1e-3;

// Points of the tool this close (mm) to a point of the model are moved onto
// it. Operands placed "at the same spot" along different paths differ by a
// few float steps; the corefinement copes with exactly shared points but can
// take unbounded time on points a rounding error apart.
constexpr double kSnapTolerance = 1e-4;

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("boolean operation interrupted") {}
};

// An operand was found to cross itself while the corefinement ran.
struct CrossingFound {};

// Shared by the copies the corefinement makes of the visitor.
struct VisitorState {
    const BooleanRequest* request = nullptr;
    // Set when an operand was found to cross itself.
    const std::atomic<bool>* crossing = nullptr;
    // Called once the candidate pairs are found, before any pair is cut;
    // may be empty.
    std::function<void()> beforeCutting;
    // Origin (0 first operand, 1 second) of every face of the output mesh.
    const SurfaceMesh* first = nullptr;
    SurfaceMesh* output = nullptr;
    SurfaceMesh::Property_map<FaceIndex, int> origin;
    // The meshes the corefinement works on or builds, each with its flags.
    std::vector<std::pair<const SurfaceMesh*, NodeFlags>> nodes;

    NodeFlags* nodesOf(const SurfaceMesh& mesh)
    {
        for (auto& entry : nodes) {
            if (entry.first == &mesh) {
                return &entry.second;
            }
        }
        return nullptr;
    }
    // Flags the intersection points of `mesh` from now on (again after the
    // mesh was cleared, which drops its flags).
    void flagNodes(SurfaceMesh& mesh)
    {
        const NodeFlags flags = mesh.add_property_map<VertexIndex, unsigned char>("v:node", 0).first;
        if (NodeFlags* known = nodesOf(mesh)) {
            *known = flags;
        } else {
            nodes.emplace_back(&mesh, flags);
        }
    }
};

struct Visitor : PMP::Corefinement::Default_visitor<SurfaceMesh> {
    VisitorState* state;

    explicit Visitor(VisitorState* s) : state(s) {}

    void checkInterrupt() const
    {
        const std::atomic<bool>* flag = state->request->interrupt;
        if (flag && flag->load()) {
            throw Interrupted();
        }
        if (state->crossing && state->crossing->load()) {
            throw CrossingFound();
        }
    }
    void progress_filtering_intersections(double) const { checkInterrupt(); }
    void triangulating_faces_step() const { checkInterrupt(); }
    void intersection_of_coplanar_faces_step() const { checkInterrupt(); }
    void start_building_output() const { checkInterrupt(); }
    void end_filtering_intersections() const
    {
        if (state->beforeCutting) {
            state->beforeCutting();
        }
        checkInterrupt();
    }

    void new_vertex_added(std::size_t, VertexIndex v, const SurfaceMesh& mesh)
    {
        if (NodeFlags* flags = state->nodesOf(mesh)) {
            (*flags)[v] = 1;
        }
    }
    void after_vertex_copy(VertexIndex from, const SurfaceMesh& source, VertexIndex copy, SurfaceMesh& target)
    {
        NodeFlags* to = state->nodesOf(target);
        const NodeFlags* of = state->nodesOf(source);
        if (to && of) {
            (*to)[copy] = (*of)[from];
        }
    }

    void after_face_copy(FaceIndex, const SurfaceMesh& source, FaceIndex copy, SurfaceMesh& target)
    {
        if (&target == state->output) {
            state->origin[copy] = &source == state->first ? 0 : 1;
        }
    }
};

void report(const BooleanRequest& request, int percent)
{
    if (request.interrupt && request.interrupt->load()) {
        throw Interrupted();
    }
    if (request.progress) {
        request.progress(percent);
    }
}

// The nearest float to a coordinate; `moved` is set when it differs.
float toFloat(double value, bool& moved)
{
    const float rounded = static_cast<float>(value);
    if (static_cast<double>(rounded) != value) {
        moved = true;
    }
    return rounded;
}

// The same for a coordinate of an intersection point, whose zero comes out
// as +0: the solver rounds the exact value from an interval whose zero may
// have either sign, depending on whether some earlier comparison made it
// compute the exact value.
float nodeToFloat(double value, bool& moved)
{
    return value == 0.0 ? 0.0f : toFloat(value, moved);
}

// The surface of a prepared operand, with exact coordinates.
void toSurface(const TriangleSoup& soup, SurfaceMesh& mesh)
{
    // A prepared operand is a closed surface; its edges pair up.
    std::vector<uint32_t> twin;
    if (pairEdges(soup.points.size(), soup.triangles, twin)) {
        buildPaired(soup.points, soup.triangles, twin, mesh);
        return;
    }
    mesh.clear();
    mesh.reserve(static_cast<SurfaceMesh::size_type>(soup.points.size()),
                 static_cast<SurfaceMesh::size_type>(3 * soup.triangles.size() / 2),
                 static_cast<SurfaceMesh::size_type>(soup.triangles.size()));
    for (const auto& p : soup.points) {
        mesh.add_vertex(Point(p[0], p[1], p[2]));
    }
    for (const auto& t : soup.triangles) {
        mesh.add_face(SurfaceMesh::Vertex_index(t[0]), SurfaceMesh::Vertex_index(t[1]),
                      SurfaceMesh::Vertex_index(t[2]));
    }
}

// A prepared operand handed out as it is: its points came in as floats or
// doubles and are rounded once.
void soupToFloatMesh(const TriangleSoup& soup, FloatMesh& out)
{
    out.points.clear();
    out.points.reserve(soup.points.size());
    for (const auto& p : soup.points) {
        out.points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
    }
    out.triangles = soup.triangles;
}

double signedVolume(const TriangleSoup& soup)
{
    double sum = 0.0;
    for (const auto& t : soup.triangles) {
        if (t[0] >= soup.points.size() || t[1] >= soup.points.size() || t[2] >= soup.points.size()) {
            continue;
        }
        const auto& a = soup.points[t[0]];
        const auto& b = soup.points[t[1]];
        const auto& c = soup.points[t[2]];
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6.0;
}

// Two shells side by side in one mesh; `state` carries the flags of their
// intersection points over.
void appendSurface(const SurfaceMesh& from, SurfaceMesh& to, VisitorState& state)
{
    const NodeFlags* fromNodes = state.nodesOf(from);
    NodeFlags* toNodes = state.nodesOf(to);
    std::vector<SurfaceMesh::Vertex_index> vertexOf(from.num_vertices());
    for (auto v : from.vertices()) {
        vertexOf[v.idx()] = to.add_vertex(from.point(v));
        if (fromNodes && toNodes) {
            (*toNodes)[vertexOf[v.idx()]] = (*fromNodes)[v];
        }
    }
    for (auto f : from.faces()) {
        std::vector<SurfaceMesh::Vertex_index> corners;
        for (auto v : CGAL::vertices_around_face(from.halfedge(f), from)) {
            corners.push_back(vertexOf[v.idx()]);
        }
        to.add_face(corners);
    }
}

// The order of the result's points: by their floats (both zeros as one),
// then by their exact doubles.
bool pointBefore(const std::array<float, 3>& a, const Point& pa, const std::array<float, 3>& b, const Point& pb)
{
    if (a != b) {
        return a < b;
    }
    if (pa.x() != pb.x()) {
        return pa.x() < pb.x();
    }
    if (pa.y() != pb.y()) {
        return pa.y() < pb.y();
    }
    return pa.z() < pb.z();
}

// Rotates a triangle to begin at its smallest index, keeping its winding.
std::array<uint32_t, 3> fromSmallest(const std::array<uint32_t, 3>& t)
{
    const int first = t[0] < t[1] ? (t[0] < t[2] ? 0 : 2) : (t[1] < t[2] ? 1 : 2);
    return {t[first], t[(first + 1) % 3], t[(first + 2) % 3]};
}

// What tells apart points of the exact result that lie at the same spot
// (parts touching there): the faces round each, as the points of their
// other corners in winding order, sorted.
std::vector<std::array<double, 6>> pointSurroundings(const SurfaceMesh& mesh, VertexIndex v)
{
    std::vector<std::array<double, 6>> around;
    for (auto h : CGAL::halfedges_around_target(mesh.halfedge(v), mesh)) {
        if (mesh.is_border(h)) {
            continue;
        }
        const Point& b = mesh.point(mesh.target(mesh.next(h)));
        const Point& c = mesh.point(mesh.target(mesh.next(mesh.next(h))));
        around.push_back({b.x(), b.y(), b.z(), c.x(), c.y(), c.z()});
    }
    std::sort(around.begin(), around.end());
    return around;
}

// `moved` gets one flag per output point: whether rounding changed it. An
// intersection point (flagged in `nodes`) counts as changed: its double is
// itself rounded. Returns whether welding joined points that were apart in
// the exact result though neither moved (parts of the result touching in a
// point or edge).
//
// The points come out sorted by position and the faces by their points, so
// that the order depends on the result's geometry alone and not on the
// order in which the solver happened to build it (which follows where its
// boxes were allocated). The tidy step after this then sees the same input
// every time too.
bool toFloatMesh(const SurfaceMesh& mesh, const NodeFlags* nodes, bool reduce, FloatMesh& out,
                 std::vector<bool>& moved)
{
    out.points.clear();
    out.triangles.clear();
    moved.clear();
    struct Rounded {
        std::array<float, 3> q;
        VertexIndex v;
        bool changed;
    };
    std::vector<Rounded> rounded;
    rounded.reserve(mesh.number_of_vertices());
    for (auto v : mesh.vertices()) {
        const Point& p = mesh.point(v);
        const bool node = nodes && (*nodes)[v] != 0;
        bool changed = node;
        float (*const round)(double, bool&) = node ? nodeToFloat : toFloat;
        std::array<float, 3> q{round(p.x(), changed), round(p.y(), changed), round(p.z(), changed)};
        for (float& c : q) {
            c = c == 0.0f ? 0.0f : c;
        }
        rounded.push_back({q, v, changed});
    }
    std::sort(rounded.begin(), rounded.end(), [&mesh](const Rounded& a, const Rounded& b) {
        return pointBefore(a.q, mesh.point(a.v), b.q, mesh.point(b.v));
    });
    std::vector<uint32_t> pointOf(mesh.num_vertices(), 0);
    bool joinedUnmoved = false;
    out.points.reserve(rounded.size());
    moved.reserve(rounded.size());
    for (size_t i = 0; i < rounded.size();) {
        // A run of equal floats is one point when welding, else a run of
        // equal doubles is ordered by what surrounds each of them.
        size_t end = i + 1;
        while (end < rounded.size() && rounded[end].q == rounded[i].q) {
            ++end;
        }
        if (reduce) {
            int unmoved = 0;
            bool anyChanged = false;
            for (size_t k = i; k < end; ++k) {
                pointOf[rounded[k].v.idx()] = static_cast<uint32_t>(out.points.size());
                anyChanged = anyChanged || rounded[k].changed;
                unmoved += rounded[k].changed ? 0 : 1;
            }
            joinedUnmoved = joinedUnmoved || unmoved > 1;
            out.points.push_back(rounded[i].q);
            moved.push_back(anyChanged);
            i = end;
            continue;
        }
        for (size_t k = i; k < end;) {
            size_t same = k + 1;
            while (same < end && mesh.point(rounded[same].v) == mesh.point(rounded[k].v)) {
                ++same;
            }
            if (same - k > 1) {
                std::vector<std::pair<std::vector<std::array<double, 6>>, size_t>> keyed;
                for (size_t m = k; m < same; ++m) {
                    keyed.emplace_back(pointSurroundings(mesh, rounded[m].v), m);
                }
                std::sort(keyed.begin(), keyed.end());
                std::vector<Rounded> run;
                for (const auto& entry : keyed) {
                    run.push_back(rounded[entry.second]);
                }
                std::copy(run.begin(), run.end(), rounded.begin() + static_cast<std::ptrdiff_t>(k));
            }
            k = same;
        }
        for (size_t k = i; k < end; ++k) {
            pointOf[rounded[k].v.idx()] = static_cast<uint32_t>(out.points.size());
            out.points.push_back(rounded[k].q);
            moved.push_back(rounded[k].changed);
        }
        i = end;
    }
    out.triangles.reserve(mesh.number_of_faces());
    for (auto f : mesh.faces()) {
        std::array<uint32_t, 3> t{};
        int i = 0;
        for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
            if (i < 3) {
                t[i] = pointOf[v.idx()];
            }
            ++i;
        }
        if (i != 3) {
            continue;  // the corefinement outputs triangles only
        }
        if (reduce && (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])) {
            continue;
        }
        out.triangles.push_back(fromSmallest(t));
    }
    std::sort(out.triangles.begin(), out.triangles.end());
    if (!reduce) {
        return false;
    }
    // Points left without a face after collapsed faces were dropped; the
    // others keep their order, and so do the faces.
    std::vector<bool> used(out.points.size(), false);
    for (const auto& t : out.triangles) {
        used[t[0]] = used[t[1]] = used[t[2]] = true;
    }
    std::vector<uint32_t> renumber(out.points.size(), UINT32_MAX);
    size_t kept = 0;
    for (size_t i = 0; i < out.points.size(); ++i) {
        if (used[i]) {
            renumber[i] = static_cast<uint32_t>(kept);
            out.points[kept] = out.points[i];
            moved[kept] = moved[i];
            ++kept;
        }
    }
    out.points.resize(kept);
    moved.resize(kept);
    for (auto& t : out.triangles) {
        for (uint32_t& idx : t) {
            idx = renumber[idx];
        }
    }
    return joinedUnmoved;
}

// Puts a tidied result back into the order above where the tidy step
// changed it: points by position, faces by their points.
void restoreOrder(FloatMesh& mesh)
{
    const auto& points = mesh.points;
    const bool pointsSorted = std::is_sorted(points.begin(), points.end());
    if (pointsSorted) {
        bool facesSorted = true;
        for (size_t i = 0; i < mesh.triangles.size() && facesSorted; ++i) {
            facesSorted = fromSmallest(mesh.triangles[i]) == mesh.triangles[i] &&
                          (i == 0 || !(mesh.triangles[i] < mesh.triangles[i - 1]));
        }
        if (facesSorted) {
            return;
        }
    }
    std::vector<uint32_t> order(points.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Equal points (kept apart where welding would join parts) keep the
    // order they came in, which is already settled.
    std::stable_sort(order.begin(), order.end(), [&points](uint32_t a, uint32_t b) { return points[a] < points[b]; });
    std::vector<uint32_t> position(points.size());
    std::vector<std::array<float, 3>> sorted(points.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        position[order[i]] = i;
        sorted[i] = points[order[i]];
    }
    mesh.points.swap(sorted);
    for (auto& t : mesh.triangles) {
        t = fromSmallest({position[t[0]], position[t[1]], position[t[2]]});
    }
    std::sort(mesh.triangles.begin(), mesh.triangles.end());
}

// Runs a task on a thread of its own beside the caller's work, or at once
// when no thread can be had. Only inexact-kernel work is handed over: the
// exact kernel's shared number representations stay on one thread.
class Beside {
public:
    explicit Beside(std::function<void()> task) : m_task(std::move(task))
    {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (...) {
            run();
        }
    }
    ~Beside()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    // Waits for the task; what it threw is thrown here.
    void wait()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
    }

private:
    void run()
    {
        try {
            m_task();
        } catch (...) {
            m_failure = std::current_exception();
        }
    }

    std::function<void()> m_task;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// Prepares both operands, the second beside the first after its points
// near the first operand's were snapped onto them; `meanwhile` gets the
// prepared first operand while the second may still be under way. The first
// operand's failure is reported first.
bool prepareBoth(const TriangleSoup& first, const TriangleSoup& second, TriangleSoup& model, TriangleSoup& tool,
                 const std::function<void(const TriangleSoup&)>& meanwhile, std::string& error)
{
    std::string toolError;
    bool toolOk = false;
    Beside toolTask([&] {
        TriangleSoup snapped = second;
        snapToFirst(first, snapped, kSnapTolerance);
        toolOk = prepareOperand(snapped, 1, tool, toolError);
    });
    const bool modelOk = prepareOperand(first, 0, model, error);
    if (modelOk) {
        meanwhile(model);
    }
    toolTask.wait();
    if (!modelOk) {
        return false;
    }
    if (!toolOk) {
        error = toolError;
        return false;
    }
    return true;
}

// The faces of an operand whose triangle meets the box round the other
// operand's points: the only ones that can meet the other's surface. Every
// other face lies wholly outside that box, so outside the other solid.
std::vector<bool> facesMeetingBox(const TriangleSoup& soup, const TriangleSoup& other, size_t& count)
{
    CGAL::Bbox_3 box;
    for (const auto& q : other.points) {
        box += CGAL::Bbox_3(q[0], q[1], q[2], q[0], q[1], q[2]);
    }
    std::vector<bool> near(soup.triangles.size(), false);
    count = 0;
    auto pointOf = [&soup](uint32_t v) { return Point(soup.points[v][0], soup.points[v][1], soup.points[v][2]); };
    for (size_t i = 0; i < soup.triangles.size(); ++i) {
        const auto& t = soup.triangles[i];
        if (CGAL::do_intersect(Kernel::Triangle_3(pointOf(t[0]), pointOf(t[1]), pointOf(t[2])), box)) {
            near[i] = true;
            ++count;
        }
    }
    return near;
}

// The open surface of the flagged faces; `vertexOf` gets each soup point's
// vertex (or none). False when the faces do not build face by face, or when
// some connected part of them has no border: such a part is a whole shell
// of the operand, and one without a cut can lie inside the other solid.
bool nearSurface(const TriangleSoup& soup, const std::vector<bool>& near, SurfaceMesh& mesh,
                 std::vector<VertexIndex>& vertexOf)
{
    mesh.clear();
    vertexOf.assign(soup.points.size(), VertexIndex());
    for (size_t i = 0; i < soup.triangles.size(); ++i) {
        if (!near[i]) {
            continue;
        }
        VertexIndex corner[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = soup.triangles[i][k];
            if (vertexOf[v] == VertexIndex()) {
                vertexOf[v] = mesh.add_vertex(Point(soup.points[v][0], soup.points[v][1], soup.points[v][2]));
            }
            corner[k] = vertexOf[v];
        }
        if (mesh.add_face(corner[0], corner[1], corner[2]) == SurfaceMesh::null_face()) {
            return false;
        }
    }
    auto part = mesh.add_property_map<FaceIndex, std::size_t>("f:part", 0).first;
    const std::size_t parts = PMP::connected_components(mesh, part);
    std::vector<bool> bordered(parts, false);
    for (auto h : mesh.halfedges()) {
        if (mesh.is_border(h)) {
            bordered[part[mesh.face(mesh.opposite(h))]] = true;
        }
    }
    mesh.remove_property_map(part);
    return std::all_of(bordered.begin(), bordered.end(), [](bool b) { return b; });
}

// The side of the other solid each face of a cut surface lies on, as the
// solver's classification of its patches tells it: 1 inside, 0 outside,
// -1 a patch on the other's surface (coplanar faces).
struct PatchSides {
    const SurfaceMesh* first = nullptr;
    std::vector<signed char> ofFirst;
    std::vector<signed char> ofSecond;
    bool told = false;
};

// The solver asked for no output classifies the patches of the cut
// surfaces by their intersection edges, with exact intersection points, and
// hands its flags to a visitor that takes them.
struct ClassifyingVisitor : Visitor {
    using Has_extra_functions = bool;
    PatchSides* sides;

    ClassifyingVisitor(VisitorState* s, PatchSides* p) : Visitor(s), sides(p) {}

    template <typename FaceIds, typename Bits>
    void export_flags(FaceIds ids, const std::vector<std::size_t>& patchOf, const Bits& inside, const Bits& coplanar,
                      const Bits& coplanarForUnion, const Bits& unset, const SurfaceMesh& mesh)
    {
        std::vector<signed char>& side = &mesh == sides->first ? sides->ofFirst : sides->ofSecond;
        side.assign(mesh.num_faces(), 0);
        for (auto f : mesh.faces()) {
            const std::size_t patch = patchOf[get(ids, f)];
            // A patch without an intersection edge reaches the faces left
            // out, which lie outside: it lies outside too.
            side[f.idx()] = coplanar.test(patch) || coplanarForUnion.test(patch) ? -1
                            : unset.test(patch)                                  ? 0
                            : inside.test(patch)                                 ? 1
                                                                                 : 0;
        }
        sides->told = true;
    }
    template <typename Halfedge>
    void register_halfedge_pair(Halfedge, Halfedge, bool, bool, bool, bool, bool, bool, bool, bool)
    {
    }
};

// The boolean by the mode of only the faces of `model` and `tool` that can
// meet the other operand, the faces away from the cut joined to its result
// afterwards: what the corefinement of the whole surfaces gives, at the
// cost of the faces near the cut. Long faces far from the cut whose boxes
// reach across it (the slivers of a fan cap) would otherwise be paired with
// every face of the other operand there. The solver cuts the open surfaces
// and classifies their patches by their intersection edges as it does on
// whole surfaces. False when the result cannot be told so (a whole shell
// near the other operand, faces that do not build an open surface, patches
// on the other's surface, a result that is not a closed manifold surface
// once joined): the whole surfaces are then cut instead, which also gives
// the failures. `result` gets the closed result with its points' flags and
// faces' origins in `state`.
bool corefineNear(int mode, const TriangleSoup& model, const TriangleSoup& tool, VisitorState& state, bool guarded,
                  SurfaceMesh& result)
{
    size_t nearModel = 0;
    size_t nearTool = 0;
    const std::vector<bool> modelNear = facesMeetingBox(model, tool, nearModel);
    const std::vector<bool> toolNear = facesMeetingBox(tool, model, nearTool);
    if (nearModel == 0 || nearTool == 0 || (nearModel == model.triangles.size() && nearTool == tool.triangles.size())) {
        return false;
    }
    SurfaceMesh an;
    SurfaceMesh bn;
    std::vector<VertexIndex> modelVertex;
    std::vector<VertexIndex> toolVertex;
    if (!nearSurface(model, modelNear, an, modelVertex) || !nearSurface(tool, toolNear, bn, toolVertex)) {
        return false;
    }
    state.nodes.clear();
    state.flagNodes(an);
    state.flagNodes(bn);
    state.first = &an;
    state.output = nullptr;
    PatchSides sides;
    sides.first = &an;
    ClassifyingVisitor visitor(&state, &sides);
    const std::array<boost::optional<SurfaceMesh*>, 4> noOutput{};
    try {
        PMP::corefine_and_compute_boolean_operations(
            an, bn, noOutput, PMP::parameters::visitor(visitor).throw_on_self_intersection(guarded));
    } catch (const Interrupted&) {
        throw;
    } catch (const CrossingFound&) {
        throw;
    } catch (const PMP::Corefinement::Self_intersection_exception&) {
        throw;
    } catch (...) {
        return false;  // the whole surfaces tell
    }
    if (!sides.told || sides.ofFirst.size() != an.num_faces() || sides.ofSecond.size() != bn.num_faces()) {
        return false;
    }
    // Which faces each side keeps: a union what lies outside the other, an
    // intersection what lies inside, a difference the first's outside and
    // the second's inside, turned.
    const int keepFirst = mode == 2 ? 1 : 0;
    const int keepSecond = mode == 1 ? 0 : 1;
    const bool turnSecond = mode != 1 && mode != 2;

    std::vector<std::array<double, 3>> points;
    std::vector<unsigned char> flags;
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<int> origins;
    // Points of the cut surfaces by position: the two share their
    // intersection points.
    std::map<std::array<double, 3>, uint32_t> atPosition;
    const auto pointOfCut = [&](const SurfaceMesh& mesh, VertexIndex v) {
        const Point& q = mesh.point(v);
        const std::array<double, 3> key{q.x(), q.y(), q.z()};
        const auto it = atPosition.emplace(key, static_cast<uint32_t>(points.size()));
        if (it.second) {
            points.push_back(key);
            flags.push_back((*state.nodesOf(mesh))[v]);
        } else if ((*state.nodesOf(mesh))[v] != 0) {
            flags[it.first->second] = 1;
        }
        return it.first->second;
    };
    const auto joinCut = [&](const SurfaceMesh& mesh, const std::vector<signed char>& side, int keep, bool turn,
                             int origin) {
        for (auto f : mesh.faces()) {
            if (side[f.idx()] < 0) {
                return false;
            }
            if (side[f.idx()] != keep) {
                continue;
            }
            std::array<uint32_t, 3> t{};
            int k = 0;
            for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
                if (k < 3) {
                    t[k] = pointOfCut(mesh, v);
                }
                ++k;
            }
            if (k != 3) {
                return false;
            }
            if (turn) {
                std::swap(t[1], t[2]);
            }
            faces.push_back(t);
            origins.push_back(origin);
        }
        return true;
    };
    // Faces left out lie outside the other solid: a union keeps those of
    // both operands, a difference those of the first, an intersection none.
    const auto joinFar = [&](const TriangleSoup& soup, const std::vector<bool>& near, const SurfaceMesh& mesh,
                             const std::vector<VertexIndex>& vertexOf, int origin) {
        std::vector<uint32_t> farIndex(soup.points.size(), UINT32_MAX);
        for (size_t i = 0; i < soup.triangles.size(); ++i) {
            if (near[i]) {
                continue;
            }
            std::array<uint32_t, 3> t{};
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = soup.triangles[i][k];
                uint32_t& index = farIndex[v];
                if (index == UINT32_MAX) {
                    if (vertexOf[v] != VertexIndex()) {
                        // On the border of the cut surface, where it is.
                        index = pointOfCut(mesh, vertexOf[v]);
                    } else {
                        index = static_cast<uint32_t>(points.size());
                        points.push_back(soup.points[v]);
                        flags.push_back(0);
                    }
                }
                t[k] = index;
            }
            faces.push_back(t);
            origins.push_back(origin);
        }
    };
    if (!joinCut(an, sides.ofFirst, keepFirst, false, 0) || !joinCut(bn, sides.ofSecond, keepSecond, turnSecond, 1)) {
        return false;
    }
    if (mode != 2) {
        joinFar(model, modelNear, an, modelVertex, 0);
    }
    if (mode == 1) {
        joinFar(tool, toolNear, bn, toolVertex, 1);
    }
    std::vector<uint32_t> twin;
    if (!pairEdges(points.size(), faces, twin)) {
        return false;
    }
    buildPaired(points, faces, twin, result);
    state.nodes.clear();
    state.flagNodes(result);
    NodeFlags& resultNodes = *state.nodesOf(result);
    for (auto v : result.vertices()) {
        resultNodes[v] = flags[v.idx()];
    }
    state.origin = result.add_property_map<FaceIndex, int>("f:origin", 0).first;
    for (auto f : result.faces()) {
        state.origin[f] = origins[f.idx()];
    }
    state.output = &result;
    return true;
}

// The corefinement of `a` and `b` (the surfaces of `model` and `tool`) by
// the mode, each face of which gets its origin: into `out`, or for a
// difference into `a` itself, whose faces away from the cut then stay where
// they are instead of being copied; `cut` names the one holding it.
// `guarded` has the solver check the faces along the cut for
// self-intersections first (it throws when one crosses). False when the
// result would not be a manifold surface.
bool corefine(int mode, const TriangleSoup& model, const TriangleSoup& tool, SurfaceMesh& a, SurfaceMesh& b,
              SurfaceMesh& out, VisitorState& state, bool guarded, SurfaceMesh*& cut)
{
    // ZUROVAVAZID_CUT_WHOLE set cuts the whole surfaces always, to compare.
    if (std::getenv("ZUROVAVAZID_CUT_WHOLE") == nullptr) {
        if (corefineNear(mode, model, tool, state, guarded, out)) {
            cut = &out;
            return true;
        }
    }
    state.first = &a;
    out.clear();
    state.nodes.clear();
    state.flagNodes(a);
    state.flagNodes(b);
    Visitor visitor(&state);
    const auto params = PMP::parameters::visitor(visitor).throw_on_self_intersection(guarded);
    if (mode != 1 && mode != 2) {
        // The first operand's own faces, and those the cut splits them
        // into, come from it; the solver reports each face it copies from
        // the second.
        state.origin = a.add_property_map<FaceIndex, int>("f:origin", 0).first;
        state.output = &a;
        cut = &a;
        if (!PMP::corefine_and_compute_difference(a, b, a, params)) {
            return false;
        }
        a.collect_garbage();
        return true;
    }
    state.origin = out.add_property_map<FaceIndex, int>("f:origin", -1).first;
    state.output = &out;
    state.flagNodes(out);
    cut = &out;
    switch (mode) {
    case 1:
        if (PMP::corefine_and_compute_union(a, b, out, params)) {
            return true;
        } else {
            // Solids that touch only along an edge or at a point have no
            // manifold union; when they share no volume the two shells
            // side by side are the union, as when they lie apart. The
            // failed union left `a` and `b` cut along rounded points; the
            // common part is sought between the exact surfaces again.
            toSurface(model, a);
            toSurface(tool, b);
            state.flagNodes(a);
            state.flagNodes(b);
            SurfaceMesh common;
            if (PMP::corefine_and_compute_intersection(a, b, common, params) && common.is_empty()) {
                out.clear();
                state.flagNodes(out);
                appendSurface(a, out, state);
                appendSurface(b, out, state);
                return true;
            }
        }
        return false;
    default:
        return PMP::corefine_and_compute_intersection(a, b, out, params);
    }
}

std::string selfIntersectionError(int channel)
{
    return "operand " + std::to_string(channel) + " intersects itself or has degenerate faces";
}

}  // namespace

bool runBoolean(const TriangleSoup& first, const TriangleSoup& second, const BooleanRequest& request,
                FloatMesh& result, std::string& error)
{
    const int mode = request.mode;
    if (mode != 1 && mode != 2 && mode != 3 && mode != 5) {
        error = "unknown boolean mode " + std::to_string(mode);
        return false;
    }
    try {
        report(request, 0);
        // The same solid twice (the same mesh added to both operands): the
        // answer is known without cutting anything.
        if (second.points == first.points && second.triangles == first.triangles) {
            for (const auto& p : first.points) {
                if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                    error = "operand 0 has a point that is not a finite number";
                    return false;
                }
            }
            if (mode == 1 || mode == 2) {
                soupToFloatMesh(first, result);
                // Taken as the solid it encloses, like any operand.
                if (signedVolume(first) < 0.0) {
                    for (auto& t : result.triangles) {
                        std::swap(t[1], t[2]);
                    }
                }
            } else {
                result = FloatMesh();
            }
            report(request, 100);
            return true;
        }
        TriangleSoup model;
        TriangleSoup toolSurface;
        // The first operand's exact surface is built while the second is
        // still being prepared.
        SurfaceMesh a;
        bool modelSurfaceBuilt = false;
        const auto buildModelSurface = [&a, &modelSurfaceBuilt](const TriangleSoup& prepared) {
            if (!prepared.triangles.empty()) {
                toSurface(prepared, a);
                modelSurfaceBuilt = true;
            }
        };
        if (!prepareBoth(first, second, model, toolSurface, buildModelSurface, error)) {
            return false;
        }
        report(request, 20);

        // Nothing to cut: the result is one operand or nothing.
        if (model.triangles.empty() || toolSurface.triangles.empty()) {
            for (int channel = 0; channel < 2; ++channel) {
                if (intersectsItself(channel == 0 ? model : toolSurface)) {
                    error = selfIntersectionError(channel);
                    return false;
                }
            }
            if (mode == 1) {
                soupToFloatMesh(model.triangles.empty() ? toolSurface : model, result);
            } else if (mode != 2) {
                soupToFloatMesh(model, result);
            } else {
                result = FloatMesh();
            }
            report(request, 100);
            return true;
        }

        // Both operands are checked for self-intersections beside the
        // building of their exact surfaces and the corefinement, which
        // stops as soon as a check finds one; the solver's own check of the
        // faces along the cut keeps it from working on crossing faces
        // before then. That check pairs every face along the cut with every
        // face whose box meets it, which round a crowded point (the apex of
        // a fine cone, the centre of a fan cap) is the square of its faces.
        // With such a point each check first looks at the faces the
        // corefinement can cut (all whose triangles meet the other
        // operand's box: a face crossing another matters to it only where
        // it cuts), settling the faces round the point by their fan, and the
        // corefinement, run without its own check, waits for that answer
        // once it has found the pairs of faces whose boxes meet: finding
        // them only compares boxes and sides of planes, which crossing
        // faces do not disturb. A crossing found near the other operand is
        // one of the operand's own, so the answer is the one the whole
        // checks give. On a single processor the checks and the
        // corefinement would only take turns, crowding each other out of
        // the caches; the corefinement then waits for the whole checks.
        const bool crowded = hasCrowdedPoint(model) || hasCrowdedPoint(toolSurface);
        const bool cutBeside = crowded && processorsAvailable() > 1;
        // The checks leave a processor to the corefinement then.
        const unsigned keepFree = cutBeside ? 1 : 0;
        bool modelCrosses = false;
        bool toolCrosses = false;
        std::atomic<bool> crossing{false};
        std::promise<bool> modelNear;
        std::promise<bool> toolNear;
        const std::shared_future<bool> modelNearAnswer = modelNear.get_future().share();
        const std::shared_future<bool> toolNearAnswer = toolNear.get_future().share();
        const auto check = [&](const TriangleSoup& soup, const TriangleSoup& other, std::promise<bool>& near,
                               bool& crosses) {
            bool nearCrosses = false;
            if (cutBeside) {
                try {
                    nearCrosses = intersectsItselfNear(soup, other, keepFree);
                } catch (...) {
                    near.set_exception(std::current_exception());
                    throw;
                }
                near.set_value(nearCrosses);
            }
            crosses = nearCrosses || intersectsItself(soup, keepFree);
            if (crosses) {
                crossing = true;
            }
        };
        SurfaceMesh b;
        SurfaceMesh out;
        SurfaceMesh* cut = &out;
        VisitorState state;
        state.request = &request;
        state.crossing = &crossing;
        state.first = &a;
        state.output = &out;
        if (cutBeside) {
            state.beforeCutting = [&] {
                if (modelNearAnswer.get() || toolNearAnswer.get()) {
                    throw CrossingFound();
                }
            };
        }
        // The cut result rounded to floats and tidied, into `rounded`: done
        // beside the rest of the checks, which decide only whether it is
        // handed out. Empty when it was, else why not.
        FloatMesh rounded;
        const auto roundResult = [&]() -> std::string {
            if (mode == 5) {
                // The difference is closed with the second operand's faces;
                // dropping them leaves the first operand's surface open along
                // the cut.
                std::vector<FaceIndex> closing;
                for (FaceIndex f : cut->faces()) {
                    const int from = state.origin[f];
                    if (from < 0) {
                        return "the origin of a result face is unknown";
                    }
                    if (from == 1) {
                        closing.push_back(f);
                    }
                }
                for (FaceIndex f : closing) {
                    CGAL::Euler::remove_face(cut->halfedge(f), *cut);
                }
                cut->collect_garbage();
            }
            std::vector<bool> moved;
            const NodeFlags* nodes = state.nodesOf(*cut);
            const bool joined = toFloatMesh(*cut, nodes, request.reduce, rounded, moved);
            if (request.reduce) {
                TidyOutcome tidy = tidyRounded(rounded, kTidyTolerance, moved, joined);
                if (tidy == TidyOutcome::NotASurface) {
                    // Welding by position joined parts the exact result keeps
                    // apart; keep its connectivity and collapse only what the
                    // surface allows. Parts of the exact result that touch in a
                    // single point cannot be tidied and are kept as computed.
                    toFloatMesh(*cut, nodes, false, rounded, moved);
                    tidy = tidyRounded(rounded, kTidyTolerance, moved, false);
                }
                if (tidy == TidyOutcome::StillCrossing) {
                    // A result that crosses itself would be refused as an
                    // operand later and spoil slicing.
                    return "the result crosses itself once rounded to floats";
                }
                restoreOrder(rounded);
            }
            return std::string();
        };
        std::string roundingError;
        bool ok = false;
        std::exception_ptr failure;
        {
            Beside modelCheck([&] { check(model, toolSurface, modelNear, modelCrosses); });
            Beside toolCheck([&] { check(toolSurface, model, toolNear, toolCrosses); });
            try {
                if (!modelSurfaceBuilt) {
                    toSurface(model, a);
                }
                toSurface(toolSurface, b);
                report(request, 30);
                if (cutBeside) {
                    ok = corefine(mode, model, toolSurface, a, b, out, state, false, cut);
                } else if (crowded) {
                    modelCheck.wait();
                    toolCheck.wait();
                    if (!modelCrosses && !toolCrosses) {
                        ok = corefine(mode, model, toolSurface, a, b, out, state, false, cut);
                    }
                } else {
                    try {
                        ok = corefine(mode, model, toolSurface, a, b, out, state, true, cut);
                    } catch (const PMP::Corefinement::Self_intersection_exception&) {
                        // The checks decide which operand crosses itself,
                        // and whether one does at all.
                        modelCheck.wait();
                        toolCheck.wait();
                        if (!modelCrosses && !toolCrosses) {
                            ok = corefine(mode, model, toolSurface, a, b, out, state, false, cut);
                        }
                    }
                }
                if (ok) {
                    roundingError = roundResult();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            modelCheck.wait();
            toolCheck.wait();
        }
        if (modelCrosses || toolCrosses) {
            error = selfIntersectionError(modelCrosses ? 0 : 1);
            return false;
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (!ok) {
            error = "the result would not be a manifold surface (the operands touch along an edge or at a point)";
            return false;
        }
        report(request, 80);
        if (request.reduce) {
            report(request, 90);
        }
        if (!roundingError.empty()) {
            error = roundingError;
            return false;
        }
        result = std::move(rounded);
        report(request, 100);
        return true;
    } catch (const Interrupted& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = "out of memory in the boolean operation";
    } catch (...) {
        // The solver's own checks speak of its internals; the caller learns
        // what failed in this module's words.
        error = "boolean operation failed: the solver stopped on operands it cannot handle";
    }
    return false;
}

}  // namespace zurovavazid
