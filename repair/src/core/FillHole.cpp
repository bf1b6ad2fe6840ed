// Hole loops, new faces, the choice of method per loop and the minimum-weight
// triangulation (largest dihedral angle first, then area).

#include "FillHole.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <exception>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>

#include "DegenerateFace.h"
#include "FaceWinding.h"
#include "Intersect.h"
#include "Util.h"
#include "Workers.h"
#include "bvmesh/Math.h"

namespace bvrepair {

namespace {

// Loops up to this size are filled by the minimum-weight triangulation in the
// small-hole mode; larger ones are left open. The work of the full search
// (the fallback) grows with the fourth power of the size.
constexpr std::size_t kMaxMinAreaLoop = 99;
constexpr float kInvalidDihedral = 180.0f;
// Vertices of loops above four vertices that are worth a thread of their
// own: starting one costs about what weighing a few small loops does.
constexpr std::size_t kLoopVerticesPerThread = 64;
// Loops from this size on share the full search's work among threads.
constexpr std::size_t kSharedSearchLoop = 40;

// Whether points lie in one triangle, within 0.005 mm of its plane and
// inside its edges: the triangle's widened box and unit normal are worked
// out once for all the points.
class TriangleProbe {
public:
    TriangleProbe(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c)
        : m_a(a), m_b(b), m_c(c), m_lo(a), m_hi(a)
    {
        m_lo.makeFloor(b);
        m_lo.makeFloor(c);
        m_hi.makeCeil(b);
        m_hi.makeCeil(c);
        m_n = (b - a).crossProduct(c - a);
        const float len = m_n.length();
        if (len > 0.0f) {
            m_n = m_n / len;
        }
        m_flat = std::abs(m_n.x) < 0.001f && std::abs(m_n.y) < 0.001f && std::abs(m_n.z) < 0.001f;
    }

    static constexpr float kMargin = 0.005f;  // mm

