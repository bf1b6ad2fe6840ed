// The check sequence and its first steps: removed and isolated faces, bad
// edges, shells with their measures and noise marks, and reversed normals.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <stdexcept>

#include "FaceWinding.h"
#include "ModelRepairImpl.h"
#include "Util.h"
#include "Workers.h"
#include "bvmesh/MeshTopology.h"

namespace bvrepair {

namespace {

// Percentages reported by the check sequence, per kind, at its nine points.
constexpr int kCheckReports[3][9] = {
    {20, 25, 30, 50, 60, 70, 80, 90, 95},
    {55, 60, 65, 70, 75, 80, 85, 90, 95},
    {4, 6, 8, 10, 12, 14, 16, 18, 20},
};

// Loops that read the records of neighbouring faces fetch them this many
// faces ahead.
constexpr std::size_t kFetchAhead = 8;

// The lists kept from check to check grow with the faces the repairs add:
// given room for a quarter more at once, they are not moved to fresh memory
// at every round. Room not written costs no memory.
template <typename List>
void roomFor(List& list, std::size_t size)
{
    if (list.capacity() < size) {
        list.reserve(size + size / 4);
    }
}

// Two faces over a common edge lie folded onto each other only when their
// planes all but coincide; the limit is the one the intersection check uses
// for faces folded flat. Sharper creases of sound parts (a lens rim, a
// knife edge of a few degrees) keep their faces in one shell.
constexpr double kShellFoldCos = 0.999;

bool isFoldedFlat(const bvmesh::Vector3& a, const bvmesh::Vector3& b)
{
    return std::abs(static_cast<double>(a.dotProduct(b))) > kShellFoldCos;
}

// Calls fn(side, other) for every face other than `face` on each of its sides
// except skipEdge (-1 skips none); open sides have no edge and are passed over.
template <typename Fn>
void forEachFaceAcrossSides(RepairMesh& mesh, const Face& face, int skipEdge, Fn fn)
{
    for (int side : face.m_sides) {
        if (side < 0 || side == skipEdge) {
            continue;
        }
        for (unsigned g : mesh.edge(static_cast<unsigned>(side)).m_adjFaces) {
            if (static_cast<int>(g) != face.m_id) {
                fn(side, mesh.face(g));
            }
        }
    }
}

// Per group of the winding check, the groups beside it across its faces'
// sides in the same shell, ascending.
std::vector<std::vector<int>> groupsBeside(std::size_t groupCount, const std::vector<int>& groupOf,
                                           const ModelRepairImpl::WindingView& view,
                                           const std::vector<uint32_t>& shellAcross, RepairMesh& rm)
{
    // The faces across a face's sides are its neighbours (as the topology
    // build links them); those of another group in the same shell name
    // that group. A side whose edge has two faces of one shell (the shell
    // check joined them) that the winding joins too has only the face's own
    // group beyond it: only the other sides' edges are read. A mesh of one
    // group has none beside it.
    std::vector<std::vector<int>> beside(groupCount);
    if (groupCount < 2) {
        return beside;
    }
    const std::size_t faceCount = view.visited.size();
    for (std::size_t a = 0; a < faceCount; ++a) {
        if (view.visited[a] == 0) {
            continue;  // in no group
        }
        const std::size_t h = 3 * a;
        if (view.across[h] != bvmesh::MeshEdges::none && view.across[h + 1] != bvmesh::MeshEdges::none &&
            view.across[h + 2] != bvmesh::MeshEdges::none && shellAcross[h] != bvmesh::MeshEdges::none &&
            shellAcross[h + 1] != bvmesh::MeshEdges::none && shellAcross[h + 2] != bvmesh::MeshEdges::none) {
            continue;
        }
        const Face& face = rm.m_faces[a];
        const int group = groupOf.at(a);
        for (int k = 0; k < 3; ++k) {
            const int side = face.m_sides[k];
            if (side < 0 || (view.across[h + static_cast<std::size_t>(k)] != bvmesh::MeshEdges::none &&
                             shellAcross[h + static_cast<std::size_t>(k)] != bvmesh::MeshEdges::none)) {
                continue;
            }
            for (unsigned e : rm.edge(static_cast<unsigned>(side)).m_adjFaces) {
                // Most neighbours are in the same group: the group number
                // decides before the record is fetched.
                if (e == a || groupOf.at(e) == group) {
                    continue;
                }
                const Face& other = rm.face(e);
                if (other.m_shell == face.m_shell && !other.isRemoved()) {
                    beside[static_cast<std::size_t>(group)].push_back(groupOf[e]);
                }
            }
        }
    }
    for (std::vector<int>& list : beside) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return beside;
}

}  // namespace

bool ModelRepairImpl::checkModel(bvmesh::meshCheck_t& check, int kind, bvmesh::ProgressCallback callback,
                                 void* user, bool verdictOnly)
{
    // Without a bound mesh there is nothing to examine; the record stays as it was.
    if (!isBound()) {
        return false;
    }
    auto report = [&](int point) {
        if (callback && kind >= 0 && kind <= 2) {
            callback(kCheckReports[kind][point], user);
        }
    };

    // The faces the repairs made are examined as a new binding of the
    // result would examine them, so that a mesh this check calls clean is
    // still clean when it is bound again.
    if (!verdictOnly && asKeptCheckLeftIt()) {
        // The check is a function of the faces, positions and vertex records
        // alone. Nothing of those changed since the kept check (a repair
        // found nothing to do, or no repair ran between two checks): its
        // findings stand, and everything the check leaves for the repairs
        // and the write-back (shells, per-face shell ids, the mesh's marks)
        // is as it left it.
        ++m_checksKept;
        m_shells = m_keptCheck.shells;
        for (std::size_t i = 0; i < m_keptCheck.shellOf.size(); ++i) {
            m_repairMesh.m_faces[i].m_shell = m_keptCheck.shellOf[i];
        }
        check = m_keptCheck.record;
        updateMeshDataAfterCheck();
        m_repairMesh.m_mesh->setShellsNum(static_cast<int>(m_shells.size()));
        for (int point = 0; point < 9; ++point) {
            report(point);
        }
        return true;
    }
    m_keptCheck.valid = false;
    m_repairMesh.cleanUpAddedFaces();
    m_repairMesh.createTopology();
    // The mesh's neighbour table is filled beside the checks: they read the
    // topology and write other parts of the mesh. The longest check, the
    // intersection check, runs beside the others too (see IntersectSearch).
    // The longer of the two takes a spare thread first, so that with a
    // single one the other runs on this thread meanwhile: the table of all
    // faces at a binding's first search, the neighbours after it, when the
    // table mostly brings the boxes of the faces up to date.
    IntersectSearch search;
    std::future<void> table;
    std::future<void> neighbours;
    const bool tableFirst = m_searchedFaces.empty();
    if (!verdictOnly && !tableFirst) {
        neighbours = runBeside([this] { shareBuiltNeighbours(); });
    }
    markLiveFaces(search);
    table = runBeside([this, &search] { prepareIntersectTable(search); });
    if (!verdictOnly && tableFirst) {
        neighbours = runBeside([this] { shareBuiltNeighbours(); });
    }
    if (verdictOnly) {
        m_checkedValid = false;
    } else {
        rememberCheckedInput();
    }
    report(0);
    // A reused record must describe this check only: faces listed by an
    // earlier round may since have been replaced.
    check.isolateFaces.clear();
    check.deleteFaces.clear();
    checkIsolateAndDelFace(check.isolateFaces, check.deleteFaces, verdictOnly ? nullptr : m_checkedFaces.data());
    report(1);
    const int errEdges = checkErrEdge();
    report(2);
    std::future<void> measuring;
    AwaitBeside awaitMeasures{measuring};
    checkShells(measuring);
    // The shells were paired from the faces just remembered.
    m_shellScratch.asChecked = !verdictOnly && m_shellScratch.paired;
    report(3);
    markIntersectQueries(search);
    // The table's last steps are no passes this thread could join: while
    // they run, it records the faces for the next search instead of
    // waiting idle (on the spare threads too, once the table is done).
    recordSearchedFacesAhead(search);
    // The winding, hole and noise checks read the shells and write nothing
    // the table or the pair search reads: they run while either goes on
    // beside. While the table of all faces is still being built, they take
    // this thread's time before it waits; otherwise they go beside the
    // pair search, which is then the longer.
    const auto shellFollowUps = [&] {
        finishBeside(measuring);
        checkNormal();
        report(4);
        checkHoles();
        report(5);
        // Right after the shell check, whose copies of the corners stand.
        markNoiseShells(&m_shellScratch.measures);
        report(6);
    };
    const bool beforeTable = table.valid();
    if (beforeTable) {
        shellFollowUps();
    }
    // While the table is built, this thread's place goes to its passes.
    finishLending(table);
    prepareIntersectPairs(search);
    // The pair search takes the spare thread next.
    if (!beforeTable) {
        finishBeside(measuring);
    }
    std::future<void> pairs = runBeside([this, &search] { spreadIntersectSearch(search); });
    if (!beforeTable) {
        shellFollowUps();
    }
    // This thread joins the pair search for what is left of it, and lends
    // its place to a search of the changed faces' pairs, which takes its
    // chunks in turn.
    searchIntersectPairs(search);
    finishLending(pairs);
    enterIntersectPairs(search);
    finishBeside(neighbours);
    report(7);

    check.errLevel = 0;
    check.errEdgeNum = errEdges;
    check.faceNum = static_cast<int>(m_repairMesh.m_faces.size());
    check.shells = m_shells;
    check.antiNormalFaces = m_antiNormalFaces;
    check.overlapFaces = m_overlapFaces;
    check.holes = m_holes;
    setIntersectFaces(check.intersectFaces);

    updateMeshDataAfterShells(check.deleteFaces);
    std::printf("--------updateMeshDataAfterCheck-----------\n");
    if (!verdictOnly) {
        keepCheck(check);
    }
    report(8);
    return true;
}

void ModelRepairImpl::updateMeshDataAfterShells(const std::vector<int>& removed)
{
    if (!isBound() || m_repairMesh.m_faces.empty() || m_repairMesh.m_vertices.empty()) {
        return;
    }
    bvmesh::Mesh& mesh = *m_repairMesh.m_mesh;
    const std::size_t faceCount = m_repairMesh.m_faces.size();
    if (!m_reusesCheckWork || mesh.shellIds().size() != faceCount) {
        updateMeshDataAfterCheck();  // the shell check wrote no ids for these faces
        return;
    }
    // Every live face is in a shell, and the shell check gave its record
    // the id it gave the mesh: the entries of the live faces stand as
    // updateMeshDataAfterCheck would write them, and their marks are kept.
    if (mesh.faceFlags().size() < faceCount) {
        mesh.faceFlags().resize(faceCount);
    }
    for (int f : removed) {
        const Face& face = m_repairMesh.face(static_cast<unsigned>(f));
        mesh.shellIds()[static_cast<std::size_t>(f)] = face.m_shell;
        mesh.setFaceBitFlag(f, bvmesh::FaceBitRemoved, true);
    }
}

int ModelRepairImpl::checkErrEdge()
{
    // One pass over the edge records clears their visit marks and lists the
    // open and the crowded edges; each run lists its own edges, and the
    // lists joined in run order are in edge order.
    std::vector<Edge>& edges = m_repairMesh.m_edges;
    const std::size_t runs = workersFor(edges.size());
    std::vector<std::vector<unsigned>> openIn(runs);
    std::vector<std::vector<unsigned>> crowdedIn(runs);
    forEachRun(edges.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
        for (std::size_t e = first; e < last; ++e) {
            Edge& edge = edges[e];
            if (edge.isVisited()) {
                edge.setVisited(false);  // written only where set: most records stay clean
            }
            if (edge.isRemoved()) {
                continue;
            }
            const std::size_t n = edge.m_adjFaces.size();
            if (n <= 1) {
                openIn[run].push_back(static_cast<unsigned>(edge.m_id));
            } else if (n >= 3) {
                crowdedIn[run].push_back(static_cast<unsigned>(edge.m_id));
            }
        }
    });
    m_errEdges.clear();
    m_nonManifoldEdges.clear();
    for (std::size_t r = 0; r < runs; ++r) {
        m_errEdges.insert(m_errEdges.end(), openIn[r].begin(), openIn[r].end());
        m_nonManifoldEdges.insert(m_nonManifoldEdges.end(), crowdedIn[r].begin(), crowdedIn[r].end());
    }
    return static_cast<int>(m_errEdges.size());
}

