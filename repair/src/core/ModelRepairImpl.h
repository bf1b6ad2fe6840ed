#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <climits>
#include <cstdint>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"
#include "bvmesh/Vector3.h"
#include "bvrepair/Edge.h"
#include "bvrepair/Face.h"
#include "bvrepair/RepairMesh.h"
#include "bvrepair/RepairModel.h"
#include "SpatialHash.h"

namespace bvrepair {

template <typename T>
class ALGraph;

// One side of a boundary loop with other loop vertices lying on it: a crack
// that is closed by splitting the face on that side.
struct stitch_hole_t {
    int edgeId = -1;  // edge joining the two vertices, -1 when none was found
    int startVertex = -1;
    int endVertex = -1;
    std::vector<int> innerVertices;  // loop vertices on the side, in loop order
};

// A connected group of faces of one shell whose neighbouring normals never
// oppose each other.
struct antiNormal_t {
    std::vector<int> faces;
    float area = 0.0f;  // mm^2
    bool isReversed = false;
};

// The object behind the repair facade: the repair topology of the bound mesh
// and the working lists that the checks fill and the repairs consume. Each
// check step empties the lists it fills; the lists keep the findings of the
// last check until then.
//
// Failures of the records (std::out_of_range for an id beyond its list,
// std::bad_alloc) pass through to the caller.
class ModelRepairImpl {
public:
    ModelRepairImpl();
    ~ModelRepairImpl();
    ModelRepairImpl(const ModelRepairImpl&) = delete;
    ModelRepairImpl& operator=(const ModelRepairImpl&) = delete;

    // --- Binding and topology -------------------------------------------

    // Forgets everything, then builds the repair records from the mesh.
    // Refuses (false, object stays unbound) a null mesh. Vertices with a
    // coordinate that is not a finite number are first taken out of the
    // bound mesh (dropNonFiniteVertices). A corner index beyond the vertex
    // list raises std::out_of_range and leaves the object unbound.
    bool setMeshPtr(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines);
    // Takes the vertices with a coordinate that is not a finite number out
    // of the mesh, with the faces on them and those faces' normals, flags
    // and shell ids; the other vertices keep their order.
    static void dropNonFiniteVertices(bvmesh::Mesh& mesh);
    std::shared_ptr<bvmesh::Mesh> getMeshPtr() const { return m_repairMesh.m_mesh; }
    bool isBound() const { return m_repairMesh.m_mesh != nullptr; }
    void clear();
    // Empties the object as clear does, keeping the storage of its lists
    // for the next binding.
    void reset();
    // Rebuilds the topology and the mesh's per-face neighbour table. False
    // (nothing touched) when no mesh is bound; a failure of the topology
    // build is rethrown.
    bool createTopology();
    // The mesh's per-face neighbour table from the vertices' edge lists as
    // they are. Reads the vertices' edge lists, the edges' ends and the
    // faces' corners, and writes nothing but the table.
    void shareVertexNeighbours();
    // The same table right after a build, when every vertex's edges are the
    // build's: from the build's pairing and live corners, a pass over the
    // edges with no sort and no reading of the records.
    void shareBuiltNeighbours();
    // Its lists (m_tableStart, m_tableEnds): from the build's pairing, or
    // the last table's with the vertices an update changed listed again.
    void listBuiltNeighbours();
    void relistChangedNeighbours();
    // Corner vertex of a face and the distinct ends of that vertex's edges,
    // ascending (the vertex itself included). False when no mesh is bound.
    bool getVertexAdjVertexs(int face, int corner, int& vertex, std::vector<unsigned>& neighbours);
    // Rebuilds the topology, bad edges, shells and holes from the faces as
    // they are (when faces were only removed since the check, by taking them
    // out of the check's topology, which gives the same records), unless the
    // faces have not changed since the last full check and its bad edges,
    // shells and holes stand as it found them (or it found the mesh closed):
    // those are then what the rebuild would give again, the build being
    // deterministic. Returns whether it rebuilt.
    bool refreshTopologyForFill();
    // True when a check result is kept and the positions, the vertex order
    // and the face count are bit for bit those it was made from.
    bool verticesAsChecked() const;
    // True when the faces (corners, removal, normal, area) and positions are
    // bit for bit those the last check built its topology from: the
    // topology, bad edges and shells that check found are then still current.
    bool topologyUnchangedSinceCheck() const;
    // True when, since the last check built its topology, faces have only
    // been removed (nothing added, no corner, normal, area or position
    // changed); `gone` then lists the faces removed since, ascending.
    bool onlyRemovalsSinceCheck(std::vector<unsigned>& gone) const;
    // The automatic repair's bookkeeping: whether a repair with these
    // settings would repeat one that changed nothing, and what such a
    // repair returned; noteRepairEnd is told how a repair ended.
    bool repeatsIdleRepair(int mode, float value) const;
    bool idleRepairWrote() const { return m_idleRepairWrote; }
    void noteRepairEnd(int mode, float value, bool written);
    // Drops the kept check: the next check examines the mesh in full.
    void forgetKeptCheck() { m_keptCheck.valid = false; }
    // One face as remembered for that comparison.
    struct BuiltFace {
        int corners[3];
        int removed;
        float normal[3];
        float area;
    };
    // Writes shell ids and removed marks (flag bit 2) into the bound mesh.
    void updateMeshDataAfterCheck();
    // The same at the end of a full check, whose shell check gave the mesh
    // every face's shell id (-1 for the removed faces): only the removed
    // faces (`removed`, as the check listed them) are written.
    void updateMeshDataAfterShells(const std::vector<int>& removed);
    // Gives every face of a shell the shell's id (-1 for faces in no shell)
    // and writes the mesh's per-face shell ids and shell count.
    void setFaceShellId();

