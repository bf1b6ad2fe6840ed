// Hole check (boundary loops of every shell and their type) and the
// intersection check (faces cutting or lying on faces of their own shell).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "ALGraph.h"
#include "Intersect.h"
#include "ModelRepairImpl.h"
#include "SpatialHash.h"
#include "Util.h"
#include "bvmesh/Math.h"
#include "bvmesh/Matrix3.h"
#include "bvmesh/Vector2.h"

namespace bvrepair {

namespace {

// A loop vertex counts as lying on another side of its loop when it is this
// close to it, relative to the side's length: closer than float noise of a
// split edge, far closer than any real corner of a hole.
constexpr float kStitchTolerance = 1e-3f;

}  // namespace

void ModelRepairImpl::checkHoles()
{
    std::printf("checkHoles-----begin ---- %d \n", static_cast<int>(m_shells.size()));
    m_holes.clear();
    m_stitchHoles.clear();
    if (m_errEdges.empty()) {
        return;
    }
    m_repairMesh.clearEdgeVisitFlag();
    std::vector<std::vector<bvmesh::hole_t>> perShell(m_shells.size());
    BoundaryView view;
    view.sides.resize(m_repairMesh.m_faces.size());
    for (std::size_t f = 0; f < m_repairMesh.m_faces.size(); ++f) {
        const Face& face = m_repairMesh.m_faces[f];
        view.sides[f] = {face.m_sides[0], face.m_sides[1], face.m_sides[2]};
    }
    view.innerShell.assign(m_repairMesh.m_edges.size(), BoundaryView::kNoShell);
    for (std::size_t e = 0; e < m_repairMesh.m_edges.size(); ++e) {
        const std::vector<unsigned>& adjacent = m_repairMesh.m_edges[e].m_adjFaces;
        if (adjacent.size() == 2) {
            const int first = m_repairMesh.face(adjacent[0]).m_shell;
            if (first == m_repairMesh.face(adjacent[1]).m_shell) {
                view.innerShell[e] = first;
            }
        }
    }

    for (std::size_t c = 0; c < m_shells.size(); ++c) {
        bvmesh::shell_t& shell = m_shells[c];
        if (shell.faces.size() == 1) {
            const Face& face = m_repairMesh.face(static_cast<unsigned>(shell.faces[0]));
            bvmesh::hole_t hole;
            hole.shellId = shell.id;
            hole.type = 1;
            for (int k = 2; k >= 0; --k) {
                const int v = face.m_corners[k];
                hole.vertexIds.push_back(static_cast<uint32_t>(v));
                hole.points.push_back(m_repairMesh.position(m_repairMesh.vertex(static_cast<unsigned>(v)).m_index));
            }
            shell.isClosed = false;
            perShell[c].push_back(std::move(hole));
            continue;
        }
        std::vector<unsigned> edges;
        getShellBoundaryEdge(static_cast<int>(c), edges, view);
        if (edges.empty()) {
            continue;
        }
        std::vector<std::vector<unsigned>> loops;
        {
            std::unique_ptr<ALGraph<unsigned int>> graph = createGraph(edges);
            graph->DFSTraverseLoop(loops);
        }
        std::size_t looped = 0;
        for (const std::vector<unsigned>& loop : loops) {
            if (loop.empty()) {
                continue;
            }
            bvmesh::hole_t hole;
            hole.shellId = shell.id;
            hole.type = 1;
            for (unsigned v : loop) {
                hole.vertexIds.push_back(v);
                hole.points.push_back(m_repairMesh.position(m_repairMesh.vertex(v).m_index));
            }
            looped += loop.size();
            shell.isClosed = false;
            perShell[c].push_back(std::move(hole));
        }
        if (looped < edges.size()) {
            // Boundary edges that no loop could take stay open; they still
            // count as bad edges, so the check keeps reporting the defect.
            std::printf("checkHoles---- shell %d: %d of %d boundary edges are in no loop\n", shell.id,
                        static_cast<int>(edges.size() - looped), static_cast<int>(edges.size()));
            shell.isClosed = false;
        }
    }
    for (std::vector<bvmesh::hole_t>& list : perShell) {
        for (bvmesh::hole_t& hole : list) {
            m_holes.push_back(std::move(hole));
        }
    }
    setHoleType();
}

void ModelRepairImpl::getShellBoundaryEdge(int c, std::vector<unsigned>& edges, const BoundaryView& view)
{
    edges.clear();
    const bvmesh::shell_t& shell = m_shells.at(static_cast<std::size_t>(c));
    if (shell.faces.empty()) {
        return;
    }
    const int s = shell.id;
    // Sized by the shell, not by the mesh: a mesh may hold many small shells.
    std::unordered_set<unsigned> listed;
    for (int f : shell.faces) {
        for (int side : view.sides.at(static_cast<std::size_t>(f))) {
            if (side < 0) {
                continue;
            }
            // Most sides have two faces of this shell: that test goes first,
            // on the compact copy.
            if (view.innerShell.at(static_cast<std::size_t>(side)) == s) {
                continue;
            }
            const Edge& edge = m_repairMesh.edge(static_cast<unsigned>(side));
            if (listed.count(static_cast<unsigned>(side))) {
                continue;
            }
            const std::size_t n = edge.m_adjFaces.size();
            bool list = false;
            if (n == 1) {
                list = true;
            } else if (n == 2) {
                list = !(m_repairMesh.face(edge.m_adjFaces[0]).m_shell == s &&
                         m_repairMesh.face(edge.m_adjFaces[1]).m_shell == s);
            } else if (n >= 3) {
                int inShell = 0;
                for (unsigned g : edge.m_adjFaces) {
                    if (m_repairMesh.face(g).m_shell == s) {
                        ++inShell;
                    }
                }
                list = inShell == 1;
            }
            if (list) {
                edges.push_back(static_cast<unsigned>(side));
                listed.insert(static_cast<unsigned>(side));
            }
        }
    }
}

std::unique_ptr<ALGraph<unsigned int>> ModelRepairImpl::createGraph(std::vector<unsigned>& edges)
{
    std::unordered_set<int> marks;
    for (unsigned e : edges) {
        const Edge& edge = m_repairMesh.edge(e);
        marks.insert(edge.m_v1);
        marks.insert(edge.m_v2);
    }
    auto graph = std::make_unique<ALGraph<unsigned int>>(static_cast<int>(marks.size()), 2u);
    marks.clear();
    for (unsigned e : edges) {
        const Edge& edge = m_repairMesh.edge(e);
        for (int v : {edge.m_v1, edge.m_v2}) {
            if (marks.insert(v).second) {
                graph->addVertex(static_cast<unsigned>(v));
            }
        }
        graph->Insertedge(static_cast<unsigned>(edge.m_v1), static_cast<unsigned>(edge.m_v2), e, 0);
    }
    return graph;
}

void ModelRepairImpl::setHoleType()
{
    std::printf("setHoleType-----begin =%d\n", static_cast<int>(m_holes.size()));
    for (bvmesh::hole_t& hole : m_holes) {
        std::set<int> ring;
        std::vector<bvmesh::Vector3> normals;
        if (getHolePntsFirstLoopDis(hole, normals, ring)) {
            hole.type = isStitchHole(hole) ? 2 : 1;
        } else if (!ring.empty()) {
            hole.type = 1;
            bvmesh::Vector3 mean;
            for (const bvmesh::Vector3& n : normals) {
                mean += n;
            }
            mean = mean / static_cast<float>(normals.size());
            if (isHoleContour(hole, ring, mean)) {
                hole.type = 0;
            }
            if (hole.type == 1 && isStitchHole(hole)) {
                hole.type = 2;
            }
        } else {
            hole.type = 0;
        }
    }
}

bool ModelRepairImpl::getHolePntsFirstLoopDis(const bvmesh::hole_t& hole, std::vector<bvmesh::Vector3>& normals,
                                              std::set<int>& ring)
{
    const std::size_t k = hole.vertexIds.size();
    normals.assign(k, bvmesh::Vector3());
    std::vector<double> dist(k, -1.0);
    const std::set<int> onLoop(hole.vertexIds.begin(), hole.vertexIds.end());
    int flat = 0;
    int counted = 0;
    for (std::size_t j = 0; j < k; ++j) {
        const int v = static_cast<int>(hole.vertexIds[j]);
        const int p = static_cast<int>(hole.vertexIds[j == 0 ? k - 1 : j - 1]);
        const int q = static_cast<int>(hole.vertexIds[j + 1 == k ? 0 : j + 1]);
        const bvmesh::Vector3& P = m_repairMesh.position(m_repairMesh.vertex(static_cast<unsigned>(v)).m_index);
        const bvmesh::Vector3& Pp = m_repairMesh.position(m_repairMesh.vertex(static_cast<unsigned>(p)).m_index);
        const bvmesh::Vector3& Pq = m_repairMesh.position(m_repairMesh.vertex(static_cast<unsigned>(q)).m_index);
        bvmesh::Vector3 n = (Pq - P).crossProduct(Pp - P);
        const float len = n.length();
        if (len > 0.0f) {
            n = n / len;
        }
        normals[j] = n;
        for (unsigned f : m_repairMesh.vertex(static_cast<unsigned>(v)).m_adjFaces) {
            const Face& face = m_repairMesh.face(f);
            if (face.m_shell != hole.shellId) {
                continue;
            }
            for (int w : face.m_corners) {
                if (w == v || onLoop.count(w)) {
                    continue;
                }
                ring.insert(w);
                const bvmesh::Vector3& Pw =
                    m_repairMesh.position(m_repairMesh.vertex(static_cast<unsigned>(w)).m_index);
                dist[j] = std::max(dist[j], static_cast<double>(std::abs(n.dotProduct(Pw - P))));
            }
        }
        if (dist[j] != -1.0) {
            ++counted;
            if (dist[j] < 0.0005) {
                ++flat;
            }
        }
    }
    if (counted == 0 || flat > 0.4 * counted) {
        return false;
    }
    return true;
}

bool ModelRepairImpl::isHoleContour(const bvmesh::hole_t& hole, const std::set<int>& ring, bvmesh::Vector3& m)
{
    const float len = m.length();
    if (len <= 0.001f) {
        return false;
    }
    const bvmesh::Vector3 n = m / len;
    const float cosine = std::max(-1.0f, std::min(1.0f, n.dotProduct(bvmesh::Vector3::unitZ)));
    const float angle = std::acos(cosine);
    bvmesh::Vector3 axis(n.y, -n.x, 0.0f);
    const float axisLen = axis.length();
    axis = axisLen <= 0.001f ? bvmesh::Vector3::unitX : axis / axisLen;

    std::vector<bvmesh::Vector3> loopPoints = hole.points;
    std::vector<bvmesh::Vector3> ringPoints;
    for (int w : ring) {
        ringPoints.push_back(m_repairMesh.position(m_repairMesh.vertex(static_cast<unsigned>(w)).m_index));
    }
    if (std::abs(angle) > 1e-6f) {
        bvmesh::Matrix3 rotation;
        rotation.fromAngleAxis(axis, angle);
        for (bvmesh::Vector3& p : loopPoints) {
            p = rotation * p;
        }
        for (bvmesh::Vector3& p : ringPoints) {
            p = rotation * p;
        }
    }
    std::vector<bvmesh::Vector2> polygon;
    polygon.reserve(loopPoints.size());
    for (const bvmesh::Vector3& p : loopPoints) {
        polygon.emplace_back(p.x, p.y);
    }
    int inside = 0;
    int outside = 0;
    for (const bvmesh::Vector3& p : ringPoints) {
        if (bvmesh::Math::isPointInPolygon(bvmesh::Vector2(p.x, p.y), polygon)) {
            ++inside;
        } else {
            ++outside;
        }
    }
    return outside < inside;
}

bool ModelRepairImpl::isStitchHole(const bvmesh::hole_t& hole)
{
    const std::size_t k = hole.points.size();
    std::vector<unsigned char> used(k, 0);
    bool found = false;
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t s = i + 1 < k ? i + 1 : 0;
        const int a = static_cast<int>(hole.vertexIds[i]);
        const int c = static_cast<int>(hole.vertexIds[s]);
        const int edge = getEgdeIdBy2Vid(a, c);
        const float tolerance = kStitchTolerance * (hole.points[s] - hole.points[i]).length();
        std::vector<int> on;
        for (std::size_t t = 0; t < k; ++t) {
            if (t == i || t == s || used[t]) {
                continue;
            }
            if (Util::isPointInSegment(hole.points[t], hole.points[i], hole.points[s], tolerance)) {
                on.push_back(static_cast<int>(hole.vertexIds[t]));
                used[t] = 1;
                found = true;
            }
        }
        if (!on.empty()) {
            const std::size_t count = on.size();
            stitch_hole_t record;
            record.edgeId = edge;
            record.startVertex = a;
            record.endVertex = c;
            record.innerVertices = std::move(on);
            m_stitchHoles.push_back(std::move(record));
            if (count + 2 == k) {
                break;
            }
        }
    }
    return found;
}

