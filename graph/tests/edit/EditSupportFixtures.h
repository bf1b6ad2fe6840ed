#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"
#include "graph/DataCache.h"
#include "graph/MeshModel.h"
#include "graph/Singleton.h"
#include "support/SupportGenerator.h"

namespace supporttest {

using bvmesh::Vector3;

// A closed bridge, 20 mm long (x), 10 mm deep (y) and 14 mm high: two 4 mm
// pillars carry a 4 mm deck whose underside spans x 4..16 at z = 10. The
// outline in the xz plane is cut along x = 4, 16 and z = 10 so that the caps
// are five rectangles sharing their edges.
inline std::shared_ptr<bvmesh::Mesh> bridgeMesh(float depth = 10.0f)
{
    const std::vector<std::pair<float, float>> outline = {{0, 0},   {4, 0},   {4, 10},  {16, 10}, {16, 0}, {20, 0},
                                                          {20, 10}, {20, 14}, {16, 14}, {4, 14},  {0, 14}, {0, 10}};
    auto mesh = std::make_shared<bvmesh::Mesh>("bridge");
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    std::map<std::pair<int, int>, uint32_t> ids[2];
    auto vertex = [&](float x, float z, int side) {
        const auto key = std::make_pair(static_cast<int>(x * 10), static_cast<int>(z * 10));
        auto it = ids[side].find(key);
        if (it != ids[side].end())
            return it->second;
        v.emplace_back(x, side ? depth : 0.0f, z);
        return ids[side][key] = static_cast<uint32_t>(v.size() - 1);
    };
    // Winds each triangle so that its normal points along `out`.
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c, const Vector3& out) {
        const Vector3 n = (v[b] - v[a]).crossProduct(v[c] - v[a]);
        if (n.dotProduct(out) < 0)
            std::swap(b, c);
        idx.insert(idx.end(), {a, b, c});
    };
    for (size_t i = 0; i < outline.size(); ++i) {
        const auto p = outline[i];
        const auto q = outline[(i + 1) % outline.size()];
        // Counter-clockwise in x (right) and z (up): outward is (dz, -dx).
        const Vector3 out(q.second - p.second, 0.0f, -(q.first - p.first));
        const uint32_t a = vertex(p.first, p.second, 0), b = vertex(q.first, q.second, 0);
        const uint32_t c = vertex(q.first, q.second, 1), d = vertex(p.first, p.second, 1);
        tri(a, b, c, out);
        tri(a, c, d, out);
    }
    const float cells[5][4] = {{0, 0, 4, 10}, {0, 10, 4, 14}, {4, 10, 16, 14}, {16, 10, 20, 14}, {16, 0, 20, 10}};
    for (int side = 0; side < 2; ++side) {
        const Vector3 out(0.0f, side ? 1.0f : -1.0f, 0.0f);
        for (const auto& r : cells) {
            const uint32_t a = vertex(r[0], r[1], side), b = vertex(r[2], r[1], side);
            const uint32_t c = vertex(r[2], r[3], side), d = vertex(r[0], r[3], side);
            tri(a, b, c, out);
            tri(a, c, d, out);
        }
    }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// The bridge standing centred on the platform: x -10..10, y -5..5.
inline std::shared_ptr<graph::MeshModel> bridgeModel()
{
    auto model = std::make_shared<graph::MeshModel>(bridgeMesh());
    model->translate(Vector3(-10.0f, -5.0f, 0.0f), true);
    return model;
}

// Pillar supports lifted by `raise` over a raft of the given kind.
inline graph::SupportParam pillarParam(float raise = 0.0f, graph::SupportRaftType raft = graph::RaftNone,
                                       float thickness = 2.0f)
{
    graph::SupportParam p;
    p.raftType = raft;
    p.raftThickness = thickness;
    p.raftMargin = 1.0f;
    p.param.type = 2;
    p.param.raiseHeight = raise;
    p.param.density = 3.0f;
    p.param.minLength = 0.2f;
    return p;
}

// Empties the generator's slice cache so that nothing counts as prepared.
inline void forgetPreparation() { ::support::SupportGenerator().clearup(); }

inline void resetSupportCache()
{
    auto* cache = graph::Singleton<graph::DataCache>::instance();
    cache->setSceneModels({});
    cache->clearUnattachedSupport();
    cache->workSupportParam() = graph::SupportParam();
    cache->supportParam() = graph::SupportParam();
    cache->setModelUp(0.0f);
    cache->clearCachedSupport();
}

}  // namespace supporttest
