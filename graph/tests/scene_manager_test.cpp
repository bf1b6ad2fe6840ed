/*
 * Drives a scene manager with small cube scenes and checks its queries, picks and mode switches
 * without a window. The fixture gives the scene a 100 mm frame, an 800 x 600 viewport and a view
 * from above; scene points are projected to window points, which then serve as mouse positions.
 * The manager, the scene, the pick container and the data cache share their state through
 * singletons, so a test may set something through one and read it through another. That sharing is
 * why the scene is reset before and after each test, and again between table cases that need an
 * empty scene.
 */
#include <gtest/gtest.h>

#include "bvmesh/Simple3DObject.h"
#include "graph/DataCache.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/VisualTriangle.h"
#include "support/GraphFixtures.h"
#include "support/ModelSliceData.h"
#include "support/SupportMesh.h"

using namespace graph;
using bvmesh::Vector2;
using bvmesh::Vector3;

namespace {

// The scene manager without an OpenGL context: set-up reports the missing
// table and goes on; views, picks and queries are plain arithmetic.
class Manager : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphtest::resetScene();
        // A scene that is already set up keeps its frame when initialized again, so it has to be
        // destroyed first for the 100 x 100 x 100 frame to take effect.
        Scene::instance()->destroy();
        manager.initialize(100, 100, 100, 90, 90, {}, QString());
        manager.setViewport(0, 0, 800, 600);
        // Looking down, a cube's top face is what the mouse meets first, and cubes apart in x or y
        // land on different pixels.
        manager.setViewMode(TopView);
    }
    void TearDown() override
    {
        manager.destroy();
        graphtest::resetScene();
    }

    // Puts a cube into the scene with its base centre at the given point: an edge of 10 at (0.3,
    // -0.4, 0) spans x from -4.7 to 5.3 and z from 0 to 10. The returned pointer is the object the
    // scene holds, so a test can move, hide or flag it afterwards.
    std::shared_ptr<MeshModel> addCube(float edge, const Vector3& at)
    {
        auto model = graphtest::cubeModel(edge);
        model->translate(at, true);
        Scene::instance()->addModel(model);
        return model;
    }

    // Window point of a scene point.
    Vector2 screenOf(const Vector3& p)
    {
        const Vector3 s = Scene::instance()->sceneToViewport(p);
        return Vector2(s.x, s.y);
    }

    // The container the manager's picks work on; tests use it to read the hover object and pick
    // mode, or to plant a hover object directly.
    PickContainer* picks() { return Singleton<PickContainer>::instance(); }

    SceneManagerImpl manager;
};

}  // namespace

TEST_F(Manager, EmptySceneAnswers)
{
    float v[6];
    // With nothing to measure the box stays inverted, its low bound at the largest float and its
    // high bound at the negative of it, so the numbers must not be taken for real extents.
    EXPECT_EQ(manager.getAllModelAABB(v[0], v[1], v[2], v[3], v[4], v[5], true), 0);
    EXPECT_EQ(v[0], 3.4028235e38f);
    EXPECT_EQ(v[5], -3.4028235e38f);
    bool atCentre = false;
    EXPECT_TRUE(manager.isModelInFrame(atCentre));
    EXPECT_FALSE(atCentre);  // not written for an empty scene
    EXPECT_TRUE(manager.isModelOnPlatform());
    EXPECT_EQ(manager.checkPrintable(), Printable);
    EXPECT_EQ(manager.getSupportMaxTipSize(), 0.0f);
    int x = -1, y = -1;
    // A failed query leaves its outputs alone, which the starting value of -1 makes visible.
    EXPECT_FALSE(manager.getPickedModelScreenPos(x, y));
    EXPECT_EQ(x, -1);
    // A null model is answered with false, both when asking and when selecting.
    EXPECT_FALSE(manager.isModelPicked(nullptr));
    EXPECT_FALSE(manager.setModelPicked(nullptr, true));
    EXPECT_EQ(manager.getGcodeModelType(), 1);
}

