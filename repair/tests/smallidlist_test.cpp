/*
 * Checks small lists of ids by doing the same operations on a std::vector and comparing the two
 * after each step. The lengths run from empty to 40, so growth, copying, moving and erasing are
 * met both with few ids and with many. Within a round the order matters: a copy is moved from, the
 * move's target is then changed, and the source list is compared again to show that it shares
 * nothing with them.
 */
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
    // Reads the list only through its iterators, so a mismatch shows up without relying on the
    // list's own comparison.
    return std::vector<unsigned>(list.begin(), list.end());
}

}  // namespace

// The lists keep a few ids in place and move to the heap beyond them; both
// forms must behave as one ordered list through growth, copies, moves and
// removals.
TEST(SmallIdList, KeepsOrderInPlaceAndOnTheHeap)
{
    // 3 and 4 lie on either side of the template argument 3; 40 forces repeated growth.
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
        // Starts with two ids so that assigning a shorter list, at counts 0 and 1, must also drop
        // the old ones.
        SmallIdList<3> assigned{7, 8};
        assigned = list;
        EXPECT_EQ(contents(copy), expected) << count;
        EXPECT_EQ(contents(assigned), expected) << count;
        EXPECT_TRUE(copy == list);

        SmallIdList<3> moved(std::move(assigned));
        EXPECT_EQ(contents(moved), expected) << count;
        // Reading the moved-from list is deliberate: it must be empty, not merely valid.
        EXPECT_TRUE(assigned.empty());
        // Five ids exceed the template argument, so the move assignment has to replace a longer
        // list, even with an empty one at count 0.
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
    // std::remove shifts 1, 2, 3 to the front and returns the position after them; erase then cuts
    // the three leftover places, taking six ids to three.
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
    // An assignment that dropped its own ids before reading the source would lose all three here.
    self = alias;
    EXPECT_EQ(contents(self), (std::vector<unsigned>{4, 5, 6}));
}

// The lists most records leave empty hold nothing but a pointer until the
// first id; from there on they behave as the other lists, for either kind
// of id.
template <typename List>
class SparseIdLists : public testing::Test {};
using SparseKinds = testing::Types<bvrepair::SparseIdList<unsigned>, bvrepair::SparseIdList<int>>;
TYPED_TEST_SUITE(SparseIdLists, SparseKinds);

TYPED_TEST(SparseIdLists, BehaveAsOneOrderedListFromEmpty)
{
    using List = TypeParam;
    using Id = typename List::value_type;
    // The size and capacity cannot be members of the list object itself; adding one breaks the
    // build here.
    static_assert(sizeof(List) == sizeof(void*), "");
    const auto ids = [](const List& list) { return std::vector<Id>(list.begin(), list.end()); };
    for (unsigned count : {0u, 1u, 2u, 3u, 9u, 40u}) {
        List list;
        std::vector<Id> expected;
        EXPECT_EQ(list.begin(), list.end());
        for (unsigned i = 0; i < count; ++i) {
            list.push_back(static_cast<Id>(100 + i));
            expected.push_back(static_cast<Id>(100 + i));
        }
        EXPECT_EQ(ids(list), expected) << count;
        EXPECT_EQ(list.size(), count);
        EXPECT_EQ(list.empty(), count == 0);
        EXPECT_GE(list.capacity(), list.size());

        const List copy(list);
        List assigned{7, 8};
        assigned = list;
        EXPECT_EQ(ids(copy), expected) << count;
        EXPECT_EQ(ids(assigned), expected) << count;
        EXPECT_TRUE(copy == list);
        List moved(std::move(assigned));
        EXPECT_EQ(ids(moved), expected) << count;
        EXPECT_TRUE(assigned.empty());
        List target{1, 2, 3, 4, 5};
        target = std::move(moved);
        EXPECT_EQ(ids(target), expected) << count;
        EXPECT_TRUE(moved.empty());
        target.push_back(1);
        EXPECT_EQ(ids(list), expected) << count;
        EXPECT_FALSE(target == list);

        // Nothing removed from an empty list; one id or a run from a full one.
        list.erase(std::remove(list.begin(), list.end(), static_cast<Id>(101)), list.end());
        if (count > 1) {
            expected.erase(expected.begin() + 1);
        }
        EXPECT_EQ(ids(list), expected) << count;
        if (!expected.empty()) {
            list.erase(list.begin());
            expected.erase(expected.begin());
            EXPECT_EQ(ids(list), expected) << count;
        }
        const std::size_t capacity = list.capacity();
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.capacity(), capacity);
        List& alias = target;
        target = alias;
        // The 1 pushed onto target above is still last, so the self-assignment kept the end of the
        // list.
        EXPECT_EQ(target.back(), static_cast<Id>(1));
    }
}
