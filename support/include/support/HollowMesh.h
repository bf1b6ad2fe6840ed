#pragma once

// Assembly of the interior shell mesh: the interiors of successive layers
// become terraces of flat triangles (MakePlaneTri) and vertical walls that
// share the vertices where they meet. The mesh is in mm, in the coordinates
// of the slices (placement already applied); layer k lies at k × step.

#include <clipper.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"
#include "support/Hollow.h"

namespace support {

class HollowMesh {
public:
    struct VertexHash {
        size_t operator()(const bvmesh::Vector3& v) const;
    };

    HollowMesh();

    void setCallback(ProgressCallback callback, void* user, float start, float end);
    void makeInteriorShell(HollowData& data, bvmesh::Mesh& mesh, const HollowParam& param);

    void initVals(const HollowParam& param);
    void makeShellMesh(HollowData& data, bvmesh::Mesh& mesh);
    bool makePlaneMesh(HollowLayer& lower, HollowLayer& upper, float z);
    // Whether the lower layer's cavity reaches farther than limit (units)
    // beyond the upper one's anywhere.
    static bool narrowsBeyond(const HollowLayer& lower, const HollowLayer& upper, int64_t limit);
    void makeSideMesh(HollowLayer& layer, float zTop, float zBottom);
    static std::vector<HollowPointInfo> getSidePoints(const std::vector<HollowPointInfo>& points,
                                                      const ClipperLib::Path& contour, size_t prevIndex,
                                                      size_t index);
    void makeSideUnitMesh(const std::vector<HollowPointInfo>& upperPoints,
                          const std::vector<HollowPointInfo>& lowerPoints, float zTop, float zBottom);
    void dumpMesh(bvmesh::Mesh& mesh);
    void processIndexs(bvmesh::Mesh& mesh);

    int64_t m_step = 0;
    int64_t m_minPlaneArea = 0;
    int64_t m_lagLimit = 1;  // how far (units) a wall may run on past a narrowing
    std::vector<bvmesh::Vector3> m_vertices;
    std::vector<int32_t> m_planeTris;
    std::vector<int32_t> m_sideTris;
    std::vector<int32_t> m_meshPlaneTris;
    std::vector<int32_t> m_meshSideTris;
    std::unordered_map<bvmesh::Vector3, int32_t, VertexHash> m_vertexMap;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    float m_progressStart = 0.0f;
    float m_progressSpan = 0.0f;
    MakeInterior m_interior;
};

// Extra wall points: the vertices of the other layer's interior contours
// that lie on this layer's contour edges.
class InsertPolyPoints {
public:
    InsertPolyPoints() = delete;

    static void insertNewPoints(HollowLayer& layer, bool isUpper, const HollowLayer& other);
    static std::vector<ClipperLib::IntPoint> getNewPoints(const HollowLayer& layer, const HollowLayer& other);
    static void insertEdgePoints(const std::vector<ClipperLib::IntPoint>& newPoints, const ClipperLib::IntPoint& a,
                                 const ClipperLib::IntPoint& b, std::vector<HollowPointInfo>& list, int edgeIndex);
    static double segmentDistPoint2(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                                    const ClipperLib::IntPoint& q, double& t);
};

} // namespace support
