// Levelling, layout, mirroring and cutting through the edit manager, on
// real meshes, the real layout engine and the real plane cutter; results are
// judged by closedness, volume and placement checked with test code of its
// own (and admesh for the cut parts).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Math.h"
#include "edit/EditShapingFixtures.h"
#include "graph/EditCommand.h"
#include "graph/ModelLayout.h"
#include "graph/SlcModel.h"

using namespace graph;
using namespace edittest;
using namespace shapingtest;

namespace {

const std::vector<std::shared_ptr<Model>>& sceneModels() { return Scene::instance()->getModel(); }

// Builds a pure rotation with no translation part. The layout tests join a translation on its
// left, and since matrices here act on points from the left, the turn happens first and the shift
// second; swapping the two would swing the shifted model around the origin.
Matrix4 quarterTurnAboutZ()
{
    bvmesh::Matrix3 r;
    r.fromAngleAxis(Vector3(0, 0, 1), bvmesh::Math::pi / 2);
    return Matrix4(r);
}

// Fixture for the shaping tests: it drives one edit manager and reads the effects back from the
// scene, the picks and the command stack. A test that cuts has to pick its models before it sets
// the plane, because the plane is placed through the centre of what is picked.
class Shaping : public EditTest {
protected:
    void TearDown() override
    {
        // The scene is a singleton that outlives this fixture and holds the bare address of the
        // plane owned by m_edit. The plane therefore has to be taken out of the scene here, before
        // m_edit is destroyed, or the next test would find a dangling pointer.
        m_edit.removeCutPlane();
        EditTest::TearDown();
    }

    // Cuts the picked models along an axis plane through their centre.
    int cut(CutPlaneType type, EditModels& parts, EditModels& cut, bool keepPos, bool discardLower, bool toBase,
            bvmesh::ProgressCallback progress = nullptr, void* user = nullptr)
    {
        // Any earlier plane position is given up here: the plane is set anew from the current
        // picks on each call. Tests that want to move or turn the plane first call addCutPlane and
        // cutModel themselves instead of using this helper.
        m_edit.addCutPlane(type);
        return m_edit.cutModel(parts, cut, picks()->getModel(), keepPos, discardLower, toBase, progress, user);
    }

    EditManagerImpl m_edit;
};

bool closedByAdmesh(const std::shared_ptr<Model>& model)
{
    // Both counts start at -1, so a run that returns without filling them in cannot be mistaken
    // for a mesh with zero faults.
    int fixed = -1, backwards = -1;
    // The process id keeps test programs running side by side from overwriting one another's file.
    const std::string path = "/tmp/edit_shaping_" + std::to_string(getpid()) + ".stl";
    const bool ran = graphtest::admeshCounts(*worldMesh(model), path, fixed, backwards);
    // Deleted before the counts are judged, so a failing mesh leaves no file behind either.
    std::remove(path.c_str());
    return ran && fixed == 0 && backwards == 0;
}

}  // namespace

// ---- mirroring and levelling -----------------------------------------------

TEST_F(Shaping, MirrorNeedsAPickAndIsOneUndoStep)
{
    auto cube = sceneCubeAt(10, Vector3(5, 0, 0));
    // With nothing picked the call answers -1 and must not leave an empty step on the stack, which
    // the next line checks.
    EXPECT_EQ(m_edit.mirrorPickedModel(AxisX), -1);
    EXPECT_FALSE(commands()->canUndo());

    select({cube});
    const Matrix4 before = cube->fullTransformedMatrix();
    EXPECT_EQ(m_edit.mirrorPickedModel(AxisX), 0);
    // Mirroring a cube gives a cube of the same shape, so the outline would prove little. A
    // reflection makes the determinant of the 3x3 part negative, which no rotation or positive
    // scaling can do.
    EXPECT_LT(cube->fullTransformedMatrix().extract3x3Matrix().determinant(), 0.0f);
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);
    m_edit.undo();
    EXPECT_TRUE(matrixNear(cube->fullTransformedMatrix(), before));
}

