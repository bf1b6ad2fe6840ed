/*
 * Checks support editing from describing the scene to the generator, through generating and
 * committing supports, to picking, reshaping and clearing them. Preparation comes first and is
 * kept outside the fixture, generation then fills three lists without touching the models, and
 * addSupport puts those lists on the models as an undoable step. The tests share the scene, the
 * pick container, the data cache and the command manager as singletons, so the fixture resets
 * support state around each test. Later tests rebuild supports from recorded contacts and replay a
 * whole stay in support mode through undo and redo.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "../src/edit/EditSupportConvert.h"
#include "edit/EditFixtures.h"
#include "edit/EditSupportFixtures.h"
#include "graph/EditManagerImpl.h"
#include "graph/PickContainer.h"
#include "graph/RenderSlcData.h"
#include "graph/SceneManagerImpl.h"
#include "graph/SlcModel.h"
#include "graph/SupportContact.h"
#include "graph/SupportRaft.h"

using namespace graph;
using namespace edittest;
using namespace supporttest;

namespace {

PickContainer* picks() { return Singleton<PickContainer>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }
CommandManager* manager() { return Singleton<CommandManager>::instance(); }
// The cast lets step counts be compared with container sizes without mixing signed and unsigned
// numbers.
size_t steps() { return static_cast<size_t>(manager()->commandStack()->undoCount()); }

using Supports = std::vector<std::shared_ptr<Support>>;
using Contacts = std::vector<std::shared_ptr<SupportContact>>;
using Rafts = std::vector<std::shared_ptr<SupportRaft>>;

// Global because recordProgress ignores its user pointer. generate() empties it, but a test that
// passes the callback to another call has to clear it first, or it would read marks from an
// earlier run.
std::vector<int> g_progress;
void recordProgress(int percent, void*) { g_progress.push_back(percent); }

class SupportEditing : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        resetSupportCache();
        Scene* s = Scene::instance();
        // The contact display changes what a commit does: with it off the model is lifted together
        // with its supports, with it on the supports are replaced in place. Tests start with it
        // off.
        s->setSupportContact(false);
        // The frame, viewport and view are needed to turn scene points into pixels, as the drag
        // test does.
        s->initialize(Vector3(200, 120, 150), bvmesh::Vector2(200, 120), {}, nullptr);
        s->setViewPort(0, 0, 800, 600);
        s->setView(HomeView);
    }
    void TearDown() override
    {
        // The scene outlives the fixture, so a preview support or a contact display left on here
        // would reach the next test.
        Scene::instance()->setPreviewSupport(nullptr);
        Scene::instance()->setSupportContact(false);
        resetSupportCache();
        EditTest::TearDown();
    }

    std::shared_ptr<MeshModel> sceneBridge()
    {
        auto b = bridgeModel();
        Scene::instance()->addModel(b);
        return b;
    }

    // Runs the generator into the fixture's lists after emptying them, so that what a test finds
    // there stems from this call. Tests that check what happens to lists already filled call
    // edit.generateSupport directly.
    int generate(const EditManager::Models& models, const SupportParam& p)
    {
        supports.clear();
        contacts.clear();
        rafts.clear();
        g_progress.clear();
        return edit.generateSupport(supports, contacts, rafts, models, p, recordProgress, nullptr);
    }

    // A pick on the deck's underside at (x, y).
    PickInfo underside(const std::shared_ptr<Model>& bridge, float x, float y)
    {
        PickInfo pick;
        pick.model = bridge;
        // The height is taken from the bridge's current box, 10 above its lowest point, so the
        // pick still hits the deck after the bridge was lifted or moved. x and y are scene
        // coordinates and have to follow a sideways move by hand.
        pick.point = Vector3(x, y, bridge->aabb().min.z + 10.0f);
        pick.normal = Vector3(0, 0, -1);
        pick.distance = 100.0f;
        return pick;
    }

    EditManagerImpl edit;
    Supports supports;
    Contacts contacts;
    Rafts rafts;
};

std::shared_ptr<SlcModel> slcPlate()
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->thickness = 0.1f;
    // Ten layers of 0.1 give a plate 1 mm high. The outline repeats its first point at the end to
    // close the square.
    for (int i = 0; i < 10; ++i)
        data->layers.push_back({{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}});
    auto model = std::make_shared<SlcModel>();
    model->setData(std::make_shared<RenderSlcData>(data));
    return model;
}

}  // namespace

// ---- describing the scene ------------------------------------------------------

TEST_F(SupportEditing, DescriptionListsMeshesFirstAndLiftsOnlyTheModelsToRaise)
{
    auto slc = slcPlate();
    auto low = cubeAt(4, Vector3(20, 0, 0));
    auto high = cubeAt(4, Vector3(30, 0, 5));  // already at the raise height
    auto other = cubeAt(4, Vector3(40, 0, 0));  // not to be raised
    low->regenerateSupport() = true;
    graph::support::SupportContactInfo record;
    record.pos = Vector3(22, 2, 1);
    low->supportContactInfos().push_back(record);

    // The contour stack is put in front on purpose, so that the reordering checked below has
    // something to do.
    SupportConversion::Models models{slc, low, high, other};
    ::support::ModelInfo info;
    SupportConversion::convertModelToModelInfo(models, info, {slc, low, high}, 5.0f);

    // The caller's own list is reordered, not a copy: meshes keep their order and the stack moves
    // behind them. Entry i of info.meshes then belongs to models[i].
    ASSERT_EQ(models, (SupportConversion::Models{low, high, other, slc}));
    ASSERT_EQ(info.meshes.size(), 3u);
    ASSERT_EQ(info.slcModels.size(), 1u);
    EXPECT_EQ(info.meshes[0].mesh, low->getModelMesh());  // shared, not copied
    EXPECT_NEAR(info.meshes[0].aabb.min.z, 5.0f, 1e-5f);
    // The box and the matrix are separate fields, so the lift has to reach both; checking one
    // would not show that the other was left behind.
    EXPECT_NEAR((info.meshes[0].matrix * Vector3(0, 0, 0)).z, 5.0f, 1e-5f);
    EXPECT_TRUE(info.meshes[0].regenerate);
    ASSERT_EQ(info.meshes[0].contacts.size(), 1u);
    // The contact was recorded at z = 1 and rises with its model by 5 to 6.
    EXPECT_NEAR(info.meshes[0].contacts[0].position.z, 6.0f, 1e-5f);
    EXPECT_NEAR(low->supportContactInfos()[0].pos.z, 6.0f, 1e-5f);  // the model's own record stays raised
    // The raise height is a target for the model's bottom and not a distance to add: this cube
    // already stands at 5 and is lifted by nothing.
    EXPECT_NEAR(info.meshes[1].aabb.min.z, 5.0f, 1e-5f);
    EXPECT_NEAR((info.meshes[1].matrix * Vector3(0, 0, 0)).z, 5.0f, 1e-5f);
    EXPECT_NEAR(info.meshes[2].aabb.min.z, 0.0f, 1e-5f);
    EXPECT_NEAR(info.slcModels[0].aabb.min.z, 5.0f, 1e-5f);
    EXPECT_EQ(info.slcModels[0].slcData, slc->renderData()->data());
    // The common box spans the models as described, not as they stand: the unraised cube sets the
    // bottom at 0, and the 4 mm cubes starting at 5 set the top at 9.
    EXPECT_NEAR(info.aabb.min.z, 0.0f, 1e-5f);
    EXPECT_NEAR(info.aabb.max.z, 9.0f, 1e-5f);
    // The models themselves never move.
    EXPECT_NEAR(low->aabb().min.z, 0.0f, 1e-5f);

    // A lift within the tolerance lifts nothing.
    ::support::ModelInfo flat;
    SupportConversion::convertModelToModelInfo(models, flat, {low}, 0.0005f);
    EXPECT_NEAR(flat.meshes[0].aabb.min.z, 0.0f, 1e-5f);
}

// ---- generating and committing -------------------------------------------------

TEST_F(SupportEditing, RaftFollowsRaiseHeightAndThickness)
{
    auto bridge = sceneBridge();
    edit.prepareForSupport(pillarParam(), nullptr, nullptr);
    // Added after the preparation: it gets no supports but still counts for
    // the rafts.
    auto cube = sceneCubeAt(6, Vector3(40, 0, 0));

    // The raft is as thick as asked but no thicker than the raise: 2 under a raise of 5 stays 2, 3
    // under a raise of 2 becomes 2. A raise of 0.0005 counts as none, so no raft is built and the
    // recorded type changes to RaftNone.
    const struct {
        float raise;
        SupportRaftType type;
        float thickness;
        float raftHeight;      // handed to the generator
        SupportRaftType expectedType; // recorded
        size_t rafts;
    } cases[] = {
        {5.0f, RaftRectangle, 2.0f, 2.0f, RaftRectangle, 1},
        {2.0f, RaftRectangle, 3.0f, 2.0f, RaftRectangle, 2},
        {0.0005f, RaftProjection, 2.0f, 0.0f, RaftNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raise);
        // Nothing is committed inside the loop, so each case starts from the same scene and a
        // single preparation serves all three.
        ASSERT_EQ(generate({bridge, cube}, pillarParam(c.raise, c.type, c.thickness)), 0);
        EXPECT_FALSE(supports.empty());
        for (const auto& s : supports)
            EXPECT_EQ(s->parentModel(), bridge);
        // The record in the cache has to hold the height really used, not the thickness asked for.
        EXPECT_NEAR(cache()->workSupportParam().param.value1, c.raftHeight, 1e-6f);
        EXPECT_EQ(cache()->workSupportParam().raftType, c.expectedType);
        ASSERT_EQ(rafts.size(), c.rafts);
        for (const auto& r : rafts) {
            EXPECT_NEAR(r->height(), c.raftHeight, 1e-6f);
            // A raft carries the type that was asked for. The last case yields no rafts, so there
            // is nothing here that would contradict its recorded RaftNone.
            EXPECT_EQ(r->raftType(), c.type);
        }
        if (c.rafts == 1)
            EXPECT_EQ(rafts[0]->model(), bridge);
        // Generation leaves the scene alone.
        EXPECT_TRUE(bridge->supports().empty());
        // The raise is applied when the result is committed; until then the bridge stays on the
        // platform.
        EXPECT_NEAR(bridge->aabb().min.z, 0.0f, 1e-5f);
    }
}

TEST_F(SupportEditing, BridgeIsPreparedGeneratedAndCommittedAsOneStep)
{
    auto bridge = sceneBridge();
    // The preparation is called directly and not through generate(), so the marks have to be
    // cleared by hand.
    g_progress.clear();
    EXPECT_EQ(edit.prepareForSupport(pillarParam(), recordProgress, nullptr), 0);
    ASSERT_FALSE(g_progress.empty());
    for (int p : g_progress)
        EXPECT_TRUE(p >= 0 && p <= 100) << p;
    EXPECT_EQ(g_progress.back(), 100);

    SupportParam p = pillarParam(5.0f, RaftRectangle, 2.0f);
    p.param.flag2 = true;  // cross-braces between the posts
    ASSERT_EQ(generate({bridge}, p), 0);
    ASSERT_FALSE(supports.empty());

    // Progress: starts at 0, passes the three stage marks and ends with one
    // 100 because points remain.
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.front(), 0);
    EXPECT_EQ(g_progress.back(), 100);
    // Counting the 100 guards against a second completion report, which checking just the last
    // entry would miss.
    EXPECT_EQ(std::count(g_progress.begin(), g_progress.end(), 100), 1);
    for (int mark : {85, 86, 87})
        EXPECT_NE(std::find(g_progress.begin(), g_progress.end(), mark), g_progress.end()) << mark;
    for (int v : g_progress)
        EXPECT_TRUE(v >= 0 && v <= 100) << v;

    // One marker per support whose top ends on the model.
    const auto tipped = std::count_if(supports.begin(), supports.end(),
                                      [](const std::shared_ptr<Support>& s) { return s->data().topTip; });
    EXPECT_EQ(static_cast<long>(contacts.size()), tipped);
    for (const auto& c : contacts) {
        EXPECT_TRUE(c->support()->data().topTip);
        EXPECT_EQ(c->parentModel(), bridge);
        // A marker has to point to a support from the same result, since both lists are committed
        // together.
        EXPECT_NE(std::find(supports.begin(), supports.end(), c->support()), supports.end());
    }
    // A link's flag is set exactly when the linked support stands on its own.
    size_t links = 0;
    for (const auto& s : supports)
        for (const auto& link : s->connections()) {
            ASSERT_TRUE(link.support());
            // Support type 0 is the free-standing kind. For a link between a post and a brace the
            // flag therefore differs with the side it is read from.
            EXPECT_EQ(link.flag, link.support()->supportType() == 0);
            ++links;
        }
    // Without any link the loop above would pass without having checked anything.
    EXPECT_GT(links, 0u);
    // Generation marks the bridge as supported, and the commit clears that list again, as checked
    // after addSupport.
    EXPECT_EQ(edit.supportedModels(), (EditManager::Models{bridge}));

    // The commit lifts the model with its new supports; undo puts it back.
    ASSERT_TRUE(edit.addSupport(supports, contacts, rafts));
    EXPECT_TRUE(edit.supportedModels().empty());
    EXPECT_NEAR(bridge->aabb().min.z, 5.0f, 1e-4f);
    EXPECT_EQ(bridge->supports().size(), supports.size());
    EXPECT_EQ(bridge->supportContacts().size(), contacts.size());
    ASSERT_EQ(rafts.size(), 1u);
    EXPECT_EQ(bridge->supportRaft(), rafts[0]);
    EXPECT_NEAR(edit.supportModelRaiseUp(), 5.0f, 1e-6f);
    // A single undo must take back the lift, the supports, the markers, the raft and the recorded
    // raise height together.
    ASSERT_TRUE(edit.undo());
    EXPECT_NEAR(bridge->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_TRUE(bridge->supports().empty());
    EXPECT_TRUE(bridge->supportContacts().empty());
    EXPECT_FALSE(bridge->supportRaft());
    EXPECT_NEAR(edit.supportModelRaiseUp(), 0.0f, 1e-6f);

    // With the contact display on the commit replaces the supports in place.
    Scene::instance()->setSupportContact(true);
    // The undo removed the earlier supports but the lists were used up by that commit, so a new
    // result is generated before committing again.
    ASSERT_EQ(generate({bridge}, p), 0);
    ASSERT_TRUE(edit.addSupport(supports, contacts, rafts));
    EXPECT_NEAR(bridge->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_EQ(bridge->supports().size(), supports.size());
}

TEST_F(SupportEditing, GenerationResultsAndFailures)
{
    auto bridge = sceneBridge();
    auto cube = sceneCubeAt(6, Vector3(40, 0, 0));
    edit.prepareForSupport(pillarParam(), nullptr, nullptr);

    // Nothing overhangs on a cube on the platform: no supports, and no 100.
    ASSERT_EQ(generate({cube}, pillarParam()), 0);
    EXPECT_TRUE(supports.empty());
    EXPECT_EQ(std::count(g_progress.begin(), g_progress.end(), 100), 0);

    // An empty list: 1; supports emptied, the other lists kept.
    supports.assign(1, std::make_shared<Support>());
    contacts.assign(1, nullptr);
    rafts.assign(1, std::make_shared<SupportRaft>());
    EXPECT_EQ(edit.generateSupport(supports, contacts, rafts, EditManager::Models{}, pillarParam(), nullptr, nullptr), 1);
    EXPECT_TRUE(supports.empty());
    EXPECT_EQ(contacts.size(), 1u);
    EXPECT_EQ(rafts.size(), 1u);

    // A support type the generator refuses: -1 with its line, no supports,
    // the generation record untouched.
    cache()->workSupportParam().param.angle = 33.0f;
    // The angle was just set to 33 as a marker. If the refused run wrote its parameters into the
    // record, the marker would be gone at the end.
    SupportParam line = pillarParam();
    line.param.type = 1;
    // The refusal is announced on standard output as well as through the return value, so the
    // output is captured to look for the line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(generate({bridge}, line), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("support type (1) not supported"), std::string::npos) << out;
    EXPECT_TRUE(supports.empty());
    EXPECT_FLOAT_EQ(cache()->workSupportParam().param.angle, 33.0f);

    // Committing nothing does nothing.
    EXPECT_TRUE(edit.addSupport({}, contacts, {}));
    EXPECT_FALSE(edit.canUndo());
}

TEST_F(SupportEditing, RegenerationPutsSupportsAtTheRecordedContacts)
{
    auto bridge = sceneBridge();
    const SupportParam p = pillarParam();
    edit.prepareForSupport(p, nullptr, nullptr);
    ASSERT_EQ(generate({bridge}, p), 0);
    edit.addSupport(supports, contacts, rafts);
    const size_t generated = bridge->supportContacts().size();
    ASSERT_GT(generated, 0u);

    // One more by hand, off the generated points.
    edit.addSupport(underside(bridge, 1.3f, 2.1f), p, false);
    ASSERT_EQ(bridge->supportContacts().size(), generated + 1);
    EXPECT_TRUE(bridge->manualSupportChanged());
    // The newest contact is at the end of the list, so this is the point set by hand.
    const Vector3 hand = bridge->supportContacts().back()->pos();

    // The sequence of the user interface: flag, undoable removal, generation.
    bridge->setRegenerateSupport(true);
    // A copy is taken before the removal, because the contacts are gone from the model afterwards
    // and the new supports still have to be compared with them.
    const auto recorded = bridge->supportContactInfos();
    ASSERT_EQ(recorded.size(), generated + 1);
    ASSERT_TRUE(edit.removeModelSupport({bridge}, true));
    EXPECT_TRUE(bridge->supports().empty());
    EXPECT_TRUE(bridge->supportContacts().empty());
    ASSERT_EQ(generate({bridge}, p), 0);
    bridge->setRegenerateSupport(false);
    edit.addSupport(supports, contacts, rafts);

    auto hasTipAt = [&](const Vector3& at) {
        return std::any_of(supports.begin(), supports.end(), [&](const std::shared_ptr<Support>& s) {
            // The path starts at the top, so its first point is the tip. x and y must match
            // closely, while the height may differ by up to 0.3.
            const Vector3 top = s->data().path.front();
            return s->data().topTip && std::fabs(top.x - at.x) < 0.01f && std::fabs(top.y - at.y) < 0.01f &&
                   std::fabs(top.z - at.z) < 0.3f;
        });
    };
    // The point set by hand is the telling one: generating from the overhang alone would have no
    // reason to put a tip there.
    EXPECT_TRUE(hasTipAt(hand));
    for (const auto& r : recorded)
        EXPECT_TRUE(hasTipAt(r.pos)) << r.pos.x << ", " << r.pos.y << ", " << r.pos.z;

    // Undoing the commit and the removal gives the old supports back.
    ASSERT_TRUE(edit.undo());
    // The first undo takes away the regenerated supports, the second reverses the removal and
    // brings back the generated ones with the one added by hand.
    ASSERT_TRUE(edit.undo());
    EXPECT_EQ(bridge->supportContacts().size(), generated + 1);
}

// Existing supports are handed to the generator where they stand now, not
// where they were built: after the model moved with its supports, a support
// added beside one of them is still braced to it.
TEST_F(SupportEditing, ExistingSupportsCountWhereTheyStandAfterAMove)
{
    auto bridge = sceneBridge();
    bridge->translate(Vector3(0, 0, 30), true);  // tall enough for braces
    const SupportParam p = pillarParam();
    edit.prepareForSupport(p, nullptr, nullptr);
    edit.addSupport(underside(bridge, -3.0f, 0.0f), p, false);
    ASSERT_EQ(bridge->supports().size(), 1u);
    const auto first = bridge->supports()[0];

    // The first support was built at x = -3 and now stands at 27. The next one is added at 31, a
    // distance of 4, whereas measured from where it was built it would be 34 and out of any
    // sensible reach for a brace.
    bridge->translate(Vector3(30, 0, 0), true);
    // Prepared again because the model has moved since the last preparation.
    edit.prepareForSupport(p, nullptr, nullptr);
    edit.addSupport(underside(bridge, 31.0f, 0.0f), p, false);
    // Two posts alone would make two, so a third entry has to be a brace between them.
    EXPECT_GT(bridge->supports().size(), 2u);
    EXPECT_FALSE(first->connections().empty());
    for (const auto& link : first->connections())
        EXPECT_FALSE(link.flag);  // the braces stand on it
}

// ---- manual supports -----------------------------------------------------------

TEST_F(SupportEditing, ClickAddsOnlyWhereTheSurfaceFacesDownOrSideways)
{
    auto bridge = sceneBridge();
    const SupportParam p = pillarParam();
    edit.prepareForSupport(p, nullptr, nullptr);

    // Starts from the pick on the underside and changes height and normal, so the cases differ in
    // nothing but where the surface lies and faces.
    PickInfo top = underside(bridge, 0, 0);
    top.point.z = 14.0f;
    top.normal = Vector3(0, 0, 1);
    // The inner wall of the left pillar, above open platform: straight up
    // (the generator builds nothing there) and leaning a little downwards.
    PickInfo wall = underside(bridge, -6.0f, 0);
    wall.point.z = 5.0f;
    wall.normal = Vector3(1, 0, 0);
    PickInfo leaning = wall;
    // The normal has length one to within rounding and points about 6 degrees below the
    // horizontal, just enough to count as facing down.
    leaning.normal = Vector3(0.995f, 0.0f, -0.0998f);

    const struct {
        const char* name;
        PickInfo pick;
        bool adds;
    } cases[] = {{"underside", underside(bridge, 0.5f, 0.5f), true},
                 {"top", top, false},
                 {"wall", wall, false},
                 {"leaning wall", leaning, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hover preview follows the click.
        edit.addSupport(c.pick, p, true);
        // The first case shows a preview, so the declined one after it also proves that no old
        // preview is left standing.
        EXPECT_EQ(static_cast<bool>(Scene::instance()->getPreviewSupport()), c.adds);
        const size_t before = bridge->supports().size();
        const size_t markers = bridge->supportContacts().size();
        edit.addSupport(c.pick, p, false);
        // One click may add braces besides the post, so the supports are just required to grow.
        // The marker count is exact, as a click sets a single tip.
        EXPECT_EQ(bridge->supports().size() > before, c.adds);
        EXPECT_EQ(bridge->supportContacts().size(), markers + (c.adds ? 1 : 0));
    }
    // The parameters in use become the generation record.
    EXPECT_EQ(cache()->workSupportParam().param.type, 2);

    // Outside every model's box and off the platform: nothing, not even the
    // record.
    cache()->workSupportParam() = SupportParam();
    PickInfo far = underside(bridge, 500.0f, 0);
    const size_t before = bridge->supports().size();
    edit.addSupport(far, p, false);
    EXPECT_EQ(bridge->supports().size(), before);
    // The record was reset to its default type 0 before the click. Had the refused click stored
    // its parameters, type 2 would appear here.
    EXPECT_EQ(cache()->workSupportParam().param.type, 0);
}

TEST_F(SupportEditing, WithoutPreparationNothingIsAdded)
{
    auto bridge = sceneBridge();
    // Drops the preparation, which may still be around from elsewhere because it does not belong
    // to the fixture.
    forgetPreparation();
    testing::internal::CaptureStdout();
    // Preview and real click are both tried, since each has to refuse on its own and leave neither
    // a preview, a support nor an undo step.
    edit.addSupport(underside(bridge, 0, 0), pillarParam(), true);
    edit.addSupport(underside(bridge, 0, 0), pillarParam(), false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("call beginSupport first!"), std::string::npos) << out;
    EXPECT_TRUE(bridge->supports().empty());
    EXPECT_FALSE(Scene::instance()->getPreviewSupport());
    EXPECT_FALSE(edit.canUndo());
}

TEST_F(SupportEditing, PickedSupportsReportTheirCommonShape)
{
    auto bridge = sceneBridge();
    edit.prepareForSupport(pillarParam(), nullptr, nullptr);
    // Starts with a meaningless value to show that a call that fails for lack of picks still
    // resets the mask and the shape.
    unsigned int mask = 99;
    graph::support::SupportStructureParam shape;
    EXPECT_FALSE(edit.getPickedSupportParam(mask, shape));
    EXPECT_EQ(mask, 0u);
    EXPECT_FLOAT_EQ(shape.tipAngle, -20.0f);
    EXPECT_FALSE(edit.updatePickedSupport(shape));

    // Two posts that differ in nothing but their diameter, so that this one field has no common
    // value.
    for (float d : {1.0f, 1.2f}) {
        SupportParam p = pillarParam();
        p.param.structure.postDiameter = d;
        edit.addSupport(underside(bridge, d == 1.0f ? -3.0f : 3.0f, 0), p, false);
    }
    ASSERT_GE(bridge->supports().size(), 2u);
    // In this mode a further pick joins the earlier ones; the count below relies on every support
    // of the bridge being picked.
    picks()->setPickMode(PickMode::Add);
    for (const auto& s : bridge->supports())
        picks()->addSupport(s);
    EXPECT_TRUE(edit.hasSupportPicked());
    EXPECT_EQ(edit.getPickedSupportCount(), static_cast<unsigned>(bridge->supports().size()));

    ASSERT_TRUE(edit.getPickedSupportParam(mask, shape));
    // The diameters 1.0 and 1.2 disagree, so -1 is reported in their place. Fields on which the
    // picks agree come through with their real value.
    EXPECT_FLOAT_EQ(shape.postDiameter, -1.0f);
    const graph::support::SupportStructureParam defaults;
    EXPECT_FLOAT_EQ(shape.tipDiameter, defaults.tipDiameter);
    EXPECT_FLOAT_EQ(shape.baseDiameter, defaults.baseDiameter);
    EXPECT_EQ(shape.tipType, defaults.tipType);
    EXPECT_EQ(mask & 1u, 1u);
    EXPECT_EQ(mask & 2u, 2u);  // tips on the model
    EXPECT_EQ(mask & 8u, 8u);  // bases on the platform

    // Handing the common shape back changes nobody's diameter.
    const size_t before = steps();
    // The -1 is read as "leave as it is" and must not be written into the supports. The call
    // succeeds, yet since nothing changes it records no step.
    ASSERT_TRUE(edit.updatePickedSupport(shape));
    EXPECT_EQ(steps(), before);
    std::vector<float> diameters;
    for (const auto& s : bridge->supports())
        diameters.push_back(s->param().postDiameter);
    EXPECT_NE(std::find(diameters.begin(), diameters.end(), 1.0f), diameters.end());
    EXPECT_NE(std::find(diameters.begin(), diameters.end(), 1.2f), diameters.end());

    // A common value reshapes all of them, as one step.
    shape.postDiameter = 1.5f;
    ASSERT_TRUE(edit.updatePickedSupport(shape));
    for (const auto& s : bridge->supports())
        EXPECT_FLOAT_EQ(s->param().postDiameter, 1.5f);
    // One undo gives each support its own former diameter back, not one shared value; the first is
    // at 1.0 again.
    ASSERT_TRUE(edit.undo());
    EXPECT_FLOAT_EQ(bridge->supports().front()->param().postDiameter, 1.0f);

    ASSERT_TRUE(edit.removePickedSupport());
    EXPECT_TRUE(bridge->supports().empty());
    // Removing the picked supports also has to drop them from the picks, or later calls would work
    // on supports that are no longer in the scene.
    EXPECT_FALSE(edit.hasSupportPicked());
}

TEST(SupportSnap, DragEndsSnapOntoTheSupportPath)
{
    graph::support::SupportData data;
    data.topTip = false;
    data.path = {Vector3(0, 0, 10), Vector3(2, 0, 6), Vector3(2, 0, 0)};
    auto s = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{}, data, graph::support::SupportStructureParam());
    // The path is stored in the support's own coordinates while drag points are in scene
    // coordinates. With this shift the path runs through (1, 1, 10), (3, 1, 6) and (3, 1, 0),
    // which are the numbers to compare the cases with.
    s->setTransformMatrix(bvmesh::Matrix4::makeTranslation(Vector3(1, 1, 0)));
    // The height of the point decides where it lands. At z = 8, halfway between 10 and 6 on the
    // slanted part, x is halfway between 1 and 3, so the result is (2, 1, 8). At z = 6, exactly on
    // a path point, the input comes back unchanged.
    const struct {
        Vector3 point;
        Vector3 snapped;
    } cases[] = {
        {Vector3(5, 5, 9.5f), Vector3(1, 1, 10)},  // just under a free top: the top
        {Vector3(5, 5, 12), Vector3(1, 1, 10)},    // above the top
        {Vector3(5, 5, -1), Vector3(3, 1, 0)},     // below the foot
        {Vector3(5, 5, 8), Vector3(2, 1, 8)},      // on the slanted segment
        {Vector3(5, 5, 3), Vector3(3, 1, 3)},      // on the post
        {Vector3(5, 5, 6), Vector3(5, 5, 6)},      // at a path point: the point itself
    };
    for (const auto& c : cases) {
        const Vector3 got = EditManagerImpl::convertSupportPoint(s, c.point);
        EXPECT_NEAR(got.distance(c.snapped), 0.0f, 1e-4f) << c.point.z;
    }
    // A top on the model does not catch points just under it.
    data.topTip = true;
    auto tipped = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{}, data, graph::support::SupportStructureParam());
    // This support has no shift. At 9.5 the point is 0.5 below the top of a part that drops by 4
    // while x grows by 2, so x is 0.5 / 4 * 2 = 0.25 and not the 0 of the top itself.
    EXPECT_NEAR(EditManagerImpl::convertSupportPoint(tipped, Vector3(0, 0, 9.5f)).x, 0.25f, 1e-4f);
}

// ---- clearing -------------------------------------------------------------------

TEST_F(SupportEditing, ClearingPickedModelsKeepsFreeStandingPosts)
{
    auto bridge = sceneBridge();
    auto cube = sceneCubeAt(6, Vector3(40, 0, 0));
    edit.prepareForSupport(pillarParam(), nullptr, nullptr);
    edit.addSupport(underside(bridge, 0, 0), pillarParam(), false);
    // A post that belongs to no model is kept in the cache instead of in a model's list, so
    // clearing by model has to deal with it separately.
    auto post = std::make_shared<Support>();
    cache()->addUnattachedSupport(post);

    // Nothing to clear on the cube: no step, still true.
    picks()->addModel(cube);
    const size_t before = steps();
    // Having nothing to remove is not a failure as long as a model is picked; compare the call
    // with no picks further down, which answers false.
    EXPECT_TRUE(edit.removePickedModelSupport(true));
    EXPECT_EQ(steps(), before);

    picks()->addModel(bridge);
    EXPECT_TRUE(edit.removePickedModelSupport(true));
    EXPECT_TRUE(bridge->supports().empty());
    EXPECT_EQ(cache()->unattachedSupports().size(), 1u);

    // Clearing every model takes the post too; undo gives it back.
    EXPECT_TRUE(edit.undo());
    // An empty list stands for every model in the scene and takes the free-standing posts along.
    EXPECT_TRUE(edit.removeModelSupport({}, true));
    EXPECT_TRUE(bridge->supports().empty());
    EXPECT_TRUE(cache()->unattachedSupports().empty());
    EXPECT_TRUE(edit.undo());
    EXPECT_EQ(cache()->unattachedSupports().size(), 1u);
    EXPECT_FALSE(bridge->supports().empty());

    // The same without undo.
    picks()->clearModel();
    EXPECT_FALSE(edit.removePickedModelSupport(false));
    // Naming all the scene's models one by one has the same effect as the empty list, including
    // the free-standing post.
    EXPECT_TRUE(edit.removeModelSupport({bridge, cube}, false));
    EXPECT_TRUE(bridge->supports().empty());
    EXPECT_TRUE(cache()->unattachedSupports().empty());
}

// ---- a stay in support mode ---------------------------------------------------

namespace {

// A snapshot that compares supports, contacts and raft by address, so undo has to bring back the
// same objects and not equal copies. The pointers own nothing; they stay meaningful while the
// model or the undo history keeps the objects alive.
struct SupportState {
    std::vector<Support*> supports;
    std::vector<SupportContact*> contacts;
    // Kept beside the addresses because a reshape may change the diameter where the addresses
    // alone would not tell.
    std::vector<float> postDiameters;
    SupportRaft* raft = nullptr;
    bool operator==(const SupportState& o) const
    {
        return supports == o.supports && contacts == o.contacts && postDiameters == o.postDiameters &&
               raft == o.raft;
    }
};

// Undo puts a support back at the end of its model's list: compare the
// state as sets.
SupportState stateOf(const std::shared_ptr<Model>& m)
{
    SupportState s;
    for (const auto& x : m->supports()) {
        s.supports.push_back(x.get());
        s.postDiameters.push_back(x->param().postDiameter);
    }
    for (const auto& c : m->supportContacts())
        s.contacts.push_back(c.get());
    s.raft = m->supportRaft().get();
    // Each list is sorted by itself, so order does not matter, but a diameter is no longer tied to
    // the support it came from.
    std::sort(s.supports.begin(), s.supports.end());
    std::sort(s.contacts.begin(), s.contacts.end());
    std::sort(s.postDiameters.begin(), s.postDiameters.end());
    return s;
}

}  // namespace

TEST_F(SupportEditing, UndoingAStayStepByStepOrAsOneStepRestoresIt)
{
    auto bridge = sceneBridge();
    SceneManagerImpl sceneManager;
    const SupportParam p = pillarParam();
    edit.prepareForSupport(p, nullptr, nullptr);
    ASSERT_EQ(generate({bridge}, p), 0);
    edit.addSupport(supports, contacts, rafts);
    // Taken after the commit and before entering support mode: this is the state that leaving the
    // mode and undoing once must restore.
    const SupportState entry = stateOf(bridge);
    // Counted on the model history before the mode is switched, so that the whole stay can be
    // measured against it at the end.
    const size_t modelSteps = steps();

    sceneManager.setRenderMode(2, true);
    // A fixed seed makes the mix of actions the same on each run, so a failure can be repeated.
    std::mt19937 random(56);
    std::uniform_real_distribution<float> along(-5.5f, 5.5f), across(-4.0f, 4.0f);
    std::vector<SupportState> states{entry};
    for (int step = 0; step < 14; ++step) {
        const int action = static_cast<int>(random() % 4);
        const size_t before = steps();
        // With no support left, the pick and reshape branches would take a remainder by zero, so
        // the step falls back to adding one.
        if (action == 0 || bridge->supports().empty()) {
            edit.addSupport(underside(bridge, along(random), across(random)), p, false);
        } else if (action == 1) {
            picks()->clearSupport();
            picks()->addSupport(bridge->supports()[random() % bridge->supports().size()]);
            edit.removePickedSupport();
        } else if (action == 2) {
            picks()->clearSupport();
            picks()->addSupport(bridge->supports()[random() % bridge->supports().size()]);
            graph::support::SupportStructureParam shape;
            // The diameter depends on the step number, for example 1.5 at step 5, so two reshapes
            // do not ask for the same value.
            shape.postDiameter = 1.0f + 0.1f * static_cast<float>(step);
            edit.updatePickedSupport(shape);
        } else {
            edit.removeModelSupport({}, true);
        }
        // An action may turn out to do nothing, such as a clear without supports. Recording a
        // state for it would put the list out of step with the undo history.
        if (steps() != before)
            states.push_back(stateOf(bridge));
    }
    ASSERT_GT(states.size(), 3u);
    const SupportState last = states.back();
    // The index is compared before it is lowered, so with five states the body sees 3, 2, 1 and 0
    // and stops without the unsigned counter being used below zero.
    for (size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(edit.undo());
        EXPECT_TRUE(stateOf(bridge) == states[i]) << "after undoing to state " << i;
    }
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(edit.redo());
        EXPECT_TRUE(stateOf(bridge) == states[i]) << "after redoing to state " << i;
    }

    // Leaving the mode: one step on the model history for the whole stay.
    picks()->clearSupport();
    // The picks are dropped first, then the return to mode 0 folds the steps of the stay into one.
    sceneManager.setRenderMode(0, true);
    EXPECT_EQ(steps(), modelSteps + 1);
    EXPECT_EQ(stateOf(bridge).supports.size(), last.supports.size());
    // Going back over the whole stay in one go must give the very supports and raft that were
    // there on entry, not rebuilt ones.
    ASSERT_TRUE(edit.undo());
    const SupportState back = stateOf(bridge);
    EXPECT_EQ(back.supports, entry.supports);
    EXPECT_EQ(back.raft, entry.raft);
}


TEST_F(SupportEditing, DragWithoutRecordedStartAddsNothing)
{
    auto bridge = sceneBridge();
    const SupportParam p = pillarParam();
    edit.prepareForSupport(p, nullptr, nullptr);
    Scene* s = Scene::instance();
    // Gives the pixel where the scene's origin appears, so the drag ends at a valid place and the
    // missing press is the one thing wrong.
    const Vector3 low = s->sceneToViewport(Vector3(0, 0, 0));
    // No press recorded: neither preview nor support.
    EXPECT_TRUE(edit.dragPreviewSupport(static_cast<int>(low.x), static_cast<int>(low.y), p));
    EXPECT_FALSE(s->getPreviewSupport());
    // Both calls answer true although they do nothing, so the checks have to look at the preview,
    // the supports and the undo stack instead.
    EXPECT_TRUE(edit.endAddSupport(static_cast<int>(low.x), static_cast<int>(low.y), p));
    EXPECT_TRUE(bridge->supports().empty());
    EXPECT_FALSE(edit.canUndo());
    // Without models the press records nothing.
    graphtest::resetScene();
    EXPECT_FALSE(edit.beginAddSupport(10, 10));
}
