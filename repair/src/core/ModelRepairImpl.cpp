#include "ModelRepairImpl.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "IdList.h"
#include "Workers.h"

namespace bvrepair {

ModelRepairImpl::ModelRepairImpl() = default;

ModelRepairImpl::~ModelRepairImpl() { clear(); }

bool ModelRepairImpl::setMeshPtr(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines)
{
    reset();
    if (!mesh) {
        std::printf("ModelRepairImpl::setMeshPtr --- no mesh\n");
        return false;
    }
    // Non-finite coordinates would break every box and distance below:
    // such vertices leave the mesh before anything is built from it.
    dropNonFiniteVertices(*mesh);
    m_input.flags.assign(mesh->faceFlags().begin(), mesh->faceFlags().end());
    try {
        m_repairMesh.init(mesh, fixLines);
        m_lost.degenerate = m_repairMesh.removedAtInit();
    } catch (...) {
        clear();  // no half-built records stay bound
        throw;
    }
    return true;
}

void ModelRepairImpl::dropNonFiniteVertices(bvmesh::Mesh& mesh)
{
    std::vector<bvmesh::Vector3>& vertices = mesh.vertices();
    const auto finite = [](const bvmesh::Vector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    if (std::all_of(vertices.begin(), vertices.end(), finite)) {
        return;
    }
    // New index of every vertex; none for a vertex that is not finite.
    constexpr uint32_t dropped = UINT32_MAX;
    std::vector<uint32_t> mapped(vertices.size(), dropped);
    uint32_t kept = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (finite(vertices[i])) {
            vertices[kept] = vertices[i];
            mapped[i] = kept++;
        } else {
            std::printf("ModelRepairImpl::setMeshPtr --- vertex %zu has a non-finite coordinate: dropped\n", i);
        }
    }
    vertices.resize(kept);

    // A face on such a vertex has no shape: it goes like a degenerate face,
    // and the hole it leaves is the repair's to close. The lists kept per
    // face go with their faces.
    std::vector<uint32_t>& indices = mesh.indices();
    const std::size_t faces = indices.size() / 3;
    std::vector<bvmesh::Vector3>& normals = mesh.normals();
    std::vector<std::bitset<8>>& flags = mesh.faceFlags();
    std::vector<int>& shells = mesh.shellIds();
    const bool withNormals = normals.size() == faces, withFlags = flags.size() == faces,
               withShells = shells.size() == faces;
    std::size_t out = 0;
    for (std::size_t f = 0; f < faces; ++f) {
        uint32_t corners[3];
        bool keep = true;
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = indices[3 * f + static_cast<std::size_t>(k)];
            // An index past the list stays past it, for the binding to refuse.
            corners[k] = i < mapped.size() ? mapped[i] : i;
            keep = keep && !(i < mapped.size() && mapped[i] == dropped);
        }
        if (!keep) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            indices[3 * out + static_cast<std::size_t>(k)] = corners[k];
        }
        if (withNormals) {
            normals[out] = normals[f];
        }
        if (withFlags) {
            flags[out] = flags[f];
        }
        if (withShells) {
            shells[out] = shells[f];
        }
        ++out;
    }
    indices.resize(3 * out);
    if (withNormals) {
        normals.resize(out);
    }
    if (withFlags) {
        flags.resize(out);
    }
    if (withShells) {
        shells.resize(out);
    }
}

template <typename Clean>
void ModelRepairImpl::forEachList(Clean clean)
{
    clean(m_errEdges);
    clean(m_nonManifoldEdges);
    clean(m_overlapFaces);
    clean(m_normalErrFaces);
    clean(m_antiNormalFaces);
    clean(m_shells);
    clean(m_intersectFaces);
    clean(m_holes);
    clean(m_stitchHoles);
    clean(m_checkedFaces);
    clean(m_checkedPositions);
    clean(m_checkedVertexIndex);
    clean(m_tableStart);
    clean(m_tableEnds);
    clean(m_tableCorners);
    clean(m_tableEdgeEnds);
    clean(m_tablePieces);
    clean(m_tableBelow);
    clean(m_tableAbove);
    clean(m_tableChanged);
    clean(m_tableStartNext);
    clean(m_tableEndsNext);
}