    bool contains(const bvmesh::Vector3& p) const
    {
        constexpr float margin = kMargin;
        if (p.x < m_lo.x - margin || p.y < m_lo.y - margin || p.z < m_lo.z - margin || p.x > m_hi.x + margin ||
            p.y > m_hi.y + margin || p.z > m_hi.z + margin) {
            return false;
        }
        if (m_flat) {
            return false;
        }
        const bvmesh::Vector3 projection = Util::getMapPntOnPlane(p, m_a, m_n);
        if ((projection - p).length() < margin) {
            return Util::isPointInTriangle(projection, m_a, m_b, m_c);
        }
        return false;
    }

private:
    bvmesh::Vector3 m_a, m_b, m_c;
    bvmesh::Vector3 m_lo, m_hi;
    bvmesh::Vector3 m_n;
    bool m_flat = false;
};

}  // namespace

FillHole::FillHole(RepairMesh& mesh, const std::vector<bvmesh::hole_t>& holes)
    : m_mesh(mesh), m_positionCount(mesh.m_positions.size())
{
    for (const bvmesh::hole_t& hole : holes) {
        if (hole.type != 1) {
            continue;
        }
        const std::size_t n = hole.vertexIds.size();
        HoleLoop loop;
        loop.reserve(n);
        bool reverse = false;
        bool accepted = true;
        for (std::size_t i = 0; i < n && accepted; ++i) {
            const int d = static_cast<int>(hole.vertexIds[i]);
            const int g = static_cast<int>(hole.vertexIds[(i + 1) % n]);
            const unsigned edgeId = m_mesh.getEdgeId(m_mesh.vertex(static_cast<unsigned>(d)).m_adjEdges, d, g);
            if (edgeId == RepairMesh::NOT_FOUND) {
                accepted = false;
                break;
            }
            int faceId = -1;
            int count = 0;
            for (unsigned f : m_mesh.edge(edgeId).m_adjFaces) {
                const Face& face = m_mesh.face(f);
                if (face.m_shell == hole.shellId && !face.isRemoved()) {
                    faceId = static_cast<int>(f);
                    ++count;
                }
            }
            if (count != 1) {
                accepted = false;
                break;
            }
            _s_holeEdge record;
            record.vertex = d;
            record.edge = static_cast<int>(edgeId);
            record.face = faceId;
            loop.push_back(record);
            const Face& face = m_mesh.face(static_cast<unsigned>(faceId));
            if (runsFromTo(face, d, g) || !runsFromTo(face, g, d)) {
                reverse = true;
            }
        }
        if (!accepted) {
            continue;
        }
        // New faces are wound in record order; the faces along the hole must
        // walk the boundary against it.
        if (reverse) {
            std::reverse(loop.begin(), loop.end());
        }
        m_loops.push_back(std::move(loop));
        m_loopShells.push_back(hole.shellId);
    }
}

int FillHole::fillAllHole(bvmesh::HOLEFIX_MOD mode, bool refine)
{
    const int filled = triangulateHoles(mode);
    collapseNeedles();
    if (mode == bvmesh::HOLEFIX_ALL && refine) {
        refineNewAddFace();
    }
    return filled;
}

int FillHole::triangulateHoles(bvmesh::HOLEFIX_MOD mode)
{
    int filled = 0;
    if (mode == bvmesh::HOLEFIX_SMALL) {
        filled = fillSmallLoops();
    }
    for (std::size_t i = 0; i < m_loops.size() && mode != bvmesh::HOLEFIX_SMALL; ++i) {
        HoleLoop& loop = m_loops[i];
        const int shell = m_loopShells[i];
        const std::size_t n = loop.size();
        if (n == 3 || n == 4) {
            fillHoleMinArea(loop, shell);
            ++filled;
        } else if (fillHoleAFM(loop, shell)) {
            ++filled;
        } else {
            ++m_openLoops;
        }
    }
    if (m_openLoops > 0) {
        std::printf("triangulateHoles---- %d hole(s) left open\n", m_openLoops);
    }
    return filled;
}

int FillHole::fillSmallLoops()
{
    // A loop's triangulation reads only the mesh at its own vertices: their
    // edges, the faces on the edges between them and the positions. The
    // faces made for another loop join that loop's vertices alone, so loops
    // that share no vertex are triangulated side by side, on the mesh as it
    // is, and their faces added in loop order: the faces and their ids are
    // those of filling one loop after the other.
    int filled = 0;
    std::vector<unsigned char> taken(m_mesh.m_vertices.size(), 0);
    std::vector<std::size_t> batch;
    auto independent = [&](const HoleLoop& loop) {
        for (const _s_holeEdge& record : loop) {
            const std::size_t v = static_cast<std::size_t>(static_cast<unsigned>(record.vertex));
            if (v >= taken.size() || taken[v]) {
                return false;
            }
        }
        return true;
    };
    std::size_t i = 0;
    while (i < m_loops.size()) {
        batch.clear();
        for (; i < m_loops.size(); ++i) {
            const std::size_t n = m_loops[i].size();
            if (n > kMaxMinAreaLoop) {
                batch.push_back(i);  // left open: nothing read, nothing added
                continue;
            }
            if (!batch.empty() && !independent(m_loops[i])) {
                break;
            }
            for (const _s_holeEdge& record : m_loops[i]) {
                const std::size_t v = static_cast<std::size_t>(static_cast<unsigned>(record.vertex));
                if (v < taken.size()) {
                    taken[v] = 1;
                }
            }
            batch.push_back(i);
        }
        struct Plan {
            std::vector<Triangle> faces;
            bool fullSearch = false;
            std::exception_ptr failure;
        };
        std::vector<Plan> plans(batch.size());
        // The loops are taken largest first: the thread that takes the
        // largest (this one) is the last to finish, and a full search of it
        // takes up the threads that the others free.
        std::vector<std::size_t> order(batch.size());
        for (std::size_t t = 0; t < order.size(); ++t) {
            order[t] = t;
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return m_loops[batch[a]].size() > m_loops[batch[b]].size();
        });
        std::atomic<std::size_t> next{0};
        auto plan = [&](FillHole& own, std::size_t t) {
            const HoleLoop& loop = m_loops[batch[t]];
            if (loop.size() > kMaxMinAreaLoop) {
                return;
            }
            try {
                plans[t].fullSearch = own.planMinArea(loop, plans[t].faces);
            } catch (...) {
                plans[t].failure = std::current_exception();
            }
        };
        // Each thread weighs in a filler of its own; the mesh is only read.
        auto work = [&] {
            FillHole own(m_mesh, {});
            for (std::size_t t = next.fetch_add(1); t < batch.size(); t = next.fetch_add(1)) {
                plan(own, order[t]);
            }
        };
        // Loops of three and four vertices cost next to nothing; a thread
        // is started only for enough vertices of larger loops.
        std::size_t weighed = 0;
        for (std::size_t l : batch) {
            const std::size_t n = m_loops[l].size();
            weighed += n > 4 && n <= kMaxMinAreaLoop ? n : 0;
        }
        const std::size_t wanted = std::min({batch.size(), kMaxWorkers, 1 + weighed / kLoopVerticesPerThread});
        FillHole own(m_mesh, {});
        const std::size_t largest = next.fetch_add(1);
        std::vector<std::future<void>> helpers;
        for (std::size_t h = 1; h < wanted; ++h) {
            std::future<void> helper = startBeside(work);
            if (!helper.valid()) {
                break;  // no thread spare
            }
            helpers.push_back(std::move(helper));
        }
        plan(own, order[largest]);
        for (std::size_t t = next.fetch_add(1); t < batch.size(); t = next.fetch_add(1)) {
            plan(own, order[t]);
        }
        for (std::future<void>& helper : helpers) {
            finishBeside(helper);
        }
        for (std::size_t t = 0; t < batch.size(); ++t) {
            const std::size_t l = batch[t];
            if (m_loops[l].size() > kMaxMinAreaLoop) {
                ++m_openLoops;
                continue;
            }
            if (plans[t].failure) {
                std::rethrow_exception(plans[t].failure);
            }
            m_fullSearches += plans[t].fullSearch ? 1 : 0;
            for (const Triangle& face : plans[t].faces) {
                addNewFace(face[0], face[1], face[2], m_loopShells[l]);
            }
            ++filled;
            for (const _s_holeEdge& record : m_loops[l]) {
                const std::size_t v = static_cast<std::size_t>(static_cast<unsigned>(record.vertex));
                if (v < taken.size()) {
                    taken[v] = 0;
                }
            }
        }
    }
    return filled;
}

