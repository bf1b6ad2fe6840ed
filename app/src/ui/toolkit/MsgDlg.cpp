/*
 * Builds message boxes, runs them modally and reports the answer as a number. The convenience
 * functions pick button texts and an icon and then go through showMsg. That function asks the
 * closing gate first, then an installed responder, and builds a box on the stack only if neither
 * has answered. In a shown box the buttons, accept and reject end in done with 0, 1 or 2.
 */
#include "MsgDlg.h"

#include "ClosingGate.h"
#include "FontLevel.h"
#include "MsgBoxRows.h"
#include "TextMgr.h"

#include <QHBoxLayout>
#include <QPixmap>

#include <cstdio>

namespace {
// A function-local static is built on first use, so a responder can be installed even while other
// files' globals are being initialised.
MsgDlg::Responder &installedResponder()
{
    static MsgDlg::Responder responder;
    return responder;
}

const QString kWarningIcon = QStringLiteral(":/msg-warning");
const QString kCompleteIcon = QStringLiteral(":/msg-complete");
const QString kQuestionIcon = QStringLiteral(":/msg-question");
}

namespace MsgTexts {
// The texts are looked up at each call, not stored.
QString ok() { return TextMgr::text(73); }
QString yes() { return TextMgr::text(264); }
QString no() { return TextMgr::text(265); }
QString cancel() { return TextMgr::text(71); }
}

MsgDlg::MsgDlg(QWidget *parent)
    : TitleDlg(parent, 8, 10, Qt::WindowCloseButtonHint)
{
    setMaximumWidth(scaledPx(500));
    setMinimumWidth(scaledPx(250));

    m_text.setWordWrap(true);
    m_text.setScaledContents(false);
    m_text.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QVBoxLayout *content = mainLayout();
    content->setContentsMargins(32, 20, 32, 20);
    content->setSpacing(16);
    content->addLayout(msgCentredRow({&m_icon, &m_text}, 20));
    content->addLayout(msgButtonRow(m_third, m_second, m_first));
    msgConnectButtons(this, m_first, m_second, m_third);
}

// QDialog's own accept would give 1, which here means the second button.
void MsgDlg::accept()
{
    done(0);
}

// QDialog's own reject would give 0, so Escape on a Yes/No box would count as Yes.
void MsgDlg::reject()
{
    done(2);
}

MsgDlg::Responder MsgDlg::setResponder(Responder responder)
{
    // Moving out leaves the slot in an unspecified state, so it is assigned at once.
    Responder previous = std::move(installedResponder());
    installedResponder() = std::move(responder);
    return previous;
}

const MsgDlg::Responder &MsgDlg::responder()
{
    return installedResponder();
}

int MsgDlg::showMsg(QWidget *parent, const QString &title, const QString &text,
                    const QString &firstText, const QString &secondText,
                    const QString &thirdText, const QString &iconPath)
{
    // After the close no box may open: its window would outlive the main
    // window and keep the process alive until someone answered it.
    if (closinggate::closing()) {
        std::printf("message after close not shown: %s\n", text.toUtf8().constData());
        // Same result as reject: the caller sees a box closed without a choice.
        return 2;
    }
    // Answered before any widget is built; the responder's number is passed on unchanged.
    if (responder()) {
        MsgRequest request;
        request.parent = parent;
        request.title = title;
        request.text = text;
        request.firstText = firstText;
        request.secondText = secondText;
        request.thirdText = thirdText;
        request.iconPath = iconPath;
        return responder()(request);
    }

    MsgDlg box(parent);
    box.setWindowFlags(box.windowFlags() | Qt::WindowCloseButtonHint);
    box.setWindowTitle(title);
    box.m_text.setText(text);
    box.m_text.setScaledContents(false);
    box.m_text.setWordWrap(true);
    if (!iconPath.isEmpty()) {
        const QPixmap icon(iconPath);
        box.m_icon.setPixmap(icon);
        box.m_icon.setFixedSize(icon.size());
    }
    box.m_first.setText(firstText);
    box.m_second.setText(secondText);
    box.m_third.setText(thirdText);

    // Hidden widgets take no room in a layout, so this must come before the box is measured.
    box.m_icon.setVisible(!iconPath.isEmpty());
    box.m_second.setEnabled(!secondText.isEmpty());
    box.m_second.setVisible(!secondText.isEmpty());
    box.m_third.setEnabled(!thirdText.isEmpty());
    box.m_third.setVisible(!thirdText.isEmpty());

    box.adjustSize();
    // A wrapped text is first measured at a width the box does not keep; its
    // height is taken again at the width it got until that width holds, so
    // no line is cut off and no room is left empty.
    for (int pass = 0; pass < 3; ++pass) {
        // The box is not shown yet, so the layout is applied by hand; otherwise the text's width
        // would be out of date.
        box.layout()->setGeometry(box.rect());
        const int height = box.m_text.heightForWidth(box.m_text.width());
        // If the first pass sets 60 and the second measures 60 again, the size has settled and the
        // loop ends.
        if (height <= 0 || height == box.m_text.minimumHeight())
            break;
        box.m_text.setMinimumHeight(height);
        box.adjustSize();
    }
    return box.exec();
}

// With one button there is no choice to report, so the result is dropped.
void MsgDlg::critical(QWidget *parent, const QString &title, const QString &text)
{
    showMsg(parent, title, text, MsgTexts::ok(), QString(), QString(), kWarningIcon);
}

void MsgDlg::information(QWidget *parent, const QString &title, const QString &text)
{
    showMsg(parent, title, text, MsgTexts::ok(), QString(), QString(), kWarningIcon);
}

void MsgDlg::warning(QWidget *parent, const QString &title, const QString &text)
{
    showMsg(parent, title, text, MsgTexts::ok(), QString(), QString(), kWarningIcon);
}

void MsgDlg::complete(QWidget *parent, const QString &title, const QString &text)
{
    showMsg(parent, title, text, MsgTexts::ok(), QString(), QString(), kCompleteIcon);
}

// Yes is 0, No is 1 and closing is 2, so callers must compare with 0 and not test for truth.
int MsgDlg::question(QWidget *parent, const QString &title, const QString &text)
{
    return showMsg(parent, title, text, MsgTexts::yes(), MsgTexts::no(), QString(), kQuestionIcon);
}

int MsgDlg::warning2(QWidget *parent, const QString &title, const QString &text)
{
    return showMsg(parent, title, text, MsgTexts::yes(), MsgTexts::no(), QString(), kWarningIcon);
}

// Cancel and closing the box both give 2.
int MsgDlg::question3(QWidget *parent, const QString &title, const QString &text)
{
    return showMsg(parent, title, text, MsgTexts::yes(), MsgTexts::no(), MsgTexts::cancel(),
                   kQuestionIcon);
}
