/*
 * Checks the print time estimates against fixed answers, from a table of layer counts, printers
 * and modes and from motor times passed in directly.
 */
#include <gtest/gtest.h>

#include "graph/TimeConsume.h"

using graph::TimeConsume;
using graph::TimeParam;

TEST(TimeConsume, KnownAnswers)
{
    // First row: 100 × 7.8 for the motor, 5 × 30 for the bottom layers and 95 × 2 for the rest
    // make 1120. Three layers are fewer than the five bottom ones, so just 3 × 30 is added.
    struct Case {
        int layers;
        int printer;
        int bottom;
        int ramp;
        float attach;
        float base;
        int mode;
        float expected;
    } cases[] = {
        {100, 3, 5, 0, 30.0f, 2.0f, 0, 1120.0f},
        {100, 3, 5, 4, 30.0f, 2.0f, 0, 1190.0f},
        {7, 3, 5, 4, 30.0f, 2.0f, 0, 229.6f},
        {3, 3, 5, 4, 30.0f, 2.0f, 0, 7.8f * 3 + 90.0f},
        {1, 1, 0, 0, 0.0f, 0.0f, 1, 3.4296198f},
        {1, 1, 0, 0, 0.0f, 0.0f, 0, 6.36084f},
        {1, 5, 0, 0, 0.0f, 0.0f, 0, 11.400001f},
        {1, 0, 0, 0, 0.0f, 0.0f, 0, 10.7f},
        {1, 8, 0, 0, 0.0f, 0.0f, 0, 10.7f},
        {1, -2, 0, 0, 0.0f, 0.0f, 0, 10.7f},
    };
    for (const auto& c : cases) {
        TimeParam p;
        p.attachLayer = c.bottom;
        p.buildinLayer = c.ramp;
        p.attachTime = c.attach;
        p.baseTime = c.base;
        p.printMode = c.mode;
        EXPECT_NEAR(TimeConsume::calcTimeConsume(c.layers, c.printer, p), c.expected, 1e-3f)
            << c.layers << " layers, printer " << c.printer;
    }
}

TEST(TimeConsume, FreeMotorTimeAndLayerMotorTime)
{
    TimeParam p;
    p.attachLayer = 5;
    p.buildinLayer = 4;
    p.attachTime = 30.0f;
    p.baseTime = 2.0f;
    // 3.0 + 4.8 is the 7.8 per layer of printer 3, hence the table's 1190.
    EXPECT_NEAR(TimeConsume::getTimeConsume(100, p, 3.0f, 4.8f), 1190.0f, 1e-3f);
    EXPECT_NEAR(TimeConsume::getLayerMotorTime(20.0f), 11.454325f, 1e-5f);
    EXPECT_NEAR(TimeConsume::getLayerMotorTime(0.0f), 12.652658f, 1e-4f);
}
