#pragma once

#include <QString>
#include <curl/curl.h>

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

struct CurlOutcome {
    CURLcode code = CURLE_OK;
    QString message; // empty on success
};

// Runs a prepared easy handle to its end. libcurl bounds the connection set-up; responseTimeoutMs bounds the
// time without any data moving once the request is under way (the wait for a slow answer).
CurlOutcome CurlPerform(CURL* easy, int responseTimeoutMs);

} // namespace net
