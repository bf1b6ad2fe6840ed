/*
 * Hollows the picked models through a shared shell task and keeps the interface informed with
 * beginHollow and endHollow. m_running spans the run from just before the task is offered until
 * its end, and pairs the two signals; m_applying makes hideEvent leave the edit mode for endRun to
 * give back. A run can end with shells, with an error or with a finished task that made no shell.
 * Whichever is handled first clears m_running, so the later handlers stay silent.
 */
#include "HollowWgt.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "TaskExtractShell.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QGridLayout>

HollowWgt::HollowWgt(QWidget *parent) : OverlayWgt(parent, 10), m_infill(new ComboBox("#000000", "#00a3ec"))
{
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

HollowWgt::~HollowWgt() = default;

// Built on the first call and kept until the program ends, so the task doesn't depend on the life
// of a panel and each run reuses it.
TaskExtractShell *HollowWgt::extractShellTask()
{
    static TaskExtractShell task;
    return &task;
}

void HollowWgt::initWidget()
{
    m_thickness.setRange(0.1, 10.0);
    m_thickness.setSingleStep(0.5);
    m_thickness.setDecimals(1);
    m_thickness.setSuffix("mm");
    m_infill->addItem(QString(), 0);
    m_infill->addItem(QString(), 1);
    m_infill->setEnabled(false);
}

void HollowWgt::setupLayout()
{
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(10);
    grid->addWidget(&m_thicknessLabel, 0, 0);
    grid->addWidget(&m_thickness, 0, 1, 1, 2);
    grid->addWidget(&m_infillLabel, 1, 0);
    grid->addWidget(m_infill, 1, 1, 1, 2);
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(20);
    main->addLayout(grid);
    main->addWidget(&m_apply);
}

void HollowWgt::connectEvent()
{
    connect(&m_apply, &QPushButton::clicked, this, &HollowWgt::onApplyBtnClicked);
    connect(GraphMgr::instance(), &GraphMgr::modelExtractShelled, this, &HollowWgt::onHollowFinished);
    connect(TaskMgr::instance(), &TaskMgr::taskErrored, this, &HollowWgt::onTaskErrored);
    connect(TaskMgr::instance(), &TaskMgr::taskFinished, this, &HollowWgt::onTaskFinished);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &HollowWgt::onFontSizeChanged);
}

void HollowWgt::translate()
{
    m_thicknessLabel.setText(TextMgr::text(250));
    m_infillLabel.setText(TextMgr::text(251));
    m_infill->setItemText(0, TextMgr::text(252));
    m_infill->setItemText(1, TextMgr::text(253));
    m_apply.setText(TextMgr::text(77));
    Utils::needAdjustSize(this);
}

void HollowWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s);
    const int w = int(120 * s);
    // The element type is spelled out because addresses of different widget classes give no common
    // type to deduce.
    for (QWidget *b : std::initializer_list<QWidget *>{&m_thicknessLabel, &m_infillLabel, &m_thickness, &m_apply}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(w);
    }
    m_infill->setFixedHeight(h);
    m_infill->setMinimumWidth(w);
    // A factor of 1.25 gives w = 150 and h = 40, so at least 300 by 200.
    setMinimumSize(2 * w, 3 * h + 80);
    Utils::needAdjustSize(this);
}

void HollowWgt::showEvent(QShowEvent *event)
{
    m_editMode.take(this);
    // Read on each show, so a thickness changed but not applied is forgotten.
    m_thickness.setValue(ConfigMgr::instance()->extractShell.shellThickness);
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void HollowWgt::hideEvent(QHideEvent *event)
{
    if (!m_applying)
        m_editMode.giveBack(this);
    OverlayWgt::hideEvent(event);
}

void HollowWgt::onApplyBtnClicked()
{
    // Stored before hollow(), which passes the configuration to the task and doesn't read the box.
    ConfigMgr::instance()->extractShell.shellThickness = m_thickness.value();
    ConfigMgr::syncExtractShell();
    if (hollow())
        m_applying = true;
    // Closing runs hideEvent, so m_applying has to be set before it; otherwise the edit mode would
    // go back while the task runs.
    close();
}

bool HollowWgt::hollow()
{
    GraphMgr *g = GraphMgr::instance();
    if (g->getPickedModelSupportCnt() != 0 || g->getPickedModelHoleCnt() != 0) {
        if (MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(428)) != 0)
            return false;
    }
    ModelPtrs models;
    g->getPickedModelList(models);
    bool removed = false;
    // Runs backwards because erase shifts the later entries: in A, slice, B, removing index 1
    // moves B there, and B has already been checked.
    for (int i = int(models.size()) - 1; i >= 0; --i) {
        if (g->isSlcModel(models[size_t(i)])) {
            models.erase(models.begin() + i);
            removed = true;
        }
    }
    if (removed)
        MsgDlg::warning(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(429));
    // The pick may have held slice models only. Leaving before beginHollow means no endHollow is
    // owed.
    if (models.empty())
        return false;
    // Set before the task is offered, so any end reported from then on finds the run open.
    m_running = true;
    emit beginHollow();
    extractShellTask()->setArgs(models, ConfigMgr::instance()->extractShell);
    if (TaskMgr::instance()->doTask(extractShellTask()))
        return true;
    // Another task took the thread after the tool column's last check: end
    // at once so the interface is not left locked.
    m_running = false;
    emit endHollow();
    MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(471));
    return false;
}

// Common end of a started run. m_running is cleared before endHollow is emitted, so a slot that
// leads back here can't emit it twice.
void HollowWgt::endRun()
{
    m_editMode.giveBack(this);
    m_applying = false;
    if (m_running) {
        m_running = false;
        emit endHollow();
    }
}

void HollowWgt::onHollowFinished()
{
    if (!m_running)
        return;  // shells of a hollowing this panel did not start
    // Closes the run before the task's own end arrives, which keeps onTaskFinished from reporting
    // a failure after a success.
    endRun();
    MsgDlg::complete(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(476));
}

void HollowWgt::onTaskErrored(TaskBase *task, TaskError)
{
    // The type matches any shell task; m_running limits it to a run of this panel.
    if (dynamic_cast<TaskExtractShell *>(task) && m_running)
        endRun();
}

void HollowWgt::onTaskFinished(TaskBase *task)
{
    // The shells are announced before the task's end reaches the GUI
    // thread; a run still open here produced no shell at all.
    if (!dynamic_cast<TaskExtractShell *>(task) || !m_running)
        return;
    endRun();
    MsgDlg::critical(MainWndPtr::s_ptr, TextMgr::text(12), TextMgr::text(459));
}
