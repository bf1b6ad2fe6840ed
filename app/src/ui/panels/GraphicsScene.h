#pragma once

#include "GScenePainter.h"

#include "graph/DataCache.h"
#include "graph/FontModel.h"
#include "graph/HoleStructure.h"

#include <QGraphicsScene>

class QGraphicsSceneMouseEvent;
class SupportEditDlg;

// The scene of the 3D view: draws the 3D scene as its background and the 2D
// overlay in front, and turns mouse, wheel, key and focus events that no
// item took into operations of the scene façade, by render mode.
class GraphicsScene : public QGraphicsScene {
public:
    explicit GraphicsScene(QObject *parent = nullptr);

    // A viewport position as a GL point (origin at the bottom left).
    QPointF getGLPos(const QPointF &p) const;
    bool isDraggingModel() const { return m_draggingModel; }
    bool isDrawingPickRect() const { return m_painter.isDrawingPickRect(); }
    bool isDraggingCutPlane() const { return m_draggingCutPlane; }
    SupportEditDlg *supportEditDlg() { return m_supportEditDlg; }

    // What a support, hole or label placed in the view looks like, from the
    // current support profile and the panels' settings.
    static graph::SupportParam getSupportParam();
    static graph::HoleParam getMakeHoleParam();
    static graph::FontModelParam getFontModelParam();

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool doDrag(QGraphicsSceneMouseEvent *event);

    bool m_draggingModel = false;
    bool m_draggingCutPlane = false;
    bool m_pressHit = false;
    bool m_moved = false;
    GScenePainter m_painter;
    SupportEditDlg *m_supportEditDlg = nullptr;
};
