/*
 * Asks for a short text in a modal dialog, or lets an installed responder answer in its place.
 * showMsg builds the dialog on the stack, runs it and reads the text and the check box back from
 * its members. Both ways keep to 30 characters and report an unchecked box when there is no check
 * text. The confirm button and accept end with 0, reject with 2.
 */
#include "AddMaterialDlg.h"

#include "FontLevel.h"

#include <QHBoxLayout>

namespace {
// An empty responder means that the real dialog is shown.
AddMaterialDlg::Responder &installedResponder()
{
    static AddMaterialDlg::Responder responder;
    return responder;
}
}

AddMaterialDlg::AddMaterialDlg(QWidget *parent)
    : TitleDlg(parent, 8, 10, Qt::WindowCloseButtonHint)
{
    setMaximumWidth(scaledPx(500));
    setMinimumWidth(scaledPx(400));

    m_prompt.setWordWrap(true);
    m_prompt.setAlignment(Qt::AlignVCenter);
    m_edit.setMaxLength(30);

    auto *promptRow = new QHBoxLayout;
    promptRow->setContentsMargins(0, 0, 0, 0);
    promptRow->addWidget(&m_prompt);
    promptRow->addStretch(1);

    auto *editRow = new QHBoxLayout;
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->addWidget(&m_edit);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(&m_check);
    buttonRow->addSpacing(256);
    buttonRow->addStretch(1);
    buttonRow->addWidget(&m_confirm);

    QVBoxLayout *content = mainLayout();
    content->setContentsMargins(32, 20, 32, 20);
    content->addLayout(promptRow);
    content->addSpacing(8);
    content->addLayout(editRow);
    content->addSpacing(24);
    content->addLayout(buttonRow);

    connect(&m_confirm, &QPushButton::clicked, this, [this] { done(0); });
}

void AddMaterialDlg::accept()
{
    done(0);
}

// Escape and the window's close button end here. QDialog's own reject would return 0, which
// callers of showMsg read as confirmed.
void AddMaterialDlg::reject()
{
    done(2);
}

AddMaterialDlg::Responder AddMaterialDlg::setResponder(Responder responder)
{
    // Moving from a std::function leaves it in an unspecified state, so the new value is assigned
    // at once.
    Responder previous = std::move(installedResponder());
    installedResponder() = std::move(responder);
    return previous;
}

std::pair<int, bool> AddMaterialDlg::showMsg(QWidget *parent, const QString &title,
                                             const QString &prompt, QString &text,
                                             const QString &buttonText, const QString &checkText,
                                             bool password)
{
    if (installedResponder()) {
        Request request{parent, title, prompt, buttonText, checkText, password};
        // Cut as the edit's length limit would: a text of 40 characters reaches the responder as
        // its first 30, and its answer is cut again.
        QString edited = text.left(30);
        const std::pair<int, bool> answer = installedResponder()(request, edited);
        text = edited.left(30);
        return {answer.first, !checkText.isEmpty() && answer.second};
    }

    AddMaterialDlg dlg(parent);
    dlg.setWindowFlags(dlg.windowFlags() | Qt::WindowCloseButtonHint);
    dlg.setWindowTitle(title);
    dlg.m_prompt.setText(prompt);
    dlg.m_edit.setText(text);
    if (password)
        dlg.m_edit.setEchoMode(QLineEdit::Password);
    if (checkText.isEmpty())
        dlg.m_check.hide();
    else
        dlg.m_check.setText(checkText);
    dlg.m_confirm.setText(buttonText);

    const int code = dlg.exec();
    text = dlg.m_edit.text();
    // A hidden check box has nothing to report.
    return {code, !checkText.isEmpty() && dlg.m_check.checkState() != Qt::Unchecked};
}