namespace {

// Whether two faces over an edge only they use, side k of a, join one shell:
// not when they lie folded onto each other on the same side of the edge
// (nearly one plane, the far corners on one side), unless they are the
// same triangle twice. The answer is the same read from either face.
bool joinsAcross(const RepairMesh& rm, const ModelRepairImpl::ShellScratch::Join& a, int k,
                 const ModelRepairImpl::ShellScratch::Join& b)
{
    const int edge = a.m_sides[k];
    int kb = -1;
    for (int j = 0; j < 3 && kb < 0; ++j) {
        kb = b.m_sides[j] == edge ? j : -1;
    }
    if (kb < 0) {
        return true;
    }
    const int farA = a.m_corners[(k + 2) % 3];
    const int farB = b.m_corners[(kb + 2) % 3];
    if (farA == farB) {
        return true;
    }
    if (!isFoldedFlat(a.m_normal, b.m_normal)) {
        return true;
    }
    const int from = a.m_corners[k];
    const int to = a.m_corners[(k + 1) % 3];
    const bvmesh::Vector3& e0 = rm.position(static_cast<unsigned>(std::min(from, to)));
    const bvmesh::Vector3& e1 = rm.position(static_cast<unsigned>(std::max(from, to)));
    const bvmesh::Vector3& pa = rm.position(static_cast<unsigned>(farA));
    const bvmesh::Vector3& pb = rm.position(static_cast<unsigned>(farB));
    const bvmesh::Vector3 nb = (pb - e0).crossProduct(pb - e1);
    const bvmesh::Vector3 na = (pa - e0).crossProduct(pa - e1);
    return !(nb.dotProduct(na) > 0.0f);
}

ModelRepairImpl::ShellScratch::Join joinOf(const Face& face)
{
    ModelRepairImpl::ShellScratch::Join join;
    for (int k = 0; k < 3; ++k) {
        join.m_corners[k] = face.m_corners[k];
        join.m_sides[k] = face.m_sides[k];
    }
    join.m_normal = face.m_normal;
    return join;
}

}  // namespace

