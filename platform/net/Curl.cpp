#include "platform/net/Curl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace net {

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
            std::atexit(curl_global_cleanup);
        }
    });
}

namespace {

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct Progress {
    curl_off_t up = -1;
    curl_off_t down = -1;
    long headerBytes = -1;

    // True when anything moved since the last look.
    bool Update(CURL* easy) {
        curl_off_t u = 0, d = 0;
        long h = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &u);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &d);
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &h);
        const bool moved = u != up || d != down || h != headerBytes;
        up = u;
        down = d;
        headerBytes = h;
        return moved;
    }
};

// One multi handle for each thread, kept for its life: a handle made for every transfer costs a socket
// pair, signal set-up and their clean-up each time. It holds no connection between transfers (see
// CurlPerform).
CURLM* ThreadMulti() {
    thread_local std::unique_ptr<CURLM, MultiDeleter> multi;
    if (!multi) {
        multi.reset(curl_multi_init());
    }
    return multi.get();
}

bool RequestUnderWay(CURL* easy) {
    curl_off_t pretransfer = 0;
    long requestBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    return pretransfer > 0 || requestBytes > 0;
}

} // namespace

CurlOutcome CurlPerform(CURL* easy, const CurlWait& wait) {
    using Clock = std::chrono::steady_clock;
    const int responseTimeoutMs = wait.responseTimeoutMs > 0 ? wait.responseTimeoutMs : kDefaultTimeoutMs;
    const int totalTimeoutMs = wait.totalTimeoutMs;
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    // Every transfer on a connection of its own, closed after it, though the multi handle outlives it.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // Nor the host's addresses: each transfer looks its host up anew, as with a multi handle of its own.
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // libcurl sends with MSG_NOSIGNAL here, so it need not set SIGPIPE aside around every call.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);

    CurlOutcome outcome;
    CURLM* const multi = ThreadMulti();
    if (multi == nullptr || curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        return {CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))};
    }

    // The multi interface lets us measure the response time-out in milliseconds rather than whole seconds.
    Progress progress;
    bool underWay = false;
    int timedOutAfterMs = 0;
    bool abandoned = false;
    const auto started = Clock::now();
    auto lastActivity = started;
    auto lastAsked = started;
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    while (mc == CURLM_OK && running > 0) {
        const auto now = Clock::now();
        if (progress.Update(easy)) {
            lastActivity = now;
        }
        if (!underWay && RequestUnderWay(easy)) {
            underWay = true;
            lastActivity = now;
        }
        long long waitMs = 100;
        if (underWay) {
            const auto idleMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity).count();
            if (idleMs >= responseTimeoutMs) {
                timedOutAfterMs = responseTimeoutMs;
                break;
            }
            waitMs = std::min<long long>(waitMs, responseTimeoutMs - idleMs);
        }
        if (totalTimeoutMs > 0) {
            const auto totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
            if (totalMs >= totalTimeoutMs) {
                timedOutAfterMs = totalTimeoutMs;
                break;
            }
            waitMs = std::min<long long>(waitMs, totalTimeoutMs - totalMs);
        }
        // Not on every burst of data: a fast transfer should not pay for the caller's hook each time.
        if (wait.keepWaiting && now - lastAsked >= std::chrono::milliseconds(50)) {
            lastAsked = now;
            if (!wait.keepWaiting()) {
                abandoned = true;
                break;
            }
        }
        mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 1)), nullptr);
        if (mc == CURLM_OK) {
            mc = curl_multi_perform(multi, &running);
        }
    }

    if (timedOutAfterMs > 0) {
        outcome.code = CURLE_OPERATION_TIMEDOUT;
        outcome.message = QStringLiteral("Operation timed out after %1 milliseconds with %2 bytes received")
                              .arg(timedOutAfterMs)
                              .arg(static_cast<qint64>(std::max<curl_off_t>(progress.down, 0)));
    } else if (abandoned) {
        outcome.code = CURLE_ABORTED_BY_CALLBACK;
        outcome.message = QStringLiteral("Request abandoned before its answer arrived");
    } else if (mc != CURLM_OK) {
        outcome.code = CURLE_FAILED_INIT;
        outcome.message = QString::fromUtf8(curl_multi_strerror(mc));
    } else {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                outcome.code = msg->data.result;
            }
        }
        if (outcome.code != CURLE_OK) {
            outcome.message = errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer).trimmed()
                                                     : QString::fromUtf8(curl_easy_strerror(outcome.code));
        }
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    return outcome;
}

} // namespace net
