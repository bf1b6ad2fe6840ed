#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bvmesh/Matrix3.h"
#include "bvmesh/MeshHole.h"
#include "bvmesh/MeshTopology.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// Raised by the strict lookups of the detection stages when a key is missing:
// a directed edge without its opposite (faces not consistently oriented), a
// vertex without sharp or border lines. It ends detection with a failed
// result that leaves the mesh untouched; every other error only cuts the
// remaining stages short.
class MeshHoleKeyError : public std::out_of_range {
public:
    explicit MeshHoleKeyError(const std::string& what) : std::out_of_range(what) {}
};

struct MeshHoleEdgeHash {
    std::size_t operator()(const MeshHole::Edge& e) const
    {
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(e.from)) << 32) |
                             static_cast<uint32_t>(e.to);
        return std::hash<uint64_t>()(key * 0x9E3779B97F4A7C15ull);
    }
};

// For every directed face edge, the face that runs along it; when several
// faces run along the same directed edge, the one with the highest id. Read
// off the mesh core's pairing: a lookup by a face's own edge is one step, one
// by two vertices a binary search among the edges of the lower one, however
// many faces meet at it (the tip of a finely cut cone).
class MeshHoleEdgeTable {
public:
    void build(const std::vector<uint32_t>& indices, int faceCount, int vertexCount);
    bool find(int from, int to, int& face) const;
    // The face across half-edge h (corner k to corner k + 1 of face h / 3):
    // the highest one running along it the other way, or -1.
    int across(uint32_t h) const;
    const MeshEdges& edges() const { return m_edges; }

private:
    // The face with the highest id among those running along edge e from
    // `from`, or -1.
    int lastFrom(uint32_t e, uint32_t from) const;

    MeshEdges m_edges;
    std::vector<uint32_t> m_firstEdge; // per vertex, its first edge as the lower end; one past the end last
};

// The working state of one hole detection and its stages, run in a fixed
// order by findHoles over the members below:
//   sharp-edge lines      calcLines, face normals, calcPtToLineMap
//   links and loops       findLinks                  -> m_loops, m_arcs
//   loop axes and faces   findAxises, findHoleFaces  -> m_loopAxes, m_loopHoleFaces, m_loopAxisDir
//   link axes and faces   processLinks               -> m_linkAxes, m_linkHoleFaces, m_linkAxisDir
//   border filling        findBorders ... fillHole_impl (adds to m_linkHoleFaces)
// and finally the choice of the main direction. Units are those of the mesh
// (mm); angle thresholds are cosines. Everything is public so that single
// stages can be exercised on their own.
class MeshHoleDetector {
public:
    using Line = MeshHole::Line;
    using Edge = MeshHole::Edge;
    using Axis = MeshHole::Axis;
    using Cylinder = MeshHole::Cylinder;
    using EdgeMap = std::unordered_map<Edge, int, MeshHoleEdgeHash>;
    using PointLines = std::map<int, std::vector<int>>;

    MeshHoleDetector(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                     std::set<int>& holeFaces, Vector3& holeDir);

    // The whole pipeline; see MeshHole::findHoles. May throw only for
    // failures outside the guarded stages (allocation); MeshHole catches them.
    bool findHoles();

    // --- sharp-edge lines -------------------------------------------------
    bool calcLines();
    Vector3 getFaceNormal(int face) const;
    void calcFaceNormals();
    void calcPtToLineMap();

    // --- links and loops --------------------------------------------------
    void findLinks();
    void findLinks_impl(std::vector<std::vector<int>>& links);
    static void removeDuplicateLinks(std::vector<std::vector<int>>& links);
    static bool isSameLink(const std::vector<int>& a, const std::vector<int>& b);
    void connectLinks(std::vector<std::vector<int>>& links, float minScore) const;
    void omitLeft1DegreeLink();
    void findLoops();
    void splitArcs(const std::vector<int>& chain, std::vector<std::vector<int>>& arcs, size_t minLen) const;