bool ModelRepairImpl::isShellBounadryEdge(int edgeId, int /*ignored*/, int shell)
{
    int count = 0;
    for (unsigned f : m_repairMesh.edge(static_cast<unsigned>(edgeId)).m_adjFaces) {
        if (m_repairMesh.face(f).m_shell == shell && ++count == 2) {
            break;
        }
    }
    return count == 1;
}

int ModelRepairImpl::getEgdeIdBy2Vid(int a, int b)
{
    for (unsigned e : m_repairMesh.vertex(static_cast<unsigned>(a)).m_adjEdges) {
        if (m_repairMesh.edge(e).hasVertex(b)) {
            return static_cast<int>(e);
        }
    }
    return -1;
}

namespace {

// Threads for the pair search of the intersection check: one below this
// many faces, where starting threads costs more than it saves.
constexpr std::size_t kFacesPerWorker = 50000;
constexpr std::size_t kMaxWorkers = 4;

std::size_t intersectionWorkers(std::size_t faces)
{
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min({kMaxWorkers, cores, faces / kFacesPerWorker}));
}

// Runs work(0) … work(count - 1), all but the first on threads of their
// own (on the caller's thread when no thread can be had); what a worker
// threw is thrown here once all have ended.
template <typename Work>
void runOnWorkers(std::size_t count, Work work)
{
    std::vector<std::exception_ptr> failures(count);
    auto run = [&](std::size_t i) {
        try {
            work(i);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            run(i);
        }
    }
    run(0);
    for (std::thread& t : threads) {
        t.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace

void ModelRepairImpl::checkIntersectFaces()
{
    std::printf("checkIntersectFaces-----start\n");
    m_intersectFaces.clear();
    m_overlapFaces.clear();
    std::vector<Face>& faces = m_repairMesh.m_faces;
    // Partners recorded by an earlier check may have been removed or
    // replaced since; only this check's findings may be reported.
    for (Face& face : faces) {
        face.m_intersectFaces.clear();
        face.m_overlapFaces.clear();
        face.m_flags &= ~(Face::FLAG_VISITED | Face::FLAG_QUERIED);
    }
    if (faces.empty()) {
        std::printf("checkIntersectFaces-----intersect=0, overlap=0\n");
        return;
    }
    SpatialHashTable table;
    table.Set(faces, Box3());

    // Query faces: live faces of shells with more than one face. Each is
    // tested against the faces near it that were not query faces before it.
    std::vector<unsigned char> queryable(faces.size(), 0);
    for (std::size_t d = 0; d < faces.size(); ++d) {
        const Face& face = faces[d];
        const int shell = face.m_shell;
        queryable[d] = !face.isRemoved() && shell >= 0 && static_cast<std::size_t>(shell) < m_shells.size() &&
                       m_shells[static_cast<std::size_t>(shell)].faceNum > 1;
    }

    // The pairs are found on several threads, each over its own run of
    // query faces, and entered afterwards in query order and, per query, in
    // the order the table returned the candidates: the lists come out as a
    // single pass would build them. The tests read the faces only.
    struct Hit {
        uint32_t query;
        uint32_t other;
        bool overlap;
    };
    const std::size_t workers = intersectionWorkers(faces.size());
    const std::size_t chunk = (faces.size() + workers - 1) / workers;
    std::vector<std::vector<Hit>> hits(workers);
    auto findPairs = [&](std::size_t worker) {
        std::vector<Face*> candidates;
        std::vector<uint32_t> stamp(faces.size(), 0);
        uint32_t mark = 0;
        const std::size_t end = std::min(faces.size(), (worker + 1) * chunk);
        for (std::size_t d = worker * chunk; d < end; ++d) {
            if (!queryable[d]) {
                continue;
            }
            Face& face = faces[d];
            table.facesInBoxFrom(faces, face.m_box, queryable, d, stamp, ++mark, candidates);
            for (Face* other : candidates) {
                if (other->m_id == face.m_id || other->m_shell != face.m_shell) {
                    continue;
                }
                bool coplanar = false;
                if (Intersect::isFaceFaceIntersection(face, *other, coplanar)) {
                    hits[worker].push_back(Hit{static_cast<uint32_t>(d), static_cast<uint32_t>(other - faces.data()),
                                               coplanar && face.m_normal.dotProduct(other->m_normal) > 0.0f});
                }
            }
        }
    };
    runOnWorkers(workers, findPairs);

    std::size_t next = 0;  // the next hit of the current worker
    std::size_t worker = 0;
    for (std::size_t d = 0; d < faces.size(); ++d) {
        if (!queryable[d]) {
            continue;
        }
        Face& face = faces[d];
        face.m_flags |= Face::FLAG_QUERIED;
        while (worker < workers && next == hits[worker].size()) {
            ++worker;
            next = 0;
        }
        bool intersecting = false;
        bool overlapping = false;
        for (; worker < workers && next < hits[worker].size() && hits[worker][next].query == d; ++next) {
            const Hit& hit = hits[worker][next];
            Face& other = faces[hit.other];
            if (hit.overlap) {
                face.addOverlapFace(static_cast<unsigned>(other.m_id));
                other.addOverlapFace(static_cast<unsigned>(face.m_id));
                overlapping = true;
            }
            face.addInterSectFace(other.m_id);
            other.addInterSectFace(face.m_id);
            intersecting = true;
        }
        if (intersecting || !face.m_intersectFaces.empty()) {
            m_intersectFaces.push_back(static_cast<int>(d));
        }
        if (overlapping || !face.m_overlapFaces.empty()) {
            m_overlapFaces.push_back(static_cast<int>(d));
        }
    }
    std::printf("checkIntersectFaces-----intersect=%d, overlap=%d\n", static_cast<int>(m_intersectFaces.size()),
                static_cast<int>(m_overlapFaces.size()));
}

void ModelRepairImpl::setIntersectFaces(std::vector<std::vector<bvmesh::intersectface_t>>& groups)
{
    groups.clear();
    if (m_intersectFaces.empty()) {
        return;
    }
    groups.resize(m_shells.size());
    for (int f : m_intersectFaces) {
        const Face& face = m_repairMesh.face(static_cast<unsigned>(f));
        if (face.m_shell < 0 || static_cast<std::size_t>(face.m_shell) >= groups.size()) {
            continue;
        }
        bvmesh::intersectface_t entry;
        entry.faceId = f;
        entry.faces = face.m_intersectFaces;
        groups[static_cast<std::size_t>(face.m_shell)].push_back(std::move(entry));
    }
    std::printf("--------setIntersectFaces-----------\n");
}

}  // namespace bvrepair
