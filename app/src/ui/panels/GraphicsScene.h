#pragma once

#include "GScenePainter.h"
#include "ViewFrameCache.h"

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
    Q_OBJECT
public:
    explicit GraphicsScene(QObject *parent = nullptr);
    ~GraphicsScene() override;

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
    // How often the 3D scene was drawn (repaints that showed the kept
    // picture do not count).
    int sceneDraws() const { return m_sceneDraws; }
    // Why the last click while placing holes or labels placed nothing;
    // empty when it placed something.
    QString placementNote() const { return m_placementNote; }

public slots:
    // The kept 3D picture may no longer be what the scene looks like.
    void markFrameStale() { m_frame.markStale(); }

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
    // Shows the note of a placement click beside the cursor (-1: none).
    void showPlacementNote(const QPoint &screenPos, int textId);

    bool m_draggingModel = false;
    bool m_draggingCutPlane = false;
    bool m_pressHit = false;
    bool m_moved = false;
    GScenePainter m_painter;
    ViewFrameCache m_frame;
    int m_sceneDraws = 0;
    // The scene library's count of changes when the picture was kept.
    int m_keptRequests = -1;
    SupportEditDlg *m_supportEditDlg = nullptr;
    QString m_placementNote;
};