    // --- Check sequence ---------------------------------------------------

    // A check made for its verdict only (of a mesh nobody else sees) leaves
    // the mesh's per-face neighbour table as it is and keeps nothing for the
    // shortcuts of a later repair, which then rebuilds in full.
    bool checkModel(bvmesh::meshCheck_t& check, int kind, bvmesh::ProgressCallback callback, void* user,
                    bool verdictOnly = false);

    // --- Shell, edge and normal checks -------------------------------------

    // Lists the removed faces and the live ones without neighbours, each
    // ascending; with `remember`, the same pass over the face records
    // writes what rememberCheckedInput keeps of every face into it.
    void checkIsolateAndDelFace(std::vector<int>& isolateFaces, std::vector<int>& deleteFaces,
                                BuiltFace* remember = nullptr);
    int checkErrEdge();
    // Expects the topology built from the faces as they are.
    void checkShells();
    // The same, the area and volume of a largest shell that no other shell
    // matches in faces (its place in the order needs neither) measured on a
    // spare thread: `measuring` is finished (finishBeside) before anything
    // reads or changes the shells or the shell check's copies, other than
    // the shells' faces, ids, face counts and marks.
    void checkShells(std::future<void>& measuring);
    // Per face side the face across it, the removed marks and the measures'
    // copies, from every face record.
    void pairShellSides();
    // The same from the last pass's pairing, where since that pass faces
    // were only removed, added or changed and no position moved: the sides
    // of the faces changed and of those sharing a corner with one are named
    // anew, every other side is as the last pass named it. False (nothing
    // touched) when that pass is not at hand, a position moved, reuse is
    // off, or so many faces changed that the full pass costs less.
    bool pairChangedShellSides();
    // Whether the checks may take over work of the last check whose answer
    // cannot have changed, and of an earlier step of the same check (the
    // copies one step makes of the records for the next) (on by default;
    // off: every check works everything out afresh, to compare the two).
    void setReusesCheckWork(bool on) { m_reusesCheckWork = on; }
    bool reusesCheckWork() const { return m_reusesCheckWork; }
    std::size_t m_shellPairingsReused = 0;  // shell passes that paired only the changed faces' sides
    // Per face side the face across it, as checkShells' last pass named it.
    const std::vector<uint32_t>& shellSidesAcross() const;
    float calShellArea(bvmesh::shell_t& shell);
    float calShellVolums(bvmesh::shell_t& shell);
    // Both of the above at once, from copies of the faces' areas and
    // corners laid out by face index (ShellMeasures).
    struct ShellMeasures {
        std::vector<float> area;
        std::vector<bvmesh::Vector3> corners;  // three per face
    };
    void measureShell(bvmesh::shell_t& shell, const ShellMeasures& measures);
    // What checkShells works on, kept between passes: the measures, per
    // face side the face across it (or none), the removed marks, per face
    // what a join reads of it, per edge its two faces, and the faces'
    // shells.
    struct ShellScratch {
        struct Join {
            int m_corners[3];
            int m_sides[3];
            bvmesh::Vector3 m_normal;
        };
        ShellMeasures measures;
        std::vector<uint32_t> across;
        std::vector<uint8_t> removed;
        std::vector<Join> joins;
        std::vector<uint32_t> edgeFaces;
        std::vector<int> shellOf;
        // The positions the last pairing read; joins (corners, normal),
        // removed and the measures' areas hold what it read of the faces.
        std::vector<bvmesh::Vector3> positions;
        bool paired = false;
        std::vector<uint8_t> listed;  // pairChangedShellSides's marks, all 0 between calls
        bvmesh::ShellFaces walk;      // the last pass's walk of across
        // The faces the passes since the winding check's last pairing found
        // changed (each pass's list in turn; a face may come more than
        // once), while every one of those passes paired only the changed
        // faces' sides (`journalWhole`): a superset of the faces whose
        // corners or removal changed since that pairing.
        std::vector<uint32_t> journal;
        bool journalWhole = false;
        // The last pairing read the faces the last full check remembered
        // (m_checkedFaces, with the removals noted there since): a caller
        // that knows the faces removed since (and nothing else changed)
        // may name them in `known` for the next pairing instead of its
        // comparison of every face.
        bool asChecked = false;
        const std::vector<unsigned>* known = nullptr;
    };
    // Marks the shells of at most nine faces that are too small to keep: a
    // closed one of at most kNoiseClosedVolume, an open one below
    // kNoiseOpenVolume, both in the model's cubic units and scaled down
    // for a model whose largest solid, and the box of its largest shell,
    // are below kNoiseReferenceVolume.
    void checkNoiseShells();
    // The same, reading the corners from the shell check's copies
    // (`measures`, made from the faces as they are) where given.
    void markNoiseShells(const ShellMeasures* measures);
    static constexpr double kNoiseClosedVolume = 0.002;
    static constexpr double kNoiseOpenVolume = 0.1;
    static constexpr double kNoiseReferenceVolume = 1.0;
    bool isTwoAdjFaceOverlay(int edge, Face& a, Face& b);
    int isFaceOverlayAdjFace(Face& face, int edge);
    float getFaceAdjArea(Face& face, int edge);
    int checkNormal();
    // Turns the decision (state 1 = reversed) of every group of a closed
    // shell whose decided orientation gives it the wrong signed volume.
    void orientShellsOutward(const std::vector<antiNormal_t>& groups, std::vector<int>& state);
    // What the winding groups read of the faces and edges, copied by index
    // so that no step reads the large records: corners, sides, shell, area
    // and removal of every face, and every edge's faces in one array.
    struct WindingView {
        struct Record {
            int corners[3];
            int sides[3];
            int shell;
            float area;
            bool removed;
        };
        std::vector<Record> faces;
        // Every edge's faces, copied from the edge records when the topology
        // build's list of them no longer holds: per edge its first entry in
        // edgeFaces, one more at the end.
        std::vector<unsigned> edgeStart;
        std::vector<unsigned> edgeFaces;
        std::vector<unsigned char> visited;
        // checkNormal's own lists: per face side the face across it, the
        // removed marks, and every face's group.
        std::vector<uint32_t> across;
        std::vector<uint8_t> removed;
        std::vector<int> groupOf;
        // What the last pairing read: every face's corners and the shell
        // check's pairing of the sides then; whether every join it made is
        // named from both sides.
        std::vector<int> corners;  // three per face
        std::vector<uint32_t> shellAcross;
        bool paired = false;
        bool mutual = false;
        // The last pairing saw the faces the shell pass before it saw, and
        // the shells' journal of changes was started then.
        bool journalFromShells = false;
        std::vector<uint8_t> listed;      // pairChangedWindingSides's marks, all 0 between calls
        std::vector<uint8_t> edgeListed;  // likewise, per edge
    };
    // The winding pairing (WindingView::across) of every face side, from
    // copies of all face and edge records.
    void pairWindingSides();
    // The same from the last pairing, where since then faces were only
    // removed, added or changed: the edges at the faces changed and beside
    // them, and those whose faces the shell check joins otherwise than it
    // did, are paired anew. False (nothing touched) when the last pairing
    // is not at hand, reuse is off or too many faces changed. Both expect
    // checkShells to have paired the same faces.
    bool pairChangedWindingSides();
    std::size_t m_windingPairingsReused = 0;  // winding passes that paired only some edges anew
    void checkShellNormals();
    void checkFaceNormal(int face);
    void getShellAdjFace(Edge& edge, int shell, std::vector<unsigned>& out);
    void getShellAdjFace(Face& face, std::vector<unsigned>& out);

