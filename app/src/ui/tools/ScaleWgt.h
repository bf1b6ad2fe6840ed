#pragma once

#include "OverlayWgt.h"

#include <QCheckBox>
#include "NumberBox.h"
#include <QLabel>
#include <QPushButton>

#include <vector>

// Scales the picked models by typed size (mm) or percentage, per axis or
// uniformly. The percentages are the picked models' size relative to their
// size when they were picked or last scaled with the mouse, so undo and redo
// show what the models now are. Hides itself when the picked models carry
// supports or a raft.
class ScaleWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit ScaleWgt(QWidget *parent);

    void translate() override;
    void updateSpinVal();

    QDoubleSpinBox *sizeBox(int axis) { return &m_size[axis]; }
    QDoubleSpinBox *percentBox(int axis) { return &m_percent[axis]; }
    QCheckBox *uniformBox() { return &m_uniform; }
    QPushButton *resetButton() { return &m_reset; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);
    void onModelUpdated();
    void onReset();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupLayout();
    void initWidget();
    void connectEvent();
    void onScale(int axis);
    // Takes the picked models' present size as 100 %.
    void resetReference();
    // Shows the sizes and the percentages of the present size.
    void showCurrent();

    QLabel m_label[3];
    NumberBox m_size[3];
    NumberBox m_percent[3];
    QCheckBox m_uniform;
    QPushButton m_reset;
    float m_percentage[3] = {100, 100, 100};
    float m_reference[3] = {0, 0, 0};  // mm; 0 before the first refresh
    std::vector<const void *> m_picked;  // the models the reference belongs to
    bool m_updating = false;
    int m_savedEditMode = 0;
};
