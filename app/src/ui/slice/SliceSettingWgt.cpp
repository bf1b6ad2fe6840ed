/*
 * Runs the slicing panel: a task name and a Slice button on the left, the queue of finished tasks
 * on the right. A click on Slice checks the input, packs the parameters and hands them to m_aid,
 * whose signals later add the new row or clear the running state. The queue lives on disk; showing
 * the panel reads it into the list and closing empties the list again. m_taskNames runs parallel
 * to the list rows, so both must change together. The ticked rows decide which tasks are deleted,
 * saved or sent, and setBtnState() must follow each change of m_isSlicing or of the ticks.
 */
#include "SliceSettingWgt.h"

#include "DataMgr.h"
#include "GraphMgr.h"
#include "LoadDlgMgr.h"
#include "MsgDlg.h"
#include "MultiSendMgr.h"
#include "ShadowDlg.h"
#include "SliceRules.h"
#include "SliceTaskItem.h"
#include "SliceTexts.h"
#include "TaskBase.h"
#include "TaskMgr.h"
#include "TimeConsume.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

// Static, so it can be asked without a panel object. It turns true once doSlice() has started a
// job and false when the job finishes, fails or is stopped.
bool SliceSettingWgt::m_isSlicing = false;

SliceSettingWgt::SliceSettingWgt(QWidget* parent)
    : TitleDlg(parent, 10, 10, Qt::WindowCloseButtonHint), m_sendDlg(this), m_header(nullptr)
{
    // The function captures no panel pointer, so it stays valid after this panel is gone.
    PrintChooseDlg::setSlicingSource([] { return SliceSettingWgt::isSlicing(); });
    setupLayout();
    initWidget();
    translate();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
    connectEvent();
}

// Signals are blocked first, so that clearing the list does not call onListItemChanged() while the
// rows are being destroyed.
SliceSettingWgt::~SliceSettingWgt()
{
    // The rows go before the list that shows them.
    m_list.blockSignals(true);
    m_list.clear();
}

QWidget* SliceSettingWgt::createLineWidget()
{
    // Created without a parent; the layout it is added to hands it to the dialog, which then
    // deletes it.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Raised);
    line->setFixedWidth(2);
    line->setStyleSheet(QStringLiteral("QFrame{border: 0px;background: #f1f1f1;}"));
    return line;
}

void SliceSettingWgt::setupLayout()
{
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(&m_nameCaption);
    left->addSpacing(8);
    left->addWidget(&m_nameEdit);
    left->addSpacing(20);
    left->addStretch(1);
    auto* sliceRow = new QHBoxLayout;
    sliceRow->setContentsMargins(0, 0, 0, 0);
    sliceRow->addStretch(1);
    sliceRow->addWidget(&m_sliceBtn);
    m_sliceBtn.setMinimumWidth(96);
    left->addLayout(sliceRow);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->addWidget(&m_queueCaption);
    captionRow->addStretch(1);
    right->addLayout(captionRow);
    right->addSpacing(8);
    right->addWidget(&m_header);
    right->addWidget(&m_list);
    right->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // The stretch of 7 against 2 for each button keeps the three buttons at the right end.
    buttons->addStretch(7);
    buttons->addWidget(&m_deleteBtn, 2);
    buttons->addSpacing(12);
    buttons->addWidget(&m_saveBtn, 2);
    buttons->addSpacing(12);
    buttons->addWidget(&m_sendBtn, 2);
    right->addLayout(buttons);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    row->addLayout(left, 0);
    row->addWidget(createLineWidget());
    row->addLayout(right, 1);
    mainLayout()->setContentsMargins(20, 16, 20, 20);
    mainLayout()->addLayout(row);
}

void SliceSettingWgt::initWidget()
{
    m_nameEdit.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameEdit.setMaxLength(30);
    // The name also goes into the package path, so characters such as : * ? are refused while
    // typing. An empty field stays possible, since the validator only holds it as unfinished;
    // onSliceBtnClicked() tests for that.
    m_nameEdit.setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[^\\/:*?\"<>|]+")), &m_nameEdit));
    m_list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list.verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{ background-color:#ffededed; }"));
}

