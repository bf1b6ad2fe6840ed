#pragma once

// Contact points found on triangle meshes: overhang vertices (downward tips),
// overhang edges (downward ridges) and points spread over the overhang face
// regions. Positions are mm after the model's placement; produced points are
// in the library's units (0.0001 mm in x and y, layer index in z).

#include <clipper.hpp>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "support/SupportData.h"

namespace support {

// One entry of a sample grid: a candidate point, the face (or vertex) it
// belongs to, and the removal mark.
struct SamplePtInfo {
    bvmesh::Vector3 pt;
    int32_t index = -1;
    bool visited = false;
};

// A half-edge of a face region's border, running in its face's winding.
struct HEdge {
    int32_t from = -1;
    int32_t to = -1;
    int32_t face = -1;
    bool flipped = false;
};

// An overhang edge between two non-overhanging faces, from < to.
struct TEdge {
    int32_t from = -1;
    int32_t to = -1;
};

// Hash of a grid cell key: ((89·31 + X)·31 + Y) in wrapping 32-bit arithmetic.
struct IntPointHash {
    std::size_t operator()(const ClipperLib::IntPoint& p) const;
};

// Candidates keyed by their 0.4 mm cell; any number share a cell.
using SampleGrid = std::unordered_multimap<ClipperLib::IntPoint, SamplePtInfo, IntPointHash>;

// One list of indices per vertex, all stored back to back: list v is
// items[start[v]] up to items[start[v + 1]]. A mesh of a million faces would
// otherwise hold millions of small heap blocks, whose making and freeing
// cost more than the analysis that reads them.
struct IndexLists {
    struct Range {
        const int32_t* first = nullptr;
        const int32_t* last = nullptr;
        const int32_t* begin() const { return first; }
        const int32_t* end() const { return last; }
        std::size_t size() const { return static_cast<std::size_t>(last - first); }
        bool empty() const { return first == last; }
    };
    std::vector<int32_t> start;
    std::vector<int32_t> items;

    // Number of lists.
    std::size_t size() const { return start.empty() ? 0 : start.size() - 1; }
    Range operator[](std::size_t v) const
    {
        const int32_t* base = items.data();
        return {base + start[v], base + start[v + 1]};
    }
};

// The faces of one connected overhang region, ascending.
using FaceRegion = std::set<int32_t>;

// The analysis mesh of one model: the placed geometry, its adjacency and the
// overhangs found on it. Members are public so that each step can be run and
// inspected on its own.
class TMesh {
public:
    TMesh(const std::vector<bvmesh::Vector3>& vertices, const std::vector<uint32_t>& faces,
          const std::vector<bvmesh::Vector3>& faceNormals, const bvmesh::Matrix4& matrix, const int& modelIndex,
          const SupportParam& param);

    void setProgressCallback(ProgressCallback cb, void* user, int start, int end);

    // The whole analysis; appends paths, never removes any.
    void sample(std::vector<SupportPath>& paths);

    static bvmesh::Matrix3 getNormalMatrix(const bvmesh::Matrix4& m);

    void buildTopology();
    void buildVF();
    void sortFaceAroundV();
    void buildFF();
    // buildFF's two ways to the same neighbours (see there).
    void neighboursByFans();
    void neighboursByPairing();
    // The number of distinct other vertices of the faces around vertex v.
    int32_t ringSize(int32_t v) const;

    void findOverhang();
    void connectEdges(const std::vector<TEdge>& edges);
    void connectEdgesFromV(std::map<int, std::vector<const TEdge*>>& vertexEdges, const std::vector<int>& branches);
    void connectEdgesLeft(std::map<int, std::vector<const TEdge*>>& vertexEdges);
    void filterOverhangVertices();

    void addOverhangVertices(std::vector<SupportPath>& paths);
    void sampleOverhangEdges(std::vector<SupportPath>& paths);
    static void samplePolyline(const std::vector<bvmesh::Vector3>& points, float spacing,
                               std::vector<bvmesh::Vector3>& out);

    ClipperLib::IntPoint toGridPt(const bvmesh::Vector3& p) const;
    std::vector<ClipperLib::IntPoint> gridPtsNear(const bvmesh::Vector3& p, float r) const;
    // Removes the samples setVisited (or the low vertices' pass) marked
    // since the last call: the pick loop runs once per pick, and scanning
    // every sample each time made it quadratic.
    void removeNewlyVisited();
    void removePtsNearLocalMinimal();

    int neighborFace(const HEdge& e) const;
    int thirdV(int f, int a, int b) const;
    float p2LineMinDist2(int p, int a, int b) const;
    float areaOfFace(int f) const;
    static float squaredDistInXYPlane(const bvmesh::Vector3& a, const bvmesh::Vector3& b);
    static float sideOnXY(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& d);
    static bvmesh::Vector3 intersectXY(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& p,
                                       const bvmesh::Vector3& d);
    bool zOfFace(bvmesh::Vector3& p, int f) const;
    float volume() const;

