// Shapes that once held the automatic run for minutes or a gigabyte: a soup
// of loose triangles (every edge open, every layer's sections closed across
// openings) and the pages of a book standing on their spine (thin sheets
// crossing every layer). Each run ends with supports, and every contact it
// found either holds one or is counted among those left without one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>
#include <string>

#include "support/MachinedParts.h"
#include "support/SupportFixtures.h"
#include "support/SupportGenerator.h"

namespace {

struct HardShape {
    std::string name;
    std::shared_ptr<bvmesh::Mesh> (*make)(int);
    int faces;
};

class HardShapes : public testing::TestWithParam<HardShape> {};

TEST_P(HardShapes, EndWithSupportsAndTheContactsLeftCounted)
{
    const HardShape& shape = GetParam();
    const auto mesh = shape.make(shape.faces);
    const support::ModelInfo info = support_test::modelInfoOf(mesh);
    const support::SupportParam param = support_test::desktopSupportParam();
    support::SupportGenerator generator;
    std::vector<std::vector<support::StructurePtr>> out;
    ASSERT_EQ(generator.generateSupport(out, {0}, info, param, {}, nullptr, nullptr), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].empty()) << shape.name;
    // A soup holds contacts under other triangles with no way down out of
    // them: the reason the run gives for them is their count.
    if (shape.name.find("oup") != std::string::npos)
        EXPECT_GT(generator.leftContacts(), 0) << shape.name;
    std::printf("%s: %zu structures, %d contacts left\n", shape.name.c_str(), out[0].size(),
                generator.leftContacts());
}

INSTANTIATE_TEST_SUITE_P(Shapes, HardShapes,
                         testing::Values(HardShape{"soup", &support_test::makeSoup, 3000},
                                         HardShape{"largerSoup", &support_test::makeSoup, 20000},
                                         HardShape{"pages", &support_test::makePages, 4000}),
                         [](const testing::TestParamInfo<HardShape>& info) { return info.param.name; });

// The first stages tell their progress on the caller's thread from the
// steps of the contact points, which run there: a report that throws there
// reaches the caller once the other stages have ended, the values told
// before it rose, and the next run is whole.
TEST(HardShapes, AReportThrowingInTheFirstStagesReachesTheCaller)
{
    const auto mesh = support_test::makeCrowdedCone(20000, false);
    const support::ModelInfo info = support_test::modelInfoOf(mesh);
    const support::SupportParam param = support_test::desktopSupportParam();
    struct Told {
        std::vector<int> values;
    } told;
    const auto throwing = [](int percent, void* user) {
        static_cast<Told*>(user)->values.push_back(percent);
        if (percent >= 15)
            throw std::runtime_error("stop");
    };
    support::SupportGenerator generator;
    std::vector<std::vector<support::StructurePtr>> out;
    EXPECT_THROW(generator.generateSupport(out, {0}, info, param, {}, throwing, &told), std::runtime_error);
    ASSERT_FALSE(told.values.empty());
    EXPECT_GE(told.values.back(), 15);
    EXPECT_TRUE(std::is_sorted(told.values.begin(), told.values.end()));
    out.clear();
    ASSERT_EQ(generator.generateSupport(out, {0}, info, param, {}, nullptr, nullptr), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0].empty());
}

} // namespace