void SliceSettingWgt::translate()
{
    setWindowTitle(sliceText("Slicing Settings"));
    m_nameCaption.setText(sliceText("Task Name"));
    m_nameEdit.setText(sliceText("Unnamed"));
    // Set by hand because the constructor calls translate() before connectEvent() links the
    // tooltip to the text.
    m_nameEdit.setToolTip(m_nameEdit.text());
    m_sliceBtn.setText(sliceText("Slice"));
    m_queueCaption.setText(sliceText("Slicing Queues"));
    m_deleteBtn.setText(sliceText("Delete Task"));
    m_saveBtn.setText(sliceText("Save Task"));
    m_sendBtn.setText(sliceText("Send Task"));
}

void SliceSettingWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    // The list type is spelled out because the pointers have different widget types and no common
    // type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{&m_nameCaption, &m_nameEdit, &m_sliceBtn, &m_queueCaption})
        w->setFixedHeight(int(28 * s));
    m_nameEdit.setFixedWidth(int(300 * s));
    // The queue widens where a column title needs it; the panel with it.
    const int queue = sliceRules::queueWidth(SliceTaskHeaderWgt::columnWidths(level, m_list.font()));
    m_list.setFixedWidth(queue);
    // Beside the queue the width holds the left column of 300 px at scale 1, 42 for the 2 px line
    // with a spacing of 20 on both sides, and 40 for the outer margins. The height is 448 at scale
    // 1 and 490 at 1.5. Changed margins or spacings in setupLayout() must be followed here.
    ShadowDlg::setFixedSize(queue + int(300 * s) + 42 + 40, int((s - 1) * 84 + 448));
}

void SliceSettingWgt::connectEvent()
{
    connect(&m_sliceBtn, &QPushButton::clicked, this, [this] { onSliceBtnClicked(); });
    connect(&m_nameEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_nameEdit.setToolTip(text); });
    connect(&m_sendBtn, &QPushButton::clicked, this, [this] { onSendTaskBtnClicked(); });
    connect(&m_deleteBtn, &QPushButton::clicked, this, [this] { onDeleteTaskBtnClicked(); });
    connect(&m_saveBtn, &QPushButton::clicked, this, [this] { onSaveTaskBtnClicked(); });
    connect(&m_sendDlg, &PrintChooseDlg::taskSendSuccess, this,
            [this](std::vector<QString> names) { onTaskSendSuccess(std::move(names)); });
    connect(&m_aid, &SliceDlgAid::dqzSliceProcFinished, this,
            [this](SliceTaskParams params) { onDqzSliceProcFinished(params); });
    connect(&m_aid, &SliceDlgAid::taskError, this, [this](TaskError error) { onTaskError(error); });
    // The task manager is shared and not owned by the panel; this as context drops the connection
    // when the panel is destroyed.
    connect(TaskMgr::instance(), &TaskMgr::taskStoped, this, [this](TaskBase* task) { onTaskStoped(task); });
    connect(&m_list, &QListWidget::currentRowChanged, this, [this](int row) { onListItemChanged(row); });
    connect(&m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { onItemClicked(item); });
}

void SliceSettingWgt::initSlice() { setBtnState(); }

int SliceSettingWgt::currentProductId() const
{
    // Without a chosen machine the id decides: 271 for machine id 21, otherwise 280. The result
    // selects the store that is read and cleaned.
    const UiStateMgr* s = UiStateMgr::instance();
    return s->m_machine ? s->m_machine->pid : (s->m_machineId == 21 ? 271 : 280);
}

SliceTaskItem* SliceSettingWgt::row(int i) const
{
    // Null when the item carries no SliceTaskItem, so callers test the result before using it.
    return qobject_cast<SliceTaskItem*>(m_list.itemWidget(m_list.item(i)));
}

void SliceSettingWgt::showEvent(QShowEvent* e)
{
    // A show without a close before it adds no doubles, since addSliceTask() skips names already
    // listed.
    restoreSliceTask();
    // The remembered row belongs to the list as it was before; -1 means there is no earlier row to
    // unselect.
    m_lastRow = -1;
    setBtnState();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
    TitleDlg::showEvent(e);
}

