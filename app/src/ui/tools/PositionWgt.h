#pragma once

#include "OverlayWgt.h"

#include <QCheckBox>
#include "NumberBox.h"
#include <QLabel>
#include <QPushButton>

class QGridLayout;
class QHBoxLayout;

// Moves the picked models to typed coordinates and turns them by typed
// angles. Every edit applies at once without an undo entry; everything done
// while the panel is open becomes one undo step when it closes, and Reset
// returns the picked models to where they stood when it opened.
class PositionWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit PositionWgt(QWidget *parent);

    void translate() override;

    QDoubleSpinBox *moveBox(int axis) { return m_move[axis]; }
    QDoubleSpinBox *rotateBox(int axis) { return m_rotate[axis]; }
    QPushButton *addButton(int axis) { return m_add[axis]; }
    QPushButton *subtractButton(int axis) { return m_sub[axis]; }
    QCheckBox *snapBox() { return &m_snap; }
    QPushButton *resetButton() { return &m_reset; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);
    void onModelUpdated();
    void onReset();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void onMove(int axis);
    void onRotate(int axis, double value);
    void onStep(int axis, int sign);
    QHBoxLayout *createLblSpinLayout(QDoubleSpinBox *box, QLabel *label);
    QGridLayout *createGridLayout(QDoubleSpinBox *box, QLabel *label, QPushButton *add, QPushButton *sub);

    QLabel m_moveTitle;
    QLabel m_moveLabel[3];
    NumberBox m_moveBox[3];
    QLabel m_rotateTitle;
    QLabel m_rotateLabel[3];
    NumberBox m_rotateBox[3];
    QPushButton m_addBtn[3];
    QPushButton m_subBtn[3];
    QCheckBox m_snap;
    QPushButton m_reset;
    float m_lastRotation[3] = {0, 0, 0};
    bool m_updating = false;
    int m_rotateStep = 15;

    QDoubleSpinBox *m_move[3];
    QDoubleSpinBox *m_rotate[3];
    QPushButton *m_add[3];
    QPushButton *m_sub[3];
};
