/*
 * Fetches one address and blocks the caller in a local event loop until the reply ends or a time
 * or size limit aborts it. The handlers collect the body and set flags, which the code after the
 * loop turns into one result. Other events of the calling thread can run meanwhile.
 */
#include "HttpFetch.h"

#include "ServiceSettings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace HttpFetch {

bool isFetchable(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

HttpFetchResult get(const QString& address, int timeoutMs, qint64 maxBytes)
{
    HttpFetchResult result;
    if (!isFetchable(address)) {
        result.refusedAddress = true;
        result.networkError = QNetworkReply::ProtocolUnknownError;
        return result;
    }
    // Negative means the configured default; zero is taken literally, so a maxBytes of 0 rejects a
    // body of one byte.
    if (timeoutMs < 0)
        timeoutMs = ServiceSettings::downloadTimeoutMs();
    if (maxBytes < 0)
        maxBytes = ServiceSettings::downloadMaxBytes();

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Declared after the manager and so destroyed before it; the manager would otherwise delete
    // its child reply first.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // Set before abort(), which emits finished and makes the loop quit.
        result.timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        result.body += reply->readAll();
        // Checked as data arrives: with a limit of 100, pieces of 60 and 50 stop the transfer at
        // 110.
        if (result.body.size() > maxBytes) {
            result.tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // If the reply has already finished, its signal is past and would not end the loop.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    if (!reply->isFinished()) // the thread was told to stop
        reply->abort();

    if (!result.timedOut && !result.tooLarge)
        result.body += reply->readAll();
    // Covers bytes picked up by the last read; a body of exactly maxBytes passes.
    if (result.body.size() > maxBytes)
        result.tooLarge = true;
    result.networkError = reply->error();
    // abort() leaves a cancelled error, replaced here so that callers can recognise a time-out.
    if (result.timedOut)
        result.networkError = QNetworkReply::TimeoutError;
    // Redirects are not followed: only a 2xx answer counts.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && !result.timedOut
        && !result.tooLarge;
    // A 301 arrives without a network error; this gives it one, so a failed result does not report
    // NoError.
    if (!result.ok && result.networkError == QNetworkReply::NoError)
        result.networkError = QNetworkReply::UnknownContentError;
    if (!result.ok)
        result.body.clear();
    return result;
}

} // namespace HttpFetch