TEST_F(Shaping, LevellingLaysTheLargestFlatFaceDown)
{
    // A 30 x 20 x 4 slab stood on its long edge: its largest faces point
    // along y.
    auto slab = sceneBox(Vector3(-15, -10, 0), Vector3(15, 10, 4));
    // Turning by 90 degrees about x through the centre swaps the y and z extents: 30 x 20 x 4
    // becomes 30 x 4 x 20, which is why the height is checked to be 20 before levelling starts.
    slab->rotate(Vector3(1, 0, 0), bvmesh::Math::pi / 2, RotatePolicy::AroundPoint, slab->aabb().getCenter(), false);
    slab->translate(Vector3(0, 0, 20), true);
    ASSERT_NEAR(slab->aabb().getSize().z, 20.0f, 1e-3f);

    // Levelling has to do two things at once, turn the 30 x 20 face down (height 20 becomes 4) and
    // lower the slab to z = 0, yet both together may cost a single undo step.
    EXPECT_EQ(m_edit.levelModel(slab, true), 0);
    EXPECT_NEAR(slab->aabb().getSize().z, 4.0f, 1e-3f);
    EXPECT_NEAR(slab->aabb().min.z, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(slab->aabb().getSize().y), 20.0f, 1e-3f);
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);

    // Already flat: only lowered; without undo step when asked.
    slab->translate(Vector3(0, 0, 7), true);
    // The slab hovers at z = 7 after the direct move, which bypasses the command stack. Passing
    // false still lowers it, but the undo count must stay at the 1 left by the first levelling.
    EXPECT_EQ(m_edit.levelModel(slab, false), 0);
    EXPECT_NEAR(slab->aabb().min.z, 0.0f, 1e-3f);
    EXPECT_NEAR(slab->aabb().getSize().z, 4.0f, 1e-3f);
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);

    // Not a mesh model: nothing done.
    auto stack = std::make_shared<SlcModel>();
    EXPECT_EQ(m_edit.levelModel(stack, true), -1);
    EXPECT_EQ(m_edit.levelModel(nullptr, true), -1);
}

TEST_F(Shaping, LevellingOnSupportsPutsTheLowestFootOnThePlatform)
{
    auto cube = sceneCubeAt(10, Vector3(0, 0, 5));
    supportAt(cube, Vector3(5, 5, 2));
    // aabb() covers the mesh alone while allAABB() takes the support along. The support has to
    // reach below the cube for the test to mean anything, so this is checked first.
    ASSERT_LT(cube->allAABB().min.z, cube->aabb().min.z);
    EXPECT_EQ(m_edit.levelModel(cube, true), 0);
    // The lowest point of model and support together lands on the platform. The cube itself stays
    // above it, as the next line requires; levelling by the mesh box alone would push the support
    // foot below zero.
    EXPECT_NEAR(cube->allAABB().min.z, 0.0f, 1e-3f);
    EXPECT_GT(cube->aabb().min.z, 0.5f);
}

// ---- layout ----------------------------------------------------------------

TEST_F(Shaping, LayoutMarginsAreAveragedAndTheirDifferenceShiftsTheResult)
{
    sceneCubeAt(10, Vector3(-50, 0, 0));
    sceneCubeAt(20, Vector3(30, 10, 0));
    sceneCubeAt(8, Vector3(0, -40, 0));

    LayoutParam param;
    param.type = highCenter;
    param.space = 4;
    // A margin of 10 is set on one side and the others keep their defaults. The expected handling
    // is an even margin of 10 / 2 = 5 for the engine and a shift of the finished layout by the
    // same 5 along x.
    param.aOffset = 10;
    ModelMatrixPairs result;
    ASSERT_EQ(m_edit.makeLayout(result, param, nullptr, nullptr), 0);
    ASSERT_EQ(result.size(), sceneModels().size());

    // The engine's own answer with margins 5 and 0.
    const Vector3 frame = Scene::instance()->baseFrame().getFrameSize();
    // The reference run uses the same frame size, models, type and spacing as the manager, so any
    // difference left over comes from the treatment of the margins.
    ModelLayout engine(frame.x, frame.y, frame.z);
    std::vector<Matrix4> plain;
    engine.makeLayout(plain, sceneModels(), highCenter, 4, 5, 0, nullptr, nullptr);
    ASSERT_EQ(plain.size(), result.size());
    for (size_t i = 0; i < result.size(); ++i) {
        // The pairs must keep the scene's order, since the engine's matrices carry no model of
        // their own and are matched to the models by index alone.
        EXPECT_EQ(result[i].first, sceneModels()[i]);
        EXPECT_TRUE(matrixNear(result[i].second, Matrix4::makeTranslation(Vector3(5, 0, 0)).concatenate(plain[i])))
            << "model " << i;
    }

    // Nothing in the scene: nothing computed, result untouched.
    graphtest::resetScene();
    // An empty scene also answers 0, so a caller cannot tell from the return value whether the
    // list was filled. The three old pairs stay in it, although their models have left the scene.
    EXPECT_EQ(m_edit.makeLayout(result, param, nullptr, nullptr), 0);
    EXPECT_EQ(result.size(), 3u);
}

