/*
 * Checks for a newer program version on a worker thread and offers it in a modal dialog.
 * startCheck stores its settings under a lock and wakes the worker, which downloads the version
 * data, compares it and fetches the intro text for a newer version. The result travels by
 * checkDone to the controller in its own thread, which shows the offer and opens the download
 * address if the user accepts. The address and the intro text are shared between the two threads
 * and read through locking getters.
 */
#include "CheckUpdateDlg.h"

#include "ClosingGate.h"
#include "ConfigMgr.h"
#include "FontLevel.h"
#include "HttpFetch.h"
#include "MainWndPtr.h"
#include "ServiceText.h"
#include "TextMgr.h"
#include "UpdateCheckRules.h"
#include "UrlMgr.h"
#include "Utils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QStyle>

#include <climits>

// ---- worker ----

_CheckUpdateThd::_CheckUpdateThd()
{
    start(QThread::InheritPriority);
}

_CheckUpdateThd::~_CheckUpdateThd()
{
    // exit(0) requests the end without waiting; the unbounded wait() then keeps the thread object
    // alive until run() has returned.
    exit(0);
    wait();
}

void _CheckUpdateThd::startCheck(const QString& language, bool skipAware)
{
    {
        QMutexLocker lock(&m_lock);
        m_language = language;
        m_skipAware = skipAware;
        // Copied here in the caller's thread, so that the worker compares against this snapshot
        // and does not read the configuration itself.
        m_skippedVersion = ConfigMgr::instance()->imaginaryVer;
    }
    m_wake.set(true);
}

bool _CheckUpdateThd::exit(int ms)
{
    // Set before the wake-up, so that a worker sleeping in run() finds the request as soon as it
    // wakes. The result tells whether the thread ended within ms; zero or a negative value just
    // polls.
    m_exit = true;
    m_wake.set(true);
    // Ends the worker's local event loops: a running request or address
    // wait is aborted instead of holding the thread.
    QThread::exit(0);
    return wait(ulong(ms < 0 ? 0 : ms));
}

bool _CheckUpdateThd::isNewVersion(const QString& a, const QString& b)
{
    return UpdateCheckRules::isNewVersion(a, b);
}

QString _CheckUpdateThd::downloadUrl() const
{
    QMutexLocker lock(&m_lock);
    return m_downloadUrl;
}

QString _CheckUpdateThd::introText() const
{
    QMutexLocker lock(&m_lock);
    return m_introText;
}

bool _CheckUpdateThd::readData(const QByteArray& body, QString& version)
{
    UpdateCheckRules::AppInfo info;
    const bool complete = UpdateCheckRules::parseAppInfo(body, info);
    // Handed out even when the data is incomplete, so that the error report can still name the
    // version.
    version = info.version;
    if (!complete)
        return false;

    QString baseline = UpdateCheckRules::appVersion();
    QString skipped;
    bool skipAware;
    {
        QMutexLocker lock(&m_lock);
        skipAware = m_skipAware;
        skipped = m_skippedVersion;
    }
    // A skipped version raises the bar only if it is newer than the running one. With 1.0 running
    // and 1.2 skipped, 1.2 is not offered again but 1.3 is.
    if (skipAware && isNewVersion(skipped, baseline))
        baseline = skipped;

    if (!isNewVersion(version, baseline)) {
        QMutexLocker lock(&m_lock);
        // Cleared because run() takes a non-empty address to mean an update was found; one left
        // from an earlier check would offer it again.
        m_downloadUrl.clear();
        m_introText.clear();
        return true;
    }
    {
        QMutexLocker lock(&m_lock);
        m_downloadUrl = info.downloadUrl;
    }
    return readIntro(info.introUrls, version + QLatin1Char('_'));
}

bool _CheckUpdateThd::readIntro(const QStringList& urls, const QString& versionPart)
{
    QString language;
    {
        QMutexLocker lock(&m_lock);
        language = m_language;
    }
    // Version 2.1.0 gives the prefix Solvandrel_2.1.0_, and matchLanStr picks the address for the
    // stored language from it. Without a match the whole check counts as failed.
    const QString prefix = QStringLiteral("Solvandrel_") + versionPart;
    const QString address = Utils::matchLanStr(urls, prefix, language, QStringLiteral(".intro"));
    if (address.isEmpty())
        return false;
    const HttpFetchResult r = HttpFetch::get(address);
    QString text;
    if (!r.ok || !UpdateCheckRules::parseIntro(r.body, text))
        return false;
    QMutexLocker lock(&m_lock);
    m_introText = text;
    return true;
}

void _CheckUpdateThd::run()
{
    // Resolved once, in the worker so that the wait does not hold up the interface, and reused for
    // later checks.
    const QString address = UrlMgr::getAndWait(UrlId::AppInfo);
    while (!m_exit) {
        // Sleeps until startCheck or exit sets the flag, which stays set until the end of the
        // pass.
        m_wake.waitTrue(ULONG_MAX);
        if (m_exit)
            break;
        QString version;
        const HttpFetchResult r = HttpFetch::get(address);
        // An aborted request ends here without a signal, so closing the program is not reported as
        // a failed check.
        if (m_exit)
            break;
        if (!r.ok) {
            emit checkDone(false, true, QString());
        } else if (readData(r.body, version)) {
            emit checkDone(!downloadUrl().isEmpty(), false, version);
        } else {
            emit checkDone(false, true, version);
        }
        m_wake.set(false);
    }
}

