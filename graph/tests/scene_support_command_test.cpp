// The undoable support commands: each edge case, and random sequences whose
// undos and redos restore and replay the support state exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "edit/EditFixtures.h"
#include "graph/EditCommand.h"
#include "graph/SupportCommand.h"
#include "graph/SupportRaft.h"

namespace {

using namespace edittest;
using graph::Support;

// The commands take no cache argument and work on this shared one, so what they leave there is
// read, and must be reset, through it.
graph::DataCache* cache() { return graph::Singleton<graph::DataCache>::instance(); }
graph::CommandManager* commands() { return graph::Singleton<graph::CommandManager>::instance(); }

// A support not yet attached, whose parent is the model (as the generator
// hands them over).
std::shared_ptr<Support> looseSupport(const std::shared_ptr<graph::Model>& model, const Vector3& at)
{
    // The path runs from the contact point, 5 above the given position, down to that position. A
    // contact made for this support can therefore be placed from the data alone.
    graph::support::SupportData data;
    data.topTip = true;
    data.bottomPiece = true;
    data.path = {at + Vector3(0, 0, 5), at};
    data.contact = at + Vector3(0, 0, 5);
    // One 1 mm cube stands in for the part meshes, and the structure parameters stay at their
    // defaults, including the post diameter of 2.0 that the update case relies on.
    auto s = std::make_shared<Support>(
        std::vector<graph::support::MeshTypeInfo>{{graph::support::TopTip, graphtest::cube(1.0f), Matrix4::identity}}, data,
        graph::support::SupportStructureParam());
    s->setType(2);
    // Sets the parent without entering the support in the model's own list; that is left to
    // addSupport or to a command.
    s->setParentModel(model, false);
    return s;
}

std::shared_ptr<graph::SupportContact> contactOf(const std::shared_ptr<Support>& s)
{
    // The parent is taken from the support, so the support must have its own set beforehand. The
    // position is refreshed last, since snapshots compare it.
    auto c = std::make_shared<graph::SupportContact>(nullptr, s);
    c->setParentModel(s->parentModel());
    c->updatePosition();
    return c;
}

// Shapes a raft for the model without attaching it: the model's raft stays what it was until
// setSupportRaft or a command puts this one in place.
std::shared_ptr<graph::SupportRaft> looseRaft(const std::shared_ptr<graph::Model>& model)
{
    auto r = std::make_shared<graph::SupportRaft>();
    r->makeRaft(graph::RaftRectangle, model, 0.5f, 0.3f);
    return r;
}

// Compares pointers, so it finds the same object listed twice rather than two supports that look
// alike.
size_t countOf(const std::vector<std::shared_ptr<Support>>& list, const std::shared_ptr<Support>& s)
{
    size_t n = 0;
    for (const auto& x : list)
        n += x == s ? 1 : 0;
    return n;
}

// Everything the support commands touch.
struct SupportState {
    // Raw pointers serve as identities here and own nothing, so a snapshot does not keep supports
    // alive. Comparing two snapshots thus asks whether the very same objects came back, not equal
    // copies.
    struct SupportEntry {
        const Support* support;
        const graph::Model* parent;
        std::vector<Vector3> path;
        size_t parts;
        Matrix4 matrix;
        // Both the other support and the direction flag are kept, in list order, so a link
        // restored with the wrong flag or in another place counts as a difference.
        std::vector<std::pair<const Support*, bool>> links;
        float postDiameter;
    };
    struct ModelEntry {
        const graph::Model* model;
        Matrix4 transformed;
        std::vector<SupportEntry> supports;
        std::vector<std::pair<const graph::SupportContact*, Vector3>> contacts;
        const graph::SupportRaft* raft;
    };
    std::vector<ModelEntry> models;
    // Kept in the order the cache returns them; how far order matters is decided in the
    // comparison.
    std::vector<const Support*> cached, added, removed, unattached;
    float modelUp;
};

SupportState::SupportEntry entryOf(const std::shared_ptr<Support>& s)
{
    // The values follow the member order of the entry, with the empty braces holding the place of
    // the links that are filled in below. Reordering the members means reordering this list.
    SupportState::SupportEntry e{s.get(), s->parentModel().get(), s->data().path, s->supportParts().size(),
                                 s->transformMatrix(), {}, s->param().postDiameter};
    for (const auto& l : s->connections())
        e.links.emplace_back(l.support().get(), l.flag);
    return e;
}

SupportState takeState()
{
    SupportState st;
    for (const auto& m : graph::Scene::instance()->getModel()) {
        SupportState::ModelEntry e{m.get(), m->transformedMatrix(), {}, {}, m->supportRaft().get()};
        for (const auto& s : m->supports())
            e.supports.push_back(entryOf(s));
        for (const auto& c : m->supportContacts())
            e.contacts.emplace_back(c.get(), c->pos());
        st.models.push_back(e);
    }
    for (const auto& s : cache()->cachedSupports())
        st.cached.push_back(s.get());
    // The call fills all three containers, but the raft map is not recorded; rafts are compared
    // through each model's own pointer.
    std::vector<std::shared_ptr<Support>> added, removed;
    std::map<std::shared_ptr<graph::Model>, std::shared_ptr<graph::SupportRaft>> rafts;
    cache()->getCachedSupport(added, removed, rafts);
    for (const auto& s : added)
        st.added.push_back(s.get());
    for (const auto& s : removed)
        st.removed.push_back(s.get());
    for (const auto& s : cache()->unattachedSupports())
        st.unattached.push_back(s.get());
    st.modelUp = cache()->modelUp();
    return st;
}

::testing::AssertionResult sameState(const SupportState& a, const SupportState& b)
{
    auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
    // Counts are compared before the loops, here and for supports, contacts and paths, because the
    // loops index both snapshots with the same counter.
    if (a.models.size() != b.models.size())
        return fail("model count");
    for (size_t i = 0; i < a.models.size(); ++i) {
        const auto& x = a.models[i];
        const auto& y = b.models[i];
        const std::string at = "model " + std::to_string(i) + ": ";
        if (x.model != y.model || x.raft != y.raft)
            return fail(at + "model or raft object");
        // Undoing and redoing moves goes through float arithmetic, so placements may return with
        // tiny differences; object identities above are compared exactly.
        if (!matrixNear(x.transformed, y.transformed, 1e-3f))
            return fail(at + "placement");
        if (x.supports.size() != y.supports.size() || x.contacts.size() != y.contacts.size())
            return fail(at + "support or contact count");
        for (size_t k = 0; k < x.supports.size(); ++k) {
            const auto& s = x.supports[k];
            const auto& t = y.supports[k];
            // The path lengths must agree here, as the next loop reads both paths up to the length
            // of the first.
            if (s.support != t.support || s.parent != t.parent || s.parts != t.parts || s.links != t.links ||
                s.path.size() != t.path.size() || std::fabs(s.postDiameter - t.postDiameter) > 1e-5f)
                return fail(at + "support " + std::to_string(k));
            for (size_t p = 0; p < s.path.size(); ++p)
                if (!vectorNear(s.path[p], t.path[p], 1e-3f))
                    return fail(at + "path of support " + std::to_string(k));
            if (!matrixNear(s.matrix, t.matrix, 1e-3f))
                return fail(at + "matrix of support " + std::to_string(k));
        }
        for (size_t k = 0; k < x.contacts.size(); ++k)
            if (x.contacts[k].first != y.contacts[k].first ||
                !vectorNear(x.contacts[k].second, y.contacts[k].second, 1e-3f))
                return fail(at + "contact " + std::to_string(k));
    }
    // The data cache's lists are sets: a support taken out and put back may
    // come back at the end.
    auto sorted = [](std::vector<const Support*> v) {
        // Sorting by address gives both lists a common order. It keeps repeated entries, so a
        // support listed once before and twice after still fails.
        std::sort(v.begin(), v.end());
        return v;
    };
    if (sorted(a.cached) != sorted(b.cached) || sorted(a.added) != sorted(b.added) ||
        sorted(a.removed) != sorted(b.removed))
        return fail("data-cache support lists");
    // Free-standing supports are compared in list order, unlike the cache lists above.
    if (a.unattached != b.unattached)
        return fail("unattached supports");
    if (std::fabs(a.modelUp - b.modelUp) > 1e-5f)
        return fail("raise-up height");
    return ::testing::AssertionSuccess();
}

// Adds a clean data cache to the editing fixture. The cache outlives a single test, so it is
// emptied on both sides, inside the base fixture's set-up and tear-down.
class SupportCommandTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        resetCache();
    }
    void TearDown() override
    {
        resetCache();
        EditTest::TearDown();
    }
    // Covers the support lists, the raise-up height and both parameter records, so neither a
    // height nor a diameter set by one case reaches the next. Being static, it can also be called
    // between cases and seeds.
    static void resetCache()
    {
        cache()->clearCachedSupport();
        cache()->clearUnattachedSupport();
        cache()->setModelUp(0.0f);
        cache()->workSupportParam() = graph::SupportParam();
        cache()->supportParam() = graph::SupportParam();
    }
};

