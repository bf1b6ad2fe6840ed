/*
 * Draws a model's row and keeps its picked and hovered flags. Both flags feed two outputs, the
 * label's text colour in updateStyleSheet() and the rounded background in paintEvent(), so a
 * change of either is followed by a style update and a repaint. updateModelInfo() pulls the state
 * from the scene silently, while setSelected() and a mouse release change it here and emit
 * selectionChanged().
 */
#include "ModelItemWgt.h"

#include "FontLevel.h"
#include "GraphMgr.h"
#include "Style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

ModelItemWgt::ModelItemWgt(ModelPtr model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_nameLabel(new QLabel)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    layout->addWidget(m_nameLabel);
    setFixedHeight(scaledPx(32));
    updateModelInfo();
}

void ModelItemWgt::updateModelInfo()
{
    GraphMgr::instance()->getModelInfo(m_model, m_fileName, m_selected);
    elideName();
    updateStyleSheet();
    repaint();
}

void ModelItemWgt::setSelected(bool selected, QObject *origin)
{
    // An unchanged state ends here without a signal, so a listener that sets the same state again
    // cannot start a loop.
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateStyleSheet();
    emit selectionChanged(selected, origin);
    repaint();
}

void ModelItemWgt::elideName()
{
    // The 12 is the layout's left and right margin of 6 each: a row 200 wide leaves 188 for the
    // name. m_fileName stays uncut, so a wider row can show more again.
    m_nameLabel->setText(fontMetrics().elidedText(m_fileName, Qt::ElideMiddle, width() - 12));
}

void ModelItemWgt::resizeEvent(QResizeEvent *event)
{
    elideName();
    QWidget::resizeEvent(event);
}

void ModelItemWgt::mouseReleaseEvent(QMouseEvent *event)
{
    m_selected = !m_selected;
    updateStyleSheet();
    emit selectionChanged(m_selected, this);
    repaint();
    QWidget::mouseReleaseEvent(event);
}

void ModelItemWgt::enterEvent(QEvent *event)
{
    m_hovered = true;
    updateStyleSheet();
    repaint();
    QWidget::enterEvent(event);
}

void ModelItemWgt::leaveEvent(QEvent *event)
{
    m_hovered = false;
    updateStyleSheet();
    repaint();
    QWidget::leaveEvent(event);
}

void ModelItemWgt::changeEvent(QEvent *event)
{
    // setStyleSheet() sends a StyleChange event back to this method; reacting to EnabledChange
    // alone keeps it from recursing.
    if (event->type() == QEvent::EnabledChange)
        updateStyleSheet();
    QWidget::changeEvent(event);
}

void ModelItemWgt::updateStyleSheet()
{
    if (!isEnabled())
        setStyleSheet("QLabel { color: #cccccc; background: transparent;}");
    else if (m_selected || m_hovered)
        setStyleSheet("QLabel { color: #ffffff;}");
    else
        setStyleSheet("QLabel { color: #333333;}");
}

void ModelItemWgt::paintEvent(QPaintEvent *event)
{
    QString fill = Style::windowTitleBGColor();
    if (isEnabled()) {
        if (m_hovered && m_selected)
            fill = "#0079d7";
        else if (m_hovered)
            fill = Style::mainBGHoverColor();
        else if (m_selected)
            fill = Style::mainBGPressColor();
    }
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(fill));
    painter.drawRoundedRect(rect(), 6, 6, Qt::AbsoluteSize);
    painter.end();
    QWidget::paintEvent(event);
}
