#pragma once

#include <QString>
#include <curl/curl.h>
#include <functional>

#include "platform/rtl/Exceptions.h"

namespace net {

// A transfer that could not be made or completed; the message is libcurl's.
class ENetError : public rtl::Exception {
public:
    ENetError(QString message, int curlCode) : rtl::Exception(std::move(message)), fCurlCode(curlCode) {}
    int CurlCode() const { return fCurlCode; }

private:
    int fCurlCode;
};

// libcurl's process-wide set-up, done once on first use.
void CurlGlobalInit();

struct CurlDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Time-outs below 1 ms fall back to this, so that no transfer can wait forever.
inline constexpr int kDefaultTimeoutMs = 60000;
// Longest time a whole transfer may take, however slowly data keeps arriving.
inline constexpr int kDefaultTotalTimeoutMs = 180000;

struct CurlOutcome {
    CURLcode code = CURLE_OK;
    QString message; // empty on success
};

struct CurlWait {
    // Longest time without any data moving once the request is under way (the wait for a slow answer).
    int responseTimeoutMs = kDefaultTimeoutMs;
    // Longest time for the whole transfer; 0 leaves it unbounded but for the other limits.
    int totalTimeoutMs = 0;
    // Called every 50 to 100 ms while the transfer runs; false abandons it (CURLE_ABORTED_BY_CALLBACK).
    std::function<bool()> keepWaiting;
};

// Runs a prepared easy handle to its end. libcurl bounds the connection set-up; the rest as CurlWait says.
CurlOutcome CurlPerform(CURL* easy, const CurlWait& wait);
inline CurlOutcome CurlPerform(CURL* easy, int responseTimeoutMs) {
    CurlWait wait;
    wait.responseTimeoutMs = responseTimeoutMs;
    return CurlPerform(easy, wait);
}

} // namespace net