// The scene's largest tip is the largest any support gives for its own tip:
// its ball when that is larger, whether the ball is drawn or not (a plain
// tip keeps the ball size it was set with).
TEST_F(Manager, LargestSupportTipCountsEachSupportsBall)
{
    struct Tip {
        int32_t kind;  // 1 ball, 2 plain
        float tip, ball;
    };
    // Trace of "mixed on two models": the first model's supports give max(0.6, 0.7) = 0.7 and
    // max(0.5, 0.55) = 0.55, the second model's gives max(0.4, 0.95) = 0.95, so the scene answers
    // 0.95.
    struct Case {
        const char* what;
        std::vector<std::vector<Tip>> models;  // the supports of each model
        float expected;
    } cases[] = {
        {"ball on", {{{1, 0.6f, 0.9f}}}, 0.9f},
        {"ball off", {{{2, 0.6f, 0.9f}}}, 0.9f},
        {"ball smaller than the tip", {{{1, 0.6f, 0.4f}, {2, 0.5f, 0.3f}}}, 0.6f},
        {"mixed on two models", {{{1, 0.6f, 0.7f}, {2, 0.5f, 0.55f}}, {{2, 0.4f, 0.95f}}}, 0.95f},
        {"mixed, the tip largest", {{{2, 1.2f, 0.9f}}, {{1, 0.6f, 1.0f}}}, 1.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The maximum runs over the whole scene, so a wide tip left by the previous case would
        // hide a smaller expected value.
        graphtest::resetScene();
        float x = 0.0f;
        for (const auto& supports : c.models) {
            auto model = addCube(10.0f, Vector3(x, 0, 0));
            x += 20.0f;
            for (const Tip& t : supports) {
                graph::support::SupportStructureParam param;
                param.tipType = t.kind;
                param.tipDiameter = t.tip;
                param.tipBallDiameter = t.ball;
                auto s = std::make_shared<Support>();
                s->setParam(param);
                s->setParentModel(model, true);
                model->addSupport(s);
            }
        }
        EXPECT_FLOAT_EQ(manager.getSupportMaxTipSize(), c.expected);
    }
}

TEST_F(Manager, PrintabilityOrderAndTolerance)
{
    // Entry i of errors belongs to the cube at position i. The frame ends at x = 50, so a cube at
    // 80 is outside, and a base counts as floating above 0.0001. The first cube to fail either
    // test decides the answer; error flags are looked at after all cubes pass both, which is why a
    // flagged first cube still yields Floating when the second hangs at 3.
    struct Case {
        std::vector<Vector3> positions;  // 10 mm cubes
        std::vector<bool> errors;
        PrintableType expected;
    } cases[] = {
        {{{0, 0, 0}}, {false}, Printable},
        {{{0, 0, 0.0001f}}, {false}, Printable},
        {{{0, 0, 0.00011f}}, {false}, Floating},
        {{{80, 0, 0}, {0, 0, 5}}, {false, false}, OutOfFrame},  // order decides
        {{{0, 0, 5}, {80, 0, 0}}, {false, false}, Floating},
        {{{0, 0, 0}, {20, 0, 3}}, {true, false}, Floating},  // errors only after both tests
        {{{0, 0, 0}, {20, 0, 0}}, {false, true}, ModelError},
    };
    for (const Case& c : cases) {
        graphtest::resetScene();
        // Cubes must join the scene in table order, because the expected result depends on which
        // failing cube is met first.
        for (size_t i = 0; i < c.positions.size(); ++i)
            addCube(10.0f, c.positions[i])->setError(c.errors[i]);
        EXPECT_EQ(manager.checkPrintable(), c.expected) << c.positions.size() << " " << c.positions[0].z;
    }
}

TEST_F(Manager, InFrameAndCentreFlag)
{
    // The cube's centre is 0.3 and 0.4 off the origin, within the 0.5 allowed on each axis.
    auto model = addCube(10.0f, Vector3(0.3f, -0.4f, 0));
    bool atCentre = false;
    EXPECT_TRUE(manager.isModelInFrame(atCentre));
    EXPECT_TRUE(atCentre);
    // The centre is now at x = 20.3: still inside the frame, and the flag is written back to
    // false.
    model->translate(Vector3(20, 0, 0), true);
    EXPECT_TRUE(manager.isModelInFrame(atCentre));
    EXPECT_FALSE(atCentre);
    model->translate(Vector3(30, 0, 0), true);  // reaches x = 55.3 > 50
    EXPECT_FALSE(manager.isModelInFrame(atCentre));
    // Cleared first so that the true below must come from the call. An explicit empty list counts
    // as centred, whereas the query over an empty scene leaves the flag as it was.
    atCentre = false;
    EXPECT_TRUE(manager.isModelInFrame(atCentre, {}));
    EXPECT_TRUE(atCentre);
    // The limit of 0.5 is inclusive and height plays no part, as z = 9 passes.
    EXPECT_TRUE(SceneManagerImpl::isPointAtCenter(Vector3(0.5f, -0.5f, 9)));
    EXPECT_FALSE(SceneManagerImpl::isPointAtCenter(Vector3(0.51f, 0, 0)));
}

TEST_F(Manager, RenderModeSwitch)
{
    Scene* scene = Scene::instance();
    scene->showPickedFacet(true);
    // False means the mode was already set, so no switch took place; hiding the picked facet
    // happens regardless.
    EXPECT_FALSE(manager.setRenderMode(ModelMode, true));
    EXPECT_FALSE(scene->visualTriangle().isVisible());  // hidden all the same
    // The second argument ends up as the scene's per-mode undo flag, but just when the mode really
    // changes.
    EXPECT_TRUE(manager.setRenderMode(HoleMode, false));
    EXPECT_EQ(manager.getRenderMode(), HoleMode);
    EXPECT_FALSE(scene->perModeUndo());
    EXPECT_EQ(scene->updateType(), UpdateAll);
    scene->setRenderMode(HoleMode, true);  // same mode: the flag is not stored either
    EXPECT_FALSE(scene->perModeUndo());
    EXPECT_TRUE(manager.setRenderMode(ModelMode, true));
}

TEST_F(Manager, CountsAndManualSupportFilter)
{
    auto a = addCube(10.0f, Vector3(-20, 0, 0));
    auto b = addCube(10.0f, Vector3(0, 0, 0));
    auto c = addCube(10.0f, Vector3(20, 0, 0));
    EXPECT_EQ(manager.getModelCount(), 3);
    EXPECT_EQ(manager.getSupportCount(), 0);
    EXPECT_FALSE(manager.hasSlcModel());
    EXPECT_FALSE(manager.hasSupportRaft());

    std::vector<std::shared_ptr<Model>> models = {a, b, c};
    std::vector<std::shared_ptr<Model>> changed = {b};
    // Marks b alone as changed, so a and c are the ones to be taken out.
    manager.setManualSupportChanged(changed, true);
    // The 7 is there to show that indices already in the list survive the call.
    std::vector<int> indices = {7};
    // The walk goes from the last index down: c leaves at 2, b stays at 1, a leaves at 0. Going
    // backwards keeps the indices still to come valid while entries are erased. Just the passed
    // vector shrinks; the scene keeps its three cubes, as the collision query below shows.
    const auto removed = manager.removeModelsWithManualSupportUnchanged(models, indices);
    EXPECT_EQ(indices, (std::vector<int>{7, 2, 0}));  // appended, back to front
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], c);
    EXPECT_EQ(removed[1], a);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], b);

    // Five entries go in and three come out: the call fits the vector to one entry per scene
    // model, in scene order.
    std::vector<CollisionInfo> infos(5);
    manager.collisionModelInfos(infos);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[1].model, b);
    EXPECT_FALSE(infos[1].isCollide);
}