void SliceSettingWgt::closeEvent(QCloseEvent* e)
{
    // The task folders stay: the list is read again at the next show.
    m_taskNames.clear();
    // Goes from the last row down so the remaining indices stay valid. With m_taskNames already
    // empty, deleteTask() finds no name to erase and only removes the row.
    for (int r = m_list.count() - 1; r >= 0; --r)
        deleteTask(r, false);
    TitleDlg::closeEvent(e);
}

// Reads the stored tasks of the current product in name order, ignoring case. A folder gives a row
// only if it has a file.ini with the matching product, an existing package and a readable picture;
// other folders are passed over and left on disk.
void SliceSettingWgt::restoreSliceTask()
{
    const int pid = currentProductId();
    QDir store(SliceDlgAid::storeRoot(pid));
    if (!store.exists())
        return;
    const QStringList folders =
        store.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : folders) {
        const QString folder = QDir::toNativeSeparators(store.filePath(f));
        const QString ini = folder + QDir::separator() + QStringLiteral("file.ini");
        if (!QFileInfo::exists(ini))
            continue;
        QSettings file(ini, QSettings::IniFormat);
        SliceTaskParams params;
        params.taskName = file.value("taskName").toString();
        params.materialName = file.value("materialName").toString();
        params.userName = file.value("userName").toString();
        params.consumeTime = file.value("consumeTime").toString();
        params.sliceParam = file.value("sliceParam").toString();
        // An ini file without this key counts as product 280.
        params.macPid = file.value("macPid", 280).toInt();
        if (params.macPid != pid)
            continue;
        if (!QFileInfo::exists(SliceDlgAid::packagePath(pid, f)))
            continue;
        if (!params.image.load(folder + QDir::separator() + QStringLiteral("image.png")))
            continue;
        addSliceTask(params, false);
    }
}

void SliceSettingWgt::addSliceTask(SliceTaskParams params, bool isNew)
{
    if (std::find(m_taskNames.begin(), m_taskNames.end(), params.taskName) != m_taskNames.end())
        return;
    // The name and the item are both appended at the end, which keeps index i of m_taskNames on
    // row i of the list.
    m_taskNames.push_back(params.taskName);
    const double s = Utils::fontScaleFactor(UiStateMgr::instance()->m_fontSize);
    auto* item = new QListWidgetItem;
    item->setSizeHint(QSize(ShadowDlg::width(), int(56 * s)));
    auto* widget = new SliceTaskItem(params, isNew);
    // The item must be in the list before a widget can be set on it. From then on the list owns
    // both.
    m_list.addItem(item);
    m_list.setItemWidget(item, widget);
    connect(widget, &SliceTaskItem::checkboxStateChanged, this, [this] { onCheckboxClicked(); });
}

void SliceSettingWgt::deleteTask(int row, bool removeFiles)
{
    if (row < 0 || row >= m_list.count())
        return;
    // Blocked so that a change of the current row does not reach onListItemChanged() while names
    // and rows are out of step.
    m_list.blockSignals(true);
    if (removeFiles) {
        // The name is read from the row's widget, so the files must go before the item does. The
        // parameter hides the method row(), hence this->.
        SliceTaskItem* w = this->row(row);
        if (w)
            SliceDlgAid::removeTask(currentProductId(), w->taskName());
    }
    if (row < int(m_taskNames.size()))
        m_taskNames.erase(m_taskNames.begin() + row);
    // takeItem() only detaches the item, so it has to be deleted here.
    delete m_list.takeItem(row);
    m_list.blockSignals(false);
    // Rows below the removed one have moved up by one, so the remembered index is taken anew from
    // the current item.
    m_lastRow = m_list.currentItem() ? m_list.row(m_list.currentItem()) : -1;
    setBtnState();
}

// Compares the trimmed text, in the same form in which packageSliceTaskParam() takes the name.
bool SliceSettingWgt::duplicateName() const { return sliceRules::isListedName(m_nameEdit.text(), m_taskNames); }

