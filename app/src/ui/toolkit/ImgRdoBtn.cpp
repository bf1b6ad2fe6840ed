/*
 * Draws a radio button as a single picture that follows its checked, hovered and enabled state.
 * The setters and hover handlers choose a picture directly; changes made by Qt, such as a click or
 * the unchecking of a neighbour in the group, arrive through the toggled signal.
 */
#include "ImgRdoBtn.h"

#include <QPainter>

ImgRdoBtn::ImgRdoBtn(int width, int height, const QString &normal, const QString &checked,
                     const QString &hover, const QString &disable)
    : m_current(&m_normal)
    , m_normal(normal)
    , m_checked(checked)
    , m_hover(hover)
    , m_disable(disable)
{
    setFixedSize(width, height);
    connect(this, &QRadioButton::toggled, this, &ImgRdoBtn::onToggle);
}

void ImgRdoBtn::showImage(const QPixmap &image)
{
    // Keeps the address, so the argument must be one of the image members.
    m_current = &image;
    update();
}

void ImgRdoBtn::setChecked(bool checked)
{
    // toggled is not emitted when the value stays the same, so the picture is set here as well;
    // this also replaces a hover picture.
    showImage(checked ? m_checked : m_normal);
    QRadioButton::setChecked(checked);
}

void ImgRdoBtn::setEnabled(bool enabled)
{
    if (enabled)
        showImage(isChecked() ? m_checked : m_normal);
    else
        showImage(m_disable.isNull() ? m_normal : m_disable);
    QWidget::setEnabled(enabled);
}

void ImgRdoBtn::setDisabled(bool disabled)
{
    setEnabled(!disabled);
}

void ImgRdoBtn::onToggle(bool checked)
{
    showImage(checked ? m_checked : m_normal);
}

void ImgRdoBtn::enterEvent(QEvent *e)
{
    // A checked button keeps its checked picture under the mouse, and the same test on leaving
    // stops it from falling back to the normal one.
    if (isEnabled() && !isChecked())
        showImage(m_hover);
    QRadioButton::enterEvent(e);
}

void ImgRdoBtn::leaveEvent(QEvent *e)
{
    if (isEnabled() && !isChecked())
        showImage(m_normal);
    QRadioButton::leaveEvent(e);
}

void ImgRdoBtn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), *m_current);
}

bool ImgRdoBtn::hitButton(const QPoint &pos) const
{
    // Qt's own test covers the indicator and text of the native style, which are not drawn here.
    return rect().contains(pos);
}
