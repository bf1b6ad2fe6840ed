// Layer steps of the range slider: rounding up to whole 0.1 mm steps and the
// clipping height of a slider position.

#include "LayerRange.h"

#include <gtest/gtest.h>

TEST(LayerRange, StepCountRoundsUpAndNeverGoesNegative)
{
    struct Case {
        float top;
        int steps;
    } cases[] = {
        {0.0f, 0}, {-3.0f, 0}, {12.34f, 124}, {0.05f, 1}, {0.1f, 1}, {10.0f, 100}, {10.01f, 101},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layerRange::stepCount(c.top, 0.1f), c.steps) << "top " << c.top;
}

TEST(LayerRange, ClipHeightFollowsThePositionUpToTheTop)
{
    // Position 0 clips just below the platform so nothing is drawn.
    EXPECT_FLOAT_EQ(layerRange::clipHeight(0, 12.34f, 0.1f), -0.05f);
    EXPECT_FLOAT_EQ(layerRange::clipHeight(50, 12.34f, 0.1f), 5.0f);
    // The last step ends at the model's top, not above it.
    EXPECT_FLOAT_EQ(layerRange::clipHeight(124, 12.34f, 0.1f), 12.34f);
    // An empty scene (top 0) still hides everything at 0.
    EXPECT_LT(layerRange::clipHeight(0, 0.0f, 0.1f), 0.0f);
}