void ModelRepairImpl::clear()
{
    m_repairMesh.clear();
    std::vector<std::unique_ptr<SearchStamp>>().swap(m_searchStamps);
    forEachList([](auto& list) { std::decay_t<decltype(list)>().swap(list); });
    m_shellScratch = ShellScratch();
    m_tableFromBuild = false;
    m_boundaryView = BoundaryView();
    m_windingView = WindingView();
    m_checkedValid = false;
    m_keptCheck = KeptCheck();
    m_findingsFound = false;
    m_checkedEdges = EdgeCounts();
    m_repairIdle = false;
    m_lost = LostFaces();
    m_repairWritten = false;
    m_nothingKept = NothingKept::None;
    m_input = Input();
}

void ModelRepairImpl::reset()
{
    m_repairMesh.reset();
    m_tableFromBuild = false;
    forEachList([](auto& list) { list.clear(); });
    m_checkedValid = false;
    m_keptCheck = KeptCheck();
    m_findingsFound = false;
    m_checkedEdges = EdgeCounts();
    m_repairIdle = false;
    m_lost = LostFaces();
    m_repairWritten = false;
    m_nothingKept = NothingKept::None;
    m_input = Input();
}

namespace {

// The distinct ends of the edges at a vertex, ascending: the vertex itself
// and its neighbours, or nothing for a vertex without edges.
// The same from the ends of each edge, as endsOf(edge, a, b) gives them.
template <typename EndsOf>
void endsOfEdges(const Vertex& vertex, EndsOf endsOf, std::vector<uint32_t>& ends)
{
    ends.clear();
    for (unsigned edgeId : vertex.m_adjEdges) {
        uint32_t a = 0;
        uint32_t b = 0;
        endsOf(edgeId, a, b);
        ends.push_back(a);
        ends.push_back(b);
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
}

void edgeEndsAt(RepairMesh& rm, unsigned vertex, std::vector<uint32_t>& ends)
{
    endsOfEdges(rm.vertex(vertex), [&rm](unsigned edgeId, uint32_t& a, uint32_t& b) {
        const Edge& edge = rm.edge(edgeId);
        a = static_cast<uint32_t>(edge.m_v1);
        b = static_cast<uint32_t>(edge.m_v2);
    }, ends);
}

ModelRepairImpl::BuiltFace builtFaceOf(const Face& face)
{
    ModelRepairImpl::BuiltFace b;
    std::memset(&b, 0, sizeof b);
    for (int k = 0; k < 3; ++k) {
        b.corners[k] = face.m_corners[k];
    }
    b.removed = face.isRemoved() ? 1 : 0;
    b.normal[0] = face.m_normal.x;
    b.normal[1] = face.m_normal.y;
    b.normal[2] = face.m_normal.z;
    b.area = face.m_area;
    return b;
}

}  // namespace

void ModelRepairImpl::rememberCheckedInput()
{
    const RepairMesh& rm = m_repairMesh;
    m_checkedFaces.resize(rm.m_faces.size());
    m_checkedPositions.assign(rm.m_positions.begin(), rm.m_positions.end());
    m_checkedVertexIndex.resize(rm.m_vertices.size());
    forEachRange(rm.m_vertices.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            m_checkedVertexIndex[i] = rm.m_vertices[i].m_index;
        }
    });
    m_checkedBuild = rm.topologyBuilds();
    m_checkedValid = true;
    m_checkedEdges.valid = false;  // counted once this check has found them
    // The full check that remembers its input goes on to find the bad
    // edges, shells and holes of these faces.
    noteFindingsFound();
}

