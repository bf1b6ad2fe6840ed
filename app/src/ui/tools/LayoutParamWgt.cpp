#include "LayoutParamWgt.h"

#include "TextMgr.h"
#include "ToolRules.h"
#include "Utils.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
const char *const kContourImages[3] = {":/layout-contourCenter", ":/layout-contourX", ":/layout-contourY"};
const char *const kBoxImages[3] = {":/layout-boxCenter", ":/layout-boxX", ":/layout-boxY"};
}  // namespace

LayoutParamWgt::LayoutParamWgt(AutoLayoutType type, QWidget *parent) : QWidget(parent), m_type(type)
{
    m_space.setRange(0.3, 30);
    m_space.setSingleStep(0.1);
    m_space.setDecimals(1);
    m_space.setSuffix("mm");
    m_space.setValue(1.0);
    for (QDoubleSpinBox *b : {&m_aBox, &m_bBox, &m_cBox, &m_dBox}) {
        b->setRange(0, 10);
        b->setSingleStep(0.1);
        b->setDecimals(1);
        b->setSuffix("mm");
        b->setValue(1.0);
    }
    for (QLabel *l : {&m_aLabel, &m_bLabel, &m_cLabel, &m_dLabel})
        l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    for (LayoutStrategyWgt &c : m_cards)
        connect(&c, &LayoutStrategyWgt::emitSelected, this, &LayoutParamWgt::onLayoutStrategyChanged);
    setupLayout();
    translate();
}

void LayoutParamWgt::setupLayout()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(8);
    auto *spaceRow = new QHBoxLayout();
    spaceRow->addWidget(&m_spaceLabel);
    spaceRow->addStretch();
    spaceRow->addWidget(&m_space);
    page->addLayout(spaceRow);
    auto *marginRow = new QHBoxLayout();
    marginRow->addWidget(&m_marginLabel);
    marginRow->addStretch();
    page->addLayout(marginRow);

    m_marginPanel.setStyleSheet("QWidget{background-color:#f5f5f5;border-radius:4px;}");
    auto *panel = new QHBoxLayout(&m_marginPanel);
    panel->setContentsMargins(12, 12, 12, 12);
    panel->setSpacing(18);
    panel->addWidget(&m_picture);
    auto *grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(9);
    grid->setVerticalSpacing(9);
    grid->addWidget(&m_aLabel, 0, 0);
    grid->addWidget(&m_aBox, 0, 1);
    grid->addWidget(&m_cLabel, 0, 2);
    grid->addWidget(&m_cBox, 0, 3);
    grid->addWidget(&m_bLabel, 1, 0);
    grid->addWidget(&m_bBox, 1, 1);
    grid->addWidget(&m_dLabel, 1, 2);
    grid->addWidget(&m_dBox, 1, 3);
    panel->addLayout(grid);
    page->addWidget(&m_marginPanel);
    page->addSpacing(12);
    auto *cards = new QHBoxLayout();
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    for (LayoutStrategyWgt &c : m_cards)
        cards->addWidget(&c);
    page->addLayout(cards);
    page->addStretch();
}

QDoubleSpinBox *LayoutParamWgt::marginBox(char label)
{
    switch (label) {
    case 'a': return &m_aBox;
    case 'b': return &m_bBox;
    case 'c': return &m_cBox;
    default: return &m_dBox;
    }
}

void LayoutParamWgt::setParam(AutoLayoutType type, const CfgAutoLayout &param)
{
    m_type = type;
    m_space.setValue(param.space);
    m_aBox.setValue(param.aOffset);
    m_bBox.setValue(param.bOffset);
    // The box beside "c" keeps the key "dOffset" and the box beside "d" the
    // key "cOffset"; stored settings rely on that pairing.
    m_cBox.setValue(param.dOffset);
    m_dBox.setValue(param.cOffset);
    const int strategy = layoutStrategy(param.strategy);
    for (int i = 0; i < 3; ++i)
        m_cards[i].setSelected(i == strategy);
    setLayoutStrategyImg();
}

CfgAutoLayout LayoutParamWgt::getParam() const
{
    CfgAutoLayout p;
    p.space = float(m_space.value());
    p.aOffset = float(m_aBox.value());
    p.bOffset = float(m_bBox.value());
    p.dOffset = float(m_cBox.value());
    p.cOffset = float(m_dBox.value());
    p.strategy = 0;
    for (int i = 0; i < 3; ++i)
        if (m_cards[i].isSelected())
            p.strategy = i;
    return p;
}

void LayoutParamWgt::onLayoutStrategyChanged()
{
    for (LayoutStrategyWgt &c : m_cards)
        c.setSelected(&c == sender());
}

void LayoutParamWgt::setLayoutStrategyImg()
{
    m_picture.setPixmap(QPixmap(":/layout-offset").scaled(m_picture.size(), Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation));
    if (m_type != 0 && m_type != 1)
        return;
    for (int i = 0; i < 3; ++i)
        m_cards[i].setImage(m_type == 0 ? kContourImages[i] : kBoxImages[i]);
}

void LayoutParamWgt::translate()
{
    m_spaceLabel.setText(TextMgr::text(411));
    m_marginLabel.setText(TextMgr::text(412));
    m_aLabel.setText("a");
    m_bLabel.setText("b");
    m_cLabel.setText("c");
    m_dLabel.setText("d");
    for (int i = 0; i < 3; ++i)
        m_cards[i].setName(TextMgr::text(396 + i));
    Utils::needAdjustSize(this);
}

void LayoutParamWgt::setScale(double s)
{
    const int h = int(32 * s);
    const int c = s < 0.8 ? 66 : int(80 * s);
    m_space.setMinimumSize(int(96 * s), h);
    m_space.setFixedHeight(h);
    m_marginLabel.setMinimumHeight(h);
    m_picture.setFixedSize(int(88 * s), int(65 * s));
    for (QDoubleSpinBox *b : {&m_aBox, &m_bBox, &m_cBox, &m_dBox})
        b->setMinimumSize(c, h);
    for (QDoubleSpinBox *b : {&m_bBox, &m_cBox, &m_dBox})
        b->setFixedHeight(h);
    m_marginPanel.setMinimumHeight(int(64 * s + 24));
    for (LayoutStrategyWgt &card : m_cards)
        card.setScale(s);
    setFixedHeight(int(212 * s + 110));
    setFixedWidth(int(3.5 * c + 104 * s));
    setLayoutStrategyImg();
}

void LayoutParamWgt::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        translate();
    QWidget::changeEvent(event);
}
