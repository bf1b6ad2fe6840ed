/*
 * Builds meshes, a slice cache and contacts from plain axis-aligned boxes, and measures distances
 * on those same boxes without consulting the cache. Box sides and positions are in millimetres,
 * while Clipper points hold 10000 units to the millimetre.
 */
#include "support/RoutingFixtures.h"

#include <algorithm>
#include <cmath>

#include "support/SupportFixtures.h"

namespace support_test {

support::ModelInfo boxModels(const std::vector<Box>& boxes)
{
    support::ModelInfo info;
    for (const Box& b : boxes) {
        support::MeshInfoAABB model;
        model.mesh = makeBox(b.x1 - b.x0, b.y1 - b.y0, b.z1 - b.z0);
        // makeBox starts at the origin, so the translation alone carries the box's place.
        model.matrix = bvmesh::Matrix4::makeTranslation({b.x0, b.y0, b.z0});
        info.meshes.push_back(model);
    }
    return info;
}

void prepareCache(support::ModelSliceData& cache, const std::vector<Box>& boxes, const support::SupportParam& param)
{
    cache.clearup();
    cache.sliceModel(boxModels(boxes), param, nullptr, nullptr, 0, 98);
    cache.optimizeData(param, nullptr, nullptr, 99, 100);
}

double sectionDistance(const std::vector<Box>& boxes, const ClipperLib::IntPoint& p, int layer, float layerHeight)
{
    const double z = (layer + 0.5) * layerHeight;
    const double x = p.X / 10000.0, y = p.Y / 10000.0;
    double best = 1e9;
    for (const Box& b : boxes) {
        // A box whose top or bottom lies exactly at z is not cut; with no box cut the result stays
        // 1e9.
        if (!(z > b.z0 && z < b.z1))
            continue;
        const double dx = std::max({b.x0 - x, 0.0, x - b.x1});
        const double dy = std::max({b.y0 - y, 0.0, y - b.y1});
        double d = std::hypot(dx, dy);
        // Zero means inside or on the edge: 1 mm from the nearest side gives -1.
        if (d == 0.0)
            d = -std::min({x - b.x0, b.x1 - x, y - b.y0, b.y1 - y});
        best = std::min(best, d);
    }
    return best;
}

support::SupportPath contactAt(float x, float y, int layer, bvmesh::Vector3 normal)
{
    support::SupportPath path;
    support::SupportPoint p;
    p.pt = ClipperLib::IntPoint(std::lround(x * 10000.0), std::lround(y * 10000.0));
    p.z = layer;
    path.points.push_back(p);
    // The height assumes 0.1 mm layers: layer 20 gives z = 2.0.
    path.position = bvmesh::Vector3(x, y, layer * 0.1f);
    path.normal = normal;
    return path;
}

} // namespace support_test