TEST_F(Manager, PointPicksNearestEarlierAndVisible)
{
    Scene* scene = Scene::instance();
    auto first = addCube(10.0f, Vector3(0, 0, 0));
    auto second = addCube(10.0f, Vector3(0, 0, 0));  // coincident
    const Vector2 top = screenOf(Vector3(0, 0, 10));
    PickInfo info;
    // Both top faces lie at the same distance, and the tie goes to the model added earlier.
    ASSERT_TRUE(scene->pointPickModel(info, top));
    EXPECT_EQ(info.model, first);
    EXPECT_NEAR(info.point.z, 10.0f, 0.2f);

    first->hide();
    ASSERT_TRUE(scene->pointPickModel(info, top));
    EXPECT_EQ(info.model, second);
    second->hide();
    EXPECT_FALSE(scene->pointPickModel(info, top));
    // The hidden models still answer the pick over selected models.
    EXPECT_TRUE(scene->pointPickSelectedModel(top, {first}));
    // The point (30, 30) is far outside the cube's reach of 5 in x and y, so a listed model alone
    // does not make a hit.
    EXPECT_FALSE(scene->pointPickSelectedModel(screenOf(Vector3(30, 30, 0)), {first}));
    EXPECT_FALSE(scene->pointPickSelectedModel(top, {}));

    // Support-contact display off: no contact picks; on: no support picks.
    EXPECT_FALSE(scene->pointPickSupportContact(info, top));
    scene->setSupportContact(true);
    EXPECT_FALSE(scene->pointPickSupport(info, top));
    std::vector<PickInfo> list(1);
    EXPECT_FALSE(scene->rectanglePickSupport(list, Vector2(0, 0), Vector2(800, 600)));
    EXPECT_EQ(list.size(), 1u);  // returned before emptying
    scene->setSupportContact(false);
}

