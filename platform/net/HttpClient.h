#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "platform/net/Curl.h"

namespace net {

struct HttpHeader {
    QString name;
    QString value;
};

struct HttpRequest {
    QString method = QStringLiteral("GET");
    QString url;
    // Sent in this order, exactly as given (no encoding); an empty value is sent as an empty header.
    QList<HttpHeader> headers;
    QByteArray body;
    // Set-up of the connection (name resolution, TCP, TLS).
    int connectTimeoutMs = kDefaultTimeoutMs;
    // Longest wait without any data moving once the request is under way.
    int responseTimeoutMs = kDefaultTimeoutMs;
    // Longest time for the whole request, so that a peer that trickles its answer cannot hold it for ever.
    int totalTimeoutMs = kDefaultTotalTimeoutMs;
    // Asked every 50 to 100 ms while the request runs; false abandons it (EHttpError,
    // CURLE_ABORTED_BY_CALLBACK).
    std::function<bool()> keepWaiting;
};

struct HttpResponse {
    int statusCode = 0;
    QByteArray content;
    QList<HttpHeader> headers; // of the final response, in arrival order

    // The first header of that name (letter case ignored), empty when absent.
    QString Header(const QString& name) const;
    // The content decoded by the charset of its Content-Type, UTF-8 when none is named.
    QString ContentText() const;
};

// A request that could not be made or completed; carries what had arrived by then.
class EHttpError : public ENetError {
public:
    EHttpError(QString message, int curlCode, HttpResponse partial)
        : ENetError(std::move(message), curlCode), fPartial(std::move(partial)) {}
    const HttpResponse& Partial() const { return fPartial; }

private:
    HttpResponse fPartial;
};

// Blocking HTTP(S) over libcurl. Redirects are not followed; every status comes back as a response, and only
// a transport failure (connection, name resolution, TLS, time-out, malformed URL) raises EHttpError.
class HttpClient {
public:
    HttpResponse Execute(const HttpRequest& request) const;
};

} // namespace net
