// An open cup loaded from an STL file, as the scene loads it, gets a closed
// dental base through the edit manager.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "bvmesh/MeshLoader.h"
#include "edit/EditShapingFixtures.h"
#include "graph/DentalBase.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/ModelManagerImpl.h"
#include "support/ToolFixtures.h"

using namespace graph;
using namespace edittest;
using namespace shapingtest;

namespace {

// A 20 mm cube without its bottom face, one facet after the other as an STL
// file holds them (nothing shared).
std::shared_ptr<bvmesh::Mesh> cup()
{
    const Vector3 v[8] = {{0, 0, 0},   {20, 0, 0},   {20, 20, 0},  {0, 20, 0},
                          {0, 0, 20},  {20, 0, 20},  {20, 20, 20}, {0, 20, 20}};
    const int f[10][3] = {{4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6},
                          {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    auto mesh = std::make_shared<bvmesh::Mesh>();
    for (const auto& t : f)
        for (int k : t) {
            mesh->indices().push_back(uint32_t(mesh->vertices().size()));
            mesh->vertices().push_back(v[k]);
        }
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

class CupBase : public EditTest {
protected:
    void TearDown() override
    {
        m_edit.uninitialize();
        EditTest::TearDown();
    }
    std::shared_ptr<Model> loadCup()
    {
        const std::string file = m_dir.filePath("cup.stl").toStdString();
        if (bvmesh::MeshLoader::saveMesh(file, {{cup(), Matrix4::identity}}, true, nullptr, nullptr) != 0)
            return nullptr;
        ModelList models;
        bool error = false;
        if (m_models.loadModel(models, error, QString::fromStdString(file), nullptr, nullptr) != 0 ||
            models.size() != 1)
            return nullptr;
        Scene::instance()->addModel(models[0]);
        return models[0];
    }
    QTemporaryDir m_dir;
    ModelManagerImpl m_models;
    EditManagerImpl m_edit;
};

}  // namespace

TEST_F(CupBase, LoadedOpenCupGetsAClosedBaseBelow)
{
    auto model = loadCup();
    ASSERT_TRUE(model);
    DentalBaseParam param;
    param.baseHeight = 10;
    param.direction = 2;
    param.optimise = false;
    EditModels oldModels, newModels;
    std::vector<Vector3> centres, directions;
    std::vector<bool> flags;
    ASSERT_EQ(m_edit.generateBase({model}, oldModels, newModels, centres, directions, flags, param, nullptr, nullptr),
              0);
    ASSERT_EQ(newModels.size(), 1u);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_FALSE(flags[0]) << "one 80 mm rim, nothing dropped, floor made";
    EXPECT_FALSE(newModels[0]->isError());
    ASSERT_TRUE(m_edit.replaceAndPlatformModel(newModels, oldModels, centres, directions));
    auto world = worldMesh(newModels[0]);
    EXPECT_TRUE(graphtest::closedAndOriented(*world));
    EXPECT_NEAR(graphtest::signedVolume(*world), 12000.0, 1.0);
    const bvmesh::AABB box = newModels[0]->aabb();
    EXPECT_NEAR(box.max.x - box.min.x, 20.0f, 1e-3f);
    EXPECT_NEAR(box.max.y - box.min.y, 20.0f, 1e-3f);
    EXPECT_NEAR(box.max.z - box.min.z, 30.0f, 1e-3f);
    EXPECT_NEAR(box.min.z, 0.0f, 1e-3f);
}

TEST_F(CupBase, CupLaidOnItsSideGetsNoFloorAndIsMarked)
{
    // Laying the cup flat picks one of its five equal 400 mm² faces, the
    // side ones first, so the rim ends up in a vertical plane. Walls dropped
    // straight down from it stay in that plane and enclose no floor: the
    // result must say it is not a closed solid.
    auto model = loadCup();
    ASSERT_TRUE(model);
    ASSERT_EQ(m_edit.levelModel(model, false), 0);
    const bvmesh::AABB laid = model->aabb();
    EXPECT_NEAR(laid.max.z - laid.min.z, 20.0f, 1e-3f);
    DentalBaseParam param;
    param.baseHeight = 10;
    param.direction = 2;
    EditModels oldModels, newModels;
    std::vector<Vector3> centres, directions;
    std::vector<bool> flags;
    ASSERT_EQ(m_edit.generateBase({model}, oldModels, newModels, centres, directions, flags, param, nullptr, nullptr),
              0);
    ASSERT_EQ(newModels.size(), 1u);
    EXPECT_TRUE(flags[0]);
    EXPECT_TRUE(newModels[0]->isError());
    EXPECT_FALSE(graphtest::closedAndOriented(*worldMesh(newModels[0])));
}
