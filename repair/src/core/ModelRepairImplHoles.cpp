// Hole check (boundary loops of every shell and their type) and the
// intersection check (faces cutting or lying on faces of their own shell).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "ALGraph.h"
#include "Intersect.h"
#include "ModelRepairImpl.h"
#include "SpatialHash.h"
#include "Util.h"
#include "Workers.h"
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
    // The shell check, just before, may have copied the faces' sides and
    // shells for this check.
    BoundaryView& view = m_boundaryView;
    const bool copied = m_reusesCheckWork && view.fromShells && view.build == m_repairMesh.topologyBuilds() &&
                        view.edges == m_repairMesh.m_edges.size() &&
                        view.sides.size() == m_repairMesh.m_faces.size() &&
                        view.shellOf.size() == m_repairMesh.m_faces.size();
    view.fromShells = false;
    if (m_errEdges.empty()) {
        return;
    }
    // The loops are walked on a graph of their own, which keeps its own
    // marks: the edges' visit marks are neither read nor set here.
    std::vector<std::vector<bvmesh::hole_t>> perShell(m_shells.size());
    // Kept between checks; the edges' faces are read from a copy of every
    // face's shell, made with the sides in one pass over the records.
    view.sides.resize(m_repairMesh.m_faces.size());
    view.shellOf.resize(m_repairMesh.m_faces.size());
    forEachRange(copied ? 0 : m_repairMesh.m_faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t f = first; f < last; ++f) {
            const Face& face = m_repairMesh.m_faces[f];
            view.sides[f] = {face.m_sides[0], face.m_sides[1], face.m_sides[2]};
            view.shellOf[f] = face.m_shell;
        }
    });
    view.innerShell.assign(m_repairMesh.m_edges.size(), BoundaryView::kNoShell);
    // The edges' faces from the build's compact list while it holds them,
    // else from the large edge records.
    auto markInner = [&view](std::size_t e, std::size_t faces, unsigned a, unsigned b) {
        if (faces == 2) {
            const int shell = view.shellOf.at(a);
            if (shell == view.shellOf.at(b)) {
                view.innerShell[e] = shell;
            }
        }
    };
    if (m_repairMesh.edgeFacesAsBuilt()) {
        const std::vector<uint32_t>& edgeFirst = m_repairMesh.builtEdgeFirst();
        const std::vector<uint32_t>& edgeFaces = m_repairMesh.builtEdgeFaces();
        forEachRange(m_repairMesh.m_edges.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t e = first; e < last; ++e) {
                const uint32_t* faces = edgeFaces.data() + edgeFirst[e];
                const std::size_t n = edgeFirst[e + 1] - edgeFirst[e];
                markInner(e, n, n == 2 ? faces[0] : 0u, n == 2 ? faces[1] : 0u);
            }
        });
    } else {
        forEachRange(m_repairMesh.m_edges.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t e = first; e < last; ++e) {
                const SmallIdList<2>& adjacent = m_repairMesh.m_edges[e].m_adjFaces;
                markInner(e, adjacent.size(), adjacent.size() == 2 ? adjacent[0] : 0u,
                          adjacent.size() == 2 ? adjacent[1] : 0u);
            }
        });
    }
    // The shells' faces are walked in no order: which of them can have a
    // boundary side at all is worked out here, in face order, so that the
    // walks read one byte of most faces.
    view.inside.resize(m_repairMesh.m_faces.size());
    forEachRange(m_repairMesh.m_faces.size(), [&](std::size_t first, std::size_t last) {
        const std::size_t edgeCount = view.innerShell.size();
        for (std::size_t f = first; f < last; ++f) {
            bool inside = true;
            for (int side : view.sides[f]) {
                inside = inside && (side < 0 || (static_cast<std::size_t>(side) < edgeCount &&
                                                 view.innerShell[static_cast<std::size_t>(side)] == view.shellOf[f]));
            }
            view.inside[f] = inside ? 1 : 0;
        }
    });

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
        if (view.inside.at(static_cast<std::size_t>(f)) && view.shellOf[static_cast<std::size_t>(f)] == s) {
            continue;  // every side has two faces of this shell
        }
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

