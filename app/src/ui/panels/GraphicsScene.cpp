/*
 * Paints the 3D scene, or the picture kept of it, behind the 2D overlay, and turns events that no
 * item accepted into GraphMgr calls chosen by render mode. A press records whether it hit
 * something, a move goes to doDrag() first and otherwise becomes a hover, and the release finishes
 * the drag and clears its flag, as a loss of focus does too. Positions are turned into GL points
 * before they reach GraphMgr. Reports from GraphMgr and TaskMgr, as well as presses, releases,
 * double clicks and wheel turns, mark the kept picture stale, so that the next background paint
 * renders again.
 */
#include "GraphicsScene.h"

#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "SupportEditDlg.h"
#include "SupportRules.h"
#include "TaskPrepareSupport.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "ViewInputRules.h"
#include "ViewParams.h"

#include "ConfigMgr.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPaintDevice>
#include <QPainter>
#include <QToolTip>

#include <cstdio>

#include <new>

using namespace viewInput;

namespace {

// In edit modes 1 and 2 a left press on an axis or a model calls markModelState() and the release
// calls pushModelState(), unless the position widget is shown.
bool handleToolShowsHandles(int editMode)
{
    return editMode == 1 || editMode == 2;
}

}  // namespace

GraphicsScene::GraphicsScene(QObject *parent) : QGraphicsScene(parent)
{
    // This report also asks for a repaint. The connections below only mark the picture stale, so
    // it is replaced at whichever paint comes next.
    connect(GraphMgr::instance(), &GraphMgr::sceneUpdated, this, [this] {
        m_frame.markStale();
        update();
    });
    // The kept 3D picture goes stale with anything that may change the
    // scene: every report of the scene façade and of the task thread but
    // progress, and the input the view itself acts on. Input elsewhere (a
    // menu, a tool button, a panel's box) changes the scene only through
    // the façade, which reports it; were it to count, every click would
    // draw a large scene again.
    const QMetaObject *graph = GraphMgr::instance()->metaObject();
    // Looked up by its text signature, so markFrameStale() has to stay a slot without arguments:
    // indexOfSlot() gives -1 for an unknown name, and the connections in the loop would then fail
    // at run time, not at compile time.
    const QMetaMethod stale = staticMetaObject.method(staticMetaObject.indexOfSlot("markFrameStale()"));
    // Starting at methodOffset() leaves out the signals inherited from base classes, such as
    // destroyed(). A signal added to GraphMgr is connected without a change here.
    for (int i = graph->methodOffset(); i < graph->methodCount(); ++i)
        if (graph->method(i).methodType() == QMetaMethod::Signal)
            connect(GraphMgr::instance(), graph->method(i), this, stale);
    TaskMgr *tasks = TaskMgr::instance();
    for (auto signal : {&TaskMgr::taskStarted, &TaskMgr::taskFinished, &TaskMgr::taskStoped, &TaskMgr::taskAborted})
        connect(tasks, signal, this, &GraphicsScene::markFrameStale);
    connect(tasks, &TaskMgr::taskErrored, this, &GraphicsScene::markFrameStale);
    // Parented to the main window; the scene does not delete it.
    m_supportEditDlg = new SupportEditDlg(MainWndPtr::s_ptr);
}

GraphicsScene::~GraphicsScene()
{
    // The items go while the scene is whole, and nothing the scene facade
    // or the task thread reports on the way reaches it: a widget item that
    // hides an open panel as it dies makes the facade report a change, and
    // the base class would delete the items only after this scene's own
    // members are gone.
    GraphMgr::instance()->disconnect(this);
    TaskMgr::instance()->disconnect(this);
    clear();
}

graph::SupportParam GraphicsScene::getSupportParam()
{
    // Manual supports use only the support part, shaped as for preparing.
    return TaskPrepareSupport::supportParam(supportRules::currentSupportPrefSafe());
}

graph::HoleParam GraphicsScene::getMakeHoleParam()
{
    return viewParams::holeParam(ConfigMgr::instance()->makeHole);
}

graph::FontModelParam GraphicsScene::getFontModelParam()
{
    return viewParams::fontModelParam(ConfigMgr::instance()->fontModel);
}

// GraphicsView::resizeEvent() keeps the scene rectangle at the size of the view, so its height
// serves for the flip: in a view 600 high, scene y 100 becomes GL y 500.
QPointF GraphicsScene::getGLPos(const QPointF &p) const
{
    return QPointF(p.x(), sceneRect().height() - p.y());
}

