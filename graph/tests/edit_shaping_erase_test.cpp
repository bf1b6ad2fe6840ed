// The eraser brush, the boolean erase, dental bases and interior shells
// through the edit manager, with the real boolean module, base maker and
// shell generator. Volumes and closedness are checked by test code of its
// own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/MeshBoolean.h"
#include "edit/EditShapingFixtures.h"
#include "graph/DataCache.h"
#include "graph/EditCommand.h"
#include "graph/Eraser.h"
#include "graph/SlcModel.h"
#include "support/SliceData.h"
#include "support/Slicer.h"
#include "support/SupportData.h"
#include "support/TriMesh.h"

using namespace graph;
using namespace edittest;
using namespace shapingtest;

namespace {

const std::vector<std::shared_ptr<Model>>& sceneModels() { return Scene::instance()->getModel(); }

EraserParam brush(int shape, float size, float height = 1.0f, int method = 1)
{
    EraserParam p;
    p.method = method;
    p.shape = shape;
    p.size = size;
    p.height = height;
    return p;
}

struct Progress {
    std::vector<int> seen;
    static void record(int percent, void* user) { static_cast<Progress*>(user)->seen.push_back(percent); }
};

class Erasing : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        Scene::instance()->setEraser(nullptr);
        Singleton<DataCache>::instance()->clearCachedModels();
    }
    void TearDown() override
    {
        Scene::instance()->setEraser(nullptr);
        m_edit.uninitialize();
        EditTest::TearDown();
    }
    void loadModule()
    {
        const std::string module = std::string(TEST_BIN_DIR) + "/zurovavazid.so";
        ASSERT_TRUE(m_edit.initialize(QString::fromStdString(module))) << "build the module target first: " << module;
    }
    // The brush at a point, as the erase task reads it.
    EditManager::MeshInfo brushAt(const EraserParam& param, const Vector3& centre)
    {
        m_edit.showEraser(param);
        Scene::instance()->eraser()->setPosition(centre);
        return m_edit.getEraserMeshInfo();
    }

    EditManagerImpl m_edit;
};

}  // namespace

// ---- the brush -------------------------------------------------------------

TEST_F(Erasing, BrushIsPlacedBesideTheModelsAndKeepsItsBottom)
{
    EXPECT_EQ(m_edit.getEraserParam(), EraserParam());
    EXPECT_EQ(m_edit.getEraserMeshInfo().first, nullptr);

    // No models: the brush stands on the platform at (r, r, r).
    m_edit.showEraser(brush(0, 4));
    auto eraser = Scene::instance()->eraser();
    ASSERT_NE(eraser, nullptr);
    EXPECT_TRUE(eraser->isVisible());
    EXPECT_TRUE(vectorNear(eraser->position(), Vector3(2, 2, 2)));

    // A cylinder of height 20 centred at z = 10, then a sphere of size 10:
    // the centre goes to 5, the bottom stays at 0.
    m_edit.showEraser(brush(2, 10, 20));
    EXPECT_NEAR(eraser->position().z, 10.0f, 1e-5f);
    m_edit.showEraser(brush(1, 10));
    EXPECT_NEAR(eraser->position().z, 5.0f, 1e-5f);
    EXPECT_EQ(m_edit.getEraserParam(), brush(1, 10));

    // Beyond the far corner of the models' box.
    sceneCubeAt(10, Vector3(0, 0, 0));
    m_edit.resetEraserPosition();
    EXPECT_TRUE(vectorNear(eraser->position(), Vector3(15, 15, 5)));

    m_edit.hideEraser();
    EXPECT_FALSE(eraser->isVisible());
    EXPECT_EQ(Scene::instance()->eraser(), eraser);
    m_edit.showEraser(brush(1, 10));
    EXPECT_EQ(Scene::instance()->eraser(), eraser);
}

TEST_F(Erasing, WithoutABrushOrModelsNothingIsPlaced)
{
    EXPECT_EQ(m_edit.setEraser(10, 10, false), -1);
    m_edit.showEraser(brush(0, 4));
    EXPECT_EQ(m_edit.setEraser(10, 10, false), 0);
    EXPECT_TRUE(vectorNear(Scene::instance()->eraser()->position(), Vector3(2, 2, 2)));
    // A drag without a press moves nothing either.
    m_edit.dragEraser(50, 50, false);
    EXPECT_TRUE(vectorNear(Scene::instance()->eraser()->position(), Vector3(2, 2, 2)));
}

// ---- erasing ---------------------------------------------------------------

