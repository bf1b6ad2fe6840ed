/*
 * Runs the printer panel with its three tabs: choosing a machine and platform, finding and
 * connecting printers, and listing known ones. A machine choice passes from the combo box through
 * onMachineIdChanged and onPlatformChanged into the hooks, which store it and tell the rest of the
 * program. A scan lists devices on a worker thread, then opens connections one at a time, each
 * wait running a nested event loop until connectFinished arrives. Connection state changes from
 * MultiComMgr update the found rows, the managed rows and the records kept in macInfo.json. Found
 * rows refer to devices by one running index, USB devices first and network devices after them, so
 * m_usbDevs, m_wifiDevs and the rows have to change together.
 */
#include "DeviceWgt.h"

#include "BindingDlg.h"
#include "ComUtils.h"
#include "ConnectResDlg.h"
#include "ConfigMgr.h"
#include "DataMgr.h"
#include "FontLevel.h"
#include "ImgPushBtn.h"
#include "ListWgt.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "PathMgr.h"
#include "Style.h"
#include "TaskMgr.h"
#include "Utils.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QNetworkInterface>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <stdexcept>

// ------------------------------------------------------------ hooks and rules

DevicePanelHooks& DevicePanelHooks::instance()
{
    // Built once, on the first call, and handed out by reference, so a caller can replace single
    // functions for the rest of the run. The ones set to empty lambdas here do nothing until that
    // happens; the others work on ConfigMgr, TaskMgr and the system's network interfaces.
    static DevicePanelHooks hooks = [] {
        DevicePanelHooks h;
        h.currentMachineId = [] { return ConfigMgr::instance()->history.machineId; };
        h.setMachineId = [](int id) {
            ConfigMgr::instance()->history.machineId = id;
            ConfigMgr::syncHistory();
        };
        h.setPlatformSize = [](int id, int type) {
            ConfigMgr::platformSize(id) = type;
            ConfigMgr::syncMachinePlatformSize(id, static_cast<PlatformSizeType>(type));
        };
        h.setCurConnectIds = [](const std::vector<int>&) {};
        h.taskBusy = [] { return TaskMgr::instance()->isBusy(); };
        h.setFrameSize = [](float, float, float, float, float) {};
        h.updatePlatformModel = [] {};
        h.localAddresses = systemLocalAddresses;
        return h;
    }();
    return hooks;
}

QStringList localAddressList(const std::vector<LocalInterface>& interfaces)
{
    QStringList list;
    for (const LocalInterface& i : interfaces) {
        // Addresses of the host side of virtual machines are no way to a printer.
        if (i.hardwareAddress == "00:50:56:C0:00:01" || i.hardwareAddress == "00:50:56:C0:00:08")
            continue;
        if (i.up && i.running && !i.loopback)
            list << i.ipv4;
    }
    if (list.isEmpty())
        list << QStringLiteral("0.0.0.0");
    return list;
}