TEST_F(SupportCommandTest, EdgeCases)
{
    struct Case {
        // The name appears in the trace of a failing check. The lambdas capture nothing, so each
        // case builds what it needs from an empty scene.
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"raise by the generation record's height",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             // The height comes from the generation record, not the current one. The cube's
             // underside goes from 0 to 5, the cache notes 5, and cancelling brings both back to
             // 0.
             cache()->workSupportParam().param.raiseHeight = 5.0f;
             auto s = looseSupport(m, Vector3(0, 0, 0));
             graph::SupportAddCommand cmd({s}, {contactOf(s)}, {looseRaft(m)}, {m}, true);
             cmd.start();
             EXPECT_NEAR(m->aabb().min.z, 5.0f, 1e-4f);
             EXPECT_FLOAT_EQ(cache()->modelUp(), 5.0f);
             EXPECT_EQ(s->parentModel(), m);
             EXPECT_EQ(m->supports().size(), 1u);
             // Cancelling also has to take away the support, its contact and the raft that the
             // start attached.
             cmd.cancel();
             EXPECT_NEAR(m->aabb().min.z, 0.0f, 1e-4f);
             EXPECT_FLOAT_EQ(cache()->modelUp(), 0.0f);
             EXPECT_TRUE(m->supports().empty());
             EXPECT_TRUE(m->supportContacts().empty());
             EXPECT_EQ(m->supportRaft(), nullptr);
         }},
        {"no raise at or below 0.001 or when not asked",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             for (bool raise : {true, false}) {
                 // Two ways of not raising: the first round asks for it with a height of exactly
                 // 0.001, which does not pass the limit, and the second has a height of 5 but does
                 // not ask.
                 cache()->workSupportParam().param.raiseHeight = raise ? 0.001f : 5.0f;
                 graph::SupportAddCommand cmd({}, {}, {}, {m}, raise);
                 // A leftover height makes it visible that a start without raising writes 0
                 // instead of leaving the old value.
                 cache()->setModelUp(3.0f);
                 cmd.start();
                 EXPECT_NEAR(m->aabb().min.z, 0.0f, 1e-5f);
                 EXPECT_FLOAT_EQ(cache()->modelUp(), 0.0f);
             }
         }},
        {"removing a host takes the supports standing on it",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             auto host = supportAt(m, Vector3(0, 0, 0));
             auto a = supportAt(m, Vector3(1, 0, 0));
             auto b = supportAt(m, Vector3(2, 0, 0));
             for (const auto& up : {a, b}) {
                 // Type 1 goes with a support that stands on another. The link is entered on both
                 // sides, true from the upper one to its host and false from the host back; the
                 // removal below relies on these links.
                 up->setSupportType(1);
                 up->addConnection(host, true);
                 host->addConnection(up, false);
             }
             // The host alone is listed; a and b must be found through its links. Cancelling
             // brings back all three along with the links on both ends and the parent model.
             graph::SupportRemoveCommand all({host}, {});
             all.start();
             EXPECT_TRUE(m->supports().empty());
             all.cancel();
             EXPECT_EQ(m->supports().size(), 3u);
             EXPECT_EQ(host->connections().size(), 2u);
             EXPECT_EQ(a->connections().size(), 1u);
             EXPECT_EQ(a->parentModel(), m);
             // Removal follows the links upwards and not down: taking a away leaves the host and b
             // standing.
             graph::SupportRemoveCommand one({a}, {});
             one.start();
             EXPECT_EQ(m->supports().size(), 2u);
             EXPECT_EQ(host->parentModel(), m);
             one.cancel();
         }},
        {"a support listed twice is attached once",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             auto p = supportAt(m, Vector3(0, 0, 0));
             auto b = supportAt(m, Vector3(1, 0, 0));
             b->setSupportType(1);
             b->addConnection(p, true);
             p->addConnection(b, false);
             // Here b is reached twice, by being listed and through its link to p. Attaching it
             // twice on cancel would give the model three entries instead of two.
             graph::SupportRemoveCommand cmd({p, b}, {});
             cmd.start();
             EXPECT_TRUE(m->supports().empty());
             cmd.cancel();
             EXPECT_EQ(countOf(m->supports(), b), 1u);
             EXPECT_EQ(m->supports().size(), 2u);
         }},
        {"updates that change nothing",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             auto s = looseSupport(m, Vector3(0, 0, 0));
             // Tip type 0 and negative sizes ask for no change, so a record made of these alone
             // needs no update.
             graph::support::SupportStructureParam keep;
             keep.tipType = 0;
             keep.postDiameter = keep.tipDiameter = keep.tipAngle = keep.tipBallDiameter = keep.baseDiameter =
                 keep.baseHeight = -1.0f;
             EXPECT_FALSE(graph::SupportUpdateCommand({s}, keep).needUpdate());
             graph::support::SupportStructureParam tiny = s->param();
             // A change from 2.0 to 2.0005 is too small to count: no update is needed, and
             // starting the command anyway leaves the diameter at 2.0.
             tiny.postDiameter += 0.0005f;
             graph::SupportUpdateCommand cmd({s}, tiny);
             EXPECT_FALSE(cmd.needUpdate());
             // A copy taken before the start, so that it cannot change along with the support.
             const auto path = s->data().path;
             cmd.start();
             EXPECT_EQ(s->data().path.size(), path.size());
             EXPECT_FLOAT_EQ(s->param().postDiameter, 2.0f);
             graph::support::SupportStructureParam wider = s->param();
             wider.postDiameter = 3.0f;
             graph::SupportUpdateCommand real({s}, wider);
             EXPECT_TRUE(real.needUpdate());
             real.start();
             EXPECT_FLOAT_EQ(s->param().postDiameter, 3.0f);
             real.cancel();
             EXPECT_FLOAT_EQ(s->param().postDiameter, 2.0f);
         }},
        {"replace swaps the same raft objects back and forth",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             auto before = looseRaft(m);
             auto during = looseRaft(m);
             m->setSupportRaft(during);
             // The command receives the raft from before the edit while the model already carries
             // the new one. It records a change that has been made, which is why the first call
             // below is a cancel and not a start.
             graph::SupportReplaceCommand cmd({}, {}, {{m, before}});
             // A second round shows that each swap keeps hold of the raft it takes out; with one
             // lost, the pointers would no longer match.
             for (int round = 0; round < 2; ++round) {
                 cmd.cancel();
                 EXPECT_EQ(m->supportRaft(), before);
                 cmd.start();
                 EXPECT_EQ(m->supportRaft(), during);
             }
         }},
        {"clearing a model with a raft and no supports",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             auto r = looseRaft(m);
             m->setSupportRaft(r);
             graph::ModelSupportClearCommand cmd({m});
             // The raft must go although there are no supports to clear, and the same raft object
             // must return on cancel.
             cmd.start();
             EXPECT_EQ(m->supportRaft(), nullptr);
             cmd.cancel();
             EXPECT_EQ(m->supportRaft(), r);
         }},
        {"edit skips supports of models not listed",
         [] {
             auto m = sceneCubeAt(10, Vector3(0, 0, 0));
             auto other = sceneCubeAt(10, Vector3(20, 0, 0));
             // Its parent is the second cube, which is missing from the command's model list, so
             // it gets attached to neither cube, while the support of the listed model is attached
             // as usual.
             auto stray = looseSupport(other, Vector3(20, 0, 0));
             auto mine = looseSupport(m, Vector3(0, 0, 0));
             graph::SupportEditCommand cmd({stray, mine}, {}, {}, {m}, false);
             cmd.start();
             EXPECT_EQ(m->supports().size(), 1u);
             EXPECT_TRUE(other->supports().empty());
             cmd.cancel();
             EXPECT_TRUE(m->supports().empty());
         }},
        {"a free-standing support added twice is listed once",
         [] {
             auto s = looseSupport(nullptr, Vector3(5, 5, 0));
             // Both commands hold the same support, and the second start finds it already listed,
             // so the list keeps one entry.
             graph::UnattachedSupportAddCommand a(s), b(s);
             a.start();
             b.start();
             EXPECT_EQ(cache()->unattachedSupports().size(), 1u);
             graph::UnattachedSupportRemoveCommand gone({s});
             gone.start();
             EXPECT_TRUE(cache()->unattachedSupports().empty());
             gone.cancel();
             EXPECT_EQ(cache()->unattachedSupports().size(), 1u);
         }},
        {"replace keeps heights per model when the scene list changed",
         [] {
             auto a = sceneCubeAt(10, Vector3(0, 0, 0));
             auto b = sceneCubeAt(10, Vector3(20, 0, 0));
             // The order matters: heights are noted while both cubes stand at 0, then b is lifted
             // to 4, and the command is built after that, so it knows both heights.
             cache()->initCachedSupport();  // heights when support editing began
             b->translate(Vector3(0, 0, 4), false);
             graph::SupportReplaceCommand cmd({}, {}, {});
             // With a gone, b moves from the second place in the scene to the first. Heights
             // matched by position would mix the two up; matched by model, b goes down to 0 on
             // cancel and up to 4 on start.
             graph::Scene::instance()->removeModel(a);
             cmd.cancel();
             EXPECT_NEAR(b->aabb().min.z, 0.0f, 1e-4f);
             EXPECT_NEAR(a->aabb().min.z, 0.0f, 1e-4f);
             cmd.start();
             EXPECT_NEAR(b->aabb().min.z, 4.0f, 1e-4f);
         }},
        {"a flagged command trims as a counting command",
         [] {
             // Adding commands report the undo side; removing, replacing and clearing ones report
             // the do side; an update does not report the undo side. None is started here, so
             // empty lists and a null support will do.
             EXPECT_FALSE(graph::SupportAddCommand({}, {}, {}, {}, false).doLimit());
             EXPECT_TRUE(graph::SupportAddCommand({}, {}, {}, {}, false).undoLimit());
             EXPECT_TRUE(graph::SupportRemoveCommand({}, {}).doLimit());
             EXPECT_FALSE(graph::SupportUpdateCommand({}, {}).undoLimit());
             EXPECT_TRUE(graph::SupportReplaceCommand({}, {}, {}).doLimit());
             EXPECT_TRUE(graph::ModelSupportClearCommand({}).doLimit());
             EXPECT_TRUE(graph::UnattachedSupportAddCommand(nullptr).undoLimit());
             EXPECT_TRUE(graph::UnattachedSupportRemoveCommand({}).doLimit());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        // The cases run inside one test, so the fixture's set-up does not run between them and the
        // clearing has to be done by hand.
        resetEditing();
        resetCache();
    }
}

