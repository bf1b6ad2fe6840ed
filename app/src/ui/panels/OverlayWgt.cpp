/*
 * Paints the frame and swallows presses, releases and wheel turns by accepting them, since Qt
 * hands an ignored mouse event on to the parent. The derived panel fills the padded inner layout,
 * which sits in an outer one without margins.
 */
#include "OverlayWgt.h"

#include "Style.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

OverlayWgt::OverlayWgt(QWidget *parent, int radius)
    : QWidget(parent), m_radius(radius), m_mainLayout(new QVBoxLayout)
{
    m_mainLayout->setContentsMargins(20, 20, 20, 20);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addLayout(m_mainLayout);
}

OverlayWgt::~OverlayWgt() = default;

QBoxLayout *OverlayWgt::mainLayout()
{
    return m_mainLayout;
}

void OverlayWgt::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayWgt::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayWgt::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void OverlayWgt::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(Style::windowBGColor()));
    painter.setPen(QColor(Style::windowFrameColor()));
    // The outline is drawn one pixel beyond the rectangle's width and height, so both are reduced
    // by 1 to keep the right and bottom edges inside the widget.
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), m_radius, m_radius, Qt::AbsoluteSize);
    painter.end();
    QWidget::paintEvent(event);
}

void OverlayWgt::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        translate();
}