void ModelRepairImpl::checkIsolateAndDelFace(std::vector<int>& isolateFaces, std::vector<int>& deleteFaces,
                                             BuiltFace* remember)
{
    // Each run lists its own faces; the lists joined in run order are
    // ascending.
    const std::vector<Face>& faces = m_repairMesh.m_faces;
    const std::size_t runs = workersFor(faces.size());
    std::vector<std::vector<int>> isolateIn(runs);
    std::vector<std::vector<int>> deleteIn(runs);
    forEachRun(faces.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const Face& face = faces[i];
            if (remember != nullptr) {
                remember[i] = builtFaceOf(face);
            }
            if (face.isRemoved()) {
                deleteIn[run].push_back(static_cast<int>(i));
            } else if (face.m_adjFaces.empty()) {
                isolateIn[run].push_back(static_cast<int>(i));
            }
        }
    });
    for (std::size_t r = 0; r < runs; ++r) {
        isolateFaces.insert(isolateFaces.end(), isolateIn[r].begin(), isolateIn[r].end());
        deleteFaces.insert(deleteFaces.end(), deleteIn[r].begin(), deleteIn[r].end());
    }
}

void ModelRepairImpl::noteFindingsFound()
{
    m_findingsFound = true;
    m_findingsKeptChecks = m_checksKept;
}

bool ModelRepairImpl::findingsAsFound() const { return m_findingsFound && m_findingsKeptChecks == m_checksKept; }

void ModelRepairImpl::countCheckedEdges()
{
    // The topology was built fresh from the live faces: every edge has a
    // face, and a face names three distinct edges, so its lists count the
    // faces on each edge as pairing the written faces' edges would.
    m_checkedEdges.open = m_errEdges.size();
    m_checkedEdges.crowded = m_nonManifoldEdges.size();
    m_checkedEdges.valid = m_checkedValid;
}

void ModelRepairImpl::keepCheck(const bvmesh::meshCheck_t& check)
{
    countCheckedEdges();
    m_keptCheck.record = check;
    m_keptCheck.shells = m_shells;
    const std::vector<Face>& faces = m_repairMesh.m_faces;
    // The write-back just before gave the mesh every face's shell, in one
    // list: copied from there rather than from the large records.
    const std::vector<int>* written = m_reusesCheckWork && isBound() && !faces.empty() && !m_repairMesh.m_vertices.empty() &&
                                              m_repairMesh.m_mesh->shellIds().size() == faces.size()
                                          ? &m_repairMesh.m_mesh->shellIds()
                                          : nullptr;
    if (written != nullptr) {
        m_keptCheck.shellOf.assign(written->begin(), written->end());
        m_keptCheck.valid = true;
        return;
    }
    m_keptCheck.shellOf.resize(faces.size());
    forEachRange(faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            m_keptCheck.shellOf[i] = faces[i].m_shell;
        }
    });
    m_keptCheck.valid = true;
}

bool ModelRepairImpl::asKeptCheckLeftIt() const
{
    const std::vector<Face>& faces = m_repairMesh.m_faces;
    if (!m_keptCheck.valid || faces.size() != m_keptCheck.shellOf.size() || !topologyUnchangedSinceCheck()) {
        return false;
    }
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].m_shell != m_keptCheck.shellOf[i]) {
            return false;
        }
    }
    return true;
}

bool ModelRepairImpl::repeatsIdleRepair(int mode, float value) const
{
    return m_repairIdle && mode == m_idleRepairMode && value == m_idleRepairValue && asKeptCheckLeftIt();
}

void ModelRepairImpl::noteRepairEnd(int mode, float value, bool written)
{
    m_repairIdle = asKeptCheckLeftIt();
    m_idleRepairMode = mode;
    m_idleRepairValue = value;
    m_idleRepairWrote = written;
}

