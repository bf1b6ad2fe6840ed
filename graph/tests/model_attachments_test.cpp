/*
 * Checks what hangs on a model: supports, their contacts, holes and the raft, together with the
 * picks, mesh lists and colours that depend on them. Most tests put unit cubes at chosen points,
 * so that hit heights and distances follow from simple sums. Supports are also known to the pick
 * container, a singleton apart from the model, and removing a support has to keep the two in step.
 * Contacts live in a list of their own: they outlast a cleared support list and feed the snapshot
 * taken for regeneration.
 */
#include <gtest/gtest.h>

#include "graph/ColorManager.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

// A support of one 1 mm cube part placed at the given point.
std::shared_ptr<Support> supportAt(const Vector3& at, bool topTip = true)
{
    graph::support::SupportData data;
    // The flag is independent of the part list, which holds a TopTip part either way; duplicating
    // a model goes by the flag.
    data.topTip = topTip;
    auto s = std::make_shared<Support>(
        std::vector<graph::support::MeshTypeInfo>{{graph::support::TopTip, graphtest::cube(1.0f), Matrix4::identity}}, data,
        graph::support::SupportStructureParam());
    // The placement sits on the support, not on its part. The cube stands on its origin, so its
    // top is 1 mm above the given point.
    s->setTransformMatrix(Matrix4::makeTranslation(at));
    return s;
}

// The scene outlives each test, so it is reset on both sides: a test neither inherits models nor
// leaves any behind.
class Attachments : public ::testing::Test {
protected:
    void SetUp() override { graphtest::resetScene(); }
    void TearDown() override { graphtest::resetScene(); }
};

}  // namespace

TEST_F(Attachments, SupportListKeepsSelectionInStep)
{
    auto model = graphtest::cubeModel(4.0f);
    auto s = supportAt(Vector3(0, 0, 5));
    model->addSupport(s);
    model->allVolume();
    // Adding the support dirtied the model; the flag is cleared so that the check below sees only
    // what the second add does.
    model->clearDirtyFlag();
    model->addSupport(s);  // already there: nothing
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(model->supports().size(), 1u);

    auto* pick = Singleton<PickContainer>::instance();
    pick->addSupport(s);
    // The support is both selected and hovered. Removal must drop both entries, or the container
    // would go on offering a support the model no longer holds.
    pick->setHoverObject(s);
    s->setParentModel(model, true);
    model->removeSupport(s);
    EXPECT_TRUE(pick->getSupport().empty());
    EXPECT_EQ(pick->hoverObject(), nullptr);
    EXPECT_EQ(s->parentModel(), nullptr);
    EXPECT_TRUE(model->isDirty());

    // Removing a support the model does not hold still marks the volume.
    model->allVolume();
    model->removeSupport(supportAt(Vector3()));
    EXPECT_TRUE(model->isVolumeStale());

    // Clearing keeps the contacts; an empty list changes nothing.
    model->clearDirtyFlag();
    // The list is already empty after the removals above, so this call must leave the dirty flag
    // alone.
    model->clearSupport();
    EXPECT_FALSE(model->isDirty());
    auto t = supportAt(Vector3(0, 0, 5));
    model->addSupport(t);
    model->addSupportContact(std::make_shared<SupportContact>(model, t));
    model->clearSupport();
    EXPECT_TRUE(model->supports().empty());
    EXPECT_EQ(model->supportContacts().size(), 1u);
}

