#include "SolidBoolean.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/Euler_operations.h>
#include <CGAL/boost/graph/helpers.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace zurovavazid {

namespace {

// Exact constructions: the intersection points of the two surfaces are kept
// exactly until the result is rounded, so near-coplanar and touching faces
// are classified correctly.
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_3;
using SurfaceMesh = CGAL::Surface_mesh<Point>;
using FaceIndex = SurfaceMesh::Face_index;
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

// Shared by the copies the corefinement makes of the visitor.
struct VisitorState {
    const BooleanRequest* request = nullptr;
    // Origin (0 first operand, 1 second) of every face of the output mesh.
    const SurfaceMesh* first = nullptr;
    SurfaceMesh* output = nullptr;
    SurfaceMesh::Property_map<FaceIndex, int> origin;
};

struct Visitor : PMP::Corefinement::Default_visitor<SurfaceMesh> {
    std::shared_ptr<VisitorState> state;

    explicit Visitor(std::shared_ptr<VisitorState> s) : state(std::move(s)) {}

    void checkInterrupt() const
    {
        const std::atomic<bool>* flag = state->request->interrupt;
        if (flag && flag->load()) {
            throw Interrupted();
        }
    }
    void progress_filtering_intersections(double) const { checkInterrupt(); }
    void triangulating_faces_step() const { checkInterrupt(); }
    void intersection_of_coplanar_faces_step() const { checkInterrupt(); }
    void start_building_output() const { checkInterrupt(); }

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

void snapToFirst(const TriangleSoup& first, TriangleSoup& second, double tolerance)
{
    using Cell = std::array<int64_t, 3>;
    auto cellOf = [tolerance](const std::array<double, 3>& p, Cell& cell) {
        for (int k = 0; k < 3; ++k) {
            const double c = std::floor(p[k] / tolerance);
            if (!std::isfinite(c) || std::fabs(c) > 1e15) {
                return false;  // not a usable point; the operand check reports it
            }
            cell[k] = static_cast<int64_t>(c);
        }
        return true;
    };
    std::map<Cell, std::vector<uint32_t>> grid;
    for (uint32_t i = 0; i < first.points.size(); ++i) {
        Cell cell;
        if (cellOf(first.points[i], cell)) {
            grid[cell].push_back(i);
        }
    }
    if (grid.empty()) {
        return;
    }
    for (auto& p : second.points) {
        Cell cell;
        if (!cellOf(p, cell)) {
            continue;
        }
        double best = tolerance * tolerance;
        const std::array<double, 3>* nearest = nullptr;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto it = grid.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
                    if (it == grid.end()) {
                        continue;
                    }
                    for (uint32_t i : it->second) {
                        const auto& q = first.points[i];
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

// Builds an outward-oriented closed surface from a soup, or says why not.
bool buildOperand(const TriangleSoup& soup, int channel, SurfaceMesh& mesh, std::string& error)
{
    const std::string name = "operand " + std::to_string(channel);
    std::vector<Point> points;
    points.reserve(soup.points.size());
    for (const auto& p : soup.points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            error = name + " has a point that is not a finite number";
            return false;
        }
        points.emplace_back(p[0], p[1], p[2]);
    }
    std::vector<std::array<std::size_t, 3>> faces;
    faces.reserve(soup.triangles.size());
    for (const auto& t : soup.triangles) {
        faces.push_back({t[0], t[1], t[2]});
    }
    // Meshes read from triangle files may repeat a point per face; welding
    // identical points gives them their connectivity back.
    PMP::merge_duplicate_points_in_polygon_soup(points, faces);
    // A face that names one point twice encloses nothing; leaving it out
    // keeps its neighbours joined.
    std::vector<std::array<std::size_t, 3>> kept;
    kept.reserve(faces.size());
    for (const auto& f : faces) {
        if (f[0] != f[1] && f[1] != f[2] && f[0] != f[2]) {
            kept.push_back(f);
        }
    }
    // Single faces with a flipped winding are turned back; a soup that needs
    // points duplicated to become a surface is not manifold.
    if (!PMP::orient_polygon_soup(points, kept)) {
        error = name + " is not a manifold surface (an edge has more than two faces or a vertex joins separate sheets)";
        return false;
    }
    PMP::polygon_soup_to_polygon_mesh(points, kept, mesh);
    if (!CGAL::is_closed(mesh)) {
        error = name + " is not closed";
        return false;
    }
    // Zero-area slivers, common in exported meshes, would count as
    // self-intersections; collapsing them keeps the shape.
    PMP::remove_degenerate_faces(mesh);
    mesh.collect_garbage();
    if (PMP::does_self_intersect(mesh)) {
        error = name + " intersects itself or has degenerate faces";
        return false;
    }
    PMP::orient_to_bound_a_volume(mesh);
    return true;
}

// The nearest float to an exact coordinate. The interval the lazy kernel
// carries is used when both its ends round to the same float; points built
// from nearly parallel faces have wide intervals and are evaluated exactly.
float toFloat(const Kernel::FT& value)
{
    const auto& interval = value.approx();
    const float low = static_cast<float>(interval.inf());
    if (low == static_cast<float>(interval.sup())) {
        return low;
    }
    return static_cast<float>(CGAL::to_double(CGAL::exact(value)));
}

void toFloatMesh(const SurfaceMesh& mesh, bool reduce, FloatMesh& out)
{
    out.points.clear();
    out.triangles.clear();
    std::vector<uint32_t> pointOf(mesh.num_vertices(), 0);
    std::map<std::array<float, 3>, uint32_t> welded;
    for (auto v : mesh.vertices()) {
        const Point& p = mesh.point(v);
        const std::array<float, 3> q{toFloat(p.x()), toFloat(p.y()), toFloat(p.z())};
        if (reduce) {
            auto it = welded.emplace(q, static_cast<uint32_t>(out.points.size()));
            if (it.second) {
                out.points.push_back(q);
            }
            pointOf[v.idx()] = it.first->second;
        } else {
            pointOf[v.idx()] = static_cast<uint32_t>(out.points.size());
            out.points.push_back(q);
        }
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
        out.triangles.push_back(t);
    }
    if (!reduce) {
        return;
    }
    // Points left without a face after collapsed faces were dropped.
    std::vector<uint32_t> renumber(out.points.size(), UINT32_MAX);
    std::vector<std::array<float, 3>> used;
    used.reserve(out.points.size());
    for (auto& t : out.triangles) {
        for (uint32_t& idx : t) {
            if (renumber[idx] == UINT32_MAX) {
                renumber[idx] = static_cast<uint32_t>(used.size());
                used.push_back(out.points[idx]);
            }
            idx = renumber[idx];
        }
    }
    out.points.swap(used);
}

// Rounding the exact result to floats can fold slivers (faces far thinner
// than a float step) over their neighbours, or make two faces coincide. The
// folds are found with exact predicates on the rounded points and removed by
// collapsing the short edges of the faces involved onto one of their ends,
// which moves the surface by less than `tolerance` mm. False, with `mesh`
// unchanged, when its faces do not form a manifold surface.
bool tidyRounded(FloatMesh& mesh, double tolerance)
{
    using RoundedPoint = CGAL::Epick::Point_3;
    using RoundedMesh = CGAL::Surface_mesh<RoundedPoint>;

    // Two faces over the same three points: opposite ones enclose nothing
    // and both go; of equal ones one is kept.
    std::map<std::array<uint32_t, 3>, std::vector<size_t>> byCorners;
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        std::array<uint32_t, 3> key = mesh.triangles[i];
        std::sort(key.begin(), key.end());
        byCorners[key].push_back(i);
    }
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
    for (const auto& entry : byCorners) {
        const std::vector<size_t>& faces = entry.second;
        std::vector<bool> used(faces.size(), false);
        for (size_t i = 0; i < faces.size(); ++i) {
            for (size_t j = i + 1; j < faces.size() && !used[i]; ++j) {
                if (used[j]) {
                    continue;
                }
                used[i] = used[j] = true;
                drop[faces[j]] = true;
                drop[faces[i]] = !sameTurn(faces[i], faces[j]);
            }
        }
    }
    std::vector<std::vector<std::size_t>> polygons;
    polygons.reserve(mesh.triangles.size());
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        if (!drop[i]) {
            const auto& t = mesh.triangles[i];
            polygons.push_back({t[0], t[1], t[2]});
        }
    }
    if (!PMP::is_polygon_soup_a_polygon_mesh(polygons)) {
        return false;
    }
    std::vector<RoundedPoint> points;
    points.reserve(mesh.points.size());
    for (const auto& p : mesh.points) {
        points.emplace_back(p[0], p[1], p[2]);
    }
    RoundedMesh rounded;
    PMP::polygon_soup_to_polygon_mesh(points, polygons, rounded);

    // Points that rounded onto each other but were not welded.
    std::vector<RoundedMesh::Edge_index> zeroLength;
    for (auto e : rounded.edges()) {
        if (rounded.point(rounded.source(rounded.halfedge(e))) == rounded.point(rounded.target(rounded.halfedge(e)))) {
            zeroLength.push_back(e);
        }
    }
    for (auto e : zeroLength) {
        if (!rounded.is_removed(e) && CGAL::Euler::does_satisfy_link_condition(e, rounded)) {
            CGAL::Euler::collapse_edge(e, rounded);
        }
    }

    for (int pass = 0; pass < 16; ++pass) {
        std::vector<std::pair<RoundedMesh::Face_index, RoundedMesh::Face_index>> pairs;
        PMP::self_intersections(rounded, std::back_inserter(pairs));
        if (pairs.empty()) {
            break;
        }
        std::vector<RoundedMesh::Face_index> faces;
        for (const auto& pair : pairs) {
            faces.push_back(pair.first);
            faces.push_back(pair.second);
        }
        bool changed = false;
        for (RoundedMesh::Face_index f : faces) {
            if (rounded.is_removed(f)) {
                continue;
            }
            // The shortest edge of the face that is short enough and can go
            // without pinching the surface.
            std::vector<std::pair<double, RoundedMesh::Halfedge_index>> shortEdges;
            for (auto h : CGAL::halfedges_around_face(rounded.halfedge(f), rounded)) {
                const double length = CGAL::squared_distance(rounded.point(rounded.source(h)),
                                                             rounded.point(rounded.target(h)));
                if (length <= tolerance * tolerance) {
                    shortEdges.emplace_back(length, h);
                }
            }
            std::sort(shortEdges.begin(), shortEdges.end());
            auto usable = std::find_if(shortEdges.begin(), shortEdges.end(), [&](const auto& e) {
                return CGAL::Euler::does_satisfy_link_condition(rounded.edge(e.second), rounded);
            });
            if (usable == shortEdges.end()) {
                continue;
            }
            CGAL::Euler::collapse_edge(rounded.edge(usable->second), rounded);
            changed = true;
        }
        if (!changed) {
            break;
        }
    }
    rounded.collect_garbage();

    mesh.points.clear();
    mesh.triangles.clear();
    for (auto v : rounded.vertices()) {
        const RoundedPoint& p = rounded.point(v);
        mesh.points.push_back({static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
    }
    for (auto f : rounded.faces()) {
        std::array<uint32_t, 3> t{};
        int i = 0;
        for (auto v : CGAL::vertices_around_face(rounded.halfedge(f), rounded)) {
            t[i++ % 3] = static_cast<uint32_t>(v.idx());
        }
        mesh.triangles.push_back(t);
    }
    return true;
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
        TriangleSoup tool = second;
        snapToFirst(first, tool, kSnapTolerance);
        SurfaceMesh a;
        SurfaceMesh b;
        if (!buildOperand(first, 0, a, error) || !buildOperand(tool, 1, b, error)) {
            return false;
        }
        report(request, 20);

        SurfaceMesh out;
        if (a.is_empty() || b.is_empty()) {
            // Nothing to cut: the result is one operand or nothing.
            if (mode == 1) {
                out = a.is_empty() ? b : a;
            } else if (mode != 2) {
                out = a;
            }
        } else {
            auto state = std::make_shared<VisitorState>();
            state->request = &request;
            state->first = &a;
            state->output = &out;
            state->origin = out.add_property_map<FaceIndex, int>("f:origin", -1).first;
            Visitor visitor(state);
            const auto params = PMP::parameters::visitor(visitor);
            bool ok = false;
            switch (mode) {
            case 1:
                ok = PMP::corefine_and_compute_union(a, b, out, params);
                break;
            case 2:
                ok = PMP::corefine_and_compute_intersection(a, b, out, params);
                break;
            default:
                ok = PMP::corefine_and_compute_difference(a, b, out, params);
                break;
            }
            if (!ok) {
                error = "the result would not be a manifold surface (the operands touch along an edge or at a point)";
                return false;
            }
            if (mode == 5) {
                // The difference is closed with the second operand's faces;
                // dropping them leaves the first operand's surface open along
                // the cut.
                std::vector<FaceIndex> closing;
                for (FaceIndex f : out.faces()) {
                    const int from = state->origin[f];
                    if (from < 0) {
                        error = "the origin of a result face is unknown";
                        return false;
                    }
                    if (from == 1) {
                        closing.push_back(f);
                    }
                }
                for (FaceIndex f : closing) {
                    CGAL::Euler::remove_face(out.halfedge(f), out);
                }
                out.collect_garbage();
            }
        }
        report(request, 80);
        toFloatMesh(out, request.reduce, result);
        if (request.reduce) {
            report(request, 90);
            if (!tidyRounded(result, kTidyTolerance)) {
                // Welding by position joined parts the exact result keeps
                // apart; keep its connectivity and collapse only what the
                // surface allows. Parts of the exact result that touch in a
                // single point cannot be tidied and are kept as computed.
                toFloatMesh(out, false, result);
                tidyRounded(result, kTidyTolerance);
            }
        }
        report(request, 100);
        return true;
    } catch (const Interrupted& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = "out of memory in the boolean operation";
    } catch (const std::exception& e) {
        error = std::string("boolean operation failed: ") + e.what();
    } catch (...) {
        error = "boolean operation failed";
    }
    return false;
}

}  // namespace zurovavazid