// Checks one condition after the other and stops at the first that fails with a single message. Up
// to the start of the job nothing is changed, except that models off the platform become the
// selection.
void SliceSettingWgt::onSliceBtnClicked()
{
    UiStateMgr* state = UiStateMgr::instance();
    const QString error = sliceText("Error");
    if (MultiSendMgr::instance()->isBusy()) {
        MsgDlg::warning(this, error, sliceText("Please Wait,The File is being Sent!"));
        return;
    }
    if (state->m_thickness.isEmpty()) {
        MsgDlg::warning(this, error, sliceText("Please Select Slicing Parameters on the Main Interface") + "!");
        return;
    }
    if (m_nameEdit.text().trimmed().isEmpty()) {
        MsgDlg::warning(this, error, sliceText("Please Enter a File Name!"));
        return;
    }
    if (duplicateName()) {
        MsgDlg::warning(this, error, sliceText("Duplicate Name! Please Rename!"));
        return;
    }
    ModelPtrs models;
    GraphMgr::instance()->getModelList(models);
    if (models.empty()) {
        MsgDlg::warning(this, error, sliceText("Please Load a Model!"));
        return;
    }
    const ModelPtrs off = GraphMgr::instance()->modelsOffPlatform();
    if (!off.empty()) {
        // The models at fault are named and selected, so the user sees which
        // ones to move, even one typed far off the plate and out of view.
        GraphMgr::instance()->pickOnly(off);
        MsgDlg::warning(this, error, sliceRules::offPlatformText(GraphMgr::modelNames(off)));
        return;
    }
    SliceTaskParams params;
    packageSliceTaskParam(params);
    // A copy, so the task name set below does not get into the shared profile.
    engine::SliceProfile profile = state->m_sliceProfile;
    if (profile.materialName.isEmpty()) {
        std::printf("profile is null!\n");
        std::fflush(stdout);
        MsgDlg::warning(this, error, sliceText("Slicing error."));
        return;
    }
    profile.taskName = params.taskName;
    // The buttons go off before the job starts, so that no second job or deletion can be triggered
    // meanwhile. After a successful start they stay off until one of the end handlers calls
    // setBtnState(); after a failed start that call is made here, with m_isSlicing still false.
    m_list.blockSignals(true);
    for (QPushButton* b : {&m_sliceBtn, &m_deleteBtn, &m_saveBtn, &m_sendBtn})
        b->setEnabled(false);
    const bool started = m_aid.doSlice(profile, models, params.taskName, params);
    m_list.blockSignals(false);
    if (started)
        m_isSlicing = true;
    else
        setBtnState();
}

void SliceSettingWgt::packageSliceTaskParam(SliceTaskParams& params)
{
    const UiStateMgr* s = UiStateMgr::instance();
    // The name is taken trimmed: names that differ only by surrounding
    // spaces would be two tasks that look the same.
    params.taskName = m_nameEdit.text().trimmed();
    params.materialName = s->m_materialType;
    params.sliceParam = s->m_thickness;
    // The picture is taken from the scene at this moment, 256 by 144, and travels with the
    // parameters to the queue row.
    GraphMgr::instance()->getModelThumb(params.image, 256, 144, true, true, 0);
    params.macPid = s->m_machineId == 21 ? 271 : 280;
    params.consumeTime = updatePrintTime();
    params.userName.clear();
}

// Estimates the time in one of two ways: for machine id 21 from the profile's configuration,
// otherwise from the profile and the height of the models. Without a model or a chosen thickness
// the estimate stays 0 and reads "0min".
QString SliceSettingWgt::updatePrintTime()
{
    uint64_t t = 0;
    const UiStateMgr* s = UiStateMgr::instance();
    GraphMgr* g = GraphMgr::instance();
    if (g->getModelCnt() > 0 && !s->m_thickness.isEmpty()) {
        const engine::SliceProfile profile = s->m_sliceProfile;
        if (s->m_machineId == 21) {
            // Cut off at 0 before the cast, because a negative number would turn into a huge
            // unsigned one.
            t = uint64_t(std::max(0, g->getPrintTime(Utils::cfgToPref(profile.config))));
        } else {
            QVector3D lo, hi;
            g->getModelAabb(lo, hi, true);
            // Only the part above the platform counts: from -2 to 10 gives 10, from 5 to 15 also
            // gives 10.
            const double height = std::max(double(hi.z()), 0.0) - std::max(double(lo.z()), 0.0);
            t = TimeConsume().getPrintTime(profile.ref, height);
        }
    }
    return sliceRules::printTimeText(t);
}

