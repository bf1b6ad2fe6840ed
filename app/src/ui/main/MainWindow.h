#pragma once

#include "GraphicsView.h"
#include "MainDlg.h"
#include "MainMenuBar.h"
#include "ModelInfoWgt.h"
#include "RangeSliderWgt.h"
#include "StatusBar.h"

#include "ExtendBtn.h"

#include <QAction>
#include <QTimer>

class AboutDlg;
class AuxModelWgt;
class SliceSettingWgt;
class SupportGenerationWgt;
class ChangeLogsDlg;
class CheckUpdateDlg;
class ConnectDlg;
class EngineerModeDlg;
class HelpDlg;
class OverlayMenu;
class PrefDlg;
class QGraphicsProxyWidget;
class ProfileUpdateDlg;
class ShutdownSequence;
class SliceSettingOldDlg;
class TaskBase;

// The one top-level window: the frame with its title bar, the menu bar, the
// model list, the 3D view with the tool column, the status bar and the layer
// slider floating over it, the auxiliary-model library and the long-lived
// service dialogs. Closing it stops the workers in a fixed order, each with a
// bounded wait.
class MainWindow : public MainDlg {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    void loadArgFile();
    void translate();
    void updateTitle();
    void updateViewBox();

    GraphicsView* view() { return &m_view; }
    MainMenuBar* menuBar() { return &m_menuBar; }
    StatusBar* statusBar() { return m_statusBar; }
    RangeSliderWgt* rangeSlider() { return m_rangeSlider; }
    OverlayMenu* overlayMenu() { return m_overlay; }
    AuxModelWgt* auxModelWgt() { return m_auxModelWgt; }
    SupportGenerationWgt* supportPanel() { return m_supportPanel; }
    QAction* action(int index) { return m_actions[index]; }
    PrefDlg* prefDlg() { return m_prefDlg; }
    // The exposure-profile editors, made the first time the engineer button
    // opens one; null before.
    EngineerModeDlg* engineerDlg() { return m_engineerDlg; }
    SliceSettingOldDlg* oldSliceDlg() { return m_oldSliceDlg; }
    bool shutdownDone() const { return m_shutdownDone; }
    // The questions of a close: abandon running work, save changes. False
    // when the user keeps the work or cancels.
    bool askToClose();
    // The close when nobody can answer (the session ends): the work is
    // abandoned, the changes are not saved, the open dialogs close, the
    // workers stop and the window's place and history are written; the
    // window hides. Nothing once the close has run.
    void closeWithoutAsking();

    enum ActionIndex { NewProj, SaveProj, SaveAs, Quit, UserManual, About, Help, ChangeLogs, ActionCount };

public slots:
    void updateWidgetState();
    void onFontSizeChanged(int level);
    void onProfileUpdateTimer();
    void onNewProj();
    void onHelp();
    void onImport();
    void onUndo();
    void onExtendClicked();
    void onLockInterface(bool lock);
    void onPopupUpdated(int id);
    void onProjStateUpdated();

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void createActions();
    void setupLayout();
    void connectEvent();
    void stopWorkers();
    // The close once decided: workers stopped, window place and history
    // written. Runs once.
    void finishClose();
    void closeDialogs();
    // Closes the open tool panel and the menu bar's popups.
    void closePanels();
    void placeViewOverlays();
    void placeViewCube();
    void setupOverlay();
    void installCollaborators();
    void connectPanels();
    void openEngineerDialog();

    GraphicsView m_view;
    MainMenuBar m_menuBar;
    ModelInfoWgt m_modelInfo;    // the model list panel
    StatusBar* m_statusBar;      // floats over the bottom of the view
    RangeSliderWgt* m_rangeSlider;  // floats over the right of the view
    ExtendBtn m_extendBtn;
    OverlayMenu* m_overlay = nullptr;            // the tool column, an item of the view's scene
    QGraphicsProxyWidget* m_overlayItem = nullptr;
    AuxModelWgt* m_auxModelWgt = nullptr;         // the auxiliary-model library popup
    SupportGenerationWgt* m_supportPanel = nullptr;  // owned by the tool column
    SliceSettingWgt* m_sliceDlg = nullptr;         // made on first use
    EngineerModeDlg* m_engineerDlg = nullptr;      // made on first use
    SliceSettingOldDlg* m_oldSliceDlg = nullptr;   // made on first use, for the 6K model
    CheckUpdateDlg* m_checkUpdateDlg;
    AboutDlg* m_aboutDlg;
    HelpDlg* m_helpDlg;
    ChangeLogsDlg* m_changeLogsDlg;
    ConnectDlg* m_connectDlg;
    PrefDlg* m_prefDlg;
    ProfileUpdateDlg* m_profileUpdateDlg;
    QAction* m_actions[ActionCount];
    bool m_firstShow = true;
    QTimer m_profileTimer;
    bool m_locked = false;
    bool m_shutdownDone = false;
};
