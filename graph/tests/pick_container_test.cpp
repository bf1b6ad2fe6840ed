/*
 * Checks the selection lists of a PickContainer together with the picked and hovered bits that
 * live on the objects themselves. The mode decides what adding does: by default the new object
 * replaces the list of its kind, Toggle takes out one already listed, and Add collects without
 * duplicates. List and bit have to change together, except in reset, which leaves the bits alone.
 */
#include <gtest/gtest.h>

#include "graph/MeshAttachment.h"
#include "graph/PickContainer.h"
#include "graph/PickInfo.h"
#include "graph/Support.h"
#include "support/GraphFixtures.h"

using namespace graph;

namespace {

// A bare support is enough here, as only list membership and the picked bit are looked at.
std::shared_ptr<Support> newSupport() { return std::make_shared<Support>(); }
std::shared_ptr<HoleStructure> newHole() { return std::make_shared<HoleStructure>(); }

}  // namespace

TEST(PickContainer, SingleReplacesTheListAndItsPickedBits)
{
    PickContainer pick;
    auto a = graphtest::cubeModel(1.0f, "a");
    auto b = graphtest::cubeModel(1.0f, "b");
    auto s = newSupport();
    pick.addSupport(s);
    pick.addModel(a);
    pick.addModel(b);
    ASSERT_EQ(pick.getModel().size(), 1u);
    EXPECT_EQ(pick.getModel()[0], b);
    EXPECT_FALSE(a->isPicked());
    EXPECT_TRUE(b->isPicked());
    // Picking the listed model again must not lose its bit, so old bits have to be cleared before
    // the new one is set.
    pick.addModel(b);
    EXPECT_EQ(pick.getModel().size(), 1u);
    EXPECT_TRUE(b->isPicked());
    // Another list is never touched.
    EXPECT_EQ(pick.getSupport().size(), 1u);
    EXPECT_TRUE(s->isPicked());
}

TEST(PickContainer, ToggleAndAddModes)
{
    PickContainer pick;
    pick.setPickMode(PickMode::Toggle);
    auto s = newSupport();
    pick.addSupport(s);
    pick.addSupport(s);
    EXPECT_TRUE(pick.getSupport().empty());
    EXPECT_FALSE(s->isPicked());
    pick.addSupport(s);
    EXPECT_TRUE(s->isPicked());

    pick.setPickMode(PickMode::Add);
    auto h1 = newHole(), h2 = newHole();
    pick.addHole(h1);
    pick.addHole(h1);
    pick.addHole(h2);
    EXPECT_EQ(pick.holes().size(), 2u);
    // Null is ignored and never enters the list.
    pick.addHole(nullptr);
    EXPECT_EQ(pick.holes().size(), 2u);

    pick.removeHole(h1);
    EXPECT_FALSE(h1->isPicked());
    EXPECT_EQ(pick.holes().size(), 1u);
    EXPECT_TRUE(pick.clearHole());
    EXPECT_FALSE(h2->isPicked());
    // The result tells whether there was anything to clear: true for the holes above, false for
    // this empty list.
    EXPECT_FALSE(pick.clearSupportContact());
}

TEST(PickContainer, HoverKeepsOneHoveredObject)
{
    PickContainer pick;
    auto a = graphtest::cubeModel(1.0f, "a");
    auto b = graphtest::cubeModel(1.0f, "b");
    pick.setHoverObject(nullptr);
    EXPECT_EQ(pick.hoverObject(), nullptr);
    pick.setHoverObject(a);
    EXPECT_TRUE(a->isHovered());
    // Hovering the same object again must not end with its bit cleared.
    pick.setHoverObject(a);
    EXPECT_TRUE(a->isHovered());
    pick.setHoverObject(b);
    EXPECT_FALSE(a->isHovered());
    EXPECT_TRUE(b->isHovered());
    pick.setHoverObject(nullptr);
    EXPECT_FALSE(b->isHovered());
}

TEST(PickContainer, ResetForgetsWithoutTouchingBits)
{
    PickContainer pick;
    auto m = graphtest::cubeModel(1.0f);
    auto h = newHole();
    pick.addModel(m);
    pick.addHole(h);
    pick.setHoverObject(m);
    // Forgets the models and the hovered object but keeps the holes. A caller who wants the bits
    // cleared has to do so first, while the objects are still known.
    pick.reset();
    EXPECT_TRUE(pick.getModel().empty());
    EXPECT_EQ(pick.hoverObject(), nullptr);
    EXPECT_TRUE(m->isPicked());
    EXPECT_TRUE(m->isHovered());
    EXPECT_EQ(pick.holes().size(), 1u);
}

TEST(PickInfo, DefaultsAndMoves)
{
    PickInfo info;
    EXPECT_EQ(info.model, nullptr);
    // Starting at the largest float lets any real hit count as nearer.
    EXPECT_EQ(info.distance, FLOAT_MAX);
    EXPECT_EQ(info.point, bvmesh::Vector3());
    info.model = graphtest::cubeModel(1.0f);
    info.hole = newHole();
    PickInfo moved;
    moved = std::move(info);
    EXPECT_NE(moved.model, nullptr);
    EXPECT_EQ(info.model, nullptr);
    EXPECT_EQ(info.hole, nullptr);
}

TEST(PickContainer, SelectionBoxCoversSelectedModels)
{
    PickContainer pick;
    // With nothing selected the box is inverted, min above max, which marks it as empty.
    EXPECT_GT(pick.getModelAABB().min.x, pick.getModelAABB().max.x);
    pick.setPickMode(PickMode::Add);
    auto a = graphtest::cubeModel(2.0f, "a");
    auto b = graphtest::cubeModel(2.0f, "b");
    b->translate(bvmesh::Vector3(10, 0, 0), true);
    pick.addModel(a);
    pick.addModel(b);
    // The boxes span -1 to 1 and 9 to 11 in x, so together -1 to 11.
    EXPECT_NEAR(pick.getModelAABB().min.x, -1.0f, 1e-5f);
    EXPECT_NEAR(pick.getModelAABB().max.x, 11.0f, 1e-5f);
}