void FillHole::collapseNeedles()
{
    // A loop across a slit narrower than the clean-up's limits can only be
    // closed by needles: faces whose middle corner lies all but on their long
    // side. Binding the mesh again would remove them and open the slit once
    // more. The minimum-weight triangulation avoids them where it can; what
    // is left (three-vertex loops, loops with no other choice) is taken out
    // by splitting the face beyond the needle's long side at the middle
    // corner, which closes the same gap with faces of sound shape.
    std::vector<int> work;
    for (const Face& added : m_addFaces) {
        work.push_back(added.m_id);
    }
    for (const int f : work) {
        const Face& needle = m_mesh.face(static_cast<unsigned>(f));
        if (needle.isRemoved() || !isRemovedOnBinding(needle.corner(0), needle.corner(1), needle.corner(2),
                                                        m_mesh.degenerateLimits())) {
            continue;
        }
        const DegenerateShape shape = classifyDegenerate(needle.corner(0), needle.corner(1), needle.corner(2),
                                                         m_mesh.degenerateLimits());
        if (shape.kind != DegenerateShape::ON_LINE || shape.middle < 0) {
            continue;
        }
        const int middle = shape.middle;
        const int m = needle.m_corners[middle];
        const int p = needle.m_corners[(middle + 1) % 3];
        const int q = needle.m_corners[(middle + 2) % 3];
        const unsigned edgeId = m_mesh.getEdgeId(m_mesh.vertex(static_cast<unsigned>(p)).m_adjEdges, p, q);
        if (edgeId == RepairMesh::NOT_FOUND) {
            continue;
        }
        int beyond = -1;
        int others = 0;
        for (unsigned g : m_mesh.edge(edgeId).m_adjFaces) {
            if (static_cast<int>(g) != f && !m_mesh.face(g).isRemoved()) {
                beyond = static_cast<int>(g);
                ++others;
            }
        }
        if (others != 1) {
            continue;
        }
        const Face split = m_mesh.face(static_cast<unsigned>(beyond));
        int r = -1;
        for (int corner : split.m_corners) {
            if (corner != p && corner != q) {
                r = corner;
            }
        }
        // A side m-r that exists already would be shared by three faces.
        if (r < 0 || r == m ||
            m_mesh.getEdgeId(m_mesh.vertex(static_cast<unsigned>(m)).m_adjEdges, m, r) != RepairMesh::NOT_FOUND) {
            continue;
        }
        // The split keeps the winding of the face it replaces: once with q,
        // once with p taken by the middle corner. It is made only when both
        // halves are sound, so every step removes one needle and adds none.
        int halves[2][3];
        bool sound = true;
        for (int h = 0; h < 2; ++h) {
            const int replaced = h == 0 ? q : p;
            for (int k = 0; k < 3; ++k) {
                halves[h][k] = split.m_corners[k] == replaced ? m : split.m_corners[k];
            }
            Face half(&m_mesh.m_positions, halves[h][0], halves[h][1], halves[h][2]);
            half.calArea();
            sound = sound && !isRemovedOnBinding(half.corner(0), half.corner(1), half.corner(2),
                                                      m_mesh.degenerateLimits());
        }
        if (!sound) {
            continue;
        }
        m_mesh.deleteFace(static_cast<unsigned>(f));
        m_mesh.deleteFace(static_cast<unsigned>(beyond));
        for (const auto& half : halves) {
            addNewFace(half[0], half[1], half[2], split.m_shell);
        }
    }
}

bvmesh::Vector3 FillHole::pos(int vertex) const
{
    return m_mesh.position(m_mesh.vertex(static_cast<unsigned>(vertex)).m_index);
}

int FillHole::addNewFace(int a, int b, int c, int shellId)
{
    Face face(&m_mesh.m_positions, a, b, c);
    face.calNormal();
    face.calGirth();
    face.calArea();
    face.calBBox();
    const int id = static_cast<int>(m_mesh.m_faces.size());
    face.m_id = id;
    face.m_shell = shellId;
    m_mesh.addNewFace(face, id);
    m_addFaces.push_back(face);
    return id;
}

