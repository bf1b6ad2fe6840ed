// The hole and label records the 3D view builds from the panels' settings.

#include "ViewParams.h"

#include <gtest/gtest.h>

using namespace viewParams;

TEST(ViewParams, HoleSizesFollowTheStoredShape)
{
    // Every shape's fields are filled at once with mostly different values, so a record that reads
    // another shape's field fails the comparison.
    CfgMakeHole cfg;
    cfg.cylinderDiameter = 2;
    cfg.cylinderLength = 4;
    cfg.cylinderHoleDirection = 1;
    cfg.cuboidXLength = 2.5;
    cfg.cuboidYLength = 3;
    cfg.cuboidZLength = 6;
    cfg.cuboidPenetrating = true;
    cfg.coneTopDiameter = 1;
    cfg.coneBottomDiameter = 1.5;
    cfg.coneLength = 5;
    cfg.coneHoleDirection = 3;
    // The three sizes are checked against topDiameter, bottomDiameter and length, which for shape
    // 1 carry the cuboid's X, Y and Z lengths. Direction stays 0 for the cuboid, and penetrating
    // stays false for the others although cuboidPenetrating is set.
    struct Case {
        int shape;
        float size1, size2, size3;
        int direction;
        bool penetrating;
    } cases[] = {
        {0, 2, 0.5f, 4, 1, false},
        {1, 2.5f, 3, 6, 0, true},
        {2, 1, 1.5f, 5, 3, false},
        {7, 0.5f, 0.5f, 0.5f, 0, false},  // unknown shape: the small default
    };
    for (const Case &c : cases) {
        cfg.holeShape = c.shape;
        const graph::HoleParam p = holeParam(cfg);
        // The shape number passes through unchanged, even the unknown 7.
        EXPECT_EQ(p.shape, c.shape);
        EXPECT_FLOAT_EQ(p.topDiameter, c.size1) << c.shape;
        EXPECT_FLOAT_EQ(p.bottomDiameter, c.size2) << c.shape;
        EXPECT_FLOAT_EQ(p.length, c.size3) << c.shape;
        EXPECT_EQ(p.direction, c.direction) << c.shape;
        EXPECT_EQ(p.isPenetrating, c.penetrating) << c.shape;
    }
}

TEST(ViewParams, EmbossedAndDebossedLabels)
{
    CfgFontModel cfg;
    cfg.content = "AB";
    cfg.fontHeight = 4;
    cfg.reliefHeight = 0.8f;
    cfg.reliefType = 0;
    graph::FontModelParam p = fontModelParam(cfg);
    EXPECT_EQ(p.text, "AB");
    EXPECT_FLOAT_EQ(p.fontHeight, 4);
    EXPECT_FALSE(p.isDebossed);
    EXPECT_FLOAT_EQ(p.embedDepth, 0.5f);
    // Embossed thickness is the relief plus the embedded part: 0.8 + 0.5 = 1.3.
    EXPECT_FLOAT_EQ(p.thickness, 1.3f);
    cfg.reliefType = 2;  // any non-zero type is debossed
    p = fontModelParam(cfg);
    EXPECT_TRUE(p.isDebossed);
    // Debossed, the relief height itself becomes the depth, and the thickness exceeds it by 0.1:
    // 0.8 + 0.1 = 0.9.
    EXPECT_FLOAT_EQ(p.embedDepth, 0.8f);
    EXPECT_FLOAT_EQ(p.thickness, 0.9f);
}
