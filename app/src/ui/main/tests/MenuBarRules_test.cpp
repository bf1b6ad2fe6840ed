// The menu bar's geometry and looks without a widget.

#include "MenuBarRules.h"

#include <gtest/gtest.h>

TEST(MenuBarRules, SizesOfTheFontLevels)
{
    struct Row {
        int level, icon, selector, modeW, modeH, bar, minWidth;
    };
    const Row rows[] = {
        {0, 24, 30, 60, 48, 60, 112},
        {1, 32, 40, 80, 64, 80, 150},
        {2, 41, 52, 104, 83, 104, 195},   // truncated, not rounded: 41.6 and 83.2
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        const MenuBarSizes s = menuBarSizes(r.level);
        EXPECT_EQ(s.icon, r.icon);
        EXPECT_EQ(s.selectorHeight, r.selector);
        EXPECT_EQ(s.modeWidth, r.modeW);
        EXPECT_EQ(s.modeHeight, r.modeH);
        EXPECT_EQ(s.barHeight, r.bar);
        EXPECT_EQ(s.selectorMinWidth, r.minWidth);
        EXPECT_EQ(s.menuButtonHeight, r.icon);
    }
}

TEST(MenuBarRules, SelectorWidthNeverBelowTheLevelMinimum)
{
    EXPECT_EQ(selectorWidth(40, 24, 112), 112);
    EXPECT_EQ(selectorWidth(60, 32, 150), 150);
    EXPECT_EQ(selectorWidth(140, 32, 150), 207);   // a long printer name widens it
    EXPECT_EQ(selectorWidth(0, 41, 195), 195);
}

TEST(MenuBarRules, ModeButtonsCentredUnlessOverTheSelectors)
{
    // Wide bar: centred, the 24 px of spacing counted in.
    EXPECT_EQ(modeContainerX(1920, 320, 600), 1920 / 2 - 344 / 2);
    // Narrow bar: 60 px right of the selectors.
    EXPECT_EQ(modeContainerX(1000, 320, 600), 660);
    // Integer halves truncate toward zero.
    EXPECT_EQ(modeContainerX(1001, 321, 0), 500 - 172);
}

TEST(MenuBarRules, PopupStandsSixPixelsUnderItsButton)
{
    EXPECT_EQ(popupPosition(QPoint(100, 50), 150, 40, 300, true), QPoint(100, 96));
    // Right edges meet: the demo-part library opens leftwards.
    EXPECT_EQ(popupPosition(QPoint(1700, 50), 150, 40, 900, false), QPoint(950, 96));
}

TEST(MenuBarRules, ButtonLookFirstMatchWins)
{
    struct Row {
        bool enabled, down, hovered;
        MenuBtnLook look;
    };
    const Row rows[] = {
        {false, true, true, MenuBtnLook::Disabled},
        {true, true, true, MenuBtnLook::Pressed},
        {true, false, true, MenuBtnLook::Hovered},
        {true, false, false, MenuBtnLook::Normal},
    };
    for (const Row& r : rows)
        EXPECT_EQ(menuBtnLook(r.enabled, r.down, r.hovered), r.look);
    EXPECT_EQ(uiModeOfButton(0), 0);
    EXPECT_EQ(uiModeOfButton(2), 2);
    EXPECT_EQ(uiModeOfButton(3), 3);
    EXPECT_EQ(uiModeOfButton(7), 0);
}
