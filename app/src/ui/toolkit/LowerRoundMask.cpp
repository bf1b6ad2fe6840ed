/*
 * Paints a one-bit mask as a rounded rectangle plus a top strip, which fills the upper corners
 * only if squareRows is at least radius.
 */
#include "LowerRoundMask.h"

#include <QPainter>

QBitmap lowerRoundMask(const QSize &size, int squareRows, int radius)
{
    QBitmap mask(size);
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRect(0, 0, size.width(), squareRows);
    painter.drawRoundedRect(QRect(QPoint(0, 0), size), radius, radius, Qt::AbsoluteSize);
    return mask;
}
