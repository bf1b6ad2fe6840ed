#pragma once

#include "ComboBox.h"
#include "TitleDlg.h"

#include "NumberBox.h"
#include <QLabel>
#include <QObject>
#include <QPushButton>

// The "Raft Settings" page of the support tools: a raft type with its
// picture, a raft thickness and a column of profile buttons. No raft profile
// store exists, so the page keeps its values in its widgets only: it reads
// and writes no setting, and its buttons change nothing.
class RaftSettingDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit RaftSettingDlg(QWidget* parent);

    void translate() override;

    QPushButton* button(int i);   // New, Save, Import, Export, Export All, Delete
    ComboBox* typeCombo() { return &m_typeCombo; }
    QDoubleSpinBox* thickness() { return &m_thickness; }

public slots:
    // Queued after a text or size change, once the layout has the new hints.
    void adjustSize() { TitleDlg::adjustSize(); }
    void onNewBtnClicked() {}
    void onSaveBtnClicked() {}
    void onFontSizeChanged(int level);

private:
    void initWidget();
    void setupLayout();
    void connectEvent();

    QPushButton m_newBtn;
    QPushButton m_saveBtn;
    QPushButton m_importBtn;
    QPushButton m_exportBtn;
    QPushButton m_exportAllBtn;
    QPushButton m_deleteBtn;
    QLabel m_typeLabel;
    ComboBox m_typeCombo;
    QLabel m_picture;
    QLabel m_thicknessLabel;
    NumberBox m_thickness;
};
