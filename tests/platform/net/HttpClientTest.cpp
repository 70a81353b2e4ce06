/*
 * Exercises HttpClient against two kinds of servers: a sandbox process that records every request
 * and can be told how to answer, and an in-process keep-alive server. The keep-alive server's
 * accepting thread starts a serving thread per connection. Each serving thread parses requests,
 * answers "ok", and records how many requests its connection carried once the client closes it.
 * The shared lists are guarded by one mutex. The destructor unblocks and joins the threads before
 * closing any descriptor. Further tests check status handling, time-outs and transport errors,
 * which are raised as EHttpError.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/net/HttpClient.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SilentServer.h"

using net::EHttpError;
using net::HttpClient;
using net::HttpRequest;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    // Each fixture test gets its own started sandbox; Post builds its URLs from that sandbox.
    void SetUp() override { sandbox.Start(); }

    // Builds a POST to the sandbox's base URL plus "/" plus resource, with five-second connect and
    // response limits.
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

// A loopback HTTP/1.1 server that offers to keep every connection for further requests: it notes, for
// each connection, how many requests came on it before the client closed it.
class KeepAliveServer {
public:
    KeepAliveServer() {
        fListener = vtatest::ListenOnLoopback(fPort);
        // Accepting loops until accept fails, which the destructor causes by shutting the listener
        // down.
        fAccepting = std::thread([this] {
            for (int client; (client = ::accept(fListener, nullptr, nullptr)) >= 0;) {
                // Connections and the destructor read fClients, so both lists grow only under the
                // lock.
                const std::lock_guard lock(fMutex);
                fClients.push_back(client);
                fServing.emplace_back([this, client] { Serve(client); });
            }
        });
    }
    // Order matters here. Shutting the listener down ends the accept loop, and joining it stops
    // the lists from growing. Shutting each connection down makes its recv return so Serve can
    // finish. Closing comes only after every join, so no thread still uses a descriptor that has
    // been closed.
    ~KeepAliveServer() {
        ::shutdown(fListener, SHUT_RDWR);
        fAccepting.join();
        for (const int client : fClients) {
            ::shutdown(client, SHUT_RDWR); // ends a connection the client kept open
        }
        for (std::thread& t : fServing) {
            t.join();
        }
        for (const int client : fClients) {
            ::close(client);
        }
        ::close(fListener);
    }
    QString URL(const char* host) const {
        return QStringLiteral("http://%1:%2/x").arg(QLatin1StringView(host)).arg(fPort);
    }
    // Requests on each connection the client has closed, waiting up to two seconds for the given number.
    std::vector<int> Closed(size_t expected) {
        for (int i = 0; i < 200; ++i) {
            {
                const std::lock_guard lock(fMutex);
                if (fClosed.size() >= expected) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::lock_guard lock(fMutex);
        return fClosed;
    }
    int Connections() {
        const std::lock_guard lock(fMutex);
        return int(fClients.size());
    }

private:
    // A request is complete once the blank line has arrived and Content-Length more bytes follow
    // it. For example, with the header end at 100 and "Content-Length: 7", that needs 111 bytes.
    // The loop checks the buffer again before reading, so a second request already buffered is
    // answered without waiting on recv.
    void Serve(int client) {
        QByteArray pending;
        int requests = 0;
        char buffer[4096];
        for (;;) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end >= 0) {
                qsizetype bodyLength = 0;
                for (const QByteArray& line : pending.left(end).split('\n')) {
                    // The header name is matched without case. mid(15) skips the 15 characters of
                    // "content-length:".
                    if (line.toLower().startsWith("content-length:")) {
                        bodyLength = line.mid(15).trimmed().toLongLong();
                    }
                }
                if (pending.size() >= end + 4 + bodyLength) {
                    pending.remove(0, end + 4 + bodyLength);
                    ++requests;
                    const char answer[] =
                        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
                    if (::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL) < 0) {
                        return;
                    }
                    continue;
                }
            }
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // Zero or an error means the client closed the connection, or the destructor shut it
            // down. Either way, the count so far is recorded.
            if (n <= 0) {
                break;
            }
            pending.append(buffer, n);
        }
        const std::lock_guard lock(fMutex);
        fClosed.push_back(requests);
    }

    int fListener = -1;
    int fPort = 0;
    std::mutex fMutex;
    std::vector<int> fClients;
    std::vector<std::thread> fServing;
    // One entry per finished connection, in the order the connections ended.
    std::vector<int> fClosed;
    std::thread fAccepting;
};

} // namespace

// Four requests, each on a fresh client, against a server that offers keep-alive. Every one must
// arrive on its own new connection and be the only request that connection carries.
TEST(HttpClientConnections, EveryRequestOpensItsOwnConnectionAndClosesIt) {
    KeepAliveServer server;
    struct Request {
        const char* method;
        const char* host;
    };
    // By name too: a name is looked up for every request.
    for (const auto [method, host] : {Request{"POST", "127.0.0.1"}, Request{"POST", "localhost"},
                                      Request{"GET", "127.0.0.1"}, Request{"POST", "localhost"}}) {
        HttpRequest r;
        r.method = QString::fromLatin1(method);
        r.url = server.URL(host);
        // Only the POSTs carry a body, so GET is checked without Content-Length.
        r.body = r.method == QLatin1String("POST") ? QByteArray("{\"a\":1}") : QByteArray();
        r.connectTimeoutMs = 2000;
        r.responseTimeoutMs = 2000;
        const net::HttpResponse response = HttpClient().Execute(r);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.content, QByteArray("ok"));
    }
    EXPECT_EQ(server.Closed(4), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(server.Connections(), 4);
}

TEST_F(HttpClientTest, SendsHeadersAndBodyExactlyAndReturnsTheResponse) {
    // The explicit length of 9 keeps the NUL and the 0xff byte in the body. A plain C string would
    // stop at the NUL.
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
    // The expected path shows that the sandbox's base URL already carries the /rewards/api prefix.
    EXPECT_EQ(rec[QLatin1String("path")].toString(), QStringLiteral("/rewards/api/transaction/product"));
    using S = vtatest::SandboxProcess;
    EXPECT_EQ(S::HeaderValues(rec, QStringLiteral("X-Plain")),
              QStringList{QStringLiteral("a b%20c&d=e/f?g")});
    EXPECT_EQ(S::HeaderValues(rec, QStringLiteral("X-Empty")), QStringList{QString()});
    // Repeated headers are expected to arrive as separate values in the order given, and an empty
    // value is expected to arrive as an empty value.
    EXPECT_EQ(S::HeaderValues(rec, QStringLiteral("X-Twice")), (QStringList{"1", "2"}));
    // Nothing that the caller did not ask for.
    EXPECT_TRUE(S::HeaderValues(rec, QStringLiteral("Content-Type")).isEmpty());
    EXPECT_TRUE(S::HeaderValues(rec, QStringLiteral("Expect")).isEmpty());

    // The sandbox stores the first request's body under this numbered name; the stored body must
    // match byte for byte.
    QFile body(sandbox.RecordDir() + QStringLiteral("/0001-body.txt"));
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_EQ(body.readAll(), r.body);
}

// Error and redirect statuses are expected back as responses, not as exceptions.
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
    // The sandbox holds its answer for 5000 ms while the client allows 300 ms. The elapsed bounds
    // below confirm that the client gave up near its own limit.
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

// An unused port, a URL without a scheme, a URL without a host, and the file scheme each fail
// before any response. Each is expected to carry curl's own code and message.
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
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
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
    // Nothing listens on this port, so the test checks only that the header is refused and that
    // its value stays out of the message.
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
    // The answer is set by the sandbox's command-line options instead of SetAnswer.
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
    // One POST without a body is expected to be recorded as exactly one empty body.
    EXPECT_EQ(sandbox.RecordedBodies(), QStringList{QString()});
}
