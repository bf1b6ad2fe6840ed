// The façade's support operations and the support tasks over recording
// managers: which edit-manager call each makes, which notifications follow,
// and the hand-off of generated supports from the task thread.

#include "GraphEditPort.h"
#include "SceneFixture.h"
#include "SupportPref.h"
#include "TaskGenSupport.h"
#include "TaskPrepareSupport.h"
#include "TextMgr.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

namespace {

using Trace = std::vector<std::string>;

// One table row. The expected trace leaves checkPrintable out, because withPrintable adds it when
// the test compares; a row that listed it too would ask for it twice.
struct SupportCase {
    const char* name;
    std::map<std::string, long> editRet;
    std::function<void(SceneFixture&)> action;
    Trace expected;
};

class GraphMgrSupports : public ::testing::TestWithParam<SupportCase> {};

// The notifications shared by the rows that remove supports. Adding and reshaping send the same
// four in another order, so those rows spell theirs out.
const Trace kEdited{"projStateUpdated", "projEdited", "sceneUpdated", "sceneModelChanged"};

// The façade answers its own projEdited by asking the scene whether it can
// be printed, before anyone else hears the signal.
Trace withPrintable(const Trace& trace)
{
    Trace out;
    for (const auto& t : trace) {
        // The check goes in directly ahead of its signal: {"addSupport", "projEdited"} becomes
        // {"addSupport", "checkPrintable", "projEdited"}. A trace without projEdited comes back
        // unchanged.
        if (t == "projEdited")
            out.push_back("checkPrintable");
        out.push_back(t);
    }
    return out;
}

// Puts a call in front of a trace. rest is taken by value, so the shared kEdited is not altered,
// and nested uses read in call order: then("getModels", then("removeModelSupport", kEdited))
// starts with getModels.
Trace then(const char* call, Trace rest)
{
    rest.insert(rest.begin(), call);
    return rest;
}

}  // namespace

TEST_P(GraphMgrSupports, CallsAndSignalsInOrder)
{
    const SupportCase& c = GetParam();
    SceneFixture f;
    // Here 1 reports a change and a missing entry none, unlike the hole calls, where an empty map
    // takes the full path.
    f.edit.ret = c.editRet;
    c.action(f);
    EXPECT_EQ(f.trace, withPrintable(c.expected)) << c.name;
}

