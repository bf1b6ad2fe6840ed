#include <gtest/gtest.h>

#include <cmath>

#include "support/ModelSliceData.h"
#include "support/RoutingFixtures.h"
#include "support/SupportCombination.h"

using ClipperLib::IntPoint;
using support::SupportCombination;
using support::SupportParam;
using support::SupportPath;

namespace {

SupportParam mergeParam()
{
    SupportParam p;
    p.layerHeight = 0.1f;
    p.spacing = 1.0f;
    p.mergeFactor = 1.5f;
    p.exteriorSupport = false;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.6f;
    p.structureParam.baseHeight = 0.4f;
    return p;
}

// A platform pillar after routing: contact, tip end at `top`, base.
SupportPath pillar(double x, double y, int top = 100)
{
    SupportPath path;
    const IntPoint at(std::lround(x * 10000), std::lround(y * 10000));
    path.points = {{at, top + 10}, {at, top}, {at, 6}, {at, 0}};
    path.bottomPart = true;
    return path;
}

// A pillar standing on the model: bottom tip from `land` + 4 down to `land`.
SupportPath modelPillar(double x, double y, int land, int top = 100)
{
    SupportPath path = pillar(x, y, top);
    const IntPoint at = path.points[1].pt;
    path.points = {{at, top + 10}, {at, top}, {at, land + 4}, {at, land}};
    path.bottomPart = true;
    path.onModel = true;
    return path;
}

struct MergeResult {
    std::vector<SupportPath> paths;
    std::vector<SupportPath> braces;
};

MergeResult merge(std::vector<SupportPath> paths, SupportParam p = mergeParam())
{
    static support::ModelSliceData cache = [] {
        support::ModelSliceData c;
        support_test::prepareCache(c, {{400, 400, 0, 400.5f, 400.5f, 20}}, mergeParam());
        return c;
    }();
    SupportCombination combination(&cache, p);
    MergeResult run;
    run.paths = std::move(paths);
    combination.combinateSupports(run.paths, run.braces, 25.0f, nullptr, nullptr, 0, 100);
    return run;
}

} // namespace

TEST(YMerging, ReachAndDescent)
{
    struct Case {
        double gap; // mm, both sides
        bool merges;
        int drop;
    } cases[] = {{1.5, true, 15}, {1.5001, false, 0}, {1.0, true, 10}, {1.05, true, 11}};
    for (const Case& c : cases) {
        const MergeResult run = merge({pillar(0, 0), pillar(-c.gap, 0), pillar(c.gap, 0)});
        ASSERT_EQ(run.braces.size(), c.merges ? 2u : 0u) << c.gap;
        if (!c.merges)
            continue;
        const int top = run.braces[0].points[0].z;
        EXPECT_EQ(top, 100 - 3); // tip end less min(2 × post, tip length) in layers
        for (const SupportPath& brace : run.braces) {
            EXPECT_EQ(brace.points[0].pt, IntPoint(0, 0));
            EXPECT_EQ(brace.points[1].z, top - c.drop) << c.gap;
            EXPECT_FALSE(brace.topTip || brace.bottomPart || brace.onModel);
        }
        // The merged pillar ends where its braces start.
        const auto& ended = run.paths[0].points;
        EXPECT_EQ(ended.back().z, top);
        EXPECT_FALSE(run.paths[0].bottomPart);
    }
    // Two paths: nothing at all.
    const MergeResult two = merge({pillar(0, 0), pillar(1, 0)});
    EXPECT_TRUE(two.braces.empty());
    EXPECT_EQ(two.paths[0].points.size(), 4u);
}

