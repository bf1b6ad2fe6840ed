/*
 * Keeps the slider, the spin box and the scene's upper clip height in step. Both controls count
 * steps, not millimetres, and sliderValueChanged() is where a change from either becomes a clip
 * height and a valueChanged() signal. A new scene state or machine goes through
 * updateHeightRange(), which puts the cut back to the top.
 */
#include "RangeSliderWgt.h"

#include "FontLevel.h"
#include "GraphMgr.h"
#include "LayerRange.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QVector3D>

#include <algorithm>

RangeSliderWgt::RangeSliderWgt(QWidget *parent)
    : QWidget(parent), m_slider(new QSlider(Qt::Vertical)), m_spin(new QSpinBox)
{
    m_spin->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_spin, 0, Qt::AlignHCenter);
    layout->addWidget(m_slider, 0, Qt::AlignHCenter);

    connect(m_slider, &QSlider::valueChanged, this, &RangeSliderWgt::sliderValueChanged);
    connect(m_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &RangeSliderWgt::spinValueChanged);
    connect(GraphMgr::instance(), &GraphMgr::projStateUpdated, this, &RangeSliderWgt::updateHeightRange);
    UiStateMgr *state = UiStateMgr::instance();
    connect(state, &UiStateMgr::fontSizeChanged, this, [this](int level, QObject *) { onFontSizeChanged(level); });
    connect(state, &UiStateMgr::machineIdChanged, this, [this] { updateHeightRange(); });

    updateHeightRange();
    onFontSizeChanged(currentFontLevel());
}

void RangeSliderWgt::setEnabled(bool enabled)
{
    m_enabledRequest = enabled;
    QWidget::setEnabled(enabled);
}

void RangeSliderWgt::clearFocus()
{
    Utils::clearFocus(m_spin);
}

void RangeSliderWgt::updateHeightRange()
{
    m_step = 0.1f;
    GraphMgr *graph = GraphMgr::instance();
    // The base method is called so that m_enabledRequest keeps what the owner asked for and
    // applies again once there are models.
    QWidget::setEnabled(m_enabledRequest && graph->getModelCnt() > 0);
    QVector3D min, max;
    graph->getModelAabb(min, max, true);
    m_top = std::max(0.0f, max.z());
    const int n = layerRange::stepCount(m_top, m_step);
    {
        // Narrowing a range can change the current value and emit valueChanged; with both controls
        // blocked, the clip height is set just once, by the call at the end.
        QSignalBlocker block(m_spin);
        m_spin->setRange(0, n);
    }
    {
        QSignalBlocker block(m_slider);
        m_slider->setRange(0, n);
        m_slider->setValue(n);
    }
    // Called even if the step number is the same as before, because m_top may have changed and the
    // clip height depends on it.
    sliderValueChanged(n);
}

void RangeSliderWgt::onFontSizeChanged(int level)
{
    m_spin->setFixedWidth(scaledPx(80, level));
    setFixedWidth(scaledPx(82, level));
}

void RangeSliderWgt::sliderValueChanged(int v)
{
    {
        // Without the block the spin box would call spinValueChanged(), which leads back here and
        // would set the clip and emit the signal twice.
        QSignalBlocker block(m_spin);
        m_spin->setValue(v);
    }
    GraphMgr::instance()->setUpperClipValue(layerRange::clipHeight(v, m_top, m_step));
    emit valueChanged(v);
}

void RangeSliderWgt::spinValueChanged(int v)
{
    {
        QSignalBlocker block(m_slider);
        m_slider->setValue(v);
    }
    sliderValueChanged(m_slider->value());
}
