#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"
#include "bvrepair/Face.h"
#include "bvrepair/RepairMesh.h"

namespace bvrepair {

// One vertex of a hole loop, as the fill walks it.
struct _s_holeEdge {
    int wave = 0;        // 0 for the hole's own vertices, parent's wave + 1 for a created one
    int vertex = -1;     // vertex id, equal to its position index
    int edge = -1;       // boundary edge from this vertex to its loop neighbour
    int face = -1;       // existing face on that edge
    float angle = 0.0f;  // radians between the directions to the two loop neighbours
    int linkedVertex = -1;
    bvmesh::Vector3 normal;
    bvmesh::Vector3 laplacian;  // unit direction to the centroid of the edge neighbours
    bool convex = false;
    bool skip = false;  // tried as front point and rejected since the loop last changed
};

// One cell of the weight table of the minimum-weight triangulation.
struct weightDihedralArea_t {
    float dihedral = 0.0f;  // largest dihedral angle (rad); 180 marks no valid triangulation
    float area = 0.0f;      // mm^2; the largest float marks no valid triangulation
    float aspect = 0.0f;    // smallest 1 - shortest/longest side met
};

// Closes open holes of a repair mesh by adding triangles and, for the
// advancing front, new vertices. Built for one fill and destroyed after it;
// what it adds to the repair mesh stays.
class FillHole {
public:
    using HoleLoop = std::vector<_s_holeEdge>;
    using Triangle = std::array<int, 3>;  // vertex ids, wound as the face is made

    // Takes every hole of type 1 whose boundary edges each have exactly one
    // live face of the hole's shell; other holes stay open.
    FillHole(RepairMesh& mesh, const std::vector<bvmesh::hole_t>& holes);

    // Fills the accepted holes by mode and smooths created vertices in mode 1
    // when refine is set. Returns the number of loops closed.
    int fillAllHole(bvmesh::HOLEFIX_MOD mode, bool refine);
    int triangulateHoles(bvmesh::HOLEFIX_MOD mode);

    // Replaces the created faces that the clean-up at binding would remove
    // (needles across a slit) by splitting their neighbours.
    void collapseNeedles();

    // Minimum-weight triangulation (largest dihedral angle first, then area).
    bool fillHoleMinArea(HoleLoop& loop, int shellId);
    // The faces fillHoleMinArea adds, in order, worked out without changing
    // the mesh; true when the Delaunay faces held no triangulation and the
    // full search ran.
    bool planMinArea(const HoleLoop& loop, std::vector<Triangle>& faces);
    // The small-hole mode's pass: every loop of up to 99 vertices by the
    // minimum-weight triangulation, loops that share no vertex side by side.
    int fillSmallLoops();
    // The same weight over the faces of the loop's Delaunay triangulation;
    // false, with nothing added, when it yields no triangulation that the
    // full search would accept.
    bool fillHoleDelaunaySearch(const HoleLoop& loop, const std::vector<int>& apex, int shellId);
    bool planDelaunaySearch(const HoleLoop& loop, const std::vector<int>& apex, std::vector<Triangle>& faces);
    // Advancing front; false when the front stopped before the loop closed.
    bool fillHoleAFM(HoleLoop& loop, int shellId);
    // Moves the vertices this fill created towards the length-weighted
    // centroid of their neighbours, in five passes.
    void refineNewAddFace();
    void adjustVertPos(int vertex, float keep);

    // A new face on three vertex ids; returns its id.
    int addNewFace(int a, int b, int c, int shellId);
    // The segment A-B meets a face of the list that does not have the vertex as a corner.
    bool isAddPntInsectFaces(int vertex, const bvmesh::Vector3& a, const bvmesh::Vector3& b,
                             const std::vector<int>& faces);

