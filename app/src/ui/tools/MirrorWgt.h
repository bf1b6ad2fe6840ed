#pragma once

#include "OverlayWgt.h"

#include <QPushButton>

// Mirrors the picked models across the chosen axis as one undo step, then
// closes. Mirror Z stays off while the picked models carry supports.
class MirrorWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit MirrorWgt(QWidget *parent);

    void translate() override;
    QPushButton *axisButton(int axis) { return &m_axis[axis]; }
    QPushButton *applyButton() { return &m_apply; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);
    void updateMirrorBtnState();
    void onApply();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupLayout();
    void initWidget();
    void connectEvent();
    void choose(int axis);

    QPushButton m_axis[3];
    QPushButton m_apply;
    int m_savedEditMode = 0;
};
