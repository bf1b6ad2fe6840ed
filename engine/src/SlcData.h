#pragma once

#include <array>
#include <vector>

#include "TriMesh.h"

namespace bvslicer {

// A contour-file model as the engine reads it: closed contours per layer,
// all in millimetres. Layer k lies at minZ + k * thickness.
struct SlcData
{
    using point_t = std::array<float, 2>;
    using contour_t = std::vector<point_t>;
    using layer_t = std::vector<contour_t>;

    float minZ = 0.0f;      // mm
    float thickness = 0.0f; // mm
    std::vector<layer_t> layers;

    // Integer box in micrometres (truncated toward zero).
    AABB3i calcAabb() const;
};

} // namespace bvslicer