// Random sequences of the eight commands and model moves: N undos restore
// the state before them, N redos the state after them.
TEST_F(SupportCommandTest, UndoRedoRestoreRandomSequences)
{
    // Fixed seeds make a failing sequence repeatable, and the trace names the seed.
    for (unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        resetEditing();
        resetCache();
        std::mt19937 rng(seed);
        // Gives a number from 0 to n - 1, so n must not be zero. Taking the remainder directly
        // keeps the sequence the same across standard libraries, which a distribution class does
        // not promise.
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        std::vector<std::shared_ptr<graph::Model>> models;
        // Each model starts with one attached support, so removals, updates and clearings have
        // something to act on from the first step.
        for (int i = 0; i < 3; ++i) {
            models.push_back(sceneCubeAt(8, Vector3(20.0f * i, 0, 0)));
            supportAt(models.back(), Vector3(20.0f * i, 0, 0));
        }
        // Notes the heights that the replace command measures from; it has to come before the
        // commands and before the first snapshot.
        cache()->initCachedSupport();
        cache()->workSupportParam().param.raiseHeight = 3.0f;
        const SupportState before = takeState();
        const int steps = 24;
        for (int i = 0; i < steps; ++i) {
            auto m = models[pick(models.size())];
            graph::Command* cmd = nullptr;
            // Turned off for a change already made by hand, which the history should record
            // without carrying it out again.
            bool run = true;
            // Numbers 0 to 7 choose the eight support commands and 8 falls to the default, a move.
            switch (pick(9)) {
            case 0: {
                auto s = looseSupport(m, Vector3(1, 1, 0));
                // No raising here: the replace command measures heights from
                // the start of the stay, which a raise inside it would move.
                cmd = new graph::SupportAddCommand({s}, {contactOf(s)}, {pick(2) ? looseRaft(m) : nullptr}, {m},
                                                   false);
                break;
            }
            case 1: {
                graph::ModelSupportData old{m, m->supports(), m->supportContacts(), m->supportRaft()};
                // The model's supports, contacts and raft are stored as they stand before the edit
                // command is built, giving it the state the edit sets out from.
                cache()->modelSupportDatas() = {old};
                auto s = looseSupport(m, Vector3(2, 2, 0));
                cmd = new graph::SupportEditCommand({s}, {contactOf(s)}, {looseRaft(m)}, {m}, false);
                break;
            }
            case 2:
                // Picking from an empty list would divide by zero. The continue belongs to the
                // loop over the steps, so this step adds no command.
                if (m->supports().empty())
                    continue;
                cmd = new graph::SupportRemoveCommand({m->supports()[pick(m->supports().size())]},
                                                      m->supportContacts().empty()
                                                          ? graph::ContactList()
                                                          : graph::ContactList{m->supportContacts().front()});
                break;
            case 3: {
                graph::support::SupportStructureParam p;
                // Gives 1.0, 1.5, 2.0 or 2.5. A support may already have the value drawn, so
                // updates without effect turn up among the real ones.
                p.postDiameter = 1.0f + 0.5f * static_cast<float>(pick(4));
                cmd = new graph::SupportUpdateCommand(m->supports(), p);
                break;
            }
            case 4: {
                // Made by hand first, then recorded without running.
                auto s = looseSupport(m, Vector3(3, 3, 0));
                m->addSupport(s);
                // The map has to be filled before the next line puts a new raft on the model,
                // since it carries the old raft, possibly null, that undo brings back.
                std::map<std::shared_ptr<graph::Model>, std::shared_ptr<graph::SupportRaft>> rafts{
                    {m, m->supportRaft()}};
                m->setSupportRaft(looseRaft(m));
                cmd = new graph::SupportReplaceCommand({s}, {}, rafts);
                run = false;
                break;
            }
            case 5:
                cmd = new graph::ModelSupportClearCommand({m});
                break;
            case 6:
                cmd = new graph::UnattachedSupportAddCommand(looseSupport(nullptr, Vector3(9, 9, 0)));
                break;
            case 7:
                // Passes the whole current list, which may be empty, so a removal of nothing also
                // enters the history.
                cmd = new graph::UnattachedSupportRemoveCommand(cache()->unattachedSupports());
                break;
            default:
                // Moves between support commands shift the models together with their supports and
                // contacts, so undo has to restore positions as well as lists. The height stays
                // unchanged, because z is 0.
                cmd = new graph::MoveCommand({m}, Vector3(1.0f, -0.5f, 0.0f));
                break;
            }
            // The manager takes over the raw pointer; the test does not delete it.
            ASSERT_TRUE(commands()->callCommand(cmd, run));
        }
        // Must be taken before the first undo, as it is what the redos are measured against.
        const SupportState after = takeState();
        // Counted, not assumed to equal the number of steps, because skipped steps add no command.
        // Getting back to the first snapshot needs the whole run to be still in the history.
        int undone = 0;
        while (commands()->undo())
            ++undone;
        // Without this check, a history that undid nothing would go unnoticed.
        ASSERT_GT(undone, 0);
        EXPECT_TRUE(sameState(before, takeState()));
        for (int i = 0; i < undone; ++i)
            ASSERT_TRUE(commands()->redo());
        EXPECT_TRUE(sameState(after, takeState()));
    }
}