TEST_F(Manager, PickModesPressHoverAndRectangle)
{
    auto left = addCube(10.0f, Vector3(-20, 0, 0));
    auto right = addCube(10.0f, Vector3(20, 0, 0));
    // Starts at a value the checks below do not expect, so that UpdateModel and UpdateNone must
    // have been written by the calls.
    UpdateType update = UpdateAll;
    const Vector2 l = screenOf(Vector3(-20, 0, 10));
    const Vector2 r = screenOf(Vector3(20, 0, 10));
    const Vector2 empty = screenOf(Vector3(0, 30, 0));

    // Hover marks the model hovered, a press selects it.
    EXPECT_TRUE(manager.pointPick(update, int(l.x), int(l.y), true));
    EXPECT_EQ(picks()->hoverObject(), left);
    EXPECT_TRUE(manager.pointPick(update, int(l.x), int(l.y), false));
    EXPECT_TRUE(left->isPicked());
    // A press on empty space keeps the selection.
    EXPECT_FALSE(manager.pointPick(update, int(empty.x), int(empty.y), false));
    EXPECT_TRUE(left->isPicked());
    // Single mode replaces, toggle mode adds and removes.
    EXPECT_TRUE(manager.pointPick(update, int(r.x), int(r.y), false));
    EXPECT_FALSE(left->isPicked());
    // In toggle mode a press flips the model under it: the first press adds the left cube to the
    // right one, the second takes it away again.
    manager.setPickMode(PickMode::Toggle);
    manager.pointPick(update, int(l.x), int(l.y), false);
    EXPECT_TRUE(left->isPicked() && right->isPicked());
    manager.pointPick(update, int(l.x), int(l.y), false);
    EXPECT_FALSE(left->isPicked());

    // A rectangle only adds, in add mode, and gives the toggle mode back.
    const Vector2 lo = screenOf(Vector3(-40, -20, 0));
    const Vector2 hi = screenOf(Vector3(40, 20, 0));
    EXPECT_TRUE(manager.rectanglePick(update, int(lo.x), int(lo.y), int(hi.x), int(hi.y)));
    EXPECT_EQ(update, UpdateModel);
    EXPECT_TRUE(left->isPicked() && right->isPicked());
    EXPECT_EQ(picks()->getPickMode(), PickMode::Toggle);
    // A few pixels in the window's corner touch no model: the call reports false and the earlier
    // selection stays.
    EXPECT_FALSE(manager.rectanglePick(update, 0, 0, 3, 3));
    EXPECT_TRUE(left->isPicked() && right->isPicked());

    // pickModels selects exactly the given models and stays in add mode.
    EXPECT_TRUE(manager.pickModels(update, {right}));
    EXPECT_FALSE(left->isPicked());
    EXPECT_EQ(picks()->getPickMode(), PickMode::Add);
    // Were single mode still in force, this press would drop the right cube; add mode keeps it.
    manager.pointPick(update, int(l.x), int(l.y), false);
    EXPECT_TRUE(left->isPicked() && right->isPicked());

    // The result tells whether anything was deselected, hence false the second time.
    EXPECT_TRUE(manager.clearPickedModels());
    EXPECT_FALSE(manager.clearPickedModels());
    EXPECT_TRUE(manager.pickAll(update));
    EXPECT_TRUE(left->isPicked() && right->isPicked());

    // In the preview modes a press changes nothing and reports success.
    manager.clearPickedModels();
    manager.setRenderMode(GcodeMode, true);
    EXPECT_TRUE(manager.pointPick(update, int(l.x), int(l.y), false));
    EXPECT_EQ(update, UpdateNone);
    EXPECT_FALSE(left->isPicked());
    EXPECT_FALSE(manager.pickAll(update));
    manager.setRenderMode(ModelMode, true);

    // Planted directly, without a mouse move, so the first call has a highlight to clear and the
    // second finds none.
    picks()->setHoverObject(left);
    EXPECT_TRUE(manager.clearHighlightStatus());
    EXPECT_FALSE(manager.clearHighlightStatus());
}