// Previews only redraw, while a lasting change also marks the project edited. Hovering sits in
// between: it sends projEdited but not projStateUpdated. Clearing supports and dropping the
// preview notify without any answer being set, whereas adding, removing one support and reshaping
// stay silent unless the manager answers 1.
INSTANTIATE_TEST_SUITE_P(
    Operations, GraphMgrSupports,
    ::testing::Values(
        SupportCase{"support previewed",
                    {{"addSupport", 1}},
                    [](SceneFixture& f) { f.mgr->addSupport(3, 4, graph::SupportParam(), true); },
                    {"addSupport", "sceneUpdated"}},
        SupportCase{"support added",
                    {{"addSupport", 1}},
                    [](SceneFixture& f) { f.mgr->addSupport(3, 4, graph::SupportParam(), false); },
                    {"addSupport", "projEdited", "projStateUpdated", "sceneModelChanged",
                     "sceneUpdated"}},
        SupportCase{"nothing added",
                    {},
                    [](SceneFixture& f) { f.mgr->addSupport(3, 4, graph::SupportParam(), false); },
                    {"addSupport"}},
        SupportCase{"drag previewed",
                    {{"dragPreviewSupport", 1}},
                    [](SceneFixture& f) { f.mgr->dragPreviewSupport(3, 4, graph::SupportParam()); },
                    {"dragPreviewSupport", "sceneUpdated"}},
        SupportCase{"drag press recorded",
                    {{"beginAddSupport", 1}},
                    [](SceneFixture& f) { EXPECT_TRUE(f.mgr->beginAddSupport(3, 4)); },
                    {"beginAddSupport"}},
        SupportCase{"drag ended",
                    {{"endAddSupport", 1}},
                    [](SceneFixture& f) { f.mgr->endAddSupport(3, 4, graph::SupportParam()); },
                    {"endAddSupport", "projStateUpdated", "projEdited", "sceneUpdated",
                     "sceneModelChanged"}},
        SupportCase{"hover",
                    {{"mouseMoveForSupport", 1}},
                    [](SceneFixture& f) { f.mgr->mouseMoveForSupport(3, 4, graph::SupportParam(), true, true); },
                    {"mouseMoveForSupport", "projEdited", "sceneUpdated", "sceneModelChanged"}},
        SupportCase{"hover with nothing to show",
                    {},
                    [](SceneFixture& f) { f.mgr->mouseMoveForSupport(3, 4, graph::SupportParam(), false, false); },
                    {"mouseMoveForSupport"}},
        SupportCase{"support removed",
                    {{"removeSupport", 1}},
                    [](SceneFixture& f) { EXPECT_TRUE(f.mgr->deleteSupport(3, 4)); },
                    then("removeSupport", kEdited)},
        SupportCase{"empty scene: nothing to remove",
                    {},
                    [](SceneFixture& f) { EXPECT_FALSE(f.mgr->deleteSupport(3, 4)); },
                    {"removeSupport"}},
        SupportCase{"picked supports reshaped",
                    {{"updatePickedSupport", 1}},
                    [](SceneFixture& f) { f.mgr->updateSupportParam(graph::support::SupportStructureParam()); },
                    {"updatePickedSupport", "projEdited", "projStateUpdated", "sceneUpdated",
                     "sceneModelChanged"}},
        SupportCase{"nothing picked to reshape",
                    {},
                    [](SceneFixture& f) { f.mgr->updateSupportParam(graph::support::SupportStructureParam()); },
                    {"updatePickedSupport"}},
        SupportCase{"preview dropped",
                    {},
                    [](SceneFixture& f) { f.mgr->resetPreviewedSupport(); },
                    {"resetPreviewedSupport", "sceneUpdated"}},
        SupportCase{"supports of all models cleared",
                    {},
                    [](SceneFixture& f) { f.mgr->removeModelSupport(true); },
                    then("getModels", then("removeModelSupport", kEdited))},
        SupportCase{"supports of given models cleared",
                    {},
                    [](SceneFixture& f) { f.mgr->removeSpecifiedModelSupport({makeModel()}, false); },
                    then("removeModelSupport", kEdited)},
        SupportCase{"supports of picked models cleared, signals whatever the answer",
                    {},
                    [](SceneFixture& f) { f.mgr->removePickedModelSupport(true); },
                    then("removePickedModelSupport", kEdited)},
        SupportCase{"plain questions",
                    {{"hasSupportPicked", 1}},
                    [](SceneFixture& f) {
                        // Four questions share one row; a notification from any of them would turn
                        // up between the calls in the trace.
                        f.mgr->getPickedSupportCnt();
                        EXPECT_TRUE(f.mgr->hasSupportPicked());
                        graph::support::SupportStructureParam shape;
                        unsigned int mask = 0;
                        f.mgr->getPickedSupportParam(shape, mask);
                        f.mgr->emptySupportEditCommand({makeModel()});
                    },
                    {"getPickedSupportCount", "hasSupportPicked", "getPickedSupportParam",
                     "emptySupportEditCommand"}}),
    [](const ::testing::TestParamInfo<SupportCase>& info) { return "case" + std::to_string(info.index); });

// ---- automatic generation ------------------------------------------------------

