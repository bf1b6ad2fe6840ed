#pragma once

#include <QPoint>

// Geometry and looks of the menu bar that need no widget: the sizes of a
// font-size level, the selector widths, where the floating mode buttons and
// the selector popups stand, and which look a menu button shows.

// Sizes of one font-size level, each the product of the level's scale
// factor and the size at the middle level, truncated to whole pixels.
struct MenuBarSizes {
    int menuButtonHeight = 0;   // File, Settings, Help
    int icon = 0;               // square icons of the selector and mode buttons
    int selectorHeight = 0;
    int modeWidth = 0;
    int modeHeight = 0;
    int barHeight = 0;
    int selectorMinWidth = 0;
};

MenuBarSizes menuBarSizes(int fontLevel);

// A selector is as wide as its widest label (the default text, or the
// printer's name on the device button) plus its icon and padding, and never
// narrower than the level's minimum.
int selectorWidth(int textWidth, int iconWidth, int minimumWidth);

// Left edge of the mode buttons: centred on the bar unless that would put
// them over the selectors, then 60 px right of the selectors.
int modeContainerX(int barWidth, int modesWidth, int selectorsWidth);

// Top-left corner (global) of a selector's popup: 6 px under the button,
// its left edge on the button's left edge, or its right edge on the
// button's right edge.
QPoint popupPosition(const QPoint& buttonGlobal, int buttonWidth, int buttonHeight, int popupWidth,
                     bool alignLeft);

// What a menu button shows, first match wins.
enum class MenuBtnLook { Disabled, Pressed, Hovered, Normal };
MenuBtnLook menuBtnLook(bool enabled, bool checkedOrDown, bool hovered);

// The user-interface mode of a mode button: 1 edit, 2 support, 3 slice and
// 0 (layout) for anything else.
int uiModeOfButton(int buttonIndex);
