/*
 * Draws a frameless dialog whose window is larger than its visible body by a shadow margin on each
 * side. The constructor finds out once whether windows are composited, and the margin and corner
 * radius follow from that. The size functions, the outer layout and the painting share
 * m_shadowWidth, so they agree on where the body lies. A window state change sets it to 0 for a
 * maximised dialog and otherwise back to the configured width.
 */
#include "ShadowDlg.h"

#include "Compositing.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

// Members are initialised in declaration order, so m_composited must stay declared before the
// widths and the radius that use it.
ShadowDlg::ShadowDlg(QWidget *parent, int radius, int shadowWidth, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::FramelessWindowHint)
    , m_composited(windowsComposited())
    , m_shadowWidth(frameShadowWidth(shadowWidth, m_composited))
    , m_configuredShadowWidth(m_shadowWidth)
    , m_radius(m_composited ? radius : 0)
    , m_outerLayout(new QVBoxLayout(this))
{
    // Without a compositor the translucent margin would show black: the
    // frame is then an opaque body with a plain border and square corners.
    if (m_composited)
        setAttribute(Qt::WA_TranslucentBackground);
    m_outerLayout->setContentsMargins(m_shadowWidth, m_shadowWidth, m_shadowWidth, m_shadowWidth);
    m_outerLayout->setSpacing(0);
    m_contentLayout.setContentsMargins(20, 20, 20, 20);
    m_outerLayout->addLayout(&m_contentLayout);
}

ShadowDlg::~ShadowDlg() = default;

// Hides QWidget's non-virtual width: with a margin of 10, a window 320 wide gives 300 here but 320
// through a QWidget pointer.
int ShadowDlg::width() const
{
    return QWidget::width() - 2 * m_shadowWidth;
}

int ShadowDlg::height() const
{
    return QWidget::height() - 2 * m_shadowWidth;
}

// The margin is added as it is at the time of the call.
void ShadowDlg::setFixedSize(int w, int h)
{
    QWidget::setFixedSize(w + 2 * m_shadowWidth, h + 2 * m_shadowWidth);
}

void ShadowDlg::setFixedWidth(int w)
{
    QWidget::setFixedWidth(w + 2 * m_shadowWidth);
}

void ShadowDlg::setFixedHeight(int h)
{
    QWidget::setFixedHeight(h + 2 * m_shadowWidth);
}

void ShadowDlg::setMinimumSize(int w, int h)
{
    QWidget::setMinimumSize(w + 2 * m_shadowWidth, h + 2 * m_shadowWidth);
}

void ShadowDlg::setMinimumWidth(int w)
{
    QWidget::setMinimumWidth(w + 2 * m_shadowWidth);
}

void ShadowDlg::setMaximumWidth(int w)
{
    QWidget::setMaximumWidth(w + 2 * m_shadowWidth);
}

// With a margin of 10, move(100, 100) puts the window at 90, 90 and the body's corner at 100, 100.
void ShadowDlg::move(int x, int y)
{
    QWidget::move(x - m_shadowWidth, y - m_shadowWidth);
}

void ShadowDlg::mousePressEvent(QMouseEvent *e)
{
    e->accept();
}

void ShadowDlg::paintEvent(QPaintEvent *)
{
    // Painting needs the whole window, so the inherited sizes are named explicitly.
    const int w = QWidget::width();
    const int h = QWidget::height();
    const int s = m_shadowWidth;
    const int r = m_radius;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRect(s, s, w - 2 * s, h - 2 * s), r, r, Qt::AbsoluteSize);
    if (!m_composited) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0xb4, 0xb4, 0xb4), 1));
        // A 1 px outline reaches one pixel past the rectangle's size; w - 1 and h - 1 keep it
        // inside the window.
        painter.drawRect(QRect(0, 0, w - 1, h - 1));
        return;
    }

    painter.setBrush(Qt::NoBrush);
    QColor color(0, 0, 0, 20);
    // A margin of 0 has no rings and would divide by zero.
    if (s > 0) {
        // Rings fade linearly from the body's edge outwards.
        const float step = 20.0f / float(s);
        // With s = 10 the step is 2: alpha runs from 20 at the body's edge (d = 10) to 2 at d = 1.
        for (int i = 0; i < s; ++i) {
            color.setAlpha(int(20.0f - float(i) * step));
            painter.setPen(QPen(color, 1));
            const int d = s - i;
            painter.drawRoundedRect(QRect(d, d, w - 2 * d, h - 2 * d), r, r, Qt::AbsoluteSize);
        }
    }
}

void ShadowDlg::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        // The layout keeps its own copy of the margins, so they are set again whenever the width
        // changes.
        m_shadowWidth = windowState() == Qt::WindowMaximized ? 0 : m_configuredShadowWidth;
        m_outerLayout->setContentsMargins(m_shadowWidth, m_shadowWidth, m_shadowWidth, m_shadowWidth);
        update();
    } else if (e->type() == QEvent::LanguageChange) {
        translate();
    }
}
