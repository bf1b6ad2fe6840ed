/*
 * Builds the text-label panel and keeps its edits and the fontModel settings in step.
 * updateWidgetState() loads the stored values, and the change handlers write each edit straight
 * back, so loading can also correct a stored value the widgets cannot show. The placement cycle
 * runs through m_steps, while Apply gathers the placed labels from the view and passes them to one
 * shared task. Signals are connected after the widgets are filled and before the settings are
 * loaded.
 */
#include "AddLabelWgt.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "EditRules.h"
#include "GraphMgr.h"
#include "TaskAddLabel.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QGridLayout>
#include <QHBoxLayout>

// m_steps is declared last, so the buttons passed to it are already constructed. Connecting after
// initWidget() keeps the starting values, such as 0.1 mm in both number boxes, from overwriting
// the settings; connecting before updateWidgetState() lets corrected values be stored.
AddLabelWgt::AddLabelWgt(QWidget *parent)
    : OverlayWgt(parent, 10),
      m_style(new ComboBox("#000000", "#00a3ec")),
      m_steps(m_addLabel, m_cancel, m_apply, [this] { emit endAddLabel(); })
{
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    updateWidgetState();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

AddLabelWgt::~AddLabelWgt() = default;

// Created on the first call and shared by every caller. It is not a member, so destroying a panel
// does not destroy a task that is still at work.
TaskAddLabel *AddLabelWgt::addLabelTask()
{
    static TaskAddLabel task;
    return &task;
}

void AddLabelWgt::initWidget()
{
    m_kinds.setExclusive(true);
    int id = 0;
    // Buttons get the ids 0, 1 and 2 in list order. updateWidgetState() looks them up by the
    // stored markMethod, so reordering the list would change which button a stored kind selects.
    for (QPushButton *b : {&m_text, &m_graphic, &m_auto}) {
        b->setCheckable(true);
        m_kinds.addButton(b, id++);
    }
    m_text.setChecked(true);
    m_graphic.setEnabled(false);
    m_auto.setEnabled(false);
    // The limit also applies to setText(), so a longer stored text is cut when it is loaded.
    m_content.setMaxLength(30);
    for (QDoubleSpinBox *b : {&m_size, &m_height}) {
        b->setSingleStep(0.5);
        b->setDecimals(1);
        b->setSuffix("mm");
    }
    m_size.setRange(0.1, 10.0);
    m_height.setRange(0.1, 5.0);
    m_style->addItem(QString(), 0);
    m_style->addItem(QString(), 1);
    m_style->setCurrentIndex(0);
    m_cancel.setEnabled(false);
    m_apply.setEnabled(false);
}

void AddLabelWgt::setupLayout()
{
    auto *kinds = new QHBoxLayout();
    kinds->addWidget(&m_text);
    kinds->addSpacing(5);
    kinds->addWidget(&m_graphic);
    kinds->addSpacing(5);
    kinds->addWidget(&m_auto);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(20);
    grid->addWidget(&m_contentLabel, 0, 0);
    grid->addWidget(&m_content, 0, 1, 1, 2);
    grid->addWidget(&m_sizeLabel, 1, 0);
    grid->addWidget(&m_size, 1, 1, 1, 2);
    grid->addWidget(&m_heightLabel, 2, 0);
    grid->addWidget(&m_height, 2, 1, 1, 2);
    grid->addWidget(&m_styleLabel, 3, 0);
    grid->addWidget(m_style, 3, 1, 1, 2);
    auto *middle = new QHBoxLayout();
    middle->addSpacing(20);
    middle->addLayout(grid);
    middle->addSpacing(20);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(&m_cancel);
    buttons->addSpacing(5);
    buttons->addWidget(&m_addLabel);
    buttons->addSpacing(5);
    buttons->addWidget(&m_apply);

    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(20);
    main->addLayout(kinds);
    // Adding the nested layouts to the main layout gives their widgets a parent, which takes
    // ownership of m_style; it was created without one.
    main->addLayout(middle);
    main->addLayout(buttons);
}

void AddLabelWgt::connectEvent()
{
    connect(&m_content, &QLineEdit::textChanged, this, &AddLabelWgt::onContentTextChanged);
    connect(&m_size, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AddLabelWgt::onFontSzChanged);
    connect(&m_height, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &AddLabelWgt::onFontHeightChanged);
    connect(m_style, &QComboBox::currentTextChanged, this, &AddLabelWgt::onTypeChanged);
    connect(&m_cancel, &QPushButton::clicked, this, &AddLabelWgt::onCancelBtnClicked);
    connect(&m_addLabel, &QPushButton::clicked, this, &AddLabelWgt::onAddLabelBtnClicked);
    connect(&m_apply, &QPushButton::clicked, this, &AddLabelWgt::onApplyBtnClicked);
    // These managers are shared with the rest of the program. With the panel as receiver, Qt drops
    // the connections when the panel is destroyed.
    connect(TaskMgr::instance(), &TaskMgr::taskFinished, this, &AddLabelWgt::onTaskFinished);
    connect(TaskMgr::instance(), &TaskMgr::taskErrored, this, &AddLabelWgt::onTaskErrored);
    connect(GraphMgr::instance(), &GraphMgr::fontModelCntChanged, this, &AddLabelWgt::onFontModelCntChanged);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &AddLabelWgt::onFontSizeChanged);
}