namespace {

// A pairing taken over from the last pass names anew the sides of the
// faces changed since and beside them; beyond one face in this many
// changed, the full pass, on every thread, costs less.
constexpr std::size_t kPairAnewShare = 8;

// Appends every face from `was` on (added since) to the faces changed below
// it, and empties the list, with `tooMany` set, when more than a
// kPairAnewShare-th of the faces changed.
void endChangedList(std::vector<uint32_t>& changed, std::size_t was, std::size_t faceCount, bool& tooMany)
{
    for (std::size_t f = was; f < faceCount; ++f) {
        changed.push_back(static_cast<uint32_t>(f));
    }
    tooMany = changed.size() * kPairAnewShare > faceCount;
    if (tooMany) {
        changed.clear();
    }
}

// The faces below `was` for which changedSince(face id) holds, ascending,
// then every face from `was` on (added since). Empty, with `tooMany` set,
// when more than a kPairAnewShare-th of the faces changed.
template <typename ChangedSince>
std::vector<uint32_t> facesChangedSince(std::size_t was, std::size_t faceCount, ChangedSince changedSince,
                                        bool& tooMany)
{
    const std::size_t runs = workersFor(was);
    std::vector<std::vector<uint32_t>> changedIn(runs);
    forEachRun(was, [&](std::size_t run, std::size_t first, std::size_t last) {
        for (std::size_t f = first; f < last; ++f) {
            if (changedSince(f)) {
                changedIn[run].push_back(static_cast<uint32_t>(f));
            }
        }
    });
    std::vector<uint32_t> changed;
    for (const std::vector<uint32_t>& list : changedIn) {
        changed.insert(changed.end(), list.begin(), list.end());
    }
    endChangedList(changed, was, faceCount, tooMany);
    return changed;
}

// The same from a list of the faces changed since (ascending), with every
// face from `was` on.
std::vector<uint32_t> knownChanges(const std::vector<unsigned>& known, std::size_t was, std::size_t faceCount,
                                   bool& tooMany)
{
    std::vector<uint32_t> changed;
    for (unsigned f : known) {
        if (f < was) {
            changed.push_back(static_cast<uint32_t>(f));
        }
    }
    endChangedList(changed, was, faceCount, tooMany);
    return changed;
}

// The live faces at given corners (the topology's faces of each vertex),
// each listed once; `listed` holds a mark per face, all 0 before and after
// (done, and the end of the lister, clear the marks of the faces listed).
class FacesBeside {
public:
    FacesBeside(const RepairMesh& rm, std::vector<uint8_t>& listed) : m_rm(rm), m_listed(listed)
    {
        m_listed.resize(rm.m_faces.size(), 0);
    }
    ~FacesBeside() { done(); }
    FacesBeside(const FacesBeside&) = delete;
    FacesBeside& operator=(const FacesBeside&) = delete;
    void atCorner(int corner)
    {
        const unsigned v = static_cast<unsigned>(corner);
        if (v >= m_rm.m_vertices.size()) {
            throw std::out_of_range("check: corner beyond the vertex list");
        }
        for (unsigned g : m_rm.m_vertices[v].m_adjFaces) {
            add(g);
        }
    }
    void add(uint32_t f)
    {
        if (f < m_listed.size() && !m_listed[f]) {
            m_listed[f] = 1;
            m_faces.push_back(f);
        }
    }
    const std::vector<uint32_t>& done()
    {
        for (uint32_t f : m_faces) {
            m_listed[f] = 0;
        }
        return m_faces;
    }

private:
    const RepairMesh& m_rm;
    std::vector<uint8_t>& m_listed;
    std::vector<uint32_t> m_faces;
};

}  // namespace

bool ModelRepairImpl::pairChangedShellSides()
{
    RepairMesh& rm = m_repairMesh;
    const std::size_t faceCount = rm.m_faces.size();
    ShellScratch& scratch = m_shellScratch;
    std::vector<uint32_t>& across = scratch.across;
    std::vector<uint8_t>& removed = scratch.removed;
    std::vector<ShellScratch::Join>& joins = scratch.joins;
    ShellMeasures& measures = scratch.measures;
    const std::size_t was = removed.size();
    if (!m_reusesCheckWork || !scratch.paired || was > faceCount || joins.size() != was ||
        across.size() != 3 * was || measures.area.size() != was || measures.corners.size() != 3 * was ||
        scratch.positions.size() > rm.m_positions.size()) {
        return false;
    }
    // A side's partner is a function of the two faces' corners, normals
    // and removal, of the faces on their common edge and of the corners'
    // positions. With no position moved, a side can only be paired
    // otherwise when a face on its edge changed; a face with a side on such
    // an edge shares a corner with the changed face.
    if (!scratch.positions.empty() &&
        std::memcmp(scratch.positions.data(), rm.m_positions.data(),
                    scratch.positions.size() * sizeof(bvmesh::Vector3)) != 0) {
        return false;
    }
    bool tooMany = false;
    const std::vector<unsigned>* known = scratch.asChecked ? scratch.known : nullptr;
    scratch.asChecked = false;
    scratch.known = nullptr;
    const auto changedSince = [&](std::size_t f) {
        const Face& face = rm.m_faces[f];
        const bool now = face.isRemoved();
        if (now != (removed[f] != 0)) {
            return true;
        }
        const ShellScratch::Join& seen = joins[f];
        return !now && (std::memcmp(seen.m_corners, face.m_corners, sizeof seen.m_corners) != 0 ||
                        std::memcmp(&seen.m_normal, &face.m_normal, sizeof seen.m_normal) != 0 ||
                        std::memcmp(&measures.area[f], &face.m_area, sizeof face.m_area) != 0);
    };
    const std::vector<uint32_t> changed = known != nullptr ? knownChanges(*known, was, faceCount, tooMany)
                                                           : facesChangedSince(was, faceCount, changedSince, tooMany);
    if (tooMany) {
        return false;
    }
    // Until the pairing is whole again, a failure leaves it for the full pass.
    scratch.paired = false;
    across.resize(3 * faceCount, bvmesh::MeshEdges::none);
    removed.resize(faceCount, 0);
    joins.resize(faceCount);
    measures.area.resize(faceCount, 0.0f);
    measures.corners.resize(3 * faceCount);
    FacesBeside beside(rm, scratch.listed);
    for (uint32_t f : changed) {
        const Face& face = rm.m_faces[f];
        // The corners the last pass saw, and those the face has now.
        if (f < was && !removed[f]) {
            for (int c : joins[f].m_corners) {
                beside.atCorner(c);
            }
        }
        joins[f] = joinOf(face);
        removed[f] = face.isRemoved() ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
            across[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)] = bvmesh::MeshEdges::none;
        }
        if (removed[f]) {
            measures.area[f] = 0.0f;
            for (int k = 0; k < 3; ++k) {
                measures.corners[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)] = bvmesh::Vector3();
            }
            continue;
        }
        measures.area[f] = face.m_area;
        for (int k = 0; k < 3; ++k) {
            measures.corners[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)] = face.corner(k);
            beside.atCorner(face.m_corners[k]);
        }
        beside.add(f);
    }
    const std::size_t edgeCount = rm.m_edges.size();
    for (uint32_t f : beside.done()) {
        if (removed[f]) {
            continue;
        }
        const ShellScratch::Join face = joinOf(rm.m_faces[f]);
        for (int k = 0; k < 3; ++k) {
            uint32_t& named = across[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)];
            named = bvmesh::MeshEdges::none;
            const int side = face.m_sides[k];
            if (side < 0 || static_cast<std::size_t>(side) >= edgeCount) {
                continue;
            }
            const Edge& edge = rm.m_edges[static_cast<std::size_t>(side)];
            if (edge.isRemoved() || edge.m_adjFaces.size() != 2) {
                continue;
            }
            const uint32_t g = edge.m_adjFaces[0] != f ? edge.m_adjFaces[0] : edge.m_adjFaces[1];
            if (g >= faceCount) {
                throw std::out_of_range("checkShells: edge face beyond the face list");
            }
            if (!removed[g] && joinsAcross(rm, face, k, joinOf(rm.m_faces[g]))) {
                named = g;
            }
        }
    }
    scratch.positions.assign(rm.m_positions.begin(), rm.m_positions.end());
    scratch.paired = true;
    if (scratch.journalWhole) {
        scratch.journal.insert(scratch.journal.end(), changed.begin(), changed.end());
        // Shell passes without a winding check between them: past a list
        // as long as the faces, the winding check compares them itself.
        if (scratch.journal.size() > faceCount) {
            scratch.journal.clear();
            scratch.journalWhole = false;
        }
    }
    ++m_shellPairingsReused;
    return true;
}

const std::vector<uint32_t>& ModelRepairImpl::shellSidesAcross() const
{
    return m_shellScratch.across;
}

void ModelRepairImpl::checkShells()
{
    std::future<void> measuring;
    AwaitBeside await{measuring};
    checkShells(measuring);
    finishBeside(measuring);
}

