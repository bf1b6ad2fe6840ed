/*
 * Lets the user choose how to reach a printer and holds the caller until the attempt is decided.
 * ConnectDlg lists modes and USB devices, hands the request to ComMgr and waits in a nested event
 * loop, which onConnectDone() or the closing of the program ends. The last choice is kept in the
 * shared history and offered again by exec(). ConnectMgr opens the dialog when there is no
 * connection, waits in the same way for a disconnect, and shows the errors ComMgr reports.
 */
#include "ConnectDlg.h"

#include "ClosingGate.h"
#include "ComMgr.h"
#include "ConfigMgr.h"
#include "ConnectRules.h"
#include "DataMgr.h"
#include "FontLevel.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "Singleton.h"
#include "Style.h"
#include "TaskAbortMgr.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>

#include <stdexcept>

namespace {
constexpr TextId kTextTitle = 9;
constexpr TextId kTextError = 12;
constexpr TextId kTextWarning = 22;
constexpr TextId kTextConnect = 72;
constexpr TextId kTextRescan = 74;
constexpr TextId kTextMode = 116;
constexpr TextId kTextSelectPrinter = 117;
constexpr TextId kTextIpAddress = 118;
constexpr TextId kTextEthernet = 119;
// Has one placeholder, filled with the address or the printer's name.
constexpr TextId kTextConnectFailed = 439;
constexpr TextId kTextUnavailable = 450;
} // namespace

// --------------------------------------------------------------- ConnectDlg

ConnectDlg::ConnectDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    // setupLayout() creates the frame that onFontSizeChanged() widens. The mode list is filled
    // last; until then currentMode() gives 0.
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(currentFontLevel());
    onMachineIdChanged(ConfigMgr::instance()->history.machineId);
}

void ConnectDlg::initWidget()
{
    m_usbCombo.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Matches mode 0, the USB view. onMachineIdChanged() skips onModeChanged() while the mode
    // stays the same, so the start has to be right already.
    m_ipEdit.hide();
}

void ConnectDlg::setupLayout()
{
    QBoxLayout* box = Utils::makeFrame(this, QBoxLayout::TopToBottom);
    m_frame = qobject_cast<QFrame*>(box->parentWidget());
    auto* first = new QHBoxLayout;
    first->addWidget(&m_modeLabel);
    first->addWidget(&m_modeCombo, 1);
    first->addWidget(&m_connectBtn);
    auto* second = new QHBoxLayout;
    second->addWidget(&m_devLabel);
    second->addWidget(&m_usbCombo, 1);
    second->addWidget(&m_rescanBtn);
    second->addWidget(&m_ipEdit, 1);
    box->addLayout(first);
    box->addLayout(second);
}

void ConnectDlg::connectEvent()
{
    QObject::connect(&m_rescanBtn, &QPushButton::clicked, this, &ConnectDlg::onScanUsb);
    QObject::connect(&m_modeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                     &ConnectDlg::onModeChanged);
    QObject::connect(&m_connectBtn, &QPushButton::clicked, this, &ConnectDlg::onConnect);
    // Queued, so that even an answer given during connect() is handled only once onConnect() is in
    // its wait loop. onConnectDone() would ignore an earlier one.
    QObject::connect(ComMgr::instance(), &ComMgr::connectDone, this, &ConnectDlg::onConnectDone,
                     Qt::QueuedConnection);
    // The manager's answer no longer comes once the program closes.
    closinggate::atClose(this, [this] { m_waitLoop.quit(); });
}

void ConnectDlg::translate()
{
    setWindowTitle(TextMgr::text(kTextTitle));
    m_modeLabel.setText(TextMgr::get_append_colon(kTextMode));
    m_connectBtn.setText(TextMgr::text(kTextConnect));
    m_rescanBtn.setText(TextMgr::text(kTextRescan));
    m_devLabel.setText(TextMgr::get_append_colon(currentMode() == 0 ? kTextSelectPrinter : kTextIpAddress));
    // Relies on the Ethernet entry being the last in the list; the other entries keep their texts.
    if (m_hasEthernet && m_modeCombo.count() > 0)
        m_modeCombo.setItemText(m_modeCombo.count() - 1, TextMgr::text(kTextEthernet));
}

void ConnectDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        translate();
    QDialog::changeEvent(event);
}

int ConnectDlg::currentMode() const
{
    // An empty list counts as USB.
    return m_modeCombo.count() > 0 ? m_modeCombo.currentData().toInt() : 0;
}

void ConnectDlg::alignAndAdjust()
{
    Utils::alignWgts(QVector<QLabel*>{&m_modeLabel, &m_devLabel});
    Utils::alignWgts(&m_connectBtn, &m_rescanBtn, static_cast<QPushButton*>(nullptr));
    if (m_frame)
        m_frame->adjustSize();
    adjustSize();
}

void ConnectDlg::onMachineIdChanged(int id)
{
    const DatMachine* machine = nullptr;
    try {
        machine = &DataMgr::machine(id);
    } catch (const std::runtime_error&) {
        return; // not a model of the catalogue: the list stays
    }
    const int noted = currentMode();
    // clear() and the first addItem() change the current index, and would run onModeChanged() on a
    // half-filled list.
    m_modeCombo.blockSignals(true);
    m_modeCombo.clear();
    for (const ConnectModeItem& item : connectModes(*machine))
        m_modeCombo.addItem(item.text.isEmpty() ? TextMgr::text(kTextEthernet) : item.text, item.mode);
    m_hasEthernet = machine->ethernetLink;
    // Keeps the chosen mode if the new model offers it. Otherwise the first entry stays current:
    // with mode 1 noted and only USB offered, findData() gives -1, the mode becomes 0, and
    // onModeChanged() swaps the fields.
    const int at = m_modeCombo.findData(noted);
    if (at >= 0)
        m_modeCombo.setCurrentIndex(at);
    m_modeCombo.blockSignals(false);
    if (currentMode() != noted || m_modeCombo.count() == 0)
        onModeChanged();
}

void ConnectDlg::onModeChanged()
{
    const bool usb = currentMode() == 0;
    m_usbCombo.setVisible(usb);
    m_rescanBtn.setVisible(usb);
    m_ipEdit.setVisible(!usb);
    m_devLabel.setText(TextMgr::get_append_colon(usb ? kTextSelectPrinter : kTextIpAddress));
    alignAndAdjust();
}

void ConnectDlg::onScanUsb()
{
    m_usbCombo.clear();
    ComMgr::instance()->listDev(m_usbDevs);
    // The rows must keep the order of m_usbDevs, as onConnect() uses the row as its index. The
    // length is bounded by the array, so a name that fills it without a closing zero is not read
    // past its end.
    for (const com::usb_dev& d : m_usbDevs)
        m_usbCombo.addItem(QString::fromLatin1(d.product, int(qstrnlen(d.product, sizeof d.product))));
    alignAndAdjust();
}

int ConnectDlg::exec()
{
    // The scan comes first, since the remembered printer can only be found in a filled list. A
    // remembered mode or printer that is not offered leaves the current choice.
    onScanUsb();
    const CfgHistory& history = ConfigMgr::instance()->history;
    const int mode = m_modeCombo.findData(history.connectMode);
    if (mode >= 0)
        m_modeCombo.setCurrentIndex(mode);
    const int usb = m_usbCombo.findText(history.connectUsb, Qt::MatchFixedString);
    if (usb >= 0)
        m_usbCombo.setCurrentIndex(usb);
    m_ipEdit.setText(history.connectIpPort);
    alignAndAdjust();
    return QDialog::exec();
}