bool ModelRepairImpl::refreshTopologyForFill()
{
    std::vector<unsigned> gone;
    const bool onlyRemovals = onlyRemovalsSinceCheck(gone);
    // Nothing changed since the check: its bad edges, shells and holes are
    // what the rebuild below would find again, to the last bit, as long as
    // no repair has since changed those lists. Only the faces' visit marks
    // would differ, and the next check sets them all before reading any.
    if (onlyRemovals && gone.empty() && (findingsAsFound() || (m_errEdges.empty() && m_holes.empty()))) {
        return false;
    }
    m_checkedEdges.valid = false;  // the topology changes from here on
    if (onlyRemovals) {
        // The repairs before a fill mostly delete faces (stray shells,
        // crossing fans): taking those out of the check's topology is far
        // cheaper than a new build and gives the same records.
        m_repairMesh.dropRemovedFaces(gone);
        // The checked faces now include these removals: a kept check no
        // longer describes them.
        m_keptCheck.valid = m_keptCheck.valid && gone.empty();
        for (unsigned f : gone) {
            m_checkedFaces[f].removed = 1;
        }
    } else {
        m_repairMesh.createTopology();
    }
    checkErrEdge();
    // The largest shell may be measured while the holes are found.
    std::future<void> measuring;
    AwaitBeside awaitMeasures{measuring};
    // The shells' last pairing read the checked faces: after removals only,
    // the faces it pairs anew are the ones removed.
    m_shellScratch.known = onlyRemovals ? &gone : nullptr;
    checkShells(measuring);
    m_shellScratch.known = nullptr;
    m_shellScratch.asChecked = onlyRemovals && m_shellScratch.paired;
    checkHoles();
    finishBeside(measuring);
    noteFindingsFound();
    return true;
}

bool ModelRepairImpl::verticesAsChecked() const
{
    const RepairMesh& rm = m_repairMesh;
    if (!m_checkedValid || !isBound() || rm.m_faces.size() != m_checkedFaces.size() ||
        rm.m_positions.size() != m_checkedPositions.size() || rm.m_vertices.size() != m_checkedVertexIndex.size()) {
        return false;
    }
    // Bits, not values: a NaN or a signed zero counts as a change too.
    if (!rm.m_positions.empty() &&
        std::memcmp(rm.m_positions.data(), m_checkedPositions.data(),
                    rm.m_positions.size() * sizeof(bvmesh::Vector3)) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < rm.m_vertices.size(); ++i) {
        if (rm.m_vertices[i].m_index != m_checkedVertexIndex[i]) {
            return false;
        }
    }
    return true;
}

bool ModelRepairImpl::onlyRemovalsSinceCheck(std::vector<unsigned>& gone) const
{
    gone.clear();
    const RepairMesh& rm = m_repairMesh;
    if (!verticesAsChecked() || rm.topologyBuilds() != m_checkedBuild) {
        return false;
    }
    // Each run lists the removals of its faces; the lists joined in run
    // order are ascending.
    std::vector<std::vector<unsigned>> goneInRun(workersFor(rm.m_faces.size()));
    std::atomic<bool> changed{false};
    forEachRun(rm.m_faces.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last && !changed.load(std::memory_order_relaxed); ++i) {
            BuiltFace now = builtFaceOf(rm.m_faces[i]);
            const BuiltFace& was = m_checkedFaces[i];
            if (now.removed != was.removed) {
                if (was.removed) {
                    changed = true;  // a face back in use
                    break;
                }
                goneInRun[run].push_back(static_cast<unsigned>(i));
                now.removed = was.removed;
            }
            if (std::memcmp(&now, &was, sizeof now) != 0) {
                changed = true;
            }
        }
    });
    if (changed) {
        return false;
    }
    for (const std::vector<unsigned>& list : goneInRun) {
        gone.insert(gone.end(), list.begin(), list.end());
    }
    return true;
}

bool ModelRepairImpl::topologyUnchangedSinceCheck() const
{
    const RepairMesh& rm = m_repairMesh;
    if (!verticesAsChecked()) {
        return false;
    }
    std::atomic<bool> changed{false};
    forEachRange(rm.m_faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last && !changed.load(std::memory_order_relaxed); ++i) {
            const BuiltFace now = builtFaceOf(rm.m_faces[i]);
            if (std::memcmp(&now, &m_checkedFaces[i], sizeof now) != 0) {
                changed = true;
            }
        }
    });
    return !changed;
}

