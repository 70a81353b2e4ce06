#include "upload/TamsoraAPI.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/JsonWriter.h"

namespace {

// Adds one unit in the last place of a string of decimal digits; answers false when it overflows.
bool IncrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return true;
        }
        *it = '0';
    }
    return false;
}

} // namespace

QString TamsoraMoneyText(double value) {
    if (!std::isfinite(value)) {
        throw rtl::EConvertError(QStringLiteral("Invalid floating point value for a money number"));
    }
    // 18 significant digits, as the platform's extended-precision formatting sees the value.
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
    const std::string sci(buf, res.ptr);
    const auto e = sci.find('e');
    std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
    const int exponent = std::stoi(sci.substr(e + 1));

    // Split into whole and fraction digits at the decimal point.
    std::string whole, fraction;
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= count) {
        whole = digits + std::string(static_cast<size_t>(point - count), '0');
    } else {
        whole = digits.substr(0, static_cast<size_t>(point));
        fraction = digits.substr(static_cast<size_t>(point));
    }
    fraction.resize(std::max<size_t>(fraction.size(), 3), '0');

    // Two decimals, ties away from zero.
    std::string kept = whole + fraction.substr(0, 2);
    if (fraction[2] >= '5' && !IncrementDigits(kept)) {
        kept.insert(kept.begin(), '1');
    }
    whole = kept.substr(0, kept.size() - 2);
    fraction = kept.substr(kept.size() - 2);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    if (whole == "0" && fraction.empty()) {
        return QStringLiteral("0.0"); // never -0.0
    }
    std::string text = (value < 0 ? "-" : "") + whole + "." + (fraction.empty() ? "0" : fraction);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString TamsoraJSONText(const nlohmann::ordered_json& value) {
    rtl::JsonWriterOptions options;
    options.escapeControlChars = true;
    options.escapeNonAscii = true;
    options.floatWriter = TamsoraMoneyText;
    return rtl::JsonText(value, options);
}

TTamsoraAPI::TTamsoraAPI() {
    RestRequest.method = QStringLiteral("POST");
    SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
}

TTamsoraAPI::~TTamsoraAPI() = default;

void TTamsoraAPI::SetBaseURL(const QString& AValue) {
    FBaseURL = AValue;
}

void TTamsoraAPI::SetUsername(const QString& AValue) {
    FUsername = AValue;
    SetHeader(QStringLiteral("X-USERNAME"), AValue);
}

void TTamsoraAPI::SetPassword(const QString& AValue) {
    FPassword = AValue;
    SetHeader(QStringLiteral("X-PASSWORD"), AValue);
}

void TTamsoraAPI::SetPlatformType(const QString& AValue) {
    FPlatformtype = AValue;
    SetHeader(QStringLiteral("X-PLATFORM-TYPE"), AValue);
}

void TTamsoraAPI::SetTimeouts(int connectMs, int responseMs, int totalMs) {
    RestRequest.connectTimeoutMs = connectMs;
    RestRequest.responseTimeoutMs = responseMs;
    RestRequest.totalTimeoutMs = totalMs;
}

void TTamsoraAPI::SetWaitHook(std::function<bool()> AKeepWaiting) {
    RestRequest.keepWaiting = std::move(AKeepWaiting);
}

// A header set again replaces its earlier value: one of each goes out.
void TTamsoraAPI::SetHeader(const QString& AName, const QString& AValue) {
    for (net::HttpHeader& h : RestRequest.headers) {
        if (h.name.compare(AName, Qt::CaseInsensitive) == 0) {
            h.value = AValue;
            return;
        }
    }
    RestRequest.headers.append({AName, AValue});
}

void TTamsoraAPI::ConfigureRequest(const QString& AResource, const QString& AMethod) {
    FResource = AResource;
    RestRequest.method = AMethod;
}

QString TTamsoraAPI::RequestURL() const {
    if (FBaseURL.endsWith(QLatin1Char('/'))) {
        return FBaseURL + FResource;
    }
    return FBaseURL + QLatin1Char('/') + FResource;
}

void TTamsoraAPI::ExtractFailedResponse(const QString& AJson) {
    const auto json = nlohmann::json::parse(AJson.toStdString(), nullptr, false);
    if (json.is_discarded()) {
        return;
    }
    if (!json.is_object()) {
        throw rtl::Exception(QStringLiteral("Invalid class typecast"));
    }
    const auto member = json.find("errorMessage");
    if (member == json.end()) {
        return;
    }
    const std::string text = member->is_string()
                                 ? member->get<std::string>()
                                 : member->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    FErrorMessage = QString::fromStdString(text);
}

bool TTamsoraAPI::Post(const QString& AResource, const std::function<QByteArray()>& ABody) {
    FLastResponse.clear();
    FLastErrorMessage.clear();
    FAbandoned = false;
    RestResponse = {};
    try {
        ConfigureRequest(AResource, QStringLiteral("POST"));
        RestRequest.url = RequestURL();
        // Each call sends its own body only.
        RestRequest.body = ABody();
        RestResponse = RestClient.Execute(RestRequest);
        const int status = RestResponse.statusCode;
        if (status >= 200 && status <= 299) {
            FLastResponse = RestResponse.ContentText();
            return true;
        }
        FLastErrorMessage =
            QStringLiteral("Request failed: %1 %2").arg(QString::number(status), RestResponse.ContentText());
        return false;
    } catch (const net::EHttpError& e) {
        RestResponse = e.Partial();
        FLastErrorMessage = e.Message();
        FAbandoned = e.CurlCode() == CURLE_ABORTED_BY_CALLBACK;
    } catch (const std::exception& e) {
        FLastErrorMessage = rtl::ErrorMessage(e);
    }
    FLastResponse = RestResponse.ContentText();
    return false;
}

namespace {

std::function<QByteArray()> JsonBody(const nlohmann::ordered_json& json) {
    return [&json] { return TamsoraJSONText(json).toLatin1(); };
}

} // namespace

bool TTamsoraAPI::TransactionBatch(const nlohmann::ordered_json& ABatchDetails) {
    return Post(QStringLiteral("transaction/transaction-batch"), JsonBody(ABatchDetails));
}

bool TTamsoraAPI::DailyTotals(const QString& ADailyTotals) {
    return Post(QStringLiteral("transaction/daily-totals"),
                [&ADailyTotals] { return ADailyTotals.toUtf8(); });
}

bool TTamsoraAPI::TransactionControlBatch(const nlohmann::ordered_json& AControlDetails) {
    return Post(QStringLiteral("transaction/transaction-control-batch"), JsonBody(AControlDetails));
}

bool TTamsoraAPI::Product(const nlohmann::ordered_json& AProduct) {
    return Post(QStringLiteral("transaction/product"), JsonBody(AProduct));
}

bool TTamsoraAPI::RedeemTransaction(const nlohmann::ordered_json& ARedeemDetails) {
    return Post(QStringLiteral("transaction/redeem"), JsonBody(ARedeemDetails));
}

bool TTamsoraAPI::LoadFunds(const nlohmann::ordered_json& AFundDetails) {
    return Post(QStringLiteral("transaction/load-funds"), JsonBody(AFundDetails));
}
