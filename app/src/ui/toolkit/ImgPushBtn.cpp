/*
 * Shows one of four pictures depending on how the mouse and the enabled state change. The handlers
 * choose a picture through showImage(), which stores a pointer to one of the image members, and
 * paintEvent() draws what the pointer refers to. The handlers choose the picture before they call
 * the base class.
 */
#include "ImgPushBtn.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

ImgPushBtn::ImgPushBtn(int width, int height, const QString &normal, const QString &press,
                       const QString &hover, const QString &disable)
    : m_current(&m_normal)
    , m_normal(normal)
    , m_press(press)
    , m_hover(hover)
    , m_disable(disable)
{
    setFixedSize(width, height);
}

bool ImgPushBtn::event(QEvent *e)
{
    // Both names start empty, so the first tool tip becomes the accessible name and later tips
    // replace it. Once a different name has been set by the caller, the comparison fails and that
    // name stays.
    if (e->type() == QEvent::ToolTipChange && accessibleName() == m_nameFromTip) {
        m_nameFromTip = toolTip();
        setAccessibleName(m_nameFromTip);
    }
    return QAbstractButton::event(e);
}

void ImgPushBtn::showImage(const QPixmap &image)
{
    // The address is kept, not a copy, so the argument must be one of the image members and not a
    // temporary. This is also why resetImage() can replace the pictures without choosing again.
    m_current = &image;
    update();
}

// This hides QWidget's non-virtual setter; a call through a QWidget pointer would change the state
// without changing the picture.
void ImgPushBtn::setEnabled(bool enabled)
{
    if (enabled)
        showImage(m_normal);
    else
        showImage(m_disable.isNull() ? m_normal : m_disable);
    QWidget::setEnabled(enabled);
}

void ImgPushBtn::setDisabled(bool disabled)
{
    setEnabled(!disabled);
}

void ImgPushBtn::resetImage(const QString &normal, const QString &press,
                            const QString &hover, const QString &disable)
{
    m_normal = QPixmap(normal);
    m_press = QPixmap(press);
    m_hover = QPixmap(hover);
    m_disable = QPixmap(disable);
    update();
}

void ImgPushBtn::mousePressEvent(QMouseEvent *e)
{
    showImage(m_press);
    QAbstractButton::mousePressEvent(e);
}

void ImgPushBtn::mouseReleaseEvent(QMouseEvent *e)
{
    // The base call emits clicked(), and a handler may disable the button; choosing the picture
    // afterwards would overwrite the disabled one.
    showImage(hitButton(e->pos()) ? m_hover : m_normal);
    QAbstractButton::mouseReleaseEvent(e);
}

void ImgPushBtn::mouseMoveEvent(QMouseEvent *e)
{
    if (!rect().contains(e->pos()))
        showImage(m_normal);
    QAbstractButton::mouseMoveEvent(e);
}

void ImgPushBtn::enterEvent(QEvent *e)
{
    // A disabled button has to keep its disabled picture while the mouse passes over it.
    if (isEnabled())
        showImage(m_hover);
    QAbstractButton::enterEvent(e);
}

void ImgPushBtn::leaveEvent(QEvent *e)
{
    if (isEnabled())
        showImage(m_normal);
    QAbstractButton::leaveEvent(e);
}

void ImgPushBtn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A checked toggle button shows its pressed look while at rest.
    const QPixmap &image = (m_current == &m_normal && isCheckable() && isChecked()) ? m_press : *m_current;
    painter.drawPixmap(QRect(0, 0, width(), height()), image);
}
