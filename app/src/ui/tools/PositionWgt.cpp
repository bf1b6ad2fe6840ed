/*
 * Lets the user move and turn the picked models along each axis and keeps the controls in step
 * with the scene. An edit runs from a spin box signal to onMove or onRotate, which send GraphMgr
 * only the difference still to apply; the step buttons go through the rotate boxes and take the
 * same path. Changes made elsewhere arrive in onModelUpdated, which rewrites the boxes. Both
 * directions share m_updating, so neither answers the other. Showing the panel marks the model
 * state and hiding it pushes that state.
 */
#include "PositionWgt.h"

#include "GraphMgr.h"
#include "Style.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>

#include <cmath>

namespace {
const char *const kAxisNames[3] = {"X", "Y", "Z"};
const char *const kAxisColours[3] = {"color: #EA5A5A;", "color: #30CEAA;", "color: #4B88EC;"};
const char *const kAddIcons[3] = {":/x_add", ":/y_add", ":/z_add"};
const char *const kSubIcons[3] = {":/x_subtract", ":/y_subtract", ":/z_subtract"};
}  // namespace

PositionWgt::PositionWgt(QWidget *parent) : OverlayWgt(parent, 10)
{
    for (int a = 0; a < 3; ++a) {
        m_move[a] = &m_moveBox[a];
        m_rotate[a] = &m_rotateBox[a];
        m_add[a] = &m_addBtn[a];
        m_sub[a] = &m_subBtn[a];
    }
    // Signals are connected only after the widgets have their start values, so checking the snap
    // box here does not reach UiStateMgr.
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

void PositionWgt::initWidget()
{
    m_moveTitle.setStyleSheet("color: #4672BA;");
    m_rotateTitle.setStyleSheet("color: #4672BA;");
    const QString degree = TextMgr::text(2);
    for (int a = 0; a < 3; ++a) {
        for (QLabel *l : {&m_moveLabel[a], &m_rotateLabel[a]}) {
            l->setText(kAxisNames[a]);
            l->setStyleSheet(kAxisColours[a]);
            l->setAlignment(Qt::AlignCenter);
        }
        QDoubleSpinBox &m = m_moveBox[a];
        m.setRange(-9999, 9999);
        m.setSuffix("mm");
        m.setDecimals(2);
        m.setSingleStep(1);
        // With tracking on, typing 12 moves the model to 1 and then to 12. This ends in the right
        // place because onMove measures from the present position.
        m.setKeyboardTracking(true);
        QDoubleSpinBox &r = m_rotateBox[a];
        r.setRange(-360, 360);
        r.setSuffix(degree);
        r.setDecimals(2);
        r.setSingleStep(1);
        // Tracking is off here so that a typed 90 arrives as one turn, on Enter or when the box
        // loses focus, not as a turn to 9 and then on to 90.
        r.setKeyboardTracking(false);
        m_addBtn[a].setIcon(QIcon(kAddIcons[a]));
        m_subBtn[a].setIcon(QIcon(kSubIcons[a]));
        for (QPushButton *b : {&m_addBtn[a], &m_subBtn[a]}) {
            b->setIconSize(QSize(25, 25));
            b->setStyleSheet(Style::buttonStyle2(32));
        }
        m_addBtn[a].setText(QString("+%1%2").arg(m_rotateStep).arg(degree));
        m_subBtn[a].setText(QString("-%1%2").arg(m_rotateStep).arg(degree));
    }
    m_snap.setChecked(true);
}

void PositionWgt::translate()
{
    m_moveTitle.setText(TextMgr::text(83));
    m_rotateTitle.setText(TextMgr::text(84));
    m_snap.setText(TextMgr::text(85));
    m_reset.setText(TextMgr::text(42));
    Utils::needAdjustSize(this);
}

// The row has no parent until setupLayout adds it to the main layout, which then owns it. The box
// and label stay members of the panel.
QHBoxLayout *PositionWgt::createLblSpinLayout(QDoubleSpinBox *box, QLabel *label)
{
    auto *row = new QHBoxLayout();
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(20);
    row->addWidget(label);
    row->addWidget(box);
    return row;
}

QGridLayout *PositionWgt::createGridLayout(QDoubleSpinBox *box, QLabel *label, QPushButton *add, QPushButton *sub)
{
    auto *grid = new QGridLayout();
    grid->setContentsMargins(6, 0, 0, 0);
    grid->setSpacing(10);
    grid->addWidget(label, 0, 0);
    grid->addWidget(box, 0, 1, 1, 2);
    grid->addWidget(add, 1, 1);
    grid->addWidget(sub, 1, 2);
    return grid;
}

void PositionWgt::setupLayout()
{
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(12, 12, 20, 20);
    main->setSpacing(8);
    auto titleRow = [](QLabel *title) {
        auto *row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(title, 1);
        return row;
    };
    main->addLayout(titleRow(&m_moveTitle));
    main->addSpacing(10);
    for (int a = 0; a < 3; ++a)
        main->addLayout(createLblSpinLayout(&m_moveBox[a], &m_moveLabel[a]));
    main->addSpacing(20);
    main->addLayout(titleRow(&m_rotateTitle));
    main->addSpacing(10);
    for (int a = 0; a < 3; ++a)
        main->addLayout(createGridLayout(&m_rotateBox[a], &m_rotateLabel[a], &m_addBtn[a], &m_subBtn[a]));
    main->addWidget(&m_snap, 1);
    main->addSpacerItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
    main->addWidget(&m_reset);
}

void PositionWgt::connectEvent()
{
    for (int a = 0; a < 3; ++a) {
        // valueChanged also fires when code calls setValue, which is why onMove and onRotate test
        // m_updating first.
        connect(&m_moveBox[a], QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, a] { onMove(a); });
        connect(&m_rotateBox[a], QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, a](double v) { onRotate(a, v); });
        connect(&m_addBtn[a], &QPushButton::clicked, this, [this, a] { onStep(a, 1); });
        connect(&m_subBtn[a], &QPushButton::clicked, this, [this, a] { onStep(a, -1); });
    }
    connect(&m_snap, &QCheckBox::stateChanged, this,
            [this](int state) { UiStateMgr::instance()->setRotateSnap(state != Qt::Unchecked, this); });
    connect(&m_reset, &QPushButton::clicked, this, &PositionWgt::onReset);
    GraphMgr *g = GraphMgr::instance();
    // A signal raised during this panel's own call to GraphMgr is dropped by m_updating, so a
    // typed angle stays in its box, while a turn made elsewhere sets the rotate boxes back to 0.
    connect(g, &GraphMgr::pickedModelChanged, this, &PositionWgt::onModelUpdated);
    connect(g, &GraphMgr::pickedModelMoved, this, &PositionWgt::onModelUpdated);
    connect(g, &GraphMgr::pickedModelRotated, this, &PositionWgt::onModelUpdated);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &PositionWgt::onFontSizeChanged);
}

