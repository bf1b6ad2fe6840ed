// Rules of the support panel and the support edit dialog: raft buttons,
// profile list order and lookup, the dialog's filling from the picked
// supports' common values and the record OK sends back.

#include "SupportRules.h"

#include <gtest/gtest.h>

using namespace supportRules;

TEST(SupportRules, RaftButtonsAndStoredShapes)
{
    // Shapes 1 and 2 show their own button; anything else shows "Close",
    // and "Close" stores 0.
    const int shapes[] = {1, 2, 0, 3, -1, 99};
    const int buttons[] = {0, 1, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(raftButtonForShape(shapes[i]), buttons[i]) << shapes[i];
    EXPECT_EQ(raftShapeForButton(0), 1);
    EXPECT_EQ(raftShapeForButton(1), 2);
    EXPECT_EQ(raftShapeForButton(2), 0);
}

TEST(SupportRules, ProfileListPutsUserProfilesFirstAndFindsExactMatches)
{
    const QVector<ProfileItem> items = profileItems({"zeta", "abc"}, {{3, "Normal"}, {1, "Light"}},
                                                    [](const QString &s) { return s.toUpper(); });
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].text, "abc *");
    EXPECT_EQ(items[1].text, "zeta *");
    EXPECT_EQ(items[2].id, 3);  // built-ins keep catalogue order
    EXPECT_EQ(items[3].name, "Light");
    EXPECT_EQ(items[3].text, "LIGHT");  // built-ins show translated names
    EXPECT_EQ(findProfile(items, -1, "zeta"), 1);
    EXPECT_EQ(findProfile(items, 1, "Light"), 3);
    EXPECT_EQ(findProfile(items, 3, "normal"), -1);  // case-sensitive
    EXPECT_EQ(findProfile(items, -1, "Light"), -1);  // id and name together
}

TEST(SupportRules, EditDialogMarksDifferingFieldsByPickKind)
{
    SupportPref fallback;
    fallback.tipSize = 0.5;
    fallback.postSize = 0.8;
    StructureParam common;
    common.tipType = 0;
    common.postDiameter = -1;
    common.tipDiameter = 0.75f;
    common.tipAngle = 30;
    common.tipBallDiameter = 0.5f;
    common.baseDiameter = -1;
    common.baseHeight = 1;

    // Supports with tips and bases on the platform: post and base differ.
    EditDlgFill fill = editDlgFill(common, AnyPicked | TipOrRaisedBase | BaseOnPlatform, fallback);
    EXPECT_TRUE(fill.fields[PostSize].marked);
    EXPECT_DOUBLE_EQ(fill.fields[PostSize].value, 0.8);
    EXPECT_TRUE(fill.fields[BaseSize].marked);
    EXPECT_DOUBLE_EQ(fill.fields[BaseSize].value, fallback.baseSize);
    EXPECT_FALSE(fill.fields[TipSize].marked);
    EXPECT_DOUBLE_EQ(fill.fields[TipSize].value, 0.75);
    EXPECT_EQ(fill.ballState, 1);  // kind 0: partly ticked
    EXPECT_TRUE(fill.othersEnabled);

    // Connectors only: only the pillar stays enabled, and only the pillar
    // carries the marker.
    fill = editDlgFill(common, AnyPicked, fallback);
    EXPECT_FALSE(fill.othersEnabled);
    EXPECT_TRUE(fill.fields[PostSize].marked);
    EXPECT_FALSE(fill.fields[BaseSize].marked);

    common.tipType = 1;
    EXPECT_EQ(editDlgFill(common, AnyPicked | TipOrRaisedBase, fallback).ballState, 2);
    common.tipType = 2;
    EXPECT_EQ(editDlgFill(common, AnyPicked | TipOrRaisedBase, fallback).ballState, 0);
}

TEST(SupportRules, EditDialogResultKeepsMarkedFields)
{
    const double values[EditFieldCount] = {0.75, 30, 1.2, 2, 1.5, 0.5};
    bool marked[EditFieldCount] = {false, false, true, true, false, false};
    StructureParam p = editDlgResult(values, marked, 1);
    EXPECT_EQ(p.tipType, 0);
    EXPECT_FLOAT_EQ(p.postDiameter, -1);
    EXPECT_FLOAT_EQ(p.baseDiameter, -1);
    EXPECT_FLOAT_EQ(p.tipDiameter, 0.75f);
    EXPECT_FLOAT_EQ(p.baseHeight, 1.5f);
    EXPECT_EQ(editDlgResult(values, marked, 2).tipType, 1);
    EXPECT_EQ(editDlgResult(values, marked, 0).tipType, 2);
    EXPECT_EQ(editDlgMinWidth(0), 320);
    EXPECT_EQ(editDlgMinWidth(1), 480);
    EXPECT_EQ(editDlgMinWidth(2), 640);
}
