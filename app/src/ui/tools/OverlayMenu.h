#pragma once

#include "ImgLabelBtn.h"
#include "ImgPushBtn.h"
#include "ToolRules.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class DuplicateWgt;
class LayoutWgt;
class MirrorWgt;
class PositionWgt;
class RangeSliderWgt;
class ScaleWgt;
class SelectBaseWgt;
class TaskBase;
class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

// The transparent layer over the 3D view: per user-interface mode a column
// of tool buttons at the left and the home-view button at the right. It owns
// the tool panels, opens one at a time beside its button, keeps the buttons
// enabled from the scene, task and material state, and locks itself and the
// rest of the window while a panel runs an interactive or long operation.
//
// The edit-mode panels are built here; the support panel and the modal
// settings dialogs of other modules are plugged in by the main window with
// setPanel() and setDialogHook().
class OverlayMenu : public QWidget {
    Q_OBJECT
public:
    explicit OverlayMenu(QWidget *parent = nullptr);
    ~OverlayMenu() override;

    void setEnabled(bool enabled);
    bool isButtonExtended() const;
    void hideButtonWidget();
    void setEngineerModeBtnVisible(bool visible);

    // The layer slider lives in the main window; the overlay enables and
    // locks it with the tool buttons. Not owned; may be null.
    void setRangeSlider(RangeSliderWgt *slider);
    // Puts a tool panel into the panel table of a button (Hollow to Dental
    // Base, Support Generation); the overlay becomes its parent.
    void setPanel(int button, QWidget *panel);
    // What a click on Support Settings, Raft Settings, Slicing Settings or
    // Engineer Mode runs (a modal dialog of another module).
    void setDialogHook(int button, std::function<void()> open);

    ImgLabelBtn *toolWidget(int button) { return m_buttons[button].get(); }
    QAbstractButton *toolButton(int button) { return m_buttons[button]->button(); }
    ImgPushBtn *homeButton() { return &m_home; }
    QWidget *panel(int button) const;
    PositionWgt *positionWgt() { return m_position; }
    ScaleWgt *scaleWgt() { return m_scale; }
    DuplicateWgt *duplicateWgt() { return m_duplicate; }
    MirrorWgt *mirrorWgt() { return m_mirror; }
    LayoutWgt *layoutWgt() { return m_layout; }
    SelectBaseWgt *selectBaseWgt() { return m_selectBase; }
    bool isLocked() const { return m_locked; }

signals:
    void lockInterface(bool lock);
    void buttonClicked();

public slots:
    void translate();
    void updateWidgetState(TaskBase *task = nullptr);
    void onPickedModelChanged();
    void onFontSizeChanged(int level);
    void onUiModeChanged(int mode);
    void onLockUI();
    void onUnlockUI();
    void updateButtonWidgetPos();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Entry {
        QWidget *panel = nullptr;
        int closeRule = 0;
    };

    void setupLayout();
    void buildModeLayout(int mode);
    QVBoxLayout *createRightLayout();
    void clearLayout(QLayout *layout);
    void initWidget();
    void connectEvent();
    void onLeftButtonClicked(int button);
    void onDialogButton(int button);
    void resetEditButtons();
    void setAllButtonEnabled(bool enabled);
    void uncheck(QAbstractButton *button);

    std::unique_ptr<ImgLabelBtn> m_buttons[ToolButtonCount];
    ImgPushBtn m_home;
    RangeSliderWgt *m_slider = nullptr;
    QSpacerItem *m_leftSpacer = nullptr;
    QSpacerItem *m_topSpacer = nullptr;
    PositionWgt *m_position;
    ScaleWgt *m_scale;
    DuplicateWgt *m_duplicate;
    MirrorWgt *m_mirror;
    LayoutWgt *m_layout;
    SelectBaseWgt *m_selectBase;
    std::map<QAbstractButton *, Entry> m_table;
    std::function<void()> m_hooks[ToolButtonCount];
    bool m_locked = false;
    bool m_engineerFlag = false;
};