void AddLabelWgt::translate()
{
    m_text.setText(TextMgr::text(238));
    m_graphic.setText(TextMgr::text(239));
    m_auto.setText(TextMgr::text(240));
    m_contentLabel.setText(TextMgr::text(241));
    m_sizeLabel.setText(TextMgr::text(242));
    m_heightLabel.setText(TextMgr::text(243));
    m_styleLabel.setText(TextMgr::text(245));
    m_style->setItemText(0, TextMgr::text(246));
    m_style->setItemText(1, TextMgr::text(247));
    m_cancel.setText(TextMgr::text(71));
    m_addLabel.setText(TextMgr::text(248));
    m_apply.setText(TextMgr::text(77));
    Utils::needAdjustSize(this);
}

// May run again at any time after construction. A widget that already shows its stored value emits
// nothing, so a repeated call writes back only what differs.
void AddLabelWgt::updateWidgetState()
{
    CfgFontModel &cfg = ConfigMgr::instance()->fontModel;
    const int kind = validMarkMethod(cfg.markMethod);
    if (kind != cfg.markMethod) {
        // The view places labels of the stored kind; keep it to one the
        // panel can show.
        cfg.markMethod = kind;
        ConfigMgr::syncFontModel();
    }
    // button() returns null for an id outside the group, in which case the checked button stays as
    // it was.
    if (QAbstractButton *b = m_kinds.button(kind))
        b->setChecked(true);
    // Copies first: each widget that changes writes its shown value back.
    const QString content = cfg.content;
    const double size = cfg.fontHeight;
    const double height = cfg.reliefHeight;
    const int relief = reliefIndex(cfg.reliefType);
    m_content.setText(content);
    // Needed when the edit already shows the cut text: setText() then emits nothing and the longer
    // text would stay stored. With 40 stored characters and the first 30 already shown, this call
    // stores the 30.
    if (m_content.text() != content)
        onContentTextChanged(m_content.text());  // cut to the edit's length
    m_size.setValue(size);
    m_height.setValue(height);
    m_style->setCurrentIndex(relief);
}

// Only the stored copy is trimmed. The edit keeps the text as typed, so a space typed before the
// next word is not taken away: "ab " is stored as "ab", and "ab c" is then stored whole.
void AddLabelWgt::onContentTextChanged(const QString &text)
{
    ConfigMgr::instance()->fontModel.content = text.trimmed();
    ConfigMgr::syncFontModel();
}

// Narrowing to float loses nothing visible, because the box rounds to one decimal: 0.1 stored as
// float widens to about 0.1000000015 and is shown as 0.1 again.
void AddLabelWgt::onFontSzChanged(double value)
{
    ConfigMgr::instance()->fontModel.fontHeight = float(value);
    ConfigMgr::syncFontModel();
}

void AddLabelWgt::onFontHeightChanged(double value)
{
    ConfigMgr::instance()->fontModel.reliefHeight = float(value);
    ConfigMgr::syncFontModel();
}

// The signal carries the item's text, which depends on the language, so the handler reads the
// index instead. A negative index means no selection and leaves the stored type alone.
void AddLabelWgt::onTypeChanged()
{
    const int index = m_style->currentIndex();
    if (index < 0)
        return;
    ConfigMgr::instance()->fontModel.reliefType = index;
    ConfigMgr::syncFontModel();
}

// A factor of 1.25 gives h = 40 and w = 150, so the minimum is 450 by 6 * 40 + 140 = 380. The six
// rows are the kind buttons, the four settings and the bottom buttons; a new row needs this count
// raised.
void AddLabelWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s);
    const int w = int(120 * s);
    for (QWidget *b : std::initializer_list<QWidget *>{&m_text, &m_graphic, &m_auto, &m_content, &m_size, &m_height,
                                                      &m_cancel, &m_addLabel, &m_apply}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(w);
    }
    m_style->setFixedHeight(h);
    m_style->setMinimumWidth(w);
    setMinimumSize(3 * w, 6 * h + 140);
    Utils::needAdjustSize(this);
}

void AddLabelWgt::showEvent(QShowEvent *event)
{
    m_steps.shown(this);
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void AddLabelWgt::hideEvent(QHideEvent *event)
{
    m_steps.hidden(this);
    OverlayWgt::hideEvent(event);
}

void AddLabelWgt::onAddLabelBtnClicked()
{
    m_steps.start(4);
}

// Passes on whether labels are present, not how many, and asks the view each time instead of
// keeping a count that could drift.
void AddLabelWgt::onFontModelCntChanged()
{
    m_steps.placedCountChanged(GraphMgr::instance()->getFontModelCnt() > 0);
}

// Removal comes first, so the steps that follow cancelled() start after removeFontModels() has
// returned.
void AddLabelWgt::onCancelBtnClicked()
{
    GraphMgr::instance()->removeFontModels();
    m_steps.cancelled();
}

// The list must be read after the mode change and handed over before doTask(), since the task
// works on the arguments set last. showAllModels() runs even if the task is refused, and applied()
// then receives false so that the placement ends without waiting for a task signal.
void AddLabelWgt::onApplyBtnClicked()
{
    GraphMgr *g = GraphMgr::instance();
    // Leaving label placement first lets the scene announce its models.
    g->setRenderMode(0);
    ModelPtrs models;
    g->getFontModelList(models);
    addLabelTask()->setArgs(models);
    const bool started = TaskMgr::instance()->doTask(addLabelTask());
    g->showAllModels();
    m_steps.applied(this, started);
}

// Tasks of other types also arrive here and are ignored; the cast gives null for them. Finished
// and failed label tasks are treated alike, so an error does not leave the placement open.
void AddLabelWgt::taskEnded(TaskBase *task)
{
    if (dynamic_cast<TaskAddLabel *>(task))
        m_steps.taskEnded(this);
}

void AddLabelWgt::onTaskFinished(TaskBase *task) { taskEnded(task); }

void AddLabelWgt::onTaskErrored(TaskBase *task, TaskError) { taskEnded(task); }
