#pragma once

#include "EditModeLease.h"
#include "OverlayWgt.h"
#include "TaskTypes.h"

#include "NumberBox.h"
#include <QLabel>
#include <QPushButton>

class ComboBox;
class TaskBase;
class TaskExtractShell;

// Side panel of the Hollow tool: the wall thickness of the shells the picked
// mesh models are hollowed into, stored in the "extractShell" settings. Apply
// runs the hollowing on the task thread between beginHollow() and
// endHollow(), on which the tool column locks and unlocks the interface.
// Every begin is followed by exactly one end: when the shells arrive, when
// the task fails or yields no shell, or at once when the task thread refuses
// the task.
class HollowWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit HollowWgt(QWidget *parent);
    ~HollowWgt() override;

    // The one hollowing task of the process, moved to the task thread on
    // first use.
    static TaskExtractShell *extractShellTask();

    void translate() override;
    // Starts hollowing the picked models; true when the task was handed to
    // the task thread.
    bool hollow();

    QDoubleSpinBox *thicknessBox() { return &m_thickness; }
    ComboBox *infillBox() { return m_infill; }
    QPushButton *applyButton() { return &m_apply; }
    bool isApplying() const { return m_applying; }

signals:
    void beginHollow();
    void endHollow();

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);

private slots:
    void onApplyBtnClicked();
    void onHollowFinished();
    void onTaskErrored(TaskBase *task, TaskError error);
    void onTaskFinished(TaskBase *task);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void endRun();

    QLabel m_thicknessLabel;
    NumberBox m_thickness;
    QLabel m_infillLabel;
    ComboBox *m_infill;
    QPushButton m_apply;
    EditModeLease m_editMode;
    bool m_applying = false;
    // Between beginHollow() and its endHollow().
    bool m_running = false;
};
