/*
 * Lets the user tick connected printers and sends files to them through MultiSendMgr. addTask
 * stores the files and fills the list with printers that fit the first one; the ticks then decide
 * whether the send button works. A single file goes to all ticked printers in one call, whereas
 * several files go to one printer in turn, each next one started when the previous one is reported
 * done. m_sending marks a send as this dialog's own, and the names needed for the closing summary
 * are stored before the send starts.
 */
#include "PrintChooseDlg.h"

#include "DataMgr.h"
#include "FontLevel.h"
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "MultiSendMgr.h"
#include "PanelRules.h"
#include "Style.h"
#include "TableMsgDlg.h"
#include "Utils.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Shared by all dialogs of the program. Without a source for the ids the list asks MultiComMgr,
// and without a slicing source sending is not held back.
std::function<std::vector<int>()> g_connectedIds;
std::function<bool()> g_slicing;

int fontPx(int level)
{
    return level == 0 ? 12 : level == 2 ? 21 : 16;
}

// Turns the exception of a failed lookup into null, so callers can test for an unknown model.
const DatMachine* catalogueMachine(int machineId)
{
    try {
        return &DataMgr::machine(machineId);
    } catch (const std::exception&) {
        return nullptr;
    }
}

QString sendSuccessText()
{
    return QStringLiteral("%1! \n %2.").arg(uiText("Send Task Success"), uiText("Can be Operated on the Printer"));
}

} // namespace

// ------------------------------------------------------------ row

PrintChooseDevItemWgt::PrintChooseDevItemWgt(int id, QWidget* parent, int status)
    : QWidget(parent), m_id(id), m_statusCode(status)
{
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    // Its own colours from the start, so that the row reads the same while
    // the list is busy sending as it does in any other list.
    setSelected(false);
    // The queued call runs from the event loop, once the row is built and getDeviceMachine has put
    // it in the list. It finds updateFontSize by name at run time, so that method must stay
    // invokable under this name with one int.
    QMetaObject::invokeMethod(this, "updateFontSize", Qt::QueuedConnection, Q_ARG(int, currentFontLevel()));
}

void PrintChooseDevItemWgt::initWidget()
{
    for (QLabel* l : {&m_model, &m_name, &m_status})
        l->setTextFormat(Qt::PlainText);
    m_model.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_name.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const ComDat& dat = MultiComMgr::instance()->dat(m_id);
    if (const DatMachine* m = catalogueMachine(dat.info.machineId))
        m_model.setText(m->name);
    m_name.setText(dat.info.machineName);
}

void PrintChooseDevItemWgt::translate()
{
    m_status.setText(uiText(sendRowStatusSource(m_statusCode)));
}

void PrintChooseDevItemWgt::setupLayout()
{
    // A widget holds only one layout, so the old one has to go before a new one is created.
    delete m_layout;
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 2, 12, 2);
    m_layout->setSpacing(0);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(4);
    names->addWidget(&m_model);
    names->addWidget(&m_name);
    // The order matters: firstItemPos takes the item at index 1, the icon, as the end of the tick
    // area.
    m_layout->addWidget(&m_check);
    m_layout->addWidget(&m_icon);
    m_layout->addSpacing(12);
    m_layout->addLayout(names);
    m_layout->addStretch(8);
    m_layout->addWidget(&m_status);
}

void PrintChooseDevItemWgt::connectEvent()
{
    connect(MultiComMgr::instance(), &MultiComMgr::datStatusUpdated, this,
            &PrintChooseDevItemWgt::onMachineStatusChanged);
    connect(&m_check, &QCheckBox::stateChanged, this, &PrintChooseDevItemWgt::checkboxStateChanged);
}

// The signal comes for all printers, so each row picks out its own id. translate then rewrites the
// status label from the new code.
void PrintChooseDevItemWgt::onMachineStatusChanged(int id)
{
    if (id != m_id)
        return;
    m_statusCode = MultiComMgr::instance()->dat(m_id).status.state;
    translate();
}

// The name is the label's text, which updateFontSize may have shortened with an ellipsis.
// sendToPrinter therefore uses only the id from here and reads the full name from MultiComMgr.
SendTaskParams PrintChooseDevItemWgt::getParmams() const
{
    return {m_id, m_name.text(), m_model.text()};
}

int PrintChooseDevItemWgt::firstItemPos() const
{
    return m_layout->itemAt(1)->geometry().left();
}

// Without an argument the tick is flipped; the overload below sets it to a given state.
void PrintChooseDevItemWgt::setChecked()
{
    m_check.setChecked(!m_check.isChecked());
}

