#include "SketchMap.h"

#include "EngineerTexts.h"
#include "TextMgr.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

using namespace EngineerText;

QPixmap drawSketchMap()
{
    const int width = 700;
    const int height = 144;
    QPixmap pix(width, height);
    pix.fill(Qt::white);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);

    // Phase boundaries along the time axis (px) and the platform height
    // (px from the top) at each boundary.
    const double left = 10, base = 96, top = 20, layer = 88;
    const double x[] = {left, 90, 170, 230, 310, 370, 450, 530, 610, 690};
    const double z[] = {base, base, 64, top, top, 56, layer, layer, layer, layer};
    const TextId phases[] = {kWaitBeforeLift, kFirstLift,    kSecondLift,       kWaitAfterLift,
                             kFirstDescent,   kSecondDescent, kWaitAfterDescent, kProjection};

    // Axes.
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    p.drawLine(QPointF(left, 8), QPointF(left, base + 16));
    p.drawLine(QPointF(left, base + 16), QPointF(width - 6, base + 16));

    // Phase separators and names.
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (int i = 0; i < 8; ++i) {
        p.setPen(QPen(QColor(0xE1, 0xE1, 0xE1), 1, Qt::DashLine));
        p.drawLine(QPointF(x[i + 1], 8), QPointF(x[i + 1], base + 16));
        p.setPen(QColor(0x46, 0x46, 0x46));
        p.drawText(QRectF(x[i], base + 18, x[i + 1] - x[i], 28), Qt::AlignCenter | Qt::TextWordWrap,
                   TextMgr::text(phases[i]));
    }

    // Platform height over time.
    QPolygonF curve;
    for (int i = 0; i < 10; ++i)
        curve << QPointF(x[i], z[i]);
    p.setPen(QPen(QColor(0x36, 0x64, 0xae), 2));
    p.drawPolyline(curve);

    // Projection: the exposure at the new layer.
    p.fillRect(QRectF(x[8] + 2, layer - 6, x[9] - x[8] - 4, 5), QColor(0x00, 0xa3, 0xec));

    // Layer thickness: the distance between the start and the end height.
    p.setPen(QPen(QColor(0xd0, 0x40, 0x40), 1));
    p.drawLine(QPointF(x[7], base), QPointF(x[9], base));
    p.drawText(QRectF(x[6], layer - 24, x[8] - x[6], 16), Qt::AlignCenter, TextMgr::text(kLayerThickness));
    p.drawLine(QPointF(x[7] + 40, layer), QPointF(x[7] + 40, base));
    // Lift height: the highest point above the start.
    p.drawLine(QPointF(x[3] + 30, top), QPointF(x[3] + 30, base));
    return pix;
}