// Newly loaded models go where the placement rule puts them, also when they
// already lie free: alone on the plate they are centred on the origin, beside
// a placed model they stand exactly the 3 mm space away from it. A second run
// finds them at the rule's place and records nothing.
TEST_F(Shaping, NewModelsGoWhereThePlacementRulePutsThem)
{
    // One starting situation: where the placed cubes stand and where the new one is dropped. The
    // expected outcome is not stored but worked out in the loop from these positions.
    struct Case {
        const char* name;
        std::vector<Vector3> placed;  // min corners of 10 mm cubes
        Vector3 added;                // min corner of a 12 mm cube
    };
    const Case cases[] = {
        {"alone, free on the plate", {}, Vector3(40, 20, 0)},
        {"alone, above the plate", {}, Vector3(-30, 10, 5)},
        {"alone, already centred", {}, Vector3(-6, -6, 0)},
        {"free beside a placed model", {Vector3(-5, -5, 0)}, Vector3(40, 40, 0)},
        {"on top of a placed model", {Vector3(-5, -5, 0)}, Vector3(-3, -3, 0)},
        {"free beside two placed models", {Vector3(-20, -5, 0), Vector3(10, -5, 0)}, Vector3(-50, 30, 0)},
    };
    // layoutModel takes no spacing argument, so this value has to match the gap the placement rule
    // applies by itself.
    const float space = 3.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the models and steps of the previous case; without it the older cubes would act
        // as obstacles and the undo counts below would not start from zero.
        resetEditing();
        std::vector<std::shared_ptr<Model>> placed;
        for (const Vector3& at : c.placed)
            placed.push_back(sceneCubeAt(10, at));
        auto added = sceneCubeAt(12, c.added);
        const Vector3 start = added->aabb().getCenter();
        // Has to be worked out before the layout moves the cube. For the corner (-6, -6, 0) the 12
        // mm cube has its centre at (0, 0) and its bottom at 0, so nothing is left to do; for
        // (-30, 10, 5) the centre is (-24, 16) and a move is due.
        const bool alreadyCentred = placed.empty() && std::fabs(start.x) < 1e-3f && std::fabs(start.y) < 1e-3f &&
                                    std::fabs(added->aabb().min.z) < 1e-3f;

        // The return value -1 stands for "nothing moved" here, not for a failure, and it goes
        // together with an undo count that stays at zero.
        EXPECT_EQ(m_edit.layoutModel({added}), alreadyCentred ? -1 : 0);
        EXPECT_EQ(commands()->commandStack()->undoCount(), alreadyCentred ? 0 : 1);
        const bvmesh::AABB box = added->aabb();
        EXPECT_NEAR(box.min.z, 0.0f, 1e-3f);
        if (placed.empty()) {
            EXPECT_NEAR(box.getCenter().x, 0.0f, 1e-3f);
            EXPECT_NEAR(box.getCenter().y, 0.0f, 1e-3f);
        }
        // Apart from every placed model by at least the space; beside a lone
        // placed model exactly the space.
        float nearest = 1e9f;
        for (const auto& p : placed) {
            const bvmesh::AABB b = p->aabb();
            // Of the four signed distances between facing sides the largest is the gap. With the
            // placed cube ending at x = 5 and the new one starting at x = 8 it is 3, even if both
            // overlap in y. A negative result means the boxes overlap in both directions.
            const float gap = std::max({b.min.x - box.max.x, box.min.x - b.max.x, b.min.y - box.max.y,
                                        box.min.y - b.max.y});
            EXPECT_GE(gap, space - 1e-3f);
            nearest = std::min(nearest, gap);
        }
        if (placed.size() == 1)
            EXPECT_NEAR(nearest, space, 1e-3f);

        // At the rule's place: a second run moves nothing and records nothing.
        const int steps = commands()->commandStack()->undoCount();
        // Repeating the call must be harmless: it answers -1, adds no step and leaves the centre
        // where the first run put it. A rule that treated the model as its own obstacle would
        // shift it again.
        EXPECT_EQ(m_edit.layoutModel({added}), -1);
        EXPECT_EQ(commands()->commandStack()->undoCount(), steps);
        EXPECT_TRUE(vectorNear(added->aabb().getCenter(), box.getCenter()));
    }
    EXPECT_EQ(m_edit.layoutModel({}), -1);
}

