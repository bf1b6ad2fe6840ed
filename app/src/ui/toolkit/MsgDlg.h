#pragma once

#include "TitleDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <map>

// What a message box would show: handed to the responder instead of showing
// the box.
struct MsgRequest {
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QString firstText;
    QString secondText; // empty: no second button
    QString thirdText;  // empty: no third button
    QString iconPath;   // empty: no icon
    std::map<QString, QString> rows; // table rows of TableMsgDlg; empty for MsgDlg
};

// Modal message box in the program's own frame. Callers use the static
// functions, which build the box, run it and return the pressed button:
// 0 first (rightmost) button or accepted, 1 second, 2 third or closed.
//
// Testing without modal loops: while a responder is installed, every box of
// MsgDlg and TableMsgDlg (and every question asked through them, such as the
// overwrite question of FileSaveDlg) is not shown; the responder receives
// what the box would show and its return value (0, 1 or 2) is the box's
// result. Install one for a scope with ScopedMsgResponder:
//
//     std::vector<MsgRequest> asked;
//     ScopedMsgResponder answer([&](const MsgRequest &r) { asked.push_back(r); return 1; });
//     panel.deleteSelected();           // asks "Yes/No", gets "No"
//     EXPECT_EQ(asked.size(), 1u);
class MsgDlg : public TitleDlg {
public:
    using Responder = std::function<int(const MsgRequest &)>;

    explicit MsgDlg(QWidget *parent);

    void accept() override;
    void reject() override;

    static int showMsg(QWidget *parent, const QString &title, const QString &text,
                       const QString &firstText, const QString &secondText,
                       const QString &thirdText, const QString &iconPath);

    static void critical(QWidget *parent, const QString &title, const QString &text);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void complete(QWidget *parent, const QString &title, const QString &text);
    static int question(QWidget *parent, const QString &title, const QString &text);
    static int warning2(QWidget *parent, const QString &title, const QString &text);
    static int question3(QWidget *parent, const QString &title, const QString &text);

    // Installs a responder (an empty function removes it); returns the
    // previous one. GUI thread only.
    static Responder setResponder(Responder responder);
    static const Responder &responder();

    QLabel *iconLabel() { return &m_icon; }
    QLabel *textLabel() { return &m_text; }
    QPushButton *firstButton() { return &m_first; }
    QPushButton *secondButton() { return &m_second; }
    QPushButton *thirdButton() { return &m_third; }

private:
    QLabel m_icon;
    QLabel m_text;
    QPushButton m_first;
    QPushButton m_second;
    QPushButton m_third;
};

// Installs a message-box responder for its lifetime and restores the one
// before it afterwards.
class ScopedMsgResponder {
public:
    explicit ScopedMsgResponder(MsgDlg::Responder responder)
        : m_previous(MsgDlg::setResponder(std::move(responder))) {}
    ~ScopedMsgResponder() { MsgDlg::setResponder(std::move(m_previous)); }
    ScopedMsgResponder(const ScopedMsgResponder &) = delete;
    ScopedMsgResponder &operator=(const ScopedMsgResponder &) = delete;

private:
    MsgDlg::Responder m_previous;
};

// Button texts of the standard boxes, from the text table.
namespace MsgTexts {
QString ok();
QString yes();
QString no();
QString cancel();
}
