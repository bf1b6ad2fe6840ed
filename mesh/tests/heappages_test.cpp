#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

namespace {

// Run in a child of the test below: restarts as a program's main does and
// prints what it then passes on to the programs it starts.
TEST(HeapPagesChild, RestartsAndPrintsWhatItPassesOn)
{
    if (!std::getenv("HEAP_PAGES_CHILD"))
        GTEST_SKIP() << "run by HeapPages.ARestartedProgramPassesTheWholeChoiceOn";
    std::ifstream cmdline("/proc/self/cmdline");
    std::vector<std::string> words;
    for (std::string word; std::getline(cmdline, word, '\0');)
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::printf("starting with [%s]\n", std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "");
    std::fflush(stdout);
    bvmesh::restartWithLargeHeapPages(argv.data());
    const char* t = std::getenv("GLIBC_TUNABLES");
    std::printf("passes on [%s]\n", t ? t : "");
}

} // namespace

// Started as a program's main starts it, the process restarts once, with the
// whole choice, and passes the whole of it on to the programs it starts
// (the slicing engine, the 3MF reader), which then need no restart.
TEST(HeapPages, ARestartedProgramPassesTheWholeChoiceOn)
{
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text((std::istreambuf_iterator<char>(thp)), std::istreambuf_iterator<char>());
    if (bvmesh::largeHeapPagesTunables(nullptr, text).empty())
        GTEST_SKIP() << "the kernel gives no large pages here";
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const std::string command = "env -u GLIBC_TUNABLES HEAP_PAGES_CHILD=1 timeout 20 " + self +
                                " --gtest_filter=HeapPagesChild.* 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string all;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out))
        all += buffer;
    EXPECT_EQ(pclose(out), 0) << all;
    EXPECT_NE(all.find(std::string("passes on [") + kOurs + "]"), std::string::npos) << all;
    // Once without the choice, once again with it: one restart, no more.
    EXPECT_NE(all.find("starting with []"), std::string::npos) << all;
    size_t starts = 0;
    for (size_t at = all.find("starting with"); at != std::string::npos; at = all.find("starting with", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << all;
}