TEST_F(Shaping, AppliedLayoutsCarryEveryChild)
{
    // A full placement that turns (type 4) and a plain translation (type 0).
    const Matrix4 turn = Matrix4::makeTranslation(Vector3(30, -20, 5)).concatenate(quarterTurnAboutZ());
    struct Case {
        LayoutType type;
        Matrix4 target;
    };
    // The same result type carries two meanings: for contourY the matrix is the model's complete
    // new placement, for defaultLayout it is a movement added to the placement it already has.
    for (const Case& c : {Case{contourY, turn}, Case{defaultLayout, Matrix4::makeTranslation(Vector3(12, 7, 0))}}) {
        SCOPED_TRACE(int(c.type));
        resetEditing();
        auto cube = sceneCubeAt(10, Vector3(0, 0, 5));
        supportAt(cube, Vector3(2, 2, 0));
        holeAt(cube, Vector3(0, 0, 8));
        labelAt(cube, Vector3(5, 0, 8));
        raftAt(cube, Vector3(0, 0, 0));
        // Taken before the layout, because the movement is later derived from the difference
        // between the old and the new matrix.
        const Matrix4 before = cube->fullTransformedMatrix();
        const Placement was = placementOf(cube);

        m_edit.layoutModels(ModelMatrixPairs{{cube, c.target}}, c.type);
        // Since new = delta * old, multiplying the new matrix by the inverse of the old one gives
        // the movement in world coordinates. This works for both types, whatever placement the
        // cube had at first.
        const Matrix4 delta = cube->fullTransformedMatrix().concatenate(before.inverse());
        if (c.type == contourY)
            EXPECT_TRUE(matrixNear(cube->fullTransformedMatrix(), c.target));
        else
            EXPECT_TRUE(matrixNear(delta, c.target));
        const Placement now = placementOf(cube);
        // Support, hole, label and raft make four. The count is asserted because the loop below
        // pairs the old and new lists by index.
        ASSERT_EQ(now.children.size(), 4u);
        for (size_t i = 0; i < now.children.size(); ++i)
            EXPECT_TRUE(matrixNear(now.children[i], delta.concatenate(was.children[i]))) << "child " << i;
        // A contact is a point and not a matrix, so the movement is applied to it directly instead
        // of being joined.
        EXPECT_TRUE(vectorNear(now.contacts[0], delta * was.contacts[0]));
    }
}

TEST_F(Shaping, LayoutCommandTakesTypesThreeToSixAsFullPlacements)
{
    // A result that turns the model a quarter about z: a translation-only
    // reading would lose the turn.
    for (LayoutType type : {layout3D, contourY, contourX, contourCenter}) {
        SCOPED_TRACE(int(type));
        resetEditing();
        auto cube = sceneCubeAt(10, Vector3(0, 0, 0));
        supportAt(cube, Vector3(2, 2, 0));
        const Placement was = placementOf(cube);
        const Matrix4 target = Matrix4::makeTranslation(Vector3(20, 0, 0)).concatenate(quarterTurnAboutZ());
        // The command is given straight to the command manager, without the edit manager's layout
        // call, so that the reading of the type inside the command is tested by itself. It stays
        // on the stack for the undo and redo below.
        commands()->callCommand(new ModelLayoutCommand({cube}, {target}, type), true);
        EXPECT_TRUE(matrixNear(cube->fullTransformedMatrix(), target));
        m_edit.undo();
        // Compares the whole placement including the support, so an undo that put back the cube
        // and forgot its child would be noticed.
        EXPECT_TRUE(samePlacement(placementOf(cube), was));
        m_edit.redo();
        EXPECT_TRUE(matrixNear(cube->fullTransformedMatrix(), target));
    }
}