TEST(GraphMgrSupportGeneration, ResultCrossesToTheGuiThreadAsOneStep)
{
    // worker is the trace when the task thread is done, gui what the event loop adds. Supports
    // already prepared save the prepareForSupport call, and in that case the cache is not cleaned
    // after the hand-over either.
    const struct {
        bool prepared;
        Trace worker;
        Trace gui;
    } cases[] = {
        {false,
         {"initSupportCache", "prepareForSupport", "generateSupport"},
         {"addSupport", "cleanSupportCache", "projStateUpdated", "sceneUpdated", "projEdited",
          "sceneModelChanged"}},
        {true,
         {"initSupportCache", "generateSupport"},
         {"addSupport", "projStateUpdated", "sceneUpdated", "projEdited", "sceneModelChanged"}},
    };
    for (const auto& c : cases) {
        SceneFixture f;
        // A starting value that no expected result matches, so the 0 below proves that the thread
        // stored the answer.
        int code = -7;
        std::thread worker([&] { code = f.mgr->generateSupport({makeModel()}, graph::SupportParam(), c.prepared,
                                                               nullptr, nullptr); });
        // Joined before anything is read, so the worker has finished writing code and the trace
        // when this thread looks at them.
        worker.join();
        EXPECT_EQ(code, 0);
        // Nothing of the scene changes before the GUI thread takes over.
        EXPECT_EQ(f.trace, c.worker) << c.prepared;
        // Delivers what the worker queued for this thread. Until then the supports exist only as a
        // result and addSupport has not been called.
        QCoreApplication::processEvents();
        // The worker's part must come through unchanged with the GUI part after it, so the two are
        // joined first and checkPrintable is added to the whole.
        Trace all = c.worker;
        all.insert(all.end(), c.gui.begin(), c.gui.end());
        EXPECT_EQ(f.trace, withPrintable(all)) << c.prepared;
    }
}

TEST(GraphMgrSupportGeneration, FailuresReturnTheCodeAndHandOverNothing)
{
    // The first row fails in preparation, so generateSupport must not be called at all; the second
    // gets past it and fails in the generation itself. Each code has to come back unchanged.
    const struct {
        std::map<std::string, long> ret;
        int code;
        Trace trace;
    } cases[] = {
        {{{"prepareForSupport", 3}}, 3, {"initSupportCache", "prepareForSupport"}},
        {{{"generateSupport", -1}}, -1, {"initSupportCache", "prepareForSupport", "generateSupport"}},
    };
    for (const auto& c : cases) {
        SceneFixture f;
        f.edit.ret = c.ret;
        EXPECT_EQ(f.mgr->generateSupport({makeModel()}, graph::SupportParam(), false, nullptr, nullptr), c.code);
        // Gives anything that was queued by mistake the chance to run. Without this the trace
        // could match while a hand-over was still waiting.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.trace, c.trace);
    }
}

// ---- the tasks -----------------------------------------------------------------

TEST(SupportTasks, ParametersFollowThePreferences)
{
    // Values are chosen away from each other so that each can be followed into the parameter: the
    // threshold 50 becomes the angle, the space 3 the density, and the raft offset 1.5 both
    // raftMargin and value0.
    SupportPref pref;
    pref.overhagThresh = 50;
    pref.space = 3;
    pref.raiseHeight = 4;
    pref.linkPosts = true;
    pref.tipBall = false;
    pref.postSize = 1.2;
    pref.raftOffset = 1.5;
    pref.raftHeight = 0.6;
    // Pairs the stored raft number with the kind and height expected from it. Without a raft the
    // height must be 0 although the preference still says 0.6. That row comes last, so pref leaves
    // the loop with raftType 0.
    const struct {
        int shape;
        graph::SupportRaftType kind;
        float height;
    } rafts[] = {{1, graph::RaftProjection, 0.6f}, {2, graph::RaftRectangle, 0.6f}, {0, graph::RaftNone, 0.0f}};
    for (const auto& r : rafts) {
        pref.raftType = r.shape;
        const graph::SupportParam p = TaskGenSupport::supportParam(pref);
        EXPECT_EQ(p.raftType, r.kind) << r.shape;
        // The preference holds doubles and the parameter floats, so the comparison allows for
        // rounding. The height is needed in two places, here and in value1.
        EXPECT_FLOAT_EQ(p.raftThickness, r.height);
        EXPECT_FLOAT_EQ(p.param.value1, r.height);
        EXPECT_FLOAT_EQ(p.raftMargin, 1.5f);  // passed on even without a raft
    }
    const graph::SupportParam p = TaskGenSupport::supportParam(pref);
    EXPECT_EQ(p.param.type, 2);
    EXPECT_FLOAT_EQ(p.param.angle, 50.0f);
    EXPECT_FLOAT_EQ(p.param.density, 3.0f);
    EXPECT_FLOAT_EQ(p.param.minLength, 0.1f);
    EXPECT_FALSE(p.param.flag0);
    EXPECT_TRUE(p.param.flag2);
    EXPECT_FLOAT_EQ(p.param.raiseHeight, 4.0f);
    EXPECT_FLOAT_EQ(p.param.value0, 1.5f);
    EXPECT_EQ(p.param.structure.tipType, 2);
    EXPECT_FLOAT_EQ(p.param.structure.postDiameter, 1.2f);

    // A raft is asked for on purpose: preparation must still answer RaftNone and use 0.2 for
    // value1 instead of the preferred height 0.6, while the angle keeps following the preference.
    pref.raftType = 1;
    const graph::SupportParam prepare = TaskPrepareSupport::supportParam(pref);
    EXPECT_EQ(prepare.raftType, graph::RaftNone);
    EXPECT_FLOAT_EQ(prepare.param.value1, 0.2f);
    EXPECT_FLOAT_EQ(prepare.param.angle, 50.0f);
}