TEST_F(Manager, SetModelPickedTogglesOneModel)
{
    auto a = addCube(10.0f, Vector3(-20, 0, 0));
    auto b = addCube(10.0f, Vector3(20, 0, 0));
    EXPECT_TRUE(manager.setModelPicked(a, true));
    EXPECT_TRUE(manager.setModelPicked(b, true));
    EXPECT_TRUE(a->isPicked() && b->isPicked());
    // The result reports a change, not the state: b was already picked, so asking again gives
    // false.
    EXPECT_FALSE(manager.setModelPicked(b, true));
    EXPECT_TRUE(manager.setModelPicked(a, false));
    EXPECT_FALSE(a->isPicked());
    EXPECT_TRUE(b->isPicked());
    EXPECT_EQ(manager.getPickedModel().size(), 1u);
}

TEST_F(Manager, ScreenPositionCountsFromTheTop)
{
    auto model = addCube(10.0f, Vector3(12, -7, 0));
    int x = 0, y = 0;
    manager.getModelScreenPos(model, x, y);
    const Vector3 s = Scene::instance()->sceneToViewport(model->allAABB().getCenter());
    EXPECT_EQ(x, static_cast<int>(s.x));
    // Projected y grows upwards from the bottom edge while the result counts down from the top of
    // the 600 high view. The cut to int comes after the subtraction: for 250.3 it gives 349, where
    // cutting first would give 350.
    EXPECT_EQ(y, static_cast<int>(600.0f - s.y));
    // Nothing is selected yet, and x and y must keep their values because they are compared with
    // px and py below.
    EXPECT_FALSE(manager.getPickedModelScreenPos(x, y));
    manager.setModelPicked(model, true);
    int px = 0, py = 0;
    EXPECT_TRUE(manager.getPickedModelScreenPos(px, py));
    EXPECT_EQ(px, x);
    EXPECT_EQ(py, y);
}

