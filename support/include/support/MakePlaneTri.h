#pragma once

// Flat triangles between two successive hollowing layers: the area inside
// exactly one of the two layers' interiors, triangulated with the non-zero
// rule (the upper contours fed reversed cancel the overlap). Vertices the
// tessellator creates on contour edges are reported to the walls meeting
// there. Vertex lists are flat doubles (x, y, z), units of 0.0001 mm;
// triangle lists are flat vertex indices.

#include <clipper.hpp>

#include <cstdint>
#include <set>
#include <vector>

#include "bvmesh/GluPoly2Tri.h"
#include "support/Hollow.h"

namespace support {

class MakePlaneTri {
public:
    struct src_vex_t {
        const ClipperLib::Path* contour = nullptr;
        std::vector<HollowPointInfo>* points = nullptr;
        int32_t index = 0;
    };

    // True when the pair is accepted: its largest connected flat area is at
    // least minArea (units²).
    bool makePlaneTri(HollowLayer& lower, HollowLayer& upper, std::vector<double>& vertices,
                      std::vector<int>& triangles, double minArea);

    void initNewPointData(HollowLayer& layer);
    void makeTri(HollowLayer& lower, HollowLayer& upper, std::vector<double>& vertices, std::vector<int>& triangles);
    void processNewVexs(const std::vector<double>& vertices);
    bool preProcessVexInfo(const std::vector<double>& vertices, const double* point, int& indexA, int& indexB,
                           double& weightA, double& weightB);
    void pushNewPointInfo(const double* point, int indexA, int indexB, double weightA, double weightB);
    void getEndVexIdxs(int index, std::set<int>& ends, std::set<int>& visited);
    static double getEndVexDot(const std::vector<double>& vertices, const double* point, int a, int b);
    static double getVexDist(const std::vector<double>& vertices, const double* point, int a);

    std::vector<bvmesh::p2t_vex_info_t> m_newVexs;
    std::vector<src_vex_t> m_srcVexs;
};

// Triangle adjacency of flat and wall triangles. A neighbour slot holds k + 1
// for a neighbour k of the same winding (shared edge run in opposite
// directions), ~k for one of the opposite winding, 2147483647 when empty.
class PlaneTriProc {
public:
    PlaneTriProc() = delete;

    static constexpr int32_t kEmpty = 2147483647;

    static std::vector<int32_t> getNeighbors(const std::vector<int32_t>& trianglesA,
                                             const std::vector<int32_t>& trianglesB);
    static void setNeighbor(std::vector<int32_t>& table, int a, int b, bool inverted);
    // Turns flat triangles to agree with the walls they meet.
    static void fixPlaneTriWinding(std::vector<int32_t>& planeTriangles, const std::vector<int32_t>& sideTriangles);
    static void fixNeighborFaces(const std::vector<int32_t>& table, std::vector<int32_t>& planeTriangles,
                                 std::vector<bool>& visited, int start, bool flip);
    static double getMaxSurfaceArea(const std::vector<int32_t>& triangles, const std::vector<double>& vertices);
    static double getSurfaceArea(const std::vector<int32_t>& table, const std::vector<int32_t>& triangles,
                                 const std::vector<double>& vertices, std::vector<bool>& visited, int start);
};

} // namespace support
