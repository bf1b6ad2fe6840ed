/*
 * Builds and runs a modal result list for a connect run. The constructor sets up the tree, the OK
 * button and their styles once; exec then refills the tree from two lists of texts and blocks
 * until the dialog closes. Because fill clears the tree first, one dialog object can be shown
 * repeatedly without keeping rows of an earlier run.
 */
#include "ConnectResDlg.h"

#include "FontLevel.h"
#include "PanelRules.h"
#include "Style.h"

#include <QVBoxLayout>

ConnectResDlg::ConnectResDlg(QWidget* parent) : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    setWindowTitle(uiText("Connect All"));
    m_tree.setHeaderHidden(true);
    m_tree.setStyleSheet(
        "QTreeWidget{border: 0px; border-radius: 4px; background-color: #F5F5F5;"
        " alternate-background-color: yellow; padding: 0px 0px 0px 0px; outline: 0px;}"
        "QTreeWidget::item{background-color: #F5F5F5; border-radius: 4px; height: 32px;}"
        "QTreeWidget::item:hover{background-color: #4672BA;}"
        "QTreeWidget::item:selected{background-color: #4672BA;}"
        "QTreeView::branch:closed:has-children{border-image: url(:/treeClose);}"
        "QTreeView::branch:closed:hover:has-children{border-image: url(:/treeCloseHover);}"
        "QTreeView::branch:closed:pressed:has-children{border-image: url(:/treeClosePressed);}"
        "QTreeView::branch:open:has-children{border-image: url(:/treeOpen);}"
        "QTreeView::branch:open:hover:has-children{border-image: url(:/treeOpenHover);}"
        "QTreeView::branch:open:pressed:has-children{border-image: url(:/treeOpenPressed);}"
        "QTreeView::branch:!has-children{image: none;}");
    m_tree.setMinimumWidth(treeMinWidth(currentFontLevel()));
    m_ok.setText(uiText("OK"));
    m_ok.setStyleSheet(Style::buttonStyle(28));
    m_ok.setMinimumWidth(96);
    QVBoxLayout* main = mainLayout();
    main->setContentsMargins(32, 28, 32, 20);
    main->setSpacing(20);
    main->addWidget(&m_tree);
    main->addWidget(&m_ok, 1, Qt::AlignRight);
    // OK ends the modal loop with Accepted, which exec passes on to its caller.
    connect(&m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

ConnectResDlg::~ConnectResDlg() = default;

void ConnectResDlg::fill(const QStringList& occupied, const QStringList& failed)
{
    m_tree.clear();
    auto branch = [this](const char* title, const QStringList& texts) {
        // An empty list gets no branch, so two occupied printers and no failure give a single
        // "Occupied!" branch with two children.
        if (texts.isEmpty())
            return;
        // Giving the tree or the branch as parent hands over ownership, so the clear in the next
        // fill deletes these items.
        auto* top = new QTreeWidgetItem(&m_tree, QStringList(QStringLiteral("%1!").arg(uiText(title))));
        for (const QString& t : texts)
            new QTreeWidgetItem(top, QStringList(t));
    };
    branch("Occupied", occupied);
    branch("Connection Failed", failed);
    m_tree.expandAll();
}

int ConnectResDlg::exec(const QStringList& occupied, const QStringList& failed)
{
    fill(occupied, failed);
    return TitleDlg::exec();
}