TEST_F(Erasing, WithoutTheBooleanModuleTheEraseFails)
{
    auto cube = sceneCubeAt(20, Vector3(0, 0, 0));
    EditModels results, replaced;
    EXPECT_EQ(m_edit.eraseModel({cube}, results, replaced, brushAt(brush(0, 10), Vector3()), brush(0, 10), nullptr,
                                nullptr),
              3);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(replaced.empty());
}

TEST_F(Erasing, ASphereOnACubeCornerTakesAnEighthOfItself)
{
    loadModule();
    auto cube = sceneCubeAt(20, Vector3(0, 0, 0));
    auto far = sceneCubeAt(5, Vector3(60, 60, 0));
    auto stack = std::make_shared<SlcModel>();
    const EditManager::MeshInfo body = brushAt(brush(1, 10), Vector3(0, 0, 0));
    ASSERT_NE(body.first, nullptr);
    bvmesh::Mesh placed(*body.first);
    for (auto& v : placed.vertices())
        v = body.second * v;
    const double sphere = graphtest::signedVolume(placed);
    ASSERT_NEAR(sphere, 4.0 / 3.0 * M_PI * 125.0, 0.05 * 523.6);

    EditModels results, replaced;
    ASSERT_EQ(m_edit.eraseModel({cube, far, stack}, results, replaced, body, brush(1, 10), nullptr, nullptr), 0);
    // The missed cube and the contour stack are in neither list.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(replaced, EditModels{cube});
    const auto& erased = results[0];
    EXPECT_FALSE(erased->isError());
    EXPECT_EQ(erased->name(), cube->name());
    EXPECT_TRUE(matrixNear(erased->fullTransformedMatrix(), Matrix4::identity));
    EXPECT_TRUE(graphtest::closedAndOriented(*worldMesh(erased)));
    EXPECT_NEAR(8000.0 - worldVolume(erased), sphere / 8.0, 0.005 * sphere / 8.0);
    EXPECT_EQ(sceneModels().size(), 2u);  // the scene is untouched
}

TEST_F(Erasing, FourModelsReportQuarters)
{
    loadModule();
    EditModels models;
    for (const Vector3& corner : {Vector3(0, 0, 0), Vector3(-10, 0, 0), Vector3(0, -10, 0), Vector3(-10, -10, 0)})
        models.push_back(sceneCubeAt(10, corner));
    const EraserParam param = brush(0, 10);
    const auto body = brushAt(param, Vector3(0, 0, 0));
    Progress progress;
    EditModels results, replaced;
    ASSERT_EQ(m_edit.eraseModel(models, results, replaced, body, param, Progress::record, &progress), 0);
    EXPECT_EQ(progress.seen, (std::vector<int>{0, 25, 50, 75}));
    ASSERT_EQ(results.size(), 4u);
    for (const auto& r : results)
        EXPECT_NEAR(worldVolume(r), 1000.0 - 125.0, 0.5);
}

TEST_F(Erasing, SuccessiveErasesMakeOneStepAndAnUndoneResultStaysOut)
{
    loadModule();
    auto a = sceneCubeAt(10, Vector3(0, 0, 0));
    auto b = sceneCubeAt(10, Vector3(30, 0, 0));
    select({a});
    m_edit.translatePickedModel(0, 1, 0, true);  // older history
    const SceneState start = sceneState();

    const EraserParam param = brush(0, 6);
    EditModels r1, o1;
    ASSERT_EQ(m_edit.eraseModel({a}, r1, o1, brushAt(param, Vector3(10, 11, 10)), param, nullptr, nullptr), 0);
    ASSERT_TRUE(m_edit.eraserReplaceModel(r1, o1));
    EditModels r2, o2;
    ASSERT_EQ(m_edit.eraseModel({b}, r2, o2, brushAt(param, Vector3(40, 0, 10)), param, nullptr, nullptr), 0);
    ASSERT_TRUE(m_edit.eraserReplaceModel(r2, o2));
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);
    EXPECT_FALSE(commands()->canRedo());

    // One undo takes both erases back; the move before them is gone.
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(sameState(sceneState(), start));
    EXPECT_FALSE(m_edit.canUndo());

    // Erasing again after the undo: the undone results never come back.
    EditModels r3, o3;
    ASSERT_EQ(m_edit.eraseModel({a}, r3, o3, brushAt(param, Vector3(0, 1, 10)), param, nullptr, nullptr), 0);
    ASSERT_TRUE(m_edit.eraserReplaceModel(r3, o3));
    auto has = [](const std::shared_ptr<Model>& m) {
        return std::find(sceneModels().begin(), sceneModels().end(), m) != sceneModels().end();
    };
    EXPECT_TRUE(has(r3[0]) && has(b) && !has(a) && !has(r1[0]) && !has(r2[0]));
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(sameState(sceneState(), start));
    ASSERT_TRUE(m_edit.redo());
    EXPECT_TRUE(has(r3[0]) && has(b) && !has(r1[0]) && !has(r2[0]));
    EXPECT_EQ(sceneModels().size(), 2u);

    // The erase counts as a cut step.
    EXPECT_EQ(m_edit.undoAllCutCommand(), 1);
    EXPECT_TRUE(sameState(sceneState(), start));
    EXPECT_FALSE(m_edit.eraserReplaceModel({}, {a}));
}