void ModelRepairImpl::checkShells(std::future<void>& measuring)
{
    RepairMesh& rm = m_repairMesh;
    const std::size_t faceCount = rm.m_faces.size();
    ShellScratch& scratch = m_shellScratch;
    if (!pairChangedShellSides()) {
        pairShellSides();
    }
    const ShellMeasures& measures = scratch.measures;
    const std::vector<uint32_t>& across = scratch.across;
    const std::vector<uint8_t>& removed = scratch.removed;
    // Each shell's faces as a walk from its lowest face meets them: the
    // openings of a shell are then listed from that face outward. Every
    // join is named from both its faces (joinsAcross reads the same from
    // either).
    // Kept for the winding check, whose pairing is mostly this one.
    bvmesh::ShellFaces& walk = scratch.walk;
    walk = bvmesh::walkShells(across, faceCount, removed, true);
    const uint32_t shellCount = static_cast<uint32_t>(walk.first.size() - 1);
    m_shells.clear();
    m_shells.resize(shellCount);
    for (uint32_t s = 0; s < shellCount; ++s) {
        m_shells[s].faces.assign(walk.begin(s), walk.end(s));
    }
    // A largest shell with more faces than any other comes first by its
    // face count alone: a large one is measured beside what follows.
    std::size_t beside = m_shells.size();
    for (std::size_t s = 0; s < m_shells.size(); ++s) {
        bvmesh::shell_t& shell = m_shells[s];
        shell.faceNum = static_cast<int>(shell.faces.size());
        if (beside == m_shells.size() || shell.faceNum > m_shells[beside].faceNum) {
            beside = s;
        }
    }
    for (std::size_t s = 0; s < m_shells.size() && beside < m_shells.size(); ++s) {
        if (s != beside && m_shells[s].faceNum == m_shells[beside].faceNum) {
            beside = m_shells.size();  // a tie: the order needs the measures
        }
    }
    if (beside < m_shells.size() && m_shells[beside].faces.size() < kItemsPerWorker) {
        beside = m_shells.size();
    }
    for (std::size_t s = 0; s < m_shells.size(); ++s) {
        bvmesh::shell_t& shell = m_shells[s];
        if (s != beside) {
            measureShell(shell, measures);
        }
        shell.isClosed = true;
        shell.isNoise = false;
    }

    std::stable_sort(m_shells.begin(), m_shells.end(), [](const bvmesh::shell_t& a, const bvmesh::shell_t& b) {
        if (a.faceNum != b.faceNum) {
            return a.faceNum > b.faceNum;
        }
        if (a.area != b.area) {
            return a.area > b.area;
        }
        return a.volume > b.volume;
    });

    // The edges' visit marks are clear: the bad-edge check, which always
    // runs just before, cleared them.
    // Every face's visit mark (on for the faces of a shell) and shell id,
    // as setFaceShellId gives them, in one pass over the large records.
    std::vector<int>& shellOf = scratch.shellOf;
    shellOf.assign(rm.m_faces.size(), -1);
    int faceSum = 0;
    for (std::size_t i = 0; i < m_shells.size(); ++i) {
        m_shells[i].id = static_cast<int>(i);
        for (int f : m_shells[i].faces) {
            shellOf.at(static_cast<std::size_t>(static_cast<unsigned>(f))) = static_cast<int>(i);
        }
        faceSum += m_shells[i].faceNum;
    }
    // The hole check, which follows, reads every face's sides and shell:
    // they are copied for it in the same pass. Its edges' faces are all in
    // shells, and so are the faces it walks, whose shells are these.
    BoundaryView& boundary = m_boundaryView;
    boundary.sides.resize(rm.m_faces.size());
    boundary.shellOf.resize(rm.m_faces.size());
    forEachRange(rm.m_faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t f = first; f < last; ++f) {
            // Written only where they differ: after the first check most
            // faces keep their mark and shell, and their records stay clean.
            Face& face = rm.m_faces[f];
            const bool inShell = shellOf[f] >= 0;
            if (face.isVisited() != inShell) {
                face.setVisited(inShell);
            }
            if (inShell && face.m_shell != shellOf[f]) {
                face.m_shell = shellOf[f];
            }
            boundary.sides[f] = {face.m_sides[0], face.m_sides[1], face.m_sides[2]};
            boundary.shellOf[f] = shellOf[f];
        }
    });
    boundary.fromShells = true;
    boundary.build = rm.topologyBuilds();
    boundary.edges = rm.m_edges.size();
    if (isBound()) {
        bvmesh::Mesh& mesh = *rm.m_mesh;
        mesh.shellIds().swap(shellOf);
        mesh.setShellsNum(static_cast<int>(m_shells.size()));
    }
    if (beside < m_shells.size()) {
        // First now, and measured while the rest of the check goes on; the
        // passes above had the spare threads.
        bvmesh::shell_t* largest = &m_shells.front();
        measuring = runBeside([this, largest] { measureShell(*largest, m_shellScratch.measures); });
    }
    std::printf(" get %d shell---- count=%d --- %d  \n", static_cast<int>(m_shells.size()), faceSum,
                static_cast<int>(rm.m_faces.size()));
}

void ModelRepairImpl::pairShellSides()
{
    RepairMesh& rm = m_repairMesh;
    const std::size_t faceCount = rm.m_faces.size();
    // The mesh core joins the faces; the check names, per side, the face
    // across it: shells are split at open and crowded edges and between
    // faces folded onto each other. The measures read each shell's faces
    // from copies of what they need, made here in face order.
    // The joins read faces and edges in no order: they read compact copies,
    // made in one pass each. Every list is kept between passes.
    ShellScratch& scratch = m_shellScratch;
    scratch.journalWhole = false;  // every face is paired anew: no list of changes
    scratch.asChecked = false;
    scratch.known = nullptr;
    ShellMeasures& measures = scratch.measures;
    roomFor(measures.area, faceCount);
    measures.area.assign(faceCount, 0.0f);
    roomFor(measures.corners, 3 * faceCount);
    measures.corners.resize(3 * faceCount);
    scratch.paired = false;
    std::vector<uint32_t>& across = scratch.across;
    roomFor(across, 3 * faceCount);
    across.assign(3 * faceCount, bvmesh::MeshEdges::none);
    std::vector<uint8_t>& removed = scratch.removed;
    roomFor(removed, faceCount);
    removed.assign(faceCount, 0);
    std::vector<ShellScratch::Join>& joins = scratch.joins;
    roomFor(joins, faceCount);
    joins.resize(faceCount);
    forEachRange(faceCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t f = first; f < last; ++f) {
            const Face& face = rm.m_faces[f];
            ShellScratch::Join& join = joins[f];
            for (int k = 0; k < 3; ++k) {
                join.m_corners[k] = face.m_corners[k];
                join.m_sides[k] = face.m_sides[k];
            }
            join.m_normal = face.m_normal;
            if (face.isRemoved()) {
                removed[f] = 1;
                for (int k = 0; k < 3; ++k) {
                    measures.corners[3 * f + static_cast<std::size_t>(k)] = bvmesh::Vector3();
                }
                continue;
            }
            measures.area[f] = face.m_area;
            for (int k = 0; k < 3; ++k) {
                measures.corners[3 * f + static_cast<std::size_t>(k)] = face.corner(k);
            }
        }
    });
    // Per edge between exactly two faces those two, else none.
    const std::size_t edgeCount = rm.m_edges.size();
    std::vector<uint32_t>& pairs = scratch.edgeFaces;
    roomFor(pairs, 2 * edgeCount);
    pairs.resize(2 * edgeCount);
    forEachRange(edgeCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t e = first; e < last; ++e) {
            const Edge& edge = rm.m_edges[e];
            const bool two = !edge.isRemoved() && edge.m_adjFaces.size() == 2;
            pairs[2 * e] = two ? edge.m_adjFaces[0] : bvmesh::MeshEdges::none;
            pairs[2 * e + 1] = two ? edge.m_adjFaces[1] : bvmesh::MeshEdges::none;
        }
    });
    forEachRange(faceCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t f = first; f < last; ++f) {
            if (removed[f]) {
                continue;
            }
            // The faces across are read in no order: their records are
            // fetched a few faces ahead, while the ones before are judged.
            if (f + kFetchAhead < last) {
                for (const int side : joins[f + kFetchAhead].m_sides) {
                    if (side >= 0 && static_cast<std::size_t>(side) < edgeCount) {
                        const uint32_t* two = &pairs[2 * static_cast<std::size_t>(side)];
                        const uint32_t g = two[0] != f + kFetchAhead ? two[0] : two[1];
                        if (g < faceCount) {
                            __builtin_prefetch(&joins[g]);
                        }
                    }
                }
            }
            const ShellScratch::Join& face = joins[f];
            for (int k = 0; k < 3; ++k) {
                const int side = face.m_sides[k];
                if (side < 0 || static_cast<std::size_t>(side) >= edgeCount ||
                    pairs[2 * static_cast<std::size_t>(side)] == bvmesh::MeshEdges::none) {
                    continue;
                }
                const uint32_t* two = &pairs[2 * static_cast<std::size_t>(side)];
                const uint32_t g = two[0] != f ? two[0] : two[1];
                if (g >= faceCount) {
                    throw std::out_of_range("checkShells: edge face beyond the face list");
                }
                if (!removed[g] && joinsAcross(rm, face, k, joins[g])) {
                    across[3 * f + static_cast<std::size_t>(k)] = g;
                }
            }
        }
    });
    scratch.positions.assign(rm.m_positions.begin(), rm.m_positions.end());
    scratch.paired = true;
}