void ModelRepairImpl::checkIntersectFaces()
{
    IntersectSearch search;
    markLiveFaces(search);
    buildIntersectTable(search);
    markIntersectQueries(search);
    findIntersectPairs(search);
    enterIntersectPairs(search);
}

void ModelRepairImpl::markLiveFaces(IntersectSearch& search)
{
    std::printf("checkIntersectFaces-----start\n");
    const std::vector<Face>& faces = m_repairMesh.m_faces;
    m_nextSearchedFaces.clear();
    search.live.assign(faces.size(), static_cast<unsigned char>(0));
    forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t d = first; d < last; ++d) {
            search.live[d] = !faces[d].isRemoved();
        }
    });
}

void ModelRepairImpl::buildIntersectTable(IntersectSearch& search)
{
    if (!m_repairMesh.m_faces.empty()) {
        search.table.Set(m_repairMesh.m_faces, Box3(), search.live);
    }
    search.tableBuilt = true;
}

void ModelRepairImpl::markIntersectQueries(IntersectSearch& search)
{
    // Query faces: live faces of shells with more than one face. Each is
    // tested against the faces near it that come after it: an earlier query
    // face has met it already, and any other face is in another shell (one
    // of a single face, or none), which is never a partner.
    const std::vector<Face>& faces = m_repairMesh.m_faces;
    search.queries.assign(faces.size(), 0);
    search.shellOf.resize(faces.size());
    forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t d = first; d < last; ++d) {
            const int shell = faces[d].m_shell;
            search.shellOf[d] = shell;
            search.queries[d] = search.live[d] && shell >= 0 && static_cast<std::size_t>(shell) < m_shells.size() &&
                                m_shells[static_cast<std::size_t>(shell)].faceNum > 1;
        }
    });
}

namespace {

// Query faces per run of the pair search.
constexpr std::size_t kFacesPerRun = 2048;

// Faces looked up, and pairs tested, per chunk of a search of the changed
// faces' pairs.
constexpr std::size_t kChangedFacesPerChunk = 8192;
constexpr std::size_t kChangedPairsPerChunk = 1024;

// A pair search after an earlier one tests only the pairs with a changed
// face while at most this share of the query faces changed; beyond it, the
// whole search on all threads costs less than the changed part on one.
constexpr std::size_t kChangedShare = 4;  // one in four

// The face's part of what a pair's verdict depends on.
ModelRepairImpl::SearchedFace searchedFace(const Face& face, int shell)
{
    ModelRepairImpl::SearchedFace seen;
    for (int k = 0; k < 3; ++k) {
        seen.corners[k] = face.m_corners[k];
        const bvmesh::Vector3& p = face.corner(k);
        seen.position[3 * k] = p.x;
        seen.position[3 * k + 1] = p.y;
        seen.position[3 * k + 2] = p.z;
    }
    seen.normal[0] = face.m_normal.x;
    seen.normal[1] = face.m_normal.y;
    seen.normal[2] = face.m_normal.z;
    seen.shell = shell;
    return seen;
}

// Bit for bit, so that a verdict is taken over only for the very same faces.
bool sameGeometry(const ModelRepairImpl::SearchedFace& a, const ModelRepairImpl::SearchedFace& b)
{
    return std::memcmp(a.corners, b.corners, sizeof a.corners) == 0 &&
           std::memcmp(a.position, b.position, sizeof a.position) == 0 &&
           std::memcmp(a.normal, b.normal, sizeof a.normal) == 0;
}

// Whether the query face cuts or lies on the other; overlap tells the
// second. Appends the pair when it does.
void testPair(std::vector<Face>& faces, const PairQuery& tested, std::size_t query, Face& other,
              std::vector<ModelRepairImpl::IntersectSearch::Pair>& found)
{
    const Face& face = faces[query];
    // The verdict is exact and the same whichever face goes first.
    bool coplanar = false;
    if (Intersect::isFaceFaceIntersection(tested, other, coplanar)) {
        found.push_back(ModelRepairImpl::IntersectSearch::Pair{
            static_cast<uint32_t>(query), static_cast<uint32_t>(&other - faces.data()),
            coplanar && face.m_normal.dotProduct(other.m_normal) > 0.0f});
    }
}

// Face d's record as the search sees it (see recordSearchedFaces).
inline void recordSearchedFace(const std::vector<Face>& faces, const ModelRepairImpl::IntersectSearch& search,
                               bool compared, std::vector<ModelRepairImpl::SearchedFace>& records, std::size_t d)
{
    const int shell = search.queries[d] ? faces[d].m_shell : -1;
    if (compared && search.sameShape[d] != 0) {
        records[d].shell = shell;
    } else {
        records[d] = searchedFace(faces[d], shell);
    }
}

// Room in the records for every face, kept ahead for the faces the
// repairs add between checks, so that a later check grows them in place
// instead of copying them all into fresh memory.
void sizeSearchedFaces(std::size_t faces, std::vector<ModelRepairImpl::SearchedFace>& records)
{
    if (records.capacity() < faces) {
        records.reserve(faces + faces / 4);
    }
    records.resize(faces);
}

// Each face's record as the search sees it; where `compared`, the faces
// with the corners, positions and normal already recorded get only their
// shell anew.
void recordSearchedFaces(const std::vector<Face>& faces, const ModelRepairImpl::IntersectSearch& search,
                         bool compared, std::vector<ModelRepairImpl::SearchedFace>& records)
{
    sizeSearchedFaces(faces.size(), records);
    forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t d = first; d < last; ++d) {
            recordSearchedFace(faces, search, compared, records, d);
        }
    });
}

}  // namespace

