/*
 * Drives support generation, deletion and manual contact editing from the panel's controls. The
 * raft and lift controls write through to the current support configuration, while the chosen
 * profile supplies curSupportPref with the parameters of a run. Generate and Apply both reach
 * runGeneration, which hands one shared task to TaskMgr; the task handlers then lock the widgets,
 * report the result and restore the scene. Editing spans two clicks: onEditSupportBtnClicked fills
 * m_editList and m_contactCounts position by position, and onApplyBtnClicked compares against
 * them, so the two must stay aligned.
 */
#include "SupportGenerationWgt.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "DataMgr.h"
#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "Style.h"
#include "SupportRules.h"
#include "SupportSlnAid.h"
#include "TaskGenSupport.h"
#include "TaskMgr.h"
#include "TaskPrepareSupport.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVariantList>

using namespace supportRules;

namespace {

QString translateResolution(const QString &name)
{
    return TextMgr::ts("resolution", name);
}

// selectProfile finds an entry by comparing this whole list, so stored entries and searches must
// both be built here, id first and name second.
QVariantList itemData(int id, const QString &name)
{
    return QVariantList{id, name};
}

}  // namespace

// The task is built on the first call and keeps one address until the program ends. The task
// handlers compare against that address to ignore other tasks run by TaskMgr.
TaskGenSupport &SupportGenerationWgt::supportTask()
{
    static TaskGenSupport task;
    return task;
}

// Controls get their first values before connectEvent, so this setup cannot reach the handlers
// that write to the configuration. The raft style items must exist before translate() names them
// by index, and onMachineIdChanged comes last to fill and select the profile.
SupportGenerationWgt::SupportGenerationWgt(QWidget *parent)
    : OverlayWgt(parent, 10),
      m_profile(new ComboBox(QStringLiteral("#000000"), QStringLiteral("#00a3ec"))),
      m_raftStyle(new ComboBox(QStringLiteral("#000000"), QStringLiteral("#00a3ec"))),
      m_prepareTask(new TaskPrepareSupport())
{
    for (QPushButton *b : {&m_raftProjection, &m_raftRectangle, &m_raftClose}) {
        b->setCheckable(true);
        b->setStyleSheet(Style::buttonStyle3(32));
    }
    m_raftGroup.setExclusive(true);
    // These ids are the button numbers that raftButtonForShape and raftShapeForButton convert;
    // they differ from the RaftShape values kept in the configuration.
    m_raftGroup.addButton(&m_raftProjection, 0);
    m_raftGroup.addButton(&m_raftRectangle, 1);
    m_raftGroup.addButton(&m_raftClose, 2);
    m_raftProjection.setChecked(true);
    for (int i = 0; i < 3; ++i)
        m_raftStyle->addItem(QString(), i);
    m_raftStyle->setCurrentIndex(0);
    m_raftStyle->setEnabled(false);
    m_lift.setRange(0, 100);
    m_lift.setSingleStep(1);
    m_lift.setDecimals(1);
    translate();
    setupLayout();
    updateWidget();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
    onMachineIdChanged();
}

// Defined here because the header only forward-declares TaskPrepareSupport, and unique_ptr needs
// the complete type to delete it.
SupportGenerationWgt::~SupportGenerationWgt() = default;

QFrame *SupportGenerationWgt::createHLineWidget()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("QFrame{border: 0px;background: #f1f1f1;}"));
    return line;
}

void SupportGenerationWgt::setupLayout()
{
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(20);
    auto row = [](std::initializer_list<QWidget *> widgets, int spacing) {
        auto *r = new QHBoxLayout;
        r->setContentsMargins(0, 0, 0, 0);
        // A negative spacing keeps the layout's default gap.
        if (spacing >= 0)
            r->setSpacing(spacing);
        for (QWidget *w : widgets)
            r->addWidget(w);
        return r;
    };
    main->addLayout(row({&m_profileLabel, m_profile}, -1));
    main->addWidget(createHLineWidget());
    auto *heading = row({&m_raftHeading}, -1);
    heading->addStretch();
    main->addLayout(heading);
    main->addLayout(row({&m_raftProjection, &m_raftRectangle, &m_raftClose}, 5));
    main->addLayout(row({&m_raftStyleLabel, m_raftStyle}, -1));
    main->addWidget(createHLineWidget());
    main->addLayout(row({&m_liftLabel, &m_lift}, -1));
    main->addWidget(&m_generate);
    main->addLayout(row({&m_delete, &m_edit, &m_apply}, 5));
}

