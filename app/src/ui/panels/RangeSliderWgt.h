#pragma once

#include <QWidget>

#include <limits>

class QSlider;
class QSpinBox;

// Vertical slider with a spin box that cuts the view of the models
// horizontally in steps of 0.1 mm, from nothing up to the top of the highest
// model (supports included), through the scene's upper clipping plane.
class RangeSliderWgt : public QWidget {
    Q_OBJECT
public:
    explicit RangeSliderWgt(QWidget *parent = nullptr);

    // Hides QWidget::setEnabled: remembers the request, so a scene without
    // models keeps the widget disabled whatever the overlay asks.
    void setEnabled(bool enabled);
    // Gives up a half-typed number in the spin box.
    void clearFocus();

    QSlider *slider() const { return m_slider; }
    QSpinBox *spinBox() const { return m_spin; }
    float topHeight() const { return m_top; }

signals:
    void valueChanged(int value);

public slots:
    void updateHeightRange();
    void onFontSizeChanged(int level);

private slots:
    void sliderValueChanged(int v);
    void spinValueChanged(int v);

private:
    QSlider *m_slider;
    QSpinBox *m_spin;
    float m_top = std::numeric_limits<float>::max();  // mm
    float m_step = 0.1f;                              // mm
    bool m_enabledRequest = true;
};