    // --- Hole and intersection checks --------------------------------------

    void checkHoles();
    // Compact copies for getShellBoundaryEdge, which visits a shell's faces
    // in search order: every face's sides, and for every edge between two
    // faces of one shell that shell's id (others hold kNoShell).
    struct BoundaryView {
        static constexpr int kNoShell = INT_MIN;
        std::vector<std::array<int, 3>> sides;
        std::vector<int> innerShell;
        std::vector<int> shellOf;  // every face's shell record
        // 1 for a face whose every side lies between two faces of its own
        // shell (or is none): no shell of it has a boundary edge there.
        std::vector<uint8_t> inside;
        // sides and shellOf were copied by the shell check, in its last pass
        // over the records, from the topology of build `build` (the hole
        // check that follows it takes them and clears the mark).
        bool fromShells = false;
        unsigned long build = 0;
        std::size_t edges = 0;
    };
    void getShellBoundaryEdge(int shell, std::vector<unsigned>& edges, const BoundaryView& view);
    std::unique_ptr<ALGraph<unsigned int>> createGraph(std::vector<unsigned>& edges);
    void setHoleType();
    bool getHolePntsFirstLoopDis(const bvmesh::hole_t& hole, std::vector<bvmesh::Vector3>& normals,
                                 std::set<int>& ring);
    bool isHoleContour(const bvmesh::hole_t& hole, const std::set<int>& ring, bvmesh::Vector3& normal);
    bool isStitchHole(const bvmesh::hole_t& hole);
    bool isShellBounadryEdge(int edge, int ignored, int shell);
    int getEgdeIdBy2Vid(int a, int b);
    void checkIntersectFaces();
    // The intersection check in steps, so that checkModel can run the long
    // ones beside other checks. Building the table reads the faces' corners
    // and the positions and writes only the faces' boxes: it runs beside
    // the shell search. The pair search reads the faces' corners, normals,
    // ids and shells and the positions: it runs beside the normal, hole and
    // noise checks. None of those checks writes what the two read; the face
    // flags they do write are read through the masks, taken on the caller's
    // thread before (markLiveFaces before the table, markIntersectQueries
    // once the shells are known). The pairs are entered into the faces
    // afterwards.
    struct IntersectSearch {
        struct Pair {
            uint32_t query;
            uint32_t other;
            bool overlap;
        };
        std::vector<unsigned char> live;   // per face: not removed
        std::vector<unsigned char> queries;  // per face: a query face
        SpatialHashTable table;
        std::vector<std::vector<Pair>> pairs;  // per run of query faces, in query order
        std::atomic<std::size_t> nextRun{0};   // the first run no thread has taken
        // Only the pairs with a face changed since the last search are
        // tested (see prepareIntersectPairs); the others are as it found them.
        bool sinceLast = false;
        std::vector<unsigned char> unchanged;  // per face: a query face as the last search saw it
        std::vector<Pair> tested;              // the pairs found among those tested
        // The table of all live faces is built only for a search of every
        // pair; the pairs with a changed face are looked up in a table of
        // the changed faces alone.
        bool tableBuilt = false;
        SpatialHashTable changedTable;
        // Per face: live, with the corners, positions and normal the last
        // search saw (prepareIntersectTable; empty when it did not look).
        std::vector<unsigned char> sameShape;
        // Per face, its box, where prepareIntersectTable brought the boxes
        // up to date without building the table (else empty): the search
        // of the changed faces' pairs reads them side by side.
        std::vector<Box3> boxes;
        // Per face, its shell now (markIntersectQueries) and the shell the
        // last search saw it in, -1 for none (prepareIntersectTable, where it
        // compared the faces): read side by side, not from the records.
        std::vector<int> shellOf;
        std::vector<int> thenShell;
    };
    // What a pair's verdict depends on of one of its faces: its corners,
    // positions and normal, and its shell.
    struct SearchedFace {
        int corners[3];
        float position[9];
        float normal[3];
        int shell;  // -1: not a query face
    };
    void markLiveFaces(IntersectSearch& search);
    void buildIntersectTable(IntersectSearch& search);
    // Builds the table, unless few faces changed since the last search:
    // the faces' boxes are then only brought up to date.
    void prepareIntersectTable(IntersectSearch& search);
    void markIntersectQueries(IntersectSearch& search);
    // Faces taken away since the binding, by what took them.
    struct LostFaces {
        std::size_t degenerate = 0;   // by the binding's clean-up
        std::size_t loose = 0;        // single faces and closed specks
        std::size_t open = 0;         // small open patches
        std::size_t crossing = 0;     // faces cutting others
    };
    const LostFaces& lostFaces() const { return m_lost; }
    // Why the last write-back kept nothing (None when it kept something).
    NothingKept nothingKept() const { return m_nothingKept; }
    // The pair search: prepared on the caller's thread, then searched by
    // any number of threads at once, each taking runs of query faces in
    // turn until none is left; the result does not depend on who took what.
    void prepareIntersectPairs(IntersectSearch& search);
    void searchIntersectPairs(IntersectSearch& search);
    // The search on the caller's thread and the spare threads.
    void spreadIntersectSearch(IntersectSearch& search);
    // Prepared and spread.
    void findIntersectPairs(IntersectSearch& search);
    void enterIntersectPairs(const IntersectSearch& search);
    // The records of the faces as this search sees them, made ahead into
    // m_nextSearchedFaces while the check waits for the table of a search
    // of every pair; enterIntersectPairs takes them over.
    void recordSearchedFacesAhead(const IntersectSearch& search);
    // The pairs with a changed face, on one thread.
    void searchChangedPairs(IntersectSearch& search);
    void setIntersectFaces(std::vector<std::vector<bvmesh::intersectface_t>>& groups);