void ModelRepairImpl::recordSearchedFacesAhead(const IntersectSearch& search)
{
    // Only ahead of a search that will test every pair: one after an
    // earlier search compares its faces with the records as they stand.
    if (m_searchedFaces.empty()) {
        recordSearchedFaces(m_repairMesh.m_faces, search, false, m_nextSearchedFaces);
    }
}

void ModelRepairImpl::prepareIntersectTable(IntersectSearch& search)
{
    // Whether the pair search will test only the pairs with a changed face
    // is known once the shells are; here, before them, the live faces
    // changed since the last search are counted against the same share.
    // Where they are few, the table of all faces is left for
    // prepareIntersectPairs to build should the shells call for the whole
    // search after all. Reads the faces' corners, positions and normals,
    // and writes nothing but their boxes, as building the table does.
    std::vector<Face>& faces = m_repairMesh.m_faces;
    search.sameShape.clear();
    if (!m_searchedFaces.empty() && !faces.empty()) {
        std::vector<std::size_t> live(workersFor(faces.size()), 0);
        std::vector<std::size_t> changed(live.size(), 0);
        search.sameShape.assign(faces.size(), 0);
        search.boxes.resize(faces.size());
        search.thenShell.assign(faces.size(), -1);
        forEachRun(faces.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
            for (std::size_t d = first; d < last; ++d) {
                if (!search.live[d]) {
                    continue;
                }
                search.boxes[d] = faces[d].m_box;
                if (d < m_searchedFaces.size()) {
                    search.thenShell[d] = m_searchedFaces[d].shell;
                }
                ++live[run];
                search.sameShape[d] =
                    d < m_searchedFaces.size() && sameGeometry(m_searchedFaces[d], searchedFace(faces[d], 0));
                changed[run] += search.sameShape[d] ? 0 : 1;
            }
        });
        std::size_t liveFaces = 0;
        std::size_t changedFaces = 0;
        for (std::size_t run = 0; run < live.size(); ++run) {
            liveFaces += live[run];
            changedFaces += changed[run];
        }
        if (changedFaces * kChangedShare <= liveFaces) {
            // A face with the corners and positions the last search saw
            // has the box that search gave it.
            forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
                for (std::size_t d = first; d < last; ++d) {
                    if (!search.sameShape[d]) {
                        faces[d].calBBox();
                        search.boxes[d] = faces[d].m_box;
                    }
                }
            });
            return;
        }
    }
    search.boxes.clear();
    buildIntersectTable(search);
}