bool FillHole::isAddPntInsectFaces(int vertex, const bvmesh::Vector3& a, const bvmesh::Vector3& b,
                                   const std::vector<int>& faces)
{
    for (int f : faces) {
        const Face& face = m_mesh.face(static_cast<unsigned>(f));
        if (face.cornerOf(vertex) >= 0) {
            continue;
        }
        if (Intersect::intersectionOfSegment2Triangle(a, b, face)) {
            return true;
        }
    }
    return false;
}

bool FillHole::fillHoleMinArea(HoleLoop& loop, int shellId)
{
    std::vector<Triangle> faces;
    if (planMinArea(loop, faces)) {
        ++m_fullSearches;
    }
    for (const Triangle& t : faces) {
        addNewFace(t[0], t[1], t[2], shellId);
    }
    return true;
}

bool FillHole::planMinArea(const HoleLoop& loop, std::vector<Triangle>& faces)
{
    faces.clear();
    const std::size_t n = loop.size();
    if (n < 3) {
        return false;
    }
    if (n == 3) {
        faces.push_back({loop[0].vertex, loop[1].vertex, loop[2].vertex});
        return false;
    }
    if (n == 4) {
        bvmesh::Vector3 p[4];
        for (int i = 0; i < 4; ++i) {
            p[i] = pos(loop[static_cast<std::size_t>(i)].vertex);
        }
        auto area = [](const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c) {
            return (b - a).crossProduct(c - a).length();
        };
        const float areas[4] = {area(p[1], p[2], p[3]), area(p[0], p[2], p[3]), area(p[0], p[1], p[3]),
                                area(p[0], p[1], p[2])};
        int t = 0;
        for (int i = 1; i < 4; ++i) {
            if (areas[i] > areas[t]) {
                t = i;
            }
        }
        const int v0 = loop[0].vertex, v1 = loop[1].vertex, v2 = loop[2].vertex, v3 = loop[3].vertex;
        // Split along the diagonal that avoids the largest corner triangle.
        if (t % 2 == 0) {
            faces.push_back({v0, v1, v2});
            faces.push_back({v0, v2, v3});
        } else {
            faces.push_back({v1, v2, v3});
            faces.push_back({v0, v1, v3});
        }
        return false;
    }
    const std::vector<int> apex = boundaryApexes(loop);
    loadLoopPositions(loop);
    if (planDelaunaySearch(loop, apex, faces)) {
        return false;
    }
    faces.clear();
    std::vector<weightDihedralArea_t> cells;
    std::vector<int> splits;
    minAreaAndDihedral(loop, cells, splits);
    planTriangulation(loop, splits, 0, static_cast<int>(n) - 1, faces);
    return true;
}

std::vector<int> FillHole::boundaryApexes(const HoleLoop& loop) const
{
    const std::size_t n = loop.size();
    std::vector<int> apex(n, -1);
    for (std::size_t j = 0; j < n; ++j) {
        const int a = loop[j].vertex;
        const int b = loop[(j + 1) % n].vertex;
        const unsigned edgeId = m_mesh.getEdgeId(m_mesh.vertex(static_cast<unsigned>(a)).m_adjEdges, a, b);
        if (edgeId == RepairMesh::NOT_FOUND) {
            continue;
        }
        for (unsigned f : m_mesh.edge(edgeId).m_adjFaces) {
            const Face& face = m_mesh.face(f);
            if (face.isRemoved()) {
                continue;
            }
            for (int corner : face.m_corners) {
                if (corner != a && corner != b) {
                    apex[j] = corner;
                }
            }
            break;
        }
    }
    return apex;
}

void FillHole::loadLoopPositions(const HoleLoop& loop)
{
    const std::size_t n = loop.size();
    m_loopPositions.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        m_loopPositions[j] = pos(loop[j].vertex);
    }
    m_lastHeld = -1;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        std::vector<std::pair<float, int>>& sorted = m_loopByAxis[axis];
        sorted.clear();
        for (std::size_t j = 0; j < n; ++j) {
            sorted.push_back({m_loopPositions[j][axis], static_cast<int>(j)});
        }
        std::sort(sorted.begin(), sorted.end());
    }
}

bool FillHole::fillHoleDelaunaySearch(const HoleLoop& loop, const std::vector<int>& apex, int shellId)
{
    std::vector<Triangle> faces;
    if (!planDelaunaySearch(loop, apex, faces)) {
        return false;
    }
    for (const Triangle& t : faces) {
        addNewFace(t[0], t[1], t[2], shellId);
    }
    return true;
}