QStringList systemLocalAddresses()
{
    std::vector<LocalInterface> interfaces;
    for (const QNetworkInterface& n : QNetworkInterface::allInterfaces()) {
        if (!n.isValid())
            continue;
        LocalInterface i;
        i.hardwareAddress = n.hardwareAddress();
        i.up = n.flags() & QNetworkInterface::IsUp;
        i.running = n.flags() & QNetworkInterface::IsRunning;
        i.loopback = n.flags() & QNetworkInterface::IsLoopBack;
        for (const QNetworkAddressEntry& e : n.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                i.ipv4 << e.ip().toString();
        // This test only decides what is logged. The interface is pushed either way and
        // localAddressList does the real filtering, so a change to the conditions there has to be
        // repeated here or the log will no longer match the result.
        const bool skipped = i.hardwareAddress == "00:50:56:C0:00:01" || i.hardwareAddress == "00:50:56:C0:00:08"
                             || !i.up || !i.running || i.loopback;
        if (skipped)
            std::printf("invalid interface: %s\n", n.humanReadableName().toLocal8Bit().constData());
        interfaces.push_back(i);
    }
    return localAddressList(interfaces);
}

// Runs on the worker thread and leaves its results in the two members. The panel reads them after
// wait() has returned, so neither side needs a lock.
void ComScanThd::run()
{
    ComUtils::instance()->listDev(usbDevs);
    ComUtils::instance()->listDev(wifiDevs);
}

namespace {

// Turns the exception for an unknown id into a null pointer, so callers can test the result
// instead of catching. The pointer refers to DataMgr's own entry: it must not be deleted.
const DatMachine* catalogue(int id)
{
    try {
        return &DataMgr::machine(id);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Device structures carry text in fixed char arrays that may be filled to the last byte without a
// terminator. strnlen stops at the array's size, so the caller must pass sizeof of the field
// itself, not of a pointer to it.
QString fieldText(const char* field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(2);
    line->setStyleSheet("QFrame{border: 0px;background: #f1f1f1;}");
    return line;
}

} // namespace

// ------------------------------------------------------------ construction

DeviceWgt::DeviceWgt(QWidget* parent)
    : ShadowDlg(parent, 10, 8, Qt::WindowFlags()),
      m_refreshBtn(new ImgPushBtn(32, 32, ":/refresh", ":/refreshPress", ":/refreshHover", ":/refreshDisable")),
      m_foundList(new ListWgt("#ffffff", 6)), m_bindingDlg(new BindingDlg(MainWndPtr::s_ptr)),
      m_titleRow(new DeviceItemWgt(-1))
{
    // The order of the calls below matters. The image pages must exist before initWidget gives
    // them layouts, and fillMachines needs both those layouts and the tabs from setupLayout.
    // connectEvent comes after the combo boxes are filled, so filling them triggers no handlers;
    // fillMachines calls the handler itself.
    for (QWidget*& p : m_imgPages)
        p = new QWidget;
    initWidget();
    setupLayout();
    fillMachines();
    initLocalIpWidget();
    m_bindBtn.setEnabled(false);
    m_foundList->setItemDelegate(new MachineItemOthDelegate(m_foundList));
    m_foundList->setFocusPolicy(Qt::NoFocus);
    m_foundList->setStyleSheet(
        "QListWidget{background:#f6f6f6; color:black; border-radius:6px; border:none; outline:0px;}"
        "QListWidget::item{height:48px; background:#f6f6f6; color:black; border-radius:6px; border:none;}"
        "QListWidget::item:hover{color:white; background:#4672BA;}"
        "QListWidget::item:selected{color:white; background:#4672BA;}");
    m_managedList.setStyleSheet("QListWidget{border-radius:4px; border:none; outline:0px; background:#F5F5F5;}"
                                "QListWidget::item{color:#333333; background:#F5F5F5;}");
    m_managedList.setSelectionMode(QAbstractItemView::NoSelection);
    m_managedList.setFocusPolicy(Qt::NoFocus);
    m_titleRow->setAttribute(Qt::WA_StyledBackground);
    m_titleRow->setStyleSheet("QWidget{border-radius: 4px 4px 0px 0px; color:#777777; background:#EDEDED;}");
    loadConnectedMacInfo();
    translate();
    connectEvent();
    onFontSizeChanged(currentFontLevel());
    if (m_machineCombo.currentData().isValid())
        onPlatformChanged();
}

DeviceWgt::~DeviceWgt()
{
    // Comes first because it still needs the records and the managed rows: it writes the file,
    // then drops the rows and frees the records.
    saveConnectedMacInfo();
    // The pages are members held by value. clear() takes them out of the tab widget without
    // deleting them.
    m_tabs.clear();
    if (m_scanThd.isRunning()) {
        m_scanThd.quit();
        // The thread object must not be destroyed while run() is still working; wait() blocks
        // until it has returned.
        m_scanThd.wait();
    }
    m_connectLoop.exit(0);
    m_connectedItems.clear();
    m_deviceItems.clear();
    // Its parent is the main window, not this panel, so it would not go with the panel's own
    // children.
    delete m_bindingDlg;
}

QString DeviceWgt::macInfoPath()
{
    return Utils::joinPath(PathMgr::instance()->m_connectedMachineDir, QStringLiteral("macInfo.json"));
}

QListWidget* DeviceWgt::foundList()
{
    return m_foundList;
}

MachineItemWgt* DeviceWgt::foundRow(int i)
{
    return qobject_cast<MachineItemWgt*>(m_foundList->itemWidget(m_foundList->item(i)));
}

DeviceItemWgt* DeviceWgt::managedRow(int i)
{
    return qobject_cast<DeviceItemWgt*>(m_managedList.itemWidget(m_managedList.item(i)));
}

void DeviceWgt::initWidget()
{
    m_kindLabel.setStyleSheet("color: #8C8C8C;");
    m_sizeLabel.setStyleSheet("color: #8C8C8C;");
    m_imgTabs.setFixedSize(390, 320);
    for (QWidget* page : m_imgPages) {
        // updateTabImg later casts page->layout() to QVBoxLayout without a check, so this layout
        // has to stay of that type.
        auto* layout = new QVBoxLayout(page);
        layout->setAlignment(Qt::AlignTop);
        layout->setSpacing(8);
        page->setMinimumSize(380, 260);
        auto* area = new QScrollArea;
        area->setFixedHeight(270);
        area->setWidgetResizable(true);
        area->setWidget(page);
        m_imgTabs.addTab(area, QString());
    }
    m_connectBtn.setStyleSheet(Style::buttonStyle(32));
    m_bindBtn.setStyleSheet(Style::buttonStyle(32));
}

void DeviceWgt::setupLayout()
{
    mainLayout()->setContentsMargins(20, 20, 20, 10);
    mainLayout()->addWidget(&m_tabs);
    // The order fixes the tab numbers: 0 type, 1 connection, 2 management. translate, pageOfTab,
    // onTabChanged and showEvent all use these numbers directly.
    m_tabs.addTab(&m_typePage, QString());
    m_tabs.addTab(&m_connPage, QString());
    m_tabs.addTab(&m_managePage, QString());

    // Printer Type
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(&m_typeLabel, 0, 0);
    grid->addWidget(&m_machineCombo, 0, 1);
    grid->addWidget(&m_platformLabel, 1, 0);
    grid->addWidget(&m_platformCombo, 1, 1);
    grid->addWidget(&m_tankLabel, 2, 0);
    grid->addWidget(&m_tankCombo, 2, 1);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(8);
    facts->addStretch();
    facts->addWidget(&m_nameLabel);
    facts->addWidget(&m_kindLabel);
    facts->addWidget(&m_sizeLabel);
    facts->addStretch();
    auto* model = new QHBoxLayout;
    model->setSpacing(20);
    model->addWidget(&m_picture);
    model->addLayout(facts);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addStretch();
    left->addLayout(grid);
    left->addSpacing(28);
    left->addLayout(model);
    left->addStretch();
    auto* type = new QHBoxLayout(&m_typePage);
    type->setContentsMargins(0, 4, 0, 0);
    type->setSpacing(20);
    type->addLayout(left);
    type->addWidget(separator());
    type->addWidget(&m_imgTabs);

    // Device Connection
    auto* connLeft = new QVBoxLayout;
    connLeft->setAlignment(Qt::AlignTop);
    connLeft->addWidget(&m_ipLabel);
    connLeft->addSpacing(8);
    connLeft->addWidget(&m_ipEdit);
    connLeft->addSpacing(20);
    connLeft->addWidget(&m_connectBtn, 0, Qt::AlignRight);
    connLeft->addStretch();
    connLeft->addWidget(&m_localLabel);
    connLeft->addSpacing(8);
    connLeft->addWidget(&m_localArea);
    auto* header = new QHBoxLayout;
    header->addWidget(&m_foundLabel);
    header->addStretch();
    header->addWidget(m_refreshBtn);
    header->addSpacing(20);
    header->addWidget(&m_bindBtn);
    auto* connRight = new QVBoxLayout;
    connRight->setAlignment(Qt::AlignTop);
    connRight->addLayout(header);
    connRight->addSpacing(8);
    connRight->addWidget(m_foundList);
    auto* conn = new QHBoxLayout(&m_connPage);
    conn->setContentsMargins(0, 4, 0, 0);
    conn->setSpacing(0);
    conn->addLayout(connLeft);
    conn->addSpacing(20);
    conn->addWidget(separator());
    conn->addSpacing(20);
    conn->addLayout(connRight);

    // Device Management
    auto* manage = new QVBoxLayout(&m_managePage);
    manage->setContentsMargins(0, 4, 0, 0);
    manage->setSpacing(0);
    manage->addWidget(m_titleRow);
    manage->addWidget(&m_managedList);
}

void DeviceWgt::connectEvent()
{
    connect(&m_tabs, &QTabWidget::currentChanged, this, &DeviceWgt::onTabChanged);
    connect(&m_machineCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { onMachineIdChanged(); });
    connect(&m_platformCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { onPlatformChanged(); });
    connect(&m_bindBtn, &QPushButton::clicked, this, [this] { m_bindingDlg->exec(); });
    connect(m_refreshBtn, &QAbstractButton::clicked, this, &DeviceWgt::onScan);
    connect(&m_connectBtn, &QPushButton::clicked, this, &DeviceWgt::onConnect);
    connect(m_foundList, &QListWidget::currentItemChanged, this, &DeviceWgt::onMachineCurrentItemChanged);
    MultiComMgr* reg = MultiComMgr::instance();
    connect(reg, &MultiComMgr::connectFinished, this, &DeviceWgt::onConnectFinished);
    connect(reg, &MultiComMgr::connectStateChanged, this, &DeviceWgt::onConnectStateChanged);
}

// ------------------------------------------------------------ printer type

void DeviceWgt::fillMachines()
{
    const int current = DevicePanelHooks::instance().currentMachineId();
    int currentIndex = -1;
    for (const DatMachine& m : DataMgr::instance()->m_machines) {
        if (m.id == current)
            currentIndex = m_machineCombo.count();
        m_machineCombo.addItem(m.name, m.id);
    }
    m_machineCombo.addItem(QString());
    // The placeholder cannot be chosen (data 0 one role below the user role).
    m_machineCombo.setItemData(m_machineCombo.count() - 1, 0, Qt::UserRole - 1);
    m_platformCombo.addItem(QString(), 0);
    m_platformCombo.addItem(QString(), 1);
    m_tankCombo.addItem(QString(), 0);
    if (currentIndex < 0) {
        QSignalBlocker block(&m_machineCombo);
        m_machineCombo.setCurrentIndex(m_machineCombo.count() - 1);
        const QPixmap pm(":/mac_noMac");
        m_picture.setPixmap(pm);
        m_picture.setFixedSize(pm.size());
        fitPageHeights(currentFontLevel());
        for (QLabel* l : {&m_nameLabel, &m_kindLabel, &m_sizeLabel})
            l->setText("--");
        return;
    }
    {
        QSignalBlocker block(&m_machineCombo);
        m_machineCombo.setCurrentIndex(currentIndex);
    }
    // The index was set with signals blocked, so the handler is called by hand, exactly once.
    onMachineIdChanged();
}

// Shows the chosen machine and then rebuilds the choices that depend on it: platform first, tank
// after it in onPlatformChanged. Without a known machine it returns before anything is changed, so
// the placeholder leaves the stored id alone.
void DeviceWgt::onMachineIdChanged()
{
    const QVariant data = m_machineCombo.currentData();
    const DatMachine* m = data.isValid() ? catalogue(data.toInt()) : nullptr;
    if (!m)
        return;
    const int id = m->id;
    const QPixmap pm(m->image);
    m_picture.setPixmap(pm);
    if (!pm.isNull()) {
        m_picture.setFixedSize(pm.size());
        fitPageHeights(currentFontLevel());
    }
    m_nameLabel.setText(m->name);
    m_kindLabel.setText(m->type);
    resetPrintingImg(id);
    DevicePanelHooks& hooks = DevicePanelHooks::instance();
    // The default hook writes the history on every call, so an unchanged id is not passed on.
    if (hooks.currentMachineId() != id)
        hooks.setMachineId(id);
    {
        // Signals must stay blocked while the box is refilled. clear() and the first addItem
        // change the current index, and onPlatformChanged would then store type 0 for the new
        // machine before its saved size is read below: a machine saved with size 1 would come back
        // as 0.
        QSignalBlocker block(&m_platformCombo);
        m_platformCombo.clear();
        // Machine 21 gets a single platform entry, so a stored size is not consulted for it. For
        // the others a stored 1 selects the second entry and any other value the first.
        if (id == 21) {
            m_platformCombo.addItem(QString(), 0);
            m_platformCombo.setCurrentIndex(0);
        } else {
            m_platformCombo.addItem(QString(), 0);
            m_platformCombo.addItem(QString(), 1);
            m_platformCombo.setCurrentIndex(ConfigMgr::platformSize(id) == 1 ? 1 : 0);
        }
    }
    // One call after the block replaces the signals held back above. The entries were added with
    // empty texts, which translate then fills in.
    onPlatformChanged();
    translate();
}

// The tank follows from the platform: type 1 offers only the small tank, any other type only the
// standard one, and the tank box has no handler of its own. Frame size and platform type go to the
// hooks before updatePlatformModel, so that the model update can rely on the new values. This also
// runs after a machine change, so the type is stored then too.
void DeviceWgt::onPlatformChanged()
{
    m_tankCombo.clear();
    const int type = m_platformCombo.currentData().toInt();
    const QVariant data = m_machineCombo.currentData();
    const DatMachine* m = data.isValid() ? catalogue(data.toInt()) : nullptr;
    if (!m)
        return;
    if (type == 1)
        m_tankCombo.addItem(uiText("Small Tank"), 1);
    else
        m_tankCombo.addItem(uiText("Standard Tank"), 0);
    const DatPlatformSize& set = m->platform(type);
    m_sizeLabel.setText(platformSizeText(set.frameX, set.frameY, set.frameZ));
    DevicePanelHooks& hooks = DevicePanelHooks::instance();
    hooks.setFrameSize(set.frameX, set.frameY, set.frameZ, set.recommendedX, set.recommendedY);
    hooks.setPlatformSize(m->id, type);
    hooks.updatePlatformModel();
}

void DeviceWgt::resetPrintingImg(int machineId)
{
    const DatMachine* m = catalogue(machineId);
    if (!m || m->images.isEmpty())
        return;
    // value(t) gives an empty list where the machine has no images for page t, and updateTabImg
    // then just empties that page. The three pages match the Model, Dental and Engineering tabs.
    for (int t = 0; t < 3; ++t)
        updateTabImg(m_imgPages[t], m->images.value(t));
}

void DeviceWgt::updateTabImg(QWidget* page, const QStringList& images)
{
    // findChildren returns its own list, so deleting the widgets while walking it is fine. They go
    // before the row layouts, because deleting a layout does not delete the widgets it arranges.
    for (QWidget* w : page->findChildren<QWidget*>("modelImgWgt"))
        delete w;
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    // Row layouts of an earlier model go too.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* row = item->layout())
            delete row; // a row layout is its own item
        else
            delete item;
    }
    const int n = images.size();
    int next = 0;
    for (int r = 0; r < demoImageRows(n); ++r) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->setAlignment(Qt::AlignLeft);
        layout->addLayout(row);
        // Up to three pictures go in a row, and next runs on across rows. If demoImageRows gives 2
        // rows for 4 images, the first takes images 0 to 2 and the second takes image 3 and stops.
        // Captions count from 1, so image 0 gets demoCaption(1).
        for (int c = 0; c < 3 && next < n; ++c, ++next) {
            auto* w = new ModelImgWgt(images[next], demoCaption(next + 1));
            w->setObjectName("modelImgWgt");
            row->addWidget(w);
        }
    }
    page->setMinimumHeight(demoPageMinHeight(n));
}

// ------------------------------------------------------------ connection page

void DeviceWgt::initLocalIpWidget()
{
    m_localIps = DevicePanelHooks::instance().localAddresses();
    m_localContent = new QWidget;
    auto* layout = new QVBoxLayout(m_localContent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);
    for (const QString& ip : m_localIps) {
        auto* edit = new Ip4Edit(ip, QStringLiteral("0"), true);
        // onFontSizeChanged finds the edits by this object name, both to restyle them and to count
        // them for the height of the content widget.
        edit->setObjectName("Ip4Edit");
        edit->setEnabled(false);
        layout->addWidget(edit);
    }
    m_localArea.setStyleSheet("border:none; background: #ffffff;");
    m_localArea.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_localArea.setWidget(m_localContent);
}

void DeviceWgt::updateBtnStatus()
{
    m_connectBtn.setEnabled(!DevicePanelHooks::instance().taskBusy());
}

// Connects to the typed address. If it is already connected, that connection merely becomes the
// current one. Otherwise a connection is opened and, on success, tied to a row: the existing row
// when the last scan listed this address and port, or a new one at the top of the list.
void DeviceWgt::onConnect()
{
    int id = -1;
    const QString address = m_ipEdit.ip();
    const unsigned short port = static_cast<unsigned short>(m_ipEdit.port().toUInt());
    MultiComMgr* reg = MultiComMgr::instance();
    if (reg->isConnected(address, port, id)) {
        if (id != reg->getCurrentConnection())
            reg->setCurrentConnection(id);
        return;
    }
    if (!connectByNetwork(address, port, id)) {
        MsgDlg::warning(this, uiText("Device Connection"),
                        plainForMessage(uiText("Connection failed(%1)!").arg(m_ipEdit.text())));
        return;
    }
    const int usbCount = int(m_usbDevs.size());
    for (size_t p = 0; p < m_wifiDevs.size(); ++p) {
        // The port counts too: two printers may share an address (behind a
        // relay), and the other one's row must not take this connection.
        if (fieldText(m_wifiDevs[p].ip, sizeof m_wifiDevs[p].ip) != address || m_wifiDevs[p].port != port)
            continue;
        for (int i = 0; i < m_foundList->count(); ++i) {
            MachineItemWgt* row = foundRow(i);
            // Rows are matched by device index, not by place in the list, because rows added by
            // hand are inserted at the top. With 2 USB devices, network device p = 1 has index 3
            // wherever its row stands.
            if (row && row->index() == usbCount + int(p)) {
                row->setConnectId(id);
                row->setMachineStatus(Connected);
                m_connectedItems[id] = row;
            }
        }
        return;
    }
    // Zeroed first, so the address copied up to one byte short of the field stays terminated, and
    // pid stays 0 when the connection gives no information or the catalogue has no such machine.
    com::wifi_dev dev{};
    std::strncpy(dev.ip, address.toLatin1().constData(), sizeof dev.ip - 1);
    dev.port = port;
    ComConnectionInfo info;
    if (reg->getConnectionInfo(id, info)) {
        const ComDat& dat = reg->dat(id);
        // The cut is made after conversion to UTF-8 and so counts bytes: a name in multi-byte
        // characters keeps fewer than 127 characters.
        const QByteArray name = dat.info.machineName.toUtf8().left(127);
        std::memcpy(dev.name, name.constData(), size_t(name.size()));
        if (const DatMachine* m = catalogue(dat.info.machineId))
            dev.pid = std::uint16_t(m->pid);
    }
    m_wifiDevs.push_back(dev);
    MachineInfo row{Utils::machineIcon(dev.pid), fieldText(dev.name, sizeof dev.name), address,
                    QString::number(port), Connected};
    // The device has just been appended, so its index is the last one: with 1 USB device and 3
    // network devices now in the list it is 1 + 3 - 1 = 3. Position 0 puts the row on top without
    // changing that index.
    addMachineItem(row, usbCount + int(m_wifiDevs.size()) - 1, id, 0);
}

// Makes an asynchronous connect look like a plain call: it blocks in a nested loop until
// onConnectFinished stores the result and ends the loop. The result is reset first, so leaving the
// loop by any other way counts as failure. connectFinished has to arrive after exec() has begun,
// since exit() does nothing to a loop that is not running. User input is held back meanwhile, but
// other signals are still handled.
bool DeviceWgt::waitConnect()
{
    m_connectResult = false;
    m_connectLoop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_connectResult;
}

// Returns false without opening anything if the address is already connected, which is why
// onConnect handles that case first. Both buttons are off during the wait, and the connect button
// then returns to its earlier state, so one disabled by a running task is not switched on here.
// After an attempt, id holds the new connection's id even if the attempt failed.
bool DeviceWgt::connectByNetwork(const QString& address, unsigned short port, int& id)
{
    MultiComMgr* reg = MultiComMgr::instance();
    if (reg->isConnected(address, port, id))
        return false;
    const bool connectEnabled = m_connectBtn.isEnabled();
    m_refreshBtn->setEnabled(false);
    m_connectBtn.setEnabled(false);
    id = reg->openConnection(address, port);
    const bool ok = waitConnect();
    m_refreshBtn->setEnabled(true);
    m_connectBtn.setEnabled(connectEnabled);
    return ok;
}

// The id is not looked at: any finished connection ends the wait. Connections therefore have to be
// opened one after the other, each followed by its own waitConnect.
void DeviceWgt::onConnectFinished(int, bool succeed, bool)
{
    m_connectResult = succeed;
    m_connectLoop.exit(0);
}

void DeviceWgt::onScan()
{
    m_refreshBtn->setEnabled(false);
    m_connectBtn.setEnabled(false);
    scanAndConnect();
    m_refreshBtn->setEnabled(true);
    // Asks again whether a task is busy instead of just enabling the button, as that may have
    // changed during the scan.
    updateBtnStatus();
}

// Collects the network devices whose rows are connected, so a new scan does not drop them. Row
// indexes refer to the current lists, so it must run before those are replaced. With 2 USB and 3
// network devices the indexes 2 to 4 qualify, and index 3 yields m_wifiDevs[1]; USB rows are
// passed over.
std::vector<com::wifi_dev> DeviceWgt::connectNetworkList()
{
    std::vector<com::wifi_dev> kept;
    const int usbCount = int(m_usbDevs.size());
    for (const auto& e : m_connectedItems) {
        if (!e.second)
            continue;
        const int index = e.second->index();
        if (index >= usbCount && index < usbCount + int(m_wifiDevs.size()))
            kept.push_back(m_wifiDevs[size_t(index - usbCount)]);
    }
    return kept;
}

void DeviceWgt::scanAndConnect()
{
    {
        QEventLoop loop;
        // Connected before start(), so the end of a very short scan is not missed. If the thread
        // ends between the isFinished() test and exec(), its signal is queued to this thread and
        // still ends the loop.
        connect(&m_scanThd, &QThread::finished, &loop, &QEventLoop::quit);
        m_scanThd.start(QThread::InheritPriority);
        if (!m_scanThd.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_scanThd.wait();
    }
    // Taken from the old lists before they are overwritten below. Connected printers head the new
    // network list and stay in it even if this scan did not find them.
    std::vector<com::wifi_dev> kept = connectNetworkList();
    m_usbDevs = m_scanThd.usbDevs;
    m_wifiDevs = kept;
    for (const com::wifi_dev& found : m_scanThd.wifiDevs) {
        bool known = false;
        for (com::wifi_dev& k : m_wifiDevs)
            if (std::strncmp(k.ip, found.ip, sizeof k.ip) == 0) {
                std::memcpy(k.name, found.name, sizeof k.name);
                known = true;
                break;
            }
        if (!known)
            m_wifiDevs.push_back(found);
    }

    MultiComMgr* reg = MultiComMgr::instance();
    QStringList failed;
    // Clearing the list changes the current item, and the handler would then work on rows that are
    // being discarded. Signals stay blocked until all new rows are in.
    m_foundList->blockSignals(true);
    m_foundList->clear();
    // The rows it refers to went with clear() above; addMachineItem fills it again for the
    // connected ones.
    m_connectedItems.clear();
    m_foundList->setCurrentRow(-1);
    // Runs on through both loops, which gives each row its device index: USB devices from 0,
    // network devices from m_usbDevs.size(). The waits in between run the event loop while the
    // device lists are being walked, so nothing handled there may add to or replace them.
    int i = 0;
    for (const com::usb_dev& dev : m_usbDevs) {
        int id = -1;
        MachineStatus status = Connected;
        if (!reg->isConnected(dev, id)) {
            id = reg->openConnection(dev);
            status = waitConnect() ? Connected : Unconnected;
        }
        addMachineItem({Utils::machineIcon(dev.pid), fieldText(dev.product, sizeof dev.product), QString(),
                        QString(), status},
                       i++, id, -1);
    }
    for (const com::wifi_dev& dev : m_wifiDevs) {
        int id = -1;
        MachineStatus status = Connected;
        const QString ip = fieldText(dev.ip, sizeof dev.ip);
        if (!reg->isConnected(ip, dev.port, id)) {
            id = reg->openConnection(ip, dev.port);
            if (!waitConnect()) {
                failed << ComUtils::getDevDescription(dev);
                status = Occupied;
            }
        }
        addMachineItem({Utils::machineIcon(dev.pid), fieldText(dev.name, sizeof dev.name), ip,
                        QString::number(dev.port), status},
                       i++, id, -1);
    }
    m_foundList->blockSignals(false);
    const QStringList occupied;
    if (!occupied.isEmpty() || !failed.isEmpty()) {
        ConnectResDlg dlg(this);
        dlg.exec(occupied, failed);
    }
}

// index is the device's number in the USB-then-network order; position is only the place in the
// list, where a negative or too large value appends. Only connected rows enter m_connectedItems,
// the map used to mark a lost connection and to keep a printer over the next scan.
void DeviceWgt::addMachineItem(const MachineInfo& info, int index, int connectId, int position)
{
    auto* row = new MachineItemWgt(index, info, this);
    auto* item = new QListWidgetItem;
    if (position < 0 || position >= m_foundList->count())
        m_foundList->addItem(item);
    else
        m_foundList->insertItem(position, item);
    if (info.status == Connected) {
        row->setConnectId(connectId);
        row->updateStatus();
        m_connectedItems[connectId] = row;
    }
    // An item does not take its height from the widget set on it, so the row's size is passed on
    // explicitly; onFontSizeChanged has to do the same after resizing rows.
    item->setSizeHint(row->size());
    m_foundList->setItemWidget(item, row);
}

void DeviceWgt::onMachineCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    // Either item can be null, for example previous on the first selection. The cast then gives
    // null as well and that side is skipped.
    if (auto* row = qobject_cast<MachineItemWgt*>(m_foundList->itemWidget(current)))
        row->setSelection(true);
    if (auto* row = qobject_cast<MachineItemWgt*>(m_foundList->itemWidget(previous)))
        row->setSelection(false);
}

// ------------------------------------------------------------ managed printers

void DeviceWgt::onConnectStateChanged(int id, bool connected)
{
    if (!connected) {
        auto it = m_connectedItems.find(id);
        if (it != m_connectedItems.end()) {
            if (it->second)
                it->second->setMachineStatus(Unconnected);
            m_connectedItems.erase(it);
        }
    }
    deviceConnectStateChanged(id, connected);
    if (m_tabs.currentWidget() == &m_connPage)
        updateBtnStatus();
    else if (m_tabs.currentWidget() == &m_managePage)
        updateDeviceWgt();
    recordConnectedMacInfo(id, connected);
}

DeviceItemWgt* DeviceWgt::isMacSNExistInDeviceList(const QString& sn)
{
    for (int i = 0; i < m_managedList.count(); ++i)
        if (DeviceItemWgt* row = managedRow(i))
            if (row->getMacSN() == sn)
                return row;
    return nullptr;
}

// Managed rows are identified by serial number, because a printer may come back under another
// connection id. If one drops with id 3 and returns as 5, its row is found by serial number and
// given id 5 instead of a second row being added. A disconnect only changes the row's status; the
// row itself stays.
void DeviceWgt::deviceConnectStateChanged(int id, bool connected)
{
    if (!connected) {
        auto it = m_deviceItems.find(id);
        if (it != m_deviceItems.end() && it->second)
            it->second->setMachineStatus(Unconnected);
        return;
    }
    const QString sn = MultiComMgr::instance()->dat(id).info.serialNumber;
    DeviceItemWgt* row = isMacSNExistInDeviceList(sn);
    if (row) {
        row->setConnectId(id, true);
        row->setMachineStatus(Connected);
    } else {
        row = new DeviceItemWgt(id, this);
        auto* item = new QListWidgetItem;
        m_managedList.insertItem(0, item);
        item->setSizeHint(row->size());
        m_managedList.setItemWidget(item, row);
    }
    m_deviceItems[id] = row;
}

void DeviceWgt::updateDeviceWgt()
{
    // Remembered printers are added once, the first time the list is needed. Later arrivals come
    // in through deviceConnectStateChanged, so filling again is not necessary.
    if (m_managedListFilled)
        return;
    m_managedListFilled = true;
    for (auto& e : m_macInfos) {
        if (isMacSNExistInDeviceList(e.first))
            continue;
        // The id -2 marks a remembered row without a connection, as opposed to -1 for the title
        // row. The row keeps pointing at the record, so the record must outlive it.
        auto* row = new DeviceItemWgt(e.first, e.second, -2, this);
        auto* item = new QListWidgetItem(&m_managedList);
        item->setSizeHint(row->size());
        m_managedList.setItemWidget(item, row);
    }
}

void DeviceWgt::onRefreshConnectedMachine()
{
    std::vector<int> ids;
    for (const auto& e : m_connectedItems)
        ids.push_back(e.first);
    DevicePanelHooks::instance().setCurConnectIds(ids);
}

// Reads the remembered printers, using isCatalogueMachine as the filter. Each record gets its own
// heap object, owned by m_macInfos and freed in saveConnectedMacInfo.
void DeviceWgt::loadConnectedMacInfo()
{
    for (auto& e : loadMacInfoFile(macInfoPath(), isCatalogueMachine))
        m_macInfos[e.first] = new ConnectedMacInfo(e.second);
}

void DeviceWgt::recordConnectedMacInfo(int id, bool connected)
{
    if (!connected)
        return;
    const ComDat& dat = MultiComMgr::instance()->dat(id);
    // A reference into the map: for a new serial number operator[] inserts a null pointer, which
    // is then filled with a fresh record. A known record is changed in place, never replaced,
    // because a managed row may be pointing at it.
    ConnectedMacInfo*& info = m_macInfos[dat.info.serialNumber];
    if (!info)
        info = new ConnectedMacInfo;
    info->macName = dat.info.machineName;
    info->machineId = dat.info.machineId;
    info->bindUser = uiText("Not Bound");
    info->printTime = DeviceItemWgt::getPrintHours(dat.info.printerTime);
    info->firmware = dat.info.firmware;
    // Written at once, so a crash later in the run loses nothing.
    MacInfoMap all;
    for (const auto& e : m_macInfos)
        all[e.first] = *e.second;
    saveMacInfoFile(macInfoPath(), all);
}

// Writes the file and also frees every record and empties the managed list, so it is meant for the
// end of the panel's life. To write the file while the panel is in use, copy the records and call
// saveMacInfoFile as recordConnectedMacInfo does.
void DeviceWgt::saveConnectedMacInfo()
{
    MacInfoMap all;
    for (const auto& e : m_macInfos)
        all[e.first] = *e.second;
    saveMacInfoFile(macInfoPath(), all);
    // Rows of remembered printers point at the records: they go first.
    m_managedList.clear();
    for (auto& e : m_macInfos)
        delete e.second;
    m_macInfos.clear();
}

// ------------------------------------------------------------ texts, sizes, tabs

void DeviceWgt::translate()
{
    m_typeLabel.setText(uiText("Select Printer Type"));
    m_platformLabel.setText(uiText("Platform Selection"));
    m_tankLabel.setText(uiText("Tank Selection"));
    m_tabs.setTabText(0, uiText("Printer Type"));
    m_tabs.setTabText(1, uiText("Device Connection"));
    m_tabs.setTabText(2, uiText("Device Management"));
    // The last entry is the placeholder, so fillMachines must have run before this.
    m_machineCombo.setItemText(m_machineCombo.count() - 1, uiText("Please Select Printer Type"));
    // Texts are chosen by the entry's data, not its position, since the number of platform entries
    // varies with the machine.
    for (int i = 0; i < m_platformCombo.count(); ++i)
        m_platformCombo.setItemText(i, uiText(m_platformCombo.itemData(i).toInt() == 1 ? "Small Platform"
                                                                                        : "Standard Platform"));
    for (int i = 0; i < m_tankCombo.count(); ++i)
        m_tankCombo.setItemText(i, uiText(m_tankCombo.itemData(i).toInt() == 1 ? "Small Tank" : "Standard Tank"));
    m_imgTabs.setTabText(0, uiText("Model"));
    m_imgTabs.setTabText(1, uiText("Dental"));
    m_imgTabs.setTabText(2, uiText("Engineering"));
    m_ipLabel.setText(uiText("Printer IP Address"));
    m_connectBtn.setText(uiText("Connect"));
    m_localLabel.setText(uiText("Local IP Address"));
    m_foundLabel.setText(uiText("Found Device"));
    m_bindBtn.setText(uiText("Manual Binding"));
    for (QWidget* p : {&m_typePage, &m_connPage, &m_managePage})
        p->adjustSize();
    ShadowDlg::adjustSize();
}

// Applies the font level to all fixed sizes, cutting fractions off. With a factor of 1.25, h is 40
// and the combo boxes are 140 + 150 = 290 wide. The pages are fitted after everything else,
// because fitPageHeights measures what the lines before it have set.
void DeviceWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s);
    m_typeLabel.setFixedHeight(h);
    for (ComboBox* c : {&m_machineCombo, &m_platformCombo, &m_tankCombo})
        c->setFixedSize(140 + int(120 * s), h);
    m_platformLabel.setFixedHeight(h);
    m_tankLabel.setFixedHeight(h);
    for (QLabel* l : {&m_nameLabel, &m_kindLabel, &m_sizeLabel})
        l->setFixedHeight(int(16 * s));
    m_ipEdit.updateStyleSheet(h);
    m_ipEdit.setFixedWidth(int(300 * s));
    m_foundList->setMinimumWidth(int(370 * s));
    m_connectBtn.setMinimumSize(int(96 * s), h);
    m_bindBtn.setMinimumSize(int(96 * s), h);
    m_localArea.setFixedSize(int(300 * s), int(120 * s));
    if (m_localContent) {
        const auto edits = m_localContent->findChildren<Ip4Edit*>("Ip4Edit");
        for (Ip4Edit* e : edits)
            e->updateStyleSheet(h);
        // Height is 40 per address plus 40 spare, scaled: two addresses at a factor of 1.25 give
        // (80 + 40) * 1.25 = 150. Beyond the area's own height the scroll bar appears.
        m_localContent->setFixedSize(m_localArea.maximumViewportSize().width() - 5,
                                     int((40 * edits.size() + 40) * s));
    }
    m_tabs.setStyleSheet(Style::tabWidgetStyle(h));
    for (int i = 0; i < m_foundList->count(); ++i)
        if (MachineItemWgt* row = foundRow(i)) {
            row->updateFontSize(level);
            m_foundList->item(i)->setSizeHint(row->size());
        }
    m_titleRow->updateFontSize(level);
    m_titleRow->setFixedWidth(m_titleRow->sizeHint().width());
    for (int i = 0; i < m_managedList.count(); ++i)
        if (DeviceItemWgt* row = managedRow(i)) {
            row->updateFontSize(level);
            m_managedList.item(i)->setSizeHint(row->size());
        }
    fitPageHeights(level);
    ShadowDlg::adjustSize();
    Utils::needAdjustSize(this);
}

