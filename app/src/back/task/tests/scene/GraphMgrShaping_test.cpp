// The façade's cut-plane and eraser forwarders over recording managers, and
// the shaping port over the scene library's real edit manager: mirroring,
// levelling and layout through the program, and the records it converts.

#include "SceneFixture.h"

#include "GraphEditPort.h"

#include "graph/Command.h"
#include "graph/EditManagerImpl.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "support/SupportData.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Trace = std::vector<std::string>;

// One table row, as for the other façade tables, except that the action gets the façade alone:
// these rows need no other part of the fixture.
struct ForwardCase {
    const char* name;
    std::map<std::string, long> editRet;
    std::function<void(GraphMgr&)> action;
    Trace expected;
};

class GraphMgrShapingTrace : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(GraphMgrShapingTrace, CallsAndSignalsInOrder)
{
    const ForwardCase& c = GetParam();
    SceneFixture f;
    // A call without an entry here counts as refused by translateCutPlane and rotateCutPlane,
    // which is how the "refused" rows work with an empty map.
    f.edit.ret = c.editRet;
    c.action(*f.mgr);
    EXPECT_EQ(f.trace, c.expected) << c.name;
}

// Moving and turning the plane notify only when the edit manager answers 1, but dragging notifies
// whatever the answer, and pressing on the plane or with the eraser notifies nobody. The end of a
// plane drag redraws without cutPosChanged.
INSTANTIATE_TEST_SUITE_P(
    CutPlaneAndEraser, GraphMgrShapingTrace,
    ::testing::Values(
        ForwardCase{"add a cut plane", {}, [](GraphMgr& m) { m.addCutPlane(graph::CPT_AXIS_Z); },
                    {"addCutPlane", "cutPosChanged", "sceneUpdated"}},
        ForwardCase{"move the plane", {{"translateCutPlane", 1}}, [](GraphMgr& m) { m.moveCutPlane(0, 0, 2); },
                    {"translateCutPlane", "cutPosChanged", "sceneUpdated"}},
        ForwardCase{"move refused", {}, [](GraphMgr& m) { m.moveCutPlane(0, 0, 2); }, {"translateCutPlane"}},
        ForwardCase{"turn the plane", {{"rotateCutPlane", 1}}, [](GraphMgr& m) { m.rotateCutPlane(1, 0, 0, 30); },
                    {"rotateCutPlane", "cutPosChanged", "sceneUpdated"}},
        ForwardCase{"turn refused", {}, [](GraphMgr& m) { m.rotateCutPlane(1, 0, 0, 30); }, {"rotateCutPlane"}},
        ForwardCase{"press on the plane", {{"beginDragCutPlane", 1}},
                    [](GraphMgr& m) { EXPECT_TRUE(m.beginDragCutPlane(3, 4)); }, {"beginDragCutPlane"}},
        ForwardCase{"plane drag announces even when nothing moved", {},
                    [](GraphMgr& m) { m.dragCutPlane(3, 4, false); },
                    {"dragCutPlane", "cutPosChanged", "sceneUpdated"}},
        ForwardCase{"end of a plane drag", {}, [](GraphMgr& m) { m.endDragCutPlane(); },
                    {"endDragCutPlane", "sceneUpdated"}},
        ForwardCase{"plane position", {{"getCutPlaneInfo", 1}},
                    [](GraphMgr& m) {
                        // The row checks the answer and the single query; the coordinates are not
                        // read.
                        float x, y, z;
                        EXPECT_TRUE(m.getCutPlanePos(x, y, z));
                    },
                    {"getCutPlaneInfo"}},
        ForwardCase{"press with the eraser", {}, [](GraphMgr& m) { m.beginDragEraser(1, 2); }, {"beginDragEraser"}},
        ForwardCase{"eraser drag", {}, [](GraphMgr& m) { m.dragEraser(1, 2, true); }, {"dragEraser", "sceneUpdated"}},
        ForwardCase{"end of an eraser drag", {}, [](GraphMgr& m) { m.endDragEraser(); },
                    {"endDragEraser", "sceneUpdated"}}));

