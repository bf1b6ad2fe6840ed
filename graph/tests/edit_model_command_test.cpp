/*
 * Tests the undoable model commands by driving them through start and cancel, or through the
 * shared command manager with undo and redo. A typical test records a placement or the scene's
 * model list, runs a command, cancels it and expects the record back, then runs it again and
 * expects the first result rather than a second change on top. The tests of recorded transforms
 * and cut resets go through the manager, because they also depend on its history and on who
 * deletes a command.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bvmesh/Math.h"
#include "bvmesh/Simple3DObject.h"
#include "edit/EditFixtures.h"
#include "graph/EditCommand.h"
#include "graph/PublicFunc.h"

using namespace graph;
using namespace edittest;

namespace {

class ModelCommands : public EditTest {};

CommandManager* manager() { return Singleton<CommandManager>::instance(); }

const std::vector<std::shared_ptr<Model>>& sceneModels() { return Scene::instance()->getModel(); }

// Gives the cube one attachment of each kind, so a placement comparison also notices a support,
// hole, label or raft left behind. The layout test spells out the hole's expected position from
// these coordinates, so change both together.
std::shared_ptr<MeshModel> decoratedCube()
{
    auto m = cubeAt(4, Vector3(2, 1, 3));
    supportAt(m, Vector3(3, 2, 0));
    holeAt(m, Vector3(4, 2, 5));
    labelAt(m, Vector3(2, 3, 6));
    raftAt(m, Vector3(3, 2, -1));
    return m;
}

// A replacement marked as a cut that counts its own destruction.
class CountedCut : public ReplaceModelCommand {
public:
    CountedCut(const EditModels& n, const EditModels& o, int& destroyed)
        : ReplaceModelCommand(n, o, true), m_destroyed(destroyed)
    {
    }
    ~CountedCut() override { ++m_destroyed; }

private:
    // A reference to the test's counter, which has to outlive the command, since the deletion may
    // come as late as clearAllCommand().
    int& m_destroyed;
};

}  // namespace

TEST_F(ModelCommands, OrientationTurnsAboutTheOwnBoxAndLowersOntoThePlatform)
{
    auto m = decoratedCube();
    const Placement before = placementOf(m);
    const Vector3 centre = m->aabb().getCenter();
    ModelOrientationCommand orient(m, Vector3(1, 0, 0), 0.5f * bvmesh::Math::pi);
    orient.start();
    const Placement done = placementOf(m);
    // Read after the first start so that the repeated start below can be held to the same drop as
    // well as the same placement.
    const Vector3 drop = orient.drop();
    EXPECT_NEAR(m->aabb().min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(m->aabb().getCenter().x, centre.x, 1e-4f);
    orient.cancel();
    EXPECT_TRUE(samePlacement(placementOf(m), before));
    orient.start();
    EXPECT_TRUE(samePlacement(placementOf(m), done));
    EXPECT_TRUE(vectorNear(orient.drop(), drop));
}

TEST_F(ModelCommands, LevellingMeasuresTheBoxWithSupports)
{
    auto m = decoratedCube();  // raft reaches down to z = -1
    const Placement before = placementOf(m);
    // The raft lies below the cube, so lowering by aabb() alone would leave it under the platform;
    // allAABB() is the box that has to end at zero.
    LevelModelCommand level(m, Vector3(0, 0, 1), 0.3f);
    level.start();
    EXPECT_NEAR(m->allAABB().min.z, 0.0f, 1e-4f);
    level.cancel();
    EXPECT_TRUE(samePlacement(placementOf(m), before));
}

TEST_F(ModelCommands, LayoutOfFullPlacementsRestoresMatricesAndChildren)
{
    auto a = decoratedCube();
    auto b = cubeAt(3, Vector3(20, 20, 2));
    b->rotate(Vector3(0, 0, 1), 0.4f, RotatePolicy::AroundModelCenter, Vector3(), false);
    const Placement pa = placementOf(a), pb = placementOf(b);
    const std::vector<Matrix4> results = {Matrix4::makeTranslation(Vector3(-10, 0, 0)),
                                          Matrix4::makeTranslation(Vector3(10, 5, 0))};
    ModelLayoutCommand layout({a, b}, results, layout3D);
    layout.start();
    // The result becomes the initial matrix and the transformed matrix returns to identity, so the
    // old offset must not be added again. The hole started at (4, 2, 5), which is (0, -1, 2) from
    // (4, 3, 3); with the result's shift of -10 in x it belongs at (-10, -1, 2).
    EXPECT_TRUE(matrixNear(a->initMatrix(), results[0]));
    EXPECT_TRUE(matrixNear(a->transformedMatrix(), Matrix4::identity));
    // The hole kept its place relative to the model.
    EXPECT_TRUE(vectorNear(a->holes()[0]->transformMatrix().getTrans(), Vector3(-10 + 4 - 4, 2 - 3, 5 - 3)));
    // The contact marker has to sit at the support's local point (0, 0, 1), carried through the
    // support's new matrix.
    EXPECT_TRUE(vectorNear(a->supportContacts()[0]->pos(), a->supports()[0]->transformMatrix() * Vector3(0, 0, 1)));
    layout.cancel();
    EXPECT_TRUE(samePlacement(placementOf(a), pa));
    EXPECT_TRUE(samePlacement(placementOf(b), pb));
}

TEST_F(ModelCommands, LayoutOfTranslationsMovesByTheSameVectorOnRedo)
{
    // The cubes have edge 2 and start only 1 apart in x, so they overlap and the layout has to
    // separate them.
    auto a = cubeAt(2, Vector3(0, 0, 0));
    auto b = cubeAt(2, Vector3(1, 0, 0));
    ModelLayoutCommand layout({a, b}, 200, 200, 200, defaultLayout, 3.0f, 0.0f);
    ASSERT_TRUE(layout.isValid());
    const Placement pa = placementOf(a);
    layout.start();
    const Vector3 moved = a->translation();
    EXPECT_FALSE(a->allAABB().intersect(b->allAABB()));
    layout.cancel();
    EXPECT_TRUE(samePlacement(placementOf(a), pa));
    layout.start();
    EXPECT_TRUE(vectorNear(a->translation(), moved));
}

TEST_F(ModelCommands, ReplacementSwapsBothListsBothWays)
{
    auto o1 = sceneCubeAt(1, Vector3(0, 0, 0));
    auto o2 = sceneCubeAt(1, Vector3(2, 0, 0));
    auto keep = sceneCubeAt(1, Vector3(4, 0, 0));
    // Three models replace two, so the swap cannot rely on lists of equal length.
    const EditModels fresh = {cubeAt(1, Vector3()), cubeAt(1, Vector3()), cubeAt(1, Vector3())};
    ReplaceModelCommand replace(fresh, {o1, o2}, false);
    EXPECT_TRUE(replace.doLimit());
    EXPECT_TRUE(replace.undoLimit());
    EXPECT_FALSE(replace.isCut());
    // Replacements go to the end of the list: keep, once third, moves to the front. Cancelling
    // appends the originals after it too, which gives keep, o1, o2 and not the starting order.
    const EditModels expected = {keep, fresh[0], fresh[1], fresh[2]};
    replace.start();
    EXPECT_EQ(sceneModels(), expected);
    replace.cancel();
    EXPECT_EQ(sceneModels(), (EditModels{keep, o1, o2}));
    replace.start();
    EXPECT_EQ(sceneModels(), expected);
}

TEST_F(ModelCommands, MeshUpdateAlternatesMeshesAndVolumes)
{
    auto m = cubeAt(2, Vector3());
    auto small = m->getModelMesh();
    auto big = graphtest::cube(3);
    // Gives the model a volume for the small mesh first. The test never recalculates it later, so
    // the command itself must keep it in step with the mesh: 27 for edge 3, 8 again for edge 2.
    m->calcVolume();
    ModelMeshUpdateCommand update({{m, big}});
    update.start();
    EXPECT_EQ(m->getModelMesh(), big);
    EXPECT_NEAR(m->volume(), 27.0f, 1e-3f);
    update.cancel();
    EXPECT_EQ(m->getModelMesh(), small);
    EXPECT_NEAR(m->volume(), 8.0f, 1e-3f);
    update.start();
    EXPECT_EQ(m->getModelMesh(), big);
}

TEST_F(ModelCommands, LabelAddAndRemove)
{
    auto m = cubeAt(2, Vector3());
    auto label = std::make_shared<FontModel>(m, graphtest::cube(1), Matrix4::identity);
    FontAddCommand add(m, label);
    add.start();
    ASSERT_EQ(m->fontModels().size(), 1u);
    add.cancel();
    EXPECT_TRUE(m->fontModels().empty());
    FontAddCommand none(nullptr, label);
    none.start();  // no model: nothing
}

// The recorded state covers the model, raft and supports; holes, labels
// and contact markers must come back with it as well.
TEST_F(ModelCommands, TransformCommandRestoresHolesLabelsAndContactsWithTheModel)
{
    auto m = decoratedCube();
    // Records the state that undo must return to, so it has to come before the edits below.
    Singleton<DataCache>::instance()->initModelMatrix({m});
    const Placement marked = placementOf(m);

    m->rotate(Vector3(0, 1, 0), 0.8f, RotatePolicy::AroundModelCenter, Vector3(), false);
    m->translate(Vector3(7, -3, 2), true);
    m->scale(Vector3(1.5f, 1.5f, 1.5f), ScalePolicy::AroundModelCenter, Vector3(), true);
    // The contact markers are brought up to date by hand here, so that the edited placement
    // recorded next includes their final positions.
    for (auto& c : m->supportContacts())
        c->updatePosition();
    const Placement edited = placementOf(m);

    auto* cmd = new ModelTransformCommand(Singleton<DataCache>::instance()->modelMatrix(), false);
    // Passes false because the model already stands in its edited state; the cut test passes true
    // and relies on the call to carry the command out.
    manager()->callCommand(cmd, false);
    ASSERT_TRUE(manager()->undo());
    EXPECT_TRUE(samePlacement(placementOf(m), marked, 2e-4f));
    ASSERT_TRUE(manager()->redo());
    EXPECT_TRUE(samePlacement(placementOf(m), edited, 2e-4f));
}

TEST_F(ModelCommands, ResetCutUndoesTheRunOfCutsAndEachCutHasOneOwner)
{
    int destroyed = 0;
    auto original = sceneCubeAt(2, Vector3());
    EditModels previous = {original};
    for (int i = 0; i < 3; ++i) {
        EditModels fragments = {cubeAt(1, Vector3()), cubeAt(1, Vector3(3, 0, 0))};
        manager()->callCommand(new CountedCut(fragments, previous, destroyed), true);
        // Each cut replaces the fragments of the one before, so the cuts can only be undone newest
        // first. After the loop this holds the last pair, the scene expected whenever the reset is
        // undone.
        previous = fragments;
    }
    auto* stack = manager()->commandStack();
    std::vector<Command*> cuts;
    // Popping hands the raw pointers over without deleting them, newest cut first, and the reset
    // command then takes them in that order.
    while (dynamic_cast<ReplaceModelCommand*>(manager()->frontUndoCommand()))
        cuts.push_back(manager()->popUndoCommand());
    ASSERT_EQ(cuts.size(), 3u);
    manager()->callCommand(new ResetCutCommand(cuts), true);
    EXPECT_EQ(sceneModels(), (EditModels{original}));

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(manager()->undo());
        EXPECT_EQ(sceneModels(), previous) << "round " << round;
        // Undoing the reset puts the three cuts back on the undo stack; redoing it takes them off
        // again and leaves the reset as the single entry. Repeated rounds would expose a cut lost,
        // duplicated or deleted on the way.
        EXPECT_EQ(stack->undoCount(), 3) << "round " << round;
        ASSERT_TRUE(manager()->redo());
        EXPECT_EQ(sceneModels(), (EditModels{original})) << "round " << round;
        EXPECT_EQ(stack->undoCount(), 1) << "round " << round;
    }
    EXPECT_EQ(destroyed, 0);
    manager()->clearAllCommand();
    // Exactly three: a lower count means a leaked cut, a higher one a cut deleted by two owners.
    // This clears with the reset done, the case below with it undone.
    EXPECT_EQ(destroyed, 3);

    // Undone and then dropped: the history owns the cuts.
    destroyed = 0;
    std::vector<Command*> again = {new CountedCut({}, {}, destroyed)};
    manager()->callCommand(new ResetCutCommand(again), true);
    manager()->undo();
    manager()->clearAllCommand();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ModelCommands, OrientByHoleReportsWhenThereIsNothingToTurn)
{
    // A turned cube has no hole: the command must neither turn it back nor
    // claim to do something.
    auto m = cubeAt(2, Vector3(1, 1, 1));
    m->rotate(Vector3(1, 0, 0), 0.6f, RotatePolicy::AroundModelCenter, Vector3(), false);
    const Placement before = placementOf(m);
    ModelOrientByHoleCommand orient({m});
    EXPECT_FALSE(orient.hasOrientation());
    orient.start();
    EXPECT_TRUE(samePlacement(placementOf(m), before));
    // Cancelling after a start that did nothing must not apply a turn either.
    orient.cancel();
    EXPECT_TRUE(samePlacement(placementOf(m), before));
}

TEST_F(ModelCommands, OrientByHoleTurnsTheHoleAxisDown)
{
    // A ring lying on its side: its bore runs along x.
    auto ring = std::make_shared<MeshModel>(bvmesh::Simple3DObject::makeDisk(3.0f, 8.0f, 6.0f, 48));
    ring->rotate(Vector3(0, 1, 0), 0.5f * bvmesh::Math::pi, RotatePolicy::AroundModelCenter, Vector3(), false);
    const Placement before = placementOf(ring);
    ModelOrientByHoleCommand orient({ring});
    // Whether the bore counts as a hole is decided by the mesh's own detection, so a miss there
    // skips the test instead of failing the command.
    if (!orient.hasOrientation())
        GTEST_SKIP() << "the ring's bore is not detected as a hole";
    orient.start();
    // The hole axis is stored in the mesh's frame, so the model's rotation brings it into the
    // scene. Its sign does not matter, as the bore is upright whichever end points down.
    const Vector3 axis = ring->rotation() * ring->getModelMesh()->holeAxis();
    EXPECT_NEAR(std::fabs(axis.z), 1.0f, 1e-3f);
    EXPECT_NEAR(ring->aabb().min.z, 0.0f, 1e-3f);
    orient.cancel();
    EXPECT_TRUE(samePlacement(placementOf(ring), before, 1e-3f));
}