// ---- cutting ---------------------------------------------------------------

TEST_F(Shaping, ZCutOfACubeGivesTwoClosedHalvesFourMillimetresApart)
{
    auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
    select({cube});
    EditModels parts, cut;
    // The local list named cut hides the fixture's method of the same name, hence the explicit
    // this.
    ASSERT_EQ(this->cut(CPT_AXIS_Z, parts, cut, false, false, false), 0);
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(cut.size(), 1u);
    // The second list names the source models that were cut, while the first holds the new parts;
    // replaceModel later takes both to swap one for the other.
    EXPECT_EQ(cut[0], cube);
    for (const auto& p : parts) {
        EXPECT_TRUE(graphtest::closedAndOriented(*worldMesh(p)));
        EXPECT_TRUE(closedByAdmesh(p));
        // The cube holds 20 * 20 * 20 = 8000, so a cut through its middle leaves 4000 in each
        // half. The tolerance of 4 is a thousandth of that.
        EXPECT_NEAR(worldVolume(p), 4000.0, 4.0);
        EXPECT_EQ(p->name(), cube->name());
        EXPECT_FALSE(p->isError());
    }
    // Positive (upper) part first; the lower one keeps the source's height.
    EXPECT_NEAR(parts[0]->aabb().min.z - parts[1]->aabb().max.z, 4.0f, 1e-3f);
    // The lower half spans 0 to 10, so with the gap of 4 the upper half starts at 14 instead of
    // 10.
    EXPECT_NEAR(parts[1]->aabb().min.z, 0.0f, 1e-3f);
    // The scene is untouched until the replacement.
    EXPECT_EQ(sceneModels().size(), 1u);
}

TEST_F(Shaping, ZCutKeepingTheUpperPartOnly)
{
    for (bool toBase : {false, true}) {
        SCOPED_TRACE(toBase);
        resetEditing();
        auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
        select({cube});
        EditModels parts, cut;
        m_edit.addCutPlane(CPT_AXIS_Z);
        // With the plane's normal pointing down: still the upper part.
        m_edit.cutPlane()->update(bvmesh::Plane(Vector3(0, 0, -1), 10));
        // The plane reads -z + 10 = 0 and still lies at z = 10, but its positive side is now
        // below. Discarding the lower part must therefore go by height and not by the side of the
        // normal.
        ASSERT_EQ(m_edit.cutModel(parts, cut, {cube}, false, true, toBase, nullptr, nullptr), 0);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_NEAR(worldVolume(parts[0]), 4000.0, 4.0);
        if (toBase) {
            EXPECT_NEAR(parts[0]->aabb().min.z, 0.0f, 1e-3f);
        } else {
            // Lowered to the source's lowest point.
            EXPECT_NEAR(parts[0]->aabb().min.z, 0.0f, 1e-3f);
        }
        // It was the upper half: its mesh lies above the cube's middle.
        auto meshModel = PublicFunc::modelToMeshModel(parts[0]);
        // Looks at the mesh in its own coordinates, where the lowering done through the model's
        // matrix does not show. The upper half still starts at 10 there, the lower one would start
        // at 0.
        EXPECT_GE(meshModel->getModelMesh()->getAABB().min.z, 9.99f);
    }
}

TEST_F(Shaping, AZCutLandsAtTheTypedHeight)
{
    // The cut panel shows the plane's position and moves the plane by the
    // difference to what the user typed; the cut then lies at that height.
    auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
    select({cube});
    m_edit.addCutPlane(CPT_AXIS_Z);
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(m_edit.getCutPlaneInfo(x, y, z));
    // With the normal along +z the plane is z + d = 0, so its height is -d and must agree with the
    // position shown to the user.
    EXPECT_NEAR(-m_edit.cutPlane()->plane().d, z, 1e-4f);
    // The call takes a distance and not a target: from z = 10, the middle of the cube, a typed 15
    // becomes a move of 5.
    ASSERT_TRUE(m_edit.translateCutPlane(0, 0, 15.0f - z));
    ASSERT_TRUE(m_edit.getCutPlaneInfo(x, y, z));
    EXPECT_NEAR(z, 15.0f, 1e-4f);
    EditModels parts, cut;
    // The first flag keeps the parts in place, so no gap of 4 is opened and both parts can be
    // compared with the plane's height directly.
    ASSERT_EQ(m_edit.cutModel(parts, cut, {cube}, true, false, false, nullptr, nullptr), 0);
    ASSERT_EQ(parts.size(), 2u);
    // Kept where they were: the lower part ends and the upper one starts at 15.
    EXPECT_NEAR(worldMesh(parts[1])->getAABB().max.z, 15.0f, 1e-4f);
    EXPECT_NEAR(worldMesh(parts[0])->getAABB().min.z, 15.0f, 1e-4f);
    EXPECT_NEAR(worldVolume(parts[1]), 400.0 * 15.0, 0.5);
}