    // --- link axes --------------------------------------------------------
    // Each arc in turn: rim plane and circle, the look along the rim, a
    // second axis estimate, chain extension, the wall's cylinder with the
    // boss test, the mouth area as the axis weight, and the wall growth.
    void processLinks();
    struct RimFit {
        Vector3 planeNormal;     // least-squares normal of the rim's plane
        float radius = 0.0f;     // of the circle in that plane
        float deviation = 0.0f;
        Vector3 centre;          // of the circle, in mesh coordinates
        int acrossFace = -1;     // across the rim's first edge from the face ahead, as traced
    };
    // Flat regions around mouths, found once per region.
    struct MouthRegions {
        std::vector<int> regionOf;  // per face, or -1
        std::vector<std::vector<int>> faces;
    };
    // True when a face on either side of the rim looks away from the axis
    // through `centre` along `planeNormal`: the rim of a boss.
    bool rimLooksAwayFromAxis(const std::vector<int>& arc, const Vector3& centre, const Vector3& planeNormal) const;
    // The axis as the outside faces along the rim give it, pointing out of
    // the hole.
    Vector3 axisFromRimFaces(const std::vector<int>& arc, bool closed) const;
    // An open arc continued along sharp edges until it closes or ends.
    std::vector<int> extendChain(const std::vector<int>& arc) const;
    void sideFaces(const std::vector<int>& chain, std::set<int>& forward, std::set<int>& backward) const;
    // The forward faces must form a cylinder whose face ahead of the rim
    // does not look away from it (a boss). Gives the hole's direction and
    // radius; may replace the side faces by those of the arc alone.
    bool checkWallCylinder(const std::vector<int>& arc, bool closed, const RimFit& rim, int aheadFace,
                           const Vector3& estimate, int arcIndex, std::set<int>& forward, std::set<int>& backward,
                           Vector3& dir, float& radius) const;
    // Projected area of the flat face around the mouth, or 0 when the
    // mouth is not flat.
    float mouthArea(const std::vector<int>& arc, MouthRegions& regions) const;
    // The wall grown ring by ring from the rim across the hole.
    std::set<int> growWall(const std::set<int>& forward, const std::set<int>& backward, const Vector3& point,
                           const Vector3& dir) const;
    void findNextV(int a, int b, int* out, int& count) const;
    bool isOutCylinderFace(const Vector3& point, const Vector3& dir, int face, float threshold) const;
    void calcLinkAxisAveDir();

    // --- loop axes and loop hole faces ------------------------------------
    void processLoops();
    void findAxises();
    void addLoopAxis(const Matrix3& toFlat, const Vector3& c1, const Vector3& c2, float radius,
                     const std::vector<Vector3>& loopPoints, size_t loop);
    void removeDuplicateAxis();
    void calcLoopAxisAveDir();
    void findHoleFaces();
    void extendFaces(const Axis& axis, std::set<int> blocked, std::set<int> frontier, std::set<int>& grown) const;
    void selectFaceByContinuity(const int& seed, std::set<int>& selected, float cosine) const;
    // The two growths on face lists: the faces reached (seeds and faces
    // known before not included) are appended to `reached`.
    void growAlongAxis(const Axis& axis, const std::vector<int>& blocked, const std::vector<int>& seeds,
                       const std::vector<int>& known, std::vector<int>& reached) const;
    void growByContinuity(int seed, float cosine, const std::vector<int>& known, std::vector<int>& reached) const;
    // Growth by frontiers shared by both: each pass takes the neighbours of
    // the frontier that accept(frontierFace, neighbour) admits; `blocked`
    // faces are kept out of the first pass only. A face is taken once: fronts
    // that come round a hole in the surface stop at faces already taken
    // instead of sweeping over them again.
    template <class Accept>
    void floodFaces(std::vector<int> frontier, const std::vector<int>& known, const std::vector<int>& blocked,
                    Accept accept, std::vector<int>& reached) const;

    // --- border loops and hole filling ------------------------------------
    void fillHole();
    void findBorders(const std::set<int>& faces);
    void prepareMap();
    bool remove2MoreDegreeV();
    void findBorderLoop();
    void fillHole_impl();
    void addLine(int a, int b, int face);
    void eraseVLine(int v, int w);
    int anotherV(int v, int line) const;
    Vector3 boundingBoxSize(const std::set<int>& faces) const;
    // Size of the box around a loop's vertices.
    Vector3 loopSize(const std::vector<int>& loop) const;

