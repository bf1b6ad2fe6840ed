#pragma once

#include "TitleDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <utility>

// Titled dialog asking for a name (at most 30 characters) with an optional
// check box and one confirm button; shown through showMsg.
class AddMaterialDlg : public TitleDlg {
    Q_OBJECT
public:
    // What showMsg would show: handed to the responder instead.
    struct Request {
        QWidget *parent = nullptr;
        QString title;
        QString prompt;
        QString buttonText;
        QString checkText;
        bool password = false;
    };
    // Gets the request and the edit's text (to change); returns the result
    // code (0 confirmed, 2 closed) and the check box state.
    using Responder = std::function<std::pair<int, bool>(const Request &, QString &text)>;

    explicit AddMaterialDlg(QWidget *parent);

    void accept() override;
    void reject() override;

    // Returns (0 when confirmed, 2 when closed; whether the box was checked).
    // text goes in as the edit's initial text and comes back as its final
    // text, whatever the result. password masks the typed characters.
    static std::pair<int, bool> showMsg(QWidget *parent, const QString &title, const QString &prompt,
                                        QString &text, const QString &buttonText,
                                        const QString &checkText, bool password = false);

    // While a responder is installed, showMsg shows nothing and asks it
    // instead (tests of the callers). Returns the previous one.
    static Responder setResponder(Responder responder);

    QLabel *promptLabel() { return &m_prompt; }
    QLineEdit *lineEdit() { return &m_edit; }
    QCheckBox *checkBox() { return &m_check; }
    QPushButton *confirmButton() { return &m_confirm; }

private:
    QLabel m_prompt;
    QLineEdit m_edit;
    QCheckBox m_check;
    QPushButton m_confirm;
};