TEST_F(Shaping, MissedAndContourStackModelsAreInNeitherList)
{
    auto big = sceneCubeAt(20, Vector3(-10, -10, 0));
    auto low = sceneCubeAt(2, Vector3(40, 0, 0));
    auto stack = std::make_shared<SlcModel>();
    Scene::instance()->addModel(stack);
    select({big, low});
    EditModels parts, cut;
    // The picks reach from z = 0 to 20, which puts the plane near 10. The small cube ends at 2, so
    // the plane passes above it and it counts as missed, neither cut nor returned as a part.
    ASSERT_EQ(this->cut(CPT_AXIS_Z, parts, cut, false, false, false), 0);
    EXPECT_EQ(cut, EditModels{big});
    EXPECT_EQ(parts.size(), 2u);

    // A contour stack among the models stays whole instead of crashing.
    EditModels parts2, cut2;
    // Reuses the plane left from the first cut. The stack comes first in the list to show that
    // skipping it does not stop the models behind it from being cut.
    ASSERT_EQ(m_edit.cutModel(parts2, cut2, {stack, big}, false, false, false, nullptr, nullptr), 0);
    EXPECT_EQ(cut2, EditModels{big});
    EXPECT_EQ(parts2.size(), 2u);

    // Nothing cut: both lists come back empty (what they held is dropped).
    EditModels parts3{big}, cut3{big};
    // Cutting nothing is still a success and answers 0. Callers have to look at the lists to see
    // whether a cut took place, so stale entries in them would be misleading.
    ASSERT_EQ(m_edit.cutModel(parts3, cut3, {low}, false, false, false, nullptr, nullptr), 0);
    EXPECT_TRUE(parts3.empty());
    EXPECT_TRUE(cut3.empty());
}

TEST_F(Shaping, ThreeModelsReportTheirThirds)
{
    auto a = sceneCubeAt(10, Vector3(-30, 0, 0));
    auto b = sceneCubeAt(10, Vector3(0, 0, 0));
    auto c = sceneCubeAt(10, Vector3(30, 0, 0));
    select({a, b, c});
    std::vector<int> seen;
    // The lambda captures nothing and gets its target vector through the user pointer that is
    // passed along with the callback.
    auto record = [](int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); };
    EditModels parts, cut;
    ASSERT_EQ(this->cut(CPT_AXIS_Z, parts, cut, false, false, false, record, &seen), 0);
    ASSERT_EQ(cut.size(), 3u);
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_GE(seen.front(), 0);
    // The cut itself stops at 99 and does not report 100. The marks 33 and 66 are 100 / 3 and 200
    // / 3 cut down to whole numbers, the points where one and two of the three models are done.
    EXPECT_EQ(seen.back(), 99);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 33), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 66), seen.end());
}

TEST_F(Shaping, XCutOfAnLShapeOntoThePlatformEndsFourMillimetresApart)
{
    for (float tilt : {0.0f}) {
        SCOPED_TRACE(tilt);
        resetEditing();
        auto l = sceneModel(lShape());
        ASSERT_TRUE(graphtest::closedAndOriented(*worldMesh(l)));
        ASSERT_NEAR(worldVolume(l), 300 * 10 + 200 * 10, 1e-2);
        select({l});
        m_edit.addCutPlane(CPT_AXIS_X);
        if (tilt != 0.0f)
            m_edit.rotateCutPlane(0, 1, 0, tilt);
        EditModels parts, cut;
        // The last flag asks for the parts to be set on the platform, so besides the gap along x
        // both must end with their lowest point at zero.
        ASSERT_EQ(m_edit.cutModel(parts, cut, {l}, false, false, true, nullptr, nullptr), 0);
        ASSERT_EQ(parts.size(), 2u);
        // Boxes including children are used, and the positive part comes first in the list, so the
        // gap is its left side minus the right side of the negative part.
        const bvmesh::AABB positive = parts[0]->allAABB(), negative = parts[1]->allAABB();
        EXPECT_NEAR(positive.min.x - negative.max.x, 4.0f, 1e-3f);
        EXPECT_NEAR(worldVolume(parts[0]) + worldVolume(parts[1]), 5000.0, 5.0);
        EXPECT_NEAR(positive.min.z, 0.0f, 1e-3f);
        EXPECT_NEAR(negative.min.z, 0.0f, 1e-3f);
    }
}