bool FillHole::planDelaunaySearch(const HoleLoop& loop, const std::vector<int>& apex, std::vector<Triangle>& faces)
{
    // The same weight (largest dihedral angle, then area, the faces beyond
    // the boundary taken into account) over the faces of the loop's 3D
    // Delaunay triangulation: near-linear where the full search is cubic in
    // the loop's size. CGAL falls back to the full search by itself when the
    // Delaunay faces hold no triangulation of the loop.
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Point = Kernel::Point_3;
    struct Corners {
        Corners(int a, int b, int c) : corner{a, b, c} {}
        int corner[3];
    };
    const std::size_t n = loop.size();
    std::vector<Point> points;
    std::vector<Point> thirds;
    points.reserve(n);
    thirds.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const bvmesh::Vector3& p = m_loopPositions[j];
        points.emplace_back(p.x, p.y, p.z);
        if (apex[j] < 0) {
            return false;
        }
        const bvmesh::Vector3 q = pos(apex[j]);
        thirds.emplace_back(q.x, q.y, q.z);
    }
    std::vector<Corners> triangles;
    CGAL::Polygon_mesh_processing::triangulate_hole_polyline(
        points, thirds, std::back_inserter(triangles),
        CGAL::parameters::use_delaunay_triangulation(true).use_2d_constrained_delaunay_triangulation(false));
    if (triangles.size() != n - 2) {
        return false;
    }
    // What the full search rules out must not come in this way either: a
    // face whose three sides exist already, a face over another loop vertex,
    // a needle that binding the mesh again would take away. Then the loop
    // goes to the full search of our own, which rules them out.
    for (const Corners& t : triangles) {
        if (!acceptableFillFace(loop, t.corner[0], t.corner[1], t.corner[2])) {
            return false;
        }
    }
    for (const Corners& t : triangles) {
        faces.push_back({loop[static_cast<std::size_t>(t.corner[0])].vertex,
                         loop[static_cast<std::size_t>(t.corner[1])].vertex,
                         loop[static_cast<std::size_t>(t.corner[2])].vertex});
    }
    return true;
}

bool FillHole::sidesAllExist(const HoleLoop& loop, int i, int m, int k) const
{
    const int idI = loop[static_cast<std::size_t>(i)].vertex;
    const int idM = loop[static_cast<std::size_t>(m)].vertex;
    const int idK = loop[static_cast<std::size_t>(k)].vertex;
    const Vertex::IdList& edgesI = m_mesh.vertex(static_cast<unsigned>(idI)).m_adjEdges;
    const Vertex::IdList& edgesK = m_mesh.vertex(static_cast<unsigned>(idK)).m_adjEdges;
    return m_mesh.getEdgeId(edgesI, idI, idM) != RepairMesh::NOT_FOUND &&
           m_mesh.getEdgeId(edgesI, idI, idK) != RepairMesh::NOT_FOUND &&
           m_mesh.getEdgeId(edgesK, idK, idM) != RepairMesh::NOT_FOUND;
}

bool FillHole::acceptableFillFace(const HoleLoop& loop, int i, int m, int k) const
{
    return acceptableFillFace(loop, i, m, k, m_lastHeld);
}

bool FillHole::acceptableFillFace(const HoleLoop& loop, int i, int m, int k, int& witness) const
{
    if (sidesAllExist(loop, i, m, k)) {
        return false;
    }
    const bvmesh::Vector3 pi = m_loopPositions[static_cast<std::size_t>(i)];
    const bvmesh::Vector3 pm = m_loopPositions[static_cast<std::size_t>(m)];
    const bvmesh::Vector3 pk = m_loopPositions[static_cast<std::size_t>(k)];
    if (holdsLoopVertex(pi, pm, pk, i, m, k, witness)) {
        return false;
    }
    return !isRemovedOnBinding(pi, pm, pk, m_mesh.degenerateLimits());
}

bool FillHole::holdsLoopVertex(const bvmesh::Vector3& pi, const bvmesh::Vector3& pm, const bvmesh::Vector3& pk,
                               int i, int m, int k, int& lastHeld) const
{
    const TriangleProbe probe(pi, pm, pk);
    // Faces tried one after another are much alike: the vertex found in
    // the last face that held one is tried first.
    const int witness = lastHeld;
    if (witness >= 0 && witness != i && witness != m && witness != k &&
        probe.contains(m_loopPositions[static_cast<std::size_t>(witness)])) {
        return true;
    }
    // Only the vertices within the triangle's reach on every axis can be in
    // it: of the loop's vertices sorted along each axis, those in reach on
    // the axis where the fewest are.
    const float margin = TriangleProbe::kMargin;
    using Entry = std::pair<float, int>;
    const auto below = [](const Entry& a, float x) { return a.first < x; };
    const auto above = [](float x, const Entry& a) { return x < a.first; };
    std::vector<Entry>::const_iterator first;
    std::vector<Entry>::const_iterator last;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::vector<Entry>& sorted = m_loopByAxis[axis];
        const float low = std::min(pi[axis], std::min(pm[axis], pk[axis])) - margin;
        const float high = std::max(pi[axis], std::max(pm[axis], pk[axis])) + margin;
        const auto from = std::lower_bound(sorted.begin(), sorted.end(), low, below);
        const auto to = std::upper_bound(from, sorted.end(), high, above);
        if (axis == 0 || to - from < last - first) {
            first = from;
            last = to;
        }
    }
    for (auto it = first; it != last; ++it) {
        const int j = it->second;
        if (j != i && j != m && j != k && j != witness &&
            probe.contains(m_loopPositions[static_cast<std::size_t>(j)])) {
            lastHeld = j;
            return true;
        }
    }
    return false;
}

