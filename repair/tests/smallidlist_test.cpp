#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "bvrepair/SmallIdList.h"

using bvrepair::SmallIdList;

namespace {

template <typename List>
std::vector<unsigned> contents(const List& list)
{
    return std::vector<unsigned>(list.begin(), list.end());
}

}  // namespace

// The lists keep a few ids in place and move to the heap beyond them; both
// forms must behave as one ordered list through growth, copies, moves and
// removals.
TEST(SmallIdList, KeepsOrderInPlaceAndOnTheHeap)
{
    for (unsigned count : {0u, 1u, 3u, 4u, 9u, 40u}) {
        SmallIdList<3> list;
        std::vector<unsigned> expected;
        for (unsigned i = 0; i < count; ++i) {
            list.push_back(100 + i);
            expected.push_back(100 + i);
        }
        EXPECT_EQ(contents(list), expected) << count;
        EXPECT_EQ(list.size(), count);
        EXPECT_EQ(list.empty(), count == 0);
        EXPECT_GE(list.capacity(), list.size());

        const SmallIdList<3> copy(list);
        SmallIdList<3> assigned{7, 8};
        assigned = list;
        EXPECT_EQ(contents(copy), expected) << count;
        EXPECT_EQ(contents(assigned), expected) << count;
        EXPECT_TRUE(copy == list);

        SmallIdList<3> moved(std::move(assigned));
        EXPECT_EQ(contents(moved), expected) << count;
        EXPECT_TRUE(assigned.empty());
        SmallIdList<3> target{1, 2, 3, 4, 5};
        target = std::move(moved);
        EXPECT_EQ(contents(target), expected) << count;
        EXPECT_TRUE(moved.empty());

        // The copies own their storage: changing one leaves the others.
        target.push_back(1);
        EXPECT_EQ(contents(list), expected) << count;
        EXPECT_FALSE(target == list);
    }
}

TEST(SmallIdList, EraseKeepsTheRestInOrderAndClearKeepsStorage)
{
    SmallIdList<2> list{5, 1, 5, 2, 5, 3};
    list.erase(std::remove(list.begin(), list.end(), 5u), list.end());
    EXPECT_EQ(contents(list), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(list.front(), 1u);
    EXPECT_EQ(list.back(), 3u);
    EXPECT_EQ(list[1], 2u);

    const std::size_t capacity = list.capacity();
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), capacity);
    list.push_back(9);
    EXPECT_EQ(contents(list), (std::vector<unsigned>{9}));

    SmallIdList<2> self{4, 5, 6};
    const SmallIdList<2>& alias = self;
    self = alias;
    EXPECT_EQ(contents(self), (std::vector<unsigned>{4, 5, 6}));
}