void SliceSettingWgt::onDqzSliceProcFinished(SliceTaskParams params)
{
    // Cleared first, since setBtnState() reads it and would otherwise leave the buttons off.
    m_isSlicing = false;
    setBtnState();
    // A hidden panel gets no row now; its list is filled from the store at the next show.
    if (isVisible())
        addSliceTask(params, true);
    m_sliceBtn.setEnabled(true);
}

void SliceSettingWgt::onTaskError(TaskError error)
{
    m_isSlicing = false;
    setBtnState();
    // An empty detail names no package, so there is nothing to remove.
    if (!error.detail.isEmpty())
        SliceDlgAid::removeTaskOfPackage(error.detail);
}

void SliceSettingWgt::onTaskStoped(TaskBase*)
{
    // A stop that arrives after the finish or error handler has cleared the flag changes nothing.
    if (m_isSlicing) {
        m_isSlicing = false;
        setBtnState();
    }
}

// The rows come in ascending order, which the deleting callers rely on when they walk the result
// backwards.
std::vector<int> SliceSettingWgt::getCurSelectedItemIndex() const
{
    std::vector<int> rows;
    for (int r = 0; r < m_list.count(); ++r)
        if (SliceTaskItem* w = row(r); w && w->getCheckBoxState())
            rows.push_back(r);
    return rows;
}

std::vector<std::pair<QString, int>> SliceSettingWgt::getCurSelectedItemName() const
{
    std::vector<std::pair<QString, int>> out;
    // row() needs no null test here, because getCurSelectedItemIndex() returns only rows whose
    // widget exists.
    for (int r : getCurSelectedItemIndex())
        out.emplace_back(row(r)->taskName(), row(r)->macPid());
    return out;
}

// Follows the order of the names, not of the rows. Names that are not listed are left out, and a
// name given twice gives its row twice.
std::vector<int> SliceSettingWgt::getItemIndexByName(const std::vector<QString>& names) const
{
    std::vector<int> rows;
    for (const QString& n : names) {
        for (int r = 0; r < m_list.count(); ++r) {
            if (row(r) && row(r)->taskName() == n) {
                rows.push_back(r);
                break;
            }
        }
    }
    return rows;
}

std::vector<std::pair<QString, int>> SliceSettingWgt::getSelectedSlicePath() const
{
    std::vector<std::pair<QString, int>> out;
    // The product comes from each row itself, as it decides the path of the package.
    for (const auto& [name, pid] : getCurSelectedItemName())
        out.emplace_back(SliceDlgAid::packagePath(pid, name), pid);
    return out;
}

std::vector<TaskParams> SliceSettingWgt::getSelectedTaskParam() const
{
    std::vector<TaskParams> out;
    for (const auto& [name, pid] : getCurSelectedItemName()) {
        TaskParams t;
        t.fileName = QStringLiteral("%1.%2").arg(name, SliceDlgAid::packageExtension(pid));
        t.filePath = SliceDlgAid::packagePath(pid, name);
        t.machinePid = pid;
        out.push_back(t);
    }
    return out;
}

void SliceSettingWgt::onSendTaskBtnClicked()
{
    const std::vector<TaskParams> tasks = getSelectedTaskParam();
    // Comparing each task with the first is enough to show that all share one product; a single
    // task needs no comparison.
    if (tasks.size() >= 2) {
        for (const TaskParams& t : tasks) {
            if (t.machinePid != tasks.front().machinePid) {
                MsgDlg::warning(this, sliceText("Error"), sliceText("Please select tasks with the same printer type!"));
                return;
            }
        }
    }
    UiStateMgr::instance()->setRefreshConnectedMachine();
    // The tasks must be handed over before exec(), which blocks until the dialog closes.
    m_sendDlg.addTask(tasks);
    m_sendDlg.exec();
}

void SliceSettingWgt::onTaskSendSuccess(std::vector<QString> names)
{
    // Closing the panel empties the list, so a success reported after that finds no rows and the
    // files are removed by name alone.
    if (m_list.count() == 0) {
        for (const QString& n : names)
            SliceDlgAid::removeTask(currentProductId(), n);
        return;
    }
    std::vector<int> rows = getItemIndexByName(names);
    // Rows 3, 1, 3 become 1, 3 and are deleted as 3, then 1. In the other order, removing row 1
    // would move row 3 to 2 and the wrong task would go.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        deleteTask(*it, true);
}

