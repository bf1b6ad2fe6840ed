#pragma once
// The printer panel: the printer model, platform and tank the scene is
// prepared for; connecting printers by address or by scanning USB and the
// network; and the printers connected now or remembered from earlier runs.
#include "ComboBox.h"
#include "DeviceItems.h"
#include "Ip4Edit.h"
#include "ShadowDlg.h"
#include "com/ComDevices.h"

#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QThread>

#include <functional>
#include <map>
#include <vector>

class BindingDlg;
class ImgPushBtn;
class ListWgt;

// What the panel needs of the shared user-interface state, the scene and the
// task thread. The main window installs the program's own at start-up, and
// connects the state's refreshConnectedMachine and fontSizeChanged to the
// panel; the defaults, for the panel on its own, work from the settings
// alone and leave the scene untouched.
struct DevicePanelHooks {
    std::function<int()> currentMachineId;
    std::function<void(int machineId)> setMachineId;
    std::function<void(int machineId, int sizeType)> setPlatformSize;
    std::function<void(const std::vector<int>& ids)> setCurConnectIds;
    std::function<bool()> taskBusy;
    std::function<void(float x, float y, float z, float recommendedX, float recommendedY)> setFrameSize;
    std::function<void()> updatePlatformModel;
    std::function<QStringList()> localAddresses;
    static DevicePanelHooks& instance();
};

// One network interface as the local-address rule sees it.
struct LocalInterface {
    QString hardwareAddress;
    bool up = false, running = false, loopback = false;
    QStringList ipv4;
};
// The local IPv4 addresses to list: "0.0.0.0" alone when there is none.
QStringList localAddressList(const std::vector<LocalInterface>& interfaces);
QStringList systemLocalAddresses();

class ComScanThd : public QThread {
public:
    std::vector<com::usb_dev> usbDevs;
    std::vector<com::wifi_dev> wifiDevs;

protected:
    void run() override;
};

class DeviceWgt : public ShadowDlg {
    Q_OBJECT
public:
    explicit DeviceWgt(QWidget* parent = nullptr);
    ~DeviceWgt() override;

    void translate() override;

    // For the program's owners and tests.
    QTabWidget* tabs() { return &m_tabs; }
    ComboBox* machineCombo() { return &m_machineCombo; }
    ComboBox* platformCombo() { return &m_platformCombo; }
    ComboBox* tankCombo() { return &m_tankCombo; }
    QLabel* sizeLabel() { return &m_sizeLabel; }
    QLabel* nameLabel() { return &m_nameLabel; }
    QLabel* pictureLabel() { return &m_picture; }
    QWidget* imagePage(int i) { return m_imgPages[i]; }
    Ip4Edit* addressEdit() { return &m_ipEdit; }
    QPushButton* connectButton() { return &m_connectBtn; }
    ImgPushBtn* refreshButton() { return m_refreshBtn; }
    QWidget* localAddressArea() { return &m_localArea; }
    QListWidget* foundList();
    QListWidget* managedList() { return &m_managedList; }
    MachineItemWgt* foundRow(int i);
    DeviceItemWgt* managedRow(int i);
    const std::map<QString, ConnectedMacInfo*>& macInfos() const { return m_macInfos; }
    static QString macInfoPath();

public slots:
    void updateBtnStatus();
    void adjustSize();
    void onScan();
    void onConnect();
    void onRefreshConnectedMachine();
    void onFontSizeChanged(int level);
    void updateDeviceWgt();
    void fitPageHeights(int level);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void fillMachines();
    void onMachineIdChanged();
    void onPlatformChanged();
    void resetPrintingImg(int machineId);
    void updateTabImg(QWidget* page, const QStringList& images);
    void initLocalIpWidget();
    void onTabChanged(int index);
    void onMachineCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onConnectFinished(int id, bool succeed, bool occupied);
    void onConnectStateChanged(int id, bool connected);
    void deviceConnectStateChanged(int id, bool connected);
    DeviceItemWgt* isMacSNExistInDeviceList(const QString& sn);
    void loadConnectedMacInfo();
    void recordConnectedMacInfo(int id, bool connected);
    void saveConnectedMacInfo();
    void scanAndConnect();
    std::vector<com::wifi_dev> connectNetworkList();
    void addMachineItem(const MachineInfo& info, int index, int connectId, int position);
    bool connectByNetwork(const QString& address, unsigned short port, int& id);
    bool waitConnect();
    QWidget* pageOfTab(int index);

    QTabWidget m_tabs;
    QWidget m_typePage, m_connPage, m_managePage;
    QLabel m_typeLabel;
    ComboBox m_machineCombo{"#000000", "#00a3ec"};
    QLabel m_platformLabel;
    ComboBox m_platformCombo{"#000000", "#00a3ec"};
    QLabel m_tankLabel;
    ComboBox m_tankCombo{"#000000", "#00a3ec"};
    QLabel m_picture;
    QLabel m_nameLabel, m_kindLabel, m_sizeLabel;
    QTabWidget m_imgTabs;
    QWidget* m_imgPages[3] = {};
    QLabel m_ipLabel;
    Ip4Edit m_ipEdit{QStringLiteral("0.0.0.0"), QStringLiteral("0"), false};
    QPushButton m_connectBtn;
    QLabel m_localLabel;
    QScrollArea m_localArea;
    QWidget* m_localContent = nullptr;
    QStringList m_localIps;
    QLabel m_foundLabel;
    ImgPushBtn* m_refreshBtn;
    QPushButton m_bindBtn;
    ListWgt* m_foundList;
    BindingDlg* m_bindingDlg;
    DeviceItemWgt* m_titleRow;
    QListWidget m_managedList;

    QEventLoop m_connectLoop;
    bool m_connectResult = false;
    bool m_managedListFilled = false;
    ComScanThd m_scanThd;
    std::vector<com::usb_dev> m_usbDevs;
    std::vector<com::wifi_dev> m_wifiDevs;
    std::map<int, MachineItemWgt*> m_connectedItems;
    std::map<int, DeviceItemWgt*> m_deviceItems;
    std::map<QString, ConnectedMacInfo*> m_macInfos;
};