bool ModelRepairImpl::createTopology()
{
    if (!isBound()) {
        return false;
    }
    m_repairMesh.createTopology();
    shareBuiltNeighbours();
    return true;
}

void ModelRepairImpl::shareBuiltNeighbours()
{
    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    const std::size_t triangles = mesh.indices().size() / 3;
    const std::size_t vertexCount = m_repairMesh.m_vertices.size();
    // After an update only the corners of the faces it removed or added
    // have other edges: the other vertices keep their lists of the last
    // table (vertex ids never change), and those few list theirs again.
    const bool fewChanged = m_repairMesh.changedVertexEdges(m_tableChanged) && m_tableFromBuild &&
                            m_tableStart.size() == vertexCount + 1 && m_tableChanged.size() == vertexCount;
    m_tableFromBuild = false;
    if (fewChanged) {
        relistChangedNeighbours();
    } else {
        listBuiltNeighbours();
    }
    // The corners come from the build's list of live corners, a twelfth of
    // the face records' size to read; only a removed face, which that list
    // leaves out, is read from its record.
    const std::vector<uint32_t>& built = m_repairMesh.builtCorners();
    const uint32_t leftOut = static_cast<uint32_t>(vertexCount);
    if (triangles > m_repairMesh.m_faces.size() || built.size() != 3 * m_repairMesh.m_faces.size()) {
        throw std::out_of_range("createTopology: the mesh has more faces than the records");
    }
    std::vector<int>& corners = m_tableCorners;
    corners.clear();
    corners.resize(3 * triangles);
    forEachRange(triangles, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const uint32_t* live = &built[3 * i];
            if (live[0] != leftOut) {
                for (std::size_t k = 0; k < 3; ++k) {
                    corners[3 * i + k] = static_cast<int>(live[k]);
                }
                continue;
            }
            const Face& face = m_repairMesh.m_faces[i];
            for (int corner = 0; corner < 3; ++corner) {
                const int v = face.m_corners[corner];
                if (static_cast<std::size_t>(static_cast<unsigned>(v)) >= vertexCount) {
                    throw std::out_of_range("createTopology: corner beyond the vertex list");
                }
                corners[3 * i + static_cast<std::size_t>(corner)] = v;
            }
        }
    });
    mesh.setVertexAdjTable(corners, m_tableStart, m_tableEnds);
    m_tableFromBuild = true;
}

void ModelRepairImpl::listBuiltNeighbours()
{
    // A vertex's list is the distinct ends of its edges, ascending, as
    // getVertexAdjVertexs gives it: itself and the vertices it shares an
    // edge with. The topology was just built, so its edges are the pairing's
    // edges, which stand sorted by their lower end and then their higher
    // one, each pair of ends once. Walking them in that order hands every
    // vertex first the lower ends of its edges that end higher at it,
    // ascending, then the higher ends of those that start at it, ascending:
    // with the vertex itself between the two, each list comes out sorted
    // without a sort, in one pass over the edges.
    const std::size_t vertexCount = m_repairMesh.m_vertices.size();
    const bvmesh::MeshEdges& pairing = m_repairMesh.builtPairing();
    const std::size_t edgeCount = pairing.edgeCount();
    const std::vector<uint32_t>& edgeEnds = pairing.ends;
    // The lists are kept between checks: the next check fills them again
    // with about as many entries.
    std::vector<uint32_t>& start = m_tableStart;
    std::vector<uint32_t>& below = m_tableBelow;  // per vertex, its edges' lower ends met so far
    std::vector<uint32_t>& above = m_tableAbove;  // and higher ends
    start.assign(vertexCount + 1, 0u);
    below.assign(vertexCount, 0u);
    for (std::size_t e = 0; e < edgeCount; ++e) {
        const uint32_t lo = edgeEnds[2 * e];
        const uint32_t hi = edgeEnds[2 * e + 1];
        if (hi >= vertexCount) {
            throw std::out_of_range("createTopology: edge end beyond the vertex list");
        }
        ++start[lo + 1];
        ++below[hi];
    }
    // start[v + 1] holds the edges starting at v; with those ending at v,
    // and v itself, the list's length.
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const uint32_t n = start[v + 1] + below[v];
        start[v + 1] = start[v] + (n > 0 ? n + 1 : 0);
    }
    // Both lists are filled in full below: what they held is not kept.
    std::vector<uint32_t>& ends = m_tableEnds;
    ends.clear();
    ends.resize(start.back());
    above.resize(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (start[v + 1] == start[v]) {
            continue;
        }
        const uint32_t self = start[v] + below[v];
        ends[self] = static_cast<uint32_t>(v);
        below[v] = start[v];
        above[v] = self + 1;
    }
    for (std::size_t e = 0; e < edgeCount; ++e) {
        const uint32_t lo = edgeEnds[2 * e];
        const uint32_t hi = edgeEnds[2 * e + 1];
        ends[below[hi]++] = lo;
        ends[above[lo]++] = hi;
    }
}

