#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Screen facts the engineer dialog sizes and places itself by; injectable so
// the rules can be checked for any screen.
struct DlgScreen {
    QSize screen;      // primary screen
    QRect available;   // available desktop area
};

// Content size of the engineer dialog (without its shadow margin) for a
// font-size level: 1326 x 932 at the middle level, scaled by the level; a
// width or height that would not fit the screen becomes the available width
// minus 60 or the available height.
QSize engineerDlgSize(int fontLevel, bool chineseUi, const DlgScreen &screen);

// Top-left corner of content of that size centred on the available area; an
// edge that does not fit is pinned to the available area's left or top edge.
QPoint engineerDlgPos(const QSize &content, const QRect &available);
