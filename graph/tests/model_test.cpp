/*
 * Checks how status setters, placement edits and cached boxes and volumes act on an object and on
 * the children attached to a model. The cases that need children build a fresh cube with a
 * support, contact, hole, label and raft, whose matrices start as the identity, so whatever is in
 * them afterwards comes from the edit. Boxes and volumes are computed on reading and marked stale
 * by edits, so a case that checks a stale flag first calls the getter to clear it. The scene is
 * one shared instance, and the case that uses it resets it before and after.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bvmesh/Simple3DObject.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/Scene.h"
#include "graph/Support.h"
#include "support/GraphFixtures.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

// Counts the hooks an object calls.
class ProbeObject : public Object {
public:
    // Replaces the base hook rather than extending it, so the counters show the calls and nothing
    // else happens.
    void needUpdate() override { ++updates; }
    void needResave() override { ++resaves; }
    int updates = 0;
    int resaves = 0;
};

// The tolerance is absolute and applies to each component. A failure is reported at the lines
// below, so the caller has to be told from the test's name.
void expectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

struct Family {
    std::shared_ptr<MeshModel> model;
    std::shared_ptr<Support> support;
    std::shared_ptr<SupportContact> contact;
    std::shared_ptr<HoleStructure> hole;
    std::shared_ptr<FontModel> label;
    std::shared_ptr<SupportRaft> raft;
};

// A cube with one child of every kind, all at the origin of their frames.
Family makeFamily()
{
    Family f;
    // The cube stands on z = 0, centred in x and y: its box runs from (-5, -5, 0) to (5, 5, 10),
    // and the expected numbers in the tests build on that.
    f.model = graphtest::cubeModel(10.0f);
    auto part = graphtest::cube(1.0f, "part");
    graph::support::SupportData data;
    data.topTip = true;
    // With the tip at the origin, a contact's position equals the translation of its support.
    data.contact = Vector3(0.0f, 0.0f, 0.0f);
    f.support = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{{graph::support::TopTip, part, Matrix4::identity}},
                                          data, graph::support::SupportStructureParam());
    // The link has two ends: the support learns its parent here, and the model lists the support
    // in the next call.
    f.support->setParentModel(f.model, true);
    f.model->addSupport(f.support);
    f.contact = std::make_shared<SupportContact>(f.model, f.support);
    f.model->addSupportContact(f.contact);
    f.hole = std::make_shared<HoleStructure>(f.model, graphtest::cube(2.0f, "hole"), Matrix4::identity);
    f.model->addHole(f.hole);
    f.label = std::make_shared<FontModel>(f.model, graphtest::cube(1.0f, "label"), Matrix4::identity);
    f.model->addFontModel(f.label);
    // Wider than the model's 10, so the raft decides the x and y extent of the combined box.
    f.raft = std::make_shared<SupportRaft>(f.model, graphtest::cube(12.0f, "raft"), Matrix4::identity);
    f.model->setSupportRaft(f.raft);
    return f;
}

}  // namespace

TEST(ObjectHooks, SettersCallHooksOnlyOnRealChange)
{
    ProbeObject o;
    // An object starts visible, so showing it is no change and calls no hook.
    o.show();
    EXPECT_EQ(o.updates, 0);
    o.hide();
    EXPECT_EQ(o.updates, 1);
    EXPECT_FALSE(o.isVisible());

    o.resetStatus(RenderStatus::Hovered);
    EXPECT_EQ(o.updates, 2);
    o.setStatus(3);  // bit 1 already set: nothing
    // The mask 3 shares a bit with the status 1, and that overlap is enough for the whole call to
    // be ignored: bit 2 is not added either.
    EXPECT_EQ(o.status(), 1);
    EXPECT_EQ(o.updates, 2);
    // Clearing needs only one of the mask's bits to be set: 1 without 3 leaves 0, at the cost of
    // one update.
    o.unsetStatus(3);
    EXPECT_EQ(o.status(), 0);
    EXPECT_EQ(o.updates, 3);

    o.setDirtyFlag();
    o.setDirtyFlag();
    EXPECT_EQ(o.resaves, 1);
    o.clearDirtyFlag();
    EXPECT_EQ(o.resaves, 1);

    // One real change of the attach flag calls both hooks, taking resaves from 1 to 2 and updates
    // from 3 to 4.
    o.setAttachFlag(true);
    EXPECT_EQ(o.resaves, 2);
    EXPECT_EQ(o.updates, 4);
    o.setAttachFlag(true);
    o.enableHighlight(true);
    EXPECT_EQ(o.updates, 4);

    // The source is hidden and attached by now, yet the copy starts visible and detached: these
    // states belong to one object and are not copied.
    ProbeObject copy(o);
    EXPECT_TRUE(copy.isVisible());
    EXPECT_FALSE(copy.isDirty());
    EXPECT_FALSE(copy.isAttached());
    EXPECT_EQ(copy.status(), 0);
}

// Sequence 0 means no suffix. An empty name still shows its number, giving "(1)".
TEST(ModelIdentity, FullNameShowsSequence)
{
    struct Case {
        const char* name;
        int sequence;
        const char* full;
    } cases[] = {{"part", 0, "part"}, {"part", 3, "part(3)"}, {"cube", 2, "cube(2)"}, {"", 1, "(1)"}};
    for (const auto& c : cases) {
        auto m = graphtest::cubeModel(1.0f);
        m->setName(c.name);
        m->setSequence(c.sequence);
        EXPECT_EQ(m->fullName(), c.full);
    }
}

TEST(ModelPlacement, TranslateBelowThresholdIsNoOp)
{
    Family f = makeFamily();
    // Reading both boxes clears their stale flags; otherwise the check after the tiny move could
    // see a flag left from building the family.
    f.model->aabb();
    f.model->allAABB();
    f.model->clearDirtyFlag();
    const Matrix4 before = f.model->transformedMatrix();
    f.model->translate(Vector3(0.0000009f, -0.0000009f, 0.0f), true);
    EXPECT_EQ(f.model->transformedMatrix(), before);
    EXPECT_FALSE(f.model->isDirty());
    EXPECT_FALSE(f.model->isAllAABBStale());
    EXPECT_EQ(f.hole->transformMatrix(), Matrix4::identity);

    // The limit lies between 0.0000009 and 0.000001, so this step counts. The matrices are
    // compared exactly, because a move this small would vanish in the tolerance of expectNear.
    f.model->translate(Vector3(0.000001f, 0.0f, 0.0f), true);
    EXPECT_NE(f.model->transformedMatrix(), before);
    EXPECT_NE(f.hole->transformMatrix(), Matrix4::identity);
    EXPECT_NE(f.raft->transformMatrix(), Matrix4::identity);
}

// The last argument of translate decides for supports and their contacts only; hole, label and
// raft follow a translation either way.
TEST(ModelPlacement, ChildrenFollowAsTheEditSays)
{
    {
        Family f = makeFamily();
        f.model->translate(Vector3(5.0f, 0.0f, 0.0f), false);  // supports stay, the rest follows
        EXPECT_EQ(f.support->transformMatrix(), Matrix4::identity);
        expectNear(f.contact->pos(), Vector3(0, 0, 0));
        expectNear(f.hole->transformMatrix().getTrans(), Vector3(5, 0, 0));
        expectNear(f.label->transformMatrix().getTrans(), Vector3(5, 0, 0));
        expectNear(f.raft->transformMatrix().getTrans(), Vector3(5, 0, 0));
        expectNear(f.model->aabb().min, Vector3(0, -5, 0));
    }
    {
        Family f = makeFamily();
        f.model->translate(Vector3(0.0f, 3.0f, 0.0f), true);
        expectNear(f.support->transformMatrix().getTrans(), Vector3(0, 3, 0));
        expectNear(f.contact->pos(), Vector3(0, 3, 0));
    }
    {
        Family f = makeFamily();
        // A rotation changes the model's own matrix and leaves these four children where they are,
        // even with the last argument true.
        f.model->rotate(Vector3(0, 0, 1), 1.0f, RotatePolicy::AroundPoint, Vector3(3, 0, 0), true);
        EXPECT_EQ(f.support->transformMatrix(), Matrix4::identity);
        EXPECT_EQ(f.hole->transformMatrix(), Matrix4::identity);
        EXPECT_EQ(f.raft->transformMatrix(), Matrix4::identity);
        EXPECT_EQ(f.label->transformMatrix(), Matrix4::identity);
        EXPECT_NE(f.model->transformedMatrix(), Matrix4::identity);
    }
}

TEST(ModelPlacement, RotationAboutModelCentreKeepsCentre)
{
    auto m = graphtest::cubeModel(10.0f);
    m->translate(Vector3(20, 0, 0), true);
    m->rotate(Vector3(1, 0, 0), static_cast<float>(M_PI / 2), RotatePolicy::AroundModelCenter, Vector3(), false);
    expectNear(m->aabb().getCenter(), Vector3(20, 0, 5));
    // The rotation given is absolute, so the identity undoes the quarter turn instead of adding
    // nothing to it.
    m->setRotation(bvmesh::Matrix3::identity, false);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m->rotation()[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
    // setTranslation counts only earlier translations.
    m->setTranslation(Vector3(25, 0, 0), true);
    // Of the 25 asked for, 20 was translated before, so only 5 is added.
    expectNear(m->translation(), Vector3(25, 0, 0));
}

TEST(ModelPlacement, MirrorUpdatesContactsOnlyForPlanarMirrors)
{
    struct Case {
        AxisType axis;
        bool contactsMove;
    } cases[] = {{AxisX, true}, {AxisY, true}, {AxisZ, false}};
    for (const auto& c : cases) {
        Family f = makeFamily();
        // The contact marker was made while the tip was at the origin and keeps that position.
        // Moving the tip without telling the marker makes a later recompute visible as a position
        // other than zero.
        f.support->data().contact = Vector3(1, 1, 1);
        f.model->mirror(c.axis, Vector3(0, 0, 0), false);
        // The support followed the mirror; the contact is recomputed from it
        // only when the mirror keeps z.
        const bool moved = f.contact->pos() != Vector3(0, 0, 0);
        EXPECT_EQ(moved, c.contactsMove) << "axis " << c.axis;
    }
    auto m = graphtest::cubeModel(2.0f);
    m->calcVolume();
    const float before = m->allVolume();
    m->mirror(AxisX, Vector3(0, 0, 0), true);
    // The mirror turns one scale factor negative, and the volume must not take over that sign.
    EXPECT_NEAR(m->allVolume(), before, 1e-4f);
    EXPECT_NEAR(m->scaleFactor().x, -1.0f, 0.0f);
}

TEST(ModelPlacement, SetTransformedMatrixMarksVolumeOnlyOnScaleChange)
{
    auto m = graphtest::cubeModel(2.0f);
    // Reading the volume clears its stale flag, which the next line requires before the matrix is
    // changed.
    m->allVolume();
    ASSERT_FALSE(m->isVolumeStale());
    // A pure translation leaves the scale at 1, so the cached volume still holds; the scaling by 2
    // further down makes it stale.
    m->setTransformedMatrix(Matrix4::makeTranslation(Vector3(1, 2, 3)));
    EXPECT_FALSE(m->isVolumeStale());
    expectNear(m->translation(), Vector3(1, 2, 3));
    m->setTransformedMatrix(Matrix4::makeScaling(Vector3(2, 2, 2)));
    EXPECT_TRUE(m->isVolumeStale());
    expectNear(m->scaleFactor(), Vector3(2, 2, 2));
}

TEST(ModelFlags, UpdateHooksReachTheScene)
{
    graphtest::resetScene();
    Scene* scene = Scene::instance();
    auto m = graphtest::cubeModel(2.0f);
    scene->addModel(m);
    m->aabb();
    m->allAABB();
    // Drops whatever adding the model left behind, so a dirty scene below can only come from the
    // hook.
    scene->setDirty(false);
    const int before = scene->rerenderRequests();
    m->needUpdateAABB();
    EXPECT_TRUE(scene->isDirty());
    EXPECT_TRUE(m->isAABBStale());
    EXPECT_GT(scene->rerenderRequests(), before);
    const int afterFirst = scene->rerenderRequests();
    m->needUpdateAABB();  // still stale: nothing
    EXPECT_EQ(scene->rerenderRequests(), afterFirst);
    // Reading the box rebuilds it and clears the flag, so the next call is a real change again and
    // requests another render.
    m->aabb();
    m->needUpdateAABB();
    EXPECT_GT(scene->rerenderRequests(), afterFirst);
    scene->setDirty(false);
    EXPECT_FALSE(m->isDirty());
    graphtest::resetScene();
}

TEST(ModelBoxes, AllAABBTakesSupportsLabelsAndRaft)
{
    Family f = makeFamily();
    f.raft->setTransformMatrix(Matrix4::makeTranslation(Vector3(0, 0, -20)));
    // The raft was moved directly and not through the model, so the combined box is marked stale
    // by hand before it is read.
    f.model->needUpdateAllAABB();
    const bvmesh::AABB all = f.model->allAABB();
    EXPECT_NEAR(all.min.z, -20.0f, 1e-4f);
    EXPECT_NEAR(all.min.x, -6.0f, 1e-4f);  // raft of 12 mm
    // The raft, 12 high from -20, reaches only to -8, so the top still comes from the model.
    EXPECT_NEAR(all.max.z, 10.0f, 1e-4f);
}

// Children refer to their model weakly: a deleted model is freed even while
// its children are still held elsewhere (an undo command, the selection).
TEST(ModelLifetime, ChildrenDoNotKeepTheirModelAlive)
{
    std::weak_ptr<Model> watch;
    std::shared_ptr<Support> keptSupport;
    std::shared_ptr<HoleStructure> keptHole;
    {
        // This family holds the last strong references to the model; leaving the block frees it
        // while the kept support and hole live on.
        Family f = makeFamily();
        watch = f.model;
        keptSupport = f.support;
        keptHole = f.hole;
        EXPECT_EQ(keptSupport->parentModel().get(), f.model.get());
        EXPECT_EQ(keptHole->model().get(), f.model.get());
    }
    EXPECT_TRUE(watch.expired());
    // The way back to the model gives null once it is gone, so code holding a child must be ready
    // for that.
    EXPECT_EQ(keptSupport->parentModel(), nullptr);
    EXPECT_EQ(keptHole->model(), nullptr);
}

TEST(ModelFlags, ErrorAndCollideReportRealState)
{
    auto m = graphtest::cubeModel(1.0f);
    EXPECT_FALSE(m->isError());
    m->setError(true);
    EXPECT_TRUE(m->isError());
    m->setCollide(true);
    EXPECT_TRUE(m->isCollide());
}

TEST(ModelChildren, DuplicateCopiesSupportsHolesRaftNotLabels)
{
    Family f = makeFamily();
    auto copy = f.model->duplicate();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->supports().size(), 1u);
    EXPECT_NE(copy->supports()[0].get(), f.support.get());
    EXPECT_EQ(copy->supports()[0]->parentModel().get(), copy.get());
    ASSERT_EQ(copy->supportContacts().size(), 1u);
    // The copied contact has to refer to the copied support; one still tied to the original would
    // follow the wrong model.
    EXPECT_EQ(copy->supportContacts()[0]->support().get(), copy->supports()[0].get());
    EXPECT_EQ(copy->holes().size(), 1u);
    EXPECT_EQ(copy->holes()[0]->model().get(), copy.get());
    ASSERT_TRUE(copy->supportRaft());
    EXPECT_TRUE(copy->fontModels().empty());
    // The mesh itself is shared, not cloned, so a change made in its vertices would show in both
    // models.
    EXPECT_EQ(std::static_pointer_cast<MeshModel>(copy)->getModelMesh().get(), f.model->getModelMesh().get());
}

TEST(ModelVolume, AllVolumeCountsScaleSupportsAndRaftOnce)
{
    Family f = makeFamily();
    f.model->calcVolume();
    f.model->scale(Vector3(2, 1, 1), ScalePolicy::AroundPoint, Vector3(), true);
    // model 1000 x 2, support part 1 (scaled by 2 along x), raft 1728 x 2
    EXPECT_NEAR(f.model->allVolume(), 2000.0f + 2.0f + 3456.0f, 0.1f);
}
