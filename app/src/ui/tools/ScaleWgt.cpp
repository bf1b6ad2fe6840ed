/*
 * Scales the picked models from a typed size or percentage and shows both values for each axis. An
 * edit in either box reaches onScale, which works out one factor, sends it to GraphMgr and
 * refreshes all the boxes. Reports from the scene go to onModelUpdated, which decides whether the
 * present size becomes the new 100 % or is shown against the old reference. m_updating keeps box
 * refreshes and the panel's own scaling from starting another round.
 */
#include "ScaleWgt.h"

#include "GraphMgr.h"
#include "TextMgr.h"
#include "ToolRules.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QGridLayout>

namespace {
const char *const kAxisNames[3] = {"X", "Y", "Z"};
const char *const kAxisColours[3] = {"color: #EA5A5A;", "color: #30CEAA;", "color: #4B88EC;"};
}  // namespace

ScaleWgt::ScaleWgt(QWidget *parent) : OverlayWgt(parent, 10)
{
    setupLayout();
    translate();
    initWidget();
    // Has to follow initWidget: setRange lifts the boxes from 0 to 0.01 and raises valueChanged,
    // which would otherwise run onScale during construction.
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

void ScaleWgt::setupLayout()
{
    auto *grid = new QGridLayout();
    grid->setAlignment(Qt::AlignHCenter);
    grid->setSpacing(8);
    for (int a = 0; a < 3; ++a) {
        grid->addWidget(&m_label[a], a, 0);
        grid->addWidget(&m_size[a], a, 2);
        grid->addWidget(&m_percent[a], a, 3);
    }
    grid->setRowMinimumHeight(3, 8);
    grid->addWidget(&m_uniform, 4, 0, 1, 4);
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->addLayout(grid);
    main->addSpacing(20);
    main->addWidget(&m_reset);
}

void ScaleWgt::translate()
{
    m_uniform.setText(TextMgr::text(86));
    m_reset.setText(TextMgr::text(42));
}

void ScaleWgt::initWidget()
{
    for (int a = 0; a < 3; ++a) {
        m_label[a].setText(kAxisNames[a]);
        m_label[a].setStyleSheet(kAxisColours[a]);
        m_size[a].setRange(0.01, 9999);
        m_size[a].setSuffix("mm");
        m_percent[a].setRange(0.01, 99999);
        m_percent[a].setSuffix("%");
        for (QDoubleSpinBox *b : {&m_size[a], &m_percent[a]}) {
            b->setDecimals(2);
            b->setSingleStep(1);
            b->setKeyboardTracking(false);
        }
    }
    m_uniform.setChecked(true);
}

void ScaleWgt::connectEvent()
{
    for (int a = 0; a < 3; ++a) {
        // Passing this as the context object is what lets onScale find the edited box with
        // sender().
        connect(&m_size[a], QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, a] { onScale(a); });
        connect(&m_percent[a], QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, a] { onScale(a); });
    }
    connect(&m_reset, &QPushButton::clicked, this, &ScaleWgt::onReset);
    GraphMgr *g = GraphMgr::instance();
    connect(g, &GraphMgr::pickedModelChanged, this, &ScaleWgt::onModelUpdated);
    connect(g, &GraphMgr::pickedModelScaled, this, &ScaleWgt::onModelUpdated);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &ScaleWgt::onFontSizeChanged);
}

// Each setValue here can raise valueChanged, so the callers in this class set m_updating around
// the call.
void ScaleWgt::updateSpinVal()
{
    float size[3] = {0, 0, 0};
    GraphMgr::instance()->getPickedModelSize(size[0], size[1], size[2]);
    for (int a = 0; a < 3; ++a) {
        m_size[a].setValue(size[a]);
        m_percent[a].setValue(m_percentage[a]);
    }
}