void GraphicsScene::drawBackground(QPainter *painter, const QRectF &)
{
    const QPaintDevice *device = painter->device();
    const qreal ratio = device->devicePixelRatioF();
    // The GL viewport and the kept picture are measured in device pixels: a width of 800 at ratio
    // 1.5 gives 1200.
    const QSize size(qRound(device->width() * ratio), qRound(device->height() * ratio));
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glViewport(0, 0, size.width(), size.height());
    // The scene library counts the changes it knows of itself (a model's
    // transform, highlight, labels): any since the picture was kept makes
    // it stale even where no report came.
    graph::Scene *scene = graph::Scene::instance();
    if (scene->rerenderRequests() != m_keptRequests)
        m_frame.markStale();
    // Once the kept picture has been shown the paint ends without a render, so m_sceneDraws does
    // not count it.
    if (m_frame.show(size))
        return;
    try {
        GraphMgr::instance()->render();
        ++m_sceneDraws;
        // Read after render(), so that changes counted during the drawing itself do not make the
        // new picture stale at the next paint.
        m_keptRequests = scene->rerenderRequests();
        // A moving view draws a new picture every frame, and keeping one
        // costs a copy of the whole view; the view keeps the picture it
        // draws once it stands again. A step of a model's drag also changes
        // the 2D parts over the view (read-outs, the model list), whose own
        // paint follows in the same turn: that one shows the kept picture.
        if (graph::RenderMesh::isViewMoving() && !m_draggingModel)
            m_frame.markStale();
        else
            m_frame.keep(size);
    } catch (const std::bad_alloc &) {
        // Reached when memory runs out in render() or while keeping the picture. The removal comes
        // before the message, so that a repaint while the message is up does not start from the
        // same scene.
        GraphMgr::instance()->removeUnrenderableModel();
        MsgDlg::critical(MainWndPtr::s_ptr, TextMgr::text(12), TextMgr::text(452));
    }
}

void GraphicsScene::drawForeground(QPainter *painter, const QRectF &rect)
{
    m_painter.draw(painter, rect);
}

void GraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    m_moved = false;
    // The base class offers the press to the items first and leaves the event ignored when none
    // takes it. Only then does the press act on the 3D scene.
    QGraphicsScene::mousePressEvent(event);
    if (event->isAccepted())
        return;
    m_frame.markStale();
    if (event->button() != Qt::LeftButton)
        return;
    GraphMgr *graph = GraphMgr::instance();
    const int mode = int(graph->renderMode());
    graph->setPickMode(graph::PickMode(pressPickMode(event->modifiers())));
    // Modes above 4 have no press action. Mode 1 passes this test but matches none of the branches
    // below.
    if (mode > 4)
        return;
    const QPointF gl = getGLPos(event->scenePos());
    const int x = int(gl.x()), y = int(gl.y());
    UiStateMgr *state = UiStateMgr::instance();
    if (mode == 0) {
        m_pressHit = graph->pointPick(x, y, false);
        // In edit mode 4 a press can only start dragging the cut plane: the flag is set when
        // beginDragCutPlane() agrees, and the return keeps the model state from being marked.
        if (state->m_modelEditMode == 4) {
            if (m_pressHit && graph->beginDragCutPlane(float(x), float(y)))
                m_draggingCutPlane = true;
            return;
        }
        if (handleToolShowsHandles(state->m_modelEditMode) && !state->isPositionWgtShown()
            && (graph->isSelAxis() || m_pressHit))
            graph->markModelState();
    } else if (mode == 2) {
        if (TaskMgr::instance()->isBusy())
            return;
        const bool hit = graph->pointPick(x, y, false);
        switch (supportPress(false, isControl(event->modifiers()), hit)) {
        case SupportPress::AddSupport:
            graph->addSupport(x, y, getSupportParam(), false);
            break;
        case SupportPress::DeleteSupport:
            graph->deleteSupport(x, y);
            // The support that was hit has just been deleted, so the drag and the release must not
            // treat this press as a hit.
            m_pressHit = false;
            break;
        case SupportPress::PickOnly:
            m_pressHit = graph->pointPick(x, y, false);
            break;
        case SupportPress::Nothing:
            break;
        }
    } else if (mode == 3) {
        // Whether the click placed a hole is told by the count before and after. An unchanged
        // count means nothing was placed, and the note says why.
        const int before = graph->getHoleCnt();
        graph->addHole(x, y, getMakeHoleParam(), false);
        showPlacementNote(event->screenPos(), viewInput::placementNote(mode, graph->getHoleCnt() > before, false));
    } else if (mode == 4) {
        // Read once, so that the text tested for being blank is the same text the label was made
        // from.
        const graph::FontModelParam param = getFontModelParam();
        const int before = graph->getFontModelCnt();
        graph->addFontModel(x, y, param, false);
        showPlacementNote(event->screenPos(),
                          viewInput::placementNote(mode, graph->getFontModelCnt() > before, param.text.trimmed().isEmpty()));
    }
}

