#pragma once

#include "EditModeLease.h"
#include "OverlayWgt.h"
#include "TaskTypes.h"

#include <QCheckBox>
#include "NumberBox.h"
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

class ComboBox;
class QAbstractButton;
class TaskBase;
class TaskSplitHole;

// Side panel of the drain-hole tool. Every parameter change is stored at once
// in the "makeHole" settings, which the 3D view reads to place holes. Add Hole
// puts the view into hole placement (render mode 3; the tool column locks the
// interface on the button's click), Cancel removes the placed holes, Apply
// cuts them into the models on the task thread and closes the panel.
// endAddHole() ends every placement: after Cancel, after the cutting task
// (finished or failed) and at once when the task thread refuses the task.
class AddHoleWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit AddHoleWgt(QWidget *parent);
    ~AddHoleWgt() override;

    // The one hole-cutting task of the process, moved to the task thread on
    // first use.
    static TaskSplitHole *splitHoleTask();

    void translate() override;

    QAbstractButton *addHoleButton() { return &m_addHole; }
    QPushButton *cancelButton() { return &m_cancel; }
    QPushButton *applyButton() { return &m_apply; }
    ComboBox *styleBox() { return m_style; }
    ComboBox *directionBox() { return m_direction; }
    QDoubleSpinBox *firstSizeBox() { return &m_first; }
    QDoubleSpinBox *lengthBox() { return &m_length; }
    QDoubleSpinBox *secondSizeBox() { return &m_second; }
    QCheckBox *penetratingBox() { return &m_penetrating; }
    QLabel *firstSizeLabel() { return &m_firstLabel; }
    QLabel *lengthLabel() { return &m_lengthLabel; }
    QLabel *secondSizeLabel() { return &m_secondLabel; }
    QLabel *pictureLabel() { return &m_picture; }
    bool isApplying() const { return m_steps.isApplying(); }

signals:
    void endAddHole();

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);

private slots:
    void onHoleTypeIndexChanged(int index);
    void onHoleDirIndexChanged(int index);
    void onTopDiameterChanged(double value);
    void onLengthChanged(double value);
    void onBottomDiameterChanged(double value);
    void onIsPenetratingClicked(bool checked);
    void onAddHoleBtnClicked();
    void onCancelBtnClicked();
    void onApplyBtnClicked();
    void onHoleCntChanged();
    void onTaskFinished(TaskBase *task);
    void onTaskErrored(TaskBase *task, TaskError error);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void updateLabel(int shape);
    void updateWidgetState();
    void updateWidgetByHoleType(int shape);
    void store(int field, double value);
    bool addHole();
    void taskEnded(TaskBase *task);

    QLabel m_styleLabel;
    ComboBox *m_style;
    QLabel m_directionLabel;
    ComboBox *m_direction;
    QLabel m_picture;
    QLabel m_firstLabel;
    NumberBox m_first;
    QLabel m_lengthLabel;
    NumberBox m_length;
    QLabel m_secondLabel;
    NumberBox m_second;
    QCheckBox m_penetrating;
    QPushButton m_cancel;
    QPushButton m_addHole;
    QPushButton m_apply;
    QPixmap m_pictures[3];
    PlacementSteps m_steps;
};
