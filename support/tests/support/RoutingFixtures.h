#pragma once

// Models made of axis-aligned boxes for the routing tests: meshes for the
// slice cache, and the test's own answer to "how far is a point from the
// model's cross-section at a layer" computed from the boxes.

#include <clipper.hpp>

#include <memory>
#include <vector>

#include "support/ModelSliceData.h"
#include "support/SupportData.h"

namespace support_test {

struct Box {
    float x0, y0, z0, x1, y1, z1; // mm
};

// One mesh model per box.
support::ModelInfo boxModels(const std::vector<Box>& boxes);

// Slices the boxes into the cache at the parameters' layer height and builds
// its tables.
void prepareCache(support::ModelSliceData& cache, const std::vector<Box>& boxes, const support::SupportParam& param);

// Distance (mm) from the point (units) to the union of the boxes' sections
// at the middle of the layer; negative inside (minus the depth).
double sectionDistance(const std::vector<Box>& boxes, const ClipperLib::IntPoint& p, int layer, float layerHeight);

// A contact pointing straight down at (x, y) mm and the layer.
support::SupportPath contactAt(float x, float y, int layer, bvmesh::Vector3 normal = {0, 0, -1});

} // namespace support_test