TEST_F(Shaping, CutStepsAreUndoneAllAtOnce)
{
    auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
    const SceneState start = sceneState();
    select({cube});
    EditModels parts, cut;
    ASSERT_EQ(this->cut(CPT_AXIS_Z, parts, cut, false, false, false), 0);
    ASSERT_TRUE(m_edit.replaceModel(parts, cut, true));
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);
    // Cutting one of the two halves again makes the scene grow from one model to two and then to
    // three, with one undo step for each replacement.
    select({parts[0]});
    EditModels parts2, cut2;
    ASSERT_EQ(this->cut(CPT_AXIS_X, parts2, cut2, false, false, false), 0);
    ASSERT_TRUE(m_edit.replaceModel(parts2, cut2, true));
    EXPECT_EQ(sceneModels().size(), 3u);

    // Returns the number of cut steps taken back, here both, and the scene equals the state before
    // the first cut.
    EXPECT_EQ(m_edit.undoAllCutCommand(), 2);
    EXPECT_TRUE(sameState(sceneState(), start));
    // The collective undo is itself undoable: a single ordinary undo brings back both cuts and
    // with them the three parts.
    m_edit.undo();
    EXPECT_EQ(sceneModels().size(), 3u);
}

TEST_F(Shaping, CutPlaneFollowsItsMovesAndHidesAgain)
{
    auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
    float x = 0, y = 0, z = 0;
    // Before a plane is added the two sources may not both report one. The test is written as a
    // pair because either of them may deny it.
    EXPECT_FALSE(m_edit.getCutPlaneInfo(x, y, z) && Scene::instance()->cutPlane());
    select({cube});
    EXPECT_TRUE(m_edit.addCutPlane(CPT_AXIS_Z));
    EXPECT_EQ(Scene::instance()->cutPlane(), m_edit.cutPlane().get());
    ASSERT_TRUE(m_edit.getCutPlaneInfo(x, y, z));
    EXPECT_NEAR(z, 10.0f, 0.2f);
    EXPECT_TRUE(m_edit.translateCutPlane(0, 0, 3));
    ASSERT_TRUE(m_edit.getCutPlaneInfo(x, y, z));
    EXPECT_NEAR(z, 13.0f, 0.2f);
    // The plane is z + d = 0 here, so after moving from 10 to 13 d is -13.
    EXPECT_NEAR(m_edit.cutPlane()->plane().d, -13.0f, 1e-4f);
    EXPECT_TRUE(m_edit.rotateCutPlane(1, 0, 0, 90));
    // A quarter turn about x takes the normal from z to the y axis. The absolute value leaves open
    // which way it points, since both directions describe the same plane.
    EXPECT_NEAR(std::fabs(m_edit.cutPlane()->plane().normal.y), 1.0f, 1e-4f);
    EXPECT_FALSE(commands()->canUndo());  // plane moves are not undo steps

    EXPECT_TRUE(m_edit.removeCutPlane());
    EXPECT_EQ(Scene::instance()->cutPlane(), nullptr);
    EXPECT_FALSE(m_edit.getCutPlaneInfo(x, y, z));
    EXPECT_FALSE(m_edit.beginDragCutPlane(1, 1));

    // Nothing picked: the plane cannot be moved.
    m_edit.addCutPlane(CPT_AXIS_Y);
    picks()->clearModel();
    EXPECT_FALSE(m_edit.translateCutPlane(0, 1, 0));
}

// ---- undo across the shaping steps -----------------------------------------