void ScaleWgt::onScale(int axis)
{
    if (m_updating)
        return;
    float f = 1.0f;
    QObject *from = sender();
    if (from == &m_size[axis]) {
        float size[3] = {0, 0, 0};
        GraphMgr::instance()->getPickedModelSize(size[0], size[1], size[2]);
        // A flat model has no extent on one axis: no factor can reach the
        // typed size, so nothing is sent.
        if (!sizeScaleFactor(m_size[axis].value(), size[axis], f))
            return;
    } else if (from == &m_percent[axis]) {
        // Measures against the unrounded m_percentage, not against the two decimals the box shows.
        if (!percentScaleFactor(m_percent[axis].value(), m_percentage[axis], f))
            return;
    }
    if (!scaleWorthApplying(f, m_size[axis].value()))
        return;
    m_updating = true;
    // One factor for all axes keeps their proportions: percentages of 100, 150 and 100 with f = 2
    // become 200, 300 and 200. Otherwise the other two axes get a factor of 1.
    if (m_uniform.isChecked()) {
        GraphMgr::instance()->scalePickedModel(f, f, f, false);
        for (float &p : m_percentage)
            p *= f;
    } else {
        float fs[3] = {1, 1, 1};
        fs[axis] = f;
        GraphMgr::instance()->scalePickedModel(fs[0], fs[1], fs[2], false);
        m_percentage[axis] *= f;
    }
    updateSpinVal();
    m_updating = false;
}

void ScaleWgt::resetReference()
{
    GraphMgr *g = GraphMgr::instance();
    g->getPickedModelSize(m_reference[0], m_reference[1], m_reference[2]);
    ModelPtrs picked;
    g->getPickedModelList(picked);
    m_picked.clear();
    // The raw pointers serve only to recognise the same pick later; they are compared, not
    // dereferenced, and do not keep a model alive.
    for (const ModelPtr &m : picked)
        m_picked.push_back(m.get());
    for (float &p : m_percentage)
        p = 100;
}

void ScaleWgt::showCurrent()
{
    float size[3] = {0, 0, 0};
    GraphMgr::instance()->getPickedModelSize(size[0], size[1], size[2]);
    // An axis with no reference extent keeps its last percentage, as there is no size to relate
    // the new one to.
    for (int a = 0; a < 3; ++a)
        if (m_reference[a] > 0)
            m_percentage[a] = sizePercent(size[a], m_reference[a]);
    m_updating = true;
    updateSpinVal();
    m_updating = false;
}

// Runs while the panel is hidden too, so that the reference and the boxes are already current when
// it opens; showEvent does not refresh them.
void ScaleWgt::onModelUpdated()
{
    GraphMgr *g = GraphMgr::instance();
    if (g->getPickedModelSupportCnt() > 0) {
        setVisible(false);
        return;
    }
    if (m_updating || g->getPickedModelCnt() == 0)
        return;
    // Scaling with the mouse starts from 100 % again; a report that leaves
    // the same models picked (undo, redo, a move) keeps the reference, so
    // the percentages say what the models now are.
    ModelPtrs picked;
    g->getPickedModelList(picked);
    // A direct call has no sender and counts as a new pick. The models are compared in list order,
    // so the same models in another order also start a new reference.
    bool samePick = picked.size() == m_picked.size() && sender() != nullptr;
    for (size_t i = 0; samePick && i < picked.size(); ++i)
        samePick = picked[i].get() == m_picked[i];
    // The text must match the signal's normalized signature exactly, because indexOfSignal returns
    // -1 for an unknown one. Scaling typed in this panel does not get this far, as m_updating has
    // already ended the call.
    const bool scaledByMouse = senderSignalIndex() == g->metaObject()->indexOfSignal("pickedModelScaled()");
    if (!samePick || scaledByMouse)
        resetReference();
    showCurrent();
}

void ScaleWgt::onReset()
{
    GraphMgr::instance()->restoreModelState(true);
    m_updating = true;
    // The restored size becomes the new 100 %, whatever percentages were shown before.
    resetReference();
    updateSpinVal();
    m_updating = false;
}

void ScaleWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    for (int a = 0; a < 3; ++a) {
        m_size[a].setMinimumSize(int(120 * s), int(32 * s));
        m_percent[a].setMinimumSize(int(120 * s), int(32 * s));
    }
    m_reset.setMinimumSize(int(260 * s), int(32 * s));
    setMinimumSize(int(310 * s), int((s - 1) * 160 + 244));
    Utils::needAdjustSize(this);
}

void ScaleWgt::showEvent(QShowEvent *event)
{
    GraphMgr::instance()->markModelState();
    // Read before the mode is set to 3, so that hideEvent can put the earlier mode back.
    m_savedEditMode = UiStateMgr::instance()->m_modelEditMode;
    UiStateMgr::instance()->setModelEditMode(3, this);
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void ScaleWgt::hideEvent(QHideEvent *event)
{
    GraphMgr::instance()->pushModelState(false);
    UiStateMgr::instance()->setModelEditMode(m_savedEditMode, this);
    OverlayWgt::hideEvent(event);
}
