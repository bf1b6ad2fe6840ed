// The scene façade over recording managers: which manager calls and which
// change notifications each operation produces, the hand-off of long
// operations to the GUI thread, and collision flags stored on the GUI thread
// only.

#include "SceneFixture.h"

#include "SlicePrefDLP.h"

#include "graph/RenderMesh.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Trace = std::vector<std::string>;

// One table row. The scene and edit managers have separate maps of answers; what the model manager
// or the edit port should return is set inside the action instead, just before the call.
struct TraceCase {
    const char* name;
    std::map<std::string, long> sceneRet;
    std::map<std::string, long> editRet;
    std::function<void(SceneFixture&)> action;
    Trace expected;
};

// What a synchronous collision check leaves in the trace.
Trace withCheck(Trace t)
{
    // Appends the calls at the end, so it suits only the rows where the check comes last. The cut
    // and layout rows, where more follows the check, list these calls in place. Where
    // collisionModelInfos stands alone, no check was finished within the action.
    t.insert(t.end(), {"collisionModelInfos", "collisionCheck", "setModelCollision"});
    return t;
}

std::ostream& operator<<(std::ostream& os, const Trace& t)
{
    for (const auto& s : t)
        os << s << ' ';
    return os;
}

class GraphMgrTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(GraphMgrTrace, CallsAndSignalsInOrder)
{
    const TraceCase& c = GetParam();
    SceneFixture f;
    // Both maps are set before the action because the façade asks the managers during it, in some
    // rows before changing anything: setRenderMode first reads the old mode.
    f.scene.ret = c.sceneRet;
    f.edit.ret = c.editRet;
    c.action(f);
    EXPECT_EQ(f.trace, c.expected) << c.name;
}

// An empty pointer is enough to make a result list non-empty. Whatever handles the pieces in these
// rows must therefore not look inside them; the trace records only that the calls were made.
const ModelPtr kModel = std::shared_ptr<graph::Model>();