TEST_F(Attachments, PointPicksKeepTheNearestWithinTheClipBand)
{
    auto model = graphtest::cubeModel(4.0f);
    // Tops of the support cubes at z = 10.009 and z = 4.98.
    auto high = supportAt(Vector3(0, 0, 9.009f));
    // Both tops miss the band from 5 to 10, but by different amounts: 10.009 is 0.009 outside,
    // within the tolerance of 0.01, while 4.98 is 0.02 outside and is rejected.
    auto low = supportAt(Vector3(3, 0, 3.98f));
    model->addSupport(high);
    model->addSupport(low);
    PickInfo info;
    const bvmesh::Ray downHigh(Vector3(0, 0, 50), Vector3(0, 0, -1));
    const bvmesh::Ray downLow(Vector3(3, 0, 50), Vector3(0, 0, -1));
    EXPECT_TRUE(model->pointPickSupport(info, downHigh, 10.0f, 5.0f));
    EXPECT_EQ(info.support, high);
    EXPECT_FALSE(model->pointPickSupport(info, downLow, 10.0f, 5.0f));
    // The support passed in is left out of the search, and no other stands under this ray, so
    // nothing is hit.
    EXPECT_FALSE(model->pointPickSupport(info, downHigh, high, 10.0f, 5.0f));

    // Two supports along one ray: the nearer wins, a tie goes to the first.
    auto near = supportAt(Vector3(10, 0, 7));
    auto far = supportAt(Vector3(10, 0, 3));
    auto twin = supportAt(Vector3(10, 0, 7));
    // The far one goes in first, so list order alone cannot give the right answer. From z = 50 the
    // distances are 46 for far and 42 for near and twin; an equal distance does not replace the
    // earlier hit.
    model->addSupport(far);
    model->addSupport(near);
    model->addSupport(twin);
    ASSERT_TRUE(model->pointPickSupport(info, bvmesh::Ray(Vector3(10, 0, 50), Vector3(0, 0, -1)), FLOAT_MAX,
                                        FLOAT_MIN));
    EXPECT_EQ(info.support, near);
    EXPECT_NEAR(info.distance, 42.0f, 1e-4f);

    // Holes have no clip test.
    auto hole = std::make_shared<HoleStructure>(model, graphtest::cube(1.0f), Matrix4::makeTranslation(Vector3(-8, 0, 100)));
    model->addHole(hole);
    // The hole's top is at z = 101, far above the upper limit of 1, and it is still picked.
    EXPECT_TRUE(model->pointPickHole(info, bvmesh::Ray(Vector3(-8, 0, 500), Vector3(0, 0, -1)), 1.0f, 0.0f));
    EXPECT_EQ(info.hole, hole);
}

TEST_F(Attachments, RectanglePicksAppendAndAnswerForTheWholeList)
{
    auto model = graphtest::cubeModel(4.0f);
    model->addHole(std::make_shared<HoleStructure>(model, graphtest::cube(1.0f), Matrix4::identity));
    double projection[16] = {};
    projection[0] = projection[5] = 0.02;
    projection[10] = -0.01;
    projection[15] = 1.0;
    const int viewport[4] = {0, 0, 100, 100};
    // The list starts with one entry that is not a hit. The first rectangle misses the hole, yet
    // the call returns true because the list is not empty; callers that want to know about new
    // hits must compare sizes.
    std::vector<PickInfo> out(1);
    EXPECT_TRUE(model->rectanglePickHole(out, {0, 0}, {5, 5}, Matrix4::identity, projection, viewport));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(model->rectanglePickHole(out, {49, 49}, {51, 51}, Matrix4::identity, projection, viewport));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[1].hole, nullptr);
    EXPECT_EQ(out[1].support, nullptr);
}

TEST_F(Attachments, RaftHitsAndContactSnapshots)
{
    auto model = graphtest::cubeModel(4.0f);
    float height = -1.0f;
    EXPECT_FALSE(model->isHitSupportRaft(Vector3(0, 0, 5), height));
    // Without a raft the height is still written, replacing the -1 put in above.
    EXPECT_EQ(height, 0.0f);
    auto raft = std::make_shared<SupportRaft>(model, graphtest::cube(10.0f), Matrix4::makeTranslation(Vector3(0, 0, -10)));
    raft->setHeight(1.5f);
    model->setSupportRaft(raft);
    EXPECT_TRUE(model->isHitSupportRaft(Vector3(0, 0, 5), height));
    // The height is the value set on the raft, not the 10 mm its mesh measures.
    EXPECT_EQ(height, 1.5f);
    // The raft's mesh reaches only from -5 to 5 in x, so a point at 30 is beside it.
    EXPECT_FALSE(model->isHitSupportRaft(Vector3(30, 0, 5), height));

    model->setRegenerateSupport(true);  // no contacts: only the flag
    EXPECT_TRUE(model->regenerateSupport());
    EXPECT_TRUE(model->supportContactInfos().empty());
    auto s = supportAt(Vector3(1, 2, 3));
    model->addSupport(s);
    model->addSupportContact(std::make_shared<SupportContact>(model, s));
    model->setRegenerateSupport(true);
    ASSERT_EQ(model->supportContactInfos().size(), 1u);
    EXPECT_EQ(model->supportContactInfos()[0].pos, Vector3(1, 2, 3));
    model->clearSupportContacts();
    // With no contacts left there is nothing to record, and the earlier snapshot must survive;
    // only switching the flag off discards it.
    model->setRegenerateSupport(true);  // keeps the older snapshot
    EXPECT_EQ(model->supportContactInfos().size(), 1u);
    model->setRegenerateSupport(false);
    EXPECT_TRUE(model->supportContactInfos().empty());
}

