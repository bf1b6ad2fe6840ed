/*
 * Draws a clickable handle with a centred icon over a flat background, both chosen from the
 * button's state. The event handlers update the hover flag or let Qt update the pressed state,
 * then call updateState(), which picks the icon and colour and asks for a repaint. Flipping the
 * extended state swaps the whole image set.
 */
#include "ExtendBtn.h"

#include "Style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ExtendBtn::ExtendBtn(QWidget *parent)
    : QAbstractButton(parent)
{
    loadImages(QStringLiteral(":/menu-extend"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    // The layout makes the member label a child of this button. Members are destroyed before the
    // base class deletes its children, so the label is not deleted twice.
    layout->addWidget(&m_icon, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    updateState();
}

// The state's name is appended to the base: ":/menu-extend" gives ":/menu-extendPress" for the
// pressed image.
void ExtendBtn::loadImages(const QString &base)
{
    m_normal = QPixmap(base);
    m_press = QPixmap(base + QStringLiteral("Press"));
    m_hover = QPixmap(base + QStringLiteral("Hover"));
    m_disable = QPixmap(base + QStringLiteral("Disable"));
}

void ExtendBtn::setExtended(bool extended)
{
    if (extended == m_extended)
        return;
    m_extended = extended;
    loadImages(extended ? QStringLiteral(":/menu-retract") : QStringLiteral(":/menu-extend"));
    updateState();
}

void ExtendBtn::updateState()
{
    // The order sets the priority: disabled wins over pressed, and pressed over hovered.
    if (!isEnabled()) {
        m_icon.setPixmap(m_disable);
        m_bgColor = Style::mainBGDisableColor();
    } else if (isDown()) {
        m_icon.setPixmap(m_press);
        m_bgColor = Style::mainBGPressColor();
    } else if (m_hovered) {
        m_icon.setPixmap(m_hover);
        m_bgColor = Style::mainBGHoverColor();
    } else {
        m_icon.setPixmap(m_normal);
        m_bgColor = QStringLiteral("#ffffff");
    }
    // Setting the pixmap repaints the label; the background belongs to the button and needs its
    // own update.
    update();
}

void ExtendBtn::mousePressEvent(QMouseEvent *e)
{
    // The base class sets the down state that updateState() reads, so it must run first.
    QAbstractButton::mousePressEvent(e);
    updateState();
}

void ExtendBtn::mouseReleaseEvent(QMouseEvent *e)
{
    // This call clears the down state and emits clicked(). If a click handler calls setExtended(),
    // the new images are already loaded when the state is shown below.
    QAbstractButton::mouseReleaseEvent(e);
    updateState();
}

void ExtendBtn::mouseMoveEvent(QMouseEvent *e)
{
    // While a mouse button is held the widget grabs the mouse and its leave event is held back, so
    // the hover is ended from the position.
    if (!rect().contains(e->pos())) {
        m_hovered = false;
        updateState();
    }
    QAbstractButton::mouseMoveEvent(e);
}

void ExtendBtn::enterEvent(QEvent *e)
{
    if (isEnabled()) {
        m_hovered = true;
        updateState();
    }
    QAbstractButton::enterEvent(e);
}

void ExtendBtn::leaveEvent(QEvent *e)
{
    if (isEnabled()) {
        m_hovered = false;
        updateState();
    }
    QAbstractButton::leaveEvent(e);
}

void ExtendBtn::paintEvent(QPaintEvent *)
{
    if (m_bgColor.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(m_bgColor));
    painter.drawRect(rect());
}

void ExtendBtn::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    // Enabling or disabling from outside must show at once, not only at the
    // next mouse event.
    if (e->type() == QEvent::EnabledChange)
        updateState();
}
