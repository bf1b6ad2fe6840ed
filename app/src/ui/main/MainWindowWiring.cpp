// The collaborators that panels and dialogs of other modules reach through a
// hook or a store, because their libraries know neither the shared state, nor
// the scene, nor the loader: the main window fills each of them once at
// start-up, and connects the signals those modules cannot connect themselves.
// Tests that replace one do so after this.

#include "MainWindow.h"

#include "ClosingGate.h"
#include "ComMgr.h"
#include "CustomMaterialStore.h"
#include "DeviceWgt.h"
#include "EngineerModeDlg.h"
#include "GraphMgr.h"
#include "LoadDlgMgr.h"
#include "MultiComMgr.h"
#include "OverlayMenu.h"
#include "PanelRules.h"
#include "PrefDlg.h"
#include "PrintChooseDlg.h"
#include "ProfileUpdateMgr.h"
#include "SliceSettingOldDlg.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QPointer>

namespace {

// Custom materials saved or removed in the engineer-mode dialogs go through
// the loader manager, whose signals rebuild the material menus: a new
// material is offered at once, a removed one goes, a renamed one in use stays
// chosen under its new name.
class LoaderMaterialStore : public CustomMaterialStore {
public:
    bool saveCustomMaterial(int modelCode, const QString& machineName, const QString& name,
                            const QString& packagePath, const MaterialNameInfo& info) override
    {
        return LoadDlgMgr::instance()->saveCustomMaterial(modelCode, machineName, name, packagePath, info);
    }
    bool saveCustomMaterial_6K(int modelCode, const QString& machineName, const QString& name,
                               const QString& thickness, const QString& packagePath,
                               const MaterialNameInfo& info) override
    {
        return LoadDlgMgr::instance()->saveCustomMaterial_6K(modelCode, machineName, name, thickness, packagePath,
                                                             info);
    }
    bool removeCustomMaterial(int modelCode, const QString& machineName, const QString& name,
                              const MaterialNameInfo& info) override
    {
        return LoadDlgMgr::instance()->removeCustomMaterial(modelCode, machineName, name, info);
    }
    bool removeCustomMaterial_6K(int modelCode, const QString& machineName, const QString& name,
                                 const QString& thickness, const MaterialNameInfo& info) override
    {
        return LoadDlgMgr::instance()->removeCustomMaterial_6K(modelCode, machineName, name, thickness, info);
    }
};

}  // namespace

void MainWindow::installCollaborators()
{
    // The device panel chooses the printer and platform the scene is
    // prepared for, and tells the send dialog which printers are connected.
    QPointer<DeviceWgt> panel = m_menuBar.deviceWgt();
    DevicePanelHooks& device = DevicePanelHooks::instance();
    device.currentMachineId = [] { return UiStateMgr::instance()->m_machineId; };
    device.setMachineId = [panel](int id) { UiStateMgr::instance()->setMachineId(id, panel.data()); };
    device.setPlatformSize = [panel](int id, int type) {
        UiStateMgr::instance()->setPlatformSize(id, PlatformSizeType(type), panel.data());
    };
    device.setCurConnectIds = [](const std::vector<int>& ids) { UiStateMgr::instance()->setCurConnectIds(ids); };
    device.setFrameSize = [](float x, float y, float z, float recommendedX, float recommendedY) {
        GraphMgr::instance()->setFrameSize(x, y, z, recommendedX, recommendedY);
    };
    device.updatePlatformModel = [] { GraphMgr::instance()->updatePlatformModel(); };
    PrintChooseDlg::setConnectedIdsSource([] { return UiStateMgr::instance()->m_connectIds; });

    // A connected printer makes its model the current one, as choosing it in
    // the device panel does; a model the catalogue does not know changes
    // nothing.
    ComDatMgr::setMachineSwitch([](int id) {
        if (isCatalogueMachine(id))
            UiStateMgr::instance()->setMachineId(id, nullptr);
    });

    m_overlay->setDialogHook(TbEngineer, [this] { openEngineerDialog(); });

    // What the workers report to the window after the close is decided goes
    // nowhere: the window is being torn down. Their reports to the back end
    // (the abort bookkeeping, the slicing assistant) still arrive.
    for (QObject* worker : std::initializer_list<QObject*>{TaskMgr::instance(), GraphMgr::instance(),
                                                           ComMgr::instance(), MultiComMgr::instance(),
                                                           ProfileUpdateMgr::instance()})
        closinggate::cutAtClose(worker, this);
}

void MainWindow::connectPanels()
{
    UiStateMgr* s = UiStateMgr::instance();
    // Preferences apply at once what changed.
    connect(m_prefDlg, &PrefDlg::fontSizeChosen, s, [this](int level) {
        UiStateMgr::instance()->setFontSize(level, m_prefDlg);
    });
    connect(m_prefDlg, &PrefDlg::platformTypeChosen, GraphMgr::instance(), [] {
        GraphMgr::instance()->updatePlatformModel();
    });
    connect(m_prefDlg, &PrefDlg::engineerModeChosen, s, &UiStateMgr::setEngineerModeVisible);

    DeviceWgt* panel = m_menuBar.deviceWgt();
    connect(s, &UiStateMgr::refreshConnectedMachine, panel, &DeviceWgt::onRefreshConnectedMachine);
    connect(s, &UiStateMgr::fontSizeChanged, panel, &DeviceWgt::onFontSizeChanged);
}

void MainWindow::openEngineerDialog()
{
    UiStateMgr* s = UiStateMgr::instance();
    // The 6K model keeps the older dialog of plain slicing values.
    if (s->m_machineId == 21) {
        if (!m_oldSliceDlg) {
            m_oldSliceDlg = new SliceSettingOldDlg(this);
            m_oldSliceDlg->setCustomMaterialStore(std::make_shared<LoaderMaterialStore>());
            m_oldSliceDlg->setSupportTipSource([] { return GraphMgr::instance()->getSupportMaxTipSize(); });
            connect(s, &UiStateMgr::fontSizeChanged, m_oldSliceDlg, &SliceSettingOldDlg::onFontSizeChanged);
        }
        m_oldSliceDlg->exec();
        return;
    }
    if (!m_engineerDlg) {
        m_engineerDlg = new EngineerModeDlg(this);
        m_engineerDlg->setCustomMaterialStore(std::make_shared<LoaderMaterialStore>());
        m_engineerDlg->setMachineIdSource([] { return UiStateMgr::instance()->m_machineId; });
        connect(s, &UiStateMgr::fontSizeChanged, m_engineerDlg, &EngineerModeDlg::onFontSizeChanged);
        connect(s, &UiStateMgr::platformSizeChanged, m_engineerDlg, &EngineerModeDlg::onPlatformSizeChanged);
    }
    m_engineerDlg->exec();
}