    // --- fits and geometric tests -----------------------------------------
    static bool fitPlane(const std::vector<Vector3>& points, Vector3& normal);
    static bool fitCircle(const std::vector<Vector3>& points, Vector3& centre, float& radius, float& deviation,
                          float& arcRatio);
    void mapToSubMesh(const std::set<int>& faces, std::vector<Vector3>& subVertices,
                      std::vector<uint32_t>& subIndices) const;
    // The same for faces given in ascending order without repeats.
    void mapToSubMesh(const std::vector<int>& faces, std::vector<Vector3>& subVertices,
                      std::vector<uint32_t>& subIndices) const;
    static float calcProjectAreas(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                                  const Vector3& dir);
    float getProjectArea(const std::set<int>& faces, const Vector3& dir) const;
    float getProjectArea(const std::vector<int>& sortedFaces, const Vector3& dir) const;
    static void calcMinProjectionDir(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                                     Vector3& dir);
    // False ("no fit") for no vertices or when the circle fit across the
    // axis is singular; the cylinder then has radius 0 and an infinite
    // deviation.
    static bool fitMeshByCylinder(const std::vector<Vector3>& vertices, const std::vector<uint32_t>& indices,
                                  Cylinder& cylinder);
    bool fitSubMeshByCylinder(const std::set<int>& faces, Cylinder& cylinder) const;
    static Vector3 projectToRay(const Vector3& origin, const Vector3& dir, const Vector3& point);
    int getThirdV(int face, int a, int b) const;
    static bool isLineIntersectWithTriangle(const Vector3& origin, const Vector3& dir, const Vector3& c0,
                                            const Vector3& c1, const Vector3& c2, Vector3& hit);
    bool getIntersectWithLine(const Vector3& origin, const Vector3& dir, Vector3& hit) const;
    bool isHoleAxis(const Vector3& point, const Vector3& dir, const std::vector<int>& vertexIds) const;
    bool isLoopAroundAxis(const std::vector<int>& vertexIds, const Vector3& point, const Vector3& dir) const;
    static float lineDistanceSquared(const Vector3& p1, const Vector3& d1, const Vector3& p2, const Vector3& d2);

    // --- helpers ----------------------------------------------------------
    const Vector3& pos(int vertex) const { return m_vertices[static_cast<size_t>(vertex)]; }
    int corner(int face, int k) const { return static_cast<int>(m_indices[3 * static_cast<size_t>(face) + k]); }
    const Vector3& normal(int face) const { return m_faceNormals[static_cast<size_t>(face)]; }
    // The face across the edge from corner k to corner k + 1 of `face` (the
    // one that runs along the reversed edge), or -1.
    int neighbour(int face, int k) const { return m_faceNeighbours[3 * static_cast<size_t>(face) + k]; }
    // The face that runs along from -> to; strict: throws MeshHoleKeyError.
    int edgeFace(int from, int to) const;
    // The same as a plain search.
    bool findEdgeFace(int from, int to, int& face) const;
    // The other end of sharp line `line` seen from v.
    int otherEnd(int line, int v) const;
    static std::vector<int>& strictAt(PointLines& map, int vertex, const char* what);
    static const std::vector<int>& strictAt(const PointLines& map, int vertex, const char* what);
    // Unit radial direction of q about the axis (point, dir).
    static Vector3 radialDir(const Vector3& q, const Vector3& point, const Vector3& dir);
    // Sums of unit axis directions shorter than this are cancellations, not
    // directions: float noise left over from opposite axes must not decide
    // which way a model is turned.
    static constexpr float kCancelledSum = 1e-3f;
    static void normaliseAxisSum(Vector3& sum);
    static bool isZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

    // --- state --------------------------------------------------------------
    const std::vector<Vector3>& m_vertices;
    const std::vector<uint32_t>& m_indices;
    std::set<int>& m_holeFaces;
    Vector3& m_holeDir;
    int m_vertexCount;
    int m_faceCount;
    std::vector<Vector3> m_faceNormals;
    std::vector<Line> m_lines;
    MeshHoleEdgeTable m_edgeFaces;
    std::vector<int> m_faceNeighbours;  // three per face, from m_edgeFaces; filled by calcLines
    // Scratch marks of floodFaces: a face is marked when its entry equals
    // the stamp of the running growth, so nothing needs clearing between
    // growths.
    mutable std::vector<uint32_t> m_faceStamp;
    mutable uint32_t m_stamp = 0;
    PointLines m_allPtLines;
    PointLines m_ptLines;
    std::vector<std::vector<int>> m_arcs;
    std::vector<std::vector<int>> m_loops;
    std::vector<Axis> m_linkAxes;
    std::vector<Axis> m_loopAxes;
    Vector3 m_linkAxisDir;
    Vector3 m_loopAxisDir;
    std::set<int> m_linkHoleFaces;
    // Complete while it holds at most a fifth of the faces; beyond that only
    // its size counts and growing stops (see findHoleFaces).
    std::set<int> m_loopHoleFaces;
    std::vector<std::vector<Vector3>> m_loopAxisPoints;
    std::vector<int> m_loopAxisLoops;
    std::vector<Line> m_borderLines;
    EdgeMap m_borderEdges;
    PointLines m_borderPtLines;
    std::vector<std::vector<int>> m_borderLoops;
};

}  // namespace bvmesh
