/*
 * Offers ways to choose how the picked models stand: levelling them by a button, or a checkable
 * manual mode that switches the rotate mode in UiStateMgr. The manual button's checked state
 * drives that mode through its toggled signal, and the other actions switch it off first. While
 * shown, the panel holds edit mode 5 and a marked model state; hiding it pushes that state and
 * puts the modes back.
 */
#include "SelectBaseWgt.h"

#include "GraphMgr.h"
#include "Style.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QVBoxLayout>

SelectBaseWgt::SelectBaseWgt(QWidget *parent) : OverlayWgt(parent, 10)
{
    m_minProjection.setEnabled(false);
    m_fastest.setEnabled(false);
    m_manual.setCheckable(true);
    m_manual.setChecked(false);
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

void SelectBaseWgt::setupLayout()
{
    auto *column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (QPushButton *b : {&m_maxPlane, &m_minProjection, &m_fastest, &m_manual})
        column->addWidget(b);
    column->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Fixed, QSizePolicy::Fixed));
    column->addWidget(&m_reset);
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(12);
    main->addLayout(column);
}

void SelectBaseWgt::connectEvent()
{
    connect(&m_maxPlane, &QPushButton::clicked, this, &SelectBaseWgt::onMaxSurface);
    connect(&m_minProjection, &QPushButton::clicked, this, &SelectBaseWgt::onMinProjFace);
    connect(&m_fastest, &QPushButton::clicked, this, &SelectBaseWgt::onFastPrint);
    // toggled, unlike clicked, also fires on setChecked, so manualOff leaves the rotate mode
    // through onManualToggled without setting it itself.
    connect(&m_manual, &QPushButton::toggled, this, &SelectBaseWgt::onManualToggled);
    connect(&m_reset, &QPushButton::clicked, this, &SelectBaseWgt::onReset);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &SelectBaseWgt::onFontSizeChanged);
}

void SelectBaseWgt::translate()
{
    m_maxPlane.setText(TextMgr::text(415));
    m_minProjection.setText(TextMgr::text(416));
    m_fastest.setText(TextMgr::text(417));
    m_manual.setText(TextMgr::text(418));
    m_reset.setText(TextMgr::text(42));
}

void SelectBaseWgt::manualOff()
{
    if (m_manual.isChecked())
        m_manual.setChecked(false);
}

// Each picked model is levelled on its own, not the group as a whole. With nothing picked, the
// only effect is that manual mode ends.
void SelectBaseWgt::onMaxSurface()
{
    manualOff();
    ModelPtrs models;
    GraphMgr::instance()->getPickedModelList(models);
    for (const ModelPtr &m : models)
        GraphMgr::instance()->levelModel(m, false);
}

void SelectBaseWgt::onMinProjFace() { manualOff(); }

void SelectBaseWgt::onFastPrint() { manualOff(); }

void SelectBaseWgt::onManualToggled(bool on)
{
    UiStateMgr::instance()->setModelRotateMode(on ? 1 : 0, this);
}

void SelectBaseWgt::onReset()
{
    // Manual mode ends before the models are put back, so the restore runs with rotate mode 0.
    manualOff();
    GraphMgr::instance()->restoreModelState(false);
}

void SelectBaseWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    for (QPushButton *b : {&m_maxPlane, &m_minProjection, &m_fastest, &m_manual})
        b->setStyleSheet(Style::buttonStyle2(int(32 * s)));
    for (QPushButton *b : {&m_maxPlane, &m_minProjection, &m_fastest, &m_manual, &m_reset})
        b->setMinimumWidth(int(100 * s));
    // At scale 1.5 this gives 360 by 324, as only the width scales in full.
    setMinimumSize(int(240 * s), int((s - 1) * 160 + 244));
    Utils::needAdjustSize(this);
}

void SelectBaseWgt::showEvent(QShowEvent *event)
{
    // Must be read before mode 5 is set, or hideEvent would restore 5 instead of the earlier mode.
    m_savedEditMode = UiStateMgr::instance()->m_modelEditMode;
    UiStateMgr::instance()->setModelEditMode(5, this);
    GraphMgr::instance()->markModelState();
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void SelectBaseWgt::hideEvent(QHideEvent *event)
{
    UiStateMgr *s = UiStateMgr::instance();
    GraphMgr::instance()->pushModelState(false);
    s->setModelRotateMode(0, this);
    s->setModelEditMode(m_savedEditMode, this);
    if (m_manual.isChecked()) {
        // The rotate mode is already 0 here, so the button is unchecked silently; otherwise
        // onManualToggled would set the mode again after the edit mode was restored. The earlier
        // blocking state is put back rather than simply cleared.
        const bool was = m_manual.blockSignals(true);
        m_manual.setChecked(false);
        m_manual.blockSignals(was);
    }
    OverlayWgt::hideEvent(event);
}
