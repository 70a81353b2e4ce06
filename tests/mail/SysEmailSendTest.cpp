/*
 * Runs the mailer end to end against a loopback SMTP server and a real store database. It covers
 * sending at once, falling back to a queue row in SysEmailLog when sending fails or the machine is
 * offline, and retrying queued rows later. The fixture starts the program environment, snapshots
 * the process-wide email settings into a Settings value and applies known ones. It also swaps the
 * internet check for a hook that reads the fixture's online flag, and collects the mailer's log
 * lines in a list. Helpers add queue rows and read columns back through the environment's own
 * database handle rather than the mailer's.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <functional>
#include <memory>

#include "foundation/DataUVTA.h"
#include "foundation/SysFuncGlobal.h"
#include "tests/mail/MailerAccess.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/SystemFixture.h"

namespace {

using vtatest::SmtpServer;
using vtatest::SystemEnvironment;

// The stamp the manual clock produces in every log line, including the two blanks that separate it
// from the message.
const QString kStamp = QStringLiteral("[05/31-14:05:09]  ");

// A started program with a connected store database, the mailer's settings pointed at a loopback server
// and the machine online unless a test says otherwise.
class MailerTest : public ::testing::Test {
protected:
    // The environment and its store connection come first, because queueing and retrying write
    // through them. The settings are saved before any global is changed so TearDown can put them
    // back. The port stays 0 until a test calls Use with a running server.
    void SetUp() override {
        env = std::make_unique<SystemEnvironment>();
        env->ConnectStore();
        fSaved = Settings::Current();
        Settings s;
        s.alerts = true;
        s.host = QStringLiteral("127.0.0.1");
        s.from = QStringLiteral("alerts@store.example");
        s.fromName = QStringLiteral("Vantora Alerts");
        // A default Settings with a null machine name does not touch the machine name or version;
        // those are set just below instead.
        s.Apply();
        gCO = QStringLiteral("C1");
        gBranch = QStringLiteral("B1");
        gPCName = QStringLiteral("TILL-7");
        gUserCode = QStringLiteral("U9");
        gVersion = QStringLiteral("1.0.0.0");
        mailer = std::make_unique<vtatest::Mailer>();
        mailer->CO = QStringLiteral("C1");
        mailer->Branch = QStringLiteral("B1");
        mailer->SetAppName(QStringLiteral("vtaTSOSvr"));
        mailer->SetLogMessages(&log);
        // The hook captures this fixture, so it must be cleared in TearDown before the fixture is
        // destroyed.
        TSysEmail::InternetAvailableForTests = [this] { return online; };
    }
    // Undoes SetUp in reverse: the hook goes before the mailer, the saved settings come back, and
    // the environment and its databases go last.
    void TearDown() override {
        TSysEmail::InternetAvailableForTests = nullptr;
        mailer.reset();
        fSaved.Apply();
        env.reset();
    }

    // A value copy of every email global plus machine name and version. Current reads them and
    // Apply writes them back, which lets a test's changes to any of them be rolled back at once.
    struct Settings {
        bool alerts = false, ssl = false, startTls = false;
        int32_t port = 0;
        QString host, user, pass, authType, from, fromName, to, pcName, version;
        static Settings Current() {
            return {gEmailAlerts,
                    gEmailSMTPUseSSL,
                    gEmailSMTPUseStartTLS,
                    gEmailSMTPPort,
                    gEmailSMTPHost,
                    gEmailSMTPUser,
                    gEmailSMTPPass,
                    gEmailSMTPAuthType,
                    gEmailSMTPEmailFrom,
                    gEmailSMTPEmailFromName,
                    gEmailSMTPEmailTo,
                    gPCName,
                    gVersion};
        }
        void Apply() const {
            gEmailAlerts = alerts;
            gEmailSMTPUseSSL = ssl;
            gEmailSMTPUseStartTLS = startTls;
            gEmailSMTPPort = port;
            gEmailSMTPHost = host;
            gEmailSMTPUser = user;
            gEmailSMTPPass = pass;
            gEmailSMTPAuthType = authType;
            gEmailSMTPEmailFrom = from;
            gEmailSMTPEmailFromName = fromName;
            gEmailSMTPEmailTo = to;
            // Machine name and version are written only when the value carries a non-null name,
            // such as a snapshot taken by Current.
            if (!pcName.isNull()) {
                gPCName = pcName;
                gVersion = version;
            }
        }
    };

    // Defaults describe a pending row, status 'P', for the fixture's company and branch, with zero
    // attempts and type code WARN. attempts is pasted into the SQL as it stands, so "NULL" stores
    // a null count.
    struct Row {
        int64_t recId;
        QString co = QStringLiteral("C1");
        QString branch = QStringLiteral("B1");
        QString status = QStringLiteral("P");
        QString attempts = QStringLiteral("0"); // SQL literal, NULL allowed
        QString html = QStringLiteral("<p>stored</p>");
        QString plain = QStringLiteral("stored plain");
        QString recipient = QStringLiteral("ops@x.org");
        QString type = QStringLiteral("WARN");
    };
    // The values are spliced into SQL text. The first arg fills both %1 places, the key in VALUES
    // and in 'Queued %1', so row 7 gets subject 'Queued 7'. The multi-argument arg then fills %2
    // to %9 in order. LastError starts as 'old error' so later checks can tell whether a retry
    // rewrote it.
    void AddRow(const Row& r) {
        SystemEnvironment::Exec(
            env->StoreDb(),
            QStringLiteral(
                "INSERT INTO SysEmailLog (RecID, CO, Branch, Status, EmailType, Recipient, Subject, "
                "HTMLBody, PlainBody, AttemptCount, LastError) VALUES (%1, '%2', '%3', '%4', '%5', "
                "'%6', 'Queued %1', '%7', '%8', %9, 'old error')")
                .arg(r.recId)
                .arg(r.co, r.branch, r.status, r.type, r.recipient, r.html, r.plain, r.attempts));
    }
    // With no key, reads the newest row by RecID, which after a single queueing is the row just
    // written.
    QString Col(const QString& column, int64_t recId = -1) const {
        return SystemEnvironment::Scalar(
            env->StoreDb(),
            recId < 0 ? QStringLiteral("SELECT %1 FROM SysEmailLog ORDER BY RecID DESC LIMIT 1").arg(column)
                      : QStringLiteral("SELECT %1 FROM SysEmailLog WHERE RecID = %2").arg(column).arg(recId));
    }
    // The condition is appended as raw SQL; the default counts every row.
    int Rows(const QString& where = QStringLiteral("1 = 1")) const {
        return SystemEnvironment::Scalar(env->StoreDb(),
                                         QStringLiteral("SELECT COUNT(*) FROM SysEmailLog WHERE ") + where)
            .toInt();
    }
    // Points the mailer's port at a test server; the host was already set to loopback in SetUp.
    void Use(const SmtpServer& server) { gEmailSMTPPort = server.Port(); }

    vtatest::ManualClock clock{QDateTime(QDate(2024, 5, 31), QTime(14, 5, 9))};
    std::unique_ptr<SystemEnvironment> env;
    std::unique_ptr<vtatest::Mailer> mailer;
    QStringList log;
    // Read by the internet-check hook at each call, so a test can go offline and back between
    // sends.
    bool online = true;

private:
    // The settings as they were before SetUp, restored in TearDown.
    Settings fSaved;
};

// With alerts off, Send reports success after one information line and sends nothing. RetryPending
// also does nothing: it returns 0, logs nothing, and leaves the pending row at 'P'.
TEST_F(MailerTest, AlertsOffSkipsSendingQueueingAndRetrying) {
    SmtpServer server;
    Use(server);
    AddRow({.recId = 1});
    gEmailAlerts = false;
    // The four-argument form takes the recipient second.
    EXPECT_TRUE(
        mailer->Send(etError, QStringLiteral("ops@x.org"), QStringLiteral("Disk full"), QStringLiteral("b")));
    EXPECT_EQ(log,
              QStringList{QStringLiteral("  ") + kStamp +
                          QStringLiteral("Alerts disabled by \"gEmailAlerts\". Skipping \"Disk full\".")});
    log.clear();
    // The log was cleared just before, so an empty log here means the retry wrote no line of its
    // own.
    EXPECT_EQ(mailer->RetryPending(), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Col(QStringLiteral("Status"), 1), QStringLiteral("P"));
    EXPECT_TRUE(server.Messages().isEmpty());
}

// With no argument and a blank default, Send fails with a fixed message and one error line, and
// queues nothing. Once a default exists, a blank argument falls back to it, and both are trimmed
// before use.
TEST_F(MailerTest, RecipientIsTheArgumentOrElseTheTrimmedDefault) {
    mailer->SetDefaultRecipient(QStringLiteral("   "));
    // The three-argument form has no recipient, so only the default can supply one.
    EXPECT_FALSE(mailer->Send(etError, QStringLiteral("S"), QStringLiteral("B")));
    EXPECT_EQ(mailer->LastErrorMessage(), QStringLiteral("No recipient configured and none supplied."));
    EXPECT_EQ(log, QStringList{QStringLiteral("!  ") + kStamp +
                               QStringLiteral("No recipient configured and none supplied.")});
    EXPECT_EQ(Rows(), 0);

    // A blank host makes the message go to the queue, where the recipient actually used shows.
    gEmailSMTPHost = QStringLiteral("  ");
    mailer->SetDefaultRecipient(QStringLiteral(" ops@x.org "));
    const std::pair<const char*, const char*> cases[] = {
        {"", "ops@x.org"}, {" \t", "ops@x.org"}, {" a@b.org ", "a@b.org"}};
    for (const auto& [given, used] : cases) {
        log.clear();
        // Send returns true because the queue took the message after the send failed.
        EXPECT_TRUE(
            mailer->Send(etError, QString::fromLatin1(given), QStringLiteral("S"), QStringLiteral("B")));
        EXPECT_EQ(Col(QStringLiteral("Recipient")), QString::fromLatin1(used));
        EXPECT_EQ(Col(QStringLiteral("Reason")), QStringLiteral("SMTP-FAIL: SMTP Host is not configured."));
        // A send failure logs an outbound error line, then the queueing logs an inbound warning
        // whose reason is 'SMTP-FAIL: ' plus the send error.
        EXPECT_EQ(log, (QStringList{
                           QStringLiteral("! -> ") + kStamp + QStringLiteral("SMTP Host is not configured."),
                           QStringLiteral("? <- ") + kStamp +
                               QStringLiteral("Email queued in [SysEmailLog] (SMTP-FAIL: SMTP Host is not "
                                              "configured.)")}));
    }
}

// Offline, Send skips SMTP entirely and queues everything with reason OFFLINE. The only log line
// is the queue warning, and the last error stays empty.
TEST_F(MailerTest, OfflineMachineQueuesTheWholeMessageAndCommitsIt) {
    SmtpServer server;
    Use(server);
    online = false;
    EXPECT_TRUE(mailer->Send(etWarning, QStringLiteral(" ops@x.org "), QStringLiteral("Low disk"),
                             QStringLiteral("Only 5% left")));
    EXPECT_TRUE(server.Messages().isEmpty());
    EXPECT_EQ(log, QStringList{QStringLiteral("? <- ") + kStamp +
                               QStringLiteral("Email queued in [SysEmailLog] (OFFLINE)")});
    // Read outside the program's connection, and again once that connection is gone.
    gData->CloseDB_VTA();
    // ASSERT stops the test here if the row is missing, since every column check below would fail
    // for the same reason.
    ASSERT_EQ(Rows(), 1);
    // The stored forms equal the builders' output for the raw subject and body, and the stored
    // recipient is trimmed. The creation date and time come from the clock, user and machine come
    // from the globals, and the attempt count is stored as the integer 0. The attempt, error and
    // send-date columns read back empty.
    const std::pair<const char*, QString> columns[] = {
        {"CO", QStringLiteral("C1")},
        {"Branch", QStringLiteral("B1")},
        {"Status", QStringLiteral("P")},
        {"EmailType", QStringLiteral("WARN")},
        {"Recipient", QStringLiteral("ops@x.org")},
        {"Subject", QStringLiteral("Low disk")},
        {"HTMLBody",
         mailer->BuildHTMLTemplate(etWarning, QStringLiteral("Low disk"), QStringLiteral("Only 5% left"))},
        {"PlainBody",
         mailer->BuildPlainTextBody(etWarning, QStringLiteral("Low disk"), QStringLiteral("Only 5% left"))},
        {"AppName", QStringLiteral("vtaTSOSvr")},
        {"Hostname", QStringLiteral("TILL-7")},
        {"CreateDate", QStringLiteral("2024/05/31")},
        {"CreateTime", QStringLiteral("14:05:09")},
        {"CreateUser", QStringLiteral("U9")},
        {"CreateMacID", QStringLiteral("TILL-7")},
        {"AttemptCount", QStringLiteral("0")},
        {"typeof(AttemptCount)", QStringLiteral("integer")},
        {"LastAttempt", QString()},
        {"LastError", QString()},
        {"Reason", QStringLiteral("OFFLINE")},
        {"SendDate", QString()},
    };
    for (const auto& [column, value] : columns) {
        EXPECT_EQ(Col(QString::fromLatin1(column)), value) << column;
    }
    // Queueing while offline counts as a normal outcome, so no error is kept.
    EXPECT_EQ(mailer->LastErrorMessage(), QString());
}

// When the machine is offline and the queue insert fails, Send still returns true, but keeps the
// queue error and logs it as an inbound error. A closed program connection gives an error starting
// 'StoreOffline Error: '. No store object at all gives a fixed 'StoreOffline:' message. With no
// store object, RetryPending does nothing and logs nothing.
TEST_F(MailerTest, AFailedQueueInsertStillCountsAsHandedOver) {
    online = false;
    // Closing only the program's connection makes the insert fail inside the store.
    gData->CloseDB_VTA();
    EXPECT_TRUE(mailer->Send(etError, QStringLiteral("ops@x.org"), QStringLiteral("S"), QStringLiteral("B")));
    EXPECT_TRUE(mailer->LastErrorMessage().startsWith(QStringLiteral("StoreOffline Error: ")))
        << mailer->LastErrorMessage().toStdString();
    EXPECT_EQ(log, QStringList{QStringLiteral("! <- ") + kStamp + mailer->LastErrorMessage()});

    // Dropping the store object itself takes the path that never reaches SQL.
    gData.reset();
    log.clear();
    EXPECT_TRUE(mailer->Send(etError, QStringLiteral("ops@x.org"), QStringLiteral("S"), QStringLiteral("B")));
    EXPECT_EQ(mailer->LastErrorMessage(),
              QStringLiteral("StoreOffline: Vantora connection is not available."));
    EXPECT_EQ(log, QStringList{QStringLiteral("! <- ") + kStamp +
                               QStringLiteral("StoreOffline: Vantora connection is not available.")});
    log.clear();
    online = true;
    // Rows() reads through the environment's own handle, so it can confirm nothing was written.
    EXPECT_EQ(mailer->RetryPending(), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(Rows(), 0);
}

// When the send fails and the queue insert fails too, Send returns false. The last error is the
// two reasons joined by CR LF, send error first, and each reason gets its own log line.
TEST_F(MailerTest, AnAlertNeitherSentNorQueuedFailsWithBothReasons) {
    const QString sendError = QStringLiteral("SMTP Host is not configured.");
    gEmailSMTPHost.clear();
    struct Case {
        const char* name;
        std::function<void()> breakQueue;
        QString queueError; // empty: only its beginning is known
    };
    // The cases run in order in one fixture, so the second one starts with the table already
    // dropped. Removing the store object still yields its fixed message, which means that check
    // comes before any SQL.
    const Case cases[] = {
        {"insert fails",
         [this] { SystemEnvironment::Exec(env->StoreDb(), QStringLiteral("DROP TABLE SysEmailLog")); },
         QString()},
        {"no store connection", [] { gData.reset(); },
         QStringLiteral("StoreOffline: Vantora connection is not available.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakQueue();
        log.clear();
        EXPECT_FALSE(
            mailer->Send(etError, QStringLiteral("ops@x.org"), QStringLiteral("S"), QStringLiteral("B")));
        // Splitting on CR LF must give exactly two parts, so neither reason may contain CR LF.
        const QStringList reasons = mailer->LastErrorMessage().split(QStringLiteral("\r\n"));
        ASSERT_EQ(reasons.size(), 2) << mailer->LastErrorMessage().toStdString();
        EXPECT_EQ(reasons[0], sendError);
        if (c.queueError.isEmpty()) {
            EXPECT_TRUE(reasons[1].startsWith(QStringLiteral("StoreOffline Error: ")))
                << reasons[1].toStdString();
        } else {
            EXPECT_EQ(reasons[1], c.queueError);
        }
        // Each failure keeps its own log line.
        EXPECT_EQ(log, (QStringList{QStringLiteral("! -> ") + kStamp + sendError,
                                    QStringLiteral("! <- ") + kStamp + reasons[1]}));
    }
}

// The server refuses at RCPT with a reply longer than 150 characters. Send returns true because
// the message is queued. The error reads 'SMTP Error: RCPT failed: 550; server replied: ' plus the
// full reply. The log keeps the whole reason, while the Reason column keeps only the first 100
// characters of 'SMTP-FAIL: ' plus that error.
TEST_F(MailerTest, ALongSmtpErrorIsCutInTheQueueAndWholeInTheLog) {
    SmtpServer::Options o;
    // A 150-character tail makes the reason far longer than the 100 the Reason column keeps.
    o.refuse = QStringLiteral("550 5.7.1 ") + QString(150, QLatin1Char('x'));
    o.refuseAt = QStringLiteral("rcpt");
    SmtpServer server(o);
    Use(server);
    EXPECT_TRUE(mailer->Send(etError, QStringLiteral("ops@x.org"), QStringLiteral("S"), QStringLiteral("B")));
    const QString error = mailer->LastErrorMessage();
    EXPECT_EQ(error, QStringLiteral("SMTP Error: RCPT failed: 550; server replied: ") + o.refuse);
    const QString reason = QStringLiteral("SMTP-FAIL: ") + error;
    // 'SMTP-FAIL: ' takes 11 of the 100 characters, so the column holds only the first 89 of the
    // error.
    EXPECT_EQ(Col(QStringLiteral("Reason")), reason.left(100));
    EXPECT_EQ(log, (QStringList{QStringLiteral("! <- ") + kStamp + error,
                                QStringLiteral("? <- ") + kStamp +
                                    QStringLiteral("Email queued in [SysEmailLog] (") + reason +
                                    QLatin1Char(')')}));
    // A failed exchange leaves no last response.
    EXPECT_EQ(mailer->LastResponse(), QString());
}

// The SSL flag picks implicit TLS and wins when both flags are set. STARTTLS alone picks explicit
// TLS, and neither flag sends in plain. Against a plain-only server, only plain delivers and
// leaves the response 'OK'. The two TLS modes fail with an 'SMTP Error: ' message that names what
// went wrong.
TEST_F(MailerTest, TlsFlagsChooseTheMode) {
    SmtpServer server; // plain
    Use(server);
    struct Case {
        bool ssl, startTls;
        const char* mode;
    };
    // The server keeps its message list across cases, so each case compares against the count
    // taken before its own send.
    for (const Case& c : {Case{false, false, "plain"}, Case{true, false, "implicit"},
                          Case{false, true, "explicit"}, Case{true, true, "implicit"}}) {
        SCOPED_TRACE(std::to_string(c.ssl) + std::to_string(c.startTls));
        gEmailSMTPUseSSL = c.ssl;
        gEmailSMTPUseStartTLS = c.startTls;
        const qsizetype before = server.Messages().size();
        const bool sent = mailer->SendNow(QStringLiteral("ops@x.org"), QStringLiteral("S"),
                                          QStringLiteral("<p>h</p>"), QStringLiteral("p"));
        const QString error = mailer->LastErrorMessage();
        if (QByteArray(c.mode) == "plain") {
            EXPECT_TRUE(sent) << error.toStdString();
            EXPECT_EQ(server.Messages().size(), before + 1);
            EXPECT_EQ(mailer->LastResponse(), QStringLiteral("OK"));
            continue;
        }
        EXPECT_FALSE(sent);
        EXPECT_EQ(server.Messages().size(), before);
        EXPECT_TRUE(error.startsWith(QStringLiteral("SMTP Error: "))) << error.toStdString();
        // Implicit TLS speaks TLS at once and fails in the handshake; explicit asks for STARTTLS first.
        EXPECT_EQ(error.contains(QStringLiteral("STARTTLS")), QByteArray(c.mode) == "explicit")
            << error.toStdString();
        EXPECT_EQ(error.contains(QStringLiteral("SSL")), QByteArray(c.mode) == "implicit")
            << error.toStdString();
    }
}

// The auth type is compared with LOGIN without regard to case and without trimming, so 'Login '
// and 'PLAIN' leave authentication off just like an empty value. When it is on, exactly one
// attempt is made, with the LOGIN mechanism and the configured user.
TEST_F(MailerTest, AuthTypeLoginTurnsAuthenticationOn) {
    SmtpServer::Options o;
    o.authUser = QStringLiteral("alert");
    o.authPassword = QStringLiteral("s3cret!");
    SmtpServer server(o);
    Use(server);
    gEmailSMTPUser = QStringLiteral("alert");
    gEmailSMTPPass = QStringLiteral("s3cret!");
    // Each pair is an auth type and whether it should turn authentication on.
    const std::pair<const char*, bool> cases[] = {{"LOGIN", true}, {"login", true},  {"Login", true},
                                                  {"", false},     {"PLAIN", false}, {"Login ", false}};
    for (const auto& [authType, on] : cases) {
        SCOPED_TRACE(authType);
        gEmailSMTPAuthType = QString::fromLatin1(authType);
        const qsizetype attempts = server.AuthAttempts().size();
        const bool sent = mailer->SendNow(QStringLiteral("ops@x.org"), QStringLiteral("S"),
                                          QStringLiteral("h"), QStringLiteral("p"));
        EXPECT_EQ(sent, on) << mailer->LastErrorMessage().toStdString();
        if (on) {
            ASSERT_EQ(server.AuthAttempts().size(), attempts + 1);
            EXPECT_EQ(server.AuthAttempts().last()[QLatin1String("mechanism")].toString(),
                      QStringLiteral("LOGIN"));
            EXPECT_EQ(server.Messages().last()[QLatin1String("auth_login")].toString(),
                      QStringLiteral("alert"));
        } else {
            // The server takes no mail without authentication, and none was tried.
            EXPECT_EQ(server.AuthAttempts().size(), attempts);
            // 530 is the server's refusal to take mail from a client that has not authenticated.
            EXPECT_TRUE(mailer->LastErrorMessage().contains(QStringLiteral("530")));
        }
    }
}

// The server rejects the password and echoes back what it received. The mailer's error, its log
// and every text column of the queue row must still not contain the password. The error shows
// eight asterisks in its place.
TEST_F(MailerTest, ThePasswordNeverShows) {
    SmtpServer::Options o;
    o.authUser = QStringLiteral("alert");
    o.authPassword = QStringLiteral("the-right-one");
    o.echoPasswordOnFailure = true; // a server that repeats what it was sent
    SmtpServer server(o);
    Use(server);
    const QString password = QStringLiteral("Hunter2-secret");
    gEmailSMTPUser = QStringLiteral("alert");
    gEmailSMTPPass = password;
    gEmailSMTPAuthType = QStringLiteral("Login");
    EXPECT_TRUE(mailer->Send(etError, QStringLiteral("ops@x.org"), QStringLiteral("S"), QStringLiteral("B")));
    // The send failed and was queued, and the retry fails the same way, which is why the server
    // counts two authentication attempts.
    EXPECT_EQ(mailer->RetryPending(), 0);
    EXPECT_EQ(server.AuthAttempts().size(), 2);
    EXPECT_TRUE(mailer->LastErrorMessage().contains(QStringLiteral("535")));
    // The password's position in the echoed reply is masked, not just dropped.
    EXPECT_TRUE(mailer->LastErrorMessage().contains(QStringLiteral("********")));
    EXPECT_FALSE(mailer->LastErrorMessage().contains(password));
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(password));
    const QString row = SystemEnvironment::Scalar(
        env->StoreDb(), QStringLiteral("SELECT Reason || LastError || HTMLBody || PlainBody || "
                                       "Recipient || Subject FROM SysEmailLog"));
    EXPECT_TRUE(row.contains(QStringLiteral("535")));
    EXPECT_FALSE(row.contains(password));
}

// A port outside 0 to 65535 fails with an error naming the port, and logs one inbound error line.
// For 70000 the message is 'SMTP Error: Port 70000 is out of range (0 to 65535)'.
TEST_F(MailerTest, PortOutsideTheRangeFailsBeforeAnyConnection) {
    for (int32_t port : {70000, -1}) {
        gEmailSMTPPort = port;
        log.clear();
        EXPECT_FALSE(mailer->SendNow(QStringLiteral("ops@x.org"), QStringLiteral("S"), QStringLiteral("h"),
                                     QStringLiteral("p")));
        const QString expected = QStringLiteral("SMTP Error: Port %1 is out of range (0 to 65535)").arg(port);
        EXPECT_EQ(mailer->LastErrorMessage(), expected);
        EXPECT_EQ(log, QStringList{QStringLiteral("! <- ") + kStamp + expected});
    }
}

// Describes each MIME part, in order, as 'content type;charset', e.g. 'text/plain;utf-8'.
QStringList PartTypes(const QJsonObject& message) {
    QStringList types;
    for (const QJsonValue& p : message[QLatin1String("parts")].toArray()) {
        types << p[QLatin1String("content_type")].toString() + QLatin1Char(';') +
                     p[QLatin1String("charset")].toString();
    }
    return types;
}

// A form that is empty, or only blanks and line breaks, gives no part. The message stays
// multipart/alternative even with a single part, and when both forms exist the plain part comes
// first.
TEST_F(MailerTest, OnlyNonBlankFormsBecomeParts) {
    SmtpServer server;
    Use(server);
    struct Case {
        const char* html;
        const char* plain;
        QStringList types;
    };
    // Each case gives the HTML form, the plain form, and the part descriptions expected from them.
    const Case cases[] = {
        {"<p>h</p>", "", {QStringLiteral("text/html;utf-8")}},
        {" \r\n ", "plain", {QStringLiteral("text/plain;utf-8")}},
        {"<p>h</p>", "plain", {QStringLiteral("text/plain;utf-8"), QStringLiteral("text/html;utf-8")}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(mailer->SendNow(QStringLiteral("ops@x.org"), QStringLiteral("S"),
                                    QString::fromLatin1(c.html), QString::fromLatin1(c.plain)))
            << mailer->LastErrorMessage().toStdString();
        const QJsonObject m = server.Messages().last();
        EXPECT_EQ(m[QLatin1String("content_type")].toString(), QStringLiteral("multipart/alternative"));
        EXPECT_EQ(PartTypes(m), c.types) << c.html << "|" << c.plain;
    }
}

// A successful delivery logs one outbound line naming the recipients as given, queues nothing and
// leaves the response 'OK'. The envelope gets bare addresses, while the To header keeps display
// names, joined by commas. The UTF-8 subject arrives intact, and the Date header comes from the
// clock. The message ID is a 36-character hex-and-dash identifier at the sender's domain. The two
// parts are the builders' plain and HTML forms, both in UTF-8.
TEST_F(MailerTest, ARealDeliveryCarriesBothFormsAndTheHeaders) {
    SmtpServer server;
    Use(server);
    // Semicolon-separated recipients, one of them with a display name, check the splitting and the
    // address extraction.
    const QString recipients = QStringLiteral("ops@x.org; Bob Smith <bob@y.org>");
    const QString subject = QStringLiteral("Upload done \u2713 Caf\u00e9");
    // The lone-dot line would end the SMTP data phase if sent unchanged, so the part text matching
    // the built form shows it arrives intact.
    const QString body = QStringLiteral("All 12 triggers posted.\r\nBranch \u00abB1\u00bb\tok\r\n.\r\nend");
    ASSERT_TRUE(mailer->Send(etSuccess, recipients, subject, body))
        << mailer->LastErrorMessage().toStdString();
    EXPECT_EQ(mailer->LastResponse(), QStringLiteral("OK"));
    EXPECT_EQ(mailer->LastErrorMessage(), QString());
    EXPECT_EQ(log,
              QStringList{QStringLiteral(" -> ") + kStamp + QStringLiteral("Email sent to ") + recipients});
    EXPECT_EQ(Rows(), 0);

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject m = messages[0];
    EXPECT_EQ(m[QLatin1String("mail_from")].toString(), QStringLiteral("alerts@store.example"));
    // Only the bare addresses reach the envelope, in the order given.
    EXPECT_EQ(m[QLatin1String("rcpt_tos")].toArray(),
              QJsonArray({QStringLiteral("ops@x.org"), QStringLiteral("bob@y.org")}));
    EXPECT_EQ(SmtpServer::Header(m, QStringLiteral("From")),
              QStringLiteral("Vantora Alerts <alerts@store.example>"));
    EXPECT_EQ(SmtpServer::Header(m, QStringLiteral("To")),
              QStringLiteral("ops@x.org, Bob Smith <bob@y.org>"));
    EXPECT_EQ(SmtpServer::Header(m, QStringLiteral("Subject")), subject);
    EXPECT_TRUE(
        SmtpServer::Header(m, QStringLiteral("Date")).contains(QStringLiteral("31 May 2024 14:05:09")));
    // 36 characters of hex digits and dashes, followed by '@' and the sender's domain.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[0-9a-f-]{36}@store\\.example>$"))
                    .match(SmtpServer::Header(m, QStringLiteral("Message-ID")))
                    .hasMatch())
        << SmtpServer::Header(m, QStringLiteral("Message-ID")).toStdString();
    EXPECT_EQ(SmtpServer::Header(m, QStringLiteral("MIME-Version")), QStringLiteral("1.0"));
    EXPECT_EQ(m[QLatin1String("content_type")].toString(), QStringLiteral("multipart/alternative"));

    // Exactly two parts, plain first, then HTML.
    const QJsonArray parts = m[QLatin1String("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0][QLatin1String("content_type")].toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(parts[1][QLatin1String("content_type")].toString(), QStringLiteral("text/html"));
    EXPECT_EQ(parts[0][QLatin1String("text")].toString(),
              mailer->BuildPlainTextBody(etSuccess, subject, body));
    EXPECT_EQ(parts[1][QLatin1String("text")].toString(),
              mailer->BuildHTMLTemplate(etSuccess, subject, body));
    for (const QJsonValue& p : parts) {
        EXPECT_EQ(p[QLatin1String("charset")].toString(), QStringLiteral("utf-8"));
    }
}

// A 600-character subject travels whole in the Subject header. The queue row's Subject column
// keeps its first 500 characters, while the stored plain form still holds it whole.
TEST_F(MailerTest, ALongSubjectIsSentWholeAndQueuedCut) {
    SmtpServer server;
    Use(server);
    QString subject;
    // Appends 'word0 ', 'word1 ' and so on until the text reaches 600 characters; the cut to 599
    // plus 'Z' gives a known last character.
    for (int i = 0; subject.size() < 600; ++i) {
        subject += QStringLiteral("word%1 ").arg(i);
    }
    subject = subject.left(599) + QLatin1Char('Z');
    ASSERT_EQ(subject.size(), 600);
    ASSERT_TRUE(mailer->Send(etInformation, QStringLiteral("ops@x.org"), subject, QStringLiteral("B")));
    EXPECT_EQ(SmtpServer::Header(server.Messages().value(0), QStringLiteral("Subject")), subject);

    gEmailSMTPHost.clear();
    ASSERT_TRUE(mailer->Send(etInformation, QStringLiteral("ops@x.org"), subject, QStringLiteral("B")));
    // Clearing the host makes the second send fail and go to the queue.
    EXPECT_EQ(Col(QStringLiteral("Subject")), subject.left(500));
    // The forms keep the subject whole.
    EXPECT_TRUE(Col(QStringLiteral("PlainBody")).contains(subject));
}

// A failed retry adds one to the stored count, treating a null count as 0. The row becomes 'X'
// once the new count reaches the limit and otherwise stays 'P'. LastError gets the new error,
// LastAttempt gets the clock's date and time, and SendDate stays empty. With limit 5, a count of 3
// becomes 4 and stays 'P', while 4 becomes 5 and turns 'X'. With limit 2, 7 becomes 8, already
// past it, and turns 'X'.
TEST_F(MailerTest, AFailedRetryCountsAndGivesUpAtTheLimit) {
    gEmailSMTPHost.clear(); // every send fails
    struct Case {
        int32_t max;
        const char* before;
        const char* status;
        int after;
    };
    // Rows left pending by earlier cases are retried again by later ones, but each case checks
    // only the row it added.
    const Case cases[] = {
        {1, "0", "X", 1},    {5, "3", "P", 4},    {5, "4", "X", 5},
        {5, "NULL", "P", 1}, {1, "NULL", "X", 1}, {2, "7", "X", 8},
    };
    int64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + " " + c.before);
        mailer->SetMaxRetryAttempts(c.max);
        AddRow({.recId = ++id, .attempts = QString::fromLatin1(c.before)});
        EXPECT_EQ(mailer->RetryPending(), 0);
        EXPECT_EQ(Col(QStringLiteral("Status"), id), QString::fromLatin1(c.status));
        EXPECT_EQ(Col(QStringLiteral("AttemptCount"), id).toInt(), c.after);
        EXPECT_EQ(Col(QStringLiteral("LastError"), id), QStringLiteral("SMTP Host is not configured."));
        EXPECT_EQ(Col(QStringLiteral("LastAttempt"), id), QStringLiteral("2024/05/31 14:05:09"));
        EXPECT_EQ(Col(QStringLiteral("SendDate"), id), QString());
    }
    // Only a failed attempt's log lines, no queue line.
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("queued")));

    // Called directly, the attempt mark cuts the error to 1024 characters. Passed false, it leaves
    // row 1 at 'P', although the first case had made it 'X'.
    EXPECT_TRUE(mailer->MarkEmailLogAttempt(1, QString(2000, QLatin1Char('e')), false));
    EXPECT_EQ(Col(QStringLiteral("length(LastError)"), 1), QStringLiteral("1024"));
    EXPECT_EQ(Col(QStringLiteral("Status"), 1), QStringLiteral("P"));
}

// Each RetryPending call sends at most 50 rows, in ascending RecID order. It picks only pending
// rows of the mailer's company and branch, and returns how many it sent. Sent rows become 'S' with
// the clock's send date and time and a cleared LastError. Rows not reached keep 'old error'.
TEST_F(MailerTest, RetrySendsTheOldestFiftyAtATime) {
    SmtpServer server;
    Use(server);
    // Keys inserted newest first, so that only the ordering by key can pick the oldest.
    for (int64_t id = 120; id >= 1; --id) {
        AddRow({.recId = 1000 + id, .recipient = QStringLiteral("r%1@x.org").arg(id)});
    }
    // These four rows must never be sent: another company, another branch, already sent, and given
    // up.
    AddRow({.recId = 1, .co = QStringLiteral("C2")});
    AddRow({.recId = 2, .branch = QStringLiteral("B2")});
    AddRow({.recId = 3, .status = QStringLiteral("S")});
    AddRow({.recId = 4, .status = QStringLiteral("X")});

    // 120 matching rows drain as 50, 50, 20 and then 0.
    EXPECT_EQ(mailer->RetryPending(), 50);
    EXPECT_EQ(Rows(QStringLiteral("Status = 'S' AND RecID BETWEEN 1001 AND 1050")), 50);
    EXPECT_EQ(Rows(QStringLiteral("Status = 'P' AND RecID > 1050")), 70);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 50);
    EXPECT_EQ(messages.first()[QLatin1String("rcpt_tos")].toArray(),
              QJsonArray({QStringLiteral("r1@x.org")}));
    EXPECT_EQ(messages.last()[QLatin1String("rcpt_tos")].toArray(),
              QJsonArray({QStringLiteral("r50@x.org")}));
    EXPECT_EQ(Col(QStringLiteral("SendDate || ' ' || SendTime"), 1001),
              QStringLiteral("2024/05/31 14:05:09"));
    EXPECT_EQ(Col(QStringLiteral("LastError"), 1001), QString());
    EXPECT_EQ(Col(QStringLiteral("LastError"), 1051), QStringLiteral("old error"));

    EXPECT_EQ(mailer->RetryPending(), 50);
    EXPECT_EQ(mailer->RetryPending(), 20);
    EXPECT_EQ(mailer->RetryPending(), 0);
    // 121 is the 120 rows sent here plus row 3, which was 'S' from the start.
    EXPECT_EQ(Rows(QStringLiteral("Status = 'S'")), 121);
    EXPECT_EQ(Rows(QStringLiteral("RecID IN (1, 2) AND Status = 'P'")), 2);
    EXPECT_EQ(Col(QStringLiteral("Status"), 4), QStringLiteral("X"));
    EXPECT_EQ(server.Messages().size(), 120);
    // Each successful retry writes its "sent" line and nothing else.
    EXPECT_EQ(log.size(), 120);
}

// A queued row with an empty HTML form is sent with an HTML form rebuilt from the stored plain
// form, type code and subject. The plain part goes out exactly as stored, and the code 'err' still
// resolves to the error type because the lookup ignores case.
TEST_F(MailerTest, RetryRebuildsAnEmptyHtmlFormFromThePlainOne) {
    SmtpServer server;
    Use(server);
    AddRow({.recId = 7,
            .html = QString(),
            .plain = QStringLiteral("Line 1\r\nLine <2>"),
            .type = QStringLiteral("err")});
    EXPECT_EQ(mailer->RetryPending(), 1);
    const QJsonArray parts = server.Messages().value(0)[QLatin1String("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0][QLatin1String("text")].toString(), QStringLiteral("Line 1\r\nLine <2>"));
    // The rebuilt form escapes and normalises the plain text as if it were a fresh body, and its
    // heading is the row's subject.
    EXPECT_EQ(
        parts[1][QLatin1String("text")].toString(),
        mailer->BuildHTMLTemplate(etError, QStringLiteral("Queued 7"), QStringLiteral("Line 1\r\nLine <2>")));
    EXPECT_TRUE(
        parts[1][QLatin1String("text")].toString().contains(QStringLiteral("Line 1<br>Line &lt;2&gt;")));
}

// RetryPending selects rows with the mailer's company and branch exactly as they stand, so an
// empty company matches nothing. Queueing a message fills the mailer's blank company and branch
// from the global ones, both for the row and on the mailer itself. After that, the retry finds
// both the old row and the new one.
TEST_F(MailerTest, AnEmptyCompanyIsFilledOnQueueingAndThenKeysTheRetry) {
    SmtpServer server;
    Use(server);
    AddRow({.recId = 5});
    mailer->CO.clear();
    mailer->Branch = QStringLiteral("  ");
    EXPECT_EQ(mailer->RetryPending(), 0); // the retry takes CO and Branch as they stand
    EXPECT_EQ(Col(QStringLiteral("Status"), 5), QStringLiteral("P"));

    // Going offline forces the queue path that fills the blank company and branch.
    online = false;
    ASSERT_TRUE(mailer->Send(etError, QStringLiteral("ops@x.org"), QStringLiteral("S"), QStringLiteral("B")));
    EXPECT_EQ(mailer->CO, QStringLiteral("C1"));
    EXPECT_EQ(mailer->Branch, QStringLiteral("B1"));
    EXPECT_EQ(Col(QStringLiteral("CO || '/' || Branch")), QStringLiteral("C1/B1"));

    online = true;
    // The old row and the row just queued both match C1/B1 now.
    EXPECT_EQ(mailer->RetryPending(), 2);
    EXPECT_EQ(Rows(QStringLiteral("Status = 'S'")), 2);
    EXPECT_EQ(server.Messages().size(), 2);
}

// A trigger that aborts every update lets both retries deliver, while marking each row fails. Each
// failure gets its own 'MarkEmailLogSent Error: ' line and the loop goes on. The return value
// counts deliveries, and the rows stay pending with no attempts counted.
TEST_F(MailerTest, QueueErrorsAreLoggedAndTheLoopGoesOn) {
    SmtpServer server;
    Use(server);
    AddRow({.recId = 1});
    AddRow({.recId = 2});
    SystemEnvironment::Exec(env->StoreDb(),
                            QStringLiteral("CREATE TRIGGER freeze BEFORE UPDATE ON SysEmailLog "
                                           "BEGIN SELECT RAISE(ABORT, 'frozen'); END;"));
    // The last error keeps the trigger's abort message.
    EXPECT_EQ(mailer->RetryPending(), 2); // both went out; neither could be marked
    EXPECT_EQ(server.Messages().size(), 2);
    EXPECT_EQ(
        log.filter(QStringLiteral("! <- ") + kStamp + QStringLiteral("MarkEmailLogSent Error: ")).size(), 2);
    EXPECT_TRUE(mailer->LastErrorMessage().contains(QStringLiteral("frozen")));
    EXPECT_EQ(Rows(QStringLiteral("Status = 'P' AND AttemptCount = 0")), 2);

    log.clear();
    gEmailSMTPHost.clear();
    // With delivery failing too, recording each attempt also hits the trigger, so each row logs a
    // 'MarkEmailLogAttempt Error: ' line and stays unchanged.
    EXPECT_EQ(mailer->RetryPending(), 0);
    EXPECT_EQ(log.filter(QStringLiteral("MarkEmailLogAttempt Error: ")).size(), 2);
    EXPECT_EQ(Rows(QStringLiteral("Status = 'P' AND AttemptCount = 0")), 2);

    log.clear();
    SystemEnvironment::Exec(env->StoreDb(), QStringLiteral("DROP TABLE SysEmailLog"));
    // Without the table, reading the queue fails before any row is handled: RetryPending returns 0
    // and logs a single error line starting 'RetryPending Error: '.
    EXPECT_EQ(mailer->RetryPending(), 0);
    EXPECT_TRUE(mailer->LastErrorMessage().startsWith(QStringLiteral("RetryPending Error: ")));
    EXPECT_EQ(log, QStringList{QStringLiteral("! <- ") + kStamp + mailer->LastErrorMessage()});
}

} // namespace
