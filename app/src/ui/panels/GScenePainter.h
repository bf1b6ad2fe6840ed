#pragma once

#include <QPointF>
#include <QVector>

class QFontMetrics;
class QPainter;
class QRectF;
namespace graph {
struct TextInfo;
}

// The 2D overlay of the 3D view: the drag read-outs and the rubber band of
// a rectangle pick. Corners are GL points (origin at the bottom left).
class GScenePainter {
public:
    void draw(QPainter *painter, const QRectF &exposed);
    void beginDrawPickRect(const QPointF &p);
    void movePickRect(const QPointF &p);
    // True when the rectangle has extent (its corners differ).
    bool endDrawPickRect();
    bool isDrawingPickRect() const { return m_drawingPickRect; }
    QPointF pickRectBegin() const { return m_pickRectBegin; }
    QPointF pickRectEnd() const { return m_pickRectEnd; }
    void adjustText(QVector<graph::TextInfo> &texts, const QFontMetrics &fm);

private:
    QPointF m_pickRectBegin;
    QPointF m_pickRectEnd;
    bool m_drawingPickRect = false;
};