float ModelRepairImpl::calShellArea(bvmesh::shell_t& shell)
{
    float area = 0.0f;
    for (int f : shell.faces) {
        area += m_repairMesh.face(static_cast<unsigned>(f)).m_area;
    }
    shell.area = area;
    return area;
}

float ModelRepairImpl::calShellVolums(bvmesh::shell_t& shell)
{
    bvmesh::Vector3 sum;
    for (int f : shell.faces) {
        const Face& face = m_repairMesh.face(static_cast<unsigned>(f));
        sum += face.corner(0) + face.corner(1) + face.corner(2);
    }
    const bvmesh::Vector3 centre = sum / (3.0f * static_cast<float>(shell.faces.size()));
    float volume = 0.0f;
    for (int f : shell.faces) {
        volume += m_repairMesh.face(static_cast<unsigned>(f)).calSignedVolume(centre);
    }
    shell.volume = volume;
    return volume;
}

void ModelRepairImpl::measureShell(bvmesh::shell_t& shell, const ShellMeasures& measures)
{
    // calShellArea and calShellVolums in two passes over the faces instead
    // of three; every sum is taken in the same order and each term as
    // Face::calSignedVolume forms it, so the results are the same to the
    // last bit.
    float area = 0.0f;
    bvmesh::Vector3 sum;
    const std::vector<int>& faces = shell.faces;
    // The faces come in the order of the search, not of the copies: each
    // face's copies are fetched a few faces ahead of their sums.
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (i + kFetchAhead < faces.size()) {
            const std::size_t ahead = static_cast<std::size_t>(faces[i + kFetchAhead]);
            __builtin_prefetch(&measures.corners[3 * ahead]);
            __builtin_prefetch(&measures.corners[3 * ahead + 2]);
            __builtin_prefetch(&measures.area[ahead]);
        }
        const std::size_t f = static_cast<std::size_t>(faces[i]);
        const bvmesh::Vector3* c = &measures.corners[3 * f];
        area += measures.area[f];
        sum += c[0] + c[1] + c[2];
    }
    shell.area = area;
    const bvmesh::Vector3 centre = sum / (3.0f * static_cast<float>(shell.faces.size()));
    float volume = 0.0f;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (i + kFetchAhead < faces.size()) {
            const std::size_t ahead = static_cast<std::size_t>(faces[i + kFetchAhead]);
            __builtin_prefetch(&measures.corners[3 * ahead]);
            __builtin_prefetch(&measures.corners[3 * ahead + 2]);
        }
        const bvmesh::Vector3* c = &measures.corners[3 * static_cast<std::size_t>(faces[i])];
        const bvmesh::Vector3 a = c[0] - centre;
        const bvmesh::Vector3 b = c[1] - centre;
        const bvmesh::Vector3 d = c[2] - centre;
        volume += a.dotProduct(b.crossProduct(d)) * 0.16666667f;
    }
    shell.volume = volume;
}

void ModelRepairImpl::checkNoiseShells() { markNoiseShells(nullptr); }

void ModelRepairImpl::markNoiseShells(const ShellMeasures* measures)
{
    // The limits are cubic millimetres for a model of at least a cubic
    // millimetre. A model smaller than that in its own units (a file in
    // metres, a tiny part) has them scaled down with its own size, so that
    // no solid is ever noise of itself. Its size is the larger of its
    // largest solid's volume (an inside-out solid as large as it would be
    // turned round) and the box of its largest shell, so that specks beside
    // an open scan still go. Loose faces far out do not count.
    double largest = 0.0;
    for (const bvmesh::shell_t& shell : m_shells) {
        if (shell.isClosed) {
            largest = std::max(largest, std::fabs(static_cast<double>(shell.volume)));
        }
    }
    if (!m_shells.empty()) {
        bvmesh::Vector3 lo, hi;
        bool first = true;
        // The box does not depend on the order of its corners: the faces
        // are read in face order, not in the shell's search order, which
        // jumps about the large records.
        // The shell check's copies of the corners, where given, hold the
        // same positions laid out by face.
        const std::vector<Face>& faces = m_repairMesh.m_faces;
        const bool copied = m_reusesCheckWork && measures != nullptr && measures->corners.size() == 3 * faces.size();
        std::vector<unsigned char> inLargest(faces.size(), 0);
        for (int f : m_shells.front().faces) {
            inLargest.at(static_cast<std::size_t>(static_cast<unsigned>(f))) = 1;
        }
        for (std::size_t f = 0; f < faces.size(); ++f) {
            if (inLargest[f] == 0) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const bvmesh::Vector3& p =
                    copied ? measures->corners[3 * f + static_cast<std::size_t>(k)] : faces[f].corner(k);
                for (std::size_t a = 0; a < 3; ++a) {
                    lo[a] = first ? p[a] : std::min(lo[a], p[a]);
                    hi[a] = first ? p[a] : std::max(hi[a], p[a]);
                }
                first = false;
            }
        }
        if (!first) {
            largest = std::max(largest, (double(hi.x) - lo.x) * (double(hi.y) - lo.y) * (double(hi.z) - lo.z));
        }
    }
    const double scale = largest > 0.0 ? std::min(1.0, largest / kNoiseReferenceVolume) : 1.0;
    for (bvmesh::shell_t& shell : m_shells) {
        if (shell.faceNum > 9) {
            continue;
        }
        const double v = shell.volume;
        if (shell.isClosed ? std::fabs(v) <= kNoiseClosedVolume * scale : v < kNoiseOpenVolume * scale) {
            shell.isNoise = true;
        }
    }
}

bool ModelRepairImpl::isTwoAdjFaceOverlay(int edgeId, Face& a, Face& b)
{
    if (std::abs(static_cast<double>(a.m_normal.dotProduct(b.m_normal))) <= 0.99) {
        return false;
    }
    const Edge& edge = m_repairMesh.edge(static_cast<unsigned>(edgeId));
    const bvmesh::Vector3& e0 = m_repairMesh.position(static_cast<unsigned>(edge.m_v1));
    const bvmesh::Vector3& e1 = m_repairMesh.position(static_cast<unsigned>(edge.m_v2));
    const bvmesh::Vector3 pa = a.getEdgeOppositePntV(edgeId);
    const bvmesh::Vector3 pb = b.getEdgeOppositePntV(edgeId);
    const bvmesh::Vector3 nb = (pb - e0).crossProduct(pb - e1);
    const bvmesh::Vector3 na = (pa - e0).crossProduct(pa - e1);
    return nb.dotProduct(na) > 0.0f;
}

int ModelRepairImpl::isFaceOverlayAdjFace(Face& face, int skipEdge)
{
    int total = 0;
    forEachFaceAcrossSides(m_repairMesh, face, skipEdge, [&](int side, Face& other) {
        if (isTwoAdjFaceOverlay(side, face, other)) {
            --total;
        }
    });
    return total;
}

float ModelRepairImpl::getFaceAdjArea(Face& face, int skipEdge)
{
    float area = 0.0f;
    forEachFaceAcrossSides(m_repairMesh, face, skipEdge, [&](int side, Face& other) {
        if (!isTwoAdjFaceOverlay(side, face, other)) {
            area += other.m_area;
        }
    });
    return area;
}

