#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <vector>

// Which address of the web service a caller asks for.
enum class UrlId : int {
    Base = 0,
    AdInfo = 1,
    AppInfo = 2,
    FirmwareInfo = 3,
    ProfileInfo = 4,
};

// One probe of a candidate base address: a GET of its "hello" within the
// probe time-out, on its own thread.
class SpeedTestThd : public QThread {
    Q_OBJECT
public:
    SpeedTestThd(QString base, int timeoutMs);

    // Ends the probe's wait; a stopped probe reports failure.
    void stop();

signals:
    // The candidate when the probe succeeded, an empty text otherwise.
    void testFinished(QString base);

protected:
    void run() override;

private:
    QString m_url;
    QString m_testUrl;
    int m_timeoutMs;
    std::atomic<bool> m_stopped{false};
};

// Resolver of the web service's base address: probes every candidate at the
// same time, keeps the first that answers, and derives the document
// addresses from it; "error" for every address when none answers. The choice
// is made once per process. Any thread may ask; the decision is taken on the
// probe thread that brings it, under a lock, so waiting callers are answered
// whatever became of the thread that asked first.
class UrlMgr : public QObject {
    Q_OBJECT
public:
    // Candidates and probe time-out from ServiceSettings.
    UrlMgr();
    UrlMgr(const QStringList& candidates, int probeTimeoutMs);
    ~UrlMgr() override;

    // The process-wide instance, made (and its probes started) by the first
    // caller of any thread.
    static UrlMgr* instance();
    // Blocks the calling thread in a local event loop until the choice is
    // made, then returns the address; returns at once afterwards.
    static QString getAndWait(UrlId id);
    // Stops the probes of the process-wide instance, if it was made, waiting
    // up to ms for each.
    static void exit(int ms);

    QString waitFor(UrlId id);
    QString url(UrlId id) const;
    void stopProbes(int ms);

signals:
    void urlSetted();

public slots:
    void onTestFinished(QString base);

private:
    void startTest();
    void decide(const QString& base);

    mutable QMutex m_lock;
    int m_failCount = 0;
    bool m_decided = false;
    std::vector<SpeedTestThd*> m_threads;
    std::array<QString, 5> m_urls;
};