// An edit manager that keeps the records the port hands it.
struct RecordingEdit : graph::FakeEditManager {
    // Each field keeps the last record its override received, so the test can look at it after the
    // port has converted and passed it on.
    graph::LayoutParam layout;
    graph::EraserParam eraser;
    ::support::SimpleHollowParam hollow;
    graph::DentalBaseParam base;
    // 7 differs from the 0 of the other overrides, so the test can tell that the port returns the
    // manager's answer and not a fixed success.
    int makeLayout(graph::ModelMatrixPairs&, graph::LayoutParam param, bvmesh::ProgressCallback, void*) override
    {
        layout = param;
        return 7;
    }
    int eraseModel(const Models&, Models&, Models&, const MeshInfo&, const graph::EraserParam& param,
                   bvmesh::ProgressCallback, void*) override
    {
        eraser = param;
        return 0;
    }
    int extractShellModel(const Models&, Models&, const ::support::SimpleHollowParam& param, bvmesh::ProgressCallback,
                          void*) override
    {
        hollow = param;
        return 0;
    }
    int generateBase(const Models&, Models&, Models&, std::vector<bvmesh::Vector3>&, std::vector<bvmesh::Vector3>&,
                     std::vector<bool>&, const graph::DentalBaseParam& param, bvmesh::ProgressCallback,
                     void*) override
    {
        base = param;
        return 0;
    }
    // The four values differ from one another, so two fields swapped on the way back through the
    // port would show.
    graph::EraserParam getEraserParam() override
    {
        graph::EraserParam p;
        p.method = 1;
        p.shape = 2;
        p.size = 10;
        p.height = 20;
        return p;
    }
};

TEST(GraphEditPortShaping, RecordsAreHandedOnFieldByField)
{
    RecordingEdit edit;
    GraphEditPort port(&edit);

    // This is the port's own record, not graph::LayoutParam. Its a, b, c and d must arrive as
    // aOffset, bOffset, cOffset and dOffset, and the values 10, 1, 3 and 4 keep a swapped pair
    // from passing.
    LayoutParam layout;
    layout.type = graph::contourX;
    layout.space = 2;
    layout.a = 10;
    layout.b = 1;
    layout.c = 3;
    layout.d = 4;
    ModelMatrixPairs pairs;
    EXPECT_EQ(port.makeLayout(pairs, layout, nullptr, nullptr), 7);
    EXPECT_EQ(edit.layout.type, graph::contourX);
    EXPECT_EQ(edit.layout.space, 2.0f);
    EXPECT_EQ(edit.layout.aOffset, 10.0f);
    EXPECT_EQ(edit.layout.bOffset, 1.0f);
    EXPECT_EQ(edit.layout.cOffset, 3.0f);
    EXPECT_EQ(edit.layout.dOffset, 4.0f);

    // Both lists only fill the output arguments of the calls below; the recording overrides leave
    // them untouched, so they can be reused.
    ModelPtrs a, b;
    EXPECT_EQ(port.eraseModel({}, a, b, EraserBody(), EraserParam{1, 2, 5.5f, 7.5f}, nullptr, nullptr), 0);
    // Compares all four fields at once through the equality of graph::EraserParam, with the values
    // listed in the same order on both sides.
    EXPECT_EQ(edit.eraser, (graph::EraserParam{1, 2, 5.5f, 7.5f}));
    const EraserParam back = port.getEraserParam();
    EXPECT_EQ(back.method, 1);
    EXPECT_EQ(back.shape, 2);
    EXPECT_EQ(back.size, 10.0f);
    EXPECT_EQ(back.height, 20.0f);

    EXPECT_EQ(port.extractShellModel({}, a, HollowParam{0.3f, 1.5f}, nullptr, nullptr), 0);
    // Exact comparison of 0.3f works because the value is only copied, never computed with.
    EXPECT_EQ(edit.hollow.step, 0.3f);
    EXPECT_EQ(edit.hollow.wallThickness, 1.5f);

    Vector3s centres, normals;
    BoolList flags;
    // The three values 4.0, 1 and true must land in baseHeight, direction and optimise.
    EXPECT_EQ(port.generateBase({}, a, b, centres, normals, flags, DentalBaseParam{4.0f, 1, true}, nullptr, nullptr),
              0);
    EXPECT_EQ(edit.base.baseHeight, 4.0f);
    EXPECT_EQ(edit.base.direction, 1);
    EXPECT_TRUE(edit.base.optimise);
}

// ---- through the real edit manager ------------------------------------------

