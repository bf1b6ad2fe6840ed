/*
 * Builds the drain-hole panel and keeps its boxes and the makeHole settings in step in both
 * directions. Stored values are loaded per hole shape, and the boxes' own change signals write
 * them back through store(), which files them under the shape selected at that moment. The
 * placement cycle is delegated to m_steps, which the handlers here inform of show, hide, start,
 * hole count, cancel, apply and task end. Setup must fill the lists, connect the signals and then
 * load the settings, because loading relies on the connected handlers.
 */
#include "AddHoleWgt.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "EditResources.h"
#include "EditRules.h"
#include "GraphMgr.h"
#include "TaskMgr.h"
#include "TaskSplitHole.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>

// Members are initialised in declaration order, and m_steps is declared after the three buttons,
// so they exist when it receives them. translate() needs the list items added by initWidget(), and
// updateWidgetState() needs the connections. The font handler is called by hand because its signal
// reports later changes, not the current level.
AddHoleWgt::AddHoleWgt(QWidget *parent)
    : OverlayWgt(parent, 10),
      m_style(new ComboBox("#000000", "#00a3ec")),
      m_direction(new ComboBox("#000000", "#00a3ec")),
      m_steps(m_addHole, m_cancel, m_apply, [this] { emit endAddHole(); })
{
    initEditResources();
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    updateWidgetState();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

AddHoleWgt::~AddHoleWgt() = default;

// The function-local static is created on the first call and belongs to no panel, so a task still
// running does not depend on the panel's lifetime.
TaskSplitHole *AddHoleWgt::splitHoleTask()
{
    static TaskSplitHole task;
    return &task;
}

void AddHoleWgt::initWidget()
{
    // Index, item data and shape number are the same value here, and m_pictures is subscripted
    // with it too, so the item order must not change. Filling happens before connectEvent(), so
    // selecting the first item stores nothing.
    for (int i = 0; i < 3; ++i)
        m_style->addItem(QString(), i);
    for (int i = 0; i < 5; ++i)
        m_direction->addItem(QString(), i);
    m_pictures[HoleCylinder] = QPixmap(":/cylinder");
    m_pictures[HoleCuboid] = QPixmap(":/cuboid");
    m_pictures[HoleCone] = QPixmap(":/conical");
    // Picture and hidden second row match index 0, which Qt selects when the first item is added.
    // updateWidgetState() depends on this: for a stored cylinder the index does not change and
    // onHoleTypeIndexChanged() does not run.
    m_picture.setPixmap(m_pictures[HoleCylinder]);
    m_secondLabel.hide();
    m_second.hide();
    for (QDoubleSpinBox *b : {&m_first, &m_second}) {
        b->setRange(0.1, 10.0);
        b->setDecimals(1);
        b->setSuffix("mm");
    }
    m_first.setSingleStep(0.5);
    m_second.setSingleStep(1.0);
    m_length.setRange(1.0, 200.0);
    m_length.setSingleStep(0.5);
    m_length.setDecimals(1);
    m_length.setSuffix("mm");
    m_cancel.setEnabled(false);
    m_apply.setEnabled(false);
}

void AddHoleWgt::setupLayout()
{
    auto *choice = new QGridLayout();
    choice->setHorizontalSpacing(5);
    choice->setVerticalSpacing(10);
    choice->addWidget(&m_styleLabel, 0, 0);
    choice->addWidget(m_style, 0, 1, 1, 2);
    choice->addWidget(&m_directionLabel, 1, 0);
    choice->addWidget(m_direction, 1, 1, 1, 2);

    auto *params = new QGridLayout();
    params->setContentsMargins(0, 10, 0, 0);
    params->setHorizontalSpacing(5);
    params->setVerticalSpacing(10);
    params->addWidget(&m_firstLabel, 0, 0);
    params->addWidget(&m_first, 0, 1);
    params->addWidget(&m_lengthLabel, 1, 0);
    params->addWidget(&m_length, 1, 1);
    params->addWidget(&m_penetrating, 2, 0, 1, 2);
    // The second size sits in the last row, so hiding it for a cylinder leaves no gap between the
    // other parameters.
    params->addWidget(&m_secondLabel, 3, 0);
    params->addWidget(&m_second, 3, 1);
    params->setColumnStretch(1, 1);
    params->setAlignment(Qt::AlignTop);

    auto *middle = new QHBoxLayout();
    auto *pictureBox = new QHBoxLayout();
    pictureBox->setContentsMargins(30, 0, 20, 0);
    pictureBox->addWidget(&m_picture);
    middle->addLayout(pictureBox);
    middle->addLayout(params);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(&m_cancel);
    buttons->addSpacing(5);
    buttons->addWidget(&m_addHole);
    buttons->addSpacing(5);
    buttons->addWidget(&m_apply);

    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(20);
    // The combo boxes were created without a parent; joining the main layout gives them one, which
    // then deletes them. Widgets held as members are destroyed before the base class and detach
    // themselves from their parent, so they are not deleted twice.
    main->addLayout(choice);
    main->addLayout(middle);
    main->addLayout(buttons);
}

void AddHoleWgt::connectEvent()
{
    connect(m_style, qOverload<int>(&QComboBox::currentIndexChanged), this, &AddHoleWgt::onHoleTypeIndexChanged);
    connect(m_direction, qOverload<int>(&QComboBox::currentIndexChanged), this, &AddHoleWgt::onHoleDirIndexChanged);
    connect(&m_first, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AddHoleWgt::onTopDiameterChanged);
    connect(&m_length, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AddHoleWgt::onLengthChanged);
    connect(&m_second, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AddHoleWgt::onBottomDiameterChanged);
    // clicked is emitted for user action but not by setChecked(), so loading a stored value does
    // not run the handler.
    connect(&m_penetrating, &QCheckBox::clicked, this, &AddHoleWgt::onIsPenetratingClicked);
    connect(&m_cancel, &QPushButton::clicked, this, &AddHoleWgt::onCancelBtnClicked);
    connect(&m_addHole, &QPushButton::clicked, this, &AddHoleWgt::onAddHoleBtnClicked);
    connect(&m_apply, &QPushButton::clicked, this, &AddHoleWgt::onApplyBtnClicked);
    connect(TaskMgr::instance(), &TaskMgr::taskFinished, this, &AddHoleWgt::onTaskFinished);
    connect(TaskMgr::instance(), &TaskMgr::taskErrored, this, &AddHoleWgt::onTaskErrored);
    connect(GraphMgr::instance(), &GraphMgr::holeCntChanged, this, &AddHoleWgt::onHoleCntChanged);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &AddHoleWgt::onFontSizeChanged);
}