// Some operations notify only after a real change (clearing picks, undo, moving), others
// regardless (duplicating, a new project). pointPick.kind selects the signal: 1 gives
// pickedModelChanged, 3 gives pickedSupportChanged, and a hover gives neither. The old mode
// decides what leaving it costs: from 4 the model counts are announced again, from 1 the preview
// model is cleared.
INSTANTIATE_TEST_SUITE_P(
    Operations, GraphMgrTrace,
    ::testing::Values(
        TraceCase{"clear picked models",
                  {{"clearPickedModels", 1}}, {},
                  [](SceneFixture& f) { f.mgr->clearPickedModel(); },
                  {"clearPickedModels", "modelCntChanged", "pickedModelChanged", "sceneUpdated", "checkPrintable",
                   "projEdited", "sceneModelChanged"}},
        TraceCase{"clear picked models, nothing picked",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->clearPickedModel(); },
                  {"clearPickedModels"}},
        TraceCase{"move without a picked model asks for no collision check",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->movePickedModel(1, 2, 3, true); },
                  {"translatePickedModel"}},
        TraceCase{"move",
                  {}, {{"translatePickedModel", 1}},
                  [](SceneFixture& f) { f.mgr->movePickedModel(1, 2, 3, true); },
                  {"translatePickedModel", "collisionModelInfos", "showPickedFacet", "pickedModelMoved",
                   "projStateUpdated", "sceneUpdated", "checkPrintable", "projEdited"}},
        TraceCase{"duplicate announces even when nothing changed",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->duplicatePickedModel(2); },
                  {"duplicatePickedModel", "collisionModelInfos", "modelCntChanged", "checkPrintable", "projEdited",
                   "projStateUpdated", "sceneUpdated", "sceneModelChanged"}},
        TraceCase{"push model state clears the mark in every case",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->pushModelState(true); },
                  {"pushModelState", "clearModelMarkState"}},
        TraceCase{"undo with an empty stack",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->undoEdit(); },
                  {"undo"}},
        TraceCase{"undo",
                  {}, {{"undo", 1}},
                  [](SceneFixture& f) { f.mgr->undoEdit(); },
                  {"undo", "collisionModelInfos", "showPickedFacet", "pickedModelChanged", "pickedSupportChanged",
                   "projStateUpdated", "undoRedoEdit", "sceneUpdated", "checkPrintable", "projEdited",
                   "sceneModelChanged"}},
        TraceCase{"hover pick only redraws",
                  {{"pointPick.kind", 1}}, {},
                  [](SceneFixture& f) { f.mgr->pointPick(3, 4, true); },
                  {"pointPick", "sceneUpdated"}},
        TraceCase{"model pick",
                  {{"pointPick.kind", 1}}, {},
                  [](SceneFixture& f) { f.mgr->pointPick(3, 4, false); },
                  {"pointPick", "pickedModelChanged", "sceneUpdated"}},
        TraceCase{"support pick",
                  {{"pointPick.kind", 3}}, {},
                  [](SceneFixture& f) { f.mgr->pointPick(3, 4, false); },
                  {"pointPick", "pickedSupportChanged", "sceneUpdated"}},
        TraceCase{"rectangle pick that changed nothing",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->rectanglePick(0, 0, 9, 9); },
                  {"rectanglePick"}},
        TraceCase{"render mode unchanged",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->setRenderMode(graph::ModelMode); },
                  {"getRenderMode", "setRenderMode"}},
        TraceCase{"leaving the label mode",
                  {{"getRenderMode", 4}}, {},
                  [](SceneFixture& f) { f.mgr->setRenderMode(graph::ModelMode); },
                  {"getRenderMode", "setRenderMode", "modelCntChanged", "sceneModelChanged", "projStateUpdated",
                   "sceneUpdated"}},
        TraceCase{"leaving the preview drops it",
                  {{"getRenderMode", 1}}, {},
                  [](SceneFixture& f) { f.mgr->setRenderMode(graph::ModelMode); },
                  {"getRenderMode", "setRenderMode", "clearGcodeModel", "projStateUpdated", "sceneUpdated"}},
        TraceCase{"new project",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->newProj(); },
                  {"clearProject", "newProject", "modelCntChanged", "pickedModelChanged", "projStateUpdated",
                   "sceneUpdated", "checkPrintable", "projEdited", "sceneModelChanged"}},
        TraceCase{"frame size",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->setFrameSize(1, 2, 3, 4, 5); },
                  {"setFrameSize", "checkPrintable", "sceneUpdated"}},
        TraceCase{"print time of an empty scene asks only for the count",
                  {}, {},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->getPrintTime(SlicePrefDLP()), 0); },
                  {"getModelCount"}},
        TraceCase{"failed load changes nothing",
                  {}, {},
                  [](SceneFixture& f) {
                      // The model manager has no column in the table. Its answer 1 must be
                      // returned as it is and end the load before addModel.
                      f.model.ret["loadModel"] = 1;
                      EXPECT_EQ(f.mgr->loadModel("a.stl", nullptr, nullptr), 1);
                  },
                  {"loadModel"}},
        TraceCase{"load",
                  {}, {},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->loadModel("a.stl", nullptr, nullptr), 0); },
                  withCheck({"loadModel", "addModel", "modelCntChanged", "projStateUpdated", "loadModelLayouted",
                             "sceneUpdated", "modelLoaded", "checkPrintable", "projEdited", "sceneModelChanged"})},
        TraceCase{"a loaded project replaces the current one",
                  {}, {},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->loadProj("a.bvp", nullptr, nullptr), 0); },
                  withCheck({"openProject", "clearProject", "applyProject", "modelCntChanged", "pickedModelChanged",
                             "projStateUpdated", "sceneUpdated", "checkPrintable", "projEdited",
                             "sceneModelChanged"})},
        TraceCase{"cut without pieces still refreshes the selection",
                  {}, {},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->cutModel({}, false, true, true, nullptr, nullptr), 0); },
                  {"cutModel", "collisionModelInfos", "collisionCheck", "setModelCollision", "clearPickedModels",
                   "pickedModelChanged", "sceneUpdated", "checkPrintable", "projEdited"}},
        TraceCase{"cut",
                  {}, {},
                  [](SceneFixture& f) {
                      // The list the edit port hands back as the result of the cut. One piece
                      // brings one isMeshError call and the replacement; the row above, with no
                      // piece, skips both but still drops the selection.
                      f.editPort.pieces = {kModel};
                      EXPECT_EQ(f.mgr->cutModel({}, false, true, true, nullptr, nullptr), 0);
                  },
                  {"cutModel", "isMeshError", "replaceModel", "modelCntChanged", "projStateUpdated",
                   "sceneModelChanged", "collisionModelInfos", "collisionCheck", "setModelCollision",
                   "clearPickedModels", "pickedModelChanged", "sceneUpdated", "checkPrintable", "projEdited"}},
        TraceCase{"trim without results does nothing",
                  {}, {},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->eraseModel({}, {}, {}, nullptr, nullptr), 0); },
                  {"eraseModel"}},
        TraceCase{"label merge",
                  {}, {},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->mergeFontModel({}, nullptr, nullptr), 0); },
                  {"mergeFontModel", "collisionModelInfos", "fontModelApplied"}},
        TraceCase{"hollowing that replaced models",
                  {}, {},
                  [](SceneFixture& f) {
                      // As with cutting, a piece is what triggers the replacement;
                      // extractShellFinished closes the sequence after all other notifications.
                      f.editPort.pieces = {kModel};
                      EXPECT_EQ(f.mgr->extractShellModel({kModel}, HollowParam(), nullptr, nullptr), 0);
                  },
                  {"extractShellModel", "isMeshError", "replaceModel", "modelExtractShelled", "projStateUpdated",
                   "sceneModelChanged", "collisionModelInfos", "clearPickedModels", "pickedModelChanged",
                   "sceneUpdated", "checkPrintable", "projEdited", "extractShellFinished"}},
        TraceCase{"dental base without models only announces",
                  {}, {},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->generateBase({}, DentalBaseParam(), nullptr, nullptr), 0); },
                  withCheck({"generateBase", "dentalBaseGenerated"})},
        TraceCase{"dental base",
                  {}, {},
                  [](SceneFixture& f) {
                      // With a result the selection is cleared before the models are replaced, and
                      // dentalBaseGenerated comes after the notifications but ahead of the
                      // collision check.
                      f.editPort.pieces = {kModel};
                      EXPECT_EQ(f.mgr->generateBase({kModel}, DentalBaseParam(), nullptr, nullptr), 0);
                  },
                  withCheck({"generateBase", "clearPickedModels", "replaceAndPlatformModel", "pickedModelChanged",
                             "projStateUpdated", "sceneUpdated", "checkPrintable", "projEdited",
                             "sceneModelChanged", "dentalBaseGenerated"})},
        TraceCase{"layout moves picked models",
                  {}, {{"getPickedModelCount", 1}},
                  [](SceneFixture& f) { EXPECT_EQ(f.mgr->layoutModel(LayoutParam(), nullptr, nullptr), 0); },
                  {"makeLayout", "layoutModels", "showPickedFacet", "getPickedModelCount", "pickedModelMoved",
                   "collisionModelInfos", "collisionCheck", "setModelCollision", "projStateUpdated",
                   "sceneUpdated", "checkPrintable", "projEdited"}},
        TraceCase{"drain holes split",
                  {}, {},
                  [](SceneFixture& f) {
                      // Two pieces give two isMeshError calls but a single replacement and a
                      // single round of notifications.
                      f.editPort.pieces = {kModel, kModel};
                      EXPECT_EQ(f.mgr->splitModelHole({kModel}, nullptr, nullptr), 0);
                  },
                  {"splitModelHoles", "isMeshError", "isMeshError", "replaceSplitedHoleModels", "modelCntChanged",
                   "projStateUpdated", "sceneModelChanged", "collisionModelInfos", "clearPickedModels",
                   "pickedModelChanged", "sceneUpdated", "checkPrintable", "projEdited"}},
        TraceCase{"removing drain holes",
                  {}, {},
                  [](SceneFixture& f) { f.mgr->removeModelHoles(true); },
                  {"getModels", "removeModelHoles", "projStateUpdated", "checkPrintable", "projEdited",
                   "sceneUpdated"}},
        TraceCase{"failed cut emits nothing",
                  {}, {},
                  [](SceneFixture& f) {
                      // A non-zero result goes back to the caller unchanged, and neither the scene
                      // nor the selection is touched.
                      f.editPort.result = 3;
                      EXPECT_EQ(f.mgr->cutModel({}, false, true, true, nullptr, nullptr), 3);
                  },
                  {"cutModel"}}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::to_string(info.index); });

