/*
 * Converts between slider steps and heights: 1.0 mm in 0.3 mm steps takes 4 steps, the last
 * clipped to 1.0.
 */
#include "LayerRange.h"

#include <algorithm>

namespace layerRange {

int stepCount(float topMm, float stepMm)
{
    int n = int(topMm / stepMm);
    if (topMm > n * stepMm)
        ++n;
    return std::max(n, 0);
}

float clipHeight(int v, float topMm, float stepMm)
{
    float z = std::min(topMm, v * stepMm);
    if (v == 0)
        z -= 0.5f * stepMm;
    return z;
}

}  // namespace layerRange
