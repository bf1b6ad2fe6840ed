// The scene's repair of models that hold no closed part: loose triangle
// soups, files of one to three triangles, open strips, degenerate faces.
// A model is never left empty and never called clean unless its mesh is a
// closed solid (judged here by counting edge uses); a model whose every face
// the repair would remove keeps its own mesh, stays in error and is not
// marked repaired, and the caller learns it from the result code.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <random>
#include <utility>

#include "graph/ModelManagerImpl.h"
#include "graph/Scene.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Vector3;

namespace {

using MeshPtr = std::shared_ptr<bvmesh::Mesh>;

MeshPtr meshOf(const std::vector<Vector3>& v, const std::vector<uint32_t>& idx)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    mesh->vertices() = v;
    mesh->indices() = idx;
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

// `count` separate triangles; random corners in a 30 mm box when `seed` is
// not 0, else small triangles on a grid.
MeshPtr soup(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> at(0.0f, 30.0f);
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int k = 0; k < count; ++k) {
        const Vector3 o(4.0f * float(k % 10), 4.0f * float(k / 10), 0.0f);
        if (seed != 0) {
            for (int c = 0; c < 3; ++c)
                v.emplace_back(at(random), at(random), at(random));
        } else {
            v.insert(v.end(), {o, o + Vector3(2, 0, 0), o + Vector3(0, 2, 1)});
        }
        const uint32_t b = uint32_t(3 * k);
        idx.insert(idx.end(), {b, b + 1, b + 2});
    }
    return meshOf(v, idx);
}

// A strip of 2 x `squares` triangles, flat, open all round.
MeshPtr openStrip(int squares)
{
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    for (int k = 0; k <= squares; ++k)
        v.insert(v.end(), {Vector3(2.0f * float(k), 0, 0), Vector3(2.0f * float(k), 3, 0)});
    for (uint32_t k = 0; k < uint32_t(squares); ++k)
        idx.insert(idx.end(), {2 * k, 2 * k + 2, 2 * k + 3, 2 * k, 2 * k + 3, 2 * k + 1});
    return meshOf(v, idx);
}

// At least four faces, every edge used by exactly two faces walking it in
// opposite directions.
bool closedSolid(const bvmesh::Mesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, int> walks;  // +1 low->high, +16 high->low
    const auto& idx = mesh.indices();
    for (std::size_t f = 0; f + 2 < idx.size(); f += 3) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[f + k], b = idx[f + (k + 1) % 3];
            walks[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : 16;
        }
    }
    for (const auto& w : walks) {
        if (w.second != 17)
            return false;
    }
    return mesh.faceCount() >= 4;
}

class ModelManagerRepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { graphtest::resetScene(); }

    // A model loaded from an OBJ file holding the given text.
    std::shared_ptr<Model> loadObj(const char* name, const QByteArray& text)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ModelList loaded;
        bool error = false;
        EXPECT_EQ(m_manager.loadModel(loaded, error, path, nullptr, nullptr), 0);
        return loaded.empty() ? nullptr : loaded.front();
    }

    QTemporaryDir m_dir;
    ModelManagerImpl m_manager;
};

}  // namespace

