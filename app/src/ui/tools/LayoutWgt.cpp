#include "LayoutWgt.h"

#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "TaskLayout.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "ToolRules.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QHBoxLayout>

LayoutWgt::LayoutWgt(QWidget *parent) : OverlayWgt(parent, 10), m_contour(0), m_box(1)
{
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

TaskLayout *LayoutWgt::layoutTask()
{
    static TaskLayout task;
    return &task;
}

void LayoutWgt::initWidget()
{
    // The tabs exist before translate() names them.
    m_tabs.addTab(&m_contour, QString());
    m_tabs.addTab(&m_box, QString());
    ConfigMgr *cfg = ConfigMgr::instance();
    m_contour.setParam(0, cfg->contourLayout);
    m_box.setParam(1, cfg->boxLayout);
}

void LayoutWgt::setupLayout()
{
    m_tabs.setCurrentIndex(0);
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->addWidget(&m_tabs);
    main->addSpacing(10);
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 10, 0);
    buttons->setSpacing(8);
    buttons->addStretch();
    buttons->addWidget(&m_reset);
    buttons->addWidget(&m_apply);
    main->addLayout(buttons);
}

void LayoutWgt::connectEvent()
{
    connect(&m_apply, &QPushButton::clicked, this, &LayoutWgt::onLayout);
    connect(&m_reset, &QPushButton::clicked, this, &LayoutWgt::onReset);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &LayoutWgt::onFontSizeChanged);
    connect(TaskMgr::instance(), &TaskMgr::taskStarted, this, &LayoutWgt::onTaskStarted);
    connect(TaskMgr::instance(), &TaskMgr::taskStoped, this, &LayoutWgt::onTaskStoped);
    // Models loaded with a layout become the placement Reset returns to.
    connect(GraphMgr::instance(), &GraphMgr::loadModelLayouted, this, [] { GraphMgr::instance()->markModelState(); },
            Qt::DirectConnection);
}

void LayoutWgt::translate()
{
    m_tabs.setTabText(0, TextMgr::text(394));
    m_tabs.setTabText(1, TextMgr::text(395));
    m_apply.setText(TextMgr::text(77));
    m_reset.setText(TextMgr::text(42));
    Utils::needAdjustSize(this);
}

void LayoutWgt::onLayout()
{
    if (TaskMgr::instance()->isBusy()) {
        MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(471));
        return;
    }
    const int tab = m_tabs.currentIndex() == 1 ? 1 : 0;
    const CfgAutoLayout param = page(tab)->getParam();
    const float offsets[4] = {param.aOffset, param.bOffset, param.cOffset, param.dOffset};
    layoutTask()->setArgs(graph::LayoutType(layoutTypeFor(tab, param.strategy)), param.space, offsets);
    TaskMgr::instance()->doTask(layoutTask());
    ConfigMgr *cfg = ConfigMgr::instance();
    if (tab == 0) {
        cfg->contourLayout = param;
        ConfigMgr::syncContourLayout();
    } else {
        cfg->boxLayout = param;
        ConfigMgr::syncBoxLayout();
    }
    m_laidOut = true;
}

void LayoutWgt::onReset()
{
    GraphMgr::instance()->restoreModelLayout(false);
    m_laidOut = false;
}

void LayoutWgt::onTaskStarted(TaskBase *task)
{
    if (dynamic_cast<TaskLayout *>(task)) {
        m_reset.setEnabled(false);
        m_apply.setEnabled(false);
    }
}

void LayoutWgt::onTaskStoped(TaskBase *task)
{
    if (dynamic_cast<TaskLayout *>(task)) {
        m_reset.setEnabled(true);
        m_apply.setEnabled(true);
    }
}

void LayoutWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s);
    const int c = level == 0 ? 66 : int(80 * s);
    for (QPushButton *b : {&m_apply, &m_reset}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(int(80 * s));
    }
    m_contour.setScale(s);
    m_box.setScale(s);
    setFixedHeight(int(280 * s + 170));
    setFixedWidth(int(3.5 * c + 104 * s + 44));
    Utils::needAdjustSize(this);
}

void LayoutWgt::showEvent(QShowEvent *event)
{
    m_savedEditMode = UiStateMgr::instance()->m_modelEditMode;
    UiStateMgr::instance()->setModelEditMode(5, this);
    GraphMgr::instance()->markModelState();
    Utils::needAdjustSize(this);
    m_laidOut = false;
    OverlayWgt::showEvent(event);
}

void LayoutWgt::hideEvent(QHideEvent *event)
{
    UiStateMgr::instance()->setModelEditMode(m_savedEditMode, this);
    if (m_laidOut)
        GraphMgr::instance()->pushModelState(false);
    OverlayWgt::hideEvent(event);
}
