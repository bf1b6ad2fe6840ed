#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bvmesh/MeshTopology.h"
#include "bvmesh/Vector3.h"
#include "bvrepair/Edge.h"
#include "bvrepair/Face.h"
#include "bvrepair/Vertex.h"

namespace bvmesh {
class Mesh;
}

namespace bvrepair {

// Key of an undirected edge: the smaller vertex index, then the larger.
struct simple_edge_t {
    int m_v1;
    int m_v2;
    constexpr bool operator==(const simple_edge_t& o) const { return m_v1 == o.m_v1 && m_v2 == o.m_v2; }
};

// The keys are computed with unsigned wrap-around: indices near the int
// range would overflow a signed product, which C++ leaves undefined.
struct simple_edge_hash_t {
    constexpr std::size_t operator()(const simple_edge_t& e) const
    {
        return static_cast<std::size_t>(static_cast<uint32_t>(e.m_v1) * 2147483587u +
                                        static_cast<uint32_t>(e.m_v2));
    }
};

// Working copy of one triangle mesh on which the checks and repairs run: a
// copy of the positions, one vertex record per mesh vertex, one face record
// per mesh triangle (face i is mesh triangle i) and, once the topology is
// built, one edge record per distinct undirected edge.
//
// Records point into the position copy, so the object is never copied or
// moved while it holds records.
class RepairMesh {
public:
    // Returned by the lookups when nothing is found.
    static constexpr unsigned NOT_FOUND = 0xFFFFFFFFu;

    RepairMesh() = default;
    ~RepairMesh();
    RepairMesh(const RepairMesh&) = delete;
    RepairMesh& operator=(const RepairMesh&) = delete;

    // Builds the vertex and face records from the mesh, merging vertices of
    // vanished sides and removing degenerate and duplicate triangles, and
    // returns the number of faces removed for coinciding corners or as
    // duplicates. fixLines turns on the treatment of faces of near-zero area.
    // Expects an empty object. A corner index beyond the vertex list raises
    // std::out_of_range.
    int init(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines);
    void clear();
    // Empties the object as clear does, keeping the lists' storage for the
    // next init: binding another mesh of about the same size then asks the
    // system for no memory.
    void reset();
    // Gives the faces made since the binding (or since the last call) the
    // clean-up that init gives every face, so that a check sees the mesh as
    // a new binding of the written result would: a face of near-zero area
    // is merged, laid onto its line or collapsed, and faces left with
    // coinciding corners are removed. A face made on a vertex that this
    // moves is examined again. Only with fixLines as bound; returns the
    // number of faces removed.
    int cleanUpAddedFaces();

    // Rebuilds edges and adjacency from the live faces. A failure of a build
    // step is printed and then rethrown, so the caller learns of it; the
    // topology is then only partly built.
    void createTopology();
    // Brings a topology built by createTopology, from which faces have since
    // been removed (and nothing else changed: no face added, no corner or
    // position moved), to exactly what createTopology would build now: the
    // same edge ids, list orders and marks. `gone` names the faces removed
    // since that build (or the last call), whether or not deleteFace has
    // unlinked them yet. Unlike createTopology it counts no build (the
    // topology a check saw stays the one it built).
    //
    // createTopology itself, when since the last build faces were only
    // removed (either way) or appended (through addNewFace or as it links
    // them), brings the topology up to date in the same way, from what that
    // build kept, instead of pairing every side again; anything else (a
    // face back in use or with other corners, a vertex added) is built
    // afresh.
    void dropRemovedFaces(const std::vector<unsigned>& gone);
    // Whether createTopology may bring the topology up to date instead of
    // building it afresh; on by default (off: every build is a full one,
    // to compare the two).
    void setUpdatesBuilds(bool on) { m_updatesBuilds = on; }
    // Counts the builds of createTopology, so that a caller can tell that
    // the topology is still the one it saw built.
    unsigned long topologyBuilds() const { return m_topologyBuilds; }
    // The pairing of the live faces' sides that the last createTopology made
    // its edges from: one edge per pair of ends, sorted by the lower end,
    // then the higher. Valid until the next build or clear.
    const bvmesh::MeshEdges& builtPairing();
    // Per vertex, 1 where an update since the last call gave the vertex
    // other edges (the corners of the faces it removed or added), into
    // `changed`; false when a full build came between, after which any
    // vertex's edges may differ.
    bool changedVertexEdges(std::vector<unsigned char>& changed);
    // The corners that build read, three per face: a face's own for a live
    // face, the vertex count for a removed one.
    const std::vector<uint32_t>& builtCorners() const { return m_buildCorners; }
    void clearTopology();
    void createFace2FaceTopology();
    void createVertexToEdge();

