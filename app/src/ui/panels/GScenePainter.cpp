/*
 * Paints the drag read-outs and the pick rectangle over the 3D view. A rectangle is begun, moved
 * and ended by the caller, and draw() shows it only between begin and end. Both kinds of content
 * are held as GL points, so their y is flipped at paint time.
 */
#include "GScenePainter.h"

#include "GraphMgr.h"
#include "ViewInputRules.h"

#include <QFontMetrics>
#include <QPainter>

void GScenePainter::draw(QPainter *painter, const QRectF &exposed)
{
    // The flip needs the height of the whole view, which the exposed area has because the view
    // uses full viewport updates.
    const double h = exposed.height();
    QVector<graph::TextInfo> texts;
    GraphMgr::instance()->getDragText(texts);
    if (texts.size() > 1)
        adjustText(texts, painter->fontMetrics());
    for (const graph::TextInfo &t : texts) {
        painter->setPen(QColor(int(t.color[0] * 255), int(t.color[1] * 255), int(t.color[2] * 255)));
        painter->drawText(QPointF(t.x, int(h - t.y)), t.text);
    }
    if (!m_drawingPickRect)
        return;
    painter->setPen(QColor(30, 144, 255, 128));
    painter->setBrush(QColor(30, 144, 255, 64));
    const QPointF b = m_pickRectBegin, e = m_pickRectEnd;
    // With h 600, b (10, 500) and e (110, 400) this draws at (10, 100), 100 wide and 100 high.
    painter->drawRect(QRectF(b.x(), h - b.y(), e.x() - b.x(), b.y() - e.y()));
}

void GScenePainter::beginDrawPickRect(const QPointF &p)
{
    m_pickRectBegin = m_pickRectEnd = p;
    m_drawingPickRect = true;
}

void GScenePainter::movePickRect(const QPointF &p)
{
    m_pickRectEnd = p;
}

bool GScenePainter::endDrawPickRect()
{
    m_drawingPickRect = false;
    return m_pickRectBegin != m_pickRectEnd;
}

void GScenePainter::adjustText(QVector<graph::TextInfo> &texts, const QFontMetrics &fm)
{
    // Spread by box; the texts follow their boxes in the same sorted order.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const graph::TextInfo &a, const graph::TextInfo &b) { return a.y < b.y; });
    QVector<viewInput::ReadOut> boxes;
    for (const graph::TextInfo &t : texts)
        boxes.push_back({t.y, fm.boundingRect(t.text)});
    viewInput::adjustReadOuts(boxes);
    for (int i = 0; i < texts.size(); ++i)
        texts[i].y = boxes[i].y;
}
