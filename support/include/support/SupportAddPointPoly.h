#pragma once

// Point layouts of overhang areas and centre lines: areas are classed by
// width into wide, medium and thin regions (rings set in from the border,
// one ring nearer the border, centre lines); every row of points is spread
// evenly along its polyline. Units of 0.0001 mm.

#include <clipper.hpp>

#include <cstdint>
#include <vector>

#include "support/Polygon.h"
#include "support/SupportData.h"

namespace support {

// The running tally of one part's points.
struct support_add_info_t {
    int32_t wideCount = 0;
    int32_t thinCount = 0;
    Paths widePaths;
    Paths thinPaths;
};

class SupportAddPointPath {
public:
    SupportAddPointPath() = delete;
    // Places the middles of n equal stretches of the path (one point in the
    // middle of a path shorter than step); returns n.
    static int addPathPoints(const Path& path, int step, int tolerance, std::vector<SupportPath>& out);
    // Walks `distance` along the path from point (at fractional vertex
    // index position); targets within tolerance of a vertex snap to it. The
    // walk stops at the path's last vertex.
    static void nextPoint(const Path& path, ClipperLib::IntPoint& point, float& position, double distance,
                          int tolerance);
};

class SupportAddPointPoly {
public:
    void initVals(const SupportParam& param, int areaTolerance, int spacingTolerance);
    static void resetSupportAddInfo(support_add_info_t& info, bool all);
    int addWidePolysPoints(const Paths& area, support_add_info_t& info, std::vector<SupportPath>& out) const;
    void getSupportLayoutPaths(const Paths& area, int spacing, Paths& wideRings, Paths& mediumRings,
                               Paths& thinLines) const;
    void splitThinPolys(const Paths& area, int spacing, Paths& wide, Paths& medium, Paths& thin) const;
    int addThinPolysPoints(const Paths& lines, float ratio, support_add_info_t& info,
                           std::vector<SupportPath>& out) const;
    static float estimateSpaceRatio(const support_add_info_t& info, float ratio, float& low, float& high, int count);

    int32_t m_areaTolerance = 250;
    int32_t m_spacingTolerance = 50;
    int32_t m_spacing = 0;

private:
    void simplify(Paths& p) const;
    void open(Paths& p, int d) const;
};

} // namespace support
