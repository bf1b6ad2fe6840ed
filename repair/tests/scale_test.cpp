// The repair judges a mesh by its own size: the same closed model drawn in
// metres, millimetres or at ten thousand times the size repairs to the same
// shape, and a face that has truly lost its area goes at every size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/RepairFixtures.h"
#include "support/RepairRounds.h"

using bvmesh::Vector3;
using repairtest::MeshPtr;

namespace {

MeshPtr scaled(const bvmesh::Mesh& mesh, float factor)
{
    std::vector<Vector3> v = mesh.vertices();
    for (Vector3& p : v) {
        p = p * factor;
    }
    return repairtest::makeMesh(v, mesh.indices());
}

// A UV sphere of 528 faces, radius 10, each vertex moved at random by up
// to a hundredth of the radius along each axis, as a scan's surface is.
MeshPtr lumpySphere()
{
    const MeshPtr sphere = repairtest::makeSphere(24, 12, 10.0f);
    std::vector<Vector3> v = sphere->vertices();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wobble(-0.1f, 0.1f);
    for (Vector3& p : v) {
        p = p + Vector3(wobble(rng), wobble(rng), wobble(rng));
    }
    return repairtest::makeMesh(v, sphere->indices());
}

// An octahedron whose edge from corner 0 to corner 2 carries a corner M a
// third of the way along it: the two faces on one side use M, the one on
// the other side spans the whole edge, and a face (0, 2, M) of no area
// closes the seam. The repair must take that face away and still give a
// closed solid.
MeshPtr octahedronWithSliver()
{
    const MeshPtr o = repairtest::makeOctahedron(1.0f);
    std::vector<Vector3> v = o->vertices();
    std::vector<uint32_t> idx = o->indices();
    const uint32_t m = static_cast<uint32_t>(v.size());
    v.push_back(v[0] + (v[2] - v[0]) * (1.0f / 3.0f));
    // Face 0 is (0, 2, 4): split into (0, M, 4) and (M, 2, 4).
    idx[1] = m;
    idx.insert(idx.end(), {m, 2, 4, 0, 2, m});
    return repairtest::makeMesh(v, idx);
}

// The octahedron with a vertex no face uses far off to the side, as some
// files carry one: it does not make the model any larger.
MeshPtr octahedronWithStrayVertex()
{
    const MeshPtr o = repairtest::makeOctahedron(1.0f);
    std::vector<Vector3> v = o->vertices();
    v.push_back(Vector3(1e4f, 0, 0));
    return repairtest::makeMesh(v, o->indices());
}

struct Model {
    std::string name;
    MeshPtr mesh;
    bool sliver;  // holds a face without area that must go
};

// The smallest face area over the largest: a face without area left in
// the result shows as a ratio near zero.
double smallestToLargestArea(const bvmesh::Mesh& mesh)
{
    double lo = INFINITY, hi = 0.0;
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3 a = v[idx[t]], b = v[idx[t + 1]], c = v[idx[t + 2]];
        const double area = 0.5 * double((b - a).crossProduct(c - a).length());
        lo = std::min(lo, area);
        hi = std::max(hi, area);
    }
    return hi > 0.0 ? lo / hi : 0.0;
}

}  // namespace

TEST(RepairAtAnyScale, ClosedModelsKeepTheirShapeAndSliversGo)
{
    const std::vector<Model> models = {{"octahedron", repairtest::makeOctahedron(1.0f), false},
                                       {"sphere", repairtest::makeSphere(24, 12, 10.0f), false},
                                       {"lumpy sphere", lumpySphere(), false},
                                       {"octahedron with a sliver", octahedronWithSliver(), true},
                                       {"octahedron and a stray vertex", octahedronWithStrayVertex(), false}};
    for (const Model& model : models) {
        const double volume = repairtest::signedVolume(*model.mesh);
        for (const float factor : {1e-4f, 1e-3f, 1e-2f, 1.0f, 1e2f, 1e4f}) {
            SCOPED_TRACE(model.name + " at scale " + std::to_string(factor));
            const repairtest::Repaired r = repairtest::repairLikeTheScene(scaled(*model.mesh, factor));
            EXPECT_FALSE(r.hasErrors);
            if (model.sliver) {
                EXPECT_GT(smallestToLargestArea(*r.mesh), 0.05);
            } else {
                EXPECT_EQ(r.mesh->faceCount(), model.mesh->faceCount());
            }
            const repairtest::EdgeCensus census = repairtest::edgeCensus(*r.mesh);
            EXPECT_EQ(census.boundary, 0);
            EXPECT_EQ(census.misoriented, 0);
            EXPECT_EQ(census.nonManifold, 0);
            const double expected = volume * std::pow(double(factor), 3.0);
            EXPECT_NEAR(repairtest::signedVolume(*r.mesh), expected, 1e-4 * expected);
        }
    }
}