void ModelRepairImpl::prepareIntersectPairs(IntersectSearch& search)
{
    // The pairs are found on several threads, each taking runs of query
    // faces in turn, and entered afterwards in query order and, per query, in
    // the order the table returned the candidates: the lists come out as a
    // single pass would build them. The tests read the faces only. There are
    // many more runs than threads, so that a thread the system holds back
    // (a busy machine) delays only the run it has, and a thread done with
    // other work can join in.
    std::vector<Face>& faces = m_repairMesh.m_faces;
    search.pairs.clear();
    search.nextRun = 0;
    search.sinceLast = false;
    search.tested.clear();
    // A repair round changes the faces around what it mended and leaves
    // the rest as the last search saw them: a pair of two such faces keeps
    // its verdict, as long as the two were searched in one shell then and
    // are in one now. A shell that gathers faces of several earlier shells
    // is searched afresh, its pairs across them never having been tested.
    if (!m_searchedFaces.empty()) {
        search.unchanged.assign(faces.size(), 0);
        // The geometry was compared before the shells were found, when it
        // was; the checks since have not changed it.
        const bool compared = search.sameShape.size() == faces.size();
        // The shells now and then of the unchanged faces, for the passes in
        // face order below: as recorded side by side where the geometry was
        // compared, else read here on the workers.
        const bool recorded =
            compared && search.thenShell.size() == faces.size() && search.shellOf.size() == faces.size();
        std::vector<int> nowShells;
        std::vector<int> thenShells;
        if (recorded) {
            forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
                for (std::size_t d = first; d < last; ++d) {
                    search.unchanged[d] =
                        search.queries[d] && search.thenShell[d] >= 0 && search.sameShape[d] != 0;
                }
            });
        } else {
            nowShells.assign(faces.size(), -1);
            thenShells.assign(faces.size(), -1);
            forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
                for (std::size_t d = first; d < last && d < m_searchedFaces.size(); ++d) {
                    const SearchedFace& seen = m_searchedFaces[d];
                    search.unchanged[d] = search.queries[d] && seen.shell >= 0 &&
                                          (compared ? search.sameShape[d] != 0
                                                    : sameGeometry(seen, searchedFace(faces[d], faces[d].m_shell)));
                    if (search.unchanged[d]) {
                        nowShells[d] = faces[d].m_shell;
                        thenShells[d] = seen.shell;
                    }
                }
            });
        }
        const std::vector<int>& nowShell = recorded ? search.shellOf : nowShells;
        const std::vector<int>& thenShell = recorded ? search.thenShell : thenShells;
        constexpr int kNone = -1, kMixed = -2;
        std::vector<int> earlierShell(m_shells.size(), kNone);
        std::size_t queries = 0;
        for (std::size_t d = 0; d < faces.size(); ++d) {
            queries += search.queries[d];
            if (search.unchanged[d]) {
                int& earlier = earlierShell[static_cast<std::size_t>(nowShell[d])];
                const int then = thenShell[d];
                earlier = earlier == kNone || earlier == then ? then : kMixed;
            }
        }
        std::size_t changed = 0;
        for (std::size_t d = 0; d < faces.size(); ++d) {
            if (search.unchanged[d] && earlierShell[static_cast<std::size_t>(nowShell[d])] == kMixed) {
                search.unchanged[d] = 0;
            }
            changed += search.queries[d] && !search.unchanged[d];
        }
        if (changed * kChangedShare <= queries) {
            search.sinceLast = true;
            ++m_searchesSinceLast;
            search.pairs.resize(1);
            return;
        }
    }
    if (!search.tableBuilt) {
        buildIntersectTable(search);
    }
    search.pairs.resize((faces.size() + kFacesPerRun - 1) / kFacesPerRun);
}