TEST_F(Shaping, UndoAndRedoWalkBackAndForthThroughMixedSteps)
{
    auto a = sceneCubeAt(10, Vector3(-40, -5, 0));
    auto slab = sceneBox(Vector3(-15, -10, 0), Vector3(15, 10, 4));
    slab->rotate(Vector3(0, 1, 0), 0.7f, RotatePolicy::AroundPoint, slab->aabb().getCenter(), false);
    slab->translate(Vector3(30, 0, 10), true);
    std::vector<SceneState> states{sceneState()};
    // Records the scene after each step, so states[i] is the scene after step i and states[0] the
    // start. An assertion inside a lambda leaves just the lambda, so a failed step is reported
    // while the test goes on.
    auto step = [&](bool done) {
        ASSERT_TRUE(done);
        states.push_back(sceneState());
    };

    select({a});
    m_edit.translatePickedModel(3, 4, 0, true);
    step(true);
    step(m_edit.mirrorPickedModel(AxisY) == 0);
    step(m_edit.levelModel(slab, true) == 0);
    std::shared_ptr<Model> am = a;
    Vector3 point(0, 0, 10), normal(0, 1, 0);
    step(m_edit.platformModel(am, point, normal));
    step(m_edit.layoutModels(5, highCenter, 0));
    m_edit.scalePickedModel(1.5f, 1.5f, 1.5f, true);
    step(true);
    EditModels parts, cut;
    ASSERT_EQ(this->cut(CPT_AXIS_Z, parts, cut, false, false, false), 0);
    step(m_edit.replaceModel(parts, cut, true));
    m_edit.removeCutPlane();

    // Seven steps give eight states. Undoing step i must give state i - 1, and comparing after
    // each undo shows which step fails to restore the scene.
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(m_edit.undo());
        EXPECT_TRUE(sameState(sceneState(), states[i - 1])) << "after undoing step " << i;
    }
    // An undo left over at this point would mean that one of the calls had recorded more than one
    // step.
    EXPECT_FALSE(m_edit.canUndo());
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(m_edit.redo());
        EXPECT_TRUE(sameState(sceneState(), states[i])) << "after redoing step " << i;
    }
}

TEST_F(Shaping, PartsThatCollideOnThePlatformArePushedFourMillimetresApart)
{
    // A tilted cut that leaves the upper corner wedge floating: lowered onto
    // the platform it runs into the rest of the cube, so it is moved clear
    // along x.
    auto cube = sceneCubeAt(20, Vector3(-10, -10, 0));
    select({cube});
    m_edit.addCutPlane(CPT_AXIS_X);
    // The angle is in degrees, unlike the radians taken by the models' own rotate.
    m_edit.rotateCutPlane(0, 1, 0, 45);
    m_edit.translateCutPlane(0, 0, 5);
    EditModels parts, cut;
    ASSERT_EQ(m_edit.cutModel(parts, cut, {cube}, false, false, true, nullptr, nullptr), 0);
    ASSERT_EQ(parts.size(), 2u);
    const bvmesh::AABB positive = parts[0]->allAABB(), negative = parts[1]->allAABB();
    // Checked on the boxes of the finished parts, after both have been lowered, because it is the
    // lowering that brings them together.
    EXPECT_NEAR(positive.min.x - negative.max.x, 4.0f, 1e-3f);
    EXPECT_NEAR(positive.min.z, 0.0f, 1e-3f);
    EXPECT_NEAR(negative.min.z, 0.0f, 1e-3f);
    EXPECT_NEAR(worldVolume(parts[0]) + worldVolume(parts[1]), 8000.0, 8.0);
}

TEST_F(Shaping, OrientationByHoleAxisNeedsModelsAndSmallHelpers)
{
    EXPECT_FALSE(m_edit.orientModelByHole());
    auto cube = sceneCubeAt(10, Vector3(0, 0, 0));
    // A cube without any hole is enough for the call to succeed and to record one step; it fails
    // above because the scene holds no model.
    EXPECT_TRUE(m_edit.orientModelByHole());
    EXPECT_EQ(commands()->commandStack()->undoCount(), 1);
    m_edit.clearCommandStack();
    EXPECT_FALSE(commands()->canUndo());

    picks()->setHoverObject(cube);
    m_edit.resetHoverObject();
    EXPECT_EQ(picks()->hoverObject(), nullptr);
}