void SliceSettingWgt::onDeleteTaskBtnClicked()
{
    // Only the answer 0 goes on to delete.
    if (MsgDlg::question(this, sliceText("Delete Task"), sliceText("Delete task or not?")) != 0)
        return;
    const std::vector<int> rows = getCurSelectedItemIndex();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        deleteTask(*it, true);
}

void SliceSettingWgt::onSaveTaskBtnClicked()
{
    const auto paths = getSelectedSlicePath();
    const auto names = getCurSelectedItemName();
    // Paths and names come from the same ticked rows, so their first entries belong to the same
    // task. With nothing ticked there is nothing to save.
    if (paths.empty() || names.empty() || paths.front().first.isEmpty())
        return;
    const QString ext = SliceDlgAid::packageExtension(paths.front().second);
    const int r = LoadDlgMgr::instance()->saveSliceFileAs(paths.front().first, ext, names.front().first);
    if (r == 1) {
        MsgDlg::warning(this, sliceText("Error"), sliceText("File Saving Failed"));
    } else if (r == 0) {
        // The task leaves the queue together with its files only after the save has succeeded. A
        // result other than 0 or 1 changes nothing and shows no message.
        const std::vector<int> rows = getCurSelectedItemIndex();
        if (!rows.empty())
            deleteTask(rows.front(), true);
        MsgDlg::complete(this, sliceText("Tips"), sliceText("File Saving Succeeded"));
    }
}

void SliceSettingWgt::onListItemChanged(int r)
{
    // There is no current row any more, so the mark is taken off each row instead of just the
    // remembered one.
    if (r < 0) {
        for (int i = 0; i < m_list.count(); ++i) {
            m_list.item(i)->setSelected(false);
            if (SliceTaskItem* w = row(i))
                w->setSelected(false);
        }
        return;
    }
    if (SliceTaskItem* w = row(r))
        w->setSelected(true);
    // The remembered row may lie beyond the end of a list that has become shorter, hence the test
    // against the count.
    if (m_lastRow >= 0 && m_lastRow != r && m_lastRow < m_list.count())
        if (SliceTaskItem* w = row(m_lastRow))
            w->setSelected(false);
    m_lastRow = r;
    setBtnState();
}

void SliceSettingWgt::onItemClicked(QListWidgetItem* item)
{
    m_lastRow = m_list.row(item);
    auto* w = qobject_cast<SliceTaskItem*>(m_list.itemWidget(item));
    if (!w)
        return;
    const QPoint at = w->mapFromGlobal(QCursor::pos());
    // The whole first cell reacts, over the full height of the row, so the click need not hit the
    // small box itself.
    if (at.x() >= 0 && at.x() < w->firstItemPos() && at.y() >= 0 && at.y() < w->height())
        w->setChecked();
}

void SliceSettingWgt::onCheckboxClicked()
{
    setBtnAuthority(int(getCurSelectedItemIndex().size()));
    QListWidgetItem* under = m_list.itemAt(m_list.viewport()->mapFromGlobal(QCursor::pos()));
    if (under) {
        // This call runs onListItemChanged(), which unselects the row still held in m_lastRow.
        // Storing the new row before it would leave the old one marked.
        m_list.setCurrentItem(under);
        m_lastRow = m_list.row(under);
    }
}

void SliceSettingWgt::setBtnState()
{
    // During a job the Slice button is left as it is, switched off by onSliceBtnClicked().
    if (!m_isSlicing)
        m_sliceBtn.setEnabled(true);
    setBtnAuthority(int(getCurSelectedItemIndex().size()));
}

void SliceSettingWgt::setBtnAuthority(int ticked)
{
    // Ticking rows during a job also ends here, and the running flag then keeps all three buttons
    // off whatever the count.
    const sliceRules::TaskButtons b = sliceRules::taskButtons(m_isSlicing, ticked);
    m_deleteBtn.setEnabled(b.remove);
    m_saveBtn.setEnabled(b.save);
    m_sendBtn.setEnabled(b.send);
}
