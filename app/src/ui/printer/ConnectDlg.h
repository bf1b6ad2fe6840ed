#pragma once
// The dialog in which the user chooses how the single-printer manager
// reaches the printer (USB or the network), picks the USB printer or types
// the address, and connects. The last choice is kept in the settings'
// history. ConnectMgr offers connecting (through the dialog) and
// disconnecting to the rest of the program and shows the manager's errors.
#include "Ip4Edit.h"
#include "com/ComDevices.h"

#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QObject>
#include <QPushButton>

#include <vector>

class QFrame;

class ConnectDlg : public QDialog {
    Q_OBJECT
public:
    explicit ConnectDlg(QWidget* parent = nullptr);

    void translate();

    // For tests and the window that owns the dialog.
    QComboBox* modeList() { return &m_modeCombo; }
    QComboBox* usbList() { return &m_usbCombo; }
    Ip4Edit* addressEdit() { return &m_ipEdit; }
    QPushButton* connectButton() { return &m_connectBtn; }
    QLabel* deviceLabel() { return &m_devLabel; }
    QFrame* frame() { return m_frame; }

public slots:
    // Prepares the dialog from the history and runs it modally; accepted
    // exactly when the printer was connected.
    int exec() override;
    void onScanUsb();
    void onModeChanged();
    void onConnect();
    void onConnectDone(bool succeed);
    void onFontSizeChanged(int level);
    void onMachineIdChanged(int id);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initWidget();
    void setupLayout();
    void connectEvent();
    void alignAndAdjust();
    int currentMode() const;

    QLabel m_modeLabel;
    QComboBox m_modeCombo;
    QPushButton m_connectBtn;
    QLabel m_devLabel;
    QComboBox m_usbCombo;
    QPushButton m_rescanBtn;
    std::vector<com::usb_dev> m_usbDevs;
    Ip4Edit m_ipEdit{QStringLiteral("0.0.0.0"), QStringLiteral("0"), false};
    QEventLoop m_waitLoop;
    QFrame* m_frame = nullptr;
    bool m_hasEthernet = false;
};

class ConnectMgr : public QObject {
    Q_OBJECT
public:
    ConnectMgr();
    static ConnectMgr* instance();

    void setConnectDlg(ConnectDlg* dlg) { m_dlg = dlg; }

public slots:
    // True at once when a printer is connected; otherwise runs the dialog
    // and answers whether a printer is connected now.
    bool doConnect();
    // False when the user keeps a running upload; otherwise ends the
    // connection, waits for its end and answers true.
    bool doDisconnect();

private slots:
    void onErrored(const QString& msg);

private:
    ConnectDlg* m_dlg = nullptr;
    QEventLoop m_waitLoop;
};
