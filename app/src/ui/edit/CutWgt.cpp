/*
 * Drives the plane cut from a side panel. A plane button makes GraphMgr add a plane and sets edit
 * mode 4, which canCut needs before the rotation boxes and the Cut button come on. Box edits reach
 * the scene as differences from the plane's present position or the last applied angle, and
 * cutPosChanged brings the scene's values back into the boxes; m_guard keeps these two directions
 * from feeding each other. onCut notes the picked models before CutDlgMgr takes over, and
 * onTaskFinished compares them with the scene to report a cut that missed.
 */
#include "CutWgt.h"

#include "ConfigMgr.h"
#include "CutDlgMgr.h"
#include "EditRules.h"
#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "Style.h"
#include "TaskCut.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QGridLayout>

namespace {
// Indexed 0 to 2 like m_pos, m_rot and m_applied; plane directions count from 1, so that 0 can
// mean no plane.
const char *const kAxisNames[3] = {"X", "Y", "Z"};
const char *const kAxisColours[3] = {"color: #EA5A5A;", "color: #30CEAA;", "color: #4B88EC;"};
}  // namespace

// Signals are connected after initWgt, so values set there reach no slot. The font pass comes last
// and replaces the button style set with the fixed height 32.
CutWgt::CutWgt(QWidget *parent) : OverlayWgt(parent, 10)
{
    setupLayout();
    translate();
    initWgt();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

CutWgt::~CutWgt() = default;

// Rows 0 to 2 hold the positions, rows 3 to 5 the rotations. The layout makes the member widgets
// children of the panel, but as members they are destroyed before the QWidget base and drop out of
// its child list, so nothing is deleted twice.
void CutWgt::setupLayout()
{
    auto *grid = new QGridLayout();
    grid->addWidget(&m_moveLabel, 0, 0);
    grid->addWidget(&m_rotateLabel, 3, 0);
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(&m_posAxis[i], i, 1);
        grid->addWidget(&m_pos[i], i, 2);
        grid->addWidget(&m_rotAxis[i], 3 + i, 1);
        grid->addWidget(&m_rot[i], 3 + i, 2);
    }
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(10);
    for (QPushButton &b : m_plane)
        main->addWidget(&b);
    main->addSpacing(10);
    main->addLayout(grid);
    main->addWidget(&m_moveToBase);
    main->addSpacing(10);
    main->addWidget(&m_cut);
}

void CutWgt::initWgt()
{
    for (QPushButton &b : m_plane) {
        b.setCheckable(true);
        b.setStyleSheet(Style::buttonStyle2(32));
    }
    m_moveToBase.setChecked(true);
    for (int i = 0; i < 3; ++i) {
        for (QLabel *l : {&m_posAxis[i], &m_rotAxis[i]}) {
            l->setText(kAxisNames[i]);
            l->setStyleSheet(kAxisColours[i]);
            l->setAlignment(Qt::AlignCenter);
        }
        m_pos[i].setRange(-9999, 9999);
        m_pos[i].setSuffix("mm");
        m_rot[i].setRange(-360, 360);
        m_rot[i].setSuffix(TextMgr::text(2));
        // A typed angle turns the plane once, on Enter or when leaving the box.
        m_rot[i].setKeyboardTracking(false);
    }
    updateWgt();
}

void CutWgt::connectEvent()
{
    // Uses clicked, not toggled, because setChecked in showEvent and onGenerateCutPlane must not
    // create a plane.
    for (QPushButton &b : m_plane)
        connect(&b, &QPushButton::clicked, this, &CutWgt::onGenerateCutPlane);
    connect(&m_cut, &QPushButton::clicked, this, &CutWgt::onCut);
    for (QDoubleSpinBox &b : m_pos)
        connect(&b, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &CutWgt::onCutPosChanged);
    connect(&m_rot[0], qOverload<double>(&QDoubleSpinBox::valueChanged), this, &CutWgt::onRotateX);
    connect(&m_rot[1], qOverload<double>(&QDoubleSpinBox::valueChanged), this, &CutWgt::onRotateY);
    connect(&m_rot[2], qOverload<double>(&QDoubleSpinBox::valueChanged), this, &CutWgt::onRotateZ);
    connect(GraphMgr::instance(), &GraphMgr::cutPosChanged, this, &CutWgt::onUpdateCutPos);
    connect(GraphMgr::instance(), &GraphMgr::pickedModelChanged, this, &CutWgt::onPickedModelChanged);
    connect(TaskMgr::instance(), &TaskMgr::taskFinished, this, &CutWgt::onTaskFinished);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &CutWgt::onFontSizeChanged);
}