void ConnectDlg::onConnect()
{
    CfgHistory& history = ConfigMgr::instance()->history;
    bool accepted;
    if (currentMode() == 1) {
        accepted = ComMgr::instance()->connect(m_ipEdit.ip(), connectPort(m_ipEdit.port()));
        history.connectMode = 1;
        history.connectIpPort = m_ipEdit.text();
    } else {
        const int index = m_usbCombo.currentIndex();
        // The index is -1 when no device is listed. Returning here leaves the history untouched.
        if (index < 0 || index >= int(m_usbDevs.size())) {
            MsgDlg::warning(this, TextMgr::text(kTextWarning), TextMgr::text(kTextUnavailable));
            return;
        }
        accepted = ComMgr::instance()->connect(m_usbDevs[size_t(index)]);
        history.connectMode = 0;
        history.connectUsb = m_usbCombo.currentText();
    }
    // The choice is saved before the result is known, so a failed attempt is offered again too.
    ConfigMgr::syncHistory();
    if (!accepted || closinggate::closing())
        return; // a printer is connected already, or nobody waits any more
    // Holds this slot until the answer arrives. User input is left out, so a second click cannot
    // start another attempt meanwhile.
    m_waitLoop.exec(QEventLoop::ExcludeUserInputEvents);
}

void ConnectDlg::onConnectDone(bool succeed)
{
    if (!m_waitLoop.isRunning())
        return; // not a request of this dialog
    // quit() only marks the loop; it returns once this slot is done, so onConnect() goes on after
    // the warning has been closed. After a failure the dialog stays open for another try.
    m_waitLoop.quit();
    if (succeed) {
        accept();
        return;
    }
    const QString target = currentMode() == 1 ? m_ipEdit.text() : m_usbCombo.currentText();
    MsgDlg::warning(this, TextMgr::text(kTextError), TextMgr::text(kTextConnectFailed).arg(target));
}

void ConnectDlg::onFontSizeChanged(int level)
{
    const int width = level == 0 ? 320 : level == 1 ? 480 : 640;
    if (m_frame)
        m_frame->setMinimumWidth(width);
    adjustSize();
}

// --------------------------------------------------------------- ConnectMgr

ConnectMgr::ConnectMgr()
{
    ComMgr* mgr = ComMgr::instance();
    QObject::connect(mgr, &ComMgr::comErrored, this, &ConnectMgr::onErrored, Qt::QueuedConnection);
    QObject::connect(mgr, &ComMgr::connectErrored, this, &ConnectMgr::onErrored, Qt::QueuedConnection);
    // Quitting a loop that is not running has no lasting effect, because exec() starts afresh.
    // These signals may therefore also come outside a wait.
    QObject::connect(mgr, &ComMgr::disconnectDone, &m_waitLoop, &QEventLoop::quit, Qt::QueuedConnection);
    // A disconnect that came too late for the loop, which ended on failures
    // instead, brings no disconnectDone: the end of the connection also ends
    // the wait.
    QObject::connect(
        mgr, &ComMgr::connectChanged, &m_waitLoop,
        [this](bool up) {
            if (!up)
                m_waitLoop.quit();
        },
        Qt::QueuedConnection);
    // Nor does the end of the connection reach the wait once the program
    // closes: the close ends the wait itself.
    closinggate::atClose(this, [this] { m_waitLoop.quit(); });
}

ConnectMgr* ConnectMgr::instance()
{
    return Singleton<ConnectMgr>::instance();
}

// The answer is the connection's state and not the dialog's result. Without a dialog nothing is
// asked and the state is returned as it is.
bool ConnectMgr::doConnect()
{
    if (ComMgr::instance()->isConnect())
        return true;
    if (m_dlg)
        m_dlg->exec();
    return ComMgr::instance()->isConnect();
}

// False means that abortCom() said no and the connection was left alone. True means that the
// disconnect was requested, whether or not ComMgr took it up.
bool ConnectMgr::doDisconnect()
{
    if (!TaskAbortMgr::instance()->abortCom())
        return false;
    // Waits only for a request that was accepted. Once the program is closing, the call that ends
    // the wait may already have come, so no new wait is begun.
    if (ComMgr::instance()->disconnect() && !closinggate::closing())
        m_waitLoop.exec(QEventLoop::ExcludeUserInputEvents);
    return true;
}

void ConnectMgr::onErrored(const QString& msg)
{
    MsgDlg::critical(MainWndPtr::s_ptr, TextMgr::text(kTextError), msg);
}
