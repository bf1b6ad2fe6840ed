#include "CfgRecords.h"
#include "EditRules.h"

#include <gtest/gtest.h>

TEST(HoleRules, EachShapeReadsAndWritesItsOwnKeys)
{
    CfgMakeHole cfg;
    // Every field of every shape gets a distinct value, then is read back.
    for (int shape = 0; shape < 3; ++shape) {
        EXPECT_TRUE(storeHoleValue(cfg, shape, HoleField::First, 1.5 + shape));
        EXPECT_TRUE(storeHoleValue(cfg, shape, HoleField::Length, 10 + shape));
        EXPECT_TRUE(storeHoleValue(cfg, shape, HoleField::Direction, 2 + shape));
        EXPECT_TRUE(storeHoleValue(cfg, shape, HoleField::Penetrating, shape != 1));
        EXPECT_EQ(storeHoleValue(cfg, shape, HoleField::Second, 5.5 + shape), shape != HoleCylinder) << shape;
    }
    EXPECT_DOUBLE_EQ(cfg.cylinderDiameter, 1.5);
    EXPECT_DOUBLE_EQ(cfg.cuboidXLength, 2.5);
    EXPECT_DOUBLE_EQ(cfg.coneTopDiameter, 3.5);
    EXPECT_DOUBLE_EQ(cfg.cuboidYLength, 6.5);
    EXPECT_DOUBLE_EQ(cfg.coneBottomDiameter, 7.5);
    EXPECT_DOUBLE_EQ(cfg.cylinderLength, 10);
    EXPECT_DOUBLE_EQ(cfg.cuboidZLength, 11);
    EXPECT_DOUBLE_EQ(cfg.coneLength, 12);
    EXPECT_EQ(cfg.cylinderHoleDirection, 2);
    EXPECT_EQ(cfg.cuboidHoleDirection, 3);
    EXPECT_EQ(cfg.coneHoleDirection, 4);
    EXPECT_TRUE(cfg.cylinderPenetrating);
    EXPECT_FALSE(cfg.cuboidPenetrating);
    EXPECT_TRUE(cfg.conePenetrating);

    const HoleValues cube = holeValues(cfg, HoleCuboid);
    EXPECT_DOUBLE_EQ(cube.first, 2.5);
    EXPECT_DOUBLE_EQ(cube.second, 6.5);
    EXPECT_DOUBLE_EQ(cube.length, 11);
    EXPECT_EQ(cube.direction, 3);
    const HoleValues cyl = holeValues(cfg, HoleCylinder);
    EXPECT_DOUBLE_EQ(cyl.second, 0);

    // A shape outside the three changes nothing.
    const CfgMakeHole before = cfg;
    EXPECT_FALSE(storeHoleValue(cfg, 3, HoleField::First, 9));
    EXPECT_FALSE(storeHoleValue(cfg, -1, HoleField::Length, 9));
    EXPECT_DOUBLE_EQ(cfg.cylinderDiameter, before.cylinderDiameter);
    EXPECT_DOUBLE_EQ(cfg.cylinderLength, before.cylinderLength);
}

TEST(HoleRules, StoredValuesOutsideTheirRangeFallBack)
{
    const struct { int stored, shape, mark; } cases[] = {
        {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 0, 0}, {-1, 0, 0}, {99, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(validHoleShape(c.stored), c.shape) << c.stored;
        EXPECT_EQ(validMarkMethod(c.stored), c.mark) << c.stored;
    }
    // Labels: cylinder texts for anything but cuboid and cone.
    EXPECT_EQ(holeLabelTexts(HoleCuboid), (std::array<TextId, 3>{224, 226, 225}));
    EXPECT_EQ(holeLabelTexts(HoleCone), (std::array<TextId, 3>{228, 223, 229}));
    EXPECT_EQ(holeLabelTexts(-1), holeLabelTexts(HoleCylinder));
    EXPECT_EQ(holeLabelTexts(7), (std::array<TextId, 3>{227, 223, 229}));
}

TEST(LabelRules, AnyNonZeroReliefIsDebossed)
{
    EXPECT_EQ(reliefIndex(0), 0);
    EXPECT_EQ(reliefIndex(1), 1);
    EXPECT_EQ(reliefIndex(2), 1);
    EXPECT_EQ(reliefIndex(-3), 1);
}

TEST(CutRules, SmallStepsDoNothing)
{
    const struct { double box, plane, move; } moves[] = {
        {5.0, 0.0, 5.0}, {0.001, 0.0, 0.0}, {10.0, 10.0005, 0.0}, {-2.0, 1.0, -3.0}, {0.0011, 0.0, 0.0011}};
    for (const auto& m : moves)
        EXPECT_NEAR(cutMoveStep(m.box, m.plane), m.move, 1e-9) << m.box << " " << m.plane;
    const struct { double box, applied, turn; } turns[] = {
        {30, 0, 30}, {0.01, 0, 0}, {45.005, 45, 0}, {-10, 20, -30}, {0.02, 0, 0.02}};
    for (const auto& t : turns)
        EXPECT_NEAR(cutTurnStep(t.box, t.applied), t.turn, 1e-5) << t.box << " " << t.applied;
}

TEST(CutRules, EveryConditionBlocksTheCutAndBase)
{
    CutInputs ok;
    ok.editMode = 4;
    ok.picked = 1;
    ok.models = 2;
    EXPECT_TRUE(cutAllowed(ok));
    EXPECT_TRUE(baseAllowed(ok));
    struct Case { const char* name; void (*spoil)(CutInputs&); bool baseToo; };
    const Case cases[] = {
        {"supports", [](CutInputs& c) { c.pickedSupports = 1; }, true},
        {"no plane", [](CutInputs& c) { c.editMode = 5; }, false},
        {"no pick", [](CutInputs& c) { c.picked = 0; }, true},
        {"no models", [](CutInputs& c) { c.models = 0; }, true},
        {"busy", [](CutInputs& c) { c.busy = true; }, true},
        {"holes", [](CutInputs& c) { c.pickedHoles = 2; }, true},
        {"slc", [](CutInputs& c) { c.pickedSlc = 1; }, true},
    };
    for (const Case& c : cases) {
        CutInputs in = ok;
        c.spoil(in);
        EXPECT_FALSE(cutAllowed(in)) << c.name;
        EXPECT_EQ(baseAllowed(in), !c.baseToo) << c.name;
    }
}

TEST(DentalRules, PanelHeightFollowsTheFontLevel)
{
    EXPECT_EQ(dentalPanelHeight(0), 172);
    EXPECT_EQ(dentalPanelHeight(1), 204);
    EXPECT_EQ(dentalPanelHeight(2), 242);
}

TEST(EditRules, ACutThatLeftEveryGivenModelMissedThem)
{
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(cutMissedModels({&a}, {&a, &b}));
    EXPECT_TRUE(cutMissedModels({&a, &b}, {&b, &a}));
    EXPECT_FALSE(cutMissedModels({&a}, {&b, &c})) << "the model was replaced by its parts";
    EXPECT_FALSE(cutMissedModels({&a, &b}, {&a, &c})) << "one of two was cut";
    EXPECT_FALSE(cutMissedModels({}, {&a})) << "nothing was given";
}
