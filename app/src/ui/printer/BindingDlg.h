#pragma once
// The "Bind Device" dialog: four one-character cells for a binding code,
// guided by a picture. It only collects the characters.
#include "TitleDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class BindingDlg : public TitleDlg {
public:
    explicit BindingDlg(QWidget* parent = nullptr);
    ~BindingDlg() override;

    void translate() override;
    static void initializeCodeEdit(QLineEdit& edit);

    QLineEdit* codeEdit(int i) { return &m_codes[i]; }
    QPushButton* okButton() { return &m_ok; }
    QPushButton* cancelButton() { return &m_cancel; }

private:
    void setupLayout();
    void setupStyleSheet();

    QLabel m_picture;
    QLabel m_prompt;
    QLineEdit m_codes[4];
    QPushButton m_cancel;
    QPushButton m_ok;
};
