/*
 * Gives a frameless dialog the moving, edge resizing and resize cursors that a window frame would
 * otherwise supply. An event filter on the whole application sees mouse events before the widgets
 * do: a left press picks resizing or moving and stores the starting point, moves apply it, and a
 * release ends both. The static helpers map a point to an edge or corner and that to a cursor.
 */
#include "MainDlg.h"

#include "Style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

MainDlg::MainDlg(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , m_titleBar(0, this)
    , m_layout(this)
{
    setAttribute(Qt::WA_MouseTracking);
    m_titleBar.installEventFilter(this);
    // Child widgets receive the mouse events over their own area, so the filter sits on the
    // application to see those too.
    QCoreApplication::instance()->installEventFilter(this);
    // The one-pixel margin keeps the layout off the border that paintEvent draws.
    m_layout.setContentsMargins(1, 1, 1, 1);
    m_layout.setSpacing(0);
    m_layout.addWidget(&m_titleBar);
}

void MainDlg::keyPressEvent(QKeyEvent* e)
{
    // A number box commits its value on Return and passes the key on; the
    // dialog base would then click its first push button, the File menu.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool MainDlg::isInFrameSection(const QPoint& p, Qt::WindowFrameSection section, const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    // The base rectangle is the inside, and each edge or corner pushes its own sides 3 pixels
    // beyond the window. At 100 x 50 the inside spans x 3..96 and y 3..46, while the left section
    // spans x -3..96 and so contains the inside too.
    int l = 3, t = 3, r = w - 4, b = h - 4;
    switch (section) {
    case Qt::NoSection: break;
    case Qt::LeftSection: l = -3; break;
    case Qt::RightSection: r = w + 2; break;
    case Qt::TopSection: t = -3; break;
    case Qt::BottomSection: b = h + 2; break;
    case Qt::TopLeftSection: l = -3; t = -3; break;
    case Qt::TopRightSection: t = -3; r = w + 2; break;
    case Qt::BottomLeftSection: l = -3; b = h + 2; break;
    case Qt::BottomRightSection: r = w + 2; b = h + 2; break;
    default: return false;
    }
    return p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b;
}

Qt::WindowFrameSection MainDlg::edgeSection(const QPoint& p, const QSize& size)
{
    // The sections overlap and the first match wins, so the inside comes before the edges and
    // these before the corners. At 100 x 50, (1, 20) lies in both left and top-left and counts as
    // left; (1, 1) fits no edge and becomes top-left.
    static const Qt::WindowFrameSection order[] = {
        Qt::NoSection, Qt::LeftSection, Qt::RightSection, Qt::TopSection, Qt::BottomSection,
        Qt::TopLeftSection, Qt::TopRightSection, Qt::BottomLeftSection, Qt::BottomRightSection};
    for (auto s : order)
        if (isInFrameSection(p, s, size))
            return s;
    return Qt::NoSection;
}

Qt::CursorShape MainDlg::cursorFor(Qt::WindowFrameSection s)
{
    switch (s) {
    case Qt::LeftSection:
    case Qt::RightSection: return Qt::SizeHorCursor;
    case Qt::TopSection:
    case Qt::BottomSection: return Qt::SizeVerCursor;
    case Qt::TopLeftSection:
    case Qt::BottomRightSection: return Qt::SizeFDiagCursor;
    case Qt::TopRightSection:
    case Qt::BottomLeftSection: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

bool MainDlg::isInFrameSection(const QPoint& p, Qt::WindowFrameSection section) const
{
    return isInFrameSection(p, section, size());
}

Qt::WindowFrameSection MainDlg::getEdgeSection(const QPoint& p) const
{
    return edgeSection(p, size());
}

void MainDlg::setCursorStyle(const QPoint& p)
{
    setCursor(cursorFor(getEdgeSection(p)));
}

bool MainDlg::eventFilter(QObject* obj, QEvent* e)
{
    if (!isActiveWindow())
        return QObject::eventFilter(obj, e);
    const auto type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return QObject::eventFilter(obj, e);
    auto* me = static_cast<QMouseEvent*>(e);
    // The event's own position is relative to obj, which may be any widget, so the point is
    // derived from the screen position.
    const QPoint global = me->screenPos().toPoint();
    const QPoint local = global - mapToGlobal(QPoint(0, 0));
    if (type == QEvent::MouseButtonPress) {
        if (me->button() != Qt::LeftButton)
            return QObject::eventFilter(obj, e);
        // Checked before the title bar, so a press on the window's topmost pixels resizes instead
        // of moving.
        if (!isInFrameSection(local, Qt::NoSection)) {
            m_resizing = true;
            m_pressPoint = global;
            m_pressGeometry = geometry();
            m_pressSection = getEdgeSection(local);
            return true;
        }
        if (obj == &m_titleBar) {
            m_moving = true;
            // For moving, the point is kept relative to the window; for resizing it is a screen
            // position.
            m_pressPoint = local;
            m_pressWidth = width();
            return true;
        }
        return QObject::eventFilter(obj, e);
    }
    if (type == QEvent::MouseButtonRelease) {
        m_moving = m_resizing = m_restored = false;
        return QObject::eventFilter(obj, e);
    }
    // Qt delivers a move to the native window object as well as to the widget; reacting to the
    // former handles it once.
    if (obj->isWindowType())
        setCursorStyle(local);
    if (!(me->buttons() & Qt::LeftButton))
        return QObject::eventFilter(obj, e);
    if (obj->isWindowType() && m_resizing) {
        // Measured from the press, not from the last move, so errors do not add up. For a window
        // at x 100 and 800 wide, dragging the left edge by 20 gives x 120 and width 780; the right
        // edge stays at 900.
        const QPoint d = global - m_pressPoint;
        const int x1 = m_pressGeometry.x(), y1 = m_pressGeometry.y();
        const int w0 = m_pressGeometry.width(), h0 = m_pressGeometry.height();
        switch (m_pressSection) {
        case Qt::LeftSection: move(x1 + d.x(), y1); resize(w0 - d.x(), h0); break;
        case Qt::TopLeftSection: resize(w0 - d.x(), h0 - d.y()); move(x1 + d.x(), y1 + d.y()); break;
        case Qt::TopSection: resize(w0, h0 - d.y()); move(x1, y1 + d.y()); break;
        case Qt::TopRightSection: resize(w0 + d.x(), h0 - d.y()); move(x1, y1 + d.y()); break;
        case Qt::RightSection: resize(w0 + d.x(), h0); break;
        case Qt::BottomRightSection: resize(w0 + d.x(), h0 + d.y()); break;
        case Qt::BottomSection: resize(w0, h0 + d.y()); break;
        case Qt::BottomLeftSection: resize(w0 - d.x(), h0 + d.y()); move(x1 + d.x(), y1); break;
        default: break;
        }
        return true;
    }
    if (m_moving) {
        if (isMaximized()) {
            // This move only restores the window; the next one reads the restored width.
            m_restored = true;
            showNormal();
            return true;
        }
        if (m_restored) {
            m_restored = false;
            // Scales the grip to the restored width so the window stays under the mouse: pressed
            // at 960 of 1920, a window restored to 1000 is held at 500.
            if (m_pressWidth > 0)
                m_pressPoint = QPoint(width() * m_pressPoint.x() / m_pressWidth,
                                      std::min(m_pressPoint.y(), m_titleBar.height()));
        }
        move(global - m_pressPoint);
        return true;
    }
    return QObject::eventFilter(obj, e);
}

void MainDlg::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setPen(QColor(Style::titleLineColor()));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen also covers the column and row at the given width and height, hence the
    // minus one.
    p.drawRect(0, 0, width() - 1, height() - 1);
    QWidget::paintEvent(e);
}
