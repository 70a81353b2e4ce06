#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vtatest {

// A real SMTP server (Python's aiosmtpd) on 127.0.0.1 that records every message it accepts into a fresh
// folder: the raw message as it arrived, and what Python's own mail parser reads from it.
class SmtpServer {
public:
    struct Options {
        // A reply such as "550 5.7.1 Relaying denied" given in place of the acceptance at refuseAt.
        QString refuse;
        QString refuseAt = QStringLiteral("data"); // "mail", "rcpt" or "data"
        // When set, the server offers AUTH (also without TLS) and takes no mail from a client that has
        // not authenticated with these credentials.
        QString authUser;
        QString authPassword;
        // A refused login is answered with a text that repeats the password that was tried.
        bool echoPasswordOnFailure = false;
        // "" for plain, "implicit" for TLS from the first byte, "starttls" for STARTTLS required.
        QString tls;
        QString certFile;
        QString keyFile;
        // False: QUIT is taken and never answered, as by a server that hangs once the mail is in.
        bool answerQuit = true;
    };

    explicit SmtpServer(const Options& options);
    SmtpServer() : SmtpServer(Options{}) {}
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int Port() const { return fPort; }

    // The accepted messages in arrival order: {"mail_from", "rcpt_tos": [...], "auth_login",
    // "content_type", "tls_version" ("TLSv1.2", ..., empty without TLS), "headers": [[name, decoded
    // value]...], "parts": [{"content_type", "charset", "transfer_encoding", "text"}...]}.
    QList<QJsonObject> Messages() const;
    QByteArray RawMessage(int index) const;
    // The connections that have closed, in order: {"quit": whether the client said QUIT}. Waits up to
    // timeoutMs for at least count of them, since the server sees a close a little after the client.
    QList<QJsonObject> EndedSessions(int count, int timeoutMs = 5000) const;
    // Every AUTH exchange that reached the check: {"mechanism", "login", "success"}.
    QList<QJsonObject> AuthAttempts() const;

    // The first value of a header of a recorded message (names compared without regard to case).
    static QString Header(const QJsonObject& message, const QString& name);

    // A self-signed certificate for 127.0.0.1 and localhost made with the openssl tool; false when the tool
    // is not there.
    static bool MakeCertificate(const QString& folder, QString* certFile, QString* keyFile);

private:
    QProcess fProcess;
    QTemporaryDir fDir;
    int fPort = 0;
};

} // namespace vtatest
