#pragma once

#include "TitleDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Titled dialog asking for one line of text. exec() gives 1 for OK, Return
// or Enter in the edit, 0 for Cancel, Escape or the title bar's close button;
// value() then holds the text.
class InputDlg : public TitleDlg {
public:
    InputDlg(const QString &title, const QString &label, const QString &text, const QString &toolTip,
             bool horizontal, QWidget *parent, int maxLength);

    QString value() const { return m_edit.text(); }
    QLineEdit *lineEdit() { return &m_edit; }
    QPushButton *okButton() { return &m_ok; }
    QPushButton *cancelButton() { return &m_cancel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel m_label;
    QLineEdit m_edit;
    QPushButton m_ok;
    QPushButton m_cancel;
};
