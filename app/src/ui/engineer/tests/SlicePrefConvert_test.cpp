// Conversions between the older dialog's values and the engine's INI
// configuration, with known answers.
#include "SlicePrefConvert.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/VirtualFile.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

using bvslicer::slicer_config_t;

// Passes values through the conversion chain in both directions: dialog fields to a SlicePrefDLP
// record by inputDataToPref, the record to the engine configuration by savePrefToCfg, and back by
// cfgToPref and prefToEditValues. Both configuration functions fill an object the caller supplies,
// so fields they do not own keep what was there. The layer count is the 0.2 raft thickness over
// the layer height, rounded: 0.2 / 0.075 is about 2.67 and gives 3.
TEST(SlicePrefConvert, AttachLayersFollowRaftThicknessAndLayerHeight)
{
    const struct {
        float layer;
        int attach;
    } cases[] = {{0.05f, 4}, {0.075f, 3}, {0.1f, 2}, {0.025f, 8}};
    for (const auto &c : cases) {
        SlicePrefDLP pref;
        pref.layerHeight = c.layer;
        slicer_config_t cfg;
        savePrefToCfg(cfg, pref);
        EXPECT_EQ(cfg.dlpBaseParam.attachLayerCnt, c.attach) << c.layer;
    }
}

TEST(SlicePrefConvert, RecordDefaultsGiveSolidLayersAndNoInfillOrRaft)
{
    SlicePrefDLP pref;
    slicer_config_t cfg;
    // These start as true so that the false values expected below can only come from the
    // conversion.
    cfg.raft.enable = true;
    cfg.raftName.enable = true;
    cfg.dieHole.minHoleArea = 7.0f; // not owned by the conversion
    savePrefToCfg(cfg, pref, 0.8f);
    EXPECT_EQ(cfg.infill.topSolidCnt, 40);
    EXPECT_EQ(cfg.infill.bottomSolidCnt, 40);
    EXPECT_FALSE(cfg.infill.enable);
    // The record's own shellThickness starts at 2, so this 1 is not a plain copy of it.
    EXPECT_FLOAT_EQ(cfg.infill.shellThickness, 1.0f);
    EXPECT_FLOAT_EQ(cfg.infill.infillThickness, 1.0f);
    EXPECT_FALSE(cfg.raft.enable);
    EXPECT_FALSE(cfg.raft.squareOutline);
    EXPECT_FALSE(cfg.raftName.enable);
    EXPECT_FLOAT_EQ(cfg.precision, 0.02f);
    EXPECT_FLOAT_EQ(cfg.supportSpace.tipTopHeight, 0.8f);
    EXPECT_FLOAT_EQ(cfg.dieHole.minHoleArea, 7.0f);

    pref.fillDensity = 0.5f;
    // Runs on the same configuration, where infill was just switched off, to show that the flag is
    // set in both directions.
    savePrefToCfg(cfg, pref);
    EXPECT_TRUE(cfg.infill.enable);
}

TEST(SlicePrefConvert, BottomGridHeightRoundTripsThroughLayerCount)
{
    SlicePrefDLP pref;
    pref.layerHeight = 0.05f;
    pref.baseInfillHeight = 1.0f;
    slicer_config_t cfg;
    savePrefToCfg(cfg, pref);
    // The height is kept as a number of layers, 1.0 / 0.05 = 20, and reading multiplies it by the
    // layer height again.
    EXPECT_EQ(cfg.bottomHoleInfill.layerCnt, 20);

    SlicePrefDLP back;
    back.raftMargin = 9.0f; // not written by the reading direction
    cfgToPref(cfg, back);
    EXPECT_NEAR(back.baseInfillHeight, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(back.layerHeight, 0.05f);
    EXPECT_FLOAT_EQ(back.raftMargin, 9.0f);
}

// The dialog's single value is halved into the inner and outer offsets and added up again on the
// way back: -0.1 becomes -0.05 twice. Any nonzero value, negative ones included, switches the
// compensation on.
TEST(SlicePrefConvert, OutlineCompensationSplitsIntoBothOffsets)
{
    SliceEditValues v = prefToEditValues(SlicePrefDLP());
    const struct {
        double outline;
        float each;
        bool enabled;
    } cases[] = {{0.02, 0.01f, true}, {0.0, 0.0f, false}, {-0.1, -0.05f, true}};
    for (const auto &c : cases) {
        v.outline = c.outline;
        const SlicePrefDLP pref = inputDataToPref(v, QStringLiteral("50um"));
        EXPECT_FLOAT_EQ(pref.innerOfs, c.each);
        EXPECT_FLOAT_EQ(pref.outerOfs, c.each);
        slicer_config_t cfg;
        savePrefToCfg(cfg, pref);
        EXPECT_EQ(cfg.dimension.enable, c.enabled) << c.outline;
        SlicePrefDLP back;
        cfgToPref(cfg, back);
        EXPECT_NEAR(prefToEditValues(back).outline, c.outline, 1e-6);
    }
}

TEST(SlicePrefConvert, FieldsDescribeTheRecordOfTheShownThickness)
{
    SliceEditValues v;
    v.normalExposure = 2.6;
    v.baseExposure = 20;
    v.gradientLayers = 2;
    v.xAdjust = 100.2;
    v.yAdjust = 99.5;
    v.bottomGrid = true;
    v.density = 60;
    v.lineWidth = 1.2;
    v.bottomThickness = 1.5;
    // The layer height comes from the number before "um", 50 / 1000 = 0.05, and the copy suffix
    // must not disturb it.
    for (const char *label : {"50um", "50um-2*"}) {
        const SlicePrefDLP p = inputDataToPref(v, QString::fromLatin1(label));
        EXPECT_FLOAT_EQ(p.layerHeight, 0.05f) << label;
        EXPECT_FLOAT_EQ(p.baseInfillDensity, 0.6f);
        // Despite its name, baseTime holds the normal exposure (2.6) and not the base exposure
        // (20).
        EXPECT_FLOAT_EQ(p.baseTime, 2.6f);
        EXPECT_TRUE(p.baseInfillEnable);
        // Fields the dialog does not show keep the record defaults.
        EXPECT_FLOAT_EQ(p.lightIntensity, 1.0f);
        EXPECT_FLOAT_EQ(p.raftThickness, 0.2f);
        EXPECT_FLOAT_EQ(p.shellThickness, 2.0f);
        EXPECT_NEAR(prefToEditValues(p).density, 60.0, 1e-4);
    }
    EXPECT_FLOAT_EQ(inputDataToPref(v, QStringLiteral("100um")).layerHeight, 0.1f);
}

TEST(SlicePrefConvert, SavedIniBeginsWithPrecisionLayerHeightAndRefMode)
{
    slicer_config_t cfg;
    savePrefToCfg(cfg, SlicePrefDLP());
    cfg.printMode = bvslicer::ref;
    std::vector<char> bytes;
    // The file writes into the vector it was given, which is why the text can be read from bytes
    // afterwards.
    bvslicer::MemFile mem(bytes);
    bvslicer::ConfigParser().save(&mem, cfg);
    const QStringList lines = QString::fromUtf8(bytes.data(), int(bytes.size())).split('\n');
    // An assertion and not an expectation, because the lines below index the list.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("precision = ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("layerHeight = ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("printMode = ref"));
}
