/*
 * Drives the undoable edit commands against real models in the shared scene and checks placements,
 * boxes and factors after each step. Most tests build cubes with the fixture, construct a command
 * on them and hand both to a helper that starts and cancels it twice, comparing snapshots of the
 * models. That helper ends on a cancel, so several tests chain commands on the same models and
 * rely on each one starting from the original pose. Scene membership, scale factors that cannot be
 * applied and the cut plane are checked with direct start and cancel calls instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bvmesh/Math.h"
#include "edit/EditFixtures.h"
#include "graph/CutPlane.h"
#include "graph/EditCommand.h"
#include "graph/PublicFunc.h"

using namespace graph;
using namespace edittest;

namespace {

class TransformCommands : public EditTest {};

const std::vector<std::shared_ptr<Model>>& sceneModels() { return Scene::instance()->getModel(); }

// Runs start, cancel, start, cancel and checks that every cancel returns
// the models exactly and every start gives the same result.
template <typename Check>
void roundTrip(Command& cmd, const std::vector<std::shared_ptr<Model>>& models, Check afterStart)
{
    // Snapshots are index-aligned with models, and this one must be taken before the first start
    // because the undo is measured against it.
    std::vector<Placement> before;
    for (auto& m : models)
        before.push_back(placementOf(m));
    cmd.start();
    // The caller's check runs only after the first start; the second start is judged by matching
    // the placements recorded in done.
    afterStart();
    std::vector<Placement> done;
    for (auto& m : models)
        done.push_back(placementOf(m));
    cmd.cancel();
    for (size_t i = 0; i < models.size(); ++i)
        EXPECT_TRUE(samePlacement(placementOf(models[i]), before[i])) << "undo of model " << i;
    cmd.start();
    for (size_t i = 0; i < models.size(); ++i)
        EXPECT_TRUE(samePlacement(placementOf(models[i]), done[i])) << "redo of model " << i;
    // Leaves the command undone, so the caller can build the next command on the same models with
    // its original coordinates still valid.
    cmd.cancel();
}

}  // namespace

TEST_F(TransformCommands, AddDeleteAndDuplicateSwapModelsInAndOut)
{
    auto a = cubeAt(2, Vector3(0, 0, 0));
    auto b = cubeAt(2, Vector3(5, 0, 0));
    {
        // The inner block sets the command's lifetime: capture begins just before the closing
        // brace, so the captured text is what the destructor prints.
        AddCommand add({a, b});
        EXPECT_FALSE(add.doLimit());
        EXPECT_TRUE(add.undoLimit());
        add.start();
        EXPECT_EQ(sceneModels().size(), 2u);
        add.cancel();
        EXPECT_TRUE(sceneModels().empty());
        testing::internal::CaptureStdout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Add Command\n");

    // The cancelled add left the scene empty, so the model is put back directly to give the delete
    // something to remove.
    Scene::instance()->addModel(a);
    {
        DeleteCommand del({a});
        EXPECT_TRUE(del.doLimit());
        EXPECT_FALSE(del.undoLimit());
        del.start();
        EXPECT_TRUE(sceneModels().empty());
        del.cancel();
        ASSERT_EQ(sceneModels().size(), 1u);
        testing::internal::CaptureStdout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "~DeleteCommand\n");

    // Capture starts before construction here, so the empty result covers the whole life of the
    // duplicate command, including its destruction.
    testing::internal::CaptureStdout();
    {
        DuplicateCommand dup({b});
        EXPECT_TRUE(dup.undoLimit());
        dup.start();
        // The scene held only a, since b was never added again after the cancelled add; the one
        // copy of b brings the count to 2.
        EXPECT_EQ(sceneModels().size(), 2u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TransformCommands, MovesCarryEveryChildAndUndoExactly)
{
    auto m = cubeAt(4, Vector3(0, 0, 3));
    supportAt(m, Vector3(0, 0, 0));
    holeAt(m, Vector3(1, 1, 4));
    labelAt(m, Vector3(2, 0, 5));
    raftAt(m, Vector3(0, 0, 0));
    MoveCommand move({m}, Vector3(5, -2, 1));
    // The offset (5, -2, 1) is added to each part: the box corner goes from z 3 to 4 and the hole
    // from (1, 1, 4) to (6, -1, 5). The support contact ends at z 2, not 1, because it sits one
    // unit above the point given to supportAt.
    roundTrip(move, {m}, [&] {
        EXPECT_TRUE(vectorNear(m->aabb().min, Vector3(5, -2, 4)));
        EXPECT_TRUE(vectorNear(m->holes()[0]->transformMatrix().getTrans(), Vector3(6, -1, 5)));
        EXPECT_TRUE(vectorNear(m->supportContacts()[0]->pos(), Vector3(5, -2, 2)));
    });
}

TEST_F(TransformCommands, PlacementCommandsMeasureFullBoxes)
{
    // Two models at heights 5 and 10; the first stands on a support 3 mm
    // below its own box.
    auto low = cubeAt(2, Vector3(0, 0, 5));
    auto high = cubeAt(2, Vector3(10, 4, 10));
    supportAt(low, Vector3(1, 1, 2));

    PositionPlatformCommand group({low, high});
    // The group moves as one by its lowest point, the support foot at z 2, not the cube bottom at
    // 5. The offset is therefore -2, and the higher model goes from 10 to 8 without reaching the
    // platform.
    EXPECT_TRUE(vectorNear(group.offset(), Vector3(0, 0, -2)));
    roundTrip(group, {low, high}, [&] { EXPECT_NEAR(high->aabb().min.z, 8.0f, 1e-4f); });

    // Here each model drops by its own amount, so both reach zero. The supported one is measured
    // with allAABB, which includes the support.
    PositionPlatformIndCommand each({low, high});
    roundTrip(each, {low, high}, [&] {
        EXPECT_NEAR(low->allAABB().min.z, 0.0f, 1e-4f);
        EXPECT_NEAR(high->aabb().min.z, 0.0f, 1e-4f);
    });

    PositionPlatformCommand one(high);
    // Holds only because the round trips above ended undone, which puts this model back at z 10.
    EXPECT_TRUE(vectorNear(one.offset(), Vector3(0, 0, -10)));

    PositionCenterCommand centre({low, high});
    const bvmesh::AABB box = PublicFunc::getModelAABB({low, high}, true);
    // Centring works in x and y only; the height offset stays zero even though the group floats
    // above the platform.
    EXPECT_TRUE(vectorNear(centre.offset(), Vector3(-box.getCenter().x, -box.getCenter().y, 0)));

    PositionCenterAndPlatformCommand both({low, high});
    roundTrip(both, {low, high}, [&] {
        const bvmesh::AABB now = PublicFunc::getModelAABB({low, high}, true);
        EXPECT_TRUE(vectorNear(Vector3(now.getCenter().x, now.getCenter().y, now.min.z), Vector3()));
    });

    PositionResetCommand reset({high});
    roundTrip(reset, {high}, [&] { EXPECT_TRUE(vectorNear(high->translation(), Vector3())); });
}

TEST_F(TransformCommands, RotationTurnsEachModelInPlaceAndLowersItsOwnBox)
{
    // Two 2 x 4 x 1 slabs side by side, lifted onto supports.
    auto a = cubeAt(2, Vector3(0, 0, 3));
    auto b = cubeAt(2, Vector3(6, 0, 3));
    // Scaling about the box's own minimum corner keeps that corner at z 3, so the later drop is
    // still 3.
    a->scale(Vector3(1, 2, 0.5f), ScalePolicy::AroundPoint, a->aabb().min, true);
    b->scale(Vector3(1, 2, 0.5f), ScalePolicy::AroundPoint, b->aabb().min, true);
    supportAt(a, Vector3(1, 1, 0));
    const Vector3 ca = a->aabb().getCenter();
    const Vector3 cb = b->aabb().getCenter();

    RotateCommand rotate({a, b}, Vector3(0, 0, 1), 90.0f * bvmesh::Math::deg2Rad);
    roundTrip(rotate, {a, b}, [&] {
        // A quarter turn about z swaps the 2 and 4 extents. The unchanged centres show that each
        // slab turns about itself, not about a shared group centre.
        EXPECT_TRUE(vectorNear(a->aabb().getSize(), Vector3(4, 2, 1)));
        EXPECT_NEAR(a->aabb().getCenter().x, ca.x, 1e-4f);
        EXPECT_NEAR(b->aabb().getCenter().x, cb.x, 1e-4f);
        // The model's own box lands on the platform, not the support foot.
        EXPECT_NEAR(a->aabb().min.z, 0.0f, 1e-4f);
        EXPECT_NEAR(b->aabb().min.z, 0.0f, 1e-4f);
    });
    ASSERT_EQ(rotate.m_drops.size(), 2u);
    // The drop is 3, the height of the slab's own box; measuring from the support foot at z 0
    // would have given 0.
    EXPECT_NEAR(rotate.m_drops[0], 3.0f, 1e-4f);

    // Without the drop the models only turn.
    RotateCommand turnOnly({a}, Vector3(1, 0, 0), 0.5f);
    // Set after construction and before start; with the drop off, the centre must keep its height
    // as well as x and y.
    turnOnly.m_toPlatform = false;
    roundTrip(turnOnly, {a}, [&] { EXPECT_TRUE(vectorNear(a->aabb().getCenter(), ca)); });
}

TEST_F(TransformCommands, RotationResetRaisesFirstThenRestoresTheTurn)
{
    auto m = cubeAt(2, Vector3(3, 3, 4));
    m->rotate(Vector3(1, 1, 0).normalisedCopy(), 0.7f, RotatePolicy::AroundModelCenter, Vector3(), false);
    holeAt(m, Vector3(3, 3, 5));
    RotationResetCommand reset(std::static_pointer_cast<Model>(m));
    roundTrip(reset, {m}, [&] {
        EXPECT_TRUE(matrixNear(bvmesh::Matrix4(m->rotation()), Matrix4::identity));
        EXPECT_NEAR(m->allAABB().min.z, 0.0f, 1e-4f);
    });
}

TEST_F(TransformCommands, ScalingKeepsTheFootprintCentreAndTheLowestLevel)
{
    auto a = cubeAt(2, Vector3(0, 0, 1));
    auto b = cubeAt(2, Vector3(4, 0, 1));
    ScaleCommand scale({a, b}, Vector3(2, 2, 2));
    // The anchor is the centre of the group box in x and y and its bottom in z. The boxes span x 0
    // to 6, y 0 to 2 and z from 1, giving (3, 1, 1).
    EXPECT_TRUE(vectorNear(scale.m_anchor, Vector3(3, 1, 1)));
    roundTrip(scale, {a, b}, [&] {
        const bvmesh::AABB box = PublicFunc::getModelAABB({a, b}, true);
        // The group measures 6 x 2 x 2, gap included, so doubling gives 12 x 4 x 4 while the
        // bottom stays at z 1.
        EXPECT_TRUE(vectorNear(box.getSize(), Vector3(12, 4, 4)));
        EXPECT_NEAR(box.min.z, 1.0f, 1e-4f);
    });

    a->scale(Vector3(3, 1, 1), ScalePolicy::AroundModelCenter, Vector3(), true);
    ScaleResetCommand reset({a});
    roundTrip(reset, {a}, [&] { EXPECT_TRUE(vectorNear(a->scaleFactor(), Vector3(1, 1, 1))); });
}

TEST_F(TransformCommands, ScaleByZeroAppliesNothing)
{
    auto m = cubeAt(2, Vector3(0, 0, 0));
    const Placement before = placementOf(m);
    // One zero component is enough to make the command inapplicable, and start and cancel must
    // then leave the model untouched.
    for (const Vector3& f : {Vector3(0, 1, 1), Vector3(1, 1, 0), Vector3(0, 0, 0)}) {
        ScaleCommand zero({m}, f);
        EXPECT_FALSE(zero.isApplicable());
        zero.start();
        zero.cancel();
        EXPECT_TRUE(samePlacement(placementOf(m), before));
    }
    // A negative factor mirrors but does not flatten, so it is still accepted.
    EXPECT_TRUE(ScaleCommand({m}, Vector3(-1, 1, 1)).isApplicable());
}

TEST_F(TransformCommands, MaximizeFillsTheFrame)
{
    struct Case {
        const char* name;
        bool uniform;
        float margin;
        Vector3 factors;
    };
    // The factor per axis is the frame less the margins, divided by the group size: 120/60 = 2,
    // 68/17 = 4, 150/50 = 3. Uniform mode uses the smallest, 2. A margin of 5 removes 10 from x
    // and y, leaving 110 and 58, while z keeps its full 150.
    const Case cases[] = {
        {"uniform takes the smallest", true, 0.0f, Vector3(2, 2, 2)},
        {"per axis", false, 0.0f, Vector3(2, 4, 3)},
        {"margin on both sides in x and y", false, 5.0f, Vector3(110.0f / 60, 58.0f / 17, 3)},
        {"negative margin is 0.01 mm", false, -4.0f, Vector3(119.98f / 60, 67.98f / 17, 3)},
    };
    for (const Case& c : cases) {
        // Clears the previous case's state so each case measures only its own two models.
        resetEditing();
        // Group box 60 x 17 x 50 from two models.
        auto a = cubeAt(1, Vector3(0, 0, 0));
        a->scale(Vector3(10, 17, 50), ScalePolicy::AroundPoint, Vector3(), true);
        // This unit cube spans x 59 to 60, stretching the group to 60 wide while the first model
        // alone sets the depth and height.
        auto b = cubeAt(1, Vector3(59, 0, 0));
        ScaleMaximizeCommand max({a, b}, Vector3(120, 68, 150), c.uniform, c.margin);
        ASSERT_TRUE(max.isApplicable()) << c.name;
        roundTrip(max, {a, b}, [&] { EXPECT_TRUE(vectorNear(max.factors(), c.factors)) << c.name; });
    }
}

TEST_F(TransformCommands, MaximizeWithoutExtentOrRoomAppliesNothing)
{
    auto flat = std::make_shared<MeshModel>(graphtest::cube(2));
    // Scaling z to zero leaves no height to divide by, so no z factor can fill the frame.
    flat->scale(Vector3(1, 1, 0), ScalePolicy::AroundPoint, Vector3(), true);
    auto normal = cubeAt(2, Vector3(0, 0, 0));
    struct Case {
        const char* name;
        std::shared_ptr<Model> model;
        bool uniform;
        float margin;
    };
    const Case cases[] = {
        {"flat, uniform", flat, true, 0.0f},
        {"flat, per axis", flat, false, 0.0f},
        {"margin wider than the frame", normal, true, 70.0f},
    };
    for (const Case& c : cases) {
        const Placement before = placementOf(c.model);
        ScaleMaximizeCommand max({c.model}, Vector3(120, 68, 150), c.uniform, c.margin);
        EXPECT_FALSE(max.isApplicable()) << c.name;
        max.start();
        max.cancel();
        EXPECT_TRUE(samePlacement(placementOf(c.model), before)) << c.name;
        // The factors stay at one when nothing can be applied, so a caller reading them sees no
        // change of size.
        EXPECT_TRUE(vectorNear(max.factors(), Vector3(1, 1, 1))) << c.name;
    }
}

TEST_F(TransformCommands, MirrorIsItsOwnInverseAboutTheGroupCentre)
{
    auto a = cubeAt(2, Vector3(0, 0, 0));
    auto b = cubeAt(2, Vector3(8, 0, 0));
    holeAt(a, Vector3(1, 1, 1));
    MirrorCommand mirror({a, b}, AxisX);
    roundTrip(mirror, {a, b}, [&] {
        // The group spans x 0 to 10, so mirroring about its centre at 5 maps 0..2 to 8..10 and the
        // two cubes trade places.
        EXPECT_NEAR(a->aabb().min.x, 8.0f, 1e-4f);
        EXPECT_NEAR(b->aabb().min.x, 0.0f, 1e-4f);
        // Flipping a single axis reverses handedness, which shows up as a negative determinant; a
        // plain move that swapped the cubes would keep it positive.
        EXPECT_LT(a->fullTransformedMatrix().determinant(), 0.0f);
    });
}

TEST_F(TransformCommands, CutPlaneMovesAndTurnsBack)
{
    auto plane = std::make_shared<CutPlane>();
    plane->update(bvmesh::Plane(Vector3(0, 0, 1), -5.0f));
    plane->setCutAABB(bvmesh::AABB(Vector3(-10, -10, 0), Vector3(10, 10, 10)));
    const Matrix4 t0 = plane->transformMatrix();
    const bvmesh::Plane p0 = plane->plane();

    MoveCommand move(plane, Vector3(0, 0, 2));
    move.start();
    // The plane satisfies normal·p + d = 0, so d = -5 is the height z = 5. Raising it by 2 gives z
    // = 7, hence d = -7.
    EXPECT_NEAR(plane->plane().d, -7.0f, 1e-5f);
    move.cancel();
    EXPECT_TRUE(matrixNear(plane->transformMatrix(), t0));

    RotateCommand turn(plane, Vector3(1, 0, 0), 0.5f * bvmesh::Math::pi);
    turn.start();
    // A right-handed quarter turn about x carries +z to -y.
    EXPECT_TRUE(vectorNear(plane->plane().normal, Vector3(0, -1, 0)));
    turn.cancel();
    EXPECT_TRUE(matrixNear(plane->transformMatrix(), t0));
    EXPECT_TRUE(vectorNear(plane->plane().normal, p0.normal));
}