// Turns the absolute coordinate in the box into an offset along one axis. With the models at X =
// 10 and 12.5 typed, it sends (2.5, 0, 0).
void PositionWgt::onMove(int axis)
{
    if (m_updating)
        return;
    float pos[3] = {0, 0, 0};
    GraphMgr::instance()->getPickedModelPos(pos[0], pos[1], pos[2]);
    const double d = m_moveBox[axis].value() - pos[axis];
    if (std::fabs(d) < double(0.001f))
        return;
    float delta[3] = {0, 0, 0};
    delta[axis] = float(d);
    m_updating = true;
    GraphMgr::instance()->movePickedModel(delta[0], delta[1], delta[2], false);
    m_updating = false;
}

// The box holds the angle turned since the last refresh, and only the part not yet applied is
// sent: going from 15 to 40 turns by 25.
void PositionWgt::onRotate(int axis, double value)
{
    if (m_updating)
        return;
    m_updating = true;
    const float diff = float(value - m_lastRotation[axis]);
    if (std::fabs(diff) >= 0.01f) {
        float ax[3] = {0, 0, 0};
        ax[axis] = 1;
        GraphMgr::instance()->rotatePickedModel(ax[0], ax[1], ax[2], diff, m_snap.isChecked(), false);
        m_lastRotation[axis] = float(value);
    }
    m_updating = false;
}