// ---- offer dialog ----

QSize UpdateInfoDlg::introBoxSize(int fontLevel)
{
    return fontLevel == 0 ? QSize(480, 250) : QSize(640, 375);
}

UpdateInfoDlg::UpdateInfoDlg(QWidget* parent, const QString& intro, const QString& version)
    : TitleDlg(parent, 10, 10, Qt::WindowCloseButtonHint)
    , m_version(version)
{
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_iconLbl.setFixedSize(iconSize, iconSize);
    m_iconLbl.setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize));
    m_textLbl.setWordWrap(true);

    const int level = currentFontLevel();
    m_introLbl.setTextFormat(Qt::RichText);
    m_introLbl.setText(ServiceText::plainTextMarkup(intro, level));
    m_introLbl.setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_introLbl.setWordWrap(true);
    m_introLbl.setOpenExternalLinks(false);
    m_introLbl.setTextInteractionFlags(Qt::NoTextInteraction);

    m_scrollArea.setStyleSheet(
        QStringLiteral("padding:0 0 0 4;background-color:#F6F6F6;border:0px;border-radius:6px;"));
    m_scrollArea.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea.setFixedSize(introBoxSize(level));
    const QSize viewport = m_scrollArea.maximumViewportSize();
    // The fixed width makes the text wrap to the viewport, so vertical scrolling is enough, and
    // the minimum height lets a short text fill the box.
    m_introLbl.setFixedWidth(viewport.width());
    m_introLbl.setMinimumHeight(viewport.height());
    m_scrollArea.setWidget(&m_introLbl);

    auto* question = new QHBoxLayout;
    question->addWidget(&m_iconLbl);
    question->addSpacing(6);
    question->addWidget(&m_textLbl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(&m_noBtn);
    buttons->addWidget(&m_yesBtn);
    // An empty version means that skipping is not on offer, so the button is hidden instead of
    // being laid out.
    if (!m_version.isEmpty())
        buttons->addWidget(&m_skipBtn);
    else
        m_skipBtn.hide();
    QVBoxLayout* content = mainLayout();
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(20);
    content->addLayout(question);
    content->addLayout(buttons);
    content->addSpacing(2);
    content->addWidget(&m_scrollArea);

    connect(&m_yesBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_noBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_skipBtn, &QPushButton::clicked, this, &UpdateInfoDlg::onSkipVersion);
    translate();
}

void UpdateInfoDlg::translate()
{
    setWindowTitle(TextMgr::text(23));
    m_textLbl.setText(TextMgr::text(468));
    m_yesBtn.setText(TextMgr::text(264));
    m_noBtn.setText(TextMgr::text(265));
    m_skipBtn.setText(TextMgr::text(76));
}

void UpdateInfoDlg::onSkipVersion()
{
    // The next startCheck picks this value up as the skipped version. Rejecting then closes the
    // dialog without opening the download page.
    ConfigMgr::instance()->imaginaryVer = m_version;
    ConfigMgr::syncGeneral();
    reject();
}

// ---- controller ----

CheckUpdateDlg::CheckUpdateDlg(QWidget* parent)
    : TitleDlg(parent, 10, 10, Qt::WindowCloseButtonHint)
    , m_opener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    connect(&m_thd, &_CheckUpdateThd::checkDone, this, &CheckUpdateDlg::onCheckDone);
    closinggate::cutAtClose(&m_thd, this);
    ConfigMgr* cfg = ConfigMgr::instance();
    if (cfg->autoCheckUpdate) {
        // Kept for offer(), which passes the version on, and with it the skip button, for an
        // automatic check.
        m_automatic = true;
        m_thd.startCheck(cfg->language, true);
    }
}

CheckUpdateDlg::~CheckUpdateDlg()
{
    m_thd.exit(0);
    m_thd.wait();
}

void CheckUpdateDlg::exitThread(int ms)
{
    m_thd.exit(ms);
}

void CheckUpdateDlg::onCheckDone(bool updated, bool errored, QString version)
{
    if (updated)
        offer(version);
    // Emitted after offer() returns, so listeners hear of an update once the user has answered the
    // dialog.
    emit checkHandled(updated, errored, version);
}

void CheckUpdateDlg::offer(const QString& version)
{
    UpdateInfoDlg dlg(MainWndPtr::s_ptr, m_thd.introText(), m_automatic ? version : QString());
    // 1 is QDialog::Accepted; No, Skip and closing the window all end here.
    if (dlg.exec() != 1)
        return;
    const QString address = m_thd.downloadUrl();
    // Only web addresses from the answer reach the browser.
    if (UpdateCheckRules::isOpenableLink(address))
        m_opener(QUrl(address, QUrl::TolerantMode));
}
