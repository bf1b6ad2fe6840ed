#pragma once

#include "OverlayWgt.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

// Adds copies of every picked model as one undo step, then closes.
class DuplicateWgt : public OverlayWgt {
    Q_OBJECT
public:
    explicit DuplicateWgt(QWidget *parent);

    void translate() override;
    QSpinBox *countBox() { return &m_count; }
    QPushButton *okButton() { return &m_ok; }

public slots:
    void adjustSize() { QWidget::adjustSize(); }
    void onFontSizeChanged(int level);
    void onDuplicate();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupLayout();
    void connectEvent();

    QLabel m_label;
    QSpinBox m_count;
    QPushButton m_ok;
    int m_savedEditMode = 0;
};
