/*
 * Tests the mail address and header helpers and SmtpClient against a local SmtpServer that records
 * each accepted message, session and login attempt as JSON. The helpers build one fixed message, a
 * client aimed at that server with 10 s time-outs, and SendError, which turns an ESmtpError into
 * its message and success into an empty string. Raw socket listeners, a generated certificate and
 * timers cover cases a normal server can't show: a server that never greets, TLS verification and
 * versions, and ending a session without QUIT.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/SmtpClient.h"
#include "tests/support/Sandbox.h"
#include "tests/support/SmtpServer.h"

namespace {

using net::MailAddress;
using net::SmtpClient;
using net::SmtpSecurity;
using vtatest::SmtpServer;

// A message whose content doesn't matter to the test: one plain part, from alerts to ops.
QByteArray SimpleMessage(const QString& subject = QStringLiteral("Hello")) {
    net::MailMessage m;
    m.from = {QStringLiteral("Alerts"), QStringLiteral("alerts@store.example")};
    m.to = {{QString(), QStringLiteral("ops@example.org")}};
    m.subject = subject;
    m.date = QDateTime(QDate(2024, 5, 31), QTime(14, 5, 9));
    m.parts = {{QStringLiteral("text/plain"), QStringLiteral("body")}};
    return m.Compose();
}

// The 10 s time-outs leave room on slow machines. The QUIT test below relies on the response
// time-out being this long.
SmtpClient ClientFor(const SmtpServer& server) {
    SmtpClient c;
    c.Host = QStringLiteral("127.0.0.1");
    c.SetPort(server.Port());
    c.ConnectTimeoutMs = 10000;
    c.ResponseTimeoutMs = 10000;
    return c;
}

// Exceptions other than ESmtpError pass through and fail the test.
QString SendError(const SmtpClient& client, const QStringList& to = {QStringLiteral("ops@example.org")}) {
    try {
        client.Send(QStringLiteral("alerts@store.example"), to, SimpleMessage());
    } catch (const net::ESmtpError& e) {
        return e.Message();
    }
    return QString();
}

// Commas and semicolons both separate entries, and blanks around them are dropped. A quoted name
// may contain a comma or backslash-escaped quotes. Empty entries yield nothing.
TEST(AddressList, ReadsNamesQuotesAndSeparators) {
    struct Case {
        QString text;
        QList<std::pair<QString, QString>> expected; // name, address
    };
    const Case cases[] = {
        {QStringLiteral("a@x.org"), {{QString(), QStringLiteral("a@x.org")}}},
        {QStringLiteral(" a@x.org , b@y.org;c@z.org "),
         {{QString(), QStringLiteral("a@x.org")},
          {QString(), QStringLiteral("b@y.org")},
          {QString(), QStringLiteral("c@z.org")}}},
        {QStringLiteral("Bob Smith <bob@y.org>; \"Last, First\" <lf@z.org>"),
         {{QStringLiteral("Bob Smith"), QStringLiteral("bob@y.org")},
          {QStringLiteral("Last, First"), QStringLiteral("lf@z.org")}}},
        {QStringLiteral("\"Say \\\"hi\\\"\" <q@x.org>"),
         {{QStringLiteral("Say \"hi\""), QStringLiteral("q@x.org")}}},
        {QStringLiteral(" , ;; "), {}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        const QList<MailAddress> got = net::ParseAddressList(c.text);
        ASSERT_EQ(got.size(), c.expected.size()) << c.text.toStdString();
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.expected[i].first) << c.text.toStdString();
            EXPECT_EQ(got[i].address, c.expected[i].second) << c.text.toStdString();
        }
    }
}

// Each blank-separated word must be a UTF-8 base64 encoded word of at most 75 characters. The
// decoded bytes of all words are joined, so the result can be compared with the original text.
QString DecodeWords(const QByteArray& header) {
    QByteArray bytes;
    for (QByteArray word : header.split(' ')) {
        word = word.trimmed();
        EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
        EXPECT_LE(word.size(), 75);
        // 10 is the length of "=?UTF-8?B?", and 12 adds the closing "?=".
        bytes += QByteArray::fromBase64(word.mid(10, word.size() - 12));
    }
    return QString::fromUtf8(bytes);
}

TEST(HeaderText, AsciiStaysAndEverythingElseIsEncodedWithoutSplittingCharacters) {
    EXPECT_EQ(net::EncodeHeaderText(QStringLiteral("Disk full on TILL-1")),
              QByteArray("Disk full on TILL-1"));
    // Forty accented letters and a four-byte emoji make the text long enough to need more than one
    // word.
    const QString accented = QStringLiteral("Caf\u00e9 \u2713 ") + QString(40, QChar(0x00e9)) +
                             QString::fromUtf8("\xf0\x9f\x93\xa6 end");
    const QByteArray encoded = net::EncodeHeaderText(accented);
    EXPECT_GT(encoded.count("=?UTF-8?B?"), 1);
    EXPECT_EQ(DecodeWords(encoded), accented);
    // A line break can never reach the header as such.
    const QByteArray broken = net::EncodeHeaderText(QStringLiteral("a\r\nBcc: x@y.org"));
    EXPECT_FALSE(broken.contains("\r\nBcc"));
    EXPECT_EQ(DecodeWords(broken), QStringLiteral("a\r\nBcc: x@y.org"));
}

TEST(SmtpClientPort, OutsideTheRangeRaisesARangeError) {
    SmtpClient c;
    // The bounds 0 and 65535 are inclusive; anything outside them throws.
    for (int64_t bad : {int64_t{70000}, int64_t{-1}, int64_t{65536}}) {
        EXPECT_THROW(c.SetPort(bad), rtl::ERangeError) << bad;
    }
    c.SetPort(65535);
    EXPECT_EQ(c.Port(), 65535);
    c.SetPort(0);
    EXPECT_EQ(c.Port(), 0);
    try {
        c.SetPort(70000);
    } catch (const rtl::ERangeError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Port 70000 is out of range (0 to 65535)"));
    }
}

// One transaction carries both recipients, with no login, and the bytes arrive as sent.
TEST(SmtpClientSend, DeliversOneTransactionToEveryRecipient) {
    SmtpServer server;
    const SmtpClient client = ClientFor(server);
    const QByteArray message = SimpleMessage();
    client.Send(QStringLiteral("alerts@store.example"),
                {QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}, message);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][QLatin1String("mail_from")].toString(), QStringLiteral("alerts@store.example"));
    EXPECT_EQ(messages[0][QLatin1String("rcpt_tos")].toArray(),
              QJsonArray({QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}));
    EXPECT_EQ(messages[0][QLatin1String("auth_login")].toString(), QString());
    EXPECT_EQ(server.RawMessage(0), message);
}

TEST(SmtpClientSend, LinesThatStartWithADotArriveWhole) {
    SmtpServer server;
    net::MailMessage m;
    m.from = {QString(), QStringLiteral("a@x.org")};
    m.to = {{QString(), QStringLiteral("b@y.org")}};
    m.parts = {{QStringLiteral("text/plain"), QStringLiteral("x")}};
    QByteArray message = m.Compose();
    // Adds a line of a single dot and a line starting with two dots. Under the SMTP dot rule the
    // client must double them on the wire for the server to give back these exact bytes.
    message.replace("This is a multi-part", ".\r\n..This is a multi-part");
    ClientFor(server).Send(QStringLiteral("a@x.org"), {QStringLiteral("b@y.org")}, message);
    EXPECT_EQ(server.RawMessage(0), message);
}

TEST(SmtpClientSend, RefusalsCarryTheServersWords) {
    // Each stage refused and the command the error must name. For data, the empty string matches
    // any message.
    const std::pair<const char*, const char*> cases[] = {{"mail", "MAIL"}, {"rcpt", "RCPT"}, {"data", ""}};
    for (const auto& [at, command] : cases) {
        SmtpServer::Options o;
        o.refuse = QStringLiteral("550 5.7.1 Relaying denied for this test");
        o.refuseAt = QString::fromLatin1(at);
        SmtpServer server(o);
        const SmtpClient client = ClientFor(server);
        try {
            client.Send(QStringLiteral("a@x.org"), {QStringLiteral("b@y.org")}, SimpleMessage());
            ADD_FAILURE() << "no error at " << at;
        } catch (const net::ESmtpError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(command))) << e.what();
            EXPECT_TRUE(e.Message().endsWith(
                QStringLiteral("; server replied: 550 5.7.1 Relaying denied for this test")))
                << e.what();
            EXPECT_EQ(e.ServerReply(), QStringLiteral("550 5.7.1 Relaying denied for this test"));
        }
        EXPECT_TRUE(server.Messages().isEmpty());
        // A refusal ends the connection as an acceptance does: without QUIT.
        const auto sessions = server.EndedSessions(1);
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_FALSE(sessions[0][QLatin1String("quit")].toBool());
    }
}

// An unused port means any connection attempt would fail with a different error, so each expected
// text proves the input was rejected first.
TEST(SmtpClientSend, BadInputFailsBeforeAnyConnection) {
    SmtpClient c;
    c.Host = QStringLiteral("127.0.0.1");
    c.SetPort(vtatest::UnusedPort());
    EXPECT_EQ(SendError(c, {}), QStringLiteral("No recipients"));
    // An address that smuggles a CRLF and a second RCPT command.
    EXPECT_TRUE(SendError(c, {QStringLiteral("a@x.org>\r\nRCPT TO:<evil@y.org")})
                    .startsWith(QStringLiteral("Invalid mail address: ")));
    for (const char* host : {"user@evil.example", "host/path", "a b"}) {
        c.Host = QString::fromLatin1(host);
        EXPECT_TRUE(SendError(c).startsWith(QStringLiteral("Invalid SMTP host"))) << host;
    }
}

TEST(SmtpClientSend, UnreachableServerFails) {
    SmtpClient c;
    c.Host = QStringLiteral("127.0.0.1");
    c.SetPort(vtatest::UnusedPort());
    EXPECT_FALSE(SendError(c).isEmpty());
}

// A socket that takes connections into its backlog and never says a word.
class SilentListener {
public:
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

// The connection completes into the backlog, but no greeting ever comes. The send must still give
// up with a time-out error within 5 s.
TEST(SmtpClientSend, ASilentServerTimesOut) {
    SilentListener silent;
    SmtpClient c;
    c.Host = QStringLiteral("127.0.0.1");
    c.SetPort(silent.port);
    c.ConnectTimeoutMs = 400;
    QElapsedTimer t;
    t.start();
    const QString error = SendError(c);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(error.contains(QStringLiteral("timed out"), Qt::CaseInsensitive)) << error.toStdString();
}

TEST(SmtpClientSend, AuthLoginOnlyWithAUserName) {
    SmtpServer::Options o;
    o.authUser = QStringLiteral("alert");
    o.authPassword = QStringLiteral("s3cret!");
    SmtpServer server(o);
    SmtpClient c = ClientFor(server);

    // Without a user name the client doesn't log in, so the server's 530 refusal comes back and no
    // attempt is recorded.
    c.Password = QStringLiteral("s3cret!"); // no user name: no AUTH, and the server wants one
    EXPECT_TRUE(SendError(c).contains(QStringLiteral("530"))) << SendError(c).toStdString();
    EXPECT_TRUE(server.AuthAttempts().isEmpty());

    c.UserName = QStringLiteral("alert");
    c.Send(QStringLiteral("a@x.org"), {QStringLiteral("b@y.org")}, SimpleMessage());
    const auto attempts = server.AuthAttempts();
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0][QLatin1String("mechanism")].toString(), QStringLiteral("LOGIN"));
    EXPECT_EQ(attempts[0][QLatin1String("login")].toString(), QStringLiteral("alert"));
    EXPECT_EQ(server.Messages().value(0)[QLatin1String("auth_login")].toString(), QStringLiteral("alert"));

    // A wrong password gives 535, and the error text never echoes the password.
    c.Password = QStringLiteral("wrong");
    const QString error = SendError(c);
    EXPECT_TRUE(error.contains(QStringLiteral("535"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("wrong")));
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates a certificate and key in the temporary folder, skipping the test when they can't
        // be made.
        if (!SmtpServer::MakeCertificate(fDir.path(), &cert, &key)) {
            GTEST_SKIP() << "no openssl tool to make a test certificate";
        }
    }
    QTemporaryDir fDir;
    QString cert, key;
};

TEST_F(TlsTest, ImplicitAndStartTlsDeliverWhenTheCertificateIsTrusted) {
    for (const auto& [mode, security] :
         {std::pair{"implicit", SmtpSecurity::ImplicitTls}, std::pair{"starttls", SmtpSecurity::StartTls}}) {
        SCOPED_TRACE(mode);
        SmtpServer::Options o;
        o.tls = QString::fromLatin1(mode);
        o.certFile = cert;
        o.keyFile = key;
        SmtpServer server(o);
        SmtpClient c = ClientFor(server);
        c.Security = security;
        // Verification is on: a certificate nobody vouches for is refused.
        EXPECT_FALSE(SendError(c).isEmpty());
        EXPECT_TRUE(server.Messages().isEmpty());
        // Trusting the server's own certificate as CA lets verification pass.
        c.CaFile = cert;
        EXPECT_EQ(SendError(c), QString());
        ASSERT_EQ(server.Messages().size(), 1);
        // The server would take TLS 1.3; the client offers 1.2 only.
        EXPECT_EQ(server.Messages()[0][QLatin1String("tls_version")].toString(), QStringLiteral("TLSv1.2"));
    }
}

TEST_F(TlsTest, AnAcceptedMessageEndsTheConnectionWithoutQuit) {
    for (const auto& [mode, security] :
         {std::pair{"", SmtpSecurity::Plain}, std::pair{"implicit", SmtpSecurity::ImplicitTls},
          std::pair{"starttls", SmtpSecurity::StartTls}}) {
        SCOPED_TRACE(mode);
        SmtpServer::Options o;
        o.tls = QString::fromLatin1(mode);
        o.certFile = cert;
        o.keyFile = key;
        // The server never answers QUIT, so a client that waited for that answer would hit the 10
        // s response time-out.
        o.answerQuit = false;
        SmtpServer server(o);
        SmtpClient c = ClientFor(server);
        c.Security = security;
        c.CaFile = cert;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(SendError(c), QString());
        // Waiting for an answer to QUIT would take the whole response time-out (10 s).
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_EQ(server.Messages().size(), 1);
        const auto sessions = server.EndedSessions(1);
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_FALSE(sessions[0][QLatin1String("quit")].toBool());
    }
}

// Both TLS modes fail against a plain server and deliver nothing, but only the StartTls error
// names STARTTLS.
TEST(SmtpClientSend, TlsModesAgainstAPlainServerFail) {
    SmtpServer server;
    SmtpClient c = ClientFor(server);
    c.Security = SmtpSecurity::ImplicitTls;
    const QString implicitError = SendError(c);
    c.Security = SmtpSecurity::StartTls;
    const QString startTlsError = SendError(c);
    EXPECT_FALSE(implicitError.isEmpty());
    EXPECT_FALSE(implicitError.contains(QStringLiteral("STARTTLS")));
    EXPECT_TRUE(startTlsError.contains(QStringLiteral("STARTTLS"))) << startTlsError.toStdString();
    EXPECT_TRUE(server.Messages().isEmpty());
}

} // namespace