void SupportGenerationWgt::connectEvent()
{
    connect(&m_raftGroup, QOverload<QAbstractButton *, bool>::of(&QButtonGroup::buttonToggled), this,
            &SupportGenerationWgt::onRaftToggled);
    connect(&m_lift, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &SupportGenerationWgt::onLiftChanged);
    connect(&m_generate, &QPushButton::clicked, this, &SupportGenerationWgt::onGenerateSupportBtnClicked);
    connect(&m_delete, &QPushButton::clicked, this, &SupportGenerationWgt::onDeleteSupportBtnClicked);
    connect(&m_edit, &QPushButton::clicked, this, &SupportGenerationWgt::onEditSupportBtnClicked);
    connect(&m_apply, &QPushButton::clicked, this, &SupportGenerationWgt::onApplyBtnClicked);
    TaskMgr *tasks = TaskMgr::instance();
    connect(tasks, &TaskMgr::taskStarted, this, &SupportGenerationWgt::onTaskStarted);
    connect(tasks, &TaskMgr::taskStoped, this, &SupportGenerationWgt::onTaskStoped);
    connect(tasks, &TaskMgr::taskFinished, this, &SupportGenerationWgt::onTaskFinished);
    connect(GraphMgr::instance(), &GraphMgr::pickedModelChanged, this, &SupportGenerationWgt::onPickedModelChanged);
    UiStateMgr *state = UiStateMgr::instance();
    // Passing this as the context ends both lambda connections when the panel is destroyed.
    connect(state, &UiStateMgr::fontSizeChanged, this, [this](int level, QObject *) { onFontSizeChanged(level); });
    connect(state, &UiStateMgr::machineIdChanged, this, [this] { onMachineIdChanged(); });
}

void SupportGenerationWgt::translate()
{
    m_profileLabel.setText(TextMgr::text(208));
    m_raftHeading.setText(TextMgr::text(211));
    m_raftProjection.setText(TextMgr::text(212));
    m_raftRectangle.setText(TextMgr::text(213));
    m_raftClose.setText(TextMgr::text(214));
    m_raftStyleLabel.setText(TextMgr::text(216));
    // The text numbers do not follow the item order: item 1 takes 219 and item 2 takes 218.
    m_raftStyle->setItemText(0, TextMgr::text(217));
    m_raftStyle->setItemText(1, TextMgr::text(219));
    m_raftStyle->setItemText(2, TextMgr::text(218));
    m_liftLabel.setText(TextMgr::text(177));
    m_lift.setSuffix(TextMgr::text(94));
    m_generate.setText(TextMgr::text(175));
    m_delete.setText(TextMgr::text(176));
    m_edit.setText(TextMgr::text(45));
    m_apply.setText(TextMgr::text(77));
    translateProfile();
    Utils::needAdjustSize(this);
}

// Renames entries in place, which keeps the selection. Entries with id -1 are user profiles, whose
// names are shown as typed and so are skipped.
void SupportGenerationWgt::translateProfile()
{
    for (int i = 0; i < m_profile->count(); ++i) {
        const QVariantList data = m_profile->itemData(i).toList();
        if (data.size() == 2 && data[0].toInt() != -1)
            m_profile->setItemText(i, translateResolution(data[1].toString()));
    }
}

// Rebuilds the list for the current machine, user profiles first. It ends with nothing selected,
// so a caller must select an entry afterwards; until then currentData() is empty and
// curSupportPref takes its fallback.
void SupportGenerationWgt::updateProfile()
{
    m_profile->hidePopup();
    // Clearing and refilling would otherwise signal index changes while the list is half built.
    const QSignalBlocker block(m_profile);
    m_profile->clear();
    const DMachineId machine = SupportSlnAid::currentMachine();
    QVector<QPair<int, QString>> builtIns;
    for (const DatSupportSln &s : DataMgr::machine(machine).solution.supportSlns)
        builtIns.push_back({s.id, s.name});
    const QVector<ProfileItem> items =
        profileItems(CustomSupSlnMgr::slnMap(machine).keys(), builtIns, &translateResolution);
    const QFontMetrics metrics(m_profile->font());
    // Only user names are shortened to the box width. The full name stays in the item data, so
    // lookups do not depend on the visible text.
    for (const ProfileItem &item : items) {
        const QString text =
            item.id == -1 ? metrics.elidedText(item.text, Qt::ElideMiddle, m_profile->width()) : item.text;
        m_profile->addItem(text, itemData(item.id, item.name));
    }
    m_profile->setCurrentIndex(-1);
}

