#pragma once

#include "EditModeLease.h"
#include "OverlayWgt.h"
#include "ScenePorts.h"
#include "TaskTypes.h"

#include <QCheckBox>
#include "NumberBox.h"
#include <QLabel>
#include <QPushButton>

#include <memory>

class ComboBox;
class TaskBase;
class TaskMakeDentalBase;

// Side panel of the dental-base tool: base height, open side and edge
// smoothing. Generate stores them, starts the base task for the picked models
// and closes; the result is reported when the scene announces the new
// models. The edit mode taken on show is handed back when the result comes,
// and at once when the run does not happen or fails.
class DentalBaseWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit DentalBaseWgt(QWidget *parent);
    ~DentalBaseWgt() override;

    void translate() override;
    // Whether a base could be generated for the picked models now.
    bool canGenerate() const;
    // Starts the base task; true when the task thread took it.
    bool generateBase();

    QDoubleSpinBox *heightBox() { return &m_height; }
    ComboBox *positionBox() { return m_position; }
    QCheckBox *smoothBox() { return &m_smooth; }
    QPushButton *generateButton() { return &m_generate; }
    TaskMakeDentalBase *baseTask() { return m_task.get(); }
    bool isGenerating() const { return m_generating; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);

private slots:
    void onGenerate();
    void onDentalBaseGenerated(ModelPtrs models, BoolList errors);
    void onTaskErrored(TaskBase *task, TaskError error);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupLayout();
    void initWgt();
    void connectEvent();
    void restoreEditMode();

    QLabel m_heightLabel;
    NumberBox m_height;
    QLabel m_positionLabel;
    ComboBox *m_position;
    QLabel m_smoothLabel;
    QCheckBox m_smooth;
    QPushButton m_generate;
    EditModeLease m_editMode;
    bool m_generating = false;
    std::unique_ptr<TaskMakeDentalBase> m_task;
};
