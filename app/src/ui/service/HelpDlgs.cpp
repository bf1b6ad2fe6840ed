/*
 * Builds three small dialogs the same way: the constructor arranges the member widgets in the
 * frame's mainLayout() and ends with translate(), which fills in the texts. The change log file
 * and the hotline setting are read inside translate(), not on showing, so a change to either
 * appears only after the next translate(). Showing a dialog applies the font size again before the
 * frame handles the event. The widgets are members that also get a Qt parent; they are destroyed
 * before the dialog's QWidget base, so that base finds no such child left to delete.
 */
#include "HelpDlgs.h"

#include "ConfigMgr.h"
#include "FontLevel.h"
#include "PathMgr.h"
#include "ServiceResources.h"
#include "TextMgr.h"
#include "UpdateCheckRules.h"
#include "Utils.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The returned row has no parent yet. The caller has to pass it to addLayout(), which takes
// ownership and later gives w its parent widget.
QHBoxLayout* centred(QWidget* w)
{
    auto* row = new QHBoxLayout;
    row->setAlignment(Qt::AlignCenter);
    row->addWidget(w);
    return row;
}

} // namespace

// ---- about ----

QString AboutDlg::copyrightYears() { return QStringLiteral("2024-2026"); }

AboutDlg::AboutDlg(QWidget* parent)
    : TitleDlg(parent, 10, 10, Qt::WindowCloseButtonHint)
{
    initServiceResources();
    // Plain widgets draw their style-sheet images only with this attribute.
    m_wordmark.setAttribute(Qt::WA_StyledBackground);
    m_logo.setAttribute(Qt::WA_StyledBackground);
    m_wordmark.setStyleSheet(QStringLiteral("border-image:url(:/label-logo)"));
    m_logo.setStyleSheet(QStringLiteral("border-image:url(:/logo)"));
    m_version.setStyleSheet(QStringLiteral("font-size: 16px;color: #333333;"));
    // The link is our own text-table entry, never text from outside.
    m_link.setOpenExternalLinks(true);
    m_title.setTextFormat(Qt::RichText);
    m_version.setTextFormat(Qt::PlainText);
    m_copyright.setTextFormat(Qt::PlainText);

    auto* column = new QVBoxLayout;
    column->setAlignment(Qt::AlignCenter);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(centred(&m_wordmark));
    column->addSpacing(48);
    column->addLayout(centred(&m_logo));
    column->addSpacing(20);
    column->addLayout(centred(&m_title));
    column->addSpacing(12);
    column->addLayout(centred(&m_version));
    column->addSpacing(12);
    column->addLayout(centred(&m_copyright));
    column->addSpacing(12);
    column->addLayout(centred(&m_link));
    column->addStretch(1);
    QVBoxLayout* content = mainLayout();
    content->setContentsMargins(58, 48, 56, 48);
    content->setSpacing(10);
    content->addLayout(column);
    // The texts go in once the widgets are set up. updateFontSize() must follow, because the two
    // image widgets are bare QWidgets without a size hint and get their size only there.
    translate();
    updateFontSize();
}

void AboutDlg::translate()
{
    setWindowTitle(TextMgr::text(7));
    // The name is escaped since it is put into HTML: an "&" or "<" in text 8 would otherwise be
    // read as markup.
    m_title.setText(QStringLiteral("<font size=6><b>%1</b></font>").arg(TextMgr::text(8).toHtmlEscaped()));
    m_version.setText(QStringLiteral("%1, %2")
                          .arg(UpdateCheckRules::appVersion(),
                               QStringLiteral("%1 %2").arg(64).arg(TextMgr::text(286))));
    // No blank stands between text 1 and the years, so any separator has to be part of text 1
    // itself.
    m_copyright.setText(QStringLiteral("%1%2 %3").arg(TextMgr::text(1), copyrightYears(), TextMgr::text(287)));
    m_link.setText(TextMgr::text(5));
}

void AboutDlg::updateFontSize()
{
    // Sizes are computed from the unscaled base values at each call, so repeated calls do not add
    // up. The cast cuts fractions: a factor of 1.25 gives a 20 px font, a 160 x 160 logo and a
    // wordmark of 402 x 65 (from 402.5).
    const float f = float(Utils::fontScaleFactor(currentFontLevel()));
    m_version.setStyleSheet(QStringLiteral("font-size: %1px;color: #333333;").arg(int(16 * f)));
    m_logo.setFixedSize(int(128 * f), int(128 * f));
    m_wordmark.setFixedSize(int(322 * f), int(52 * f));
    TitleDlg::updateFontSize();
}