    // --- Minimum-weight triangulation ---------------------------------------
    void minAreaAndDihedral(const HoleLoop& loop, std::vector<weightDihedralArea_t>& cells,
                            std::vector<int>& splits);
    // Weight of the candidate triangle (i, m, k); boundaryApex[j] is the third
    // corner of the existing face on the boundary edge j -> j+1.
    weightDihedralArea_t calWeight(const HoleLoop& loop, int i, int m, int k, const std::vector<int>& splits,
                                   const std::vector<int>& boundaryApex);
    // The same for a face that may be chosen (splits on both inner sides,
    // acceptableFillFace): its dihedral angle, area and aspect.
    weightDihedralArea_t shapeWeight(const HoleLoop& loop, int i, int m, int k, const std::vector<int>& splits,
                                     const std::vector<int>& boundaryApex) const;
    void trianleHoleMinArea(const HoleLoop& loop, const std::vector<int>& splits, int a, int c, int shellId);
    void planTriangulation(const HoleLoop& loop, const std::vector<int>& splits, int a, int c,
                           std::vector<Triangle>& faces) const;
    // Third corner of the existing face on each boundary edge j -> j+1 (-1: none).
    std::vector<int> boundaryApexes(const HoleLoop& loop) const;
    void loadLoopPositions(const HoleLoop& loop);
    // Whether the full search could choose the face (i, m, k): not all of
    // its sides exist, no other loop vertex lies in it, binding keeps it.
    bool acceptableFillFace(const HoleLoop& loop, int i, int m, int k) const;
    // The same, trying first the loop vertex last found in a face.
    bool acceptableFillFace(const HoleLoop& loop, int i, int m, int k, int& witness) const;
    // The loop vertices i, m, k are joined by mesh edges all round already.
    bool sidesAllExist(const HoleLoop& loop, int i, int m, int k) const;
    bool holdsLoopVertex(const bvmesh::Vector3& pi, const bvmesh::Vector3& pm, const bvmesh::Vector3& pk, int i,
                         int m, int k, int& lastHeld) const;
    // One face of a span as the search weighs it: its dihedral angle and
    // area (or bounds of them from below, until weighed) and its middle.
    struct SpanCandidate {
        float dihedral;
        float area;
        float aspect;
        int middle;
        bool weighed;
    };
    // The best face over loop positions i and k (its weight into the cell,
    // its middle into the split; -1 when no face may be chosen).
    void weighCell(const HoleLoop& loop, int i, int k, bool bounded, const std::vector<int>& boundaryApex,
                   std::vector<weightDihedralArea_t>& cells, std::vector<int>& splits,
                   std::vector<SpanCandidate>& candidates, int& witness) const;
    static float getDihedralAngle(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                                  const bvmesh::Vector3& d);

    // --- Advancing front -------------------------------------------------------
    int getAdvanceFrontPnt(HoleLoop& loop);
    float calAdjAngle(const HoleLoop& loop, std::size_t i) const;
    bvmesh::Vector3 getLapacianCoord(int vertex) const;
    bool calHolePntConvex(const HoleLoop& loop, std::size_t i) const;
    bvmesh::Vector3 calVertexNormalAngleAverage(const HoleLoop& loop, std::size_t i) const;
    void initHolePntAngleNormal(HoleLoop& loop, std::size_t i);
    // Convex mark, interior angle, Laplacian direction and normal of one record.
    void refreshRecord(HoleLoop& loop, std::size_t i);
    bool isProjectInvalid(const HoleLoop& loop, int c, int p, int s, const bvmesh::Vector3& P,
                          const bvmesh::Vector3& N) const;
    bvmesh::Vector3 genNewPnt1(const HoleLoop& loop, std::size_t c) const;
    bvmesh::Vector3 genInsertPnt(const HoleLoop& loop, std::size_t c) const { return genNewPnt1(loop, c); }
    void insert2face(HoleLoop& loop, std::size_t c, const bvmesh::Vector3& q, int shellId);
    void updateHoleList(HoleLoop& loop, std::size_t c, const _s_holeEdge* replacement);

    // Position of a vertex by id (a copy: the position list may grow).
    bvmesh::Vector3 pos(int vertex) const;

    RepairMesh& m_mesh;
    std::vector<HoleLoop> m_loops;
    std::vector<int> m_loopShells;
    std::vector<Face> m_addFaces;          // copies of the faces this fill created
    std::size_t m_positionCount = 0;       // positions at or above this index were created here
    std::vector<std::size_t> m_frontQueue;  // positions in the current loop, sorted by angle
    std::size_t m_frontRead = 0;
    bvmesh::Vector3 m_frontNormal;  // unit normal of the loop being filled by the advancing front
    int m_openLoops = 0;  // loops the fill had to leave open
    int m_fullSearches = 0;  // loops the Delaunay search left to the full search
    // Most vertices the advancing front may create for one loop before it
    // gives up and leaves the hole open; 0 means 2 n^2 + 100 for a loop of n.
    std::size_t m_newVertexLimit = 0;
    // The positions of the loop the minimum-weight triangulation is
    // filling, in loop order: its weights read each of them for every
    // candidate triangle.
    std::vector<bvmesh::Vector3> m_loopPositions;
    // (coordinate, position in the loop), ascending, for each axis.
    std::vector<std::pair<float, int>> m_loopByAxis[3];
    // The loop vertex last found in a face tried (-1: none yet).
    mutable int m_lastHeld = -1;
};

}  // namespace bvrepair