// An entry that no longer exists falls back to the first one. In an empty list index 0 selects
// nothing.
void SupportGenerationWgt::selectProfile(int id, const QString &name)
{
    const int index = m_profile->findData(itemData(id, name));
    m_profile->setCurrentIndex(index >= 0 ? index : 0);
}

// Copies the stored raft shape and lift height into the controls. Signals are blocked because the
// change handlers would write the values straight back and sync them, with the lift already
// rounded to one decimal and clamped to 0 to 100.
void SupportGenerationWgt::updateWidget()
{
    const CfgSupportDLPSln &choice = SupportSlnAid::currentSupportSlnCfg();
    {
        const QSignalBlocker block(&m_raftGroup);
        m_raftGroup.button(raftButtonForShape(choice.RaftShape))->setChecked(true);
    }
    const QSignalBlocker block(&m_lift);
    m_lift.setValue(choice.LiftHeight);
}

// The list has to be rebuilt before selecting, since the stored id and name are looked up among
// the new machine's entries.
void SupportGenerationWgt::onMachineIdChanged()
{
    updateWidget();
    updateProfile();
    const CfgSupportDLPSln &choice = SupportSlnAid::currentSupportSlnCfg();
    selectProfile(choice.slnId, choice.slnName);
}

void SupportGenerationWgt::onTypeListChanged()
{
    // Taken before updateProfile, which clears the list and the selection with it.
    const QVariantList data = m_profile->currentData().toList();
    updateProfile();
    if (data.size() == 2)
        selectProfile(data[0].toInt(), data[1].toString());
    else
        m_profile->setCurrentIndex(0);
}

void SupportGenerationWgt::onRaftToggled(QAbstractButton *button, bool on)
{
    // Switching an exclusive group toggles two buttons, the old one off and the new one on. Only
    // the second carries the new choice, so the configuration is written once per switch.
    if (!on)
        return;
    SupportSlnAid::currentSupportSlnCfg().RaftShape = raftShapeForButton(m_raftGroup.id(button));
    SupportSlnAid::syncCurrentSupportSlnCfg();
}

void SupportGenerationWgt::onLiftChanged(double value)
{
    SupportSlnAid::currentSupportSlnCfg().LiftHeight = float(value);
    SupportSlnAid::syncCurrentSupportSlnCfg();
}

// Resolves the selected entry to its parameters: id -1 is looked up by name among the user
// profiles, other ids among the machine's built-in ones. With no selection it uses
// currentSupportPrefSafe. The panel's raft and lift values are not applied here; Generate adds
// them itself.
SupportPref SupportGenerationWgt::curSupportPref() const
{
    const QVariantList data = m_profile->currentData().toList();
    if (data.size() != 2)
        return currentSupportPrefSafe();
    const DMachineId machine = SupportSlnAid::currentMachine();
    const int id = data[0].toInt();
    const QString name = data[1].toString();
    if (id == -1) {
        // The profile's file may have gone since the list was built.
        const QMap<QString, SupportPref> &user = CustomSupSlnMgr::slnMap(machine);
        const auto it = user.constFind(name);
        return it != user.constEnd() ? *it : currentSupportPrefSafe();
    }
    return ConfigMgr::solutionSupport(machine, id);
}

// Starts the shared task. showFinish is true for Generate and false for Apply, and onTaskFinished
// and onTaskStoped read it back from the task to tell which of the two they are ending.
void SupportGenerationWgt::runGeneration(const ModelPtrs &models, const SupportPref &pref, bool showFinish)
{
    TaskGenSupport &task = supportTask();
    task.setArgs(models, pref, false);
    task.setShowFinishDlg(showFinish);
    // Both flags are set before doTask, so a signal raised during that call already finds the
    // state of this run.
    m_runPending = true;
    m_runFinished = false;
    if (!TaskMgr::instance()->doTask(&task)) {
        // Refused: nothing runs, so nothing would unlock the tools.
        m_runPending = false;
        // leaveEditMode emits endGenSupport itself, so only the Generate case has to emit it here.
        if (!showFinish)
            leaveEditMode();
        else
            emit endGenSupport();
        setWidgetEnable(true);
    }
}

