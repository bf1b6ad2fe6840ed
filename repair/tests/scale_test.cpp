// The repair judges each face by its own corners, not by the model's size:
// the same closed model drawn in metres, millimetres or at ten thousand
// times the size repairs to the same shape, a needle of any thinness keeps
// all its faces, and a face that has truly lost its area goes at every size.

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

// The mesh with the side from corner 0 to corner 1 of face `f` carrying a
// corner M a third of the way along it: face f is split at M, the face on
// the other side spans the whole side, and a face (0, 1, M) of no area
// closes the seam. The repair must take that face away and still give a
// closed solid.
MeshPtr withSliver(const bvmesh::Mesh& mesh, std::size_t f)
{
    std::vector<Vector3> v = mesh.vertices();
    std::vector<uint32_t> idx = mesh.indices();
    const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
    const uint32_t m = static_cast<uint32_t>(v.size());
    v.push_back(v[a] + (v[b] - v[a]) * (1.0f / 3.0f));
    idx[3 * f + 1] = m;
    idx.insert(idx.end(), {m, b, c, a, b, m});
    return repairtest::makeMesh(v, idx);
}

MeshPtr octahedronWithSliver() { return withSliver(*repairtest::makeOctahedron(1.0f), 0); }

// A closed box 100 mm long and `thickness` wide and high: a needle.
MeshPtr needle(float thickness)
{
    const MeshPtr cube = repairtest::makeCube(1.0f);
    std::vector<Vector3> v = cube->vertices();
    for (Vector3& p : v) {
        p = Vector3(p.x * 100.0f, p.y * thickness, p.z * thickness);
    }
    return repairtest::makeMesh(v, cube->indices());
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

// Whether the mesh still holds a face on the three given corners (each
// within a millionth of the longest distance between them), in any order.
bool holdsFaceOn(const bvmesh::Mesh& mesh, const Vector3 (&corners)[3])
{
    const float within = 1e-6f * std::max({(corners[0] - corners[1]).length(), (corners[1] - corners[2]).length(),
                                           (corners[2] - corners[0]).length()});
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        int matched = 0;
        for (const Vector3& c : corners) {
            for (int k = 0; k < 3; ++k) {
                if ((v[idx[t + k]] - c).length() <= within) {
                    ++matched;
                    break;
                }
            }
        }
        if (matched == 3) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(RepairAtAnyScale, ClosedModelsKeepTheirShapeAndSliversGo)
{
    const std::vector<Model> models = {{"octahedron", repairtest::makeOctahedron(1.0f), false},
                                       {"sphere", repairtest::makeSphere(24, 12, 10.0f), false},
                                       {"lumpy sphere", lumpySphere(), false},
                                       {"octahedron with a sliver", octahedronWithSliver(), true},
                                       {"octahedron and a stray vertex", octahedronWithStrayVertex(), false},
                                       {"needle 1 um thick", needle(1e-3f), false},
                                       {"needle 0.1 um thick", needle(1e-4f), false},
                                       {"needle 1 um thick with a sliver", withSliver(*needle(1e-3f), 4), true}};
    for (const Model& model : models) {
        const double volume = repairtest::signedVolume(*model.mesh);
        for (const float factor : {1e-4f, 1e-3f, 1e-2f, 1.0f, 1e2f, 1e4f}) {
            SCOPED_TRACE(model.name + " at scale " + std::to_string(factor));
            const repairtest::Repaired r = repairtest::repairLikeTheScene(scaled(*model.mesh, factor));
            EXPECT_FALSE(r.hasErrors);
            if (model.sliver) {
                // The sliver is the last face of the model.
                const auto& v = model.mesh->vertices();
                const auto& idx = model.mesh->indices();
                const std::size_t last = idx.size() - 3;
                const Vector3 sliver[3] = {v[idx[last]] * factor, v[idx[last + 1]] * factor, v[idx[last + 2]] * factor};
                EXPECT_FALSE(holdsFaceOn(*r.mesh, sliver));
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