void FillHole::minAreaAndDihedral(const HoleLoop& loop, std::vector<weightDihedralArea_t>& cells,
                                  std::vector<int>& splits)
{
    const int n = static_cast<int>(loop.size());
    cells.assign(static_cast<std::size_t>(n) * n, weightDihedralArea_t());
    splits.assign(static_cast<std::size_t>(n) * n, 0);

    // Third corner of the existing face on each boundary edge j -> j+1.
    const std::vector<int> boundaryApex = boundaryApexes(loop);
    loadLoopPositions(loop);
    // Areas are sums of lengths of cross products of the loop's sides: with
    // coordinates below 1e18 none of them overflows into a product of
    // infinities, so no weight is ever not a number (an angle never is).
    bool bounded = true;
    for (const bvmesh::Vector3& p : m_loopPositions) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            bounded = bounded && std::abs(p[axis]) <= 1e18f;
        }
    }
    if (n < static_cast<int>(kSharedSearchLoop)) {
        std::vector<SpanCandidate> candidates;
        for (int span = 2; span <= n - 1; ++span) {
            for (int i = 0; i + span <= n - 1; ++i) {
                weighCell(loop, i, i + span, bounded, boundaryApex, cells, splits, candidates, m_lastHeld);
            }
        }
        return;
    }
    // The cells of one span read only those of shorter spans: the threads
    // share out each span's cells and go on to the next span together. A
    // thread that comes free while the search runs joins it at the span it
    // has reached. Every cell is worked out as one thread alone would, so
    // the table is the same on any number of threads.
    struct Span {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
    };
    std::vector<Span> spans(static_cast<std::size_t>(n));
    std::mutex failed;
    std::pair<long, std::exception_ptr> firstFailure{-1, nullptr};
    auto share = [&](int span, std::vector<SpanCandidate>& candidates, int& witness) {
        Span& shared = spans[static_cast<std::size_t>(span)];
        const int count = n - span;
        for (int i = shared.next.fetch_add(1); i < count; i = shared.next.fetch_add(1)) {
            try {
                weighCell(loop, i, i + span, bounded, boundaryApex, cells, splits, candidates, witness);
            } catch (...) {
                // The failure a single thread would meet first.
                const long order = static_cast<long>(span) * n + i;
                const std::lock_guard<std::mutex> lock(failed);
                if (firstFailure.first < 0 || order < firstFailure.first) {
                    firstFailure = {order, std::current_exception()};
                }
            }
            shared.done.fetch_add(1, std::memory_order_release);
        }
        while (shared.done.load(std::memory_order_acquire) < count) {
            std::this_thread::yield();
        }
    };
    std::future<void> helper;
    std::vector<SpanCandidate> candidates;
    int witness = -1;
    for (int span = 2; span <= n - 1; ++span) {
        if (!helper.valid() && n - span >= static_cast<int>(kSharedSearchLoop) / 2) {
            helper = startBeside([&share, span, n] {
                std::vector<SpanCandidate> own;
                int ownWitness = -1;
                for (int s = span; s <= n - 1; ++s) {
                    share(s, own, ownWitness);
                }
            });
        }
        share(span, candidates, witness);
    }
    finishBeside(helper);
    if (firstFailure.second) {
        std::rethrow_exception(firstFailure.second);
    }
}