void ModelRepairImpl::relistChangedNeighbours()
{
    const std::size_t vertexCount = m_repairMesh.m_vertices.size();
    const std::vector<unsigned char>& changed = m_tableChanged;
    const std::vector<uint32_t>& oldStart = m_tableStart;
    const std::vector<uint32_t>& oldEnds = m_tableEnds;
    // The changed vertices' lists first, one after another.
    std::vector<uint32_t> relisted;
    std::vector<uint32_t> list;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (!changed[v]) {
            continue;
        }
        const Vertex& vertex = m_repairMesh.m_vertices[v];
        list.clear();
        for (unsigned edgeId : vertex.m_adjEdges) {
            const Edge& edge = m_repairMesh.edge(edgeId);
            list.push_back(static_cast<uint32_t>(edge.m_v1));
            list.push_back(static_cast<uint32_t>(edge.m_v2));
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        if (!list.empty() && list.back() >= vertexCount) {
            throw std::out_of_range("createTopology: edge end beyond the vertex list");
        }
        relisted.push_back(static_cast<uint32_t>(list.size()));
        relisted.insert(relisted.end(), list.begin(), list.end());
    }
    std::vector<uint32_t>& start = m_tableStartNext;
    start.resize(vertexCount + 1);
    start[0] = 0;
    {
        std::size_t at = 0;
        for (std::size_t v = 0; v < vertexCount; ++v) {
            uint32_t n = oldStart[v + 1] - oldStart[v];
            if (changed[v]) {
                n = relisted[at];
                at += 1 + n;
            }
            start[v + 1] = start[v] + n;
        }
    }
    std::vector<uint32_t>& ends = m_tableEndsNext;
    ends.resize(start.back());
    {
        std::size_t at = 0;
        for (std::size_t v = 0; v < vertexCount; ++v) {
            if (changed[v]) {
                const uint32_t n = relisted[at];
                std::copy(relisted.begin() + static_cast<std::ptrdiff_t>(at + 1),
                          relisted.begin() + static_cast<std::ptrdiff_t>(at + 1 + n), ends.begin() + start[v]);
                at += 1 + n;
            }
        }
    }
    // The others' lists, copied in runs, on the workers.
    copyUnmarkedLists(vertexCount, changed, oldStart, oldEnds, start, ends);
    m_tableStart.swap(m_tableStartNext);
    m_tableEnds.swap(m_tableEndsNext);
}

