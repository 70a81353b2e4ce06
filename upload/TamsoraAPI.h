#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/net/HttpClient.h"

// A money number of the rewards platform: two decimals (ties away from zero, taken from the value rounded to
// 18 significant digits), trailing zeros dropped, always with a point: 150.0, 12.5, 0.05, -3.1, 0.0.
// A value that is not finite raises rtl::EConvertError.
QString TamsoraMoneyText(double value);
// The same text worked out digit by digit from the 18 significant digits, which TamsoraMoneyText does only
// for a value that ordinary arithmetic cannot round for sure; for tests.
QString TamsoraMoneyDigitsText(double value);
// The value that the money number of value reads as.
double TamsoraMoneyValue(double value);

// The text that the platform receives for a JSON value: compact, pure ASCII (characters below 32 and from
// 128 up escaped), floating-point numbers as money numbers, integers as plain digits.
QString TamsoraJSONText(const nlohmann::ordered_json& value);

// Client of the rewards platform's REST interface: one instance per batch, one call per instance.
class TTamsoraAPI {
public:
    TTamsoraAPI();
    virtual ~TTamsoraAPI();
    TTamsoraAPI(const TTamsoraAPI&) = delete;
    TTamsoraAPI& operator=(const TTamsoraAPI&) = delete;

    const QString& BaseURL() const { return FBaseURL; }
    void SetBaseURL(const QString& AValue);
    const QString& Username() const { return FUsername; }
    void SetUsername(const QString& AValue);
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& AValue);
    const QString& PlatformType() const { return FPlatformtype; }
    void SetPlatformType(const QString& AValue);

    const QString& LastResponse() const { return FLastResponse; }
    const QString& LastErrorMessage() const { return FLastErrorMessage; }
    const QString& APIErrorMessage() const { return FErrorMessage; }

    // For tests only: the service keeps the defaults of 60 s for the connection and the silence and 180 s
    // for the whole request.
    void SetTimeouts(int connectMs, int responseMs, int totalMs = net::kDefaultTotalTimeoutMs);
    // Asked while a request waits for its answer; false abandons the request.
    void SetWaitHook(std::function<bool()> AKeepWaiting);
    // True when the last call was abandoned through the wait hook, not refused or failed.
    bool Abandoned() const { return FAbandoned; }
    // The status of the last call's answer when the platform refused it (outside 200 to 299); 0 otherwise.
    int RefusedStatus() const { return FRefusedStatus; }

    void ConfigureRequest(const QString& AResource, const QString& AMethod);
    // Takes "errorMessage" out of a failed response; invalid JSON or no such member changes nothing,
    // valid JSON that is not an object raises rtl::Exception.
    void ExtractFailedResponse(const QString& AJson);

    // Each posts its body and answers true only for a status from 200 to 299; no error leaves them.
    bool TransactionBatch(const nlohmann::ordered_json& ABatchDetails);
    // The same batch, its text already written by TamsoraJSONText; sent as it is.
    bool TransactionBatchText(const QString& ABatchText);
    bool DailyTotals(const QString& ADailyTotals); // a finished JSON text, sent unchanged
    bool TransactionControlBatch(const nlohmann::ordered_json& AControlDetails);
    bool Product(const nlohmann::ordered_json& AProduct);
    bool RedeemTransaction(const nlohmann::ordered_json& ARedeemDetails);
    bool LoadFunds(const nlohmann::ordered_json& AFundDetails);

private:
    bool Post(const QString& AResource, const std::function<QByteArray()>& ABody);
    void SetHeader(const QString& AName, const QString& AValue);
    QString RequestURL() const;

    net::HttpClient RestClient;
    net::HttpRequest RestRequest;
    net::HttpResponse RestResponse;
    QString FResource;
    QString FBaseURL;
    QString FUsername;
    QString FPassword;
    QString FPlatformtype;
    QString FLastResponse;
    QString FLastErrorMessage;
    QString FErrorMessage;
    bool FAbandoned = false;
    int FRefusedStatus = 0;
};