void AddHoleWgt::translate()
{
    m_styleLabel.setText(TextMgr::text(135));
    m_directionLabel.setText(TextMgr::text(230));
    m_style->setItemText(HoleCylinder, TextMgr::text(220));
    m_style->setItemText(HoleCuboid, TextMgr::text(222));
    m_style->setItemText(HoleCone, TextMgr::text(221));
    // Items 0 to 4 take texts 231 to 235, so these ids must stay consecutive and in item order.
    // The shape names above do not follow index order and are set one by one.
    for (int i = 0; i < 5; ++i)
        m_direction->setItemText(i, TextMgr::text(231 + i));  // Unrestricted ... Y-axis
    m_penetrating.setText(TextMgr::text(236));
    m_cancel.setText(TextMgr::text(71));
    m_addHole.setText(TextMgr::text(237));
    m_apply.setText(TextMgr::text(77));
    updateLabel(m_style->currentIndex());
    Utils::needAdjustSize(this);
}

void AddHoleWgt::updateLabel(int shape)
{
    const std::array<TextId, 3> ids = holeLabelTexts(shape);
    m_firstLabel.setText(TextMgr::text(ids[0]));
    m_lengthLabel.setText(TextMgr::text(ids[1]));
    m_secondLabel.setText(TextMgr::text(ids[2]));
}

void AddHoleWgt::updateWidgetState()
{
    CfgMakeHole &cfg = ConfigMgr::instance()->makeHole;
    const int shape = validHoleShape(cfg.holeShape);
    if (shape != cfg.holeShape) {
        // The view places holes from the stored shape; keep it equal to
        // what the panel shows.
        cfg.holeShape = shape;
        ConfigMgr::syncMakeHole();
    }
    const int index = m_style->findData(shape);
    // An unchanged index emits no signal, so the values must then be loaded directly. With a
    // stored cone the index goes from 0 to 2, and the handler also swaps the picture, labels and
    // second row.
    if (m_style->currentIndex() != index)
        m_style->setCurrentIndex(index);  // runs onHoleTypeIndexChanged
    else
        updateWidgetByHoleType(shape);
    m_length.setEnabled(!m_penetrating.isChecked());
}

void AddHoleWgt::updateWidgetByHoleType(int shape)
{
    if (shape < HoleCylinder || shape > HoleCone)
        return;
    // Read all values first: every box that changes writes its shown value
    // back under the current shape's key.
    const HoleValues v = holeValues(ConfigMgr::instance()->makeHole, shape);
    // A value that differs from the shown one emits valueChanged and is stored again after the box
    // has limited it: 12.0 would be shown and written back as 10.0. An equal value emits nothing.
    m_first.setValue(v.first);
    m_length.setValue(v.length);
    if (shape != HoleCylinder)
        m_second.setValue(v.second);
    // findData() gives -1 for a direction that has no list entry; the selection then stays as it
    // is instead of being cleared.
    const int dir = m_direction->findData(v.direction);
    if (dir >= 0)
        m_direction->setCurrentIndex(dir);
    m_penetrating.setChecked(v.penetrating);
    // setChecked() does not run onIsPenetratingClicked(), so the length box has to be switched
    // here as well.
    m_length.setEnabled(!v.penetrating);
}