    // A vertex joined by an edge to p1 and by an edge to p2, with the ids of
    // those two edges; NOT_FOUND (outputs untouched) when there is none.
    unsigned getCoAdjPntOfP1P2(unsigned p1, unsigned p2, unsigned& edge1, unsigned& edge2);

    void clearFaceVisitFlag();
    void clearEdgeVisitFlag();
    void clearVertexVisitFlag();

    // Marks the face removed and unlinks it from its edges, corners and
    // neighbours. An edge left without faces is marked removed and dropped
    // from the edge lists of both its ends.
    void deleteFace(unsigned faceId);
    // First id of the list whose edge joins a and b, or NOT_FOUND.
    unsigned getEdgeId(const Vertex::IdList& edgeIds, int a, int b);
    // Links a new face into the topology and appends a copy of it. The caller
    // has set corners, shell, normal, area, girth and box, and the id, which
    // is the current face count and is passed as faceId.
    void addNewFace(Face& face, int faceId);

    // A face is judged by its own corners, never by the size of the model
    // it belongs to: the long faces of a needle a micrometre thick are
    // sound faces. A face lies on a line when the corner opposite its
    // longest side is off that side by no more than `flatness` times its
    // distance to the nearer end of the side (both of its angles there are
    // all but zero), or by no more than `noiseUlps` units in the last place
    // of the corners' own coordinates: what single precision at that place
    // cannot tell from nothing. A side of such a face vanishes within that
    // noise, or when no longer than `flatness` times the longest side.
    struct DegenerateLimits {
        double flatness = 1e-6;
        float noiseUlps = 4.0f;
    };
    const DegenerateLimits& degenerateLimits() const { return m_degenerateLimits; }
    // The distance (mm) within which init welded the corners of open edges;
    // 0 when it welded none.
    double weldTolerance() const { return m_weldTolerance; }
    // Per vertex of the bound mesh the vertex init took it as: the faces of
    // the mesh as welded, before any repair.
    const std::vector<uint32_t>& weldedIds() const { return m_weldedIds; }
    // init merged, moved or removed something beyond the weld: the records
    // are not the bound faces as they are.
    bool initChanged() const { return m_initChanged; }
    // The faces init left marked removed, for whatever reason (counted as
    // it marks them, so that the caller need not read every record again).
    std::size_t removedAtInit() const { return m_removedAtInit; }
    // The edges of one face and of three or more of the faces as bound, as
    // the weld paired them; valid when no face was flagged removed and the
    // weld collapsed none.
    struct BoundEdges {
        std::size_t open = 0;
        std::size_t crowded = 0;
        // The faces' uses of the crowded edges, summed: no more faces than
        // that stand on one.
        std::size_t crowdedUses = 0;
        bool valid = false;
    };
    const BoundEdges& boundEdges() const { return m_boundEdges; }
    // While no face has been removed or added since the last build (or
    // update), every edge's faces are those it listed, in the same order,
    // in one compact list: edge e's are edgeFaces[edgeFirst[e]] ..
    // edgeFaces[edgeFirst[e + 1]]. False when they may have changed.
    bool edgeFacesAsBuilt() const { return m_edgeFacesAsBuilt && m_builtEdgeFirst.size() == m_edges.size() + 1; }
    const std::vector<uint32_t>& builtEdgeFirst() const { return m_builtEdgeFirst; }
    const std::vector<uint32_t>& builtEdgeFaces() const { return m_builtEdgeFaces; }
    // For a caller that links a face into the edge records itself.
    void noteEdgeFacesChanged() { m_edgeFacesAsBuilt = false; }
    // The weld's pairing is still held for the first build.
    bool holdsWeldPairing() const { return !m_weldPairing.edgeOf.empty(); }

    // Per-face flag sets of the bound mesh.
    std::vector<std::bitset<8>>& getfaceFlags();

    // Range-tested access.
    Vertex& vertex(unsigned id) { return m_vertices.at(id); }
    Edge& edge(unsigned id) { return m_edges.at(id); }
    Face& face(unsigned id) { return m_faces.at(id); }
    const bvmesh::Vector3& position(unsigned index) const { return m_positions.at(index); }

    // Key under which init finds duplicate faces: symmetric in the corners,
    // unsigned wrap-around, widened to 64 bits.
    static constexpr uint64_t sameFaceKey(int a, int b, int c)
    {
        const uint32_t x = static_cast<uint32_t>(a);
        const uint32_t y = static_cast<uint32_t>(b);
        const uint32_t z = static_cast<uint32_t>(c);
        return static_cast<uint64_t>(x * x + y * y + z * z + x * y + y * z + z * x + x + y + z);
    }

