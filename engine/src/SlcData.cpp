/*
 * Computes a contour model's bounding box in µm from its layers, with z taken from the layer count
 * and spacing instead of the points.
 */
#include "SlcData.h"

#include <algorithm>

namespace bvslicer {

AABB3i SlcData::calcAabb() const
{
    AABB3i box;
    box.minZ = static_cast<int32_t>(minZ * 1000.0f);
    box.maxZ = static_cast<int32_t>((minZ + static_cast<float>(layers.size()) * thickness) * 1000.0f);
    // Without points, x and y keep the box's initial values.
    for (const layer_t& layer : layers)
        for (const contour_t& contour : layer)
            for (const point_t& p : contour) {
                const int32_t x = static_cast<int32_t>(p[0] * 1000.0f);
                const int32_t y = static_cast<int32_t>(p[1] * 1000.0f);
                box.minX = std::min(box.minX, x);
                box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y);
                box.maxY = std::max(box.maxY, y);
            }
    return box;
}

} // namespace bvslicer
