#include "OverlayMenu.h"

#include "AddHoleWgt.h"
#include "AddLabelWgt.h"
#include "CutWgt.h"
#include "DentalBaseWgt.h"
#include "HollowWgt.h"

#include "DuplicateWgt.h"
#include "GraphMgr.h"
#include "LayoutWgt.h"
#include "MirrorWgt.h"
#include "PositionWgt.h"
#include "RangeSliderWgt.h"
#include "ScaleWgt.h"
#include "SelectBaseWgt.h"
#include "TaskLayout.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
// Text of each tool button in the text table.
const TextId kTexts[ToolButtonCount] = {40, 41, 54, 55, 56, 46, 57, 58, 59, 60, 61, 254, 62, 64, 65, 66, 67};

QString image(int button, const char *state)
{
    return QString(":/menu-%1%2").arg(toolImageBase(button), state);
}
}  // namespace

OverlayMenu::OverlayMenu(QWidget *parent)
    : QWidget(parent)
    , m_home(18, 18, ":/menu-home", ":/menu-homePress", ":/menu-homeHover", ":/menu-homeDisable")
{
    for (int b = 0; b < ToolButtonCount; ++b)
        m_buttons[b] = std::make_unique<ImgLabelBtn>(48, 48, image(b, ""), image(b, "Press"), image(b, "Hover"),
                                                     image(b, "Disable"), QString());
    m_position = new PositionWgt(this);
    m_scale = new ScaleWgt(this);
    m_duplicate = new DuplicateWgt(this);
    m_mirror = new MirrorWgt(this);
    m_layout = new LayoutWgt(this);
    m_selectBase = new SelectBaseWgt(this);
    // The edit-mode panels: hollowing, drain holes and labels lock the other
    // tools while they run or place.
    auto *hollow = new HollowWgt(this);
    setPanel(TbHollow, hollow);
    connect(hollow, &HollowWgt::beginHollow, this, &OverlayMenu::onLockUI);
    connect(hollow, &HollowWgt::endHollow, this, &OverlayMenu::onUnlockUI);
    auto *hole = new AddHoleWgt(this);
    setPanel(TbHole, hole);
    connect(hole->addHoleButton(), &QAbstractButton::clicked, this, &OverlayMenu::onLockUI);
    connect(hole, &AddHoleWgt::endAddHole, this, &OverlayMenu::onUnlockUI);
    auto *label = new AddLabelWgt(this);
    setPanel(TbLabel, label);
    connect(label->addLabelButton(), &QAbstractButton::clicked, this, &OverlayMenu::onLockUI);
    connect(label, &AddLabelWgt::endAddLabel, this, &OverlayMenu::onUnlockUI);
    setPanel(TbCut, new CutWgt(this));
    setPanel(TbDentalBase, new DentalBaseWgt(this));
    translate();
    setupLayout();
    initWidget();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

OverlayMenu::~OverlayMenu()
{
    // Torn down in an order that keeps every handler on whole objects. The
    // shared state stops reaching the column first: the base class would
    // drop these connections only after the buttons are gone, while closing
    // a panel announces a new edit mode on the way.
    GraphMgr::instance()->disconnect(this);
    UiStateMgr::instance()->disconnect(this);
    TaskMgr::instance()->disconnect(this);
    for (auto &e : m_table)
        if (e.second.panel)
            e.second.panel->removeEventFilter(this);
    // An open panel closes now, its hide handling (the edit mode given
    // back, its undo step) done while the column is whole; then the panels
    // go, before the buttons and the table that name them.
    hideButtonWidget();
    for (auto &e : m_table) {
        QWidget *panel = e.second.panel;
        if (!panel)
            continue;
        for (auto &other : m_table)
            if (other.second.panel == panel)
                other.second.panel = nullptr;
        delete panel;
    }
}

void OverlayMenu::translate()
{
    for (int b = 0; b < ToolButtonCount; ++b)
        m_buttons[b]->setText(TextMgr::text(kTexts[b]));
}

void OverlayMenu::setupLayout()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(0.995);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 20, 0, 20);
    buildModeLayout(0);
}