// A negative id or an empty text clears the stored note and hides a tooltip left by an earlier
// click, so placementNote() speaks of the latest placement click only.
void GraphicsScene::showPlacementNote(const QPoint &screenPos, int textId)
{
    m_placementNote = textId < 0 ? QString() : TextMgr::text(textId);
    if (m_placementNote.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QWidget *view = views().isEmpty() ? nullptr : views().first();
    QToolTip::showText(screenPos, m_placementNote, view);
}

// Collects the state of the view, the input and the running task into a DragInput and lets
// dragRung() choose one action. The result is true when the move was used up, in which case
// mouseMoveEvent() does no hover work.
bool GraphicsScene::doDrag(QGraphicsSceneMouseEvent *event)
{
    GraphMgr *graph = GraphMgr::instance();
    UiStateMgr *state = UiStateMgr::instance();
    const QPointF gl = getGLPos(event->scenePos());
    const QPointF last = getGLPos(event->lastScenePos());
    const int x = int(gl.x()), y = int(gl.y()), lx = int(last.x()), ly = int(last.y());
    const bool snap = state->m_rotateSnap;
    const bool vertical =
        verticalDrag(event->modifiers(), graph->getPickedModelSupportCnt(), state->m_modelEditMode, state->m_modelCutDir);

    DragInput in;
    in.draggingModel = m_draggingModel;
    in.drawingPickRect = m_painter.isDrawingPickRect();
    in.draggingCutPlane = m_draggingCutPlane;
    in.buttons = event->buttons();
    in.modifiers = event->modifiers();
    in.renderMode = int(graph->renderMode());
    in.busy = TaskMgr::instance()->isBusy();
    in.editMode = state->m_modelEditMode;
    in.rotateMode = state->m_modelRotateMode;
    in.pickedCount = graph->getPickedModelCnt();
    in.selAxis = graph->isSelAxis();
    in.pressHit = m_pressHit;
    // Passed as a function so that the pick runs only if dragRung() asks for it. It refers to
    // locals of this call and must not be kept beyond it.
    in.hoverHit = [&] { return graph->pointPick(x, y, true); };

    switch (dragRung(in)) {
    case DragRung::DragModel:
        graph->dragPickedModel(x, y, vertical, snap);
        return true;
    case DragRung::MovePickRect:
        m_painter.movePickRect(gl);
        update();
        return true;
    case DragRung::BeginPickRect:
        // The rectangle starts at the previous position and is stretched to the current one at
        // once, so the first move already counts.
        m_painter.beginDrawPickRect(last);
        m_painter.movePickRect(gl);
        return true;
    case DragRung::BeginModelDrag:
        graph->setPickMode(graph::PickMode::Add);
        // The drag is begun at the previous position and then moved to the current one, so the
        // model follows the first step too. Later moves take the DragModel case because of the
        // flag set here.
        graph->beginDragPickedModel(lx, ly);
        graph->dragPickedModel(x, y, isShift(event->modifiers()), snap);
        graph->showPickedFacet(false);
        m_draggingModel = true;
        return true;
    case DragRung::Pan:
        graph->translate(x, y, lx, ly);
        return true;
    case DragRung::Orbit:
        // The vertical difference is taken the other way round because GL y grows upward: 10 right
        // and 10 down on the screen passes 10 and 10.
        graph->mouseRotate(x - lx, ly - y);
        return true;
    case DragRung::DragCutPlane:
        graph->dragCutPlane(float(x), float(y), vertical);
        return true;
    case DragRung::BeginCutPlaneDrag:
        graph->beginDragCutPlane(float(x), float(y));
        graph->dragCutPlane(float(x), float(y), isShift(event->modifiers()));
        m_draggingCutPlane = true;
        return true;
    case DragRung::NotConsumed:
        break;
    }
    return false;
}

void GraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // Set by every move, including one that an item takes, so the release can tell an unmoved
    // press from a drag that came back to its start.
    m_moved = true;
    QGraphicsScene::mouseMoveEvent(event);
    if (!event->isAccepted() && doDrag(event))
        return;
    GraphMgr *graph = GraphMgr::instance();
    const QPointF gl = getGLPos(event->scenePos());
    const int x = int(gl.x()), y = int(gl.y());
    const int mode = int(graph->renderMode());
    // A move that no drag used up becomes a hover. The final true given to pointPick(), addHole()
    // and addFontModel() sets these calls apart from the placing and picking ones of a press,
    // which pass false.
    if (mode == 0) {
        graph->pointPick(x, y, true);
    } else if (mode == 2) {
        const bool busy = TaskMgr::instance()->isBusy();
        // As in doDrag(), the pick is handed over as a function and costs nothing unless
        // supportHover() needs it.
        switch (supportHover(isControl(event->modifiers()), busy, [&] { return graph->pointPick(x, y, true); })) {
        case SupportHover::ResetPreview:
            graph->resetPreviewedSupport();
            break;
        case SupportHover::PreviewWithSupport:
            graph->mouseMoveForSupport(x, y, getSupportParam(), true, true);
            break;
        case SupportHover::PreviewBandOnly:
            graph->mouseMoveForSupport(x, y, getSupportParam(), true, false);
            break;
        case SupportHover::Nothing:
            break;
        }
    } else if (mode == 3) {
        graph->addHole(x, y, getMakeHoleParam(), true);
    } else if (mode == 4) {
        graph->addFontModel(x, y, getFontModelParam(), true);
    }
}

void GraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseReleaseEvent(event);
    if (event->isAccepted())
        return;
    m_frame.markStale();
    GraphMgr *graph = GraphMgr::instance();
    UiStateMgr *state = UiStateMgr::instance();
    const int mode = int(graph->renderMode());
    const bool control = isControl(event->modifiers());
    if (event->button() == Qt::LeftButton) {
        // Only a release at exactly the press position is a click. A click on empty space without
        // Control clears the selection, while orbiting or panning from empty space leaves it as it
        // was.
        const bool clicked = event->scenePos() == event->buttonDownScenePos(Qt::LeftButton);
        if (mode == 2 && !control && !m_pressHit && clicked) {
            graph->clearPickedSupports();
        } else if (mode == 0) {
            if (!control && !m_pressHit && clicked)
                graph->clearPickedModel();
            if (handleToolShowsHandles(state->m_modelEditMode) && !state->isPositionWgtShown()
                && (graph->isSelAxis() || m_pressHit))
                graph->pushModelState(false);
            // This tests m_moved and not the positions: a drag that ends where it began has moved
            // the model on the way and must not snap it.
            if (state->m_modelRotateMode == 1 && m_pressHit && !m_moved)
                graph->snapModel();
        }
        if (m_draggingModel) {
            graph->endDragPickedModel(false);
            m_draggingModel = false;
        }
        // endDrawPickRect() has to run even for a rectangle without extent, since it also ends the
        // drawing. It leaves the corners in place, so they can still be read below for the pick.
        if (m_painter.isDrawingPickRect() && m_painter.endDrawPickRect()) {
            const QPointF b = m_painter.pickRectBegin(), e = m_painter.pickRectEnd();
            graph->rectanglePick(int(b.x()), int(b.y()), int(e.x()), int(e.y()));
            update();
        }
        if (m_draggingCutPlane) {
            graph->endDragCutPlane();
            m_draggingCutPlane = false;
        }
    } else if (event->button() == Qt::RightButton) {
        const bool clicked = event->scenePos() == event->buttonDownScenePos(Qt::RightButton);
        // A right click edits supports only if the button was released where it went down, so a
        // drag with that button does not open the dialog. The pick must also hit something and
        // leave at least one support picked.
        if (clicked && mode == 2) {
            graph->setPickMode(graph::PickMode::Add);
            const QPointF gl = getGLPos(event->scenePos());
            if (graph->pointPick(int(gl.x()), int(gl.y()), false) && graph->getPickedSupportCnt() != 0) {
                graph->clearHighlightStatus();
                m_supportEditDlg->exec();
            }
        }
    }
    m_moved = false;
}

void GraphicsScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseDoubleClickEvent(event);
    if (event->isAccepted())
        return;
    m_frame.markStale();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF gl = getGLPos(event->scenePos());
    GraphMgr::instance()->setViewMode(int(gl.x()), int(gl.y()));
}

void GraphicsScene::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    QGraphicsScene::wheelEvent(event);
    if (!event->isAccepted())
        m_frame.markStale();
    if (!event->isAccepted() && event->orientation() == Qt::Vertical) {
        const QPointF gl = getGLPos(event->scenePos());
        GraphMgr::instance()->mouseScale(int(gl.x()), int(gl.y()), wheelFactor(event->delta()));
    }
    // Accepted whether or not an item or the zoom used it, because the view would otherwise handle
    // the wheel as scrolling.
    event->accept();
}

void GraphicsScene::keyPressEvent(QKeyEvent *event)
{
    // Control changes what supportHover() chooses, so the preview is dropped on the key press
    // itself and not at the next mouse move.
    if (event->key() == Qt::Key_Control)
        GraphMgr::instance()->resetPreviewedSupport();
    QGraphicsScene::keyPressEvent(event);
}

// The release that would end a drag may never arrive once the focus is gone, so the drags are
// ended here in the same way. A rectangle being drawn is given up without a pick.
void GraphicsScene::focusOutEvent(QFocusEvent *)
{
    if (m_draggingModel) {
        GraphMgr::instance()->endDragPickedModel(false);
        m_draggingModel = false;
    }
    if (m_painter.isDrawingPickRect())
        m_painter.endDrawPickRect();
    if (m_draggingCutPlane) {
        GraphMgr::instance()->endDragCutPlane();
        m_draggingCutPlane = false;
    }
}