    // --- Repair steps and write-back ----------------------------------------

    bool fixShell(float threshold, bvmesh::ProgressCallback callback, void* user);
    bool fixStitch(bvmesh::ProgressCallback callback, void* user);
    bool fixIntersectFace(bool all, bvmesh::ProgressCallback callback, void* user);
    // Marks removed and queues the whole fan of every vertex all of whose
    // faces cut other faces, and takes those faces out of their partners'
    // lists.
    void queueCrossingFans(std::vector<unsigned>& queue);
    bool fixAllHole(bvmesh::HOLEFIX_MOD mode, bvmesh::ProgressCallback callback, void* user);
    bool fixHole(std::vector<int>& holes, bvmesh::HOLEFIX_MOD mode);
    // Puts the faces created from `firstNew` on that continue a reversed
    // group (wound alike with one of its faces across an edge, directly or
    // through other new faces) into that group, so that turning the group
    // turns them too.
    void joinFillToReversedGroups(std::size_t firstNew);
    bool fixAllAntiNormals(bvmesh::ProgressCallback callback, void* user);
    bool fixAntiNormals(std::vector<int>& faces);
    bool updateMeshData(bvmesh::ProgressCallback callback, void* user);
    bool updateRepairMeshData();
    // After the compacted write-back into `mesh`: true when the result is
    // no worse than the faces as bound (as welded) and keeps at least half
    // of their largest shell. Otherwise the mesh gets the faces as bound,
    // welded when the weld changed them (true), else exactly as bound with
    // the reason noted (false). `asChecked`: topologyUnchangedSinceCheck().
    bool keepsTheModel(bvmesh::Mesh& mesh, bool asChecked);
    // Since the binding, no repair step has written its faces and the
    // binding's clean-up changed nothing: the faces checked are the faces
    // as bound, and a fresh binding of the written result would check the
    // same faces.
    bool unchangedSinceBind() const { return !m_repairWritten && !m_repairMesh.initChanged(); }
    // Most faces as bound (as welded) stand on edges of three faces or more:
    // a pile no repair makes a solid of.
    bool onCrowdedEdges() const;
    void checkEdgeDivideFace();

