// The simplified copy drawn while the view moves: about the asked share of
// faces, the same shape, still closed and outward.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "bvmesh/Simple3DObject.h"
#include "graph/CoarseMesh.h"

namespace {

// Whether every edge is met once in each direction.
bool closedShells(const bvmesh::Mesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const auto& idx = mesh.indices();
    for (size_t f = 0; f + 2 < idx.size(); f += 3)
        for (int k = 0; k < 3; ++k)
            ++edges[{idx[f + k], idx[f + (k + 1) % 3]}];
    for (const auto& e : edges)
        if (e.second != 1 || edges.count({e.first.second, e.first.first}) == 0)
            return false;
    return !edges.empty();
}

TEST(CoarseCopy, KeepsTheShapeClosedWithAboutTheAskedFaces)
{
    struct Case {
        const char* name;
        std::shared_ptr<bvmesh::Mesh> mesh;
        size_t share;
        bool closed;  // coarse cells can pinch a surface into edges of four faces
    };
    const Case cases[] = {
        {"torus", bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, 200, 500), 4, true},
        {"sphere", bvmesh::Simple3DObject::makeSphere(10.0f, 300, 200), 4, true},
        {"torus, a tenth", bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, 200, 500), 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t faces = c.mesh->faceCount();
        const size_t target = faces / c.share;
        const auto coarse = graph::coarseCopy(*c.mesh, target);
        ASSERT_TRUE(coarse);
        EXPECT_GT(coarse->faceCount(), target / 2);
        EXPECT_LT(coarse->faceCount(), target * 2);
        EXPECT_EQ(coarse->normals().size(), coarse->faceCount());
        if (c.closed)
            EXPECT_TRUE(closedShells(*coarse));
        EXPECT_NEAR(coarse->calcVolume(), c.mesh->calcVolume(), 0.03 * c.mesh->calcVolume());
        for (size_t f = 0; f < coarse->faceCount(); ++f) {
            const uint32_t* t = &coarse->indices()[3 * f];
            ASSERT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) << "face " << f;
        }
    }
    EXPECT_EQ(graph::coarseCopy(bvmesh::Mesh(), 10), nullptr);
}

}  // namespace