void CutWgt::translate()
{
    m_moveLabel.setText(TextMgr::text(83));
    m_rotateLabel.setText(TextMgr::text(84));
    m_cut.setText(TextMgr::text(61));
    m_plane[0].setText(TextMgr::text(87));
    m_plane[1].setText(TextMgr::text(88));
    m_plane[2].setText(TextMgr::text(89));
    m_moveToBase.setText(TextMgr::text(92));
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

// Gathers fresh counts on each call and leaves the decision to cutAllowed, which also demands edit
// mode 4: even a suitable pick gives false until a plane button has set that mode.
bool CutWgt::canCut() const
{
    GraphMgr *g = GraphMgr::instance();
    CutInputs in;
    in.pickedSupports = g->getPickedModelSupportCnt();
    in.editMode = UiStateMgr::instance()->m_modelEditMode;
    in.picked = g->getPickedModelCnt();
    in.models = g->getModelCnt();
    in.busy = TaskMgr::instance()->isBusy();
    in.pickedHoles = g->getPickedModelHoleCnt();
    in.pickedSlc = g->getPickedSlcCnt();
    return cutAllowed(in);
}

int CutWgt::selectedPlane() const
{
    for (int i = 0; i < 3; ++i)
        if (m_plane[i].isChecked())
            return i + 1;
    return 0;
}

// Leaves the position boxes alone; onGenerateCutPlane enables just the one along the plane's axis.
void CutWgt::updateWgt()
{
    const bool on = selectedPlane() != 0 && canCut();
    for (QDoubleSpinBox &b : m_rot)
        b.setEnabled(on);
    m_cut.setEnabled(on);
}

// Sizes are truncated to whole pixels: a factor of 1.25 gives boxes of 150 by 40, buttons 250 wide
// and a panel of at least 300 by 475.
void CutWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int w = int(120 * s);
    const int h = int(32 * s);
    const int b = int(200 * s);
    for (int i = 0; i < 3; ++i) {
        m_pos[i].setMinimumSize(w, h);
        m_rot[i].setMinimumSize(w, h);
        m_plane[i].setMinimumWidth(b);
        m_plane[i].setStyleSheet(Style::buttonStyle2(h));
    }
    m_cut.setMinimumSize(b, h);
    m_moveToBase.setMinimumSize(b, h);
    setMinimumSize(int(240 * s), int(380 * s));
    Utils::needAdjustSize(this);
}