    // --- State ---------------------------------------------------------------

    RepairMesh m_repairMesh;
    std::vector<unsigned> m_errEdges;           // edges with at most one face
    std::vector<unsigned> m_nonManifoldEdges;   // edges with three or more faces
    std::vector<int> m_overlapFaces;            // faces lying on another face of their shell
    std::vector<int> m_normalErrFaces;          // faces reversed against all their neighbours
    std::vector<std::vector<int>> m_antiNormalFaces;  // one list per reversed group
    std::vector<bvmesh::shell_t> m_shells;      // largest first
    std::vector<int> m_intersectFaces;          // faces cutting another face of their shell
    std::vector<bvmesh::hole_t> m_holes;
    std::vector<stitch_hole_t> m_stitchHoles;
    // Each face as the last pair search saw it, and the pairs it found
    // (query below other).
    std::vector<SearchedFace> m_searchedFaces;
    std::vector<IntersectSearch::Pair> m_searchedPairs;
    std::vector<SearchedFace> m_nextSearchedFaces;  // made ahead (recordSearchedFacesAhead), else empty
    std::size_t m_searchesSinceLast = 0;  // pair searches that tested only the changed faces' pairs
    std::size_t m_checksKept = 0;  // checks that gave the kept check's findings again
    // The bad edges, shells and holes are as the last full check (or the
    // last refresh for a fill) found them: no repair step has changed those
    // lists since, and no check has given kept findings in their place.
    void noteFindingsFound();
    bool findingsAsFound() const;
    bool m_findingsFound = false;
    std::size_t m_findingsKeptChecks = 0;  // m_checksKept when they were found
    // The edges of one face and of three or more of the topology the last
    // full check built (current while its faces are): the write-back judges
    // the result by them, and the faces as bound by the weld's, instead of
    // pairing the edges again.
    struct EdgeCounts {
        std::size_t open = 0;
        std::size_t crowded = 0;
        bool valid = false;
    };
    void countCheckedEdges();
    EdgeCounts m_checkedEdges;

private:
    // Calls clean(list) for every working list.
    template <typename Clean>
    void forEachList(Clean clean);
    // The pair search's marks of one thread (see SpatialHashTable::facesInBoxFrom)
    // and the last mark given, kept between checks: marks only grow, so a
    // kept stamp needs no clearing.
    struct SearchStamp {
        std::vector<uint32_t> stamp;
        uint32_t mark = 0;
    };
    std::unique_ptr<SearchStamp> takeSearchStamp(std::size_t faces);
    void keepSearchStamp(std::unique_ptr<SearchStamp> stamp);
    std::mutex m_stampMutex;
    std::vector<std::unique_ptr<SearchStamp>> m_searchStamps;
    bool m_reusesCheckWork = true;
    // What shareVertexNeighbours hands to the mesh.
    ShellScratch m_shellScratch;
    BoundaryView m_boundaryView;  // checkHoles's copies
    WindingView m_windingView;    // checkNormal's copies
    std::vector<uint32_t> m_tableStart;
    std::vector<uint32_t> m_tableEnds;
    std::vector<int> m_tableCorners;
    std::vector<uint32_t> m_tableEdgeEnds;  // two per edge
    std::vector<std::vector<uint32_t>> m_tablePieces;  // one per run of vertices
    std::vector<uint32_t> m_tableStartNext;
    std::vector<uint32_t> m_tableEndsNext;
    std::vector<unsigned char> m_tableChanged;  // per vertex: lists changed since the last table
    bool m_tableFromBuild = false;  // the table's lists are a build's (not shareVertexNeighbours's)
    std::vector<uint32_t> m_tableBelow;  // per vertex, shareBuiltNeighbours's
    std::vector<uint32_t> m_tableAbove;