// Works on the picked models, or on all models when none is picked. Existing supports in that set
// are removed only after the user agrees; any answer but 0 returns before beginGenSupport, so the
// tools are not locked for a cancelled run.
void SupportGenerationWgt::onGenerateSupportBtnClicked()
{
    const QString title = TextMgr::text(16);
    if (TaskMgr::instance()->isBusy()) {
        MsgDlg::information(MainWndPtr::s_ptr, title, TextMgr::text(471));
        return;
    }
    GraphMgr *graph = GraphMgr::instance();
    ModelPtrs models;
    graph->getPickedModelList(models);
    const QString question = TextMgr::text(434);
    if (models.empty()) {
        graph->getModelList(models);
        if (graph->getModelSupportCnt() > 0) {
            if (MsgDlg::warning2(MainWndPtr::s_ptr, title, question) != 0)
                return;
            graph->removeModelSupport(true);
        }
    } else if (graph->getPickedModelSupportCnt() > 0) {
        if (MsgDlg::warning2(MainWndPtr::s_ptr, title, question) != 0)
            return;
        graph->removePickedModelSupport(true);
    }
    emit beginGenSupport();
    SupportPref pref = curSupportPref();
    // The panel's lift and raft override the profile's. The result is stored with the models so
    // that a later edit can read back what they were generated with.
    pref.raiseHeight = m_lift.value();
    pref.raftType = raftShapeForButton(m_raftGroup.checkedId());
    graph->saveSupportPrefToModel(models, pref);
    runGeneration(models, pref, true);
}

void SupportGenerationWgt::onDeleteSupportBtnClicked()
{
    GraphMgr *graph = GraphMgr::instance();
    if (graph->getPickedModelCnt() == 0)
        graph->removeModelSupport(true);
    else
        graph->removePickedModelSupport(true);
    m_delete.setEnabled(false);
    m_edit.setEnabled(false);
}

// Enters the edit mode for the picked models. One parameter set has to serve them all, so nothing
// in the scene changes until their stored parameters have proved equal; a model without stored
// ones counts as having the current profile's.
void SupportGenerationWgt::onEditSupportBtnClicked()
{
    GraphMgr *graph = GraphMgr::instance();
    graph->getPickedModelList(m_editList);
    const size_t n = m_editList.size();
    std::vector<SupportPref> prefs(n);
    for (size_t i = 0; i < n; ++i)
        if (!graph->getSupportPrefFromModel(prefs[i], m_editList[i]))
            prefs[i] = curSupportPref();
    // Compares every pair, for three models 0-1, 0-2 and 1-2, and gives up at the first
    // difference.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (prefs[i] != prefs[j]) {
                MsgDlg::warning(this, TextMgr::text(16),
                                TextMgr::text(469));
                return;
            }
    emit editSupport();
    m_editing = true;
    setWidgetEnable(false);
    // setWidgetEnable does not touch Apply, so it is enabled separately here.
    m_apply.setEnabled(true);
    // Hiding makes sense only for a partial pick: with 2 of 5 models picked the other 3 are
    // hidden, with 5 of 5 nothing is.
    if (n > 0 && int(n) < graph->getModelCnt())
        graph->hideUnpickedModels();
    graph->setPlatformMeshTransparent(true);
    graph->setManualSupportChanged(m_editList, false);
    // This snapshot is index for index with m_editList. Apply uses it to tell a model whose
    // contacts were all deleted from one that had none to begin with.
    graph->getModelSupCtCnt(m_editList, m_contactCounts);
    graph->cachePickedModelSupport();
    graph->setRenderMode(graph::RenderMode(2));
    m_prepareTask->setConfig(n > 0 ? prefs.front() : curSupportPref());
    if (!TaskMgr::instance()->doTask(m_prepareTask.get())) {
        // Without the preparation no contact can be added: the edit mode is
        // not entered.
        leaveEditMode();
        return;
    }
    graph->setShowSupportContact(true);
}