void AboutDlg::showEvent(QShowEvent* e)
{
    // The dialog is kept between showings, so a font level changed while it was hidden is picked
    // up here.
    updateFontSize();
    TitleDlg::showEvent(e);
}

void AboutDlg::changeEvent(QEvent* e)
{
    // The frame's handler re-reads the texts on a language change.
    TitleDlg::changeEvent(e);
}

// ---- change log ----

ChangeLogsDlg::ChangeLogsDlg(QWidget* parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    m_content.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The file is ours, but shown as it is written: plain text.
    m_content.setTextFormat(Qt::PlainText);
    // Works together with setWidgetResizable(): the label follows the viewport's width and wraps
    // its lines there, instead of keeping its own wide size.
    m_content.setWordWrap(true);
    // The scroll area takes ownership of the label. This works with a member because m_content is
    // declared after m_scrollArea and so is destroyed first, detaching itself; with the
    // declarations swapped, the scroll area would delete a member.
    m_scrollArea.setWidget(&m_content);
    m_scrollArea.setWidgetResizable(true);
    m_scrollArea.verticalScrollBar()->setStyleSheet(QStringLiteral("width: 4px;"));
    m_scrollArea.horizontalScrollBar()->setStyleSheet(QStringLiteral("height: 4px;"));
    m_scrollArea.setStyleSheet(QStringLiteral("QScrollArea { border: none; }"));
    m_scrollArea.setFixedSize(630, 420);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(&m_scrollArea);
    QVBoxLayout* content = mainLayout();
    content->setContentsMargins(20, 16, 20, 20);
    content->setSpacing(10);
    content->addLayout(column);
    translate();
}

void ChangeLogsDlg::translate()
{
    setWindowTitle(TextMgr::text(25));
    // The file is chosen by language, so the log is loaded again with every change of texts.
    setContent();
}

void ChangeLogsDlg::setContent()
{
    m_content.setText(getChangeLogs());
    m_content.setAlignment(Qt::AlignTop);
    m_content.setStyleSheet(QStringLiteral("background-color: white;border: none;"));
}

// Text 451 is the answer in two cases: no path was found, or the file cannot be opened. A file
// that opens but is empty gives an empty log, not that message.
QString ChangeLogsDlg::getChangeLogs()
{
    const QString path = Utils::matchLanFile(PathMgr::instance()->m_docDir, QStringLiteral("Solvandrel-ChangeLogs-"),
                                             ConfigMgr::instance()->language, QStringLiteral(".txt"));
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString::fromUtf8(file.readAll());
    }
    return TextMgr::text(451).arg(QStringLiteral("TXT"));
}

void ChangeLogsDlg::showEvent(QShowEvent* e)
{
    TitleDlg::updateFontSize();
    TitleDlg::showEvent(e);
}

void ChangeLogsDlg::changeEvent(QEvent* e)
{
    TitleDlg::changeEvent(e);
}

// ---- help ----

QString HelpDlg::hotline()
{
    ConfigMgr* cfg = ConfigMgr::instance();
    const QString fallback = QStringLiteral("+1 555 0100 200");
    // Without a settings object the fallback is used directly. A key that is present but empty
    // yields an empty number, since the default applies only to an absent key.
    return cfg->settings ? cfg->settings->value(QStringLiteral("service/hotline"), fallback).toString() : fallback;
}

HelpDlg::HelpDlg(QWidget* parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    m_content.setAlignment(Qt::AlignCenter);
    m_content.setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout;
    row->addWidget(&m_content);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(6, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(row);
    QVBoxLayout* content = mainLayout();
    content->setContentsMargins(20, 16, 20, 20);
    content->setSpacing(10);
    content->addLayout(column);
    translate();
}

void HelpDlg::translate()
{
    setWindowTitle(TextMgr::text(24));
    // The two-argument arg() fills both markers in one pass, so a percent sequence inside text 290
    // or the configured number is not taken for a marker.
    m_content.setText(QStringLiteral("%1 %2").arg(TextMgr::text(290), hotline()));
}

void HelpDlg::showEvent(QShowEvent* e)
{
    TitleDlg::updateFontSize();
    TitleDlg::showEvent(e);
}

void HelpDlg::changeEvent(QEvent* e)
{
    TitleDlg::changeEvent(e);
}