TEST(GraphMgrConstruction, SetsTheSceneUpAndTheColours)
{
    SceneFixture f;
    // The fixture cleared the trace; build a second façade to see set-up.
    FakeLog setup;
    // Redirected before the second façade is built, because the constructor itself makes the
    // calls. Only these three managers write to setup; the others keep their own log.
    f.scene.log = f.material.log = f.edit.log = &setup;
    // The façade gets plain pointers to the fixture's fakes, so the fixture has to outlive it;
    // being declared first, it does.
    GraphMgr::Parts parts{&f.scene, &f.material, &f.model, &f.edit, &f.project, &f.editPort};
    GraphMgr second(parts);
    // The list is exact, so setting one more colour in the constructor, or changing the order,
    // means changing it here. The log holds call names only, which is why initialize can appear
    // twice for different managers.
    const Trace expected{"initialize", "setPlatformModel", "setModelColor", "setModelHoverColor",
                         "setPickedModelColor", "setPickedModelHoverColor", "setModelErrorColor",
                         "setModelErrorHoverColor", "setGcodeModelColor", "setGcodeSupportColor",
                         "setModelOutlineColor", "setSteepSurfaceColor", "setBackgroudColor", "setFrameFloorColor",
                         "setFrameLineColor", "initialize"};
    EXPECT_EQ(setup, expected);
}

