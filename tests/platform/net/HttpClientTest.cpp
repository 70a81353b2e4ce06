#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/net/HttpClient.h"
#include "tests/support/Sandbox.h"

using net::EHttpError;
using net::HttpClient;
using net::HttpRequest;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { sandbox.Start(); }

    HttpRequest Post(const QString& resource, const QByteArray& body) {
        HttpRequest r;
        r.method = QStringLiteral("POST");
        r.url = sandbox.BaseURL() + QLatin1Char('/') + resource;
        r.body = body;
        r.connectTimeoutMs = 5000;
        r.responseTimeoutMs = 5000;
        return r;
    }

    vtatest::SandboxProcess sandbox;
};

} // namespace

TEST_F(HttpClientTest, SendsHeadersAndBodyExactlyAndReturnsTheResponse) {
    HttpRequest r = Post(QStringLiteral("transaction/product"), QByteArray("{\"a\":1}\0\xff", 9));
    r.headers = {{QStringLiteral("X-Plain"), QStringLiteral("a b%20c&d=e/f?g")},
                 {QStringLiteral("X-Empty"), QString()},
                 {QStringLiteral("X-Twice"), QStringLiteral("1")},
                 {QStringLiteral("X-Twice"), QStringLiteral("2")}};
    const net::HttpResponse response = HttpClient().Execute(r);

    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.ContentText(), QStringLiteral(R"({"status":"accepted","batchId":"1"})"));
    EXPECT_EQ(response.Header(QStringLiteral("content-type")), QStringLiteral("application/json"));

    const QList<QJsonObject> requests = sandbox.RecordedRequests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject& rec = requests[0];
    EXPECT_EQ(rec[QLatin1String("method")].toString(), QStringLiteral("POST"));
    EXPECT_EQ(rec[QLatin1String("path")].toString(), QStringLiteral("/rewards/api/transaction/product"));
    using S = vtatest::SandboxProcess;
    EXPECT_EQ(S::HeaderValues(rec, QStringLiteral("X-Plain")),
              QStringList{QStringLiteral("a b%20c&d=e/f?g")});
    EXPECT_EQ(S::HeaderValues(rec, QStringLiteral("X-Empty")), QStringList{QString()});
    EXPECT_EQ(S::HeaderValues(rec, QStringLiteral("X-Twice")), (QStringList{"1", "2"}));
    // Nothing that the caller did not ask for.
    EXPECT_TRUE(S::HeaderValues(rec, QStringLiteral("Content-Type")).isEmpty());
    EXPECT_TRUE(S::HeaderValues(rec, QStringLiteral("Expect")).isEmpty());

    QFile body(sandbox.RecordDir() + QStringLiteral("/0001-body.txt"));
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_EQ(body.readAll(), r.body);
}

TEST_F(HttpClientTest, EveryStatusIsAResponse) {
    sandbox.SetAnswer(503, QStringLiteral("busy"));
    const net::HttpResponse refused = HttpClient().Execute(Post(QStringLiteral("transaction/redeem"), "{}"));
    EXPECT_EQ(refused.statusCode, 503);
    EXPECT_EQ(refused.content, QByteArray("busy"));

    // A redirect status comes back as it is, not followed.
    sandbox.SetAnswer(302, QStringLiteral("moved"));
    EXPECT_EQ(HttpClient().Execute(Post(QStringLiteral("transaction/redeem"), "{}")).statusCode, 302);

    const net::HttpResponse missing = HttpClient().Execute(Post(QStringLiteral("nowhere"), "{}"));
    EXPECT_EQ(missing.statusCode, 404);
}

TEST_F(HttpClientTest, SlowResponseTimesOut) {
    sandbox.SetAnswer(201, std::nullopt, 5000);
    HttpRequest r = Post(QStringLiteral("transaction/load-funds"), "{}");
    r.responseTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    try {
        HttpClient().Execute(r);
        FAIL() << "no time-out";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("timed out"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Partial().content.isEmpty());
    }
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(HttpClientErrors, TransportFailuresRaiseWithCurlsMessage) {
    struct Case {
        QString url;
        const char* fragment;
    };
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/x").arg(vtatest::UnusedPort()), "connect"},
        {QStringLiteral("/transaction/transaction-batch"), "URL"},
        {QStringLiteral("http://"), "URL"},
        {QStringLiteral("file:///etc/hostname"), "Protocol"},
    };
    for (const Case& c : cases) {
        HttpRequest r;
        r.method = QStringLiteral("POST");
        r.url = c.url;
        r.connectTimeoutMs = 2000;
        r.responseTimeoutMs = 2000;
        try {
            HttpClient().Execute(r);
            ADD_FAILURE() << "no error for " << c.url.toStdString();
        } catch (const EHttpError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.fragment), Qt::CaseInsensitive))
                << c.url.toStdString() << ": " << e.Message().toStdString();
            EXPECT_NE(e.CurlCode(), 0);
            EXPECT_TRUE(e.Partial().content.isEmpty());
        }
    }
}

TEST(HttpClientErrors, LineBreakInAHeaderIsRefusedWithoutShowingTheValue) {
    HttpRequest r;
    r.url = QStringLiteral("http://127.0.0.1:%1/x").arg(vtatest::UnusedPort());
    r.headers = {{QStringLiteral("X-PASSWORD"), QStringLiteral("secret\r\nX-Evil: 1")}};
    try {
        HttpClient().Execute(r);
        FAIL() << "header accepted";
    } catch (const EHttpError& e) {
        EXPECT_FALSE(e.Message().contains(QLatin1String("secret")));
    }
}

TEST(HttpClientSandbox, AnswerGivenOnTheCommandLine) {
    vtatest::SandboxProcess sandbox;
    sandbox.Start({QStringLiteral("--status"), QStringLiteral("503"), QStringLiteral("--body"),
                   QStringLiteral("busy")});
    HttpRequest r;
    r.method = QStringLiteral("POST");
    r.url = sandbox.BaseURL() + QStringLiteral("/transaction/daily-totals");
    r.connectTimeoutMs = 5000;
    r.responseTimeoutMs = 5000;
    const net::HttpResponse response = HttpClient().Execute(r);
    EXPECT_EQ(response.statusCode, 503);
    EXPECT_EQ(response.content, QByteArray("busy"));
    EXPECT_EQ(sandbox.RecordedBodies(), QStringList{QString()});
}
