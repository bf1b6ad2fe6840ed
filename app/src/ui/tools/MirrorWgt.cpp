#include "MirrorWgt.h"

#include "GraphMgr.h"
#include "Style.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <algorithm>

namespace {
const char *const kIcons[3] = {":/mirrorX", ":/mirrorY", ":/mirrorZ"};
}

MirrorWgt::MirrorWgt(QWidget *parent) : OverlayWgt(parent, 10)
{
    setupLayout();
    translate();
    initWidget();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

void MirrorWgt::setupLayout()
{
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(8);
    for (QPushButton &b : m_axis)
        main->addWidget(&b);
    main->addSpacing(20);
    main->addWidget(&m_apply);
}

void MirrorWgt::translate()
{
    for (int a = 0; a < 3; ++a)
        m_axis[a].setText(TextMgr::text(35 + a));
    m_apply.setText(TextMgr::text(77));
}

void MirrorWgt::initWidget()
{
    for (int a = 0; a < 3; ++a) {
        m_axis[a].setCheckable(true);
        m_axis[a].setIcon(QIcon(kIcons[a]));
        m_axis[a].setIconSize(QSize(25, 23));
        m_axis[a].setStyleSheet(Style::buttonStyle2(32));
    }
}

void MirrorWgt::connectEvent()
{
    for (int a = 0; a < 3; ++a)
        connect(&m_axis[a], &QPushButton::clicked, this, [this, a] { choose(a); });
    connect(&m_apply, &QPushButton::clicked, this, &MirrorWgt::onApply);
    connect(GraphMgr::instance(), &GraphMgr::pickedModelChanged, this, &MirrorWgt::updateMirrorBtnState);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &MirrorWgt::onFontSizeChanged);
}

void MirrorWgt::choose(int axis)
{
    // A second press keeps the axis chosen.
    for (int a = 0; a < 3; ++a) {
        m_axis[a].setChecked(a == axis);
        m_axis[a].setIcon(QIcon(a == axis ? QString(kIcons[a]) + "_press" : QString(kIcons[a])));
    }
}

void MirrorWgt::updateMirrorBtnState()
{
    if (isVisible())
        m_axis[2].setEnabled(GraphMgr::instance()->getPickedModelSupportCnt() <= 0);
}

void MirrorWgt::onApply()
{
    GraphMgr *g = GraphMgr::instance();
    if (m_axis[0].isChecked())
        g->mirrorPickedModel(graph::AxisType(0));
    else if (m_axis[1].isChecked())
        g->mirrorPickedModel(graph::AxisType(1));
    else if (m_axis[2].isChecked() && m_axis[2].isEnabled())
        g->mirrorPickedModel(graph::AxisType(2));
    setVisible(false);
}

void MirrorWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    for (QPushButton &b : m_axis) {
        b.setFixedHeight(int(32 * std::max(1.0, s)));
        b.setMinimumWidth(int(100 * s));
    }
    m_apply.setMinimumSize(int(100 * s), int(32 * s));
    setMinimumSize(int(170 * s + 70), int((s - 1) * 128 + 240));
    Utils::needAdjustSize(this);
}

void MirrorWgt::showEvent(QShowEvent *event)
{
    m_savedEditMode = UiStateMgr::instance()->m_modelEditMode;
    UiStateMgr::instance()->setModelEditMode(5, this);
    updateMirrorBtnState();
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void MirrorWgt::hideEvent(QHideEvent *event)
{
    UiStateMgr::instance()->setModelEditMode(m_savedEditMode, this);
    OverlayWgt::hideEvent(event);
}