void ModelRepairImpl::searchIntersectPairs(IntersectSearch& search)
{
    std::vector<Face>& faces = m_repairMesh.m_faces;
    const std::size_t runs = search.pairs.size();
    std::size_t run = search.nextRun++;
    if (run >= runs) {
        return;
    }
    if (search.sinceLast) {
        searchChangedPairs(search);
        return;
    }
    std::vector<Face*> candidates;
    std::unique_ptr<SearchStamp> marks = takeSearchStamp(faces.size());
    std::vector<uint32_t>& stamp = marks->stamp;
    uint32_t& mark = marks->mark;
    for (; run < runs; run = search.nextRun++) {
        const std::size_t last = std::min(faces.size(), (run + 1) * kFacesPerRun);
        for (std::size_t d = run * kFacesPerRun; d < last; ++d) {
            if (!search.queries[d]) {
                continue;
            }
            Face& face = faces[d];
            if (mark == UINT32_MAX) {
                std::fill(stamp.begin(), stamp.end(), 0u);
                mark = 0;
            }
            search.table.facesNearTriangle(faces, face, d, stamp, ++mark, candidates);
            std::vector<IntersectSearch::Pair>& found = search.pairs[run];
            const std::size_t before = found.size();
            const PairQuery tested(face);
            for (Face* other : candidates) {
                // Most candidates are neighbours the pair test settles
                // first thing, on the sides of their corners.
                if (other->m_id != face.m_id && other->m_shell == face.m_shell) {
                    testPair(faces, tested, d, *other, found);
                }
            }
            // A query's pairs by their other face, as a search of the
            // changed faces' pairs lists them: the lists the faces get do
            // not depend on the order the table returns the candidates in.
            std::sort(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
                      [](const IntersectSearch::Pair& a, const IntersectSearch::Pair& b) { return a.other < b.other; });
        }
    }
    keepSearchStamp(std::move(marks));
}

namespace {

// Which cells of a coarse grid over a box the boxes of some faces cover,
// each box widened beyond what the table widens its parts' boxes by: a box
// that covers none of those cells meets none of the parts the table holds
// of those faces. A point's cell grows with each coordinate, so two
// overlapping boxes always share a cell; the grid only spares the table's
// look at boxes far from all of them.
class CoveredCells {
public:
    static constexpr int kCells = 64;  // per axis

