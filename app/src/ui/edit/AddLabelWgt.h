#pragma once

#include "EditModeLease.h"
#include "OverlayWgt.h"
#include "TaskTypes.h"

#include <QButtonGroup>
#include "NumberBox.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class ComboBox;
class QAbstractButton;
class TaskAddLabel;
class TaskBase;

// Side panel of the text-label tool. Every change is stored at once in the
// "fontModel" settings, which the 3D view reads to place labels. Add Label
// puts the view into label placement (render mode 4; the tool column locks
// the interface on the button's click), Cancel removes the placed labels,
// Apply merges them into their models on the task thread and closes the
// panel. endAddLabel() ends every placement: after Cancel, after the label
// task (finished or failed) and at once when the task thread refuses it.
class AddLabelWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit AddLabelWgt(QWidget *parent);
    ~AddLabelWgt() override;

    // The one label task of the process, moved to the task thread on first
    // use.
    static TaskAddLabel *addLabelTask();

    void translate() override;

    QAbstractButton *addLabelButton() { return &m_addLabel; }
    QPushButton *cancelButton() { return &m_cancel; }
    QPushButton *applyButton() { return &m_apply; }
    QPushButton *kindButton(int id) { return id == 0 ? &m_text : id == 1 ? &m_graphic : &m_auto; }
    QLineEdit *contentEdit() { return &m_content; }
    QDoubleSpinBox *sizeBox() { return &m_size; }
    QDoubleSpinBox *heightBox() { return &m_height; }
    ComboBox *styleBox() { return m_style; }
    bool isApplying() const { return m_steps.isApplying(); }

    // Shows the stored values again (also run at construction).
    void updateWidgetState();

signals:
    void endAddLabel();

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);

private slots:
    void onContentTextChanged(const QString &text);
    void onFontSzChanged(double value);
    void onFontHeightChanged(double value);
    void onTypeChanged();
    void onAddLabelBtnClicked();
    void onCancelBtnClicked();
    void onApplyBtnClicked();
    void onFontModelCntChanged();
    void onTaskFinished(TaskBase *task);
    void onTaskErrored(TaskBase *task, TaskError error);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void taskEnded(TaskBase *task);

    QPushButton m_text;
    QPushButton m_graphic;
    QPushButton m_auto;
    QButtonGroup m_kinds;
    QLabel m_contentLabel;
    QLineEdit m_content;
    QLabel m_sizeLabel;
    NumberBox m_size;
    QLabel m_heightLabel;
    NumberBox m_height;
    QLabel m_styleLabel;
    ComboBox *m_style;
    QPushButton m_cancel;
    QPushButton m_addLabel;
    QPushButton m_apply;
    PlacementSteps m_steps;
};