TEST_F(Attachments, ColourFollowsStateAndHighlight)
{
    Scene* scene = Scene::instance();
    const ColorManager* colors = ColorManager::instance();
    auto model = graphtest::cubeModel(4.0f);
    scene->addModel(model);
    model->resetStatus(RenderStatus::Picked | RenderStatus::Hovered);
    // Highlight type 0 gives plain white even for a picked and hovered model.
    scene->setHighlightType(0);
    EXPECT_EQ(model->getModelColor(), Color(1, 1, 1, 1));
    scene->setHighlightType(1);
    // Status 1 is hovered, 2 picked and 3 both. A sound model has a separate colour for 3, whereas
    // in error hovering wins and 3 looks the same as 1.
    struct Case {
        int status;
        bool error;
        Color expected;
    } cases[] = {
        {3, false, colors->getPickedModelHoverColor()}, {2, false, colors->getPickedModelColor()},
        {1, false, colors->getModelHoverColor()},       {0, false, colors->getModelColor()},
        {3, true, colors->getModelErrorHoverColor()},   {2, true, colors->getModelErrorPickedColor()},
        {1, true, colors->getModelErrorHoverColor()},   {0, true, colors->getModelErrorColor()},
    };
    for (const auto& c : cases) {
        // The status is replaced, not added to: going from 3 to 2 must drop the hover bit.
        model->resetStatus(c.status);
        model->setCollide(c.error);
        EXPECT_EQ(model->getModelColor(), c.expected) << c.status << " " << c.error;
    }
    model->setCollide(false);
    model->resetStatus(3);
    model->translate(Vector3(500, 0, 0), true);  // outside the platform frame
    // The collide flag is off here, so the error colour comes from the placement alone.
    EXPECT_EQ(model->getModelColor(), colors->getModelErrorHoverColor());
}

TEST_F(Attachments, SupportAndHoleMeshLists)
{
    auto model = graphtest::cubeModel(4.0f);
    model->addSupport(supportAt(Vector3(0, 0, 5)));
    model->setSupportRaft(std::make_shared<SupportRaft>(model, nullptr, Matrix4::identity));
    MeshList list;
    EXPECT_EQ(model->getSupportInfo(list), 2);  // the part and the raft, even without a mesh
    // Code that walks this list must expect a null mesh, since the raft is listed without one.
    EXPECT_EQ(list.back().first, nullptr);
    std::vector<graph::support::MeshTypeInfo> typed;
    // The typed list leaves the raft out, and its matrices include the support's placement: the
    // part's own matrix is identity.
    EXPECT_EQ(model->getSupportInfo(typed), 1);
    EXPECT_EQ(typed[0].matrix.getTrans(), Vector3(0, 0, 5));
    model->addHole(std::make_shared<HoleStructure>(model, graphtest::cube(1.0f), Matrix4::identity));
    // The list comes in with two entries, but the answer counts the one hole alone.
    EXPECT_EQ(model->getHoleMeshInfo(list), 1);

    // Without a top tip the duplicate's contacts get no support.
    auto plain = graphtest::cubeModel(4.0f);
    auto s = supportAt(Vector3(), false);
    plain->addSupport(s);
    plain->addSupportContact(std::make_shared<SupportContact>(plain, s));
    auto copy = plain->duplicate();
    ASSERT_EQ(copy->supportContacts().size(), 1u);
    // The contact itself is copied, so users of a duplicate's contacts have to allow for a null
    // support.
    EXPECT_EQ(copy->supportContacts()[0]->support(), nullptr);
}