TEST(GraphMgrHandOff, ResultsOfTheTaskThreadAreAppliedOnTheGuiThread)
{
    SceneFixture f;
    // Stays null until pickedModelChanged arrives, so it records both whether the result was
    // applied and on which thread.
    QThread* applied = nullptr;
    f.scene.ret["clearPickedModels"] = 1;
    QObject::connect(f.mgr.get(), &GraphMgr::pickedModelChanged, f.mgr.get(),
                     [&] { applied = QThread::currentThread(); });
    int code = -1;
    std::unique_ptr<QThread> worker(QThread::create([&] { code = f.mgr->cutModel({}, false, false, false, nullptr, nullptr); }));
    worker->start();
    // This thread runs no events while it waits, so the call succeeds only if cutModel returns
    // without waiting for the GUI thread. If it did wait, both would stand still until the 5
    // seconds ran out.
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(applied, nullptr) << "applied before the GUI thread ran its events";
    // Now the queued part gets its turn. The limit turns a hand-over that never comes into a
    // failure instead of a hang.
    ASSERT_TRUE(waitFor([&] { return applied != nullptr; }, 5000));
    EXPECT_EQ(applied, QCoreApplication::instance()->thread());
}

// The scene takes no locks: collision flags may reach it only on the GUI
// thread, also when a task asks for a check with a single model.
class ThreadRecordingScene : public graph::FakeSceneManager {
public:
    // Null means that nothing has been stored yet; a test that expects a second store must set it
    // back to null first.
    QThread* storedOn = nullptr;
    std::map<std::shared_ptr<graph::Model>, bool> stored;
    // Replaces the logging version, so the call leaves no entry in a trace; what counts here is
    // the thread and the flags.
    bool setModelCollision(const std::map<std::shared_ptr<graph::Model>, bool>& c) override
    {
        storedOn = QThread::currentThread();
        stored = c;
        return false;
    }
};

