#pragma once

#include <QByteArray>
#include <QString>

// The one way the program fetches a document from the web service: an HTTP
// GET without proxy, bounded by a time-out and a size limit, run in a local
// event loop of the calling thread. Only "http" and "https" addresses are
// fetched; anything else fails at once.
struct HttpFetchResult {
    bool ok = false;           // a complete answer without error
    int networkError = 0;      // QNetworkReply::NetworkError of a failed request
    bool timedOut = false;
    bool tooLarge = false;
    bool refusedAddress = false; // not an http or https address
    QByteArray body;
};

namespace HttpFetch {

// Limits default to ServiceSettings' download time-out and size limit.
HttpFetchResult get(const QString& address, int timeoutMs = -1, qint64 maxBytes = -1);

// True for an absolute http or https address with a host.
bool isFetchable(const QString& address);

} // namespace HttpFetch