std::shared_ptr<graph::MeshModel> cube(float edge, float x)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("cube");
    const float h = edge / 2;
    // The bits of i choose the corner: bit 0 the side in x, bit 1 in y, bit 2 the height. With
    // edge 10, i = 5 (binary 101) gives (5, -5, 10). The cube is centred in x and y but stands on
    // z = 0.
    for (int i = 0; i < 8; ++i)
        mesh->vertices().emplace_back((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? edge : 0.0f);
    // Two triangles a side, wound so that their normals point outwards: 0, 2, 1 on the bottom
    // faces down and 4, 5, 6 on the top faces up. A changed order would turn a side inside out.
    const uint32_t faces[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    mesh->indices().assign(std::begin(faces), std::end(faces));
    // Normals and box are derived from the vertices and indices, so both must be filled before
    // these calls, and the model is built only afterwards.
    mesh->generateNormal();
    mesh->updateBoundingBox();
    auto m = std::make_shared<graph::MeshModel>(mesh);
    m->translate(bvmesh::Vector3(x, 0, 0), true);
    // The model goes into the scene shared by the whole process, so it outlives the test unless
    // the fixture removes it.
    graph::Scene::instance()->addModel(m);
    return m;
}

// Works on the process-wide scene, selection and command manager. They are emptied before each
// test as well as after it, so that neither leftovers from earlier tests nor this one's models
// leak across.
class ShapingPortOnTheScene : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        auto* scene = graph::Scene::instance();
        // Takes the first model again and again instead of iterating, because each removal changes
        // the list being read. The loop ends only if every removal really shortens it.
        while (!scene->getModel().empty())
            scene->removeModel(scene->getModel().front());
        graph::Singleton<graph::PickContainer>::instance()->clearModel();
        graph::Singleton<graph::CommandManager>::instance()->clearAllCommand();
    }
    // Declared before the port, which takes its address while the members are being initialised in
    // this order.
    graph::EditManagerImpl edit;
    GraphEditPort port{&edit};
};

TEST_F(ShapingPortOnTheScene, MirrorLevelAndLayoutReachTheScene)
{
    // The cubes span -35 to -25 and 25 to 35 in x, so they start 50 apart.
    auto a = cube(10, -30);
    auto b = cube(10, 30);
    // With nothing picked there is nothing to mirror and the answer is -1; the same call gives 0
    // once a is in the pick container.
    EXPECT_EQ(port.mirrorPickedModel(graph::AxisX), -1);
    auto* picks = graph::Singleton<graph::PickContainer>::instance();
    picks->addModel(a);
    EXPECT_EQ(port.mirrorPickedModel(graph::AxisX), 0);
    // A mirroring reverses handedness, which shows as a negative determinant; a move or a turn
    // alone would leave it positive.
    EXPECT_LT(a->fullTransformedMatrix().extract3x3Matrix().determinant(), 0.0f);

    // Lifts the cube so that it spans 6 to 16 in z, which gives levelling something to undo.
    b->translate(bvmesh::Vector3(0, 0, 6), true);
    EXPECT_EQ(port.levelModel(b, true), 0);
    EXPECT_NEAR(b->aabb().min.z, 0.0f, 1e-3f);

    // A new model goes beside the others, the loading space apart, even from
    // a free place; once there it stays. A computed layout is applied.
    EXPECT_EQ(port.layoutModel({b}), 0);
    const bvmesh::AABB placedBox = a->aabb(), newBox = b->aabb();
    // The greatest of the four differences is the gap between the boxes; an axis on which they
    // overlap gives only negative values. Boxes from 0 to 10 and 13 to 23 in x, level in y, give
    // -23, 3, -10 and -10, hence 3.
    EXPECT_NEAR(std::max({placedBox.min.x - newBox.max.x, newBox.min.x - placedBox.max.x,
                          placedBox.min.y - newBox.max.y, newBox.min.y - placedBox.max.y}),
                3.0f, 1e-3f);
    EXPECT_EQ(port.layoutModel({b}), -1);
    LayoutParam param;
    param.type = graph::defaultLayout;
    param.space = 5;
    ModelMatrixPairs pairs;
    ASSERT_EQ(port.makeLayout(pairs, param, nullptr, nullptr), 0);
    ASSERT_EQ(pairs.size(), 2u);
    // Taken before the layout is applied, so that the measured shift is the layout's alone and not
    // that of the earlier placing.
    const bvmesh::Vector3 before = b->aabb().getCenter();
    port.layoutModels(pairs, param.type);
    const bvmesh::Vector3 moved = b->aabb().getCenter() - before;
    // The last column of the matrix holds the translation, [0][3] in x and [1][3] in y. Index 1 is
    // taken to be b, the second cube added, so the check leans on the pairs keeping the scene's
    // order.
    EXPECT_NEAR(moved.x, pairs[1].second[0][3], 1e-3f);
    EXPECT_NEAR(moved.y, pairs[1].second[1][3], 1e-3f);
    EXPECT_FALSE(a->aabb().intersect(b->aabb()));

    // Nothing has been done with the eraser in this test, so there is no mesh yet and the size is
    // the real manager's starting value.
    EXPECT_EQ(port.getEraserMeshInfo().first, nullptr);
    EXPECT_EQ(port.getEraserParam().size, 1.0f);
}

}  // namespace
