#pragma once

#include "TitleDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <functional>

class ComboBox;

// Small modal prompt of the older slice-settings dialog: a material name (at
// most 30 characters, optionally read-only) and one layer thickness from a
// fixed list. Callers use showMsg.
class AddMaterial2Dlg : public TitleDlg {
    Q_OBJECT
public:
    // What showMsg would show, handed to a test responder instead.
    struct Request {
        QWidget *parent = nullptr;
        QString title;
        QString prompt;
        QString buttonText;
        bool readOnly = false;
    };
    // Gets the request, the name (to change) and the thickness in um (to
    // choose, 25 on entry); returns the result code.
    using Responder = std::function<int(const Request &, QString &name, int &thicknessUm)>;

    AddMaterial2Dlg(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    void accept() override;
    void reject() override;

    // Runs the prompt. Low 32 bits: 0 when OK was pressed, 2 when closed
    // otherwise; high 32 bits: the chosen thickness in um. name comes back
    // as the field's text whatever the result.
    static std::int64_t showMsg(QWidget *parent, const QString &title, const QString &prompt, QString &name,
                                const QString &buttonText, bool readOnly);

    // While a responder is installed showMsg shows nothing and asks it
    // (tests of the callers). Returns the previous one.
    static Responder setResponder(Responder responder);

    QLineEdit *nameEdit() { return &m_name; }
    ComboBox *thicknessBox() { return m_thickness; }
    QPushButton *okButton() { return &m_ok; }

private:
    QLabel m_prompt;
    QLineEdit m_name;
    QLabel m_thicknessLabel;
    ComboBox *m_thickness = nullptr;
    QPushButton m_ok;
};