    std::shared_ptr<bvmesh::Mesh> m_mesh;
    std::vector<Vertex> m_vertices;
    std::vector<Face> m_faces;
    std::vector<Edge> m_edges;
    std::vector<bvmesh::Vector3> m_positions;  // mm

private:
    DegenerateLimits m_degenerateLimits;

    // The corners of the faces as the mesh core reads them, three per face,
    // a removed face naming the vertex one past the last (so that it takes
    // part in nothing); sets the ids of the live faces. A corner beyond the
    // vertex list raises std::out_of_range.
    // The list is kept between builds (m_buildCorners).
    const std::vector<uint32_t>& liveCorners();
    void createFaceVertexTopology(const std::vector<uint32_t>& corners);
    // A full build, and what it keeps for the updates; an update (false
    // when the faces changed otherwise than it takes, see dropRemovedFaces,
    // and then possibly with the records half changed: a full build follows).
    void buildTopology();
    void keepBuild();
    // `removedOnly`: the caller names the faces removed since, and nothing
    // else changed.
    bool updateTopology(const std::vector<unsigned>* removedOnly = nullptr);
    // Face i's neighbours across its sides, as a build lists them.
    void listFaceNeighbours(std::size_t i);
    // Also copies the ends of the edges into m_buildEdgeEnds, two per edge,
    // and notes a live face with a side that has no edge.
    void createFaceEdgeTopology(const std::vector<uint32_t>& corners);
    // Every vertex's edge list, reading the faces through faceSides.
    template <typename FaceSides>
    void listEdgesAtVertices(const FaceSides& faceSides);
    // The same lists, as a build gives them, from its edges' ends.
    void listEdgesAtVerticesById();
    std::vector<uint32_t> m_buildCorners;
    std::vector<uint32_t> m_buildEdgeEnds;
    // The pairing of the last build, the vertices' faces, the edge ids by
    // pairing order and a list of the mesh core's own: every build fills
    // them again, into the memory the last one left faulted in.
    bvmesh::MeshEdges m_buildPairing;
    bvmesh::VertexRings m_buildRings;
    std::vector<unsigned> m_buildEdgeIds;
    std::vector<uint32_t> m_buildScratch;
    std::vector<uint32_t> m_pairScratch;
    // The last build's (or update's) face and vertex counts and each edge's
    // faces by edge id, with m_buildCorners and m_buildEdgeEnds: what an
    // update starts from. Valid until the records are built otherwise.
    bool m_builtValid = false;
    bool m_edgeFacesAsBuilt = false;  // see edgeFacesAsBuilt
    bool m_updatesBuilds = true;
    bool m_pairingStale = false;  // m_buildPairing is an older build's
    // The vertices the updates since changedVertexEdges changed; all may
    // have when a full build came between.
    std::vector<unsigned char> m_edgesChangedAt;
    bool m_allEdgesChanged = true;
    std::size_t m_builtFaces = 0;
    std::size_t m_builtVertices = 0;
    std::vector<uint32_t> m_builtEdgeFirst;
    std::vector<uint32_t> m_builtEdgeFaces;
    std::vector<uint32_t> m_builtFirstSide;  // per edge id, the side (3 * face + k) that first names it
    // An update's lists, kept for the next one.
    std::vector<uint32_t> m_nextCorners;
    std::vector<uint32_t> m_nextEdgeEnds;
    std::vector<uint32_t> m_nextEdgeFirst;
    std::vector<uint32_t> m_nextEdgeFaces;
    std::vector<uint32_t> m_nextFirstSide;
    bvmesh::VertexRings m_nextRings;
    std::vector<unsigned> m_updateIds;
    std::vector<unsigned> m_updateSources;
    std::vector<unsigned char> m_updateCorner;
    std::vector<unsigned> m_updateChangedAt;
    std::vector<unsigned char> m_updateDropped;
    bool m_buildSideless = false;
    // The weld's pairing of the faces as bound, kept for the first build;
    // whether it may be brought up to the corners (true), and the faces
    // whose corners are not the paired ones into `changed`.
    bvmesh::MeshEdges m_weldPairing;
    bool takeWeldPairing(const std::vector<uint32_t>& corners, std::vector<uint32_t>& changed) const;
    BoundEdges m_boundEdges;

    // Edge records of the last build, kept between builds so that the next
    // build reuses their face lists instead of allocating new ones.
    std::vector<Edge> m_spareEdges;
    unsigned long m_topologyBuilds = 0;
    bool m_fixLines = false;
    std::size_t m_cleanedFaces = 0;  // faces below this index had the clean-up
    double m_weldTolerance = 0.0;
    std::vector<uint32_t> m_weldedIds;
    bool m_initChanged = false;
    std::size_t m_removedAtInit = 0;
};

}  // namespace bvrepair
