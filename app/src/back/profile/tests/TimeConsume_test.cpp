/*
 * Checks the computed print times against values worked out by hand. The helpers build sections
 * whose layers take a round number of seconds, and the tests vary the print height, the kind of
 * section and the motions. Heights are turned into layers section by section, in the order of the
 * profile.
 */
#include "TimeConsume.h"

#include <gtest/gtest.h>

using namespace bvslicer;

namespace {

bvslicer::ref_dlp_motion_t motion(double dist, double speed)
{
    ref_dlp_motion_t m;
    m.dist = dist;
    m.speed = speed;
    return m;
}

// dlp section: base time 2 s, every motion 5 mm at 5 mm/s -> 2 + 2*1 + 1 + 1 = 6 s a layer.
std::shared_ptr<ref_section_t> dlp(int first, int last, double layerHeight = 0.05, double base = 2)
{
    auto s = std::make_shared<ref_dlp_section_t>();
    s->general.firstLayer = first;
    s->general.lastLayer = last;
    s->general.layerHeight = layerHeight;
    s->projector.baseTime = base;
    s->slowLift = s->fastLift = s->fastDrop = motion(5, 5);
    // This motion would take 100 s, so counting it would change every expected time clearly.
    s->slowDrop = motion(100, 1);  // not counted
    return s;
}

ref_config_t profile(std::initializer_list<std::shared_ptr<ref_section_t>> sections)
{
    ref_config_t ref;
    ref.sections = sections;
    return ref;
}

} // namespace

TEST(PrintTime, KnownAnswers)
{
    TimeConsume t;
    // Ten layers of 0.05 mm make 0.5 mm, and at 6 s each they take 60 s.
    const ref_config_t one = profile({dlp(1, 10)});
    struct Case {
        double height;
        uint64_t seconds;
    } cases[] = {
        {0, 0},
        {0.5, 60},
        {0.22, 24},   // 4.4 layers -> 4
        {0.23, 30},   // 4.6 layers -> 5
        {5.0, 60},    // taller than the profile: all of it
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.getPrintTime(one, c.height), c.seconds) << c.height;

    // Bottom section then normal section: 10 + 10 layers of 1 mm.
    auto normal = dlp(11, 1000, 0.05, 1);
    // The null section is skipped. A height of 1.0 mm needs 20 layers: 10 at 6 s and, with base
    // time 1, 10 at 5 s, together 110 s.
    const ref_config_t two = profile({dlp(1, 10), nullptr, normal});
    EXPECT_EQ(t.getPrintTime(two, 1.0), 60u + 10u * 5u);
}

TEST(PrintTime, ModesAndMotions)
{
    TimeConsume t;
    // The sign of the distance does not matter: 5 mm at 2 mm/s is 2.5 s. A speed of 0 gives 0
    // instead of a division by zero.
    EXPECT_EQ(t.getPrTime(motion(-5, 2)), 2.5);
    EXPECT_EQ(t.getPrTime(motion(5, 0)), 0.0);

    auto fast = std::make_shared<ref_fast_dlp_section_t>();
    fast->general = {refFastDlp, 1, 4, 0.1};
    fast->projector.baseTime = 1;
    fast->projector.releaseTime = 0.5;
    fast->projector.breatheTime = 0.25;
    fast->projector.settleTime = 0.25;
    fast->slowLift = motion(3, 1);
    // Each layer is exposed for 1 + 0.5 + 0.25 + 0.25 = 2 s, and its lift takes 3 s; four layers
    // give 8 s and 12 s.
    EXPECT_EQ(t.getSectionExposeTime(fast, 4), 8.0);
    EXPECT_EQ(t.getSectionMotorMoveTime(fast, 4), 12.0);

    // A clip section takes no time but its layers count towards the height.
    auto clip = std::make_shared<ref_clip_section_t>();
    clip->general = {refClip, 1, 10, 0.05};
    clip->projector.baseTime = 50;
    const ref_config_t ref = profile({clip, dlp(11, 20)});
    EXPECT_EQ(t.getPrintTime(ref, 0.5), 0u);
    // The clip section uses up 0.5 mm, and the remaining 0.1 mm is two layers of 6 s.
    EXPECT_EQ(t.getPrintTime(ref, 0.6), 12u);

    // The height is already covered when the section is reached, so it adds no time and leaves
    // covered as it was.
    double covered = 0.3;
    EXPECT_EQ(t.getSectionTime(dlp(1, 10), 0.3, covered), 0.0);
    EXPECT_EQ(covered, 0.3);
}