TEST(SupportTasks, FailedGenerationClearsTheRegenerateFlagFirst)
{
    // The task is given no façade, yet its calls land in this fixture's trace, so the fixture has
    // to be alive while the task runs.
    SceneFixture f;
    f.edit.ret["generateSupport"] = 2;
    TaskGenSupport task;
    auto model = makeModel();
    // With true as the last argument the run goes straight to generateSupport; the expected trace
    // has no prepareForSupport.
    task.setArgs({model}, SupportPref(), true);
    // Writes into the same trace as the managers, which is what lets the test see that the flag is
    // cleared before the error is announced. The lambda has no receiver object, so it runs
    // directly at the emit.
    QObject::connect(&task, &TaskBase::errored, [&](TaskError e) {
        logCall(&f.trace, "errored");
        // The task reports its own code 4, not the 2 that the edit manager returned.
        EXPECT_EQ(e.code, 4);
    });
    task.run();
    const Trace expected{"initSupportCache", "generateSupport", "setRegenerateSupportFlag", "errored"};
    EXPECT_EQ(f.trace, expected);
    // After a failure the task must have let go of the models. A use count of 1 means that only
    // this test's pointer is left, with no copy held by the task or by anything still queued.
    EXPECT_TRUE(task.models().empty());
    EXPECT_EQ(model.use_count(), 1);
}

TEST(SupportTasks, ContactsLeftWithoutASupportAreToldAfterTheSupportsAreMade)
{
    // The first pass covers a complete run, which must stay silent; the second leaves three
    // contacts, which must be told exactly once.
    for (long left : {0L, 3L}) {
        SCOPED_TRACE(left);
        SceneFixture f;
        f.edit.ret["supportLeftContacts"] = left;
        TaskGenSupport task;
        task.setArgs({makeModel()}, SupportPref(), true);
        // Connected before run(), because the signal is emitted during it.
        QSignalSpy errors(&task, &TaskBase::errored);
        task.run();
        if (left == 0) {
            EXPECT_EQ(errors.count(), 0);
            continue;
        }
        // Stops the test here on a wrong count, since the next line reads the first signal.
        ASSERT_EQ(errors.count(), 1);
        const TaskError e = errors.at(0).at(0).value<TaskError>();
        EXPECT_EQ(e.message, TextMgr::text(506).arg(3));
        // Checks the filled-in text itself, in case the comparison above held only because the
        // number went missing on both sides.
        EXPECT_TRUE(e.message.startsWith("3 "));
    }
}

// A run that made supports stands, whatever contacts it left; only a failed
// call or a run that made nothing at all fails.
TEST(SupportTasks, ReportOfARun)
{
    struct Case {
        int result, made, left;
        bool failed;
        QString text;
    };
    const QString left3 = TextMgr::text(506).arg(3);
    // Making nothing fails only when contacts were left: {0, 0, 0} passes and {0, 0, 3} fails,
    // while one support made is enough for {0, 1, 3} to stand with a notice. A non-zero result
    // fails whatever was made, and its text takes the place of the contact notice, as in {4, 12,
    // 3}.
    const Case cases[] = {
        {0, 12, 0, false, QString()}, {0, 0, 0, false, QString()}, {0, 12, 3, false, left3},
        {0, 1, 3, false, left3},      {0, 0, 3, true, left3},      {1, 0, 0, true, TextMgr::text(421)},
        {4, 12, 3, true, TextMgr::text(421)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.made << " " << c.left);
        const GenSupportReport r = TaskGenSupport::report(c.result, c.made, c.left);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.text, c.text);
    }
}