void ModelRepairImpl::shareVertexNeighbours()
{
    m_tableFromBuild = false;
    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    const std::size_t triangles = mesh.indices().size() / 3;
    // Every vertex appears in several faces: its list (the distinct ends of
    // its edges, ascending, as getVertexAdjVertexs gives it) is worked out
    // once, into one array that the mesh's table shares between the faces.
    // The topology was just built, so a vertex's edge list names exactly the
    // edges ending at it. Each vertex's list is formed once, on the
    // workers.
    const std::vector<Vertex>& vertexRecords = m_repairMesh.m_vertices;
    const std::size_t vertexCount = vertexRecords.size();
    // The edges' ends are copied first, in one pass: a vertex's edges lie
    // anywhere in the large edge records.
    const std::vector<Edge>& edges = m_repairMesh.m_edges;
    std::vector<uint32_t>& edgeEnds = m_tableEdgeEnds;
    edgeEnds.resize(2 * edges.size());
    forEachRange(edges.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t e = first; e < last; ++e) {
            edgeEnds[2 * e] = static_cast<uint32_t>(edges[e].m_v1);
            edgeEnds[2 * e + 1] = static_cast<uint32_t>(edges[e].m_v2);
        }
    });
    auto endsOf = [&](std::size_t v, std::vector<uint32_t>& list) {
        endsOfEdges(vertexRecords[v], [&](unsigned edgeId, uint32_t& a, uint32_t& b) {
            if (edgeId >= edges.size()) {
                throw std::out_of_range("createTopology: vertex edge beyond the edge list");
            }
            a = edgeEnds[2 * static_cast<std::size_t>(edgeId)];
            b = edgeEnds[2 * static_cast<std::size_t>(edgeId) + 1];
        }, list);
        if (!list.empty() && list.back() >= vertexCount) {
            throw std::out_of_range("createTopology: edge end beyond the vertex list");
        }
    };
    // The lists are kept between checks: the next check fills them again
    // with about as many entries. A vertex's edges end at it and each at
    // another vertex of its own (one edge joins two vertices): its list is
    // itself and those other ends, as many as its edges and one more. The
    // lists are laid out by those counts and each vertex sorts its own in
    // place, on the workers.
    std::vector<uint32_t>& start = m_tableStart;
    start.assign(vertexCount + 1, 0u);
    forEachRange(vertexCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t v = first; v < last; ++v) {
            const std::size_t n = vertexRecords[v].m_adjEdges.size();
            start[v + 1] = static_cast<uint32_t>(n > 0 ? n + 1 : 0);
        }
    });
    for (std::size_t v = 0; v < vertexCount; ++v) {
        start[v + 1] += start[v];
    }
    // Both lists are filled in full below: what they held is not kept.
    std::vector<uint32_t>& ends = m_tableEnds;
    ends.clear();
    ends.resize(start.back());
    // Set when a vertex's edges are not as a build leaves them (an edge not
    // ending at it, two edges to one vertex): its list is then formed from
    // the ends of its edges as they are, sorted and each taken once.
    std::atomic<bool> irregular{false};
    forEachRange(vertexCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t v = first; v < last && !irregular.load(std::memory_order_relaxed); ++v) {
            const Vertex::IdList& vertexEdges = vertexRecords[v].m_adjEdges;
            if (vertexEdges.empty()) {
                continue;
            }
            uint32_t* list = &ends[start[v]];
            uint32_t* out = list;
            *out++ = static_cast<uint32_t>(v);
            for (unsigned edgeId : vertexEdges) {
                if (edgeId >= edges.size()) {
                    throw std::out_of_range("createTopology: vertex edge beyond the edge list");
                }
                const uint32_t a = edgeEnds[2 * static_cast<std::size_t>(edgeId)];
                const uint32_t b = edgeEnds[2 * static_cast<std::size_t>(edgeId) + 1];
                if ((a != v && b != v) || a == b) {
                    irregular = true;
                    break;
                }
                *out++ = a == v ? b : a;
            }
            if (irregular.load(std::memory_order_relaxed)) {
                break;
            }
            std::sort(list, out);
            if (std::adjacent_find(list, out) != out) {
                irregular = true;
                break;
            }
            if (out[-1] >= vertexCount) {
                throw std::out_of_range("createTopology: edge end beyond the vertex list");
            }
        }
    });
    if (irregular) {
        // Each run of vertices forms its lists one after another into a
        // piece of its own; the pieces, in run order, are the table's ends.
        std::vector<std::vector<uint32_t>>& pieces = m_tablePieces;
        pieces.resize(kMaxWorkers);
        std::vector<std::size_t> pieceStart(kMaxWorkers, vertexCount);
        start.assign(vertexCount + 1, 0u);
        forEachRun(vertexCount, [&](std::size_t run, std::size_t first, std::size_t last) {
            std::vector<uint32_t>& piece = pieces[run];
            piece.clear();
            pieceStart[run] = first;
            std::vector<uint32_t> list;
            for (std::size_t v = first; v < last; ++v) {
                endsOf(v, list);
                start[v + 1] = static_cast<uint32_t>(list.size());
                piece.insert(piece.end(), list.begin(), list.end());
            }
        });
        for (std::size_t v = 0; v < vertexCount; ++v) {
            start[v + 1] += start[v];
        }
        ends.clear();
        ends.resize(start.back());
        for (std::size_t run = 0; run < kMaxWorkers; ++run) {
            if (pieceStart[run] < vertexCount && !pieces[run].empty()) {
                std::copy(pieces[run].begin(), pieces[run].end(), ends.begin() + start[pieceStart[run]]);
            }
        }
    }
    std::vector<int>& corners = m_tableCorners;
    corners.clear();
    corners.resize(3 * triangles);
    forEachRange(triangles, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const Face& face = m_repairMesh.face(static_cast<unsigned>(i));
            for (int corner = 0; corner < 3; ++corner) {
                const int v = face.m_corners[corner];
                if (static_cast<std::size_t>(static_cast<unsigned>(v)) >= vertexRecords.size()) {
                    throw std::out_of_range("createTopology: corner beyond the vertex list");
                }
                corners[3 * i + static_cast<std::size_t>(corner)] = v;
            }
        }
    });
    mesh.setVertexAdjTable(corners, start, ends);
}