TEST_F(ModelManagerRepairTest, ModelWithNothingToKeepKeepsItsMeshInError)
{
    const QByteArray corners = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 10 10 2\nv -10 0 1\nv 0 -10 3\n";
    std::vector<std::pair<const char*, std::shared_ptr<Model>>> models = {
        {"OBJ of one triangle", loadObj("one.obj", corners + "f 1 2 3\n")},
        {"OBJ of two triangles", loadObj("two.obj", corners + "f 1 2 3\nf 1 5 6\n")},
        {"OBJ of three triangles", loadObj("three.obj", corners + "f 1 2 3\nf 1 5 6\nf 2 4 3\n")},
        {"100 loose triangles", std::make_shared<MeshModel>(soup(100, 0))},
        {"random soup", std::make_shared<MeshModel>(soup(100, 7))},
        {"degenerate faces", std::make_shared<MeshModel>(meshOf({Vector3(0, 0, 0), Vector3(1, 0, 0),
                                                                 Vector3(2, 0, 0), Vector3(3, 3, 3)},
                                                                {0, 1, 2, 3, 3, 3, 0, 2, 1}))},
    };
    for (const auto& entry : models) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(entry.second);
        auto model = std::static_pointer_cast<MeshModel>(entry.second);
        const MeshPtr before = model->getModelMesh();
        const std::vector<uint32_t> indices = before->indices();
        const std::vector<Vector3> vertices = before->vertices();
        EXPECT_EQ(m_manager.repairMesh({model}, nullptr, nullptr), kRepairKeptModel);
        EXPECT_EQ(model->getModelMesh(), before);
        EXPECT_EQ(before->indices(), indices);
        EXPECT_EQ(before->vertices(), vertices);
        EXPECT_TRUE(model->isError());
        EXPECT_FALSE(m_manager.isModelFixed(model));
        // Listed among the scene's faulty models.
        Scene::instance()->addModel(model);
        ModelList faulty;
        m_manager.getErrorModels(faulty, false);
        EXPECT_EQ(faulty, ModelList{model});
        Scene::instance()->removeModel(model);
    }
}

TEST_F(ModelManagerRepairTest, OpenPiecesAreNeverEmptiedNorCalledClean)
{
    // Two strips 10 mm apart in one mesh.
    MeshPtr near = openStrip(4), far = openStrip(2);
    std::vector<Vector3> v = near->vertices();
    std::vector<uint32_t> idx = near->indices();
    for (uint32_t i : far->indices())
        idx.push_back(i + uint32_t(near->vertices().size()));
    for (const Vector3& p : far->vertices())
        v.push_back(p + Vector3(0, 0, 10));
    for (const MeshPtr& mesh : {openStrip(1), openStrip(10), meshOf(v, idx)}) {
        SCOPED_TRACE(mesh->faceCount());
        auto model = std::make_shared<MeshModel>(mesh);
        const int code = m_manager.repairMesh({model}, nullptr, nullptr);
        EXPECT_TRUE(code == 0 || code == kRepairKeptModel) << code;
        EXPECT_GT(model->getModelMesh()->faceCount(), 0u);
        if (!model->isError())
            EXPECT_TRUE(closedSolid(*model->getModelMesh()));
        if (code == kRepairKeptModel)
            EXPECT_EQ(model->getModelMesh(), mesh);
    }
}

// The loose triangles go, the cube stays, clean, as before; a soup in the
// same call does not hold the other model back.
TEST_F(ModelManagerRepairTest, CubeAmongLooseTrianglesRepairsToTheCube)
{
    auto cube = graphtest::cube(10.0f);
    MeshPtr loose = soup(30, 0);
    std::vector<Vector3> v = cube->vertices();
    std::vector<uint32_t> idx = cube->indices();
    for (uint32_t i : loose->indices())
        idx.push_back(i + uint32_t(v.size()));
    for (const Vector3& p : loose->vertices())
        v.push_back(p + Vector3(40, 40, 0));
    auto mixed = std::make_shared<MeshModel>(meshOf(v, idx));
    auto alone = std::make_shared<MeshModel>(soup(20, 0));

    std::vector<int> progress;
    auto record = [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); };
    EXPECT_EQ(m_manager.repairMesh({alone, mixed}, record, &progress), kRepairKeptModel);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    EXPECT_FALSE(mixed->isError());
    EXPECT_TRUE(m_manager.isModelFixed(mixed));
    EXPECT_EQ(mixed->getModelMesh()->faceCount(), 12u);
    EXPECT_TRUE(closedSolid(*mixed->getModelMesh()));
    EXPECT_NEAR(mixed->volume(), 1000.0f, 1.0f);

    EXPECT_TRUE(alone->isError());
    EXPECT_EQ(alone->getModelMesh()->faceCount(), 20u);

    // The cube alone in the call: plain success.
    auto mixedAgain = std::make_shared<MeshModel>(meshOf(v, idx));
    EXPECT_EQ(m_manager.repairMesh({mixedAgain}, nullptr, nullptr), 0);
    EXPECT_EQ(mixedAgain->getModelMesh()->faceCount(), 12u);
}