    // What the last check built its topology from (topologyUnchangedSinceCheck):
    // the positions and vertex records here, the faces' part in the room
    // made for it, filled by checkIsolateAndDelFace.
    void rememberCheckedInput();
    std::vector<BuiltFace> m_checkedFaces;
    std::vector<bvmesh::Vector3> m_checkedPositions;
    std::vector<unsigned> m_checkedVertexIndex;
    unsigned long m_checkedBuild = 0;  // the topology build the check made
    bool m_checkedValid = false;

    // A repair that leaves every face and position as the last check found
    // them (an open hole too large to fill, say) would do the same again
    // after the next check, and that check would find what the last one
    // found. The scene repairs in rounds, so such a mesh would be checked
    // and repaired again for nothing: the last full check's findings are
    // kept and given again instead, and the idle repair is not repeated.
    // A check whose faces, positions and vertex records are those the
    // kept check saw (after such a repair, or with nothing between the two)
    // gives them again too.
    struct KeptCheck {
        bvmesh::meshCheck_t record;          // as the check filled it
        std::vector<bvmesh::shell_t> shells;  // m_shells after the check
        std::vector<int> shellOf;            // per face, its shell after the check
        bool valid = false;
    };
    void keepCheck(const bvmesh::meshCheck_t& check);
    // True when the faces, their shells and the positions are still as the
    // kept check left them.
    bool asKeptCheckLeftIt() const;
    KeptCheck m_keptCheck;
    LostFaces m_lost;
    bool m_repairWritten = false;  // a repair step wrote its faces since the binding
    NothingKept m_nothingKept = NothingKept::None;
    bool m_repairIdle = false;      // the last repair changed nothing the check saw
    bool m_idleRepairWrote = false;  // what that repair returned
    int m_idleRepairMode = -1;       // and its settings
    float m_idleRepairValue = 0.0f;

    // The bound mesh as it came, which updateRepairMeshData gives back
    // rather than an empty mesh when the repair leaves no face. The flags
    // are copied at binding (the checks mark removed faces in them); the
    // vertices and triangles stay in the mesh, untouched, until the first
    // write-back replaces them, which takes them over instead of copying.
    struct Input {
        std::vector<bvmesh::Vector3> vertices;
        std::vector<uint32_t> indices;
        std::vector<std::bitset<8>> flags;
        bool taken = false;  // vertices and indices moved here from the mesh
    };
    void takeInputOver(bvmesh::Mesh& mesh);
    void restoreInput(bvmesh::Mesh& mesh);
    Input m_input;
};

}  // namespace bvrepair
