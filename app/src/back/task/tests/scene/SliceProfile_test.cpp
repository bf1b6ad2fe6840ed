// The slicing configuration built from the thickness record of the chosen
// material and layer thickness.

#include "ConfigMgr.h"
#include "SceneSettings.h"
#include "support/TaskTestEnv.h"

#include "bvcommon/ConfigParser.h"

#include <gtest/gtest.h>

namespace {

constexpr int kMachine = 21;

// Puts two records under the machine and material 0, with solution 1 selecting the second. The
// first differs in layer height, so a lookup that took the wrong record would show 0.025 instead
// of 0.05.
class SliceProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        taskTestSetup();
        CfgSlice& cfg = ConfigMgr::slice(kMachine);
        cfg.material = 0;
        cfg.solution = 1;
        // Zero means no custom height, which leaves the choice of record to the solution index.
        // The second test overrides it, and this line resets it for the next one.
        cfg.customHeight = 0;
        cfg.printSpeedMode = 3;
        SlicePrefDLP thin;
        thin.layerHeight = 0.025f;
        SlicePrefDLP chosen;
        chosen.layerHeight = 0.05f;
        chosen.shellThickness = 1.0f;
        chosen.fillDensity = 0.3f;
        chosen.fillThickness = 0.8f;
        chosen.innerOfs = 0.2f;
        chosen.outerOfs = 0.0f;
        chosen.raftThickness = 0.2f;
        chosen.raftMargin = 1.5f;
        chosen.supportSpace = 0.4f;
        chosen.baseInfillEnable = true;
        chosen.baseInfillHeight = 1.0f;
        chosen.xAdjust = 101.0f;
        chosen.gradualTimeLayer = 6.0f;
        ConfigMgr::solutionDLP(kMachine, 0) = {thin, chosen};
    }
    // The records live in ConfigMgr rather than in the fixture, so they would otherwise stay
    // behind for later tests.
    void TearDown() override { ConfigMgr::solutionDLP(kMachine, 0).clear(); }
};

TEST_F(SliceProfileTest, TheMatchingRecordFillsTheConfiguration)
{
    bvslicer::slicer_config_t c;
    // Switched on beforehand so that the false expected below can only come from the call.
    c.raft.enable = true;
    sceneSettings::applySliceProfile(kMachine, c, 0.7f);
    EXPECT_FLOAT_EQ(c.layerHeight, 0.05f);
    EXPECT_FLOAT_EQ(c.precision, 0.02f);
    EXPECT_TRUE(c.dimension.enable);
    // Half of the record's innerOfs: 0.2 becomes 0.1.
    EXPECT_FLOAT_EQ(c.dimension.innerOfs, 0.1f);
    EXPECT_EQ(c.infill.topSolidCnt, 20);
    EXPECT_EQ(c.infill.bottomSolidCnt, 20);
    EXPECT_TRUE(c.infill.enable);
    EXPECT_FLOAT_EQ(c.infill.shellThickness, 0.8f);
    // The 0.025 is half a layer, so dropping the fraction rounds to the nearest count: 4.5 gives
    // 4, and 20.5 below gives 20.
    EXPECT_EQ(c.dlpBaseParam.attachLayerCnt, 4);            // (0.025 + 0.2) / 0.05
    EXPECT_EQ(c.dlpBaseParam.gradualTimeLayerCnt, 6);
    EXPECT_EQ(c.bottomHoleInfill.layerCnt, 20);             // (0.025 + 1.0) / 0.05
    EXPECT_TRUE(c.bottomHoleInfill.enable);
    // Comes from the third argument, not from the record's supportSpace of 0.4.
    EXPECT_FLOAT_EQ(c.supportSpace.tipTopHeight, 0.7f);
    EXPECT_FLOAT_EQ(c.poly2img.adjustX, 101.0f);
    EXPECT_FALSE(c.raft.enable);
    EXPECT_FALSE(c.raftName.enable);
    EXPECT_EQ(c.dlpBaseParam.printMode, 3);
}

TEST_F(SliceProfileTest, AFullDensityLeavesInfillOffAndNoMatchSetsOnlyTheCommonKeys)
{
    ConfigMgr::solutionDLP(kMachine, 0)[1].fillDensity = 1.0f;
    bvslicer::slicer_config_t c;
    sceneSettings::applySliceProfile(kMachine, c, 0.0f);
    EXPECT_FALSE(c.infill.enable);

    ConfigMgr::slice(kMachine).customHeight = 0.1;   // no record of 0.1 mm
    bvslicer::slicer_config_t d;
    // An untouched configuration serves as the reference, so the test needs no copy of the default
    // values.
    const bvslicer::slicer_config_t defaults;
    // Set against the expected result, to show that the call clears it even when no record
    // matches.
    d.raft.squareOutline = true;
    sceneSettings::applySliceProfile(kMachine, d, 0.0f);
    EXPECT_FLOAT_EQ(d.layerHeight, 0.1f);
    EXPECT_FLOAT_EQ(d.precision, defaults.precision);
    EXPECT_EQ(d.infill.topSolidCnt, defaults.infill.topSolidCnt);
    EXPECT_FALSE(d.raft.squareOutline);
    EXPECT_EQ(d.dlpBaseParam.printMode, 3);
}

}  // namespace