bool ModelRepairImpl::getVertexAdjVertexs(int face, int corner, int& vertex, std::vector<unsigned>& neighbours)
{
    if (!isBound()) {
        return false;
    }
    if (corner < 0 || corner > 2) {
        throw std::out_of_range("corner index");
    }
    const Face& record = m_repairMesh.face(static_cast<unsigned>(face));
    vertex = record.m_corners[corner];
    edgeEndsAt(m_repairMesh, static_cast<unsigned>(vertex), neighbours);
    return true;
}

void ModelRepairImpl::updateMeshDataAfterCheck()
{
    if (!isBound() || m_repairMesh.m_faces.empty() || m_repairMesh.m_vertices.empty()) {
        return;
    }
    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    const std::size_t faceCount = m_repairMesh.m_faces.size();
    // A mesh loaded without flag sets or shell ids gets them here, so the
    // writes below stay inside the lists; existing bits are kept.
    if (mesh.faceFlags().size() < faceCount) {
        mesh.faceFlags().resize(faceCount);
    }
    if (mesh.shellIds().size() < faceCount) {
        mesh.shellIds().resize(faceCount, -1);
    }
    // Each face writes only its own entries.
    forEachRange(faceCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const Face& face = m_repairMesh.m_faces[i];
            mesh.shellIds()[i] = face.m_shell;
            if (face.isRemoved()) {
                mesh.setFaceBitFlag(static_cast<int>(i), bvmesh::FaceBitRemoved, true);
            }
        }
    });
}

void ModelRepairImpl::setFaceShellId()
{
    if (!isBound()) {
        return;
    }
    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    std::vector<int>& ids = mesh.shellIds();
    ids.assign(m_repairMesh.m_faces.size(), -1);
    mesh.setShellsNum(static_cast<int>(m_shells.size()));
    for (const bvmesh::shell_t& shell : m_shells) {
        for (int faceId : shell.faces) {
            m_repairMesh.face(static_cast<unsigned>(faceId)).m_shell = shell.id;
            ids.at(static_cast<std::size_t>(faceId)) = shell.id;
        }
    }
}

}  // namespace bvrepair