// A Generate run ends with one message: the success line, and the notice on
// a line under it when there is one.
TEST(SupportTasks, OneFinishMessageHoldsTheNotice)
{
    const QString done = TextMgr::text(470);
    // An empty notice adds nothing, not even a line break.
    EXPECT_EQ(TaskGenSupport::finishMessage(QString()), done);
    const QString left = TextMgr::text(506).arg(3);
    EXPECT_EQ(TaskGenSupport::finishMessage(left), done + "\n" + left);
}

TEST(SupportTasks, PreparationReportsItsOwnCode)
{
    SceneFixture f;
    // The manager's 1 must come out as the task's 8, which keeps a failed preparation apart from a
    // failed generation with its 4.
    f.edit.ret["prepareForSupport"] = 1;
    TaskPrepareSupport task;
    QSignalSpy errors(&task, &TaskBase::errored);
    task.run();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<TaskError>().code, 8);
    // The failing call is the only one: no cache is set up and no regenerate flag touched, unlike
    // in the generating task.
    EXPECT_EQ(f.trace, Trace{"prepareForSupport"});
}

// ---- preferences kept with the models ------------------------------------------

TEST(SupportPrefInModel, PackedAsTheProjectFileKeepsIt)
{
    SceneFixture f;
    SupportPref pref;
    pref.overhagThresh = 33;
    pref.exteriorSupport = false;
    pref.tipBall = true;
    pref.raftType = 2;
    pref.raftHeight = 0.7;
    auto a = makeModel(), b = makeModel();
    SupportPref out;
    // A model that never had preferences saved answers false, so callers can tell this from stored
    // values.
    EXPECT_FALSE(f.mgr->getSupportPrefFromModel(out, a));
    // Saved to two models at once: a is used to look at the raw bytes, b to read the preferences
    // back.
    f.mgr->saveSupportPrefToModel({a, b}, pref);
    // The packed block has a fixed size. A field added, removed or widened shifts the offsets
    // checked below, so data packed earlier would no longer read correctly.
    ASSERT_EQ(a->m_supportPref.data.size(), 105u);
    // Offsets of the model record's preference block, from its start.
    double angle = 0;
    // Copied out bytewise because a position in a byte buffer need not be aligned for a double.
    // The threshold takes the first 8 bytes.
    std::memcpy(&angle, a->m_supportPref.data.data(), 8);
    EXPECT_EQ(angle, 33.0);
    EXPECT_EQ(a->m_supportPref.data[26], 0);  // exterior support
    EXPECT_EQ(a->m_supportPref.data[67], 1);  // tip ball
    int32_t raft = 0;
    // The raft type is a 4-byte integer at offset 85, directly readable here only in the machine's
    // own byte order.
    std::memcpy(&raft, a->m_supportPref.data.data() + 85, 4);
    EXPECT_EQ(raft, 2);
    ASSERT_TRUE(f.mgr->getSupportPrefFromModel(out, b));
    EXPECT_EQ(out, pref);
    EXPECT_EQ(out.raftType, 2);
    EXPECT_DOUBLE_EQ(out.raftHeight, 0.7);
    // Saving and reading preferences calls no manager and sends no signal.
    EXPECT_TRUE(f.trace.empty());
}

// The façade's port reads the support type from the edit manager.
TEST(GraphEditPortSupports, SupportTypeComesFromTheEditManager)
{
    SceneFixture f;
    f.edit.ret["getCurrentSupportType"] = 2;
    GraphEditPort port(&f.edit);
    // The port must hand on the manager's answer as it stands and ask only once, as the trace then
    // shows.
    EXPECT_EQ(port.getCurrentSupportType(), 2);
    EXPECT_EQ(f.trace, Trace{"getCurrentSupportType"});
}
