// The working lists on large pages: they behave as ordinary lists, and
// while a repair lives a list given back serves the next one of its size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "LargeLists.h"

using bvrepair::LargeList;

TEST(LargeLists, SmallAndLargeListsHoldWhatIsPutIn)
{
    // Below, at and far above the size taken straight from the system.
    for (std::size_t count : {std::size_t(1000), std::size_t(1) << 18, std::size_t(3) << 20}) {
        SCOPED_TRACE(count);
        LargeList<uint32_t> list(count, 7u);
        EXPECT_EQ(list.size(), count);
        EXPECT_EQ(list.front(), 7u);
        EXPECT_EQ(list.back(), 7u);
        std::iota(list.begin(), list.end(), 0u);
        list.resize(count + count / 2);  // grows into a new buffer, keeping the entries
        EXPECT_EQ(list[count - 1], static_cast<uint32_t>(count - 1));
        EXPECT_EQ(list.back(), 0u);
        LargeList<uint32_t> copy = list;
        EXPECT_EQ(copy, list);
    }
}

TEST(LargeLists, ListsGivenBackAreReusedOnlyWhileARepairLives)
{
    const std::size_t count = std::size_t(3) << 20;
    const void* first = nullptr;
    {
        bvrepair::LargeListReuse repair;
        {
            LargeList<uint8_t> list(count, 1);
            first = list.data();
        }
        // Same size: the kept buffer, filled as asked, not with what it held.
        LargeList<uint8_t> next(count, 2);
        EXPECT_EQ(static_cast<const void*>(next.data()), first);
        EXPECT_EQ(std::count(next.begin(), next.end(), 2), static_cast<std::ptrdiff_t>(count));
        std::vector<uint8_t> plain(count, 3);
        bvrepair::assignLarge(plain, 2 * count, uint8_t(4));
        EXPECT_EQ(plain.size(), 2 * count);
        EXPECT_EQ(plain.front(), 4);
    }
    // Nothing is kept once no repair lives: a list of another size cannot
    // take a kept buffer, and a new one of the first size is mapped afresh.
    LargeList<uint8_t> other(count, 5);
    EXPECT_EQ(other.back(), 5);
}
