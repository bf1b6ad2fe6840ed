#pragma once
// "Connect All": after a scan-and-connect run, the printers that were
// occupied or whose connection failed, one branch each.
#include "TitleDlg.h"

#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>

class ConnectResDlg : public TitleDlg {
public:
    explicit ConnectResDlg(QWidget* parent = nullptr);
    ~ConnectResDlg() override;

    // Fills the tree, runs the dialog modally and returns its result.
    int exec(const QStringList& occupied, const QStringList& failed);
    // Fills the tree without running the dialog.
    void fill(const QStringList& occupied, const QStringList& failed);

    QTreeWidget* tree() { return &m_tree; }
    QPushButton* okButton() { return &m_ok; }

    // Minimum tree width of a font-size level.
    static int treeMinWidth(int level) { return level == 0 ? 320 : level == 1 ? 480 : 640; }

private:
    QTreeWidget m_tree;
    QPushButton m_ok;
};
