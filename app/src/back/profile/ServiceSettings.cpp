/*
 * Holds the web service's addresses and limits in one process-wide record guarded by a mutex, so
 * one thread can change a value while another reads it. Accessors lock, then copy a value in or
 * out, and no reference to the record leaves this unit. Host names pass through baseAddresses on
 * their way to becoming candidates, whether they come from the build setting or from setHosts.
 */
#include "ServiceSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct Values {
    QStringList candidates = ServiceSettings::baseAddresses(
        QString::fromUtf8(BV_SERVICE_HOSTS).split(QLatin1Char(';'), Qt::SkipEmptyParts));
    int probeTimeoutMs = BV_SERVICE_PROBE_TIMEOUT_MS;
    int downloadTimeoutMs = BV_SERVICE_DOWNLOAD_TIMEOUT_MS;
    qint64 downloadMaxBytes = BV_SERVICE_DOWNLOAD_MAX_BYTES;
};

QMutex g_lock;

Values& values()
{
    // Built on the first call, which the accessors make with g_lock held. The initializer runs
    // baseAddresses, which must therefore stay free of locking: QMutex is not recursive.
    static Values v;
    return v;
}

} // namespace

namespace ServiceSettings {

QString servicePath() { return QStringLiteral("/3dapp/public/Solvandrel/"); }

QStringList baseAddresses(const QStringList& hosts)
{
    QStringList bases;
    for (QString host : hosts) {
        host = host.trimmed();
        while (host.endsWith(QLatin1Char('/')))
            host.chop(1);
        if (!host.isEmpty())
            bases << host + servicePath();
    }
    return bases;
}

void setHosts(const QStringList& hosts) { setCandidates(baseAddresses(hosts)); }

QStringList candidates()
{
    QMutexLocker lock(&g_lock);
    return values().candidates;
}

void setCandidates(const QStringList& bases)
{
    QMutexLocker lock(&g_lock);
    values().candidates = bases;
}

int probeTimeoutMs()
{
    QMutexLocker lock(&g_lock);
    return values().probeTimeoutMs;
}

void setProbeTimeoutMs(int ms)
{
    QMutexLocker lock(&g_lock);
    values().probeTimeoutMs = ms;
}

int downloadTimeoutMs()
{
    QMutexLocker lock(&g_lock);
    return values().downloadTimeoutMs;
}

void setDownloadTimeoutMs(int ms)
{
    QMutexLocker lock(&g_lock);
    values().downloadTimeoutMs = ms;
}

qint64 downloadMaxBytes()
{
    QMutexLocker lock(&g_lock);
    return values().downloadMaxBytes;
}

void setDownloadMaxBytes(qint64 bytes)
{
    QMutexLocker lock(&g_lock);
    values().downloadMaxBytes = bytes;
}

} // namespace ServiceSettings
