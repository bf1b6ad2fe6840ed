#pragma once

#include "CfgRecords.h"
#include "LayoutStrategyWgt.h"

#include "NumberBox.h"
#include <QLabel>
#include <QWidget>

using AutoLayoutType = int;  // 0 model contour, 1 rectangular contour

// One way of the layout panel: spacing, four platform margins and the
// placement strategy.
class LayoutParamWgt : public QWidget {
    Q_OBJECT
public:
    explicit LayoutParamWgt(AutoLayoutType type, QWidget *parent = nullptr);

    // A stored strategy outside 0 to 2 selects Center.
    void setParam(AutoLayoutType type, const CfgAutoLayout &param);
    CfgAutoLayout getParam() const;
    void translate();
    void setScale(double s);

    QDoubleSpinBox *spaceBox() { return &m_space; }
    // The box beside the margin label "a", "b", "c" or "d".
    QDoubleSpinBox *marginBox(char label);
    LayoutStrategyWgt *card(int i) { return &m_cards[i]; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onLayoutStrategyChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupLayout();
    void setLayoutStrategyImg();

    // Declared first so it is destroyed last: the picture and the margin
    // boxes inside it are members of the page, not its heap children.
    QWidget m_marginPanel;
    QLabel m_spaceLabel;
    NumberBox m_space;
    QLabel m_marginLabel;
    QLabel m_picture;
    QLabel m_aLabel;
    NumberBox m_aBox;
    QLabel m_bLabel;
    NumberBox m_bBox;
    QLabel m_cLabel;
    NumberBox m_cBox;
    QLabel m_dLabel;
    NumberBox m_dBox;
    LayoutStrategyWgt m_cards[3];
    AutoLayoutType m_type;
};
