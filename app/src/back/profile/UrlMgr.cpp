/*
 * Chooses a service address by letting one probe thread per candidate race, and hands the outcome
 * to waiting callers. Each probe reports through testFinished; the first success or the last
 * failure makes onTestFinished call decide, which fills the addresses and emits urlSetted. Callers
 * in waitFor sit in an event loop until that signal. m_lock guards the addresses, the failure
 * count and the decided flag, and an empty address means that nothing is decided yet.
 */
#include "UrlMgr.h"

#include "HttpFetch.h"
#include "ServiceSettings.h"
#include "Singleton.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Must not be empty: waitFor takes an empty address as undecided and would go on waiting.
const QString kError = QStringLiteral("error");

// Guards the making of the instance. The pointer below lets exit see whether there is one without
// making it.
QMutex g_instanceLock;
std::atomic<UrlMgr*> g_instance{nullptr};

} // namespace

SpeedTestThd::SpeedTestThd(QString base, int timeoutMs)
    : m_url(base)
    , m_testUrl(base + QStringLiteral("hello"))
    , m_timeoutMs(timeoutMs)
{
}

// The flag comes first, so run sees it at its next check; the exit call then ends an event loop
// already running in the thread.
void SpeedTestThd::stop()
{
    m_stopped = true;
    QThread::exit(0);
}

void SpeedTestThd::run()
{
    bool ok = false;
    if (HttpFetch::isFetchable(m_testUrl) && !m_stopped) {
        // Created inside run, so that manager, loop and timer belong to the probe's thread.
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(m_testUrl))));
        timer.start(m_timeoutMs);
        if (!m_stopped && !reply->isFinished())
            loop.exec();
        // Timed out or told to stop: the request is dropped and the probe
        // fails; only a finished answer without error counts.
        if (!reply->isFinished()) {
            // Aborting makes the reply finish, and that signal has no waiting loop to end any
            // more.
            disconnect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
            reply->abort();
        } else {
            ok = reply->error() == QNetworkReply::NoError;
        }
        timer.stop();
    }
    emit testFinished(ok && !m_stopped ? m_url : QString());
}

UrlMgr::UrlMgr()
    : UrlMgr(ServiceSettings::candidates(), ServiceSettings::probeTimeoutMs())
{
}

UrlMgr::UrlMgr(const QStringList& candidates, int probeTimeoutMs)
{
    for (const QString& base : candidates)
        m_threads.push_back(new SpeedTestThd(base, probeTimeoutMs));
    // Without candidates no probe would ever report, so the failure is decided here and callers do
    // not block.
    if (m_threads.empty())
        decide(QString());
    else
        startTest();
}

UrlMgr::~UrlMgr()
{
    for (SpeedTestThd* t : m_threads) {
        // Cut off first, so that a late result cannot call into the object being destroyed. A
        // QThread must have ended before it is deleted, hence the wait.
        disconnect(t, nullptr, this, nullptr);
        t->stop();
        t->wait();
        delete t;
    }
}

UrlMgr* UrlMgr::instance()
{
    if (UrlMgr* mgr = g_instance.load())
        return mgr;
    QMutexLocker lock(&g_instanceLock);
    // Tested again under the lock, because another thread may have set the pointer since the first
    // test.
    if (!g_instance.load())
        g_instance = Singleton<UrlMgr>::instance();
    return g_instance.load();
}

QString UrlMgr::getAndWait(UrlId id) { return instance()->waitFor(id); }

void UrlMgr::exit(int ms)
{
    if (UrlMgr* mgr = g_instance.load())
        mgr->stopProbes(ms);
}

void UrlMgr::startTest()
{
    // The decision runs on the probe thread that brings the result.
    for (SpeedTestThd* t : m_threads) {
        connect(t, &SpeedTestThd::testFinished, this, &UrlMgr::onTestFinished, Qt::DirectConnection);
        t->start();
    }
}

QString UrlMgr::url(UrlId id) const
{
    QMutexLocker lock(&m_lock);
    return m_urls[std::size_t(id)];
}

QString UrlMgr::waitFor(UrlId id)
{
    QString address = url(id);
    if (!address.isEmpty())
        return address;
    QEventLoop loop;
    // The signal comes from a probe thread, so quit is queued to the caller's own thread. If it is
    // queued before exec starts, it still ends the loop.
    connect(this, &UrlMgr::urlSetted, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Asked again after connecting, so a decision made in between is not missed.
    address = url(id);
    if (address.isEmpty()) {
        loop.exec();
        address = url(id);
    }
    return address;
}

// The limit holds for each probe: three running probes with ms at 100 can take up to 300 ms.
void UrlMgr::stopProbes(int ms)
{
    for (SpeedTestThd* t : m_threads) {
        if (!t->isRunning())
            continue;
        t->stop();
        t->wait(ulong(ms));
    }
}

void UrlMgr::onTestFinished(QString base)
{
    QMutexLocker lock(&m_lock);
    if (m_decided)
        return;
    if (base.isEmpty()) {
        // With three candidates the first two failures return here; the third goes on and decides
        // with an empty base.
        if (++m_failCount < int(m_threads.size()))
            return;
    } else {
        // The other probes' results are never delivered.
        for (SpeedTestThd* t : m_threads) {
            disconnect(t, &SpeedTestThd::testFinished, this, &UrlMgr::onTestFinished);
            t->stop();
        }
    }
    m_decided = true;
    // decide takes the same mutex, which is not recursive. m_decided is already set, so another
    // result cannot slip in between.
    lock.unlock();
    decide(base);
}

void UrlMgr::decide(const QString& base)
{
    {
        QMutexLocker lock(&m_lock);
        if (base.isEmpty()) {
            m_urls.fill(kError);
        } else {
            m_urls[std::size_t(UrlId::Base)] = base;
            m_urls[std::size_t(UrlId::AdInfo)] = base + QStringLiteral("adInfo");
            m_urls[std::size_t(UrlId::FirmwareInfo)] = base + QStringLiteral("firmwareInfo");
            m_urls[std::size_t(UrlId::AppInfo)] = base + QStringLiteral("appInfo");
            m_urls[std::size_t(UrlId::ProfileInfo)] = base + QStringLiteral("profileInfo");
        }
        m_decided = true;
    }
    // Emitted after the lock is released, so a directly connected receiver may call url.
    emit urlSetted();
}
