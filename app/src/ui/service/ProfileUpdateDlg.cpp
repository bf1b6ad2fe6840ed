/*
 * Asks in a modal box whether a parameter update shall be installed and, apart from that, can copy
 * a fetched profile tree over the installed one. exec() presets the status, has onCheckDone()
 * build a fresh summary label and then blocks; the button slots record the status before they
 * close the dialog. Callers need both the result and status(), since "Yes" and "Skip This Version"
 * both return 1. The font level sets the box size at once but the summary's line height only when
 * the next label is built.
 */
#include "ProfileUpdateDlg.h"

#include "FolderNames.h"
#include "FontLevel.h"
#include "PathMgr.h"
#include "ServiceText.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScrollBar>

ProfileUpdateDlg::ProfileUpdateDlg(QWidget* parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    setMouseTracking(true);
    setWindowTitle(TextMgr::text(23));
    translate();
    setupLayout();
    connectEvent();
    // The box needs its fixed size before the first exec(), because onCheckDone() measures the
    // label against the viewport.
    onFontSizeChanged(currentFontLevel());
}

QSize ProfileUpdateDlg::summaryBoxSize(int level)
{
    if (level == 0)
        return QSize(480, 150);
    if (level == 2)
        return QSize(600, 275);
    // Level 1 and every level outside 0 to 2 get the middle size.
    return QSize(540, 225);
}

int ProfileUpdateDlg::lineHeight(int level) { return ServiceText::lineHeight(level); }

QString ProfileUpdateDlg::summaryMarkup(const QString& text, int level)
{
    return ServiceText::plainTextMarkup(text, level);
}

void ProfileUpdateDlg::translate()
{
    m_textLbl.setText(TextMgr::text(483));
    m_yesBtn.setText(TextMgr::text(264));
    m_noBtn.setText(TextMgr::text(265));
    m_skipBtn.setText(TextMgr::text(76));
}

void ProfileUpdateDlg::setupLayout()
{
    auto* question = new QHBoxLayout;
    question->setSpacing(6);
    question->addSpacing(20);
    question->addWidget(&m_iconLbl);
    question->addWidget(&m_textLbl);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(&m_noBtn);
    buttons->addWidget(&m_yesBtn);
    buttons->addWidget(&m_skipBtn);

    QVBoxLayout* content = mainLayout();
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(10);
    content->addLayout(question);
    content->addLayout(buttons);
    content->addSpacing(2);
    content->addWidget(&m_scrollArea);
    content->addStretch(1);
}

void ProfileUpdateDlg::connectEvent()
{
    connect(&m_yesBtn, &QPushButton::clicked, this, &ProfileUpdateDlg::onYes);
    connect(&m_noBtn, &QPushButton::clicked, this, &ProfileUpdateDlg::onNo);
    connect(&m_skipBtn, &QPushButton::clicked, this, &ProfileUpdateDlg::onSkip);
}

int ProfileUpdateDlg::exec(const QString& text, bool show)
{
    // Returns before the status is touched, so the previous answer stays readable.
    if (!show)
        return 0;
    // Closing by the title bar, Escape or dismiss() runs no button slot, so these end with result
    // 0 and this preset.
    m_status = UpdateStatus::Yes;
    onCheckDone(text);
    return QDialog::exec();
}

void ProfileUpdateDlg::onCheckDone(QString text)
{
    m_iconLbl.setFixedSize(64, 64);
    m_iconLbl.setScaledContents(true);
    m_iconLbl.setPixmap(QPixmap(QStringLiteral(":/msg-question")));
    m_textLbl.setWordWrap(true);
    m_textLbl.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scrollArea.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea.setStyleSheet(
        QStringLiteral("padding:0 0 0 4;background-color:#f5f5f5;border:0px;border-radius:6px;"));

    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setText(summaryMarkup(text, currentFontLevel()));
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setWordWrap(true);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The scroll bar policies must be set before this: the viewport size leaves out the width of a
    // bar that is always on.
    const QSize viewport = m_scrollArea.maximumViewportSize();
    // The fixed width makes long lines wrap; with the horizontal bar off, a wider label would be
    // cut.
    label->setFixedWidth(viewport.width());
    label->setMinimumHeight(viewport.height());
    m_scrollArea.setWidget(label); // deletes the previous showing's label
}

QLabel* ProfileUpdateDlg::summaryLabel() const
{
    return qobject_cast<QLabel*>(m_scrollArea.widget());
}

void ProfileUpdateDlg::onYes()
{
    // Set before accept() ends the modal loop, so that the caller of exec() finds the answer in
    // place.
    m_status = UpdateStatus::Yes;
    accept();
}

void ProfileUpdateDlg::onNo()
{
    m_status = UpdateStatus::No;
    reject();
}

void ProfileUpdateDlg::onSkip()
{
    // Accepted like "Yes"; only the status tells the two apart.
    m_status = UpdateStatus::Skip;
    accept();
}

void ProfileUpdateDlg::onFontSizeChanged(int level)
{
    m_scrollArea.setFixedSize(summaryBoxSize(level));
}

void ProfileUpdateDlg::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        // Leaves the window title as the constructor set it.
        translate();
        // New texts may need another size; the adjustment waits for the next showEvent().
        m_needAdjust = true;
    }
    QWidget::changeEvent(e);
}

void ProfileUpdateDlg::showEvent(QShowEvent* e)
{
    TitleDlg::showEvent(e);
    if (m_needAdjust) {
        TitleDlg::adjustSize();
        m_needAdjust = false;
    }
}

// With all false only the index is replaced. With all true the installed package folders are
// removed first, then the index is copied, then each fetched folder. The first step that fails
// ends the call with false.
bool ProfileUpdateDlg::updateFiles(bool all)
{
    const QString installed = PathMgr::instance()->m_profileDir;
    const QString fetched = PathMgr::instance()->m_tempProfileDir;
    const QString index = Utils::joinPath(installed, QStringLiteral("profileInfo"));
    if (all) {
        // Takes folders only, so the index file lying beside them is not removed here.
        for (const QFileInfo& f : QDir(installed).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            if (!QDir(f.absoluteFilePath()).removeRecursively())
                return false;
    }
    // The index is replaced whole, so an update that stops keeps the old one.
    if (!Utils::copyWhole(Utils::joinPath(fetched, QStringLiteral("profileInfo")), index))
        return false;
    if (!all)
        return true;
    for (const QFileInfo& item : QDir(fetched).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        // A refused name ends the whole copy, not just that folder.
        if (!FolderNames::staysInFolder(item.fileName()))
            return false;
        const QString target = Utils::joinPath(installed, item.fileName());
        // mkdir() makes a single level, so the installed folder must exist by now.
        if (!QDir(target).exists() && !QDir().mkdir(target))
            return false;
        // Copies the files directly inside a package; deeper folders are not followed.
        for (const QFileInfo& f : QDir(item.absoluteFilePath()).entryInfoList(QDir::Files | QDir::NoSymLinks))
            if (!Utils::copyWhole(f.absoluteFilePath(), Utils::joinPath(target, f.fileName())))
                return false;
    }
    return true;
}
