#pragma once

#include "OverlayWgt.h"
#include "ScenePorts.h"
#include "SupportPref.h"

#include <QButtonGroup>
#include "NumberBox.h"
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <vector>

class ComboBox;
class TaskBase;
class TaskGenSupport;
class TaskPrepareSupport;
class QFrame;

// Side panel of the support tool: the support profile of the current printer,
// the raft mode and lift height, automatic generation, deletion, and the
// manual edit mode in which the user adds and removes contacts in the 3D
// view and then regenerates the supports from them (Apply). The tool column
// locks its other tools from beginGenSupport or editSupport to
// endGenSupport.
class SupportGenerationWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit SupportGenerationWgt(QWidget *parent);
    ~SupportGenerationWgt() override;

    // Serves every generation run of the panel (Generate and Apply).
    static TaskGenSupport &supportTask();

    void translate() override;
    SupportPref curSupportPref() const;
    void setWidgetEnable(bool enable);
    void determinRotateCircleState();
    void updateProfile();
    void translateProfile();

    ComboBox *profileCombo() { return m_profile; }
    QAbstractButton *raftButton(int index) { return m_raftGroup.button(index); }
    QDoubleSpinBox *liftSpin() { return &m_lift; }
    QPushButton *generateButton() { return &m_generate; }
    QPushButton *deleteButton() { return &m_delete; }
    QPushButton *editButton() { return &m_edit; }
    QPushButton *applyButton() { return &m_apply; }
    bool isEditing() const { return m_editing; }

public slots:
    void onTypeListChanged();
    void onRaftToggled(QAbstractButton *button, bool on);
    void onLiftChanged(double value);
    void onGenerateSupportBtnClicked();
    void onDeleteSupportBtnClicked();
    void onEditSupportBtnClicked();
    void onApplyBtnClicked();
    void onTaskStarted(TaskBase *task);
    void onTaskStoped(TaskBase *task);
    void onTaskFinished(TaskBase *task);
    void onPickedModelChanged();
    void onFontSizeChanged(int level);
    void onMachineIdChanged();
    Q_INVOKABLE void adjustSize() { QWidget::adjustSize(); }

signals:
    void beginGenSupport();
    void endGenSupport();
    void editSupport();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupLayout();
    void connectEvent();
    void updateWidget();
    void selectProfile(int id, const QString &name);
    void updatePickButtons();
    // Leaves the edit mode without a run: render mode 0, every model shown,
    // contacts hidden, platform opaque, widgets enabled.
    void leaveEditMode();
    void runGeneration(const ModelPtrs &models, const SupportPref &pref, bool showFinish);
    static QFrame *createHLineWidget();

    QLabel m_profileLabel;
    ComboBox *m_profile;
    QLabel m_raftHeading;
    QPushButton m_raftProjection;
    QPushButton m_raftRectangle;
    QPushButton m_raftClose;
    QButtonGroup m_raftGroup;
    QLabel m_raftStyleLabel;
    ComboBox *m_raftStyle;
    QLabel m_liftLabel;
    NumberBox m_lift;
    QPushButton m_generate;
    QPushButton m_delete;
    QPushButton m_edit;
    QPushButton m_apply;

    bool m_applyFlag = false;
    bool m_editing = false;
    // The run the panel handed over and whether it ended normally.
    bool m_runPending = false;
    bool m_runFinished = false;
    std::vector<int> m_contactCounts;
    ModelPtrs m_editList;
    std::unique_ptr<TaskPrepareSupport> m_prepareTask;
};
