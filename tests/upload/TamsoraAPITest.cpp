/*
 * Checks the text forms the Tamsora client writes and the TTamsoraAPI client itself. The money
 * tests fix how a double becomes JSON text: rounded to cents from its exact binary value, halves
 * away from zero, at least one decimal, no exponent, and NaN or infinity throwing
 * rtl::EConvertError. A large sweep holds TamsoraMoneyText, TamsoraMoneyDigitsText and
 * TamsoraMoneyValue to one another. The client tests post through a fresh sandbox per test. They
 * check the path of each resource, the headers, the status rule, transport failures, time-outs,
 * the wait hook and the reading of a refusal's errorMessage.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/support/Sandbox.h"
#include "upload/TamsoraAPI.h"

using nlohmann::ordered_json;
using vtatest::SandboxProcess;

// The expected text drops trailing zeros but keeps one decimal, uses no exponent even at 1e16, and
// never writes a negative zero.
TEST(TamsoraJSONText, MoneyNumbers) {
    struct Case {
        double value;
        const char* text;
    };
    // 2.675 and 1.005 lie just below their halves in binary, so they round down. 0.125 and 0.375
    // are exact ties and round up in size. -0.004 rounds to zero and loses its sign.
    const Case cases[] = {
        {150, "150.0"},
        {12.5, "12.5"},
        {12.50, "12.5"},
        {0.05, "0.05"},
        {-3.1, "-3.1"},
        {0, "0.0"},
        {-0.0, "0.0"},
        {-0.004, "0.0"},
        {0.125, "0.13"},
        {2.675, "2.67"},
        {-0.125, "-0.13"},
        {0.375, "0.38"},
        {1.005, "1.0"},
        {99.995, "100.0"},
        {100.0 / 3, "33.33"},
        {-2.5, "-2.5"},
        {0.005, "0.01"},
        {1234567.891, "1234567.89"},
        {1e16, "10000000000000000.0"},
        {-123456789012345.67, "-123456789012345.67"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TamsoraMoneyText(c.value), QString::fromLatin1(c.text)) << c.value;
        // The JSON writer gives a double the same text as TamsoraMoneyText.
        EXPECT_EQ(TamsoraJSONText(ordered_json(c.value)), QString::fromLatin1(c.text)) << c.value;
    }
    EXPECT_THROW(TamsoraMoneyText(std::numeric_limits<double>::quiet_NaN()), rtl::EConvertError);
    EXPECT_THROW(TamsoraMoneyText(INFINITY), rtl::EConvertError);
}

// TamsoraMoneyDigitsText must match TamsoraMoneyText. TamsoraMoneyValue must equal, bit for bit,
// the double read back from those digits.
TEST(TamsoraJSONText, OrdinaryAmountsAreWrittenAndReadAsTheirDigitsWouldHaveThem) {
    std::vector<double> values = {0.0,         -0.0,        0.001,
                                  0.0049999,   0.005,       0.015,
                                  0.025,       0.035,       0.045,
                                  0.125,       1.005,       1.015,
                                  1.025,       2.675,       8.345,
                                  10.005,      99.995,      100.0,
                                  1e-300,      5e-324,      1e8,
                                  1e9 - 0.005, 1e9,         1e9 + 0.005,
                                  1e15,        1e15 + 0.25, 1e16,
                                  1e20,        1e300,       0.1 + 0.2,
                                  1.0 / 3,     2.0 / 3,     4503599627370495.5,
                                  1234567.891};
    // Every half cent up to 2,000.00, then some up to the largest amount the arithmetic takes, exactly
    // and one step to either side, where the 18 digits and the arithmetic could part.
    for (int64_t halfCents = 1; halfCents < 200000000000;
         halfCents += halfCents < 400000 ? 2 : halfCents / 1000 * 2 + 1) {
        // Below 400000 the step of 2 keeps every value an odd half cent, an exact tie (3 gives
        // 0.015). Above that, the step is a thousandth of the count, doubled, plus one, so samples
        // thin out on the way to 1e9.
        const double v = double(halfCents) / 200;
        // Each amount is also tested with the next double toward zero and the next one above it.
        values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)});
    }
    // And spread over every magnitude.
    uint64_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A fixed-seed linear congruential step, so every run tests the same values.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits of the state, scaled into [0, 1).
        const double unit = double(seed >> 11) / 9007199254740992.0;
        // Magnitudes from 1e-4 to 1e10, alternating in sign.
        values.push_back(std::pow(10.0, -4 + 14 * unit) * (i % 2 ? 1 : -1));
        // Whole cents from 0 to 1,000,000, nudged by -1e-9, 0 or +1e-9 in turn.
        values.push_back(std::round(unit * 1e8) / 100 + (i % 3 - 1) * 1e-9);
    }
    int differ = 0;
    for (double v : values) {
        // Both signs of each value, so rounding that depends on the sign would show.
        for (double signed_ : {v, -v}) {
            const QString digits = TamsoraMoneyDigitsText(signed_);
            const std::string text = digits.toStdString();
            double read = 0;
            std::from_chars(text.data(), text.data() + text.size(), read);
            const double value = TamsoraMoneyValue(signed_);
            // memcmp compares bits, so 0.0 against -0.0 counts as a difference. Only the first ten
            // differences are reported.
            if ((TamsoraMoneyText(signed_) != digits || std::memcmp(&value, &read, sizeof value) != 0) &&
                ++differ <= 10) {
                ADD_FAILURE() << std::setprecision(17) << signed_ << ": "
                              << TamsoraMoneyText(signed_).toStdString() << " " << value << " against "
                              << text << " " << read;
            }
        }
    }
    EXPECT_EQ(differ, 0);
    // Non-finite values throw from each of the four functions.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), double(INFINITY), -double(INFINITY)}) {
        EXPECT_THROW(TamsoraMoneyText(v), rtl::EConvertError);
        EXPECT_THROW(TamsoraMoneyDigitsText(v), rtl::EConvertError);
        EXPECT_THROW(TamsoraMoneyValue(v), rtl::EConvertError);
        EXPECT_THROW(TamsoraJSONText(ordered_json(v)), rtl::EConvertError);
    }
}

TEST(TamsoraJSONText, IntegersAndStringsOfATender) {
    ordered_json tender;
    tender["amount"] = 25.5;
    tender["change"] = 0;
    tender["rounding"] = -2;
    tender["sourceTenderType"] = "CARD/\xc3\xa9\t";
    EXPECT_EQ(
        TamsoraJSONText(tender),
        QStringLiteral(R"({"amount":25.5,"change":0,"rounding":-2,"sourceTenderType":"CARD\/\u00E9\t"})"));
}

namespace {

// Each test gets its own sandbox, started before the test body runs.
class TamsoraAPITest : public ::testing::Test {
protected:
    void SetUp() override { sandbox.Start(); }

    // An instance set up in the upload's order.
    std::unique_ptr<TTamsoraAPI> Client(const QString& baseURL) {
        auto api = std::make_unique<TTamsoraAPI>();
        api->SetBaseURL(baseURL);
        api->SetUsername(QStringLiteral("store user"));
        api->SetPassword(QStringLiteral("p@ss word"));
        api->SetPlatformType(QStringLiteral("POS"));
        // 5000 ms for both limits; tests that need a time-out set their own.
        api->SetTimeouts(5000, 5000);
        return api;
    }

    // One transaction with a non-ASCII name, a slash, a whole double and an integer, covering the
    // escapes and the money form in one body.
    static ordered_json Batch() {
        ordered_json t;
        t["accountName"] = "Caf\xc3\xa9 / Bar";
        t["amount"] = 150.0;
        t["quantity"] = 2;
        ordered_json batch;
        batch["transactions"] = ordered_json::array({t});
        return batch;
    }

    SandboxProcess sandbox;
};

} // namespace

// The body must be in the TamsoraJSONText form and sent with the content type and the three X-
// headers.
TEST_F(TamsoraAPITest, AcceptedBatchPostsTheTextFormWithTheFourHeaders) {
    auto api = Client(sandbox.BaseURL());
    ASSERT_TRUE(api->TransactionBatch(Batch())) << api->LastErrorMessage().toStdString();
    EXPECT_EQ(api->LastResponse(), QStringLiteral(R"({"status":"accepted","batchId":"1"})"));
    EXPECT_TRUE(api->LastErrorMessage().isEmpty());

    const QString expected = QStringLiteral(
        R"({"transactions":[{"accountName":"Caf\u00E9 \/ Bar","amount":150.0,"quantity":2}]})");
    // The raw body shows 150.0 for the double, 2 for the integer, and the escapes.
    EXPECT_EQ(sandbox.RecordedBodies(), QStringList{expected});
    const QJsonObject rec = sandbox.RecordedRequests().value(0);
    EXPECT_EQ(rec[QLatin1String("method")].toString(), QStringLiteral("POST"));
    EXPECT_EQ(rec[QLatin1String("path")].toString(),
              QStringLiteral("/rewards/api/transaction/transaction-batch"));
    EXPECT_EQ(SandboxProcess::HeaderValues(rec, QStringLiteral("Content-Type")),
              QStringList{QStringLiteral("application/json")});
    EXPECT_EQ(SandboxProcess::HeaderValues(rec, QStringLiteral("X-USERNAME")), QStringList{"store user"});
    EXPECT_EQ(SandboxProcess::HeaderValues(rec, QStringLiteral("X-PASSWORD")), QStringList{"p@ss word"});
    EXPECT_EQ(SandboxProcess::HeaderValues(rec, QStringLiteral("X-PLATFORM-TYPE")), QStringList{"POS"});

    // The batch's text, once written, goes out as the same request.
    ASSERT_TRUE(api->TransactionBatchText(TamsoraJSONText(Batch())));
    const QList<QJsonObject> both = sandbox.RecordedRequests();
    ASSERT_EQ(both.size(), 2);
    // Recorded requests are compared whole: method, path, headers and body.
    EXPECT_EQ(both[1], both[0]);
}

// The sandbox records raw header lines because its server library would decode %XX. This shows
// that values go out exactly as given.
TEST_F(TamsoraAPITest, HeaderValuesGoOutUnencodedAndASecondSetReplaces) {
    auto api = Client(sandbox.BaseURL());
    api->SetUsername(QStringLiteral("first"));
    api->SetUsername(QStringLiteral("Jo Smith & Co/%20?=#"));
    // An empty password still goes out as a single empty X-PASSWORD header.
    api->SetPassword(QString());
    ASSERT_TRUE(api->Product(ordered_json::object()));
    const QJsonObject rec = sandbox.RecordedRequests().value(0);
    EXPECT_EQ(SandboxProcess::HeaderValues(rec, QStringLiteral("X-USERNAME")),
              QStringList{"Jo Smith & Co/%20?=#"});
    EXPECT_EQ(SandboxProcess::HeaderValues(rec, QStringLiteral("X-PASSWORD")), QStringList{QString()});
    EXPECT_EQ(api->Username(), QStringLiteral("Jo Smith & Co/%20?=#"));
}

// Only 2xx succeeds. Any other status leaves LastResponse empty and puts the status and the whole
// body into LastErrorMessage; 300 gives Request failed: 300 {"code":300}.
TEST_F(TamsoraAPITest, StatusDecidesTheOutcome) {
    struct Case {
        int status;
        bool ok;
    };
    const Case cases[] = {{200, true}, {201, true}, {299, true}, {300, false}, {500, false}};
    auto api = Client(sandbox.BaseURL());
    for (const Case& c : cases) {
        const QString body = QStringLiteral(R"({"code":%1})").arg(c.status);
        sandbox.SetAnswer(c.status, body);
        // A fresh instance per call, as the upload makes them.
        api = Client(sandbox.BaseURL());
        EXPECT_EQ(api->LoadFunds(ordered_json::object()), c.ok) << c.status;
        if (c.ok) {
            EXPECT_EQ(api->LastResponse(), body);
            EXPECT_TRUE(api->LastErrorMessage().isEmpty());
        } else {
            EXPECT_TRUE(api->LastResponse().isEmpty()) << c.status;
            EXPECT_EQ(api->LastErrorMessage(),
                      QStringLiteral("Request failed: %1 %2").arg(c.status).arg(body));
        }
    }
}

// TransactionBatch does not parse a refusal, so errorMessage never reaches APIErrorMessage.
TEST_F(TamsoraAPITest, RefusalKeepsTheWholeContentInTheMessageOnly) {
    const QString body = QStringLiteral(R"({"errorMessage":"Invalid card %1","field":"cardholderNumber"})");
    sandbox.SetAnswer(400, body);
    auto api = Client(sandbox.BaseURL());
    EXPECT_FALSE(api->TransactionBatch(Batch()));
    EXPECT_EQ(api->LastErrorMessage(), QStringLiteral("Request failed: 400 ") + body);
    EXPECT_TRUE(api->LastResponse().isEmpty());
    EXPECT_TRUE(api->APIErrorMessage().isEmpty());
}

// A trailing slash on the base must not double up in the path, and each call maps to one resource
// under the base.
TEST_F(TamsoraAPITest, EveryResourceUnderTheBaseWithOrWithoutTrailingSlash) {
    auto plain = Client(sandbox.BaseURL());
    auto slashed = Client(sandbox.BaseURL() + QLatin1Char('/'));
    const ordered_json empty = ordered_json::object();
    EXPECT_TRUE(plain->TransactionBatch(empty));
    EXPECT_TRUE(slashed->TransactionBatch(empty));
    // DailyTotals takes text rather than JSON and sends it unchanged, so 1.50 keeps its trailing
    // zero.
    EXPECT_TRUE(slashed->DailyTotals(QStringLiteral("{\"total\": 1.50, \"n\":\"caf\u00E9\"}")));
    EXPECT_TRUE(slashed->TransactionControlBatch(empty));
    EXPECT_TRUE(slashed->Product(empty));
    EXPECT_TRUE(slashed->RedeemTransaction(empty));
    EXPECT_TRUE(slashed->LoadFunds(empty));

    QStringList paths;
    for (const QJsonObject& rec : sandbox.RecordedRequests()) {
        paths << rec[QLatin1String("path")].toString();
    }
    const QString base = QString::fromLatin1(SandboxProcess::kBasePath) + QLatin1Char('/');
    EXPECT_EQ(paths,
              (QStringList{base + "transaction/transaction-batch", base + "transaction/transaction-batch",
                           base + "transaction/daily-totals", base + "transaction/transaction-control-batch",
                           base + "transaction/product", base + "transaction/redeem",
                           base + "transaction/load-funds"}));
    // The daily totals text goes out as it was given.
    EXPECT_EQ(sandbox.RecordedBodies().value(2), QStringLiteral("{\"total\": 1.50, \"n\":\"caf\u00E9\"}"));
}

TEST_F(TamsoraAPITest, TransportFailuresGiveTheHttpLayersMessage) {
    // Nothing listens on this port, so the message comes from the network layer and mentions
    // connect.
    auto unreachable = Client(QStringLiteral("http://127.0.0.1:%1/api").arg(vtatest::UnusedPort()));
    EXPECT_FALSE(unreachable->TransactionBatch(Batch()));
    EXPECT_TRUE(unreachable->LastErrorMessage().contains(QLatin1String("connect"), Qt::CaseInsensitive))
        << unreachable->LastErrorMessage().toStdString();
    EXPECT_TRUE(unreachable->LastResponse().isEmpty());

    // An empty base URL fails the call with a message.
    auto noBase = Client(QString());
    EXPECT_FALSE(noBase->TransactionBatch(Batch()));
    EXPECT_FALSE(noBase->LastErrorMessage().isEmpty());

    // The sandbox holds its answer 5000 ms, far beyond the 300 ms given as the second limit.
    sandbox.SetAnswer(201, std::nullopt, 5000);
    auto slow = Client(sandbox.BaseURL());
    slow->SetTimeouts(2000, 300);
    EXPECT_FALSE(slow->TransactionBatch(Batch()));
    EXPECT_TRUE(slow->LastErrorMessage().contains(QLatin1String("timed out")))
        << slow->LastErrorMessage().toStdString();
    EXPECT_TRUE(slow->LastResponse().isEmpty());
}

// A platform that keeps sending a byte now and then is never silent for long; the limit on the whole request
// still ends it, as a time-out.
TEST_F(TamsoraAPITest, TricklingAnswerEndsAtTheWholeRequestLimit) {
    // The whole-request limit defaults to 180000 ms, three minutes.
    EXPECT_EQ(net::HttpRequest{}.totalTimeoutMs, 180000);
    // A blank every 100 ms keeps the 1000 ms limit from ever expiring, so only the third limit,
    // 1500 ms, can end the call.
    sandbox.SetAnswer(201, std::nullopt, 0, 100);
    auto api = Client(sandbox.BaseURL());
    api->SetTimeouts(2000, 1000, 1500);
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(api->TransactionBatch(Batch()));
    // At least about the 1500 ms limit, and far below the three-minute default.
    EXPECT_GE(took.elapsed(), 1400);
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_TRUE(
        api->LastErrorMessage().startsWith(QLatin1String("Operation timed out after 1500 milliseconds")))
        << api->LastErrorMessage().toStdString();
    // A time-out does not count as abandonment.
    EXPECT_FALSE(api->Abandoned());
}

TEST_F(TamsoraAPITest, WaitHookIsAskedWhileTheAnswerIsAwaitedAndCanGiveItUp) {
    // A 400 ms delay gives the hook time to be asked several times.
    sandbox.SetAnswer(201, std::nullopt, 400);
    auto api = Client(sandbox.BaseURL());
    int asked = 0;
    // Always true, so the call keeps waiting and succeeds.
    api->SetWaitHook([&asked] { return ++asked > 0; });
    EXPECT_TRUE(api->TransactionBatch(Batch()));
    EXPECT_GE(asked, 3);
    EXPECT_FALSE(api->Abandoned());

    sandbox.SetAnswer(201, std::nullopt, 30000);
    asked = 0;
    // False on the third ask, so the call is given up long before the 30 s answer and reports
    // Abandoned with an error message.
    api->SetWaitHook([&asked] { return ++asked < 3; });
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(api->TransactionBatch(Batch()));
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_TRUE(api->Abandoned());
    EXPECT_FALSE(api->LastErrorMessage().isEmpty());
}

TEST_F(TamsoraAPITest, BodyThatCannotBeWrittenFailsTheCallOnly) {
    auto api = Client(sandbox.BaseURL());
    // NaN cannot be written, so the call fails before anything is sent.
    EXPECT_FALSE(api->TransactionBatch(ordered_json{{"amount", std::nan("")}}));
    EXPECT_FALSE(api->LastErrorMessage().isEmpty());
    EXPECT_TRUE(sandbox.RecordedBodies().isEmpty());
    // The same instance can still post.
    EXPECT_TRUE(api->TransactionBatch(Batch()));
    // A later success clears the earlier error.
    EXPECT_TRUE(api->LastErrorMessage().isEmpty());
}

// ExtractFailedResponse keeps errorMessage from a refusal body. Invalid JSON or a missing member
// leaves the last value, a number becomes its text, and a top-level array or string throws without
// changing it.
TEST(TamsoraAPI, ExtractFailedResponse) {
    TTamsoraAPI api;
    api.ExtractFailedResponse(QStringLiteral(R"({"errorMessage":"Card blocked","code":7})"));
    EXPECT_EQ(api.APIErrorMessage(), QStringLiteral("Card blocked"));
    // Invalid JSON and an object without the member change nothing.
    api.ExtractFailedResponse(QStringLiteral("<html>502</html>"));
    api.ExtractFailedResponse(QStringLiteral(R"({"message":"other"})"));
    EXPECT_EQ(api.APIErrorMessage(), QStringLiteral("Card blocked"));
    api.ExtractFailedResponse(QStringLiteral(R"({"errorMessage":42})"));
    EXPECT_EQ(api.APIErrorMessage(), QStringLiteral("42"));
    EXPECT_THROW(api.ExtractFailedResponse(QStringLiteral(R"(["errorMessage"])")), rtl::Exception);
    EXPECT_THROW(api.ExtractFailedResponse(QStringLiteral("\"text\"")), rtl::Exception);
    EXPECT_EQ(api.APIErrorMessage(), QStringLiteral("42"));
}