TEST(GraphMgrCollision, FlagsAreStoredOnTheGuiThreadOnly)
{
    taskTestSetup();
    ThreadRecordingScene scene;
    // Supplies the managers other than the scene. It brings a façade of its own, and the one built
    // below with the recording scene comes later; the check started through
    // CollisionCheck::instance() must reach that later one for the test to pass.
    SceneFixture f;
    GraphMgr::Parts parts{&scene, &f.material, &f.model, &f.edit, &f.project, &f.editPort};
    GraphMgr mgr(parts);
    auto model = makeModel();
    // One record alone has nothing to collide with, so the flag expected further down is false.
    graph::CollisionInfo info;
    info.model = model;
    scene.collisionInfos = {info};

    // A single model from a worker thread (a task merging labels).
    std::unique_ptr<QThread> worker(QThread::create([] { CollisionCheck::instance()->needCheck(); }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    // The worker has ended and nothing is stored yet: the store was left for this thread's event
    // loop and not done on the spot.
    EXPECT_EQ(scene.storedOn, nullptr);
    ASSERT_TRUE(waitFor([&] { return scene.storedOn != nullptr; }, 5000));
    EXPECT_EQ(scene.storedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(scene.stored.at(model), false);

    // The façade's own store hands a call from another thread over too.
    scene.storedOn = nullptr;
    std::unique_ptr<QThread> second(QThread::create([&] { mgr.setModelCollision(CollisionResult{{model, true}}); }));
    second->start();
    ASSERT_TRUE(second->wait(5000));
    ASSERT_TRUE(waitFor([&] { return scene.storedOn != nullptr; }, 5000));
    EXPECT_EQ(scene.storedOn, QCoreApplication::instance()->thread());
    // The first store left false for this model, so true can only come from the second call.
    EXPECT_EQ(scene.stored.at(model), true);
}

TEST(GraphMgrCollision, TheLastRecordOfAModelWins)
{
    SceneFixture f;
    auto model = makeModel();
    // Two records for one model that disagree, the colliding one first. The flags are kept in a
    // map by model, so the later false replaces the earlier true; in the opposite order the model
    // would be marked as colliding.
    graph::CollisionInfo a, b;
    a.model = b.model = model;
    a.isCollide = true;
    b.isCollide = false;
    ThreadRecordingScene scene;
    scene.collisionInfos = {a, b};
    GraphMgr::Parts parts{&scene, &f.material, &f.model, &f.edit, &f.project, &f.editPort};
    GraphMgr mgr(parts);
    // Called on the GUI thread, so the flags are stored by the time it returns and no waiting is
    // needed.
    mgr.collisionCheck();
    // Two records must leave one entry, and the entry must exist before at() reads it.
    ASSERT_EQ(scene.stored.size(), 1u);
    EXPECT_FALSE(scene.stored.at(model));
}

}  // namespace

// Each step of the view's motion (orbit, pan, zoom) draws large meshes
// coarsely and asks for a picture; a settle time after the last step the
// scene is asked for once more, drawn in full.
TEST(GraphMgrView, MovingDrawsCoarselyUntilTheViewSettles)
{
    SceneFixture f;
    int updates = 0;
    QObject::connect(f.mgr.get(), &GraphMgr::sceneUpdated, [&] { ++updates; });
    const std::function<void(GraphMgr&)> steps[] = {
        [](GraphMgr& m) { m.mouseRotate(3, 1); },
        [](GraphMgr& m) { m.translate(0, 0, 4, 2); },
        [](GraphMgr& m) { m.mouseScale(5, 5, 1.1f); },
    };
    QElapsedTimer sinceLast;
    for (const auto& step : steps) {
        step(*f.mgr);
        // Restarted after each step, so the time measured at the end counts from the last step;
        // each step has to put the settling off again.
        sinceLast.start();
        // The flag belongs to RenderMesh itself and not to this façade, so it is shared by the
        // whole process and the test has to run until it is off again.
        EXPECT_TRUE(graph::RenderMesh::isViewMoving());
    }
    // One picture for each of the three steps. The event loop has not run in between, so the
    // settling picture cannot be among them.
    EXPECT_EQ(updates, 3);
    // Runs events in short slices until the view settles. The 5-second bound ends the loop if it
    // never does, and the next check then fails.
    while (graph::RenderMesh::isViewMoving() && sinceLast.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_FALSE(graph::RenderMesh::isViewMoving());
    // The clock starts only after the step has returned, and timers may fire slightly early, so 20
    // ms less than the settle time is accepted.
    EXPECT_GE(sinceLast.elapsed(), GraphMgr::kViewSettleMs - 20);
    // The fourth picture is the full one: settling asks exactly once, not once for each of the
    // three steps.
    EXPECT_EQ(updates, 4);
}

// A frame that left out supports still being readied is followed by another
// shortly, whether or not anything else asks for one; once the supports are
// drawn, no more frames are asked for.
TEST(GraphMgrView, AFrameWaitingForSupportsIsFollowedByAnother)
{
    SceneFixture f;
    int updates = 0;
    QObject::connect(f.mgr.get(), &GraphMgr::sceneUpdated, [&] { ++updates; });
    // Runs the event loop until `done` or for ms.
    const auto runFor = [](int ms, const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        // done is asked before each slice of up to 10 ms, so the wait ends soon after the
        // condition holds and does not use up the whole time.
        while (t.elapsed() < ms && !done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    };
    // The condition is never true, so this waits out four poll periods, long enough for an
    // unwanted further request to show in the count.
    const auto settle = [&] { runFor(4 * GraphMgr::kFormsPollMs, [] { return false; }); };
    // Makes the fake scene report that supports are still missing from the frame.
    f.scene.awaiting = true;
    f.mgr->render();
    f.mgr->render();  // one request however many frames wait
    // Leaves as soon as the first request arrives; the 5 seconds are only the limit for failure.
    runFor(5000, [&] { return updates > 0; });
    settle();
    // Still one although the supports are not ready, because this test does not answer the request
    // with a new frame. The polling goes on from frame to frame, not by itself.
    EXPECT_EQ(updates, 1);
    f.scene.awaiting = false;
    // A frame with nothing left out. The count must stay at 1, which shows both that this frame
    // asks for no successor and that no earlier request is still pending.
    f.mgr->render();
    settle();
    EXPECT_EQ(updates, 1);
}

