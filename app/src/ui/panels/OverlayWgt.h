#pragma once

#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

// Frame of a tool panel floating over the 3D view: a white rounded rectangle
// with a faint border. Clicks and wheel turns stop here so they never pick or
// zoom in the view beneath; mouse moves pass on to the view's hover handling.
class OverlayWgt : public QWidget {
public:
    OverlayWgt(QWidget *parent, int radius);
    ~OverlayWgt() override;

    // The padded layout (margins 20) the panel puts its rows into.
    QBoxLayout *mainLayout();
    // Re-reads the panel's texts; runs on every language change.
    virtual void translate() {}

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_radius;
    QVBoxLayout *m_mainLayout;
};