    // Face regions (TMeshRegions.cpp).
    void sampleOverhangFaces(std::vector<SupportPath>& paths);
    void splitFaceRegions(std::vector<FaceRegion>& regions) const;
    // The bar's value at the end of each region, the span shared by the
    // regions' weights.
    static void calcProgress(const std::vector<double>& weights, int start, int span, std::vector<int>& out);
    void removeSupportedFace(FaceRegion& region) const;
    void removeSlenderRegion(FaceRegion& region) const;
    void sampleFaceRegion(const FaceRegion& region);
    // Adds contacts where overhang patches of at least 0.5 mm² (faces
    // gathered by nearness, not by shared corners) still lie farther than
    // the spacing from every contact of this model (those from index first
    // on). The region picks leave gaps: faces they take for held by a wall
    // beside them, on a rough surface often no wall.
    void coverMissedOverhangs(std::vector<SupportPath>& paths, std::size_t first);
    void findBorderEdges(const FaceRegion& region, std::vector<HEdge>& out) const;
    static float p2LineMinDist2(const bvmesh::Vector3& p, const bvmesh::Vector3& a, const bvmesh::Vector3& b);

    // Point selection on a region (TMeshSelect.cpp).
    void selectSamplePtDirectly(const FaceRegion& region, std::vector<SupportPath>& paths);
    void getVisinity2D(const bvmesh::Vector3& pos, std::vector<SamplePtInfo*>& out, SampleGrid* grid = nullptr);
    void sampleDirectly(const bvmesh::Vector3& pos, std::vector<SamplePtInfo*>& out);
    void setVisited(const SamplePtInfo& s, std::vector<SamplePtInfo*>& ring, bool collectRing);
    void addSampleToSupport(const std::vector<SamplePtInfo*>& chosen, std::vector<SupportPath>& paths) const;
    // Moves a pick that lies nearer than the nudge distance to the border
    // inward, across the overhang surface (at most two passes).
    void nudgeFromBorder(SamplePtInfo& q, const std::vector<HEdge>& border, float g) const;

    int32_t m_vertexCount = 0;
    int32_t m_faceCount = 0;
    std::vector<bvmesh::Vector3> m_vertices;
    std::vector<bvmesh::Vector3> m_faceNormals;
    std::vector<uint32_t> m_faces;
    std::vector<int32_t> m_overhangFaces;
    std::vector<std::vector<int32_t>> m_overhangPolylines;
    std::vector<int32_t> m_overhangVertices;
    const SupportParam* m_param = nullptr;
    const int* m_modelIndex = nullptr;
    // The faces around each vertex; in turn around it where they close a fan.
    IndexLists m_vertexFaces;
    // Each vertex's ring size, counted once with the lists: the faces ask
    // for it corner by corner, and a vertex shared by tens of thousands of
    // faces would otherwise count its ring that many times.
    std::vector<int32_t> m_ringSizes;
    // Per face and edge k (vertex k to k + 1): the face across it, or -1.
    std::vector<std::array<int32_t, 3>> m_faceNeighbors;
    float m_overhangLimit = 0.0f;
    SampleGrid m_samples;
    std::vector<SampleGrid::iterator> m_newlyVisited;
    float m_gridOrigin[2] = {0.0f, 0.0f};
    float m_minZ = 0.0f;
    float m_gridCell = 0.4f;
    float m_samplePitch = 0.2f;
    float m_samplePitch2 = 0.2f * 0.2f;
    float m_bandHeight = 0.0f;
    float m_spacing = 0.0f;
    float m_spacing2 = 0.0f;
    float m_ringRadius = 0.0f;
    float m_ringRadius2 = 0.0f;
    float m_supportedDist = 0.0f;
    float m_supportedDist2 = 0.0f;
    float m_vertexDist = 2.0f;
    float m_vertexDist2 = 4.0f;
    float m_groupDist = 0.20000002f;
    float m_bottomLimit = 0.0f;
    int32_t m_progressStart = 0;
    int32_t m_progressSpan = 0;
    ProgressCallback m_progressCb = nullptr;
    void* m_progressUser = nullptr;

private:
    // The last value told: the fixed first step ("one above the start") can
    // lie above the early fractions of a narrow range, and a bar never
    // goes back.
    mutable int m_lastReported = INT_MIN;
    // Where the bar stood when the region being sampled began and where it
    // stands once it is done: a large region's steps tell their way there
    // as they go.
    int m_regionStart = 0;
    int m_regionDone = 0;
    // The region's shares of its range on the bar: the filter for faces a
    // wall holds, then the candidates (the picks take the rest), and the
    // candidates the region's area is expected to give.
    double m_filterShare = 0.3;
    double m_candidateShare = 0.2;
    double m_expectedCandidates = 0.0;
    void report(double percent) const;
    // The bar at `fraction` of the way through the current region.
    void reportInRegion(double fraction) const;
    SupportPath makePath(const bvmesh::Vector3& p, const bvmesh::Vector3& normal) const;
};

// Driver: analyses every mesh model in turn and appends its contact points.
class SupportPt {
public:
    SupportPt(const std::vector<MeshInfoAABB>& meshModels, const SupportParam& param,
              std::vector<SupportPath>& paths);

    void setProgressCallback(ProgressCallback cb, void* user, int start, int end);
    void generate();
    void calcProgressRange(std::vector<int>& bounds) const;

private:
    const std::vector<MeshInfoAABB>* m_meshModels;
    const SupportParam* m_param;
    std::vector<SupportPath>* m_paths;
    int32_t m_progressStart = 0;
    int32_t m_progressSpan = 0;
    ProgressCallback m_progressCb = nullptr;
    void* m_progressUser = nullptr;
};

} // namespace support
