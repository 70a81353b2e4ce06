#include "upload/TamsoraAPI.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/JsonWriter.h"

namespace {

// The money number of value, written into text digit by digit; answers its length.
int MoneyDigits(double value, char (&text)[344]) {
    if (!std::isfinite(value)) {
        throw rtl::EConvertError(QStringLiteral("Invalid floating point value for a money number"));
    }
    // 18 significant digits, as the platform's extended-precision formatting sees the value.
    char sci[32];
    const auto res =
        std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, 17);
    constexpr int kDigits = 18;
    char digits[kDigits];
    digits[0] = sci[0];
    std::memcpy(digits + 1, sci + 2, kDigits - 1);
    int exponent = 0;
    const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(res.ptr - sci)));
    std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exponent);

    // The k-th digit after the decimal point, and the whole part, of the digits placed at the point.
    const int point = exponent + 1;
    const auto fractionDigit = [&](int k) {
        const int i = point + k;
        return i >= 0 && i < kDigits ? digits[i] : '0';
    };
    // Whole digits, then two decimals; the third decides, ties away from zero.
    char kept[340];
    int n = 0;
    if (point <= 0) {
        kept[n++] = '0';
    } else {
        for (int i = 0; i < point; ++i) {
            kept[n++] = i < kDigits ? digits[i] : '0';
        }
    }
    kept[n++] = fractionDigit(0);
    kept[n++] = fractionDigit(1);
    int first = 1; // kept[0] is free for a carry
    std::memmove(kept + 1, kept, static_cast<size_t>(n));
    ++n;
    if (fractionDigit(2) >= '5') {
        int i = n - 1;
        while (i >= first && kept[i] == '9') {
            kept[i--] = '0';
        }
        if (i >= first) {
            ++kept[i];
        } else {
            kept[--first] = '1';
        }
    }
    // Leading zeros of the whole part go (one stays), trailing zeros of the decimals too.
    int wholeEnd = n - 2;
    while (first < wholeEnd - 1 && kept[first] == '0') {
        ++first;
    }
    int fractionEnd = n;
    while (fractionEnd > wholeEnd && kept[fractionEnd - 1] == '0') {
        --fractionEnd;
    }
    if (wholeEnd - first == 1 && kept[first] == '0' && fractionEnd == wholeEnd) {
        std::memcpy(text, "0.0", 3); // never -0.0
        return 3;
    }
    int t = 0;
    if (value < 0) {
        text[t++] = '-';
    }
    std::memcpy(text + t, kept + first, static_cast<size_t>(wholeEnd - first));
    t += wholeEnd - first;
    text[t++] = '.';
    if (fractionEnd == wholeEnd) {
        text[t++] = '0';
    } else {
        std::memcpy(text + t, kept + wholeEnd, static_cast<size_t>(fractionEnd - wholeEnd));
        t += fractionEnd - wholeEnd;
    }
    return t;
}

// The whole cents of an ordinary amount's money number, from the value times 100 taken exactly; -1 when
// the value is too large, or too near a half cent, for that to be sure of rounding as the 18 digits do.
int64_t MoneyCents(double value) {
    const double v = std::fabs(value);
    if (!(v < 1e9)) {
        return -1; // NaN too
    }
    // v * 100 is p + e exactly; p - whole is exact, so r is the fraction of a cent to 1e-16. The 18
    // digits move v by at most 5e-18 of it: below 1e9 that is well inside the margin.
    const double p = v * 100;
    const double e = std::fma(v, 100.0, -p);
    const double whole = std::floor(p);
    const double r = (p - whole) + e;
    if (std::fabs(r - 0.5) < 1e-6) {
        return -1;
    }
    return static_cast<int64_t>(whole) + (r >= 0.5 ? 1 : 0);
}

// The money number of value's cents.
int CentsChars(double value, int64_t cents, char (&text)[344]) {
    if (cents == 0) {
        std::memcpy(text, "0.0", 3); // never -0.0
        return 3;
    }
    int t = 0;
    if (value < 0) {
        text[t++] = '-';
    }
    t = static_cast<int>(std::to_chars(text + t, text + sizeof text, cents / 100).ptr - text);
    text[t++] = '.';
    const auto fraction = static_cast<int>(cents % 100);
    text[t++] = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) {
        text[t++] = static_cast<char>('0' + fraction % 10);
    }
    return t;
}

int MoneyChars(double value, char (&text)[344]) {
    const int64_t cents = MoneyCents(value);
    return cents >= 0 ? CentsChars(value, cents, text) : MoneyDigits(value, text);
}

void AppendMoney(double value, std::string& out) {
    char text[344];
    out.append(text, static_cast<size_t>(MoneyChars(value, text)));
}

} // namespace

QString TamsoraMoneyDigitsText(double value) {
    char text[344];
    const int n = MoneyDigits(value, text);
    return QString::fromLatin1(text, n);
}

QString TamsoraMoneyText(double value) {
    char text[344];
    const int n = MoneyChars(value, text);
    return QString::fromLatin1(text, n);
}

double TamsoraMoneyValue(double value) {
    // The quotient is rounded once, to the double nearest the decimal number, as reading its text does.
    if (const int64_t cents = MoneyCents(value); cents >= 0) {
        const double result = static_cast<double>(cents) / 100;
        return value < 0 && cents != 0 ? -result : result;
    }
    char text[344];
    const int n = MoneyChars(value, text);
    double result = 0;
    std::from_chars(text, text + n, result);
    return result;
}

QString TamsoraJSONText(const nlohmann::ordered_json& value) {
    rtl::JsonWriterOptions options;
    options.escapeControlChars = true;
    options.escapeNonAscii = true;
    options.floatWriter = AppendMoney;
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
    FRefusedStatus = 0;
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
        FRefusedStatus = status;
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

bool TTamsoraAPI::TransactionBatchText(const QString& ABatchText) {
    return Post(QStringLiteral("transaction/transaction-batch"),
                [&ABatchText] { return ABatchText.toLatin1(); });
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
