/*
 * Draws a dialog's title strip and turns mouse input on it into moving, maximising, restoring or
 * closing the parent widget. Control runs both ways: clicks and drags call the parent, and the
 * parent's state and title changes come back through eventFilter, which updates the label, the
 * button images and their names. For that the bar must be installed as the parent's event filter.
 * A drag lives in m_pressed, m_pressWidth and m_dragOffset, set on press and read by later moves.
 */
#include "TitleBar.h"

#include "FontLevel.h"
#include "Style.h"
#include "TextMgr.h"
#include "TitleTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

TitleBar::TitleBar(int radius, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_closeBtn(11, 11, QStringLiteral(":/title-windowClose"), QStringLiteral(":/title-windowCloseHover"),
                 QStringLiteral(":/title-windowCloseHover"), QString())
    , m_maxBtn(18, 18, QStringLiteral(":/title-max"), QStringLiteral(":/title-maxPress"),
               QStringLiteral(":/title-maxHover"), QString())
{
    m_title.setScaledContents(true);
    // The frame's buttons take no keyboard input, so a dialog's first own
    // control gets it when the dialog opens.
    m_closeBtn.setFocusPolicy(Qt::NoFocus);
    m_maxBtn.setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    layout->addWidget(&m_title);
    layout->addStretch(1);
    layout->addWidget(&m_maxBtn, 0, Qt::AlignVCenter);
    layout->addSpacing(4);
    layout->addWidget(&m_closeBtn, 0, Qt::AlignVCenter);
    updateWindowFlags();
    updateFontSize(currentFontLevel());
    nameButtons(false);
    connect(&m_closeBtn, &QAbstractButton::clicked, this, [this] { onControl(&m_closeBtn); });
    connect(&m_maxBtn, &QAbstractButton::clicked, this, [this] { onControl(&m_maxBtn); });
}

TitleBar::~TitleBar() = default;

// The maximise button is named after what a click will do, so a maximised window gives it the
// restore text.
void TitleBar::nameButtons(bool maximized)
{
    const QString close = TextMgr::text(kTitleClose);
    const QString max = TextMgr::text(maximized ? kTitleRestore : kTitleMaximize);
    m_closeBtn.setAccessibleName(close);
    m_closeBtn.setToolTip(close);
    m_maxBtn.setAccessibleName(max);
    m_maxBtn.setToolTip(max);
}

void TitleBar::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        const QWidget *owner = parentWidget();
        nameButtons(owner && owner->isMaximized());
    }
    QWidget::changeEvent(e);
}

// eventFilter does not watch the window flags, so this has to be called again after they change.
void TitleBar::updateWindowFlags()
{
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    const Qt::WindowFlags flags = owner->windowFlags();
    m_closeBtn.setVisible(flags.testFlag(Qt::WindowCloseButtonHint));
    m_maxBtn.setVisible(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

void TitleBar::updateFontSize(int level)
{
    setFixedHeight(scaledPx(32, level));
}

void TitleBar::onControl(QObject *source)
{
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    // No image is changed here: the new window state comes back through eventFilter, which swaps
    // the images and names.
    if (source == &m_maxBtn) {
        if (owner->isMaximized())
            owner->showNormal();
        else
            owner->showMaximized();
    } else if (source == &m_closeBtn) {
        // For a dialog, Qt turns close() into reject().
        owner->close();
    }
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    // The cast below is valid only for widgets.
    if (!watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto *window = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::WindowStateChange) {
        if (window->windowState() == Qt::WindowMaximized)
            m_maxBtn.resetImage(QStringLiteral(":/title-restore"), QStringLiteral(":/title-restorePress"),
                                QStringLiteral(":/title-restoreHover"), QString());
        else
            m_maxBtn.resetImage(QStringLiteral(":/title-max"), QStringLiteral(":/title-maxPress"),
                                QStringLiteral(":/title-maxHover"), QString());
        nameButtons(window->windowState() == Qt::WindowMaximized);
    } else if (event->type() == QEvent::WindowTitleChange) {
        m_title.setText(window->windowTitle());
        // The title event stops here and does not reach the dialog's own handlers, while a state
        // change goes on to them.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TitleBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressWidth = window()->width();
    // Added to the pointer position, this gives the window position: a window at (100, 50) and a
    // pointer at (130, 60) give (-30, -10), so a pointer at (200, 90) later puts the window at
    // (170, 80).
    m_dragOffset = window()->pos() - e->globalPos();
}

void TitleBar::mouseMoveEvent(QMouseEvent *e)
{
    QWidget *owner = parentWidget();
    if (!m_pressed || !owner)
        return;
    if (owner->isMaximized()) {
        owner->showNormal();
        // Keep the pointer at the same relative place on the narrower bar.
        const int pressWidth = m_pressWidth > 0 ? m_pressWidth : 1;
        // Pressed 1200 from the left on a window 1920 wide, with the restored bar 640 wide: 1200 *
        // 640 / 1920 = 400, so the offset's x becomes -400.
        const int dx = -m_dragOffset.x() * width() / pressWidth;
        // Capped at the bar's height, so the pointer does not end up below the bar.
        const int dy = qMin(-m_dragOffset.y(), height());
        m_dragOffset = QPoint(-dx, -dy);
    }
    owner->move(e->globalPos() + m_dragOffset);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_pressed = false;
}

void TitleBar::focusOutEvent(QFocusEvent *)
{
    m_pressed = false;
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Style::windowTitleBGColor()));
    if (m_radius <= 0) {
        painter.drawRect(rect());
        return;
    }
    if (m_path.isEmpty())
        updateRoundPath();
    painter.drawPath(m_path);
}

void TitleBar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    updateRoundPath();
}

void TitleBar::updateRoundPath()
{
    const qreal w = width();
    const qreal h = height();
    const qreal r = m_radius;
    QPainterPath path;
    path.moveTo(r, 0);
    path.lineTo(w - r, 0);
    // Qt counts angles anticlockwise from three o'clock, so 90 with a sweep of -90 runs from the
    // top to the right side. Only the top corners are round; the bottom ones stay square.
    path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 90, -90);
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.lineTo(0, 2 * r);
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 180, -90);
    m_path = path;
}