TEST_F(Manager, SupportModeSwapsTheParameterRecordsAndPreview)
{
    DataCache* cache = Singleton<DataCache>::instance();
    // Different angles in the two records show which way each switch copies: entering takes 60
    // over 30, the run then sets 50, and leaving carries 50 back.
    cache->workSupportParam().param.angle = 30.0f;  // generation record
    cache->supportParam().param.angle = 60.0f;      // current record
    EXPECT_TRUE(manager.setRenderMode(SupportMode, true));
    EXPECT_FLOAT_EQ(cache->workSupportParam().param.angle, 60.0f);  // entering: current over generation
    cache->workSupportParam().param.angle = 50.0f;  // a generation run
    Scene::instance()->setPreviewSupport(std::make_shared<Support>());
    EXPECT_TRUE(manager.setRenderMode(ModelMode, true));
    // Leaving: the generation record becomes current.
    EXPECT_FLOAT_EQ(cache->supportParam().param.angle, 50.0f);
    EXPECT_EQ(Scene::instance()->getPreviewSupport(), nullptr);
}

TEST_F(Manager, LeavingSupportModeFreesTheSliceCache)
{
    // The leading colons are needed: with graph's names in use, plain support could mean either
    // ::support or graph::support, and the compiler would reject it as ambiguous.
    auto* slices = ::support::Singleton<::support::ModelSliceData>::instance();
    auto* parts = ::support::Singleton<::support::SupportMesh>::instance();
    // What a support run leaves behind: the plate's meshes and their layers,
    // and the unit part meshes.
    auto mesh = bvmesh::Simple3DObject::makeCube(10.0f);
    // Watches the mesh without owning it, so its expiry shows that the cache let go.
    std::weak_ptr<bvmesh::Mesh> held = mesh;
    slices->m_modelInfo.meshes.emplace_back();
    // Moved, not copied: a pointer kept in this test would hold the mesh alive and the expiry
    // check could not succeed.
    slices->m_modelInfo.meshes.back().mesh = std::move(mesh);
    slices->m_sliceData.layers.resize(200);
    slices->m_modelPolygons.resize(200);
    // Called for its side effect; building one tip leaves an entry behind, which the count
    // confirms before the switches begin.
    parts->getMesh(::support::TopTip, ::support::SupportStructureParam());
    ASSERT_GT(parts->frustumCount(), 0u);

    EXPECT_TRUE(manager.setRenderMode(FontModelMode, true));
    EXPECT_TRUE(manager.setRenderMode(ModelMode, true));
    EXPECT_FALSE(held.expired()) << "other modes keep the cache";
    // Entering support mode keeps the cache too; it is leaving that frees it, two lines on.
    EXPECT_TRUE(manager.setRenderMode(SupportMode, true));
    EXPECT_FALSE(held.expired());
    EXPECT_TRUE(manager.setRenderMode(ModelMode, true));
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(slices->m_sliceData.layers.empty());
    EXPECT_TRUE(slices->m_modelPolygons.empty());
    EXPECT_EQ(parts->frustumCount(), 0u);
}

TEST_F(Manager, SetUpWithoutOpenGLReportsAndGoesOn)
{
    SceneManagerImpl other;
    // The messages go to standard output. Fetching the text also ends the capture, so the second
    // check has to start a new one.
    testing::internal::CaptureStdout();
    // Neither the absent context table nor the unreadable pin mesh stops set-up: both are reported
    // and the manager still ends up initialized.
    other.initialize(100, 100, 100, 90, 90, {}, QString("/nonexistent/pin.stl"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Not support opengl 3.3"), std::string::npos);
    EXPECT_NE(out.find("load drawing pin mesh error"), std::string::npos);
    EXPECT_NE(out.find("Success Initialize Scene!"), std::string::npos);
    EXPECT_TRUE(other.isInitialized());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(other.setPlatformModel("/nonexistent/platform.stl"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("load platform model fail"), std::string::npos);
}
