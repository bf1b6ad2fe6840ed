#include "LayoutStrategyWgt.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

LayoutStrategyWgt::LayoutStrategyWgt(QWidget *parent) : QWidget(parent)
{
    m_picture.setStyleSheet("QLabel{border: 1px solid #e1e1e1}");
    m_name.setReadOnly(true);
    m_name.setFrameShape(QFrame::NoFrame);
    m_name.setTextInteractionFlags(Qt::NoTextInteraction);
    m_name.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_name.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_name.viewport()->setCursor(Qt::ArrowCursor);
    // Clicks on the name go to the card.
    m_name.setAttribute(Qt::WA_TransparentForMouseEvents);
    setMouseTracking(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 4);
    layout->setSpacing(2);
    layout->addWidget(&m_picture);
    layout->addWidget(&m_name);
}

void LayoutStrategyWgt::setName(const QString &name)
{
    m_name.setText(name);
    m_name.setAlignment(Qt::AlignCenter);
}

void LayoutStrategyWgt::setImage(const QString &resourcePath)
{
    m_picture.setPixmap(QPixmap(resourcePath).scaled(m_picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void LayoutStrategyWgt::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void LayoutStrategyWgt::setScale(double s)
{
    setFixedSize(int(80 * s + 20), int(84 * s + 16));
    m_picture.setFixedSize(int(80 * s), int(52 * s));
    m_name.setFixedSize(int(80 * s), int(32 * s));
}

void LayoutStrategyWgt::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(m_selected ? "#4672ba" : "#e1e1e1"));
    p.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 2), 4, 4);
    p.end();
    QWidget::paintEvent(event);
}

void LayoutStrategyWgt::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit emitSelected();
    QWidget::mousePressEvent(event);
}
