/*
 * Collects the settings for a dental base, stores them in the configuration and hands the picked
 * models to one reusable task on the task thread. The edit mode taken in showEvent must outlive
 * the panel's closing while a run is open, so m_generating tells hideEvent to leave it alone. The
 * run ends through dentalBaseGenerated or taskErrored, and both go through restoreEditMode, which
 * gives the mode back once.
 */
#include "DentalBaseWgt.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "EditRules.h"
#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "TaskMakeDentalBase.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QGridLayout>
#include <QHBoxLayout>

// initWgt comes before translate, because the combo box items must exist before their texts can be
// set.
DentalBaseWgt::DentalBaseWgt(QWidget *parent)
    : OverlayWgt(parent, 10), m_position(new ComboBox("#000000", "#00a3ec")), m_task(new TaskMakeDentalBase)
{
    setupLayout();
    initWgt();
    translate();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

DentalBaseWgt::~DentalBaseWgt()
{
    // The task lives on the task thread; never delete it mid-run. Once the
    // thread has stopped (the window's shutdown ends it first) nothing runs
    // and its busy flag means nothing.
    TaskMgr *tasks = TaskMgr::instance();
    // The wait belongs in the destructor body: m_task is freed right after it, when the members
    // are destroyed.
    if (tasks->isRunning() && tasks->isBusy())
        tasks->waitTask(30000);
}

void DentalBaseWgt::setupLayout()
{
    auto *grid = new QGridLayout();
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(20);
    grid->addWidget(&m_heightLabel, 0, 0);
    grid->addWidget(&m_height, 0, 1);
    grid->addWidget(&m_positionLabel, 1, 0);
    grid->addWidget(m_position, 1, 1);
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(&m_smooth);
    row->addWidget(&m_smoothLabel);
    row->addStretch();
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 16, 20, 20);
    main->setSpacing(8);
    main->addLayout(grid);
    main->addLayout(row);
    main->addSpacing(12);
    main->addWidget(&m_generate);
}

void DentalBaseWgt::initWgt()
{
    m_height.setRange(1.0, 50.0);
    m_height.setSingleStep(1.0);
    m_height.setDecimals(1);
    // The item data is the value stored as holePosition; the empty texts are filled in by
    // translate.
    for (int i = 0; i < 3; ++i)
        m_position->addItem(QString(), i);
}

void DentalBaseWgt::connectEvent()
{
    connect(&m_generate, &QPushButton::clicked, this, &DentalBaseWgt::onGenerate);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &DentalBaseWgt::onFontSizeChanged);
    connect(GraphMgr::instance(), &GraphMgr::dentalBaseGenerated, this, &DentalBaseWgt::onDentalBaseGenerated);
    connect(TaskMgr::instance(), &TaskMgr::taskErrored, this, &DentalBaseWgt::onTaskErrored);
}

void DentalBaseWgt::translate()
{
    m_heightLabel.setText(TextMgr::text(255));
    m_positionLabel.setText(TextMgr::text(256));
    m_position->setItemText(0, TextMgr::text(257));
    m_position->setItemText(1, TextMgr::text(258));
    m_position->setItemText(2, TextMgr::text(259));
    m_smoothLabel.setText(TextMgr::text(260));
    m_generate.setText(TextMgr::text(261));
}

void DentalBaseWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int w = int(120 * s);
    m_height.setMinimumWidth(w);
    m_position->setFixedHeight(int(32 * s));
    m_position->setMinimumWidth(w);
    setMinimumWidth(int(240 * s));
    // Takes the font level itself, not the factor s; dentalPanelHeight looks up the scale on its
    // own.
    setFixedHeight(dentalPanelHeight(level));
    Utils::needAdjustSize(this);
}

// Leaves editMode at its default, as baseAllowed doesn't read it.
bool DentalBaseWgt::canGenerate() const
{
    GraphMgr *g = GraphMgr::instance();
    CutInputs in;
    in.pickedSupports = g->getPickedModelSupportCnt();
    in.picked = g->getPickedModelCnt();
    in.models = g->getModelCnt();
    in.busy = TaskMgr::instance()->isBusy();
    in.pickedHoles = g->getPickedModelHoleCnt();
    in.pickedSlc = g->getPickedSlcCnt();
    return baseAllowed(in);
}

// Reloads the boxes from the configuration on each show, so edits closed without Generate are
// dropped.
void DentalBaseWgt::showEvent(QShowEvent *event)
{
    m_editMode.take(this);
    const CfgDentalBase &cfg = ConfigMgr::instance()->dentalBase;
    m_height.setValue(cfg.height);
    const int index = m_position->findData(cfg.holePosition);
    // findData gives -1 for a stored value that matches no item, for example 7; the first item is
    // shown then.
    m_position->setCurrentIndex(index >= 0 ? index : 0);
    m_smooth.setChecked(cfg.smooth);
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void DentalBaseWgt::hideEvent(QHideEvent *event)
{
    if (!m_generating)
        m_editMode.giveBack(this);
    OverlayWgt::hideEvent(event);
}

// The settings are stored first because generateBase reads them from the configuration, not from
// the boxes. They stay stored even when the user declines the question or the task is refused.
void DentalBaseWgt::onGenerate()
{
    CfgDentalBase &cfg = ConfigMgr::instance()->dentalBase;
    cfg.height = m_height.value();
    cfg.holePosition = m_position->currentData().toInt();
    cfg.smooth = m_smooth.isChecked();
    ConfigMgr::syncDentalBase();
    // Only a run that was handed over keeps edit mode 5 until its result.
    m_generating = generateBase();
    // Closing runs hideEvent, so m_generating must be settled by now: false gives the edit mode
    // back there, true keeps it for the result.
    close();
}

bool DentalBaseWgt::generateBase()
{
    GraphMgr *g = GraphMgr::instance();
    // Picks with supports or holes need the user's consent; any answer but 0 ends here, before the
    // task is touched.
    if (g->getPickedModelSupportCnt() != 0 || g->getPickedModelHoleCnt() != 0) {
        if (MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(490)) != 0)
            return false;
    }
    ModelPtrs models;
    g->getPickedModelList(models);
    m_task->setArgs(models, ConfigMgr::instance()->dentalBase);
    // The task manager gets a plain pointer; m_task keeps ownership and the same object serves the
    // next run.
    return TaskMgr::instance()->doTask(m_task.get());
}

// Does nothing unless a run of this panel is open, so a result from elsewhere can't overwrite the
// current edit mode with an old one.
void DentalBaseWgt::restoreEditMode()
{
    if (m_generating) {
        m_editMode.giveBack(this);
        m_generating = false;
    }
}

void DentalBaseWgt::onDentalBaseGenerated(ModelPtrs models, BoolList errors)
{
    // Comes before the messages, so the mode is already back while one is shown.
    restoreEditMode();
    if (models.empty()) {
        MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(491));
        return;
    }
    int marked = 0;
    for (bool e : errors)
        marked += e ? 1 : 0;
    // One marked model is enough to hold back the completion message: errors of false, true, false
    // give marked = 1.
    if (marked == 0)
        MsgDlg::complete(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(492));
}

void DentalBaseWgt::onTaskErrored(TaskBase *task, TaskError)
{
    // A failed run announces no result; hand the edit mode back now.
    if (task == m_task.get())
        restoreEditMode();
}
