/*
 * Builds a dialog that asks for one line of text, with a label, an edit field and two buttons. The
 * constructor fills the fields, arranges them in the title dialog's content layout and sizes them
 * for the font level. The OK button accepts and the cancel button rejects; Enter is caught by an
 * event filter and turned into a click on OK.
 */
#include "InputDlg.h"

#include "FontLevel.h"
#include "TextMgr.h"

#include <QBoxLayout>
#include <QKeyEvent>

InputDlg::InputDlg(const QString &title, const QString &label, const QString &text,
                   const QString &toolTip, bool horizontal, QWidget *parent, int maxLength)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    setWindowTitle(title);
    m_label.setText(label);
    m_edit.setText(text);
    m_edit.setToolTip(toolTip);
    // Set after the text, so an initial text longer than maxLength is cut to it.
    m_edit.setMaxLength(maxLength);
    m_ok.setText(TextMgr::text(73));
    m_cancel.setText(TextMgr::text(71));

    auto *fieldRow = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(12);
    fieldRow->addWidget(&m_label);
    fieldRow->addWidget(&m_edit);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(12);
    buttonRow->addStretch(1);
    buttonRow->addWidget(&m_cancel);
    buttonRow->addWidget(&m_ok);

    QVBoxLayout *content = mainLayout();
    content->setContentsMargins(40, 16, 40, 16);
    content->setSpacing(16);
    content->addLayout(fieldRow);
    content->addSpacing(16);
    content->addLayout(buttonRow);

    const int h = scaledPx(32);
    m_edit.setFixedHeight(h);
    m_ok.setFixedHeight(h);
    m_cancel.setFixedHeight(h);
    m_ok.setMinimumWidth(scaledPx(120));
    m_cancel.setMinimumWidth(scaledPx(120));
    // The least height follows the scaled row height: rows of 32 px give 96 px.
    setMinimumSize(scaledPx(400), 3 * h);

    connect(&m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog filters its own events, so it sees Enter when the focused edit field passes the
    // key on to its parent.
    installEventFilter(this);
}

bool InputDlg::eventFilter(QObject *watched, QEvent *event)
{
    // For an event watched on a push button the key goes to the base class, so Enter there is not
    // turned into OK.
    if (event->type() == QEvent::KeyPress && !qobject_cast<QPushButton *>(watched)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The click is queued, so the dialog closes after this key event has been dealt with.
            // Returning true keeps the key from QDialog, which would otherwise press its default
            // button.
            QMetaObject::invokeMethod(&m_ok, "click", Qt::QueuedConnection);
            return true;
        }
    }
    return TitleDlg::eventFilter(watched, event);
}