void DeviceWgt::fitPageHeights(int level)
{
    // The pages share one height: that of the level, or more where a page's
    // content (the printer's picture under the choices) needs it.
    int h = 320 + int(20 * Utils::fontScaleFactor(level));
    for (QWidget* p : {&m_typePage, &m_connPage, &m_managePage}) {
        p->setMinimumHeight(0);
        p->setMaximumHeight(QWIDGETSIZE_MAX);
        h = qMax(h, p->minimumSizeHint().height());
    }
    // Needs its own pass, as the largest height is known only after all pages are measured. If the
    // level gives 340 and one page needs 400, all three are fixed at 400.
    for (QWidget* p : {&m_typePage, &m_connPage, &m_managePage}) {
        p->adjustSize();
        p->setFixedHeight(h);
    }
    // The tab widget around the pages at least as high as they are: its
    // style sheet's tab bar and pane take more than it reserves for them.
    if (QWidget* stack = m_typePage.parentWidget()) {
        // Once visible, the real difference is used: a tab widget 390 high around a stack of 340
        // gives 50. Before that the sizes are not laid out yet, so the tab bar's hint plus 8
        // serves as an estimate, and showEvent repeats the call later. A negative difference
        // counts as 0.
        const int chrome = m_tabs.isVisible() ? m_tabs.height() - stack->height()
                                              : m_tabs.tabBar()->sizeHint().height() + 8;
        m_tabs.setMinimumHeight(h + qMax(chrome, 0));
    }
}