namespace {

// The side of a face on edge e, -1 when it has none there.
int sideOn(const ModelRepairImpl::WindingView::Record& face, std::size_t e)
{
    for (int k = 0; k < 3; ++k) {
        if (face.sides[k] == static_cast<int>(e)) {
            return k;
        }
    }
    return -1;
}

// Per face side on edge e (faces begin .. end, in the edge's order) the
// first face of its shell on the edge that walks the edge the other way,
// or none; recordOf(f) gives a face's corners, sides, shell and removal.
// `keyed` is the caller's scratch. Returns false when a face names one that
// does not name it back (a crowded edge can do that).
template <typename RecordOf>
bool pairWindingEdge(std::size_t e, const unsigned* begin, const unsigned* end, RecordOf recordOf,
                     std::vector<uint32_t>& across, std::vector<std::pair<uint64_t, uint32_t>>& keyed)
{
    using Record = ModelRepairImpl::WindingView::Record;
    // Per live face on the edge: its shell and whether its side there runs
    // from the edge's lower end (reversed when `flip`), as one key; and the
    // side. Faces of one key walk the edge alike.
    constexpr uint64_t kNoKey = ~uint64_t(0);
    const auto keyOn = [&](const Record& face, bool flip, int& k) {
        k = sideOn(face, e);
        if (face.removed || k < 0) {
            return kNoKey;
        }
        const bool up = (face.corners[k] < face.corners[(k + 1) % 3]) != flip;
        return (static_cast<uint64_t>(static_cast<uint32_t>(face.shell)) << 1) | (up ? 1u : 0u);
    };
    const auto sideOf = [&](unsigned f, int k) -> uint32_t& {
        return across[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)];
    };
    if (end - begin < 2) {
        if (end - begin == 1) {
            const int k = sideOn(recordOf(*begin), e);
            if (k >= 0) {
                sideOf(*begin, k) = bvmesh::MeshEdges::none;
            }
        }
        return true;
    }
    int k = 0;
    if (end - begin == 2) {
        // The common edge of two faces, as the search below finds it: each
        // is the other's match when their keys differ in the direction only
        // (a face's wanted key is its own with the direction turned).
        int k1 = 0;
        const uint64_t key = keyOn(recordOf(begin[0]), false, k);
        const uint64_t key1 = keyOn(recordOf(begin[1]), false, k1);
        const bool match = key != kNoKey && key1 != kNoKey && (key ^ 1u) == key1;
        if (k >= 0) {
            sideOf(begin[0], k) = match ? begin[1] : bvmesh::MeshEdges::none;
        }
        if (k1 >= 0) {
            sideOf(begin[1], k1) = match ? begin[0] : bvmesh::MeshEdges::none;
        }
        return true;
    }
    // (key, face) of the edge's faces sorted by key, then by the edge's
    // order: the first face of each key is found by a binary search,
    // however many shells meet on a crowded edge.
    keyed.clear();
    for (const unsigned* g = begin; g != end; ++g) {
        const uint64_t key = keyOn(recordOf(*g), false, k);
        if (key != kNoKey) {
            keyed.emplace_back(key, static_cast<uint32_t>(g - begin));
        }
    }
    std::sort(keyed.begin(), keyed.end());
    for (const unsigned* f = begin; f != end; ++f) {
        const uint64_t want = keyOn(recordOf(*f), true, k);
        if (k < 0) {
            continue;
        }
        const auto at = std::lower_bound(keyed.begin(), keyed.end(), std::make_pair(want, uint32_t(0)));
        sideOf(*f, k) = want != kNoKey && at != keyed.end() && at->first == want ? begin[at->second]
                                                                                 : bvmesh::MeshEdges::none;
    }
    for (const unsigned* f = begin; f != end; ++f) {
        const int kf = sideOn(recordOf(*f), e);
        const uint32_t g = kf >= 0 ? sideOf(*f, kf) : bvmesh::MeshEdges::none;
        if (g != bvmesh::MeshEdges::none) {
            const int kg = sideOn(recordOf(g), e);
            if (kg < 0 || sideOf(g, kg) != *f) {
                return false;
            }
        }
    }
    return true;
}

ModelRepairImpl::WindingView::Record windingRecordOf(const Face& face)
{
    ModelRepairImpl::WindingView::Record record;
    for (int k = 0; k < 3; ++k) {
        record.corners[k] = face.m_corners[k];
        record.sides[k] = face.m_sides[k];
    }
    record.shell = face.m_shell;
    record.area = face.m_area;
    record.removed = face.isRemoved();
    return record;
}

}  // namespace

void ModelRepairImpl::pairWindingSides()
{
    RepairMesh& rm = m_repairMesh;
    WindingView& view = m_windingView;
    view.paired = false;
    roomFor(view.faces, rm.m_faces.size());
    view.faces.resize(rm.m_faces.size());
    forEachRange(rm.m_faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            view.faces[i] = windingRecordOf(rm.m_faces[i]);
        }
    });
    // Every edge's faces in one list: the topology build's own while the
    // edge records still list what it listed, else copied from the records.
    const std::vector<unsigned>* edgeStart = &rm.builtEdgeFirst();
    const std::vector<unsigned>* edgeFaces = &rm.builtEdgeFaces();
    if (!rm.edgeFacesAsBuilt()) {
        roomFor(view.edgeStart, rm.m_edges.size() + 1);
        view.edgeStart.assign(rm.m_edges.size() + 1, 0);
        forEachRange(rm.m_edges.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t e = first; e < last; ++e) {
                view.edgeStart[e + 1] = static_cast<unsigned>(rm.m_edges[e].m_adjFaces.size());
            }
        });
        for (std::size_t e = 0; e < rm.m_edges.size(); ++e) {
            view.edgeStart[e + 1] += view.edgeStart[e];
        }
        roomFor(view.edgeFaces, view.edgeStart.back());
        view.edgeFaces.resize(view.edgeStart.back());
        forEachRange(rm.m_edges.size(), [&](std::size_t first, std::size_t last) {
            for (std::size_t e = first; e < last; ++e) {
                const SmallIdList<2>& faces = rm.m_edges[e].m_adjFaces;
                std::copy(faces.begin(), faces.end(), view.edgeFaces.begin() + view.edgeStart[e]);
            }
        });
        edgeStart = &view.edgeStart;
        edgeFaces = &view.edgeFaces;
    }
    const std::size_t faceCount = rm.m_faces.size();
    std::vector<uint32_t>& across = view.across;
    roomFor(across, 3 * faceCount);
    across.assign(3 * faceCount, bvmesh::MeshEdges::none);
    std::vector<uint8_t>& removed = view.removed;
    roomFor(removed, faceCount);
    removed.resize(faceCount);
    roomFor(view.corners, 3 * faceCount);
    view.corners.resize(3 * faceCount);
    forEachRange(faceCount, [&](std::size_t first, std::size_t last) {
        for (std::size_t f = first; f < last; ++f) {
            removed[f] = view.faces[f].removed ? 1 : 0;
            std::copy(view.faces[f].corners, view.faces[f].corners + 3, view.corners.begin() + 3 * f);
        }
    });
    const std::size_t runs = workersFor(rm.m_edges.size());
    std::vector<uint8_t> mutualIn(runs, 1);
    forEachRun(rm.m_edges.size(), [&](std::size_t run, std::size_t first, std::size_t last) {
        std::vector<std::pair<uint64_t, uint32_t>> keyed;
        const auto recordOf = [&view](unsigned f) -> const WindingView::Record& { return view.faces[f]; };
        for (std::size_t e = first; e < last; ++e) {
            const unsigned* begin = edgeFaces->data() + (*edgeStart)[e];
            const unsigned* end = edgeFaces->data() + (*edgeStart)[e + 1];
            if (!pairWindingEdge(e, begin, end, recordOf, across, keyed)) {
                mutualIn[run] = 0;
            }
        }
    });
    view.mutual = std::all_of(mutualIn.begin(), mutualIn.end(), [](uint8_t m) { return m != 0; });
    view.shellAcross = m_shellScratch.across;
    view.paired = true;
}