void FillHole::weighCell(const HoleLoop& loop, int i, int k, bool bounded, const std::vector<int>& boundaryApex,
                         std::vector<weightDihedralArea_t>& cells, std::vector<int>& splits,
                         std::vector<SpanCandidate>& candidates, int& witness) const
{
    const int n = static_cast<int>(loop.size());
    auto at = [n](int a, int b) { return static_cast<std::size_t>(a) * n + b; };
    // Whether a face may be chosen (every loop vertex is tried against it)
    // costs far more than its weight. The faces of a span are asked in the
    // order of their weights, best first, the earlier middle first among
    // equals: the first that may be chosen is the one the pass over the
    // middles in order keeps, as it takes a face only when it may be chosen
    // and weighs strictly less than the best so far. That holds while the
    // weights are ordered, so a span with a weight that is not a number is
    // weighed in that pass itself.
    using Candidate = SpanCandidate;
    // The heap's top is the best: the smallest dihedral angle, then area,
    // then middle.
    const auto worse = [](const Candidate& a, const Candidate& b) {
        if (a.dihedral != b.dihedral) {
            return a.dihedral > b.dihedral;
        }
        if (a.area != b.area) {
            return a.area > b.area;
        }
        return a.middle > b.middle;
    };
    weightDihedralArea_t best;
    best.dihedral = kInvalidDihedral;
    best.area = FLT_MAX;
    best.aspect = 1.0f;
    int bestMiddle = -1;
    candidates.clear();
    auto better = [&best](const Candidate& c) {
        return c.dihedral < best.dihedral || (c.dihedral == best.dihedral && c.area < best.area);
    };
    auto take = [&](const Candidate& c) {
        best.dihedral = c.dihedral;
        best.area = c.area;
        best.aspect = c.aspect;
        bestMiddle = c.middle;
    };
    if (bounded) {
        // A face's weight is at least that of its two sides, the largest of
        // their angles and the sum of their areas (each addition of a face's
        // area, never negative, can only keep or raise a sum, in floats
        // too). A face is weighed only once that bound comes to the top of
        // the heap; a weighed face at the top weighs no more than any other.
        for (int m = i + 1; m <= k - 1; ++m) {
            if (splits[at(i, m)] == -1 || splits[at(m, k)] == -1) {
                continue;
            }
            const weightDihedralArea_t& left = cells[at(i, m)];
            const weightDihedralArea_t& right = cells[at(m, k)];
            candidates.push_back({std::max(left.dihedral, right.dihedral), left.area + right.area, 0.0f, m, false});
        }
        std::make_heap(candidates.begin(), candidates.end(), worse);
        while (!candidates.empty()) {
            std::pop_heap(candidates.begin(), candidates.end(), worse);
            Candidate c = candidates.back();
            candidates.pop_back();
            if (!better(c)) {
                break;  // nor is any after it
            }
            const int m = c.middle;
            if (!c.weighed) {
                const weightDihedralArea_t w = shapeWeight(loop, i, m, k, splits, boundaryApex);
                const weightDihedralArea_t& left = cells[at(i, m)];
                const weightDihedralArea_t& right = cells[at(m, k)];
                c.dihedral = std::max(w.dihedral, std::max(left.dihedral, right.dihedral));
                c.area = w.area + left.area + right.area;
                c.aspect = std::min(w.aspect, std::min(left.aspect, right.aspect));
                c.weighed = true;
                candidates.push_back(c);
                std::push_heap(candidates.begin(), candidates.end(), worse);
                continue;
            }
            if (acceptableFillFace(loop, i, m, k, witness)) {
                take(c);
                break;
            }
        }
    } else {
        bool ordered = true;
        for (int m = i + 1; m <= k - 1; ++m) {
            // A side without a triangulation makes the face useless.
            if (splits[at(i, m)] == -1 || splits[at(m, k)] == -1) {
                continue;
            }
            const weightDihedralArea_t w = shapeWeight(loop, i, m, k, splits, boundaryApex);
            const weightDihedralArea_t& left = cells[at(i, m)];
            const weightDihedralArea_t& right = cells[at(m, k)];
            const float dihedral = std::max(w.dihedral, std::max(left.dihedral, right.dihedral));
            const float area = w.area + left.area + right.area;
            ordered = ordered && !std::isnan(dihedral) && !std::isnan(area);
            candidates.push_back({dihedral, area, std::min(w.aspect, std::min(left.aspect, right.aspect)), m, true});
        }
        if (ordered) {
            std::make_heap(candidates.begin(), candidates.end(), worse);
            for (auto end = candidates.end(); end != candidates.begin(); --end) {
                std::pop_heap(candidates.begin(), end, worse);
                const Candidate& c = *(end - 1);
                if (!better(c)) {
                    break;  // nor is any after it
                }
                if (acceptableFillFace(loop, i, c.middle, k, witness)) {
                    take(c);
                    break;
                }
            }
        } else {
            for (const Candidate& c : candidates) {
                if (better(c) && acceptableFillFace(loop, i, c.middle, k, witness)) {
                    take(c);
                }
            }
        }
    }
    cells[at(i, k)] = best;
    splits[at(i, k)] = bestMiddle;
}