void PrintChooseDevItemWgt::setChecked(bool checked)
{
    m_check.setChecked(checked);
}

void PrintChooseDevItemWgt::setSelected(bool selected)
{
    m_selected = selected;
    setStyleSheet(selected ? "QWidget{color:white;}" : "QWidget{color:#333333;}");
}

void PrintChooseDevItemWgt::updateFontSize(int size)
{
    const double s = Utils::fontScaleFactor(size);
    // The 24 covers the layout's left and right margins of 12, which do not scale: at factor 1 the
    // row is 396 by 56.
    setFixedSize(int(372 * s) + 24, int(56 * s));
    for (QLabel* l : {&m_model, &m_name}) {
        l->setStyleSheet(QStringLiteral("QLabel{font-size:%1px}").arg(fontPx(size) - 2));
        l->setFixedHeight(int(20 * s));
        l->setFixedWidth(int(220 * s));
    }
    m_check.setFixedWidth(int(38 * s));
    m_status.setFixedWidth(int(70 * s));
    const int iconSide = int(40 * s);
    m_icon.setFixedSize(iconSide, iconSide);
    m_icon.setAlignment(Qt::AlignCenter);
    const ComDat& dat = MultiComMgr::instance()->dat(m_id);
    if (const DatMachine* m = catalogueMachine(dat.info.machineId))
        m_icon.setPixmap(QPixmap(Utils::machineIcon(m->pid))
                             .scaled(iconSide, iconSide, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // Shortened from the printer's full name and not from the label, so a wider row shows the cut
    // letters again. The label's width must be set before this, as the cut is measured against it.
    m_name.setText(m_name.fontMetrics().elidedText(dat.info.machineName, Qt::ElideRight, m_name.width() - 4));
}

// ------------------------------------------------------------ dialog

void PrintChooseDlg::setConnectedIdsSource(std::function<std::vector<int>()> source)
{
    g_connectedIds = std::move(source);
}

void PrintChooseDlg::setSlicingSource(std::function<bool()> source)
{
    g_slicing = std::move(source);
}

PrintChooseDlg::PrintChooseDlg(QWidget* parent) : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    m_send.setMinimumWidth(96);
    // Nothing is ticked yet; setBtnAuthority enables the button later.
    m_send.setEnabled(false);
    m_list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_send.setStyleSheet(Style::buttonStyle(28));
    // The list is disabled while a send runs; its rows and the ticked one's
    // highlight keep their colours so they can still be read.
    QPalette palette = m_list.palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Highlight, QPalette::Text, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    m_list.setPalette(palette);
    setupLayout();
    connectEvent();
    translate();
    QMetaObject::invokeMethod(this, "onFontSizeChanged", Qt::QueuedConnection, Q_ARG(int, currentFontLevel()));
}

PrintChooseDlg::~PrintChooseDlg() = default;

void PrintChooseDlg::setupLayout()
{
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    auto* title = new QHBoxLayout;
    title->addWidget(&m_title);
    title->addStretch(1);
    body->addLayout(title);
    body->addSpacing(8);
    body->addWidget(&m_list);
    body->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(4);
    buttons->addWidget(&m_send);
    body->addLayout(buttons);
    mainLayout()->setContentsMargins(0, 0, 0, 0);
    mainLayout()->addLayout(body);
}

void PrintChooseDlg::connectEvent()
{
    connect(&m_send, &QPushButton::clicked, this, &PrintChooseDlg::sendToPrinter);
    connect(&m_list, &QListWidget::currentRowChanged, this, &PrintChooseDlg::onItemSelected);
    connect(&m_list, &QListWidget::itemClicked, this, &PrintChooseDlg::onItemClicked);
    // These managers are shared, so their signals also arrive for work started elsewhere. The
    // handlers sort that out by m_sending or by the printer's id.
    MultiSendMgr* sender = MultiSendMgr::instance();
    connect(sender, &MultiSendMgr::sendMultiGcodeStart, this, &PrintChooseDlg::onMultiSendStart);
    connect(sender, &MultiSendMgr::sendMultiGcodeDone, this, &PrintChooseDlg::onMultiSendDone);
    connect(MultiComMgr::instance(), &MultiComMgr::connectStateChanged, this, &PrintChooseDlg::onConnectStateChanged);
}

void PrintChooseDlg::translate()
{
    setWindowTitle(uiText("Send Task"));
    m_title.setText(uiText("Find Device"));
    m_send.setText(uiText("Send"));
}

// Null when the item has no row widget, which is briefly so in getDeviceMachine between creating
// the item and setting its widget. Callers test for it.
PrintChooseDevItemWgt* PrintChooseDlg::row(int i) const
{
    return qobject_cast<PrintChooseDevItemWgt*>(m_list.itemWidget(m_list.item(i)));
}

// Replaces the earlier tasks and rebuilds the list, which drops all ticks.
void PrintChooseDlg::addTask(const std::vector<TaskParams>& tasks)
{
    m_tasks = tasks;
    getDeviceMachine();
}

void PrintChooseDlg::onInfoUpdated()
{
    getDeviceMachine();
}

void PrintChooseDlg::getDeviceMachine()
{
    m_list.clear();
    std::vector<int> ids;
    if (g_connectedIds)
        ids = g_connectedIds();
    else
        MultiComMgr::instance()->getReadyConnections(ids);  // the printers connected and ready
    const double s = Utils::fontScaleFactor(currentFontLevel());
    MultiComMgr* reg = MultiComMgr::instance();
    for (int id : ids) {
        const ComDat& dat = reg->dat(id);
        // A printer whose model is not in the catalogue cannot take any task.
        const DatMachine* m = catalogueMachine(dat.info.machineId);
        // Only the first task's model is compared, so it stands for the whole batch. With no tasks
        // every printer known to the catalogue is listed.
        if (!m || (!m_tasks.empty() && m->pid != m_tasks.front().machinePid))
            continue;
        auto* item = new QListWidgetItem(&m_list);
        item->setSizeHint(QSize(m_list.width(), int(56 * s)));
        auto* row = new PrintChooseDevItemWgt(id, this, dat.status.state);
        m_list.setItemWidget(item, row);
        connect(row, &PrintChooseDevItemWgt::checkboxStateChanged, this, &PrintChooseDlg::onCheckboxClicked);
    }
}

// Collected from top to bottom, so the first entry is the topmost ticked row.
std::vector<SendTaskParams> PrintChooseDlg::getSelectedItemParams() const
{
    std::vector<SendTaskParams> params;
    for (int i = 0; i < m_list.count(); ++i)
        if (PrintChooseDevItemWgt* r = row(i))
            if (r->getCheckBoxState())
                params.push_back(r->getParmams());
    return params;
}

bool PrintChooseDlg::anyTicked() const
{
    return !getSelectedItemParams().empty();
}

void PrintChooseDlg::setBtnAuthority()
{
    m_send.setEnabled(anyTicked());
}

// Runs on each change of a tick. Besides updating the send button it keeps a batch of several
// files on one printer and makes the changed row the current one.
void PrintChooseDlg::onCheckboxClicked()
{
    setBtnAuthority();
    auto* sender = qobject_cast<PrintChooseDevItemWgt*>(QObject::sender());
    // The row under the pointer, or (for a tick set without the pointer) the
    // row that sent the change.
    int rowIndex = -1;
    const QPoint pos = m_list.viewport()->mapFromGlobal(QCursor::pos());
    if (QListWidgetItem* item = m_list.itemAt(pos))
        rowIndex = m_list.row(item);
    // The sending row wins over the one under the pointer, which may be another when the tick was
    // changed from code.
    if (sender) {
        for (int i = 0; i < m_list.count(); ++i)
            if (row(i) == sender)
                rowIndex = i;
    }
    if (rowIndex < 0)
        return;
    // Several files go to a single printer, so a new tick removes the others. With one file any
    // number of rows may stay ticked.
    if (m_tasks.size() > 1 && row(rowIndex) && row(rowIndex)->getCheckBoxState()) {
        for (int i = 0; i < m_list.count(); ++i)
            if (i != rowIndex && row(i) && row(i)->getCheckBoxState()) {
                // Unticking makes the row emit checkboxStateChanged, which would enter this slot
                // again for the other row. The blocker silences the row, while its check box still
                // changes.
                QSignalBlocker block(row(i));
                row(i)->setChecked(false);
            }
        // The blocked rows reported nothing, so the button is brought up to date here.
        setBtnAuthority();
    }
    m_list.setCurrentRow(rowIndex);
}

// A click left of the icon but beside the check box flips the tick as well, which makes the target
// larger. A click further right only selects the row.
void PrintChooseDlg::onItemClicked(QListWidgetItem* item)
{
    PrintChooseDevItemWgt* r = qobject_cast<PrintChooseDevItemWgt*>(m_list.itemWidget(item));
    if (!r)
        return;
    const QPoint p = r->mapFromGlobal(QCursor::pos());
    if (QRect(0, 0, r->firstItemPos(), r->height()).contains(p))
        r->setChecked();
}

void PrintChooseDlg::onItemSelected(int current)
{
    // The list reports -1 when it has no current row.
    if (current < 0) {
        m_send.setEnabled(false);
        return;
    }
    for (int i = 0; i < m_list.count(); ++i)
        if (row(i) && row(i)->isSelected())
            row(i)->setSelected(false);
    if (row(current))
        row(current)->setSelected(true);
    setBtnAuthority();
}

void PrintChooseDlg::onConnectStateChanged(int id, bool connected)
{
    if (connected)
        return;
    for (int i = 0; i < m_list.count(); ++i)
        if (row(i) && row(i)->id() == id) {
            // takeItem hands the item over to the caller, so it has to be deleted here. The loop
            // must stop afterwards, since the rows below have moved up by one.
            delete m_list.takeItem(i);
            break;
        }
    m_list.update();
}

// Starts the send and returns; the results arrive later in onMultiSendDone. Nothing happens
// without a task or a ticked printer, and slicing in progress only brings a warning.
void PrintChooseDlg::sendToPrinter()
{
    if (g_slicing && g_slicing()) {
        MsgDlg::warning(this, uiText("Error"), uiText("Please Wait,The File is being Slicing!"));
        return;
    }
    const std::vector<SendTaskParams> chosen = getSelectedItemParams();
    if (m_tasks.empty() || chosen.empty())
        return;
    // Names and addresses as they are now: a printer gone by the end of the
    // send still has its row in the summary.
    m_sentPrinters.clear();
    MultiComMgr* reg = MultiComMgr::instance();
    for (const SendTaskParams& p : chosen) {
        ComConnectionInfo info;
        reg->getConnectionInfo(p.id, info);
        // A printer on USB has no network address, so its field stays empty.
        m_sentPrinters[p.id] = {p.id, reg->dat(p.id).info.machineName,
                                info.isUsb ? QString() : QStringLiteral("%1:%2").arg(info.ip).arg(info.port)};
    }
    MultiSendMgr* sender = MultiSendMgr::instance();
    if (m_tasks.size() == 1) {
        QList<int> ids;
        for (const SendTaskParams& p : chosen)
            ids << p.id;
        m_singleFileName = m_tasks[0].fileName;
        m_send.setEnabled(false);
        // Set before the call, because onMultiSendStart and onMultiSendDone ignore their signals
        // while it is false. If the call returns false, no send of this dialog is under way and
        // the flag is taken back.
        m_sending = true;
        if (!sender->sendMultiGcode(ids, m_tasks[0].filePath, m_tasks[0].fileName, false))
            m_sending = false;
        return;
    }
    // The tick rule for several files leaves one printer, so the first entry is the one meant. Its
    // name is kept for the failure rows, which may be needed after it has disconnected.
    m_chosenId = chosen.front().id;
    m_chosenName = m_sentPrinters[m_chosenId].name;
    // Results of an earlier send must go, because entry i of m_results is read as the outcome of
    // task i.
    m_results.clear();
    m_send.setEnabled(false);
    m_taskIndex = 0;
    m_sending = true;
    if (!sender->sendMultiGcode({m_chosenId}, m_tasks[0].filePath, m_tasks[0].fileName, false))
        m_sending = false;
}

void PrintChooseDlg::onMultiSendStart()
{
    if (!m_sending)
        return;
    m_list.setEnabled(false);
    m_send.setEnabled(false);
}

// The list is usable again after each file; when another one follows, its start signal disables
// the list once more.
void PrintChooseDlg::onMultiSendDone(const MultiCmdExecInfo& info)
{
    if (!m_sending)
        return;
    m_list.setEnabled(true);
    if (m_tasks.size() == 1)
        finishSingle(info);
    else
        finishSeveral(info);
}

// Failures take precedence: if one of three printers fails, the table shows that one and
// taskSendSuccess is not emitted. When nothing failed and nothing succeeded, the dialog just
// closes.
void PrintChooseDlg::finishSingle(const MultiCmdExecInfo& info)
{
    m_sending = false;
    if (!info.failed.isEmpty()) {
        std::vector<SentPrinter> failed;
        for (int id : info.failed) {
            auto it = m_sentPrinters.find(id);
            // An id that was not recorded at the start still gets a row, with empty name and
            // address.
            failed.push_back(it != m_sentPrinters.end() ? it->second : SentPrinter{id, QString(), QString()});
        }
        std::sort(failed.begin(), failed.end(), [](const SentPrinter& a, const SentPrinter& b) { return a.id < b.id; });
        showTips(failedPrinterRows(failed, m_singleFileName));
    } else if (!info.succeeded.isEmpty()) {
        emit taskSendSuccess({taskBaseName(m_singleFileName)});
        showSuccess();
    } else {
        close();
    }
    setBtnAuthority();
}

// Called once per file. It stores the result, then starts the next file or closes the batch. A
// failed file does not stop the ones after it; a cancelled one does.
void PrintChooseDlg::finishSeveral(const MultiCmdExecInfo& info)
{
    m_results.push_back(info);
    // Files not yet sent are left out of the report. With tasks A, B and C and a cancel during B,
    // the signal names A, and C appears nowhere.
    if (!info.cancelled.isEmpty()) {
        m_sending = false;
        emit taskSendSuccess(getSingleDeviceFileSendSucceedName());
        const auto failed = getSingleDeviceFileSendFailedInfo();
        if (failed.empty())
            close();
        else
            showTips(failed);
        return;
    }
    ++m_taskIndex;
    MultiSendMgr* sender = MultiSendMgr::instance();
    bool found = false;
    // The lookup is made only for found, which tells whether the printer is still registered.
    MultiComMgr::instance()->dat(m_chosenId, &found);
    if (m_taskIndex < int(m_tasks.size()) && found) {
        sender->sendMultiGcode({m_chosenId}, m_tasks[m_taskIndex].filePath, m_tasks[m_taskIndex].fileName, false);
        return;
    }
    if (!found) {
        m_sending = false;
        setBtnAuthority();
        emit taskSendSuccess(getSingleDeviceFileSendSucceedName());
        auto failed = getSingleDeviceFileSendFailedInfo();
        // The printer has gone, so files without a result count as failed: with three tasks and
        // one result, tasks 1 and 2 are added.
        for (size_t i = m_results.size(); i < m_tasks.size(); ++i)
            failed.emplace(m_tasks[i].fileName, m_chosenName);
        showTips(failed);
        return;
    }
    if (m_results.size() == m_tasks.size()) {
        m_sending = false;
        setBtnAuthority();
        emit taskSendSuccess(getSingleDeviceFileSendSucceedName());
        if (getSingleDeviceFileSendCancelName().empty())
            showTips(getSingleDeviceFileSendFailedInfo());
        else
            close();
    }
}

std::vector<QString> PrintChooseDlg::getSingleDeviceFileSendSucceedName() const
{
    std::vector<QString> names;
    for (size_t i = 0; i < m_results.size() && i < m_tasks.size(); ++i)
        if (!m_results[i].succeeded.isEmpty())
            names.push_back(taskBaseName(m_tasks[i].fileName));
    return names;
}

std::vector<QString> PrintChooseDlg::getSingleDeviceFileSendCancelName() const
{
    std::vector<QString> names;
    for (size_t i = 0; i < m_results.size() && i < m_tasks.size(); ++i)
        if (!m_results[i].cancelled.isEmpty())
            names.push_back(taskBaseName(m_tasks[i].fileName));
    return names;
}

// Keyed by file name, so the table lists the rows in name order and not in the order of sending.
// The names keep their full form here, whereas the success list uses taskBaseName.
std::map<QString, QString> PrintChooseDlg::getSingleDeviceFileSendFailedInfo() const
{
    std::map<QString, QString> rows;
    for (size_t i = 0; i < m_results.size() && i < m_tasks.size(); ++i)
        if (!m_results[i].failed.isEmpty())
            rows.emplace(m_tasks[i].fileName, m_chosenName);
    return rows;
}

// An empty map means that no file failed, so the success message is shown instead. The dialog
// closes either way.
void PrintChooseDlg::showTips(const std::map<QString, QString>& rows)
{
    if (!rows.empty()) {
        TableMsgDlg::warning(this, uiText("Send Task"),
                             uiText("The Following Tasks Failed to be Sent") + QStringLiteral("!"), rows);
        close();
    } else {
        showSuccess();
    }
}

void PrintChooseDlg::showSuccess()
{
    MsgDlg::complete(this, uiText("Send Task"), sendSuccessText());
    close();
}

void PrintChooseDlg::onFontSizeChanged(int size)
{
    const double s = Utils::fontScaleFactor(size);
    m_title.setFixedHeight(int(28 * s));
    m_send.setFixedHeight(int(28 * s));
    m_list.setFixedHeight(int(224 * s));
    // Same width as a row in updateFontSize, so the rows fill the list exactly.
    m_list.setFixedWidth(int(372 * s) + 24);
    // The list's width plus the body margins of 20 on both sides: at factor 1, 396 + 40 = 436.
    setFixedWidth(int(372 * s) + 64);
    // 308 is made up of the title's 28, the list's 224, the button's 28 and the gaps of 8 and 20;
    // the 40 is the body's upper and lower margin. A change to any of these in setupLayout has to
    // be carried over here.
    setFixedHeight(int(308 * s) + 40 + 36);
}