bool ModelRepairImpl::pairChangedWindingSides()
{
    RepairMesh& rm = m_repairMesh;
    WindingView& view = m_windingView;
    const std::size_t faceCount = rm.m_faces.size();
    const std::size_t was = view.removed.size();
    const std::vector<uint32_t>& shellNow = m_shellScratch.across;
    if (!m_reusesCheckWork || !view.paired || was > faceCount || view.corners.size() != 3 * was ||
        view.across.size() != 3 * was || view.shellAcross.size() != 3 * was || shellNow.size() != 3 * faceCount) {
        return false;
    }
    // A side's partner is a function of the faces on its edge: their
    // corners, removal and whether they are of one shell. Where a side of
    // an unchanged face joins one shell across an edge of two faces now and
    // did so at the last pass, with no face of that edge changed, its
    // partner stands; every other side is named anew, edge by edge.
    // The shell passes since the last pairing, which saw the same faces as
    // the shell pass before it, list every face whose corners or removal
    // changed since (and maybe others, which are only paired anew to the
    // same partners): the large records need not be compared again.
    bool tooMany = false;
    std::vector<uint32_t> changed;
    const ShellScratch& shells = m_shellScratch;
    if (shells.journalWhole && view.journalFromShells) {
        changed = shells.journal;
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        while (!changed.empty() && changed.back() >= faceCount) {
            changed.pop_back();  // none is: faces are only ever added
        }
        tooMany = changed.size() * kPairAnewShare > faceCount;
    } else {
        changed = facesChangedSince(
            was, faceCount,
            [&](std::size_t f) {
                const Face& face = rm.m_faces[f];
                const bool now = face.isRemoved();
                return now != (view.removed[f] != 0) ||
                       (!now && std::memcmp(&view.corners[3 * f], face.m_corners, 3 * sizeof(int)) != 0);
            },
            tooMany);
    }
    if (tooMany) {
        return false;
    }
    view.paired = false;
    view.across.resize(3 * faceCount, bvmesh::MeshEdges::none);
    view.removed.resize(faceCount, 0);
    view.corners.resize(3 * faceCount, -1);
    FacesBeside beside(rm, view.listed);
    for (uint32_t f : changed) {
        const Face& face = rm.m_faces[f];
        if (f < was && !view.removed[f]) {
            for (int k = 0; k < 3; ++k) {
                beside.atCorner(view.corners[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)]);
            }
        }
        view.removed[f] = face.isRemoved() ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
            view.corners[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)] = face.m_corners[k];
            view.across[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)] = bvmesh::MeshEdges::none;
        }
        if (view.removed[f]) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            beside.atCorner(face.m_corners[k]);
        }
        beside.add(f);
    }
    // The edges to name anew: every side of a face beside a change, and
    // every side that does not join one shell across two faces now as it
    // did then.
    const std::size_t edgeCount = rm.m_edges.size();
    std::vector<uint8_t>& edgeListed = view.edgeListed;
    edgeListed.resize(edgeCount, 0);
    std::vector<uint32_t> edges;
    const auto listSide = [&](std::size_t f, int k) {
        const int side = rm.m_faces[f].m_sides[k];
        if (side >= 0 && static_cast<std::size_t>(side) < edgeCount && !edgeListed[static_cast<std::size_t>(side)]) {
            edgeListed[static_cast<std::size_t>(side)] = 1;
            edges.push_back(static_cast<uint32_t>(side));
        }
    };
    for (uint32_t f : beside.done()) {
        if (!view.removed[f]) {
            for (int k = 0; k < 3; ++k) {
                listSide(f, k);
            }
        }
    }
    for (std::size_t h = 0; h < 3 * faceCount; ++h) {
        const uint32_t now = shellNow[h];
        if ((now == bvmesh::MeshEdges::none || h >= 3 * was || view.shellAcross[h] != now) && !view.removed[h / 3]) {
            listSide(h / 3, static_cast<int>(h % 3));
        }
    }
    bool mutual = true;
    std::vector<std::pair<uint64_t, uint32_t>> keyed;
    const auto recordOf = [&rm](unsigned f) { return windingRecordOf(rm.face(f)); };
    for (uint32_t e : edges) {
        edgeListed[e] = 0;
        const SmallIdList<2>& faces = rm.m_edges[e].m_adjFaces;
        if (!pairWindingEdge(e, faces.begin(), faces.end(), recordOf, view.across, keyed)) {
            mutual = false;
        }
    }
    // Only an edge of three faces or more can name one way only, and every
    // side on one is named anew here.
    view.mutual = mutual;
    view.shellAcross = shellNow;
    view.paired = true;
    ++m_windingPairingsReused;
    return true;
}

int ModelRepairImpl::checkNormal()
{
    RepairMesh& rm = m_repairMesh;
    m_antiNormalFaces.clear();
    // The search keeps its marks in the view; every face record gets its
    // mark from there once the groups are found.
    // The copies and lists are kept between checks.
    std::vector<int>& groupOf = m_windingView.groupOf;
    roomFor(groupOf, rm.m_faces.size());
    groupOf.assign(rm.m_faces.size(), 0);
    std::vector<antiNormal_t> groups;
    WindingView& view = m_windingView;
    // A group is a shell's faces joined across edges they walk opposite
    // ways (their windings agree), however many faces use the edge. The
    // angle between the normals says nothing here: sharp rims of correct
    // parts have neighbours with nearly opposite normals. Each side names
    // the first face of its shell on the edge that walks it the other way;
    // the mesh core joins them and walks each group from its lowest face.
    if (!pairChangedWindingSides()) {
        pairWindingSides();
    }
    // The changes from here on are the shell passes' to list (the shell
    // check just paired these faces).
    ShellScratch& shells = m_shellScratch;
    view.journalFromShells = shells.paired && view.removed.size() == shells.removed.size() &&
                             std::memcmp(view.removed.data(), shells.removed.data(), view.removed.size()) == 0;
    shells.journal.clear();
    shells.journalWhole = view.journalFromShells;
    const std::size_t faceCount = rm.m_faces.size();
    // On a sound part the windings join every two faces the shells join
    // and no others: the walk over the same pairing is the shells' walk.
    bvmesh::ShellFaces own;
    const bool asShells = view.across == m_shellScratch.across && view.removed == m_shellScratch.removed &&
                          m_shellScratch.walk.faces.size() <= faceCount;
    if (!asShells) {
        own = bvmesh::walkShells(view.across, faceCount, view.removed, view.mutual);
    }
    const bvmesh::ShellFaces& walk = asShells ? m_shellScratch.walk : own;
    const uint32_t groupCount = static_cast<uint32_t>(walk.first.size() - 1);
    roomFor(view.visited, faceCount);
    view.visited.assign(faceCount, 0);
    groups.resize(groupCount);
    // The areas as the shell check copied them, by face.
    const std::vector<float>& area = m_shellScratch.measures.area;
    if (area.size() != faceCount) {
        throw std::logic_error("checkNormal: the shells are not those of these faces");
    }
    for (uint32_t g = 0; g < groupCount; ++g) {
        antiNormal_t& group = groups[g];
        group.faces.assign(walk.begin(g), walk.end(g));
        group.area = 0.0f;
        // In the walk's order, each face's area fetched a few faces ahead.
        const std::vector<int>& faces = group.faces;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (i + kFetchAhead < faces.size()) {
                __builtin_prefetch(&area[static_cast<std::size_t>(faces[i + kFetchAhead])]);
            }
            const std::size_t f = static_cast<std::size_t>(faces[i]);
            group.area += area[f];
            view.visited[f] = 1;
        }
        group.isReversed = false;
    }
    // The records carry the search's marks, as the steps below expect. The
    // groups, like the shells, hold every face not removed: where both
    // passes left out the same faces, the shell check gave every record the
    // mark it gets here, and the large records are not read again.
    const bool marksAsShells = m_reusesCheckWork && view.removed.size() == faceCount && m_shellScratch.removed.size() == faceCount &&
                               std::memcmp(view.removed.data(), m_shellScratch.removed.data(), faceCount) == 0;
    forEachRange(marksAsShells ? 0 : rm.m_faces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            Face& face = rm.m_faces[i];
            if (face.isVisited() != (view.visited[i] != 0)) {
                face.setVisited(view.visited[i] != 0);  // written only where it differs
            }
        }
    });
    std::stable_sort(groups.begin(), groups.end(), [](const antiNormal_t& a, const antiNormal_t& b) {
        if (a.area != b.area) {
            return a.area > b.area;
        }
        return a.faces.size() > b.faces.size();
    });
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (int f : groups[g].faces) {
            groupOf.at(static_cast<std::size_t>(f)) = static_cast<int>(g);
        }
    }

    // Two neighbouring groups always disagree on the direction of the edges
    // between them (faces that agree join one group), so exactly one of the
    // two is reversed. Starting from the largest undecided group, which is
    // taken as right, the decision alternates from group to group.
    const std::vector<std::vector<int>> beside = groupsBeside(groups.size(), groupOf, view, m_shellScratch.across, rm);
    std::vector<int> state(groups.size(), -1);  // -1 undecided, 0 kept, 1 reversed
    for (std::size_t start = 0; start < groups.size(); ++start) {
        if (state[start] != -1) {
            continue;
        }
        state[start] = 0;
        std::vector<std::size_t> queue{start};
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::size_t g = queue[q];
            for (int h : beside[g]) {
                if (state[static_cast<std::size_t>(h)] == -1) {
                    state[static_cast<std::size_t>(h)] = 1 - state[g];
                    queue.push_back(static_cast<std::size_t>(h));
                }
            }
        }
    }

    orientShellsOutward(groups, state);

    int reversed = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (state[g] == 1) {
            groups[g].isReversed = true;
            m_antiNormalFaces.push_back(groups[g].faces);
            reversed += static_cast<int>(groups[g].faces.size());
        }
    }
    return reversed;
}

