#pragma once

#include "TitleDlg.h"
#include "WaitEvent.h"

#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>

// The worker of the program's update check: asks the service's "appInfo"
// once it is woken, fetches the introduction of a newer version and reports
// through checkDone. Every request is bounded by the download time-out; a
// stop aborts the request that runs.
class _CheckUpdateThd : public QThread {
    Q_OBJECT
public:
    // Starts the thread at once; it resolves the service address and waits.
    _CheckUpdateThd();
    // Stops the thread and waits until it has ended.
    ~_CheckUpdateThd() override;

    // Wakes the worker for one check. skipAware: a version the user chose
    // to skip (the setting "imaginaryVer", read here on the caller's thread)
    // is not offered.
    void startCheck(const QString& language, bool skipAware);
    // Sets the stop flag, wakes the worker, aborts its request and waits at
    // most ms; true when the thread has ended.
    bool exit(int ms);

    bool readData(const QByteArray& body, QString& version);
    bool readIntro(const QStringList& urls, const QString& versionPart);
    static bool isNewVersion(const QString& a, const QString& b);

    // Valid after checkDone until the next check.
    QString downloadUrl() const;
    QString introText() const;

signals:
    void checkDone(bool updated, bool errored, QString version);

protected:
    void run() override;

private:
    mutable QMutex m_lock;
    QString m_downloadUrl;
    QString m_introText;
    QString m_language;
    bool m_skipAware = false;
    QString m_skippedVersion;
    WaitEvent m_wake{false};
    std::atomic<bool> m_exit{false};
};

// The offer of a newer version: the release introduction and the buttons
// "No", "Yes" and, when a version is given, "Skip This Version".
class UpdateInfoDlg : public TitleDlg {
    Q_OBJECT
public:
    UpdateInfoDlg(QWidget* parent, const QString& intro, const QString& version);

    void translate() override;

    QPushButton* yesButton() { return &m_yesBtn; }
    QPushButton* noButton() { return &m_noBtn; }
    QPushButton* skipButton() { return &m_skipBtn; }
    QScrollArea* introBox() { return &m_scrollArea; }
    QLabel* introLabel() { return &m_introLbl; }

    static QSize introBoxSize(int fontLevel);

public slots:
    void onSkipVersion();

private:
    QLabel m_iconLbl;
    QLabel m_textLbl;
    QPushButton m_yesBtn;
    QPushButton m_noBtn;
    QPushButton m_skipBtn;
    QScrollArea m_scrollArea;
    QLabel m_introLbl;
    QString m_version;
};

// The update check's controller, made by the main window at start-up: owns
// the worker, starts the one check when the setting "autoCheckUpdate" is on
// and offers a newer version. Never shown itself.
class CheckUpdateDlg : public TitleDlg {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit CheckUpdateDlg(QWidget* parent);
    ~CheckUpdateDlg() override;

    _CheckUpdateThd* worker() { return &m_thd; }
    // How a download address is opened (the desktop's browser by default).
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }

    // Stops the worker within ms (the main window passes 100 at shutdown).
    Q_INVOKABLE void exitThread(int ms);

signals:
    // A check's result has been handled (after the offer, when one was made).
    void checkHandled(bool updated, bool errored, QString version);

public slots:
    void onCheckDone(bool updated, bool errored, QString version);

private:
    void offer(const QString& version);

    _CheckUpdateThd m_thd;
    bool m_automatic = false;
    UrlOpener m_opener;
};