// setValue raises valueChanged, and onRotate does the turning. The box range clamps the sum, so
// from 350 a step of +15 stops at 360 and turns by 10.
void PositionWgt::onStep(int axis, int sign)
{
    m_rotateBox[axis].setValue(m_rotateBox[axis].value() + sign * m_rotateStep);
}

void PositionWgt::onReset()
{
    GraphMgr::instance()->restoreModelState(true);
}

void PositionWgt::onModelUpdated()
{
    GraphMgr *g = GraphMgr::instance();
    // A hidden panel can skip updates because showEvent calls this again; Qt already counts the
    // widget as visible when it delivers the show event. With nothing picked the boxes keep their
    // last values.
    if (!isVisible() || m_updating || g->getPickedModelCnt() == 0)
        return;
    // Without this guard, setting a rotate box from 90 back to 0 would run onRotate and turn the
    // models by -90.
    m_updating = true;
    float pos[3] = {0, 0, 0};
    g->getPickedModelPos(pos[0], pos[1], pos[2]);
    for (int a = 0; a < 3; ++a) {
        m_moveBox[a].setValue(pos[a]);
        m_rotateBox[a].setValue(0);
        // Must return to 0 together with the box, or the next typed angle would be measured from
        // the old one.
        m_lastRotation[a] = 0;
    }
    m_updating = false;
    const int slc = g->getPickedSlcCnt();
    const int sup = g->getPickedModelSupportCnt();
    // Supports lock all three turns, the snap box and the Z move, but leave X and Y moves free. A
    // slc count above 0 without supports locks only the turns about X and Y.
    const bool xy = slc <= 0 && sup <= 0;
    for (int a = 0; a < 2; ++a) {
        m_rotateBox[a].setEnabled(xy);
        m_addBtn[a].setEnabled(xy);
        m_subBtn[a].setEnabled(xy);
    }
    const bool z = sup <= 0;
    m_rotateBox[2].setEnabled(z);
    m_addBtn[2].setEnabled(z);
    m_subBtn[2].setEnabled(z);
    m_snap.setEnabled(z);
    m_moveBox[2].setEnabled(z);
    UiStateMgr::instance()->setModelEditMode(sup > 0 ? 1 : 2, this);
}

void PositionWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    for (int a = 0; a < 3; ++a) {
        m_moveBox[a].setMinimumSize(int(160 * s), int(28 * s));
        m_rotateBox[a].setMinimumSize(int(160 * s), int(28 * s));
        m_addBtn[a].setMinimumHeight(int(28 * s));
        m_subBtn[a].setMinimumHeight(int(28 * s));
    }
    m_reset.setMinimumHeight(int(28 * s));
    // At scale 1.5 the minimum is 270 wide and 0.5 * 252 + 180 = 306 high.
    setMinimumSize(int(180 * s), int((s - 1) * 252 + 180));
    Utils::needAdjustSize(this);
}

void PositionWgt::showEvent(QShowEvent *event)
{
    // The mark has to come before the first edit, since Reset goes back to it.
    GraphMgr::instance()->markModelState();
    UiStateMgr::instance()->setPositionWgtShown(true);
    onModelUpdated();
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void PositionWgt::hideEvent(QHideEvent *event)
{
    GraphMgr::instance()->pushModelState(false);
    UiStateMgr::instance()->setPositionWgtShown(false);
    OverlayWgt::hideEvent(event);
}

void PositionWgt::mousePressEvent(QMouseEvent *event)
{
    // Taking the focus commits a value still being typed.
    m_rotateBox[0].clearFocus();
    OverlayWgt::mousePressEvent(event);
}
