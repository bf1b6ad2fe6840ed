/*
 * Builds the binding dialog from a picture, a prompt, a row of code cells and two buttons. The
 * constructor sets the picture, arranges the widgets, fills in the texts and styles, and then
 * limits each cell to one letter or digit. OK and Cancel differ only in the dialog's result.
 */
#include "BindingDlg.h"

#include "PanelRules.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QRegularExpressionValidator>

BindingDlg::BindingDlg(QWidget* parent) : TitleDlg(parent, 10, 10, Qt::WindowCloseButtonHint)
{
    const QPixmap pm(":/bindCode");
    m_picture.setPixmap(pm);
    // A missing picture has the size 0 x 0, which must not be fixed on the label.
    if (!pm.isNull())
        m_picture.setFixedSize(pm.size());
    setupLayout();
    translate();
    setupStyleSheet();
    for (QLineEdit& e : m_codes)
        initializeCodeEdit(e);
    // Nothing reads the code: both buttons just end the dialog.
    connect(&m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

BindingDlg::~BindingDlg() = default;

void BindingDlg::initializeCodeEdit(QLineEdit& edit)
{
    edit.setMaxLength(1);
    edit.setAlignment(Qt::AlignCenter);
    // The cell is the validator's parent and deletes it.
    edit.setValidator(new QRegularExpressionValidator(QRegularExpression("[a-zA-Z0-9]+$"), &edit));
}

void BindingDlg::translate()
{
    setWindowTitle(uiText("Bind Device"));
    m_prompt.setText(uiText("Follow the prompts and enter the binding code:"));
    m_cancel.setText(uiText("Cancel"));
    m_ok.setText(uiText("OK"));
}

void BindingDlg::setupLayout()
{
    auto* codes = new QHBoxLayout;
    codes->setContentsMargins(0, 0, 0, 0);
    codes->setSpacing(8);
    // Stretches on both sides centre the cells; the button row below has only a leading one and so
    // sits at the right.
    codes->addStretch();
    for (QLineEdit& e : m_codes)
        codes->addWidget(&e);
    codes->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    buttons->addStretch();
    buttons->addWidget(&m_cancel);
    buttons->addWidget(&m_ok);
    QVBoxLayout* main = mainLayout();
    main->setContentsMargins(32, 20, 32, 20);
    main->setSpacing(0);
    // The layout makes the dialog the parent of these member widgets. As members they are
    // destroyed before the base class deletes its children, so none is deleted twice.
    main->addWidget(&m_picture);
    main->addSpacing(20);
    main->addWidget(&m_prompt, 1, Qt::AlignLeft);
    main->addSpacing(8);
    main->addLayout(codes);
    main->addSpacing(20);
    main->addLayout(buttons);
}

void BindingDlg::setupStyleSheet()
{
    for (QLineEdit& e : m_codes)
        e.setStyleSheet(Style::editCodeStyle());
    m_ok.setStyleSheet(Style::buttonStyle(28));
    m_cancel.setStyleSheet(Style::buttonStyle(28));
}
