/*
 * Checks how RenderSlcData turns the flat contour list of each layer into groups of an outer loop
 * with its holes, and how it derives the boxes. Everything is computed from the slc_data_t given
 * to the constructor, so the tests fill in the data first and then only read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "graph/RenderSlcData.h"

using graph::RenderSlcData;
using bvmesh::Vector2;

namespace {

std::vector<Vector2> square(float lo, float hi, bool clockwise)
{
    std::vector<Vector2> s = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    if (clockwise)
        std::reverse(s.begin(), s.end());
    // Repeating the first point closes the loop; it comes after the reversal so that it matches
    // the new start.
    s.push_back(s.front());
    return s;
}

}  // namespace

TEST(ContourStackGroups, ContainmentNestsOuterHoleAndIsland)
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = 2.0f;
    data->thickness = 0.5f;
    // Positions 0, 1, 2: outer 0..10, hole 3..7, island 4..6; then a second
    // part 20..22 beside them.
    data->layers.push_back({square(0, 10, false), square(3, 7, true), square(4, 6, false), square(20, 22, false)});
    RenderSlcData stack(data);
    ASSERT_EQ(stack.layerPolygons().size(), 1u);
    // Four contours make three groups, because the hole joins its outer loop while the island
    // starts a group of its own.
    const auto& groups = stack.layerPolygons()[0].polygons;
    ASSERT_EQ(groups.size(), 3u);
    ASSERT_EQ(groups[0].loops.size(), 2u);
    EXPECT_EQ(groups[0].loops[0].contour, 0);
    EXPECT_EQ(groups[0].loops[1].contour, 1);
    ASSERT_EQ(groups[1].loops.size(), 1u);  // the island, listed under its hole
    EXPECT_EQ(groups[1].loops[0].contour, 2);
    EXPECT_EQ(groups[2].loops[0].contour, 3);
    EXPECT_FLOAT_EQ(stack.layerPolygons()[0].box.maxX, 22.0f);
    EXPECT_FLOAT_EQ(groups[0].box.maxX, 10.0f);

    EXPECT_FLOAT_EQ(stack.aabb().min.z, 2.0f);
    // One layer of 0.5 above minZ: 2 + 0.5.
    EXPECT_FLOAT_EQ(stack.aabb().max.z, 2.5f);
    EXPECT_FLOAT_EQ(stack.aabb().max.x, 22.0f);
}

TEST(ContourStackGroups, EmptyStack)
{
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = 1.5f;
    data->thickness = 0.1f;
    RenderSlcData stack(data);
    // With no layers the box has no height, and its x range is inverted, so a width taken from it
    // would be negative.
    EXPECT_TRUE(stack.layerPolygons().empty());
    EXPECT_FLOAT_EQ(stack.aabb().min.z, 1.5f);
    EXPECT_FLOAT_EQ(stack.aabb().max.z, 1.5f);
    EXPECT_GT(stack.aabb().min.x, stack.aabb().max.x);  // empty in x and y
}