// Every show starts without a plane: the lease sets mode 5, the buttons are cleared, and updateWgt
// must follow that so it finds no selected plane and turns rotation and Cut off.
void CutWgt::showEvent(QShowEvent *event)
{
    m_editMode.take(this);
    for (QPushButton &b : m_plane)
        b.setChecked(false);
    updateWgt();
    for (QDoubleSpinBox &b : m_pos)
        b.setEnabled(false);
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void CutWgt::hideEvent(QHideEvent *event)
{
    m_editMode.giveBack(this);
    OverlayWgt::hideEvent(event);
}

void CutWgt::onGenerateCutPlane()
{
    int axis = 0;
    for (int i = 0; i < 3; ++i)
        if (sender() == &m_plane[i])
            axis = i + 1;
    if (axis == 0)
        return;
    // Makes the three checkable buttons exclusive. It also checks the clicked one again, since a
    // click on a checked button has just unchecked it.
    for (int i = 0; i < 3; ++i) {
        m_plane[i].setChecked(i + 1 == axis);
        m_pos[i].setEnabled(i + 1 == axis);
    }
    UiStateMgr *state = UiStateMgr::instance();
    // Both values are compared because m_modelCutDir alone may be left from an earlier show; the
    // mode is 5 after a new show, so the same axis then gets a new plane.
    if (state->m_modelEditMode == 4 && state->m_modelCutDir == axis)
        return;  // that plane is already in the scene
    GraphMgr::instance()->addCutPlane(axis);
    state->setModelEditMode(4, this);
    state->setModelCutDir(axis, this);
    // Has to come after the mode change, as canCut is false before it.
    updateWgt();
}

void CutWgt::onCutPosChanged()
{
    if (m_guard)
        return;
    float p[3] = {0, 0, 0};
    GraphMgr::instance()->getCutPlanePos(p[0], p[1], p[2]);
    m_guard = true;
    for (int i = 0; i < 3; ++i) {
        if (sender() != &m_pos[i])
            continue;
        // Moves by the difference along the sender's axis only: with the plane at 12.5 and 15 in
        // the box, the step is 2.5.
        const double d = cutMoveStep(m_pos[i].value(), p[i]);
        if (d != 0) {
            float move[3] = {0, 0, 0};
            move[i] = float(d);
            GraphMgr::instance()->moveCutPlane(move[0], move[1], move[2]);
        }
    }
    m_guard = false;
}

// Turns by the difference from the angle already applied: 30 and then 45 in the same box turn the
// plane by 30 and then by 15. A step too small to apply leaves m_applied as it was, so small
// changes add up until they pass the threshold.
void CutWgt::rotate(int axis, double value)
{
    if (m_guard)
        return;
    m_guard = true;
    const double d = cutTurnStep(value, m_applied[axis]);
    if (d != 0) {
        float a[3] = {0, 0, 0};
        a[axis] = 1;
        GraphMgr::instance()->rotateCutPlane(a[0], a[1], a[2], float(d));
        m_applied[axis] = float(value);
    }
    m_guard = false;
}

void CutWgt::onRotateX(double value) { rotate(0, value); }
void CutWgt::onRotateY(double value) { rotate(1, value); }
void CutWgt::onRotateZ(double value) { rotate(2, value); }

// Ignored while the panel itself moves or turns the plane, so its own edits don't reset the
// angles. Otherwise the angles restart at 0 together with m_applied, and the next typed angle
// counts from the plane's present tilt.
void CutWgt::onUpdateCutPos()
{
    if (m_guard || !isVisible())
        return;
    float p[3] = {0, 0, 0};
    GraphMgr::instance()->getCutPlanePos(p[0], p[1], p[2]);
    // setValue emits valueChanged; without the guard, filling the boxes would move and turn the
    // plane again.
    m_guard = true;
    for (int i = 0; i < 3; ++i) {
        m_pos[i].setValue(p[i]);
        m_rot[i].setValue(0);
        m_applied[i] = 0;
    }
    m_guard = false;
}

void CutWgt::onPickedModelChanged()
{
    if (!isVisible())
        return;
    // Asked before resetCutPlane, so the answer doesn't depend on what the reset does to the state
    // canCut reads.
    const bool possible = canCut();
    CutDlgMgr::instance()->resetCutPlane();
    if (!possible) {
        UiStateMgr::instance()->setModelEditMode(0, this);
        // Hiding runs hideEvent, which then puts back the mode found on show.
        hide();
        return;
    }
    const int axis = selectedPlane();
    if (axis != 0)
        GraphMgr::instance()->addCutPlane(axis);
}

namespace {
// The addresses serve as identities for comparison and are not dereferenced; the vector keeps no
// model alive.
std::vector<const void *> modelIds(const ModelPtrs &models)
{
    std::vector<const void *> ids;
    for (const ModelPtr &m : models)
        ids.push_back(m.get());
    return ids;
}
}  // namespace

void CutWgt::onCut()
{
    ConfigMgr::instance()->moveToBaseAfterCut = m_moveToBase.isChecked();
    ConfigMgr::syncGeneral();
    ModelPtrs picked;
    GraphMgr::instance()->getPickedModelList(picked);
    // Taken before the cut starts, because the scene's model list may differ once it has finished.
    // A filled list also tells onTaskFinished that a cut was started here.
    m_cutModels = modelIds(picked);
    CutDlgMgr::instance()->processStartCut();
}

void CutWgt::onTaskFinished(TaskBase *task)
{
    if (m_cutModels.empty() || !dynamic_cast<TaskCut *>(task))
        return;
    ModelPtrs now;
    GraphMgr::instance()->getModelList(now);
    const bool missed = cutMissedModels(m_cutModels, modelIds(now));
    // Cleared before the message, so a cut that ends while it is open isn't judged against the old
    // list.
    m_cutModels.clear();
    if (missed)
        MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(505));
}
