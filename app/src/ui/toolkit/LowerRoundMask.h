#pragma once

#include <QBitmap>
#include <QSize>

// A widget mask for the size: square upper corners, lower corners rounded by
// radius px (a strip of squareRows rows at the top keeps the upper corners).
QBitmap lowerRoundMask(const QSize &size, int squareRows, int radius);
