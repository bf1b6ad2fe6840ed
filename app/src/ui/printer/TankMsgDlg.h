#pragma once
// The resin-tank film message of a printer: one modal dialog per printer
// connection, following the printer's popup, answering it with OK or Reset.
#include "TitleDlg.h"

#include <QLabel>
#include <QPushButton>

#include <map>

class TankMsgDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit TankMsgDlg(QWidget* parent = nullptr);
    ~TankMsgDlg() override;

    // Shows, refreshes or closes the dialog of a connection from the
    // printer's cached popup (GUI thread; -1 does nothing).
    static void showTankMsgDlg(int id);
    static std::map<int, TankMsgDlg*> tankMsgDlgMap;

    void updateMsg();
    void closeMsgDlg();
    int connId() const { return m_connId; }
    void setConnId(int id) { m_connId = id; }

    QLabel* messageLabel() { return &m_msg; }
    QPushButton* okButton() { return &m_ok; }
    QPushButton* resetButton() { return &m_reset; }
    QPushButton* continueButton() { return &m_continue; }

public slots:
    void onOk();
    void onReset();

private:
    void setupLayout();
    void connectEvent();
    void answer(const char* text);
    void leaveMap();

    int m_connId = -1;
    QLabel m_icon;
    QLabel m_msg;
    QPushButton m_ok;
    QPushButton m_reset;
    QPushButton m_continue;
};