    explicit CoveredCells(const Box3& around) : m_covered(std::size_t(kCells) * kCells * kCells, 0)
    {
        for (int a = 0; a < 3; ++a) {
            m_low[a] = around.m_min[static_cast<std::size_t>(a)];
            m_extent[a] = double(around.m_max[static_cast<std::size_t>(a)]) - m_low[a];
            m_scale[a] = m_extent[a] > 0.0 ? kCells / m_extent[a] : 0.0;
        }
    }
    // False (nothing noted) for a box with a coordinate that is not finite.
    bool cover(const Box3& box)
    {
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            const double from = box.m_min[static_cast<std::size_t>(a)];
            const double to = box.m_max[static_cast<std::size_t>(a)];
            if (!std::isfinite(from) || !std::isfinite(to)) {
                return false;
            }
            // The table widens by under 5e-7 of a coordinate (and 1e-30).
            lo[a] = cellOf(a, from - (1e-6 * std::abs(from) + 1e-6 * m_extent[a] + 1e-30));
            hi[a] = cellOf(a, to + (1e-6 * std::abs(to) + 1e-6 * m_extent[a] + 1e-30));
        }
        for (int i = lo[0]; i <= hi[0]; ++i) {
            for (int j = lo[1]; j <= hi[1]; ++j) {
                for (int k = lo[2]; k <= hi[2]; ++k) {
                    m_covered[index(i, j, k)] = 1;
                }
            }
        }
        return true;
    }
    // True unless the box covers no covered cell (a box with a coordinate
    // that is not finite is never ruled out).
    bool mayMeet(const Box3& box) const
    {
        int lo[3], hi[3];
        if (!range(box, lo, hi)) {
            return true;
        }
        for (int i = lo[0]; i <= hi[0]; ++i) {
            for (int j = lo[1]; j <= hi[1]; ++j) {
                for (int k = lo[2]; k <= hi[2]; ++k) {
                    if (m_covered[index(i, j, k)]) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

private:
    static std::size_t index(int i, int j, int k)
    {
        return (static_cast<std::size_t>(i) * kCells + static_cast<std::size_t>(j)) * kCells + static_cast<std::size_t>(k);
    }
    int cellOf(int axis, double x) const
    {
        const double at = std::floor((x - m_low[axis]) * m_scale[axis]);
        return static_cast<int>(std::min(double(kCells - 1), std::max(0.0, at)));
    }
    bool range(const Box3& box, int (&lo)[3], int (&hi)[3]) const
    {
        for (int a = 0; a < 3; ++a) {
            const float from = box.m_min[static_cast<std::size_t>(a)];
            const float to = box.m_max[static_cast<std::size_t>(a)];
            if (!std::isfinite(from) || !std::isfinite(to)) {
                return false;
            }
            lo[a] = cellOf(a, from);
            hi[a] = cellOf(a, to);
        }
        return true;
    }
    std::vector<uint8_t> m_covered;
    double m_low[3];
    double m_extent[3];
    double m_scale[3];
};

}  // namespace

void ModelRepairImpl::searchChangedPairs(IntersectSearch& search)
{
    // The changed query faces go into a table of their own; every query
    // face then looks up the changed faces whose parts' boxes meet its own
    // box. Two faces that meet share a point, which lies in the box of
    // each and in the box of the part of each in some cell: the pair is
    // met, as the table of all faces meets it (a pair of two changed faces
    // from either face). Each pair is tested from its earlier face, as the
    // whole search tests it.
    std::vector<Face>& faces = m_repairMesh.m_faces;
    std::vector<unsigned char> changed(faces.size(), 0);
    std::size_t changedFaces = 0;
    Box3 around;
    for (std::size_t c = 0; c < faces.size(); ++c) {
        if (search.queries[c] && !search.unchanged[c]) {
            changed[c] = 1;
            around.merge(faces[c].m_box);
            ++changedFaces;
        }
    }
    if (changedFaces == 0) {
        return;
    }
    search.changedTable.Set(faces, around, changed, changedFaces);
    // Most faces lie far from every changed one: a coarse look rules them
    // out before the table is asked.
    CoveredCells covered(around);
    bool coarse = true;
    for (std::size_t c = 0; c < faces.size() && coarse; ++c) {
        coarse = !changed[c] || covered.cover(faces[c].m_box);
    }
    // The query faces are looked up in chunks, taken in turn by this
    // thread and any thread lent to it; each chunk lists the pairs it
    // meets, and the lists joined, sorted and rid of repeats are the same
    // on any number of threads.
    // The boxes side by side where they were kept so (the faces' own boxes
    // otherwise, the same values): most faces are passed over on their box.
    const bool kept = search.boxes.size() == faces.size();
    const std::size_t lookChunks = (faces.size() + kChangedFacesPerChunk - 1) / kChangedFacesPerChunk;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> metIn(lookChunks);  // (earlier, later)
    forEachChunk(faces.size(), kChangedFacesPerChunk, [&](std::size_t first, std::size_t last) {
        std::vector<std::pair<uint32_t, uint32_t>>& met = metIn[first / kChangedFacesPerChunk];
        std::vector<Face*> candidates;
        std::unique_ptr<SearchStamp> marks;
        for (std::size_t o = first; o < last; ++o) {
            if (!search.queries[o]) {
                continue;
            }
            const Box3& box = kept ? search.boxes[o] : faces[o].m_box;
            if (!box.overlaps(around) || (coarse && !covered.mayMeet(box))) {
                continue;
            }
            if (!marks) {
                marks = takeSearchStamp(faces.size());
            }
            if (marks->mark == UINT32_MAX) {
                std::fill(marks->stamp.begin(), marks->stamp.end(), 0u);
                marks->mark = 0;
            }
            const Face& face = faces[o];
            search.changedTable.facesInBoxFrom(faces, box, 0, marks->stamp, ++marks->mark, candidates);
            for (Face* other : candidates) {
                const std::size_t c = static_cast<std::size_t>(other - faces.data());
                if (c != o && other->m_id != face.m_id && other->m_shell == face.m_shell) {
                    met.emplace_back(static_cast<uint32_t>(std::min(c, o)), static_cast<uint32_t>(std::max(c, o)));
                }
            }
        }
        if (marks) {
            keepSearchStamp(std::move(marks));
        }
    });
    std::vector<std::pair<uint32_t, uint32_t>> met;
    for (const auto& part : metIn) {
        met.insert(met.end(), part.begin(), part.end());
    }
    std::sort(met.begin(), met.end());
    met.erase(std::unique(met.begin(), met.end()), met.end());
    // The pairs come by their earlier face: its record is made once per
    // chunk. The chunks' findings are entered in pair order.
    const std::size_t testChunks = (met.size() + kChangedPairsPerChunk - 1) / kChangedPairsPerChunk;
    std::vector<std::vector<IntersectSearch::Pair>> foundIn(testChunks);
    forEachChunk(met.size(), kChangedPairsPerChunk, [&](std::size_t first, std::size_t last) {
        std::vector<IntersectSearch::Pair>& found = foundIn[first / kChangedPairsPerChunk];
        std::optional<PairQuery> tested;
        for (std::size_t i = first; i < last; ++i) {
            const auto& pair = met[i];
            if (!tested || tested->face != &faces[pair.first]) {
                tested.emplace(faces[pair.first]);
            }
            testPair(faces, *tested, pair.first, faces[pair.second], found);
        }
    });
    for (const auto& part : foundIn) {
        search.tested.insert(search.tested.end(), part.begin(), part.end());
    }
}

std::unique_ptr<ModelRepairImpl::SearchStamp> ModelRepairImpl::takeSearchStamp(std::size_t faces)
{
    std::unique_ptr<SearchStamp> taken;
    {
        std::lock_guard<std::mutex> lock(m_stampMutex);
        if (!m_searchStamps.empty()) {
            taken = std::move(m_searchStamps.back());
            m_searchStamps.pop_back();
        }
    }
    if (!taken) {
        taken = std::make_unique<SearchStamp>();
    }
    if (taken->stamp.size() != faces) {
        taken->stamp.assign(faces, 0u);
        taken->mark = 0;
    }
    return taken;
}

void ModelRepairImpl::keepSearchStamp(std::unique_ptr<SearchStamp> stamp)
{
    std::lock_guard<std::mutex> lock(m_stampMutex);
    m_searchStamps.push_back(std::move(stamp));
}

void ModelRepairImpl::spreadIntersectSearch(IntersectSearch& search)
{
    forEachRun(m_repairMesh.m_faces.size(),
               [&](std::size_t, std::size_t, std::size_t) { searchIntersectPairs(search); });
}

void ModelRepairImpl::findIntersectPairs(IntersectSearch& search)
{
    prepareIntersectPairs(search);
    spreadIntersectSearch(search);
}

void ModelRepairImpl::enterIntersectPairs(const IntersectSearch& search)
{
    m_intersectFaces.clear();
    m_overlapFaces.clear();
    std::vector<Face>& faces = m_repairMesh.m_faces;
    // Partners recorded by an earlier check may have been removed or
    // replaced since; only this check's findings may be reported.
    // Every query face is marked as queried, as a pass over the query faces
    // in order leaves them.
    // The faces' records for the next search are made in the same pass,
    // unless they were made ahead: nothing below changes the faces'
    // corners, positions, normals or shells.
    const bool madeAhead = m_nextSearchedFaces.size() == faces.size() && !faces.empty();
    const bool compared = search.sameShape.size() == faces.size();
    if (!madeAhead) {
        sizeSearchedFaces(faces.size(), m_searchedFaces);
    }
    forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            faces[i].m_intersectFaces.clear();
            faces[i].m_overlapFaces.clear();
            faces[i].m_flags &= ~(Face::FLAG_VISITED | Face::FLAG_QUERIED);
            if (search.queries[i]) {
                faces[i].m_flags |= Face::FLAG_QUERIED;
            }
            if (!madeAhead) {
                recordSearchedFace(faces, search, compared, m_searchedFaces, i);
            }
        }
    });
    // After an earlier search: its pairs of unchanged faces still in one
    // shell, with the pairs tested now, in query order.
    std::vector<std::vector<IntersectSearch::Pair>> merged;
    if (search.sinceLast) {
        merged.resize(1);
        std::vector<IntersectSearch::Pair>& list = merged[0];
        for (const IntersectSearch::Pair& pair : m_searchedPairs) {
            // The face list may have been bound anew, and shorter, since.
            if (pair.other < faces.size() && search.unchanged[pair.query] && search.unchanged[pair.other] &&
                faces[pair.query].m_shell == faces[pair.other].m_shell) {
                list.push_back(pair);
            }
        }
        list.insert(list.end(), search.tested.begin(), search.tested.end());
        std::sort(list.begin(), list.end(), [](const IntersectSearch::Pair& a, const IntersectSearch::Pair& b) {
            return a.query != b.query ? a.query < b.query : a.other < b.other;
        });
    }
    const std::vector<std::vector<IntersectSearch::Pair>>& pairs = search.sinceLast ? merged : search.pairs;
    // The pairs come in query order (by their other face within a query),
    // the query below the other: a face's partners are entered in the order
    // a pass over the query faces enters them, and a query face is listed
    // exactly when it is in a pair, as query or as partner.
    std::vector<uint32_t> intersecting;
    std::vector<uint32_t> overlapping;
    for (const std::vector<IntersectSearch::Pair>& list : pairs) {
        for (const IntersectSearch::Pair& pair : list) {
            Face& face = faces[pair.query];
            Face& other = faces[pair.other];
            if (pair.overlap) {
                face.addOverlapFace(static_cast<unsigned>(other.m_id));
                other.addOverlapFace(static_cast<unsigned>(face.m_id));
                overlapping.push_back(pair.query);
                overlapping.push_back(pair.other);
            }
            face.addInterSectFace(other.m_id);
            other.addInterSectFace(face.m_id);
            intersecting.push_back(pair.query);
            intersecting.push_back(pair.other);
        }
    }
    for (auto* listed : {&intersecting, &overlapping}) {
        std::sort(listed->begin(), listed->end());
        listed->erase(std::unique(listed->begin(), listed->end()), listed->end());
    }
    for (uint32_t d : intersecting) {
        if (search.queries[d]) {
            m_intersectFaces.push_back(static_cast<int>(d));
        }
    }
    for (uint32_t d : overlapping) {
        if (search.queries[d]) {
            m_overlapFaces.push_back(static_cast<int>(d));
        }
    }
    std::printf("checkIntersectFaces-----intersect=%d, overlap=%d\n", static_cast<int>(m_intersectFaces.size()),
                static_cast<int>(m_overlapFaces.size()));

    if (madeAhead) {
        // Made while the check waited for the table; nothing the check
        // did since changes the faces' corners, positions, normals or shells.
        m_searchedFaces.swap(m_nextSearchedFaces);
    }
    m_nextSearchedFaces.clear();
    m_searchedPairs.clear();
    for (const std::vector<IntersectSearch::Pair>& list : pairs) {
        m_searchedPairs.insert(m_searchedPairs.end(), list.begin(), list.end());
    }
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
        entry.faces.assign(face.m_intersectFaces.begin(), face.m_intersectFaces.end());
        groups[static_cast<std::size_t>(face.m_shell)].push_back(std::move(entry));
    }
    std::printf("--------setIntersectFaces-----------\n");
}

}  // namespace bvrepair
