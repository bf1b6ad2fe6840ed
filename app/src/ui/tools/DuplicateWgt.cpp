#include "DuplicateWgt.h"

#include "GraphMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QHBoxLayout>

DuplicateWgt::DuplicateWgt(QWidget *parent) : OverlayWgt(parent, 10)
{
    m_count.setRange(1, 100);
    m_count.setValue(1);
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

void DuplicateWgt::setupLayout()
{
    auto *row = new QHBoxLayout();
    row->setSpacing(24);
    row->addStretch(1);
    row->addWidget(&m_label);
    row->addWidget(&m_count);
    row->addStretch(1);
    QBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(32);
    main->addLayout(row);
    main->addLayout(Utils::newCenterWgtsLayout(&m_ok, QBoxLayout::LeftToRight));
}

void DuplicateWgt::connectEvent()
{
    connect(&m_ok, &QPushButton::clicked, this, &DuplicateWgt::onDuplicate);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &DuplicateWgt::onFontSizeChanged);
}

void DuplicateWgt::translate()
{
    m_label.setText(TextMgr::text(82));
    m_ok.setText(TextMgr::text(73));
}

void DuplicateWgt::onDuplicate()
{
    GraphMgr::instance()->duplicatePickedModel(m_count.value());
    setVisible(false);
}

void DuplicateWgt::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    m_label.setMinimumSize(int(140 * s), int(32 * s));
    m_count.setMinimumSize(int(80 * s), int(32 * s));
    m_ok.setMinimumSize(int(100 * s), int(32 * s));
    setMinimumSize(int(140 * s + 140), int(80 * s + 40));
    Utils::needAdjustSize(this);
}

void DuplicateWgt::showEvent(QShowEvent *event)
{
    m_savedEditMode = UiStateMgr::instance()->m_modelEditMode;
    UiStateMgr::instance()->setModelEditMode(5, this);
    Utils::needAdjustSize(this);
    OverlayWgt::showEvent(event);
}

void DuplicateWgt::hideEvent(QHideEvent *event)
{
    UiStateMgr::instance()->setModelEditMode(m_savedEditMode, this);
    OverlayWgt::hideEvent(event);
}