// ---- dental bases ----------------------------------------------------------

namespace {

// A dental arch: a U-shaped ridge (10 mm wide, 10 mm high, on radii 20 to
// 30 mm around the z axis, y >= 0), open at its bottom.
std::shared_ptr<bvmesh::Mesh> openArch()
{
    const int steps = 24;
    auto p = [&](float r, int k, float z) {
        const double a = M_PI * k / steps;
        return Vector3(float(r * std::cos(a)), float(r * std::sin(a)), z);
    };
    std::vector<Vector3> c;
    auto quad = [&](const Vector3& a, const Vector3& b, const Vector3& cc, const Vector3& d) {
        c.insert(c.end(), {a, b, cc, a, cc, d});
    };
    for (int k = 0; k < steps; ++k) {
        quad(p(30, k, 0), p(30, k + 1, 0), p(30, k + 1, 10), p(30, k, 10));  // outer wall
        quad(p(20, k + 1, 0), p(20, k, 0), p(20, k, 10), p(20, k + 1, 10));  // inner wall
        quad(p(20, k, 10), p(30, k, 10), p(30, k + 1, 10), p(20, k + 1, 10));  // top
    }
    quad(p(20, 0, 0), p(30, 0, 0), p(30, 0, 10), p(20, 0, 10));
    quad(p(30, steps, 0), p(20, steps, 0), p(20, steps, 10), p(30, steps, 10));
    return graphtest::weld(c);
}

}  // namespace

TEST_F(Erasing, DentalBaseClosesAnOpenArchAndSkipsRepairedModels)
{
    auto arch = sceneModel(openArch(), Vector3(0, 0, 3));
    auto repaired = sceneModel(openArch(), Vector3(80, 0, 3));
    PublicFunc::modelToMeshModel(repaired)->getModelMesh()->setUserFlag(true);

    DentalBaseParam param;
    param.baseHeight = 3;
    EditModels oldModels, newModels;
    std::vector<Vector3> centres, directions;
    std::vector<bool> flags;
    ASSERT_EQ(m_edit.generateBase({arch, repaired}, oldModels, newModels, centres, directions, flags, param, nullptr,
                                  nullptr),
              0);
    ASSERT_EQ(newModels.size(), 1u);
    EXPECT_EQ(oldModels, EditModels{arch});
    ASSERT_EQ(centres.size(), 1u);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(vectorNear(directions[0], Vector3(0, 0, -1)));
    auto based = newModels[0];
    EXPECT_EQ(based->name(), arch->name());
    EXPECT_TRUE(PublicFunc::modelToMeshModel(based)->getModelMesh()->userFlag());

    // Swapped in standing on its base: closed, on the platform.
    ASSERT_TRUE(m_edit.replaceAndPlatformModel(newModels, oldModels, centres, directions));
    EXPECT_NEAR(based->aabb().min.z, 0.0f, 1e-3f);
    auto world = worldMesh(based);
    EXPECT_TRUE(graphtest::closedAndOriented(*world));
    EXPECT_GT(graphtest::signedVolume(*world), 0.0);
    int fixed = -1, backwards = -1;
    const std::string path = "/tmp/edit_shaping_base_" + std::to_string(getpid()) + ".stl";
    ASSERT_TRUE(graphtest::admeshCounts(*world, path, fixed, backwards));
    std::remove(path.c_str());
    EXPECT_EQ(fixed, 0);
    EXPECT_EQ(backwards, 0);

    // The walk stops at the first model that is not a mesh model.
    EditModels o2, n2;
    std::vector<Vector3> c2, d2;
    std::vector<bool> f2;
    auto other = sceneModel(openArch(), Vector3(-80, 0, 3));
    ASSERT_EQ(m_edit.generateBase({std::make_shared<SlcModel>(), other}, o2, n2, c2, d2, f2, param, nullptr, nullptr),
              0);
    EXPECT_TRUE(n2.empty());
}

// ---- interior shells -------------------------------------------------------