TEST(YMerging, BendAndSides)
{
    struct Case {
        double degrees;
        bool merges;
    } cases[] = {{0.0, true}, {24.9, true}, {25.0, true}, {26.0, false}};
    for (const Case& c : cases) {
        const double r = c.degrees * M_PI / 180.0;
        const MergeResult run = merge({pillar(0, 0), pillar(-1, 0), pillar(std::cos(r), std::sin(r))});
        EXPECT_EQ(run.braces.size(), c.merges ? 2u : 0u) << c.degrees;
    }
    // Neighbours on one side only.
    EXPECT_TRUE(merge({pillar(0, 0), pillar(-1, 0), pillar(-0.5, 0.2)}).braces.empty());

    // Equal totals: the balanced pair wins even when found second.
    const MergeResult run = merge({pillar(0, 0), pillar(-0.6, 0), pillar(1.4, 0), pillar(0, -1), pillar(0, 1)});
    ASSERT_GE(run.braces.size(), 2u);
    EXPECT_EQ(run.braces[0].points[1].pt, IntPoint(0, -10000));
    EXPECT_EQ(run.braces[1].points[1].pt, IntPoint(0, 10000));
}

TEST(YMerging, CascadeLevelsAndModels)
{
    SupportCombination combination(nullptr, mergeParam());
    combination.m_cosMaxAngle = std::cos(25.0f * M_PI / 180.0f);
    for (int level : {3, 4}) {
        for (bool onModel : {false, true}) {
            std::vector<SupportPath> paths{pillar(0, 0), pillar(-1, 0), pillar(1, 0)};
            support::CombinationNodes nodes;
            combination.convertCombinationNodes(nodes, paths, 0, 100);
            nodes[0]->level = onModel ? level - 2 : level;
            nodes[0]->onModel = onModel;
            for (auto& n : nodes)
                n->onModel = onModel;
            std::vector<support::CombinationPath> braces;
            combination.makeFullCombination(nodes, paths, braces, 0, 100);
            const bool starts = !braces.empty() && braces[0].from == nodes[0];
            EXPECT_EQ(starts, level == 3) << "level " << nodes[0]->level << " on model " << onModel;
            for (auto& n : nodes)
                n->candidates.clear();
        }
    }
    // A platform pillar never hands its load to pillars on the model.
    EXPECT_TRUE(merge({pillar(0, 0), modelPillar(-1, 0, 40), modelPillar(1, 0, 40)}).braces.empty());
}

// A short support standing on the model right below its contact has no
// post between its tip and its foot: braced, it was cut down below the face
// it stood on and ran through the part of the model there. It stays as it
// is, and the pillars beside it still merge among themselves.
TEST(YMerging, ShortSupportOnTheModelIsNeverBraced)
{
    const IntPoint at(0, 0);
    SupportPath shortOne;
    shortOne.points = {{at, 104}, {at, 102}, {at, 101}};
    shortOne.bottomPart = true;
    shortOne.onModel = true;
    const MergeResult run = merge({shortOne, pillar(-1, 0), pillar(1, 0), pillar(0, 1)});
    bool found = false;
    for (const SupportPath& path : run.paths)
        if (path.points.front().pt == at) {
            found = true;
            EXPECT_EQ(path.points.size(), 3u);
            EXPECT_EQ(path.points.back().z, 101);
            EXPECT_TRUE(path.onModel);
        }
    EXPECT_TRUE(found);
    for (const SupportPath& brace : run.braces)
        EXPECT_NE(brace.points.front().pt, at);
}

TEST(YMerging, ExteriorSupportDropsInternalPillars)
{
    SupportParam p = mergeParam();
    p.exteriorSupport = true;
    // A model pillar merging into two model pillars that stay: all internal.
    // A platform pillar further away stays, and the paths come back by
    // descending top.
    const MergeResult run = merge({modelPillar(0, 0, 40), modelPillar(-1, 0, 40, 90), modelPillar(1, 0, 40, 90), pillar(20, 0, 50),
                           pillar(30, 0, 70)},
                          p);
    EXPECT_TRUE(run.braces.empty());
    ASSERT_EQ(run.paths.size(), 2u);
    EXPECT_EQ(run.paths[0].points[1].pt.X, 300000);
    EXPECT_EQ(run.paths[1].points[1].pt.X, 200000);
}
