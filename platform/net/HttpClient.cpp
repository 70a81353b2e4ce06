/*
 * Runs one blocking HTTP request on a new libcurl easy handle and collects the answer into an
 * HttpResponse. Execute checks the caller's headers and builds them into a curl_slist. It then
 * chooses how libcurl sends the method and body, and hands the handle to CurlPerform with the
 * request's time-outs. While the transfer runs, WriteHeader and WriteBody fill that same response
 * object through libcurl's callbacks. The status code is read afterwards, and a transport failure
 * throws EHttpError carrying whatever had arrived. Header and ContentText only read a finished
 * response.
 */
#include "platform/net/HttpClient.h"

#include <QStringDecoder>
#include <memory>

namespace net {

QString HttpResponse::Header(const QString& name) const {
    for (const HttpHeader& h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) {
            return h.value;
        }
    }
    return {};
}

QString HttpResponse::ContentText() const {
    const QString type = Header(QStringLiteral("Content-Type"));
    // For "text/html; charset=\"ISO-8859-1\"" the second part matches, its quotes come off and the
    // body is decoded as Latin-1. A charset that QStringDecoder does not know falls through to the
    // next part and, in the end, to UTF-8.
    for (const QString& part : type.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            // Skips the eight characters of "charset=".
            QString charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith(QLatin1Char('"')) &&
                charset.endsWith(QLatin1Char('"'))) {
                charset = charset.mid(1, charset.size() - 2);
            }
            QStringDecoder decoder(charset.toLatin1().constData());
            if (decoder.isValid()) {
                return decoder.decode(content);
            }
        }
    }
    return QString::fromUtf8(content);
}

namespace {

// libcurl treats a return value smaller than the bytes it passed as an error and aborts the
// transfer, so the full size is always reported.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    static_cast<HttpResponse*>(user)->content.append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<HttpResponse*>(user);
    // trimmed() removes the CRLF. The blank line that ends the headers has no colon, so it is
    // ignored.
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after an interim 1xx answer): only the final response's headers count.
        response->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        response->headers.append({QString::fromLatin1(line.left(colon).trimmed()),
                                  QString::fromUtf8(line.mid(colon + 1).trimmed())});
    }
    return size * count;
}

// A name must be visible ASCII with no colon, because a space, control character or ":" would let
// the name carry a value of its own. A value only has to be free of CR, LF and NUL.
bool ValidHeader(const HttpHeader& h) {
    if (h.name.isEmpty()) {
        return false;
    }
    for (QChar c : h.name) {
        if (c.unicode() <= 32 || c.unicode() >= 127 || c == QLatin1Char(':')) {
            return false;
        }
    }
    // A line break would start a header of its own.
    for (QChar c : h.value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.isNull()) {
            return false;
        }
    }
    return true;
}

bool HasHeader(const QList<HttpHeader>& headers, const char* name) {
    for (const HttpHeader& h : headers) {
        if (h.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// curl_slist_append returns the head of the list, which is the old pointer once the list is
// non-empty. The old pointer is released before reset so that reset does not free the list it is
// about to hold.
void Append(std::unique_ptr<curl_slist, CurlDeleter>& list, const QByteArray& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (grown == nullptr) {
        throw EHttpError(QStringLiteral("Out of memory"), CURLE_OUT_OF_MEMORY, {});
    }
    list.release();
    list.reset(grown);
}

} // namespace

HttpResponse HttpClient::Execute(const HttpRequest& request) const {
    CurlGlobalInit();
    // The unique_ptr frees the handle on every way out, the throws below included.
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy) {
        throw EHttpError(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)), CURLE_FAILED_INIT, {});
    }
    CURL* h = easy.get();
    HttpResponse response;

    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Only web protocols: a URL from a settings file must not reach files or other services.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // A 3xx comes back as an ordinary response, with its Location header left for the caller.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // A connect time-out of 0 or less falls back to kDefaultTimeoutMs.
    curl_easy_setopt(
        h, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(request.connectTimeoutMs > 0 ? request.connectTimeoutMs : kDefaultTimeoutMs));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    // Both callbacks write into this local response while CurlPerform runs; it is returned, or
    // thrown as the partial response, afterwards.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    for (const HttpHeader& header : request.headers) {
        if (!ValidHeader(header)) {
            // The value stays out of the message: it may be a secret.
            throw EHttpError(QStringLiteral("Invalid HTTP header: %1").arg(header.name),
                             CURLE_BAD_FUNCTION_ARGUMENT, {});
        }
        // "Name;" is libcurl's form for a header with an empty value ("Name:" would remove it).
        Append(headers, header.value.isEmpty() ? header.name.toUtf8() + ';'
                                               : header.name.toUtf8() + ": " + header.value.toUtf8());
    }
    // Nothing beyond what the caller gave: no guessed content type, no 100-continue round trip.
    if (!HasHeader(request.headers, "Content-Type")) {
        // A header given with no value removes the one libcurl would add itself, such as the form
        // content type it adds for POSTFIELDS.
        Append(headers, "Content-Type:");
    }
    if (!HasHeader(request.headers, "Expect")) {
        // Without this, libcurl may send "Expect: 100-continue" for a large body and wait for the
        // server's interim answer.
        Append(headers, "Expect:");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    // Upper-casing makes "post" and "POST" the same method.
    const QByteArray method = request.method.toUpper().toLatin1();
    // A GET that has a body falls to the last branch, so the body is sent under a custom GET.
    if (method == "GET" && request.body.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // A DELETE with no body sends none, while a PUT with no body still sends an explicit empty
        // body of size 0.
        if (!request.body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH") {
            // The size is set explicitly, so a body with NUL bytes goes out in full rather than up
            // to the first NUL. POSTFIELDS is used without a copy, and request stays alive for the
            // whole call.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
        }
        // POSTFIELDS on its own makes the request a POST; every other method is named with
        // CUSTOMREQUEST while the body stays attached.
        if (method != "POST") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
        }
    }

    CurlWait wait;
    wait.responseTimeoutMs = request.responseTimeoutMs;
    // A total of 0 or less becomes kDefaultTotalTimeoutMs, so here no request runs without a total
    // bound, although CurlWait itself reads 0 as unbounded.
    wait.totalTimeoutMs = request.totalTimeoutMs > 0 ? request.totalTimeoutMs : kDefaultTotalTimeoutMs;
    wait.keepWaiting = request.keepWaiting;
    const CurlOutcome outcome = CurlPerform(h, wait);
    // The status is read even after a failure, so the partial response carries it if a status line
    // arrived; otherwise it is 0.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<int>(status);
    if (outcome.code != CURLE_OK) {
        throw EHttpError(outcome.message, outcome.code, std::move(response));
    }
    return response;
}

} // namespace net
