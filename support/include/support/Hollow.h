#pragma once

// Hollowing: the layered data of the interior shell and the computation of
// the interior regions. A layer's contours are shrunk by the wall thickness
// and cut back to what the layers up to one wall thickness above and below
// also leave inside, so the cavity keeps the wall thickness from the surface
// in every direction. Coordinates are ClipperLib::IntPoint in 0.0001 mm.

#include <clipper.hpp>

#include <cstdint>
#include <vector>

#include "support/Polygon.h"
#include "support/SupportData.h"

namespace support {

// Hollowing parameters (mm).
struct HollowParam {
    float step = 0.2f;         // layer k lies at k × step
    float thickness = 2.0f;    // wall thickness
    float tolerance = 0.2f;    // simplification tolerance
    float arcTolerance = 0.05f;
    float checkStep = 0.2f;    // height step between intersected neighbour layers
};

// An extra point on one contour edge: edge k runs from vertex k − 1 to
// vertex k (edge 0 from the last vertex to vertex 0); t is 0 at its start.
struct HollowPointInfo {
    double x = 0.0;
    double y = 0.0;
    int32_t edge = 0;
    double t = 0.0;
    double dist2 = 0.0;
};

// One interior region: its outer contour followed by its holes.
struct HollowPoly {
    AABB2i aabb;
    Paths polys;
};

using HollowPointLists = std::vector<std::vector<std::vector<HollowPointInfo>>>;

struct HollowPart {
    AABB2i aabb;
    Paths polys;       // the part's outer contour and holes
    AABB2i rawAabb;
    Paths rawPolys;    // the part shrunk by the wall thickness in its own layer
    std::vector<HollowPoly> interiors;
    HollowPointLists topPoints;    // per interior, per contour
    HollowPointLists bottomPoints; // per interior, per contour
};

struct HollowLayer {
    std::vector<HollowPart> parts;
};

struct HollowData {
    std::vector<HollowLayer> layers;
};

class MakeInterior {
public:
    void initVals(const HollowParam& param);
    void setCallback(ProgressCallback callback, void* user, float start, float end);
    // Fills the raw contours and interiors of every part, then empties the
    // contours that are no longer needed.
    void makeInterior(HollowData& data);

    void genRawInterior(HollowData& data);
    void genInterior(HollowData& data);
    void intersectLayer(HollowPoly& region, const HollowLayer& layer);
    // Pulls apart contours that touch in a vertex, then splits into parts.
    void splitInteriorParts(HollowPoly& region, std::vector<Paths>& out);
    void clearObsoletePolys(HollowData& data);

    int64_t m_step = 0;
    int64_t m_thickness = 0;
    int32_t m_layerRange = 0;
    int32_t m_layerStride = 1;
    int64_t m_tolerance = 0;
    int64_t m_arcTolerance = 0;
    int64_t m_minArea = 0;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    float m_progressStart = 0.0f;
    float m_progressSpan = 0.0f;

private:
    void report(float value);
};

} // namespace support