// The history stays bounded, and supports held only by trimmed commands
// are freed.
TEST_F(SupportCommandTest, TrimmedCommandsFreeTheirSupports)
{
    auto m = sceneCubeAt(8, Vector3(0, 0, 0));
    // Tells whether the support still exists without keeping it alive.
    std::weak_ptr<Support> gone;
    {
        auto s = looseSupport(m, Vector3(0, 0, 0));
        gone = s;
        commands()->callCommand(new graph::SupportAddCommand({s}, {contactOf(s)}, {}, {m}, false), true);
        // After this the model no longer lists the support. Once the block ends and the local
        // pointer goes, the history still holds it, so that undoing the removal can put it back.
        commands()->callCommand(new graph::SupportRemoveCommand({s}, m->supportContacts()), true);
    }
    EXPECT_FALSE(gone.expired());
    // Removals of nothing fill the history without holding any support; twice the limit is enough
    // to push out the two commands above.
    for (int i = 0; i < 2 * graph::CommandStack::kUndoLimit; ++i)
        commands()->callCommand(new graph::UnattachedSupportRemoveCommand({}), true);
    // The stack may hold one command more than the limit.
    EXPECT_LE(commands()->commandStack()->undoCount(), graph::CommandStack::kUndoLimit + 1);
    // The data cache can hold added and removed supports of its own, so it must let go before the
    // weak pointer can expire.
    cache()->clearCachedSupport();
    EXPECT_TRUE(gone.expired());
}

}  // namespace
