// The scene's repair on a small sound solid (a part drawn in metres): it is
// repaired as it stands, never emptied and reported as having nothing but
// loose, open or degenerate faces.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graph/MeshModel.h"
#include "graph/ModelManagerImpl.h"
#include "support/GraphFixtures.h"

using bvmesh::Vector3;

namespace {

std::shared_ptr<bvmesh::Mesh> octahedron(float radius)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("octahedron");
    mesh->vertices() = {Vector3(radius, 0, 0), Vector3(-radius, 0, 0), Vector3(0, radius, 0),
                         Vector3(0, -radius, 0), Vector3(0, 0, radius), Vector3(0, 0, -radius)};
    mesh->indices() = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    const auto& v = mesh->vertices();
    const auto& idx = mesh->indices();
    for (size_t t = 0; t < idx.size(); t += 3) {
        Vector3 n = (v[idx[t + 1]] - v[idx[t]]).crossProduct(v[idx[t + 2]] - v[idx[t]]);
        n.normalise();
        mesh->normals().push_back(n);
    }
    mesh->updateBoundingBox();
    return mesh;
}

}  // namespace

TEST(SceneRepairOfSmallSolids, ClosedOctahedronKeepsItsFaces)
{
    graphtest::resetScene();
    for (const float radius : {0.0001f, 0.0005f, 0.001f, 0.002f, 1.0f}) {
        SCOPED_TRACE(radius);
        graph::ModelManagerImpl manager;
        auto model = std::make_shared<graph::MeshModel>(octahedron(radius));
        EXPECT_EQ(manager.repairMesh({model}, nullptr, nullptr), 0);
        EXPECT_FALSE(model->isError());
        EXPECT_EQ(model->getModelMesh()->faceCount(), 8u);
    }
    graphtest::resetScene();
}
