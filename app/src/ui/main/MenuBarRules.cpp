/*
 * Stateless arithmetic and choices for the menu bar. Only the sizes from menuBarSizes follow the
 * font level; the paddings and gaps in the other functions are fixed pixels.
 */
#include "MenuBarRules.h"

#include "Utils.h"

#include <algorithm>

MenuBarSizes menuBarSizes(int fontLevel)
{
    const float f = float(Utils::fontScaleFactor(fontLevel));
    MenuBarSizes s;
    s.menuButtonHeight = int(32 * f);
    s.icon = int(32 * f);
    s.selectorHeight = int(40 * f);
    s.modeWidth = int(80 * f);
    s.modeHeight = int(64 * f);
    s.barHeight = int(80 * f);
    s.selectorMinWidth = int(150 * f);
    return s;
}

int selectorWidth(int textWidth, int iconWidth, int minimumWidth)
{
    return std::max(textWidth + iconWidth + 35, minimumWidth);
}

int modeContainerX(int barWidth, int modesWidth, int selectorsWidth)
{
    // With a bar of 1200 and modes of 240, centring gives 600 - 132 = 468; selectors 300 wide
    // leave that, selectors 700 wide push it to 760.
    return std::max(barWidth / 2 - (modesWidth + 24) / 2, selectorsWidth + 60);
}

QPoint popupPosition(const QPoint& buttonGlobal, int buttonWidth, int buttonHeight, int popupWidth,
                     bool alignLeft)
{
    // Right-aligned, a popup wider than its button reaches out to the left: 500 + 150 - 200 = 450.
    const int x = alignLeft ? buttonGlobal.x() : buttonGlobal.x() + buttonWidth - popupWidth;
    return QPoint(x, buttonGlobal.y() + buttonHeight + 6);
}

MenuBtnLook menuBtnLook(bool enabled, bool checkedOrDown, bool hovered)
{
    if (!enabled)
        return MenuBtnLook::Disabled;
    if (checkedOrDown)
        return MenuBtnLook::Pressed;
    return hovered ? MenuBtnLook::Hovered : MenuBtnLook::Normal;
}

int uiModeOfButton(int buttonIndex)
{
    return buttonIndex >= 1 && buttonIndex <= 3 ? buttonIndex : 0;
}
