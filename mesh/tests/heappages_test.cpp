#include <gtest/gtest.h>

#include "bvmesh/HeapPages.h"

namespace {

const char* const kOurs = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432:"
                          "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=134217728";

TEST(HeapPages, RestartsOnlyWhenTheKernelGivesLargePagesAndNoChoiceIsMade)
{
    struct Case {
        const char* name;
        const char* current;
        std::string thp;
        std::string expected;
    };
    const std::string kept = std::string("glibc.malloc.arena_max=2:") + kOurs;
    const std::vector<Case> cases = {
        {"madvise, nothing set", nullptr, "always [madvise] never\n", kOurs},
        {"always, nothing set", nullptr, "[always] madvise never\n", kOurs},
        {"set but empty", "", "always [madvise] never\n", kOurs},
        {"the user's other tunables are kept", "glibc.malloc.arena_max=2", "always [madvise] never\n", kept},
        {"kernel gives none", nullptr, "always madvise [never]\n", ""},
        {"no such file", nullptr, "", ""},
        {"unreadable text", nullptr, "garbage", ""},
        {"restarted already", kOurs, "always [madvise] never\n", ""},
        {"the user chose no large pages", "glibc.malloc.hugetlb=0", "always [madvise] never\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bvmesh::largeHeapPagesTunables(c.current, c.thp), c.expected) << c.name;
}

} // namespace