// Takes the shape from the combo box, not from cfg.holeShape, which still holds the old shape
// while onHoleTypeIndexChanged() loads the new values. The settings are synced only when
// storeHoleValue() returns true.
void AddHoleWgt::store(int field, double value)
{
    CfgMakeHole &cfg = ConfigMgr::instance()->makeHole;
    if (storeHoleValue(cfg, m_style->currentIndex(), HoleField(field), value))
        ConfigMgr::syncMakeHole();
}

// The combo box already reports the new index when this runs, so write-backs caused by loading
// land under the new shape. The range check protects the m_pictures subscript, including against
// -1 for no selection. holeShape itself is stored after the values are loaded.
void AddHoleWgt::onHoleTypeIndexChanged(int index)
{
    if (index < 0 || index > 2)
        return;
    m_picture.setPixmap(m_pictures[index]);
    updateWidgetByHoleType(index);
    updateLabel(index);
    m_secondLabel.setVisible(index != HoleCylinder);
    m_second.setVisible(index != HoleCylinder);
    ConfigMgr::instance()->makeHole.holeShape = index;
    ConfigMgr::syncMakeHole();
    Utils::needAdjustSize(this);
}

// Stores the index as the direction, which works because each item's data equals its index.
void AddHoleWgt::onHoleDirIndexChanged(int index)
{
    if (index >= 0)
        store(int(HoleField::Direction), index);
}

void AddHoleWgt::onTopDiameterChanged(double value) { store(int(HoleField::First), value); }

void AddHoleWgt::onLengthChanged(double value) { store(int(HoleField::Length), value); }

// A cylinder has no second size, so a change of the hidden box must not be stored under it.
void AddHoleWgt::onBottomDiameterChanged(double value)
{
    if (m_style->currentIndex() != HoleCylinder)
        store(int(HoleField::Second), value);
}

void AddHoleWgt::onIsPenetratingClicked(bool checked)
{
    m_length.setEnabled(!checked);
    store(int(HoleField::Penetrating), checked ? 1 : 0);
}

// Sizes are truncated to whole pixels. A factor of 1.25 gives h = 40 and w = 150, so the minimum
// is 450 by 7 * 40 + 140 = 420. The seven rows include the second size even while it is hidden, so
// the minimum does not depend on the shape.
void AddHoleWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s);
    const int w = int(120 * s);
    for (ComboBox *c : {m_style, m_direction}) {
        c->setFixedHeight(h);
        c->setMinimumWidth(w);
    }
    for (QWidget *b : std::initializer_list<QWidget *>{&m_first, &m_length, &m_second, &m_penetrating, &m_cancel,
                                                      &m_addHole, &m_apply}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(w);
    }
    setMinimumSize(3 * w, 7 * h + 140);
    Utils::needAdjustSize(this);
}

void AddHoleWgt::showEvent(QShowEvent *event)
{
    m_steps.shown(this);
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void AddHoleWgt::hideEvent(QHideEvent *event)
{
    m_steps.hidden(this);
    OverlayWgt::hideEvent(event);
}

void AddHoleWgt::onAddHoleBtnClicked()
{
    m_steps.start(3);
}

void AddHoleWgt::onHoleCntChanged()
{
    m_steps.placedCountChanged(GraphMgr::instance()->getHoleCnt() > 0);
}

// The holes are removed before m_steps is told, so whatever cancelled() triggers runs after
// removeModelHoles() has returned.
void AddHoleWgt::onCancelBtnClicked()
{
    GraphMgr::instance()->removeModelHoles(true);
    m_steps.cancelled();
}

// Hands the models with holes to the shared task and returns whether the task manager accepted it;
// false means no end signal will follow for this request.
bool AddHoleWgt::addHole()
{
    ModelPtrs models;
    GraphMgr::instance()->getHoleModelList(models);
    splitHoleTask()->setArgs(models);
    return TaskMgr::instance()->doTask(splitHoleTask());
}

// The view is restored whether or not the task started. The result is kept until then, because
// applied() needs it to tell waiting for the task from ending at once.
void AddHoleWgt::onApplyBtnClicked()
{
    const bool started = addHole();
    GraphMgr *g = GraphMgr::instance();
    g->showAllModels();
    g->setRenderMode(0);
    m_steps.applied(this, started);
}

// The task manager's signals are not specific to this panel, so the type check filters out other
// tasks. Success and failure both come through here, so a failed cut ends the placement too.
void AddHoleWgt::taskEnded(TaskBase *task)
{
    if (dynamic_cast<TaskSplitHole *>(task))
        m_steps.taskEnded(this);
}

void AddHoleWgt::onTaskFinished(TaskBase *task) { taskEnded(task); }

void AddHoleWgt::onTaskErrored(TaskBase *task, TaskError) { taskEnded(task); }
