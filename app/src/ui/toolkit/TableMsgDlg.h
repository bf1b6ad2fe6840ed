#pragma once

#include "MsgDlg.h"

#include <QTableWidget>

#include <map>

// A message box with a two-column table under the text: a heading row (task
// name, printer name) and one red row per entry, sorted by key. Results and
// the responder as in MsgDlg; the responder sees the rows.
class TableMsgDlg : public TitleDlg {
public:
    explicit TableMsgDlg(QWidget *parent);

    void accept() override;
    void reject() override;

    static int showMsg(QWidget *parent, const QString &title, const QString &text,
                       const QString &firstText, const QString &secondText,
                       const QString &thirdText, const QString &iconPath,
                       const std::map<QString, QString> &rows);
    static void warning(QWidget *parent, const QString &title, const QString &text,
                        const std::map<QString, QString> &rows);

    QTableWidget *table() { return &m_table; }
    QLabel *iconLabel() { return &m_icon; }
    QLabel *textLabel() { return &m_text; }
    QPushButton *firstButton() { return &m_first; }
    QPushButton *secondButton() { return &m_second; }
    QPushButton *thirdButton() { return &m_third; }

private:
    void appendRow(const QString &left, const QString &right, bool heading);

    QLabel m_icon;
    QLabel m_text;
    QPushButton m_first;
    QPushButton m_second;
    QPushButton m_third;
    QTableWidget m_table;
};
