#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/net/Curl.h"

namespace net {

// One mailbox: an optional display name and the address itself.
struct MailAddress {
    QString name;
    QString address;
};

// Reads "a@x.org, Name <b@y.org>; \"Last, First\" <c@z.org>": items are separated by commas or semicolons
// outside quotes and angle brackets; empty items are skipped.
QList<MailAddress> ParseAddressList(const QString& text);

// A header value as RFC 2047 encoded words (UTF-8, base64) when it is not plain printable ASCII or too long
// for one header line; otherwise unchanged. Encoded words are folded onto continuation lines.
QByteArray EncodeHeaderText(const QString& text);

// A mailbox as it stands in From or To: the name quoted or encoded, the address in angle brackets.
QByteArray FormatAddress(const MailAddress& address);

struct MailTextPart {
    QString contentType; // e.g. "text/plain"; the text goes out as UTF-8
    QString text;
};

// A text message: multipart/alternative of its parts in the given order (the last part is the preferred one).
struct MailMessage {
    MailAddress from;
    QList<MailAddress> to;
    QString subject;
    QDateTime date;
    QList<MailTextPart> parts;

    // The whole message in wire form (CR LF line ends): headers with Date and a fresh Message-ID, then the
    // parts, each base64-encoded so that no line is too long for SMTP.
    QByteArray Compose() const;
};

// A mail that could not be handed over; the message is libcurl's, followed by the server's refusal when
// there was one.
class ESmtpError : public ENetError {
public:
    ESmtpError(QString message, int curlCode, QString serverReply = {})
        : ENetError(std::move(message), curlCode), fServerReply(std::move(serverReply)) {}
    // The server's last 4xx/5xx reply line, empty when it refused nothing.
    const QString& ServerReply() const { return fServerReply; }

private:
    QString fServerReply;
};

enum class SmtpSecurity {
    Plain,       // no TLS
    ImplicitTls, // TLS from the first byte (smtps)
    StartTls,    // STARTTLS required; a server that does not offer it is refused
};

// Blocking SMTP over libcurl: one connection, one transaction, then the connection is closed without QUIT
// (nothing waits on a server once it has taken the message).
class SmtpClient {
public:
    QString Host;
    SmtpSecurity Security = SmtpSecurity::Plain;
    // AUTH LOGIN takes place only when UserName is not empty.
    QString UserName;
    QString Password;
    // Trust anchors in PEM; empty uses the system's. The server's certificate is always verified.
    QString CaFile;
    // Set-up of the connection: name resolution, TCP, TLS, greeting, EHLO, STARTTLS and authentication.
    int ConnectTimeoutMs = kDefaultTimeoutMs;
    // Longest wait without any data moving once the mail is under way.
    int ResponseTimeoutMs = kDefaultTimeoutMs;

    int Port() const { return fPort; }
    // 0 means the protocol's default port (25, or 465 for implicit TLS); a value outside 0 to 65535 raises
    // rtl::ERangeError.
    void SetPort(int64_t port);

    // Hands the message over to every recipient in one transaction. Raises ESmtpError on any failure.
    void Send(const QString& sender, const QStringList& recipients, const QByteArray& message) const;

private:
    int fPort = 0;
};

} // namespace net