void OverlayMenu::buildModeLayout(int mode)
{
    m_leftSpacer = new QSpacerItem(10, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_topSpacer = new QSpacerItem(0, 128, QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addSpacerItem(m_topSpacer);
    const int shown = mode >= 0 && mode <= 3 ? mode : 0;
    for (int b = 0; b < ToolButtonCount; ++b)
        if (toolButtonMode(b) == shown)
            column->addWidget(m_buttons[b].get(), 0, Qt::AlignLeft);
    column->addStretch(1);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 20, 0);
    row->addSpacerItem(m_leftSpacer);
    row->addLayout(column);
    row->addStretch(1);
    row->addLayout(createRightLayout());
    static_cast<QBoxLayout *>(layout())->addLayout(row);
}

QVBoxLayout *OverlayMenu::createRightLayout()
{
    // The layer slider and the view cube are placed by the main window; the
    // right column holds the home button.
    auto *homeRow = new QHBoxLayout();
    homeRow->setContentsMargins(0, 0, 0, 0);
    homeRow->addStretch();
    homeRow->addWidget(&m_home);
    auto *right = new QVBoxLayout();
    right->setContentsMargins(0, 10, 0, 0);
    right->addLayout(homeRow);
    right->addStretch();
    return right;
}

void OverlayMenu::clearLayout(QLayout *layout)
{
    while (layout->count() > 0) {
        QLayoutItem *item = layout->takeAt(0);
        // A widget stays a child of the overlay; only its layout item goes.
        if (QLayout *nested = item->layout()) {
            clearLayout(nested);
            delete nested;
        } else {
            delete item;
        }
    }
}

void OverlayMenu::initWidget()
{
    const std::pair<int, QWidget *> panels[] = {
        {TbPosition, m_position}, {TbScale, m_scale},   {TbCopy, m_duplicate},
        {TbMirror, m_mirror},     {TbSelectBottom, m_selectBase}, {TbLayout, m_layout}};
    // Only the close rule is set here: the edit panels are already in the
    // table, and an orphaned panel would stay connected to the task signals
    // and end (unlock) every later run a second time.
    for (int b = 0; b < ToolButtonCount; ++b)
        if (toolCloseRule(b) >= 0)
            m_table[toolButton(b)].closeRule = toolCloseRule(b);
    for (const auto &p : panels) {
        m_table[toolButton(p.first)].panel = p.second;
        p.second->installEventFilter(this);
    }
    for (auto &e : m_table) {
        e.first->setCheckable(true);
        e.first->setChecked(false);
    }
    m_buttons[TbEngineer]->setEnabled(true);
    hideButtonWidget();
    updateWidgetState(nullptr);
}

void OverlayMenu::connectEvent()
{
    GraphMgr *g = GraphMgr::instance();
    UiStateMgr *s = UiStateMgr::instance();
    TaskMgr *t = TaskMgr::instance();
    connect(&m_home, &QAbstractButton::clicked, g, &GraphMgr::setHomeView);
    for (int b = 0; b <= TbSupport; ++b)
        connect(toolButton(b), &QAbstractButton::clicked, this, [this, b] {
            emit buttonClicked();
            onLeftButtonClicked(b);
        });
    for (int b : {TbSupportSettings, TbRaftSettings, TbSliceSettings, TbEngineer})
        connect(toolButton(b), &QAbstractButton::clicked, this, [this, b] { onDialogButton(b); });
    connect(g, &GraphMgr::pickedModelChanged, this, [this] { updateWidgetState(nullptr); });
    connect(g, &GraphMgr::projStateUpdated, this, [this] { updateWidgetState(nullptr); });
    connect(g, &GraphMgr::pickedModelChanged, this, &OverlayMenu::onPickedModelChanged);
    connect(s, &UiStateMgr::machineIdChanged, this, [this] { updateWidgetState(nullptr); });
    connect(s, &UiStateMgr::materialTypeChanged, this, [this] { updateWidgetState(nullptr); });
    connect(s, &UiStateMgr::modelEditModeChanged, this, [this](int, QObject *sender) {
        if (sender != this)
            updateWidgetState(nullptr);
    });
    connect(t, &TaskMgr::taskFinished, this, [this] { updateWidgetState(nullptr); });
    connect(t, &TaskMgr::taskStarted, this, [this](TaskBase *task) { updateWidgetState(task); });
    connect(t, &TaskMgr::taskStoped, this, [this](TaskBase *task) { updateWidgetState(task); });
    connect(s, &UiStateMgr::fontSizeChanged, this, &OverlayMenu::onFontSizeChanged);
    connect(s, &UiStateMgr::uiModeChanged, this, [this](UiMode mode, UiMode) { onUiModeChanged(mode); });
}

void OverlayMenu::setRangeSlider(RangeSliderWgt *slider)
{
    m_slider = slider;
    updateWidgetState(nullptr);
}

void OverlayMenu::setPanel(int button, QWidget *panel)
{
    Entry &e = m_table[toolButton(button)];
    if (e.panel)
        e.panel->removeEventFilter(this);
    e.panel = panel;
    if (panel) {
        panel->setParent(this);
        panel->installEventFilter(this);
        panel->hide();
    }
}

void OverlayMenu::setDialogHook(int button, std::function<void()> open)
{
    m_hooks[button] = std::move(open);
}

QWidget *OverlayMenu::panel(int button) const
{
    auto it = m_table.find(const_cast<OverlayMenu *>(this)->toolButton(button));
    return it == m_table.end() ? nullptr : it->second.panel;
}

void OverlayMenu::onDialogButton(int button)
{
    emit buttonClicked();
    if (button == TbSupportSettings || button == TbRaftSettings) {
        // The support panel closes while its settings change.
        uncheck(toolButton(TbSupport));
        if (QWidget *p = panel(TbSupport))
            p->hide();
    }
    if (m_hooks[button])
        m_hooks[button]();
}

void OverlayMenu::onLeftButtonClicked(int b)
{
    QAbstractButton *button = toolButton(b);
    auto it = m_table.find(button);
    if (it == m_table.end())
        it = m_table.emplace(button, Entry{}).first;
    QWidget *p = it->second.panel;
    if (p) {
        // A second click on the open panel's button closes it.
        const bool wasVisible = p->isVisible();
        hideButtonWidget();
        if (!wasVisible) {
            p->setVisible(true);
            p->raise();
            button->setChecked(true);
        }
    } else {
        hideButtonWidget();
        button->setChecked(true);
    }
    updateButtonWidgetPos();
}

void OverlayMenu::setEnabled(bool enabled)
{
    updateWidgetState(nullptr);
    QWidget::setEnabled(enabled);
}

bool OverlayMenu::isButtonExtended() const
{
    for (const auto &e : m_table)
        if (e.second.panel && e.second.panel->isVisible())
            return true;
    return false;
}

void OverlayMenu::uncheck(QAbstractButton *button)
{
    const bool was = button->blockSignals(true);
    button->setChecked(false);
    button->blockSignals(was);
}

void OverlayMenu::hideButtonWidget()
{
    for (auto &e : m_table) {
        if (e.second.panel)
            e.second.panel->hide();
        uncheck(e.first);
    }
}

void OverlayMenu::resetEditButtons()
{
    for (int b = 0; b < ToolButtonCount; ++b) {
        QAbstractButton *button = toolButton(b);
        if (button->isVisible() && button->isChecked())
            uncheck(button);
    }
}

void OverlayMenu::setEngineerModeBtnVisible(bool visible)
{
    m_engineerFlag = visible;
    updateWidgetState(nullptr);
}

void OverlayMenu::updateWidgetState(TaskBase *task)
{
    if (m_locked)
        return;
    GraphMgr *g = GraphMgr::instance();
    UiStateMgr *s = UiStateMgr::instance();
    ToolState st;
    st.mode = s->m_uiMode;
    st.models = g->getModelCnt() != 0;
    st.typed = !s->m_materialType.isEmpty();
    st.busy = TaskMgr::instance()->isBusy();
    st.picked = g->getPickedModelCnt();
    st.pickedSlc = g->getPickedSlcCnt();
    st.pickedSupports = g->getPickedModelSupportCnt();
    st.taskGiven = task != nullptr;
    st.layoutTask = dynamic_cast<TaskLayout *>(task) != nullptr;
    st.supportTask = task && task->inherits("TaskGenSupport");
    st.machineId = s->m_machineId;
    st.engineerFlag = m_engineerFlag;
    const ToolStates r = toolStates(st);
    for (int b = 0; b < ToolButtonCount; ++b) {
        m_buttons[b]->setVisible(r.visible[b]);
        m_buttons[b]->setEnabled(r.enabled[b]);
    }
    m_home.setEnabled(r.home);
    if (m_slider)
        m_slider->setEnabled(r.slider);
    for (auto &e : m_table)
        if (e.second.panel && e.second.panel->isVisible() && !e.first->isEnabled())
            e.second.panel->hide();
    m_buttons[TbRaftSettings]->setEnabled(false);
}

void OverlayMenu::onPickedModelChanged()
{
    GraphMgr *g = GraphMgr::instance();
    const int picked = g->getPickedModelCnt();
    const int slc = g->getPickedSlcCnt();
    const int supports = g->getPickedModelSupportCnt();
    for (auto &e : m_table) {
        if (e.second.panel && e.second.panel->isVisible() && closesOnPick(e.second.closeRule, picked, slc)) {
            e.second.panel->hide();
            uncheck(e.first);
        }
    }
    UiStateMgr *s = UiStateMgr::instance();
    const int editMode = s->m_modelEditMode;
    if ((picked > 0 || slc > 0) && editMode != 3 && editMode != 4 && editMode != 5)
        s->setModelEditMode(supports <= 0 ? 2 : 1, this);
    updateWidgetState(nullptr);
}

void OverlayMenu::onFontSizeChanged(int level)
{
    const double f = Utils::fontScaleFactor(level);
    const int m = level == 0 ? 0 : level == 1 ? 2 : 5;
    const int w = level == 0 ? 10 : level == 1 ? 8 : 5;
    layout()->setContentsMargins(m, 20, m, 20);
    if (m_leftSpacer) {
        m_leftSpacer->changeSize(w, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        layout()->invalidate();
    }
    const int side = int(40 * f);
    for (auto &b : m_buttons)
        b->setFixedSize(side, side);
}

void OverlayMenu::onUiModeChanged(int mode)
{
    clearLayout(layout());
    m_leftSpacer = nullptr;
    m_topSpacer = nullptr;
    buildModeLayout(mode);
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
    GraphMgr::instance()->setViewBoxVisible(true);
    m_home.show();
    updateWidgetState(nullptr);
    hideButtonWidget();
    resetEditButtons();
}

void OverlayMenu::onLockUI()
{
    m_locked = true;
    setAllButtonEnabled(false);
    emit lockInterface(true);
}

void OverlayMenu::onUnlockUI()
{
    m_locked = false;
    setAllButtonEnabled(true);
    emit lockInterface(false);
}

void OverlayMenu::setAllButtonEnabled(bool enabled)
{
    for (int b = 0; b <= TbSupportSettings; ++b)
        m_buttons[b]->setEnabled(enabled);
    m_buttons[TbRaftSettings]->setEnabled(false);
    m_buttons[TbSliceSettings]->setEnabled(enabled);
    if (m_slider)
        m_slider->setEnabled(enabled);
}

void OverlayMenu::updateButtonWidgetPos()
{
    for (auto &e : m_table) {
        QWidget *p = e.second.panel;
        QWidget *holder = e.first->parentWidget();
        if (!p || !p->isVisible() || !holder)
            continue;
        const int x = holder->x() + e.first->width() + 8;
        int y = holder->y();
        if (y + p->height() > height())
            y = height() - p->height();
        p->move(x, y);
        p->raise();
    }
}

void OverlayMenu::resizeEvent(QResizeEvent *event)
{
    updateButtonWidgetPos();
    QWidget::resizeEvent(event);
}

void OverlayMenu::moveEvent(QMoveEvent *event)
{
    updateButtonWidgetPos();
    QWidget::moveEvent(event);
}

void OverlayMenu::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        translate();
        updateButtonWidgetPos();
    }
    QWidget::changeEvent(event);
}

bool OverlayMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->isVisible())
            updateButtonWidgetPos();
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayMenu::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (!event->isAccepted()) {
        // The press fell on the empty part of the layer: the slider's spin
        // box lets go of the keyboard and the press goes on to the view.
        if (m_slider)
            m_slider->clearFocus();
        setFocus(Qt::OtherFocusReason);
    }
}