// Also the way out when TaskMgr refuses a task, both on entering the edit mode and on Apply.
// endGenSupport goes out last, once the scene and the widgets are back to normal.
void SupportGenerationWgt::leaveEditMode()
{
    GraphMgr *graph = GraphMgr::instance();
    m_editing = false;
    graph->setRenderMode(graph::RenderMode(0));
    graph->showAllModels();
    setWidgetEnable(true);
    graph->setManualSupportChanged(m_editList, false);
    graph->setShowSupportContact(false);
    graph->setPlatformMeshTransparent(false);
    emit endGenSupport();
}

// Ends the edit mode in one of three ways: no model was changed, so the view is just restored;
// every changed model lost all its contacts, so an empty edit is recorded without a run; or the
// supports are regenerated from the contacts.
void SupportGenerationWgt::onApplyBtnClicked()
{
    const QString title = TextMgr::text(16);
    if (TaskMgr::instance()->isBusy()) {
        MsgDlg::information(MainWndPtr::s_ptr, title, TextMgr::text(471));
        return;
    }
    GraphMgr *graph = GraphMgr::instance();
    std::vector<int> removed;
    const ModelPtrs unchanged = graph->removeModelsWithManualSupportUnchanged(m_editList, removed);
    // Drops the same positions from the counts as from the model list. Each erase shifts the
    // entries behind it, so the indices must suit that, for example by running downwards: counts
    // 4, 0, 7 with 2 and then 0 removed leave 0.
    for (int index : removed)
        if (index >= 0 && index < int(m_contactCounts.size()))
            m_contactCounts.erase(m_contactCounts.begin() + index);
    graph->cachePickedModelSupportRemove(unchanged);

    if (m_editList.empty()) {
        m_editing = false;
        graph->setRenderMode(graph::RenderMode(0));
        graph->showAllModels();
        setWidgetEnable(true);
        graph->setShowSupportContact(false);
        graph->setPlatformMeshTransparent(false);
        emit endGenSupport();
    } else {
        std::vector<int> now;
        // Counted before the supports are removed below, so the numbers describe the models as the
        // user left them.
        graph->getModelSupCtCnt(m_editList, now);
        ModelPtrs emptied;
        // Only a fall from some contacts to none counts as emptied. With 3, 0, 2 before and 0, 0,
        // 5 now, just the first model qualifies, and the run still takes place for all three.
        for (size_t i = 0; i < m_editList.size() && i < now.size() && i < m_contactCounts.size(); ++i)
            if (m_contactCounts[i] > 0 && now[i] == 0)
                emptied.push_back(m_editList[i]);
        graph->setRegenerateSupportFlag(m_editList, true);
        graph->removeSpecifiedModelSupport(m_editList, true);
        graph->setRenderMode(graph::RenderMode(0));
        m_editing = false;
        if (emptied.size() == m_editList.size()) {
            graph->emptySupportEditCommand(emptied);
            graph->showAllModels();
            setWidgetEnable(true);
            graph->setManualSupportChanged(m_editList, false);
            graph->setShowSupportContact(false);
            graph->setRegenerateSupportFlag(m_editList, false);
            graph->setPlatformMeshTransparent(false);
            emit endGenSupport();
        } else {
            SupportPref pref;
            // The first model can speak for the rest because the edit mode was entered only with
            // equal parameters on all of them.
            if (!graph->getSupportPrefFromModel(pref, m_editList.front()))
                pref = curSupportPref();
            runGeneration(m_editList, pref, false);
        }
    }
    // Must be set before hide(), because hideEvent reads it and would otherwise change the model
    // edit mode while the run is still to end. After a successful Apply run onTaskFinished makes
    // that change.
    m_applyFlag = true;
    hide();
}

void SupportGenerationWgt::onTaskStarted(TaskBase *task)
{
    if (task == &supportTask())
        setWidgetEnable(false);
}

// Tells a failed run from a finished one by m_runFinished. This counts on taskFinished arriving
// before taskStoped; in the other order a good run would be cleaned up as an aborted one.
void SupportGenerationWgt::onTaskStoped(TaskBase *task)
{
    if (task != &supportTask())
        return;
    setWidgetEnable(true);
    if (m_runPending && !m_runFinished) {
        // An errored or aborted run: unlock the tools and, after Apply, end
        // the edit mode as a finished run would.
        m_runPending = false;
        if (!supportTask().showFinishDlg()) {
            m_applyFlag = false;
            GraphMgr *graph = GraphMgr::instance();
            graph->showAllModels();
            graph->setManualSupportChanged(m_editList, false);
            graph->setShowSupportContact(false);
            graph->setPlatformMeshTransparent(false);
        }
        emit endGenSupport();
    }
    m_runPending = false;
}