TEST_F(Erasing, ShellsOfTwoModelsShareTheProgressRange)
{
    auto a = sceneCubeAt(20, Vector3(0, 0, 0));
    auto b = sceneCubeAt(20, Vector3(40, 0, 0));
    auto stack = std::make_shared<SlcModel>();
    ::support::SimpleHollowParam param;
    param.step = 0.5f;
    param.wallThickness = 2.0f;
    Progress progress;
    EditModels results;
    ASSERT_EQ(m_edit.extractShellModel({a, b}, results, param, Progress::record, &progress), 0);
    ASSERT_EQ(results.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto before = PublicFunc::modelToMeshModel(i == 0 ? a : b)->getModelMesh()->faceCount();
        EXPECT_GT(PublicFunc::modelToMeshModel(results[i])->getModelMesh()->faceCount(), before);
        // The inner wall takes volume away.
        EXPECT_LT(worldVolume(results[i]), 8000.0);
        EXPECT_EQ(results[i]->name(), (i == 0 ? a : b)->name());
    }
    // The generator's range for the first model is [0, 49], then ours 50;
    // for the second [50, 99], then 100.
    const auto& s = progress.seen;
    ASSERT_FALSE(s.empty());
    const auto fifty = std::find(s.begin(), s.end(), 50);
    ASSERT_NE(fifty, s.end());
    for (auto it = s.begin(); it != fifty; ++it)
        EXPECT_LE(*it, 49);
    for (auto it = fifty; it + 1 != s.end(); ++it)
        EXPECT_TRUE(*it >= 50 && *it <= 99) << *it;
    EXPECT_EQ(s.back(), 100);

    // A contour stack passes through unchanged.
    EditModels passed;
    ASSERT_EQ(m_edit.extractShellModel({stack}, passed, param, nullptr, nullptr), 0);
    EXPECT_EQ(passed, EditModels{stack});
}

TEST_F(Erasing, AMirroredModelHollowsWithItsCavityInside)
{
    // Hollowed as it stands and mirrored, a 30 x 20 x 10 block keeps the same
    // wall: the shell faces into the cavity in the scene either way, so the
    // volume drops and a layer through the middle has a hole.
    ::support::SimpleHollowParam param;
    param.step = 0.5f;
    param.wallThickness = 2.0f;
    double volumes[2] = {0.0, 0.0};
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
        SCOPED_TRACE(mirrored);
        resetEditing();
        auto block = sceneBox(Vector3(0, 0, 0), Vector3(30, 20, 10));
        if (mirrored) {
            select({block});
            ASSERT_EQ(m_edit.mirrorPickedModel(AxisX), 0);
            ASSERT_LT(block->fullTransformedMatrix().extract3x3Matrix().determinant(), 0.0f);
        }
        EditModels results;
        ASSERT_EQ(m_edit.extractShellModel({block}, results, param, nullptr, nullptr), 0);
        ASSERT_EQ(results.size(), 1u);
        volumes[mirrored] = worldVolume(results[0]);
        EXPECT_LT(volumes[mirrored], 0.7 * 6000.0);
        EXPECT_GT(volumes[mirrored], 0.4 * 6000.0);

        // The layer at half height, sliced as the print is: the placement
        // baked in, the faces' turn deciding what is inside.
        ::support::SliceData layers;
        ::support::Slicer(250, 50).doSlice({::support::TriMesh({worldMesh(results[0]), Matrix4::identity}, 0)}, {},
                                           4.9f, 0.2f, layers);
        ASSERT_FALSE(layers.layers.empty());
        ASSERT_FALSE(layers.layers[0].models.empty());
        double area = 0.0;
        for (const auto& path : layers.layers[0].models[0].polygons)
            area += ClipperLib::Area(path) * 1e-8;  // mm²
        EXPECT_NEAR(std::fabs(area), 600.0 - 26.0 * 16.0, 30.0);
    }
    EXPECT_NEAR(volumes[1], volumes[0], 0.01 * volumes[0]);
}

TEST_F(Erasing, AWallThatLeavesNoCavityIsNoHollowing)
{
    auto block = sceneBox(Vector3(0, 0, 0), Vector3(20, 10, 5));
    ::support::SimpleHollowParam param;
    param.step = 0.2f;
    param.wallThickness = 10.0f;
    EditModels results;
    EXPECT_EQ(m_edit.extractShellModel({block}, results, param, nullptr, nullptr), EditManager::kNoCavity);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(PublicFunc::modelToMeshModel(block)->getModelMesh()->faceCount(), 12u);

    param.wallThickness = 1.0f;
    ASSERT_EQ(m_edit.extractShellModel({block}, results, param, nullptr, nullptr), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_LT(worldVolume(results[0]), 1000.0 - 0.5 * 18.0 * 8.0 * 3.0);
}
