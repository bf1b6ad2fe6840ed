/*
 * Checks the edit manager against the real scene, selection and command history, which are
 * singletons that the fixture's base prepares. Edits of the selection need model editing mode and
 * a selected model, while edits given their models do not need either. An edit called with history
 * becomes one undo step; a live edit changes the scene and leaves undo and redo alone. A run of
 * live edits can still become one step by marking the state before it and pushing it afterwards.
 * Placements are compared before and after, so undo has to restore them exactly and not just
 * roughly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bvmesh/Math.h"
#include "bvmesh/MeshBoolean.h"
#include "edit/EditFixtures.h"
#include "graph/DrawingPin.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"

using namespace graph;
using namespace edittest;

namespace {

PickContainer* picks() { return Singleton<PickContainer>::instance(); }
CommandManager* manager() { return Singleton<CommandManager>::instance(); }
const std::vector<std::shared_ptr<Model>>& sceneModels() { return Scene::instance()->getModel(); }

class EditManagerTest : public EditTest {
protected:
    // Adds to the current selection without clearing it, so a test that wants a fresh selection
    // calls clearModel() first. Single mode is restored for the code under test.
    void select(const EditModels& models)
    {
        picks()->setPickMode(PickMode::Add);
        for (auto& m : models)
            picks()->addModel(m);
        picks()->setPickMode(PickMode::Single);
    }

    EditManagerImpl m_edit;
};

}  // namespace

// Uses no fixture, since it concerns the process-wide state of MeshBoolean. The module is a
// separate build target and has to exist in TEST_BIN_DIR.
TEST(EditManagerModule, TheBooleanModuleIsLoadedAtStartAndReleasedAtStop)
{
    const std::string module = std::string(TEST_BIN_DIR) + "/zurovavazid_fake.so";
    EditManagerImpl edit;
    ASSERT_FALSE(bvmesh::MeshBoolean::isValid());
    // A failed load returns false and leaves the boolean functions unavailable, and the manager
    // can still load a proper module afterwards.
    EXPECT_FALSE(edit.initialize(QString::fromStdString(std::string(TEST_BIN_DIR) + "/no-such-module.so")));
    EXPECT_FALSE(bvmesh::MeshBoolean::isValid());
    ASSERT_TRUE(edit.initialize(QString::fromStdString(module))) << "build the module target first: " << module;
    EXPECT_TRUE(bvmesh::MeshBoolean::isValid());
    edit.uninitialize();
    EXPECT_FALSE(bvmesh::MeshBoolean::isValid());
}

TEST_F(EditManagerTest, AddDeleteAndUndoRedoExactly)
{
    auto a = cubeAt(2, Vector3());
    auto b = cubeAt(2, Vector3(5, 0, 0));
    auto c = cubeAt(2, Vector3(9, 0, 0));
    // An empty list is refused.
    EXPECT_FALSE(m_edit.addModel({}, true));
    // cubeAt() does not put the cube into the scene, so c is selected without being part of it.
    // That sets the selection apart from the scene's list in the checks below.
    select({c});
    ASSERT_TRUE(m_edit.addModel({a, b}, true));
    EXPECT_EQ(sceneModels(), (EditModels{a, b}));
    // The added models join the earlier selection.
    EXPECT_EQ(picks()->getModel(), (EditModels{c, a, b}));
    EXPECT_EQ(picks()->getPickMode(), PickMode::Single);

    // Adding selected a and b as well as c. Without this call the delete would take b too.
    picks()->clearModel();
    select({a});
    ASSERT_TRUE(m_edit.deletePickedModel());
    EXPECT_EQ(sceneModels(), (EditModels{b}));
    ASSERT_TRUE(m_edit.undo());
    // Undo appends the deleted model at the end, so the order becomes b, a and not the original a,
    // b.
    EXPECT_EQ(sceneModels(), (EditModels{b, a}));
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(sceneModels().empty());
    ASSERT_TRUE(m_edit.redo());
    ASSERT_TRUE(m_edit.redo());
    // The two redos replay the add and then the delete, which leaves b alone.
    EXPECT_EQ(sceneModels(), (EditModels{b}));
    EXPECT_FALSE(m_edit.redo());
}

TEST_F(EditManagerTest, SelectionOperationsNeedModelEditingAndASelection)
{
    auto a = sceneCubeAt(2, Vector3(3, 3, 3));
    EXPECT_FALSE(m_edit.translatePickedModel(1, 0, 0, true));  // nothing selected
    select({a});
    // Mode 2 is support editing, where the calls below must be refused even though a model is
    // selected.
    Scene::instance()->setRenderMode(2, true);
    const Placement before = placementOf(a);
    EXPECT_FALSE(m_edit.translatePickedModel(1, 0, 0, true));
    EXPECT_FALSE(m_edit.rotatePickedModel(0, 0, 1, 30, true, true));
    EXPECT_FALSE(m_edit.scalePickedModel(2, 2, 2, true));
    EXPECT_FALSE(m_edit.platformPickedModel());
    EXPECT_FALSE(m_edit.deletePickedModel());
    // This method returns a code and not a bool: 0 is success, 1 is a refusal.
    EXPECT_EQ(m_edit.duplicatePickedModel(1), 1);
    float x = -1, y = -1, z = -1;
    // Returns the number of selected models it measured. At 0 the outputs are left as they were,
    // which the -1 shows.
    EXPECT_EQ(m_edit.getPickedModelSize(x, y, z), 0);
    EXPECT_EQ(x, -1.0f);
    EXPECT_TRUE(samePlacement(placementOf(a), before));
    // Given models are still placed.
    EXPECT_TRUE(m_edit.centerModel({a}));
    // Centring works in x and y. The cube keeps its height from 3 to 5, hence the centre at z = 4.
    EXPECT_TRUE(vectorNear(a->aabb().getCenter(), Vector3(0, 0, 4)));
}

TEST_F(EditManagerTest, LiveEditsLeaveTheHistoryAlone)
{
    auto a = sceneCubeAt(2, Vector3());
    select({a});
    ASSERT_TRUE(m_edit.translatePickedModel(1, 0, 0, true));
    // Leaves one step to redo. A recorded edit would discard it, so canRedo() at the end shows
    // that the live edits recorded nothing.
    ASSERT_TRUE(m_edit.undo());
    ASSERT_TRUE(m_edit.translatePickedModel(5, 0, 0, false));
    ASSERT_TRUE(m_edit.rotatePickedModel(0, 0, 1, 45, true, false));
    ASSERT_TRUE(m_edit.scalePickedModel(2, 1, 1, false));
    EXPECT_FALSE(m_edit.canUndo());
    EXPECT_TRUE(m_edit.canRedo());
}

TEST_F(EditManagerTest, RotationTurnsEachModelAboutItsOwnCentreAndUndoesExactly)
{
    auto a = sceneCubeAt(2, Vector3(0, 0, 4));
    auto b = sceneCubeAt(2, Vector3(10, 0, 2));
    // Makes the box 2 x 6 x 2, so that a quarter turn about z shows as 6 x 2 x 2. A plain cube
    // would look the same after the turn.
    a->scale(Vector3(1, 3, 1), ScalePolicy::AroundModelCenter, Vector3(), true);
    select({a, b});
    const Placement pa = placementOf(a), pb = placementOf(b);
    const Vector3 ca = a->aabb().getCenter();
    // With the fifth argument true each model is also dropped to the platform, so both end at z =
    // 0 although they started at 4 and 2.
    ASSERT_TRUE(m_edit.rotatePickedModel(0, 0, 1, 90, true, true));
    EXPECT_TRUE(vectorNear(a->aabb().getSize(), Vector3(6, 2, 2)));
    EXPECT_NEAR(a->aabb().getCenter().x, ca.x, 1e-4f);
    EXPECT_NEAR(a->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(b->aabb().min.z, 0.0f, 1e-4f);
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(samePlacement(placementOf(a), pa));
    EXPECT_TRUE(samePlacement(placementOf(b), pb));
}

TEST_F(EditManagerTest, PlatformDropRules)
{
    auto low = sceneCubeAt(2, Vector3(0, 0, 5));
    auto high = sceneCubeAt(2, Vector3(6, 0, 10));
    supportAt(high, Vector3(7, 1, 7));  // reaches 3 mm below the model
    select({low, high});

    // One shift for the whole group: low stands lowest at 5, so both go down by 5 and high ends at
    // 5.
    ASSERT_TRUE(m_edit.platformPickedModel());  // as a group
    EXPECT_NEAR(low->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(high->aabb().min.z, 5.0f, 1e-4f);
    ASSERT_TRUE(m_edit.undo());

    // Each model gets its own shift, and its supports count. The supports of high reach down to 7,
    // so it drops by 7 and its body ends at 10 - 7 = 3.
    ASSERT_TRUE(m_edit.platformPickedModelInd());  // each by its full box
    EXPECT_NEAR(low->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(high->allAABB().min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(high->aabb().min.z, 3.0f, 1e-4f);
    ASSERT_TRUE(m_edit.undo());

    std::shared_ptr<Model> one = high;  // one model: its own box
    // For one given model the body alone counts, so the body stands on the platform and the
    // supports reach below it.
    ASSERT_TRUE(m_edit.platformModel(one));
    EXPECT_NEAR(high->aabb().min.z, 0.0f, 1e-4f);
    ASSERT_TRUE(m_edit.undo());

    ASSERT_TRUE(m_edit.centerPickedModel());
    const bvmesh::AABB box = PublicFunc::getModelAABB({low, high}, true);
    EXPECT_NEAR(box.getCenter().x, 0.0f, 1e-4f);
    EXPECT_NEAR(box.getCenter().y, 0.0f, 1e-4f);
    // Centring treats both models as one group in x and y and leaves the height alone; the drops
    // before it have all been undone.
    EXPECT_NEAR(low->aabb().min.z, 5.0f, 1e-4f);
}

TEST_F(EditManagerTest, ScaleMaximizeAndResetsUndoExactly)
{
    auto a = sceneCubeAt(2, Vector3(1, 2, 3));
    // The turn makes the later resets meaningful and puts scale and rotation on different axes.
    // Calling the model directly keeps it out of the history.
    a->rotate(Vector3(1, 0, 0), 0.4f, RotatePolicy::AroundModelCenter, Vector3(), false);
    holeAt(a, Vector3(2, 3, 4));
    select({a});
    const Placement start = placementOf(a);
    ASSERT_TRUE(m_edit.scalePickedModel(2, 1, 0.5f, true));
    ASSERT_TRUE(m_edit.maximizePickedModel(true, 2.0f));
    const Vector3 frame = Scene::instance()->baseFrame().getFrameSize();
    const bvmesh::AABB box = a->allAABB();
    // The margin of 2 is taken off both sides in x and y, hence frame - 4, but not in z. Scaling
    // stops at the axis that fills up first, so one of the three has to fit.
    EXPECT_TRUE(std::fabs(box.getSize().x - (frame.x - 4)) < 1e-2f || std::fabs(box.getSize().y - (frame.y - 4)) < 1e-2f ||
                std::fabs(box.getSize().z - frame.z) < 1e-2f);
    ASSERT_TRUE(m_edit.resetPickedModelScale());
    ASSERT_TRUE(m_edit.resetPickedModelRotation());
    ASSERT_TRUE(m_edit.resetPickedModelPosition());
    ASSERT_TRUE(m_edit.translatePickedModel(3, 4, 5, true));
    // Six steps: scale, maximize, three resets and the move.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(m_edit.undo()) << i;
    EXPECT_TRUE(samePlacement(placementOf(a), start, 1e-3f));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(m_edit.redo()) << i;
    // The position was reset before the last move, so the translation is exactly the amount moved.
    EXPECT_TRUE(vectorNear(a->translation(), Vector3(3, 4, 5), 1e-3f));
}

TEST_F(EditManagerTest, ScaleByZeroAndMaximizeWithoutExtentAreRefused)
{
    auto a = sceneCubeAt(2, Vector3());
    select({a});
    const Placement before = placementOf(a);
    // A zero in any one axis is enough for a refusal, with or without history, as such a scale
    // could not be undone by a factor.
    EXPECT_FALSE(m_edit.scalePickedModel(0, 1, 1, true));
    EXPECT_FALSE(m_edit.scalePickedModel(1, 1, 0, false));
    // The model is flattened directly, because the manager refuses a zero factor. Its box then has
    // no extent in y from which to work out a maximizing factor.
    a->scale(Vector3(1, 0, 1), ScalePolicy::AroundModelCenter, Vector3(), true);  // flat in y
    const Placement flat = placementOf(a);
    EXPECT_FALSE(m_edit.maximizePickedModel(false, 0));
    EXPECT_FALSE(m_edit.maximizePickedModel(true, 0));
    EXPECT_TRUE(samePlacement(placementOf(a), flat));
    EXPECT_FALSE(m_edit.canUndo());
    (void)before;
}

TEST_F(EditManagerTest, DuplicatesArePlacedFreeInPassesAndUndoneAsOne)
{
    auto a = sceneCubeAt(4, Vector3(0, 0, 0));
    auto b = sceneCubeAt(4, Vector3(6, 0, 0));
    Scene::instance()->setModelFileInfo(a, "part", -1);
    Scene::instance()->setModelFileInfo(b, "part", -1);
    select({a, b});
    // Three copies of each of the two models: 2 + 6 = 8 models, with new numbers 2 to 7.
    ASSERT_EQ(m_edit.duplicatePickedModel(3), 0);
    ASSERT_EQ(sceneModels().size(), 8u);
    // Sequence numbers continue after the ones given out (0 and 1).
    EXPECT_EQ(sceneModels()[2]->sequence(), 2);
    EXPECT_EQ(sceneModels()[7]->sequence(), 7);
    // Compares each pair once by full box, so copies must keep clear of each other as well as of
    // the originals.
    for (size_t i = 0; i < sceneModels().size(); ++i)
        for (size_t j = i + 1; j < sceneModels().size(); ++j)
            EXPECT_FALSE(sceneModels()[i]->allAABB().intersect(sceneModels()[j]->allAABB())) << i << " " << j;
    // Copies read as neutral placements and stay on the originals' level.
    EXPECT_TRUE(matrixNear(sceneModels()[2]->transformedMatrix(), Matrix4::identity));
    EXPECT_NEAR(sceneModels()[2]->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_EQ(picks()->getModel(), (EditModels{a, b}));
    // One undo removes all six copies.
    ASSERT_TRUE(m_edit.undo());
    EXPECT_EQ(sceneModels(), (EditModels{a, b}));

    // A count below 1 is treated as 1, which gives 2 + 2 = 4 models.
    for (int count : {0, -3}) {
        ASSERT_EQ(m_edit.duplicatePickedModel(count), 0);
        EXPECT_EQ(sceneModels().size(), 4u) << count;
        ASSERT_TRUE(m_edit.undo());
    }
}

TEST_F(EditManagerTest, ReplaceAndPlatformTurnsTheFaceDown)
{
    auto old = sceneCubeAt(2, Vector3());
    auto fresh = cubeAt(2, Vector3(0, 0, 4));
    // A face needs both a point and a normal. The missing point is noticed before the replacement,
    // so the scene keeps the old model.
    EXPECT_FALSE(m_edit.replaceAndPlatformModel({fresh}, {old}, {}, {Vector3(0, 0, 1)}));
    EXPECT_EQ(sceneModels(), (EditModels{old}));

    const Matrix4 before = fresh->transformedMatrix();
    // Top face centre, in the model's frame; its normal points up.
    ASSERT_TRUE(m_edit.replaceAndPlatformModel({fresh}, {old}, {Vector3(0, 0, 2)}, {Vector3(0, 0, 1)}));
    EXPECT_EQ(sceneModels(), (EditModels{fresh}));
    bvmesh::Matrix3 half;
    // The turn that brings (0, 0, 1) to (0, 0, -1): half a circle about x.
    half.fromAngleAxis(Vector3(1, 0, 0), bvmesh::Math::pi);
    EXPECT_TRUE(matrixNear(Matrix4(fresh->rotation()), Matrix4(half), 1e-4f));
    EXPECT_NEAR(fresh->aabb().min.z, 0.0f, 1e-4f);
    ASSERT_TRUE(m_edit.undo());
    EXPECT_EQ(sceneModels(), (EditModels{old}));
    (void)before;

    Vector3 axis;
    // Starts at 1, so the 0 expected below has to be written by the call.
    float angle = 1;
    // The normal already points down and has length 3, so its length must not affect the angle.
    EditManagerImpl::faceDownRotation(Vector3(0, 0, -3), axis, angle);
    EXPECT_NEAR(angle, 0.0f, 1e-6f);
    // Slightly longer than 1, as rounding can make it. An arc cosine of a value beyond 1 would be
    // NaN. Straight up has no unique axis to turn about, and x is the one chosen.
    EditManagerImpl::faceDownRotation(Vector3(0, 0, 1.0000001f), axis, angle);
    EXPECT_FALSE(std::isnan(angle));
    EXPECT_TRUE(vectorNear(axis, Vector3(1, 0, 0)));
}

TEST_F(EditManagerTest, PlatformByFaceTurnsAboutTheOwnCentreAndRecords)
{
    auto a = sceneCubeAt(2, Vector3(4, 4, 6));
    // A quarter turn about y takes the model's own z axis to the world's +x.
    a->rotate(Vector3(0, 1, 0), 0.5f * bvmesh::Math::pi, RotatePolicy::AroundModelCenter, Vector3(), false);
    const Placement before = placementOf(a);
    std::shared_ptr<Model> model = a;
    Vector3 point(0, 0, 2);
    Vector3 up(0, 0, 1);  // the top face in the model's frame, now facing +x
    // Point and normal are given in the model's frame, so the present rotation has to be taken
    // into account. Afterwards that same axis must point straight down.
    ASSERT_TRUE(m_edit.platformModel(model, point, up));
    const Vector3 down = a->rotation() * Vector3(0, 0, 1);
    EXPECT_TRUE(vectorNear(down, Vector3(0, 0, -1)));
    EXPECT_NEAR(a->aabb().min.z, 0.0f, 1e-4f);
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(samePlacement(placementOf(a), before));

    std::shared_ptr<Model> none;
    // Both overloads return false for a null model.
    EXPECT_FALSE(m_edit.platformModel(none, point, up));
    EXPECT_FALSE(m_edit.platformModel(none));
}

TEST_F(EditManagerTest, UndoIsOffInTheSlicePreview)
{
    auto a = sceneCubeAt(2, Vector3());
    select({a});
    ASSERT_TRUE(m_edit.translatePickedModel(1, 0, 0, true));
    // Passing false keeps the preview on the history of mode 0. So canUndo() still sees the move,
    // while undo() itself is refused until the mode returns to 0.
    Scene::instance()->setRenderMode(1, false);  // the preview shares history 0
    EXPECT_TRUE(m_edit.canUndo());
    EXPECT_FALSE(m_edit.undo());
    Scene::instance()->setRenderMode(0, true);
    EXPECT_TRUE(m_edit.undo());
}

TEST_F(EditManagerTest, DragProtocolStartsOnlyOnMovement)
{
    auto a = sceneCubeAt(2, Vector3());
    select({a});
    m_edit.dragPickedModel(5, 5, false, true);  // mode 0: nothing
    EXPECT_FALSE(m_edit.manipulation().isDragging());

    m_edit.setDraggingMode(1);
    EXPECT_EQ(m_edit.getDraggingMode(), 1);
    EXPECT_EQ(Scene::instance()->modelManipulation(), &m_edit.manipulation());
    // Stores the press point without starting a drag, so a plain click does not count as an edit.
    m_edit.beginDragPickedModel(10, 20);
    m_edit.dragPickedModel(10, 20, false, true);
    EXPECT_FALSE(m_edit.manipulation().isDragging());
    // The first call with a different position starts the drag, and it starts from the press point
    // (10, 20), so the first two units of movement are not lost.
    m_edit.dragPickedModel(12, 20, false, true);
    EXPECT_TRUE(m_edit.manipulation().isDragging());
    EXPECT_TRUE(vectorNear(Vector3(m_edit.manipulation().dragStart().x, m_edit.manipulation().dragStart().y, 0),
                           Vector3(10, 20, 0)));
    m_edit.endDragPickedModel(true);
    EXPECT_FALSE(m_edit.manipulation().isDragging());

    // In mode 5 the scene and the handles work on the manager's one cut plane, so a move through
    // either is seen by both.
    m_edit.setDraggingMode(5);
    EXPECT_EQ(Scene::instance()->cutPlane(), m_edit.cutPlane().get());
    EXPECT_EQ(m_edit.manipulation().cutPlane(), m_edit.cutPlane());
    // Takes the manager's handles and cut plane out of the scene, which holds plain pointers to
    // them and outlives the fixture.
    m_edit.setDraggingMode(0);
    EXPECT_EQ(Scene::instance()->modelManipulation(), nullptr);
    EXPECT_EQ(Scene::instance()->cutPlane(), nullptr);
}

TEST_F(EditManagerTest, SelectionQueries)
{
    auto a = sceneCubeAt(2, Vector3(1, 2, 3));
    auto b = sceneCubeAt(2, Vector3(5, 2, 3));
    for (int i = 0; i < 12; ++i)
        supportAt(a, Vector3(1.5f + 0.01f * i, 2.5f, 0));
    raftAt(a, Vector3(2, 3, -1));
    select({a, b});
    EXPECT_EQ(m_edit.getPickedModelCount(), 2);
    // Twelve supports and the raft, which counts as one more.
    EXPECT_EQ(m_edit.getPickedModelSupportCount(), 13);
    float x, y, z;
    // The position combines the centre in x, (1 + 7) / 2 = 4, with the lowest z of the full box,
    // which is the raft at -1.
    ASSERT_EQ(m_edit.getPickedModelPosition(x, y, z), 2);
    EXPECT_NEAR(z, -1.0f, 1e-4f);
    EXPECT_NEAR(x, 4.0f, 1e-4f);
    ASSERT_EQ(m_edit.getPickedModelSize(x, y, z), 2);
    // From the raft at -1 to the top of the cubes at 5.
    EXPECT_NEAR(z, 6.0f, 1e-4f);
}

// ---- model state ------------------------------------------------------------

TEST_F(EditManagerTest, MarkMovesAndPushMakeOneUndoStep)
{
    auto a = sceneCubeAt(2, Vector3());
    holeAt(a, Vector3(0.5f, 0.5f, 1));
    select({a});
    m_edit.markModelState();
    const Placement marked = placementOf(a);
    // Returns false, but the mark survives, since the push after the moves still succeeds.
    EXPECT_FALSE(m_edit.pushModelState(false));  // nothing changed yet
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_edit.translatePickedModel(1, 2, 0, false));
    const Placement moved = placementOf(a);
    // Records the way from the mark to the present placement, three moves of (1, 2, 0) at once,
    // without moving the model again.
    ASSERT_TRUE(m_edit.pushModelState(false));
    EXPECT_TRUE(samePlacement(placementOf(a), moved));
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(samePlacement(placementOf(a), marked));
    EXPECT_FALSE(m_edit.canUndo());
    ASSERT_TRUE(m_edit.redo());
    EXPECT_TRUE(samePlacement(placementOf(a), moved));
}

TEST_F(EditManagerTest, RestoreReturnsToTheMarkWithoutRecording)
{
    auto a = sceneCubeAt(2, Vector3());
    select({a});
    m_edit.markModelState();
    const Placement marked = placementOf(a);
    ASSERT_TRUE(m_edit.rotatePickedModel(1, 0, 0, 30, false, false));
    ASSERT_TRUE(m_edit.restoreModelState(true));
    EXPECT_TRUE(samePlacement(placementOf(a), marked));
    EXPECT_FALSE(m_edit.canUndo());
    // A second restore has nothing left to do and returns false.
    EXPECT_FALSE(m_edit.restoreModelState(true));

    // A model added after the mark ends the marked state.
    sceneCubeAt(1, Vector3(5, 5, 0));
    // The set of models no longer matches the mark, so nothing is recorded. The empty cache below
    // shows that no matrices linger for a later push.
    EXPECT_FALSE(m_edit.pushModelState(false));
    EXPECT_TRUE(Singleton<DataCache>::instance()->modelMatrix().empty());
}

TEST_F(EditManagerTest, RestoreLayoutIsOneUndoStep)
{
    auto a = sceneCubeAt(2, Vector3());
    auto b = sceneCubeAt(2, Vector3(4, 0, 0));
    // Without a mark there is no layout to return to.
    EXPECT_FALSE(m_edit.restoreModelLayout(true));
    m_edit.markModelState();
    const Placement ma = placementOf(a), mb = placementOf(b);
    // Starts the command directly, outside the history. The restore is then the single step that
    // can be undone, and its undo brings this layout back.
    ModelLayoutCommand({a, b}, {Matrix4::makeTranslation(Vector3(9, 9, 0)), Matrix4::makeTranslation(Vector3(-9, 0, 0))}, defaultLayout)
        .start();
    const Placement la = placementOf(a);
    ASSERT_TRUE(m_edit.restoreModelLayout(true));
    EXPECT_TRUE(samePlacement(placementOf(a), ma));
    EXPECT_TRUE(samePlacement(placementOf(b), mb));
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(samePlacement(placementOf(a), la));
    EXPECT_FALSE(m_edit.canUndo());
}

TEST_F(EditManagerTest, UndoAllCutsCollectsTheRunOfCuts)
{
    auto original = sceneCubeAt(2, Vector3());
    EditModels previous = {original};
    // Each cut replaces the fragments of the cut before, so after three of them the history leads
    // from the original to the last pair. The third argument marks the replacement as a cut.
    auto cut = [&] {
        EditModels fragments = {cubeAt(1, Vector3()), cubeAt(1, Vector3(3, 0, 0))};
        ASSERT_TRUE(m_edit.replaceModel(fragments, previous, true));
        previous = fragments;
    };
    for (int i = 0; i < 3; ++i)
        cut();
    select({previous[0]});
    // A move on top of the cuts ends the run, so nothing is collected until it has been undone.
    ASSERT_TRUE(m_edit.translatePickedModel(1, 0, 0, true));
    EXPECT_EQ(m_edit.undoAllCutCommand(), 0);
    ASSERT_TRUE(m_edit.undo());

    // Collects the three cuts into one step back to the original, and undoing that step returns
    // the last fragments.
    EXPECT_EQ(m_edit.undoAllCutCommand(), 3);
    EXPECT_EQ(sceneModels(), (EditModels{original}));
    ASSERT_TRUE(m_edit.undo());
    EXPECT_EQ(sceneModels(), previous);
    EXPECT_EQ(m_edit.undoAllCutCommand(), 1);
    EXPECT_EQ(sceneModels(), (EditModels{original}));
    ASSERT_TRUE(m_edit.undo());
    EXPECT_EQ(sceneModels(), previous);
    // Step by step back through the three cuts.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_edit.undo());
    // Three single undos lead here and a fourth fails, so the cuts are still separate steps in the
    // history.
    EXPECT_EQ(sceneModels(), (EditModels{original}));
    EXPECT_FALSE(m_edit.undo());
}

TEST_F(EditManagerTest, DrawingPinTurnsThePinnedFaceDown)
{
    Scene* scene = Scene::instance();
    auto a = sceneCubeAt(2, Vector3(0, 0, 3));
    scene->updateDrawingPin(Vector3(1, 1, 5), Vector3(0, 0, 1), a);
    // The turn needs facet picking to be on. A refusal leaves the pin in place, so the user can
    // try again.
    scene->enableFacetPick(false);
    EXPECT_FALSE(m_edit.rotateModelByDrawingPin(true));
    EXPECT_TRUE(scene->isDrawingPinShown());

    scene->enableFacetPick(true);
    auto s = supportAt(a, Vector3(1, 1, 0));
    EXPECT_FALSE(m_edit.rotateModelByDrawingPin(true));
    EXPECT_TRUE(scene->isDrawingPinShown());
    // The support and its contacts are removed separately; the turn is refused while the model is
    // supported.
    a->removeSupport(s);
    a->clearSupportContacts();

    const Placement before = placementOf(a);
    ASSERT_TRUE(m_edit.rotateModelByDrawingPin(true));
    // A successful turn uses up the pin.
    EXPECT_FALSE(scene->isDrawingPinShown());
    bvmesh::Matrix3 half;
    half.fromAngleAxis(Vector3(1, 0, 0), bvmesh::Math::pi);
    EXPECT_TRUE(matrixNear(Matrix4(a->rotation()), Matrix4(half)));
    EXPECT_NEAR(a->aabb().min.z, 0.0f, 1e-4f);
    ASSERT_TRUE(m_edit.undo());
    EXPECT_TRUE(samePlacement(placementOf(a), before));

    // After the undo the cube is back at z = 3. The pin now sits on its underside, whose normal
    // already points down, so no turn is needed and the model just drops.
    scene->updateDrawingPin(Vector3(1, 1, 3), Vector3(0, 0, -1), a);
    ASSERT_TRUE(m_edit.rotateModelByDrawingPin(false));
    EXPECT_TRUE(matrixNear(Matrix4(a->rotation()), Matrix4::identity));
    EXPECT_NEAR(a->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_TRUE(m_edit.canRedo());  // an unrecorded turn leaves the history alone
    // The scene is shared, so the switch goes back to off.
    scene->enableFacetPick(false);
}

TEST_F(EditManagerTest, VisibilityAndSupportCaches)
{
    auto a = sceneCubeAt(2, Vector3());
    auto b = sceneCubeAt(2, Vector3(4, 0, 0));
    supportAt(a, Vector3(0, 0, 0));
    select({a});
    m_edit.hideUnpickedModels();
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    m_edit.showAllModels();
    EXPECT_TRUE(b->isVisible());

    // The 7 shows that the list is cleared and not appended to.
    std::vector<int> counts = {7};
    m_edit.getModelSupCtCnt({}, counts);
    EXPECT_TRUE(counts.empty());
    m_edit.getModelSupCtCnt({a, b}, counts);
    // One number for each given model in the given order, with 0 for a model without supports.
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));

    auto& records = Singleton<DataCache>::instance()->modelSupportDatas();
    m_edit.cachePickedModelSupport();
    // A second call adds another record for the same model instead of replacing the first.
    m_edit.cachePickedModelSupport();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].supports.size(), 1u);
    // Takes away one record, not all those of the models given, so the two calls above need two
    // removals.
    m_edit.cachePickedModelSupportRemove({a, b});
    EXPECT_EQ(records.size(), 1u);
    EXPECT_FALSE(m_edit.isSelAxis());
}