void SupportGenerationWgt::onTaskFinished(TaskBase *task)
{
    if (task != &supportTask())
        return;
    m_runFinished = true;
    // Sent before a message is shown, so the tool column hears of the end first.
    emit endGenSupport();
    // Contacts the run left without a support are told with the end of the
    // run, so the user knows where to add supports by hand: under the
    // success line after Generate, alone after Apply.
    const QString notice = supportTask().notice();
    if (supportTask().showFinishDlg()) {
        MsgDlg::complete(MainWndPtr::s_ptr, TextMgr::text(16), TaskGenSupport::finishMessage(notice));
    } else {
        // Cleared so that hiding the panel later updates the model edit mode again. The render
        // mode needs no reset here, as Apply already set it to 0.
        m_applyFlag = false;
        determinRotateCircleState();
        GraphMgr *graph = GraphMgr::instance();
        graph->showAllModels();
        graph->setManualSupportChanged(m_editList, false);
        graph->setShowSupportContact(false);
        graph->setPlatformMeshTransparent(false);
        if (!notice.isEmpty())
            MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(16), notice);
    }
}

// Delete and Edit need more than the unlock: they stay disabled unless a picked model has
// supports. The lift box and Apply are left as they are.
void SupportGenerationWgt::setWidgetEnable(bool enable)
{
    m_profile->setEnabled(enable);
    for (QAbstractButton *b : m_raftGroup.buttons())
        b->setEnabled(enable);
    m_generate.setEnabled(enable);
    const bool supported = GraphMgr::instance()->getPickedModelSupportCnt() > 0;
    m_delete.setEnabled(enable && supported);
    m_edit.setEnabled(enable && supported);
}

void SupportGenerationWgt::updatePickButtons()
{
    GraphMgr *graph = GraphMgr::instance();
    const bool supported = graph->getPickedModelSupportCnt() > 0;
    m_delete.setEnabled(supported);
    m_edit.setEnabled(supported);
}

void SupportGenerationWgt::onPickedModelChanged()
{
    updatePickButtons();
    // The caption follows the rule Generate applies: the picked models if there are any, otherwise
    // all of them.
    m_generate.setText(GraphMgr::instance()->getPickedModelCnt() > 0 ? TextMgr::text(174)
                                                                     : TextMgr::text(175));
}

void SupportGenerationWgt::determinRotateCircleState()
{
    UiStateMgr::instance()->setModelEditMode(GraphMgr::instance()->getPickedModelSupportCnt() > 0 ? 1 : 2, this);
}

// Sizes derive from a 32 by 80 pixel control, with fractions cut off. A scale of 1.5 gives h = 48
// and w = 120, hence a profile box 320 wide and a minimum panel size of 360 by 562.
void SupportGenerationWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s), w = int(80 * s);
    m_profileLabel.setFixedHeight(h);
    m_profileLabel.setMinimumWidth(w);
    m_profile->setFixedSize(2 * w + 80, h);
    for (QWidget *b : {static_cast<QWidget *>(&m_raftProjection), static_cast<QWidget *>(&m_raftRectangle),
                       static_cast<QWidget *>(&m_raftClose), static_cast<QWidget *>(m_raftStyle),
                       static_cast<QWidget *>(&m_lift), static_cast<QWidget *>(&m_generate),
                       static_cast<QWidget *>(&m_delete), static_cast<QWidget *>(&m_edit),
                       static_cast<QWidget *>(&m_apply)}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(w);
    }
    setMinimumSize(3 * w, 9 * h + 130);
    Utils::needAdjustSize(this);
}

void SupportGenerationWgt::showEvent(QShowEvent *event)
{
    OverlayWgt::showEvent(event);
    UiStateMgr::instance()->setModelEditMode(5, this);
    Utils::needAdjustSize(this);
    updatePickButtons();
    // Apply has nothing to work on until Edit has been clicked, which enables it.
    m_apply.setEnabled(false);
    Utils::needAdjustSize(this);
}

void SupportGenerationWgt::hideEvent(QHideEvent *event)
{
    OverlayWgt::hideEvent(event);
    // After Apply the run's end decides the model edit mode, so hiding the panel must not do it
    // first.
    if (!m_applyFlag)
        determinRotateCircleState();
}