// Any index other than 0 and 1, including the -1 of an empty tab widget, gives the management
// page, so the result is never null.
QWidget* DeviceWgt::pageOfTab(int index)
{
    return index == 0 ? &m_typePage : index == 1 ? &m_connPage : &m_managePage;
}

void DeviceWgt::onTabChanged(int index)
{
    const double s = Utils::fontScaleFactor(currentFontLevel());
    if (index == 1)
        updateBtnStatus();
    else if (index != 0)
        updateDeviceWgt();
    QWidget* page = pageOfTab(index);
    // The width fixed on the last visit is released before the page is measured and fixed anew.
    // Unlike the height, the width belongs to each page alone, so the panel changes width with the
    // tab.
    page->setMinimumWidth(0);
    page->setMaximumWidth(QWIDGETSIZE_MAX);
    const int w = page->sizeHint().width();
    page->setFixedWidth(w);
    m_tabs.setFixedWidth(w + 10);
    resize(w + 10, 320 + int(20 * s));
    for (QWidget* p : {&m_typePage, &m_connPage, &m_managePage})
        p->adjustSize();
    ShadowDlg::adjustSize();
    Utils::needAdjustSize(this);
}

void DeviceWgt::showEvent(QShowEvent* e)
{
    const int current = m_tabs.currentIndex();
    if (current == 1)
        updateBtnStatus();
    else if (current == 2)
        updateDeviceWgt();
    {
        // Select the current tab again by way of another, so its sizes apply.
        m_tabs.setCurrentIndex(current == 2 ? 1 : 2);
        m_tabs.setCurrentIndex(current);
    }
    if (current == 1)
        QMetaObject::invokeMethod(this, "onScan", Qt::QueuedConnection);
    ShadowDlg::showEvent(e);
    // Shown and laid out, the tab widget tells what its bar and pane take.
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitPageHeights(currentFontLevel());
            ShadowDlg::adjustSize();
        },
        Qt::QueuedConnection);
}

// Fits the pages first, so the dialog's own fit works with their new sizes. The calls to
// ShadowDlg::adjustSize elsewhere skip this step on purpose of name: they reach the base directly.
void DeviceWgt::adjustSize()
{
    for (QWidget* p : {&m_typePage, &m_connPage, &m_managePage})
        p->adjustSize();
    ShadowDlg::adjustSize();
}