weightDihedralArea_t FillHole::calWeight(const HoleLoop& loop, int i, int m, int k, const std::vector<int>& splits,
                                         const std::vector<int>& boundaryApex)
{
    const int n = static_cast<int>(loop.size());
    auto at = [n](int a, int b) { return static_cast<std::size_t>(a) * n + b; };
    weightDihedralArea_t invalid;
    invalid.dihedral = kInvalidDihedral;
    invalid.area = FLT_MAX;
    invalid.aspect = 1.0f;

    // A side that cannot be closed makes the triangle useless whatever the
    // loop's other vertices do.
    if (splits[at(i, m)] == -1 || splits[at(m, k)] == -1 || !acceptableFillFace(loop, i, m, k)) {
        return invalid;
    }
    return shapeWeight(loop, i, m, k, splits, boundaryApex);
}

weightDihedralArea_t FillHole::shapeWeight(const HoleLoop& loop, int i, int m, int k, const std::vector<int>& splits,
                                           const std::vector<int>& boundaryApex) const
{
    const int n = static_cast<int>(loop.size());
    auto at = [n](int a, int b) { return static_cast<std::size_t>(a) * n + b; };
    const bvmesh::Vector3 pi = m_loopPositions[static_cast<std::size_t>(i)];
    const bvmesh::Vector3 pm = m_loopPositions[static_cast<std::size_t>(m)];
    const bvmesh::Vector3 pk = m_loopPositions[static_cast<std::size_t>(k)];
    float dihedral = 0.0f;
    auto vertexAt = [&](int position) { return loop[static_cast<std::size_t>(position)].vertex; };
    const int dIM = (m == i + 1) ? boundaryApex[static_cast<std::size_t>(i)] : vertexAt(splits[at(i, m)]);
    if (dIM >= 0) {
        dihedral = std::max(dihedral, getDihedralAngle(pi, pm, pk, pos(dIM)));
    }
    const int dMK = (k == m + 1) ? boundaryApex[static_cast<std::size_t>(m)] : vertexAt(splits[at(m, k)]);
    if (dMK >= 0) {
        dihedral = std::max(dihedral, getDihedralAngle(pm, pk, pi, pos(dMK)));
    }
    if (i == 0 && k == n - 1) {
        const int dK0 = boundaryApex[static_cast<std::size_t>(n - 1)];
        if (dK0 >= 0) {
            dihedral = std::max(dihedral, getDihedralAngle(pk, pi, pm, pos(dK0)));
        }
    }
    weightDihedralArea_t w;
    w.dihedral = dihedral;
    w.area = 0.5f * (pm - pi).crossProduct(pk - pm).length();
    const float s1 = (pm - pi).length();
    const float s2 = (pk - pm).length();
    const float s3 = (pi - pk).length();
    const float longest = std::max(s1, std::max(s2, s3));
    const float shortest = std::min(s1, std::min(s2, s3));
    w.aspect = longest > 0.0f ? 1.0f - shortest / longest : 1.0f;
    return w;
}

void FillHole::trianleHoleMinArea(const HoleLoop& loop, const std::vector<int>& splits, int a, int c, int shellId)
{
    std::vector<Triangle> faces;
    planTriangulation(loop, splits, a, c, faces);
    for (const Triangle& t : faces) {
        addNewFace(t[0], t[1], t[2], shellId);
    }
}

void FillHole::planTriangulation(const HoleLoop& loop, const std::vector<int>& splits, int a, int c,
                                 std::vector<Triangle>& faces) const
{
    const int n = static_cast<int>(loop.size());
    auto at = [n](int x, int y) { return static_cast<std::size_t>(x) * n + y; };
    // Explicit stack: parent faces are emitted before their children.
    std::vector<std::pair<int, int>> pending{{a, c}};
    while (!pending.empty()) {
        const auto [lo, hi] = pending.back();
        pending.pop_back();
        if (lo + 1 >= hi) {
            continue;
        }
        int m = splits[at(lo, hi)];
        if (m <= lo || m >= hi) {
            m = -1;
            for (int j = hi - 1; j > lo; --j) {
                const int candidate = splits[at(lo, j)];
                if (candidate > lo && candidate < hi) {
                    m = candidate;
                    break;
                }
            }
            if (m < 0) {
                continue;
            }
        }
        faces.push_back({loop[static_cast<std::size_t>(lo)].vertex, loop[static_cast<std::size_t>(m)].vertex,
                          loop[static_cast<std::size_t>(hi)].vertex});
        // (lo, m) is emitted before (m, hi), as a recursion would.
        pending.emplace_back(m, hi);
        pending.emplace_back(lo, m);
    }
}

float FillHole::getDihedralAngle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                                 const bvmesh::Vector3& d)
{
    bvmesh::Vector3 n1 = (b - a).crossProduct(c - b);
    bvmesh::Vector3 n2 = (a - b).crossProduct(d - a);
    const float l1 = n1.length();
    const float l2 = n2.length();
    if (l1 > 0.0f) {
        n1 = n1 / l1;
    }
    if (l2 > 0.0f) {
        n2 = n2 / l2;
    }
    return bvmesh::Math::ACos(n1.dotProduct(n2));
}

}  // namespace bvrepair
