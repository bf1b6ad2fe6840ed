/*
 * Keeps a modal message about the resin tank film in step with the popup cached for a printer
 * connection. showTankMsgDlg reads that cache and creates, refreshes or closes the dialog, using
 * the static map to find the one already open for the id. A button sends its answer to the printer
 * through answer(), which then takes the dialog out of the map and accepts it. The map holds plain
 * pointers, so a dialog must leave it before it is deleted.
 */
#include "TankMsgDlg.h"

#include "ComCmd.h"
#include "MainWndPtr.h"
#include "MultiComMgr.h"
#include "PanelRules.h"
#include "Style.h"
#include "TitleBar.h"

#include <QHBoxLayout>
#include <QPointer>

std::map<int, TankMsgDlg*> TankMsgDlg::tankMsgDlgMap;

TankMsgDlg::TankMsgDlg(QWidget* parent) : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    titleBar()->updateWindowFlags();
    setAttribute(Qt::WA_DeleteOnClose);
    const QPixmap pm(":/msg-warnning");
    m_icon.setPixmap(pm);
    if (!pm.isNull())
        m_icon.setFixedSize(pm.size());
    // The printer's name and address are shown as they are, never as markup.
    m_msg.setTextFormat(Qt::PlainText);
    m_msg.setWordWrap(true);
    m_msg.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setupLayout();
    connectEvent();
    setWindowTitle(uiText("Warning"));
    m_ok.setText(uiText("OK"));
    m_reset.setText(uiText("Reset"));
    m_continue.setText(uiText("Continue Printing"));
    for (QPushButton* b : {&m_ok, &m_reset, &m_continue}) {
        b->setStyleSheet(Style::buttonStyle(28));
        b->setMinimumWidth(96);
    }
    setMinimumWidth(500);
    adjustSize();
}

// A dialog that ended without closeMsgDlg is still in the map here. Left there, its dangling
// pointer would be used by the next showTankMsgDlg for that id.
TankMsgDlg::~TankMsgDlg()
{
    leaveMap();
}

void TankMsgDlg::leaveMap()
{
    // Searches by pointer because m_connId may already be -1 by now. The loop must stop after
    // erase, which invalidates the iterator; finding no entry is fine.
    for (auto it = tankMsgDlgMap.begin(); it != tankMsgDlgMap.end(); ++it)
        if (it->second == this) {
            tankMsgDlgMap.erase(it);
            break;
        }
}

void TankMsgDlg::setupLayout()
{
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(16);
    top->addWidget(&m_icon);
    top->addWidget(&m_msg, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    buttons->addStretch();
    buttons->addWidget(&m_ok);
    buttons->addWidget(&m_reset);
    buttons->addWidget(&m_continue);
    buttons->addStretch();
    QVBoxLayout* main = mainLayout();
    main->setContentsMargins(30, 16, 30, 16);
    main->setSpacing(16);
    main->addLayout(top);
    main->addLayout(buttons);
    main->addStretch();
}

void TankMsgDlg::connectEvent()
{
    connect(&m_ok, &QPushButton::clicked, this, &TankMsgDlg::onOk);
    connect(&m_reset, &QPushButton::clicked, this, &TankMsgDlg::onReset);
    // Continue shares the OK slot, so it also answers "none"; only Reset answers "reset".
    connect(&m_continue, &QPushButton::clicked, this, &TankMsgDlg::onOk);
}

void TankMsgDlg::showTankMsgDlg(int id)
{
    if (id == -1)
        return;
    const ComDat dat = MultiComMgr::instance()->dat(id);
    const bool popup = !dat.popup.subject.empty();
    auto it = tankMsgDlgMap.find(id);
    if (it != tankMsgDlgMap.end()) {
        TankMsgDlg* dlg = it->second;
        if (popup) {
            dlg->updateMsg();
        } else {
            // The printer no longer holds the popup: close without answering.
            tankMsgDlgMap.erase(it);
            // Without an id, answer() sends nothing for this dialog any more.
            dlg->m_connId = -1;
            dlg->accept();
        }
        return;
    }
    if (!popup)
        return;
    auto* dlg = new TankMsgDlg(MainWndPtr::s_ptr);
    dlg->setConnId(id);
    // The entry must exist before exec, whose nested event loop can deliver further calls for the
    // same id; these then refresh or close this dialog instead of opening a second one.
    tankMsgDlgMap[id] = dlg;
    dlg->updateMsg();
    // With WA_DeleteOnClose set, QDialog deletes the dialog as exec ends, so dlg must not be used
    // after this line.
    dlg->exec();
}

void TankMsgDlg::updateMsg()
{
    if (m_connId == -1)
        return;
    MultiComMgr* reg = MultiComMgr::instance();
    ComConnectionInfo info;
    reg->getConnectionInfo(m_connId, info);
    const ComDat& dat = reg->dat(m_connId);
    QString msg;
    // The percentage picks both text and buttons: 12 shows "12%" with OK alone, while 0 or less
    // shows the replacement text with Reset and Continue.
    const bool remaining = dat.popup.percent > 0;
    if (remaining)
        msg = uiText("Resin tank film remaining lifetime: %1%. It is recommended that you check the resin tank "
                     "film before the next print.")
                  .arg(dat.popup.percent);
    else
        msg = uiText("The total number of printing layers of resin tank film has reached the set value. To ensure "
                     "printing accuracy, it is recommended that you replace the resin tank film and reset the "
                     "number of layers to zero.");
    // The built-in wording has no placeholder, but the text uiText returns may have one; arg is
    // called only then, since QString warns when there is nothing to replace.
    if (!remaining && msg.contains(QLatin1String("%1")))
        msg = msg.arg(15000);
    // The three-argument arg replaces all markers in one pass, so a printer name containing "%2"
    // is left as it is.
    m_msg.setText(QStringLiteral("%1(%2): %3").arg(dat.info.machineName, info.ip, msg));
    // A wrapped label reports no height for its width by itself in a dialog
    // that sizes to its content: give it the lines it needs.
    m_msg.setFixedWidth(400);
    m_msg.setMinimumHeight(m_msg.heightForWidth(400));
    m_ok.setVisible(remaining);
    m_reset.setVisible(!remaining);
    m_continue.setVisible(!remaining);
    adjustSize();
}

void TankMsgDlg::answer(const char* text)
{
    // Must come before closeMsgDlg, which clears the id the command is addressed to.
    if (m_connId != -1)
        MultiComMgr::instance()->putCmd(m_connId, new ComClosePopup("TankRemainLife", text, 3000));
    closeMsgDlg();
}

void TankMsgDlg::onOk()
{
    answer("none");
}

void TankMsgDlg::onReset()
{
    answer("reset");
}

void TankMsgDlg::closeMsgDlg()
{
    leaveMap();
    m_connId = -1;
    accept();
}