void ModelRepairImpl::orientShellsOutward(const std::vector<antiNormal_t>& groups, std::vector<int>& state)
{
    // The vote above keeps the largest group of a shell as it is; a shell
    // that is wholly or mostly inside out then stays inside out, and a
    // printer would fill its outside. The closed shells, with the decided
    // turns applied, go to the mesh core, which turns each to look out of
    // its volume and leaves a cavity (a closed shell inside another) looking
    // into it; open shells stay as the vote left them.
    RepairMesh& rm = m_repairMesh;
    const std::size_t shellCount = m_shells.size();
    if (shellCount == 0) {
        return;
    }
    std::vector<std::vector<std::size_t>> groupsOfShell(shellCount);
    std::vector<unsigned char> hasReversed(shellCount, 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].faces.empty()) {
            continue;
        }
        const int shell = rm.face(static_cast<unsigned>(groups[g].faces[0])).m_shell;
        if (shell >= 0 && static_cast<std::size_t>(shell) < shellCount) {
            groupsOfShell[static_cast<std::size_t>(shell)].push_back(g);
            hasReversed[static_cast<std::size_t>(shell)] |= state[g] == 1 ? 1 : 0;
        }
    }
    // Only a closed shell with a reversed group or a negative volume can
    // call for the look below: when no shell has either, which shells are
    // closed does not matter.
    bool anyDoubtful = false;
    for (std::size_t c = 0; c < shellCount && !anyDoubtful; ++c) {
        anyDoubtful = !groupsOfShell[c].empty() && !m_shells[c].faces.empty() &&
                      (hasReversed[c] || m_shells[c].volume < 0.0);
    }
    if (!anyDoubtful) {
        return;
    }
    // Faces on an open or non-manifold edge (the bad-edge check ran before).
    std::vector<unsigned char> onBadEdge(rm.m_faces.size(), 0);
    for (const std::vector<unsigned>* list : {&m_errEdges, &m_nonManifoldEdges}) {
        for (unsigned e : *list) {
            for (unsigned f : rm.edge(e).m_adjFaces) {
                onBadEdge.at(f) = 1;
            }
        }
    }
    std::vector<std::size_t> closed;      // shells
    std::vector<uint32_t> firstFace;      // per closed shell, into the faces below
    std::vector<uint32_t> indices;        // the closed shells' faces, turns applied
    bool mayBeInsideOut = false;
    for (std::size_t c = 0; c < shellCount; ++c) {
        const bvmesh::shell_t& shell = m_shells[c];
        if (groupsOfShell[c].empty() || shell.faces.empty()) {
            continue;
        }
        const bool isClosed = std::none_of(shell.faces.begin(), shell.faces.end(),
                                           [&](int f) { return onBadEdge.at(static_cast<std::size_t>(f)) != 0; });
        if (!isClosed) {
            continue;
        }
        // A sound shell as given (nothing reversed, its volume positive)
        // needs no look, unless a shell around it turns.
        mayBeInsideOut = mayBeInsideOut || hasReversed[c] || shell.volume < 0.0;
        closed.push_back(c);
    }
    if (!mayBeInsideOut) {
        return;
    }
    for (std::size_t c : closed) {
        firstFace.push_back(static_cast<uint32_t>(indices.size() / 3));
        for (std::size_t g : groupsOfShell[c]) {
            for (int f : groups[g].faces) {
                const Face& face = rm.face(static_cast<unsigned>(f));
                const bool turn = state[g] == 1;
                indices.push_back(static_cast<uint32_t>(face.m_corners[0]));
                indices.push_back(static_cast<uint32_t>(face.m_corners[turn ? 2 : 1]));
                indices.push_back(static_cast<uint32_t>(face.m_corners[turn ? 1 : 2]));
            }
        }
    }
    const bvmesh::ShellOrientation side =
        bvmesh::orientOutward(rm.m_positions, indices, bvmesh::pairEdges(indices, rm.m_positions.size()));
    for (std::size_t i = 0; i < closed.size(); ++i) {
        if (side.turn[firstFace[i]] != 0) {
            for (std::size_t g : groupsOfShell[closed[i]]) {
                state[g] = state[g] == 1 ? 0 : 1;
            }
        }
    }
}

void ModelRepairImpl::checkShellNormals()
{
    for (const bvmesh::shell_t& shell : m_shells) {
        for (int f : shell.faces) {
            checkFaceNormal(f);
        }
    }
}

void ModelRepairImpl::checkFaceNormal(int faceId)
{
    Face& face = m_repairMesh.face(static_cast<unsigned>(faceId));
    if (face.isRemoved() || face.m_adjFaces.empty()) {
        return;
    }
    const int shell = face.m_shell;
    int tested = 0;
    int reversed = 0;
    for (int k = 0; k < 3; ++k) {
        if (face.m_sides[k] < 0) {
            continue;
        }
        Edge& edge = m_repairMesh.edge(static_cast<unsigned>(face.m_sides[k]));
        const bvmesh::Vector3& a = m_repairMesh.position(static_cast<unsigned>(edge.m_v1));
        const bvmesh::Vector3& b = m_repairMesh.position(static_cast<unsigned>(edge.m_v2));
        const bvmesh::Vector3 p = face.getEdgeOppositePntV(edge.m_id);
        std::vector<unsigned> others;
        getShellAdjFace(edge, shell, others);
        for (unsigned g : others) {
            if (static_cast<int>(g) == faceId) {
                continue;
            }
            const Face& other = m_repairMesh.face(g);
            if (other.m_shell != shell) {
                continue;
            }
            const bvmesh::Vector3 q = other.getEdgeOppositePntV(edge.m_id);
            if (!Util::isPntInSameSide(a, b, p, q)) {
                ++tested;
                if (face.m_normal.dotProduct(other.m_normal) < -0.7f) {
                    ++reversed;
                }
            }
        }
        if (reversed == tested && tested > 0) {
            m_normalErrFaces.push_back(faceId);
        }
    }
}

void ModelRepairImpl::getShellAdjFace(Edge& edge, int shell, std::vector<unsigned>& out)
{
    for (unsigned f : edge.m_adjFaces) {
        if (m_repairMesh.face(f).m_shell == shell) {
            out.push_back(f);
        }
    }
}

void ModelRepairImpl::getShellAdjFace(Face& face, std::vector<unsigned>& out)
{
    for (unsigned f : face.m_adjFaces) {
        if (m_repairMesh.face(f).m_shell == face.m_shell) {
            out.push_back(f);
        }
    }
}

}  // namespace bvrepair
