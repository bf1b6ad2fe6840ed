#pragma once

#include "TitleDlg.h"

#include <QCheckBox>
#include "NumberBox.h"
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

struct SupportPref;

// Changes the shape of the supports picked in the support editing mode of
// the 3D view. Each exec() refills the fields from the current pick; OK hands
// the edited record to the scene, which changes every picked support as one
// undoable step.
class SupportEditDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit SupportEditDlg(QWidget *parent);

    int exec() override;
    // The profile whose values stand in where the picked supports differ.
    static SupportPref getSupportOpt();

    QDoubleSpinBox *spin(int field) { return m_spins[field]; }
    QCheckBox *ballCheck() { return &m_ball; }
    QPushButton *okButton() { return &m_ok; }
    QPushButton *cancelButton() { return &m_cancel; }
    // Fills the fields as exec() does, without running the dialog.
    void fill();

public slots:
    void onOk();
    void onSpinValueChanged(double value);
    void onChkClicked();
    void onFontSizeChanged(int level);

    void translate() override;

private:
    void setupLayout();
    void connectEvent();
    void initWidget();
    bool isMarked(const QDoubleSpinBox *spin) const;

    QTabWidget m_tabs;
    QWidget m_page1;
    QWidget m_page2;
    QLabel m_labels[6];
    QDoubleSpinBox *m_spins[6];
    NumberBox m_tipSize, m_tipAngle, m_postSize, m_baseSize, m_baseHeight, m_ballSize;
    QLabel m_ballLabel;
    QCheckBox m_ball;
    QPushButton m_ok;
    QPushButton m_cancel;
};
