/*
 * Builds MIME mail messages and sends them over SMTP or SMTPS through libcurl. ParseAddressList
 * and FormatAddress turn address text into MailAddress values and back into header form, and
 * EncodedWords keeps non-ASCII header text in RFC 2047 encoded words. MailMessage::Compose puts
 * the headers together with base64 text parts under a random boundary. SmtpClient::Send checks the
 * envelope, builds the URL from its parts, sets up TLS and login, and streams the message through
 * ReadUpload. An Exchange, shared by the socket and debug callbacks, records the server's replies
 * and shuts the sockets once the message is taken or refused, so the thrown error can quote the
 * server.
 */
#include "platform/net/SmtpClient.h"

#include <QUuid>
#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace net {

namespace {

// Accepts space through tilde only; an empty string counts as printable.
bool PrintableAscii(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

// Tab counts as a control character here, and so does DEL.
bool HasControl(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// A line break or NUL in an address would end the SMTP command or the header early.
void CheckAddress(const QString& address) {
    // Angle brackets are refused as well, because Send and FormatAddress wrap the address in them:
    // "a>b" would end the address early.
    if (HasControl(address) || address.contains(QLatin1Char('<')) || address.contains(QLatin1Char('>'))) {
        throw ESmtpError(QStringLiteral("Invalid mail address: %1").arg(address.simplified()),
                         CURLE_BAD_FUNCTION_ARGUMENT);
    }
}

// "\"Doe, \\\"J\\\"\"" becomes Doe, "J": each backslash keeps the character after it. A trailing
// lone backslash is kept as it is.
QString Unquote(const QString& s) {
    if (s.size() < 2 || !s.startsWith(QLatin1Char('"')) || !s.endsWith(QLatin1Char('"'))) {
        return s;
    }
    QString out;
    const QString inner = s.mid(1, s.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) {
            ++i;
        }
        out += inner[i];
    }
    return out;
}

MailAddress ParseMailbox(const QString& item) {
    // The first "<" outside quotes starts the address.
    bool quoted = false;
    qsizetype open = -1;
    for (qsizetype i = 0; i < item.size() && open < 0; ++i) {
        const QChar c = item[i];
        // Inside quotes a backslash skips the next character, so an escaped quote does not end the
        // quoted part.
        if (quoted && c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('<')) {
            open = i;
        }
    }
    MailAddress result;
    const qsizetype close = open >= 0 ? item.indexOf(QLatin1Char('>'), open) : -1;
    if (close > open) {
        result.name = Unquote(item.left(open).trimmed());
        result.address = item.mid(open + 1, close - open - 1).trimmed();
    } else {
        result.address = item.trimmed();
    }
    return result;
}

// Encoded words of at most 75 characters each ("=?UTF-8?B?" + 60 base64 characters + "?="), never splitting
// a character.
QByteArray EncodedWords(const QString& text) {
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = 1;
        // A surrogate pair is taken as one character, so a four-byte UTF-8 character never
        // straddles two words.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            len = 2;
        }
        const QByteArray bytes = text.mid(i, len).toUtf8();
        i += len - 1;
        // 45 bytes encode to exactly 60 base64 characters. Fifteen three-byte characters fill a
        // word, and a sixteenth starts the next one.
        if (chunk.size() + bytes.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
    }
    // Empty text still gives one empty encoded word, so the header keeps a value.
    if (!chunk.isEmpty() || words.isEmpty()) {
        words << chunk;
    }
    QByteArray out;
    for (const QByteArray& w : words) {
        if (!out.isEmpty()) {
            // CRLF plus a space folds the header line; RFC 2047 decoders drop the whitespace
            // between adjacent encoded words.
            out += "\r\n ";
        }
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

// Lines of at most 76 characters, as MIME allows; empty data gives no lines at all.
QByteArray Base64Lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76) + "\r\n";
    }
    return out;
}

QByteArray MessageIdDomain(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    QByteArray domain;
    if (at >= 0) {
        for (QChar c : address.mid(at + 1)) {
            const char ch = c.toLatin1();
            if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                ch == '.' || ch == '-') {
                domain += ch;
            }
        }
    }
    return domain.isEmpty() ? QByteArray("localhost") : domain;
}

struct Upload {
    const QByteArray* data;
    qsizetype offset = 0;
};

// Returns 0 once offset reaches the end of the message, which tells libcurl the upload is
// complete.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const qsizetype room = static_cast<qsizetype>(size * count);
    const qsizetype n = std::min(room, upload->data->size() - upload->offset);
    std::memcpy(buffer, upload->data->constData() + upload->offset, static_cast<size_t>(n));
    upload->offset += n;
    return static_cast<size_t>(n);
}

// What the server has said so far, and the sockets of the transfer.
struct Exchange {
    QString lastReply;
    bool ehloAsked = false;       // libcurl answers a refused EHLO with HELO, so that refusal ends nothing
    bool messageUnderWay = false; // the server has asked for the message text
    bool over = false;            // the server has had its last word
    // The sockets libcurl opened through OpenSocket and has not closed yet.
    std::vector<curl_socket_t> sockets;
};

// The socket is recorded so that EndExchange can shut it later.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
    if (s != CURL_SOCKET_BAD) {
        static_cast<Exchange*>(user)->sockets.push_back(s);
    }
    return s;
}

// The number is dropped before close, so that a number the system reuses for a later socket is
// never shut by mistake.
int CloseSocket(void* user, curl_socket_t s) {
    std::erase(static_cast<Exchange*>(user)->sockets, s);
    return ::close(s);
}

// libcurl would now say QUIT and wait for the answer, which a hung server never gives; with the sockets
// shut, the QUIT fails at once and nothing more goes out.
void EndExchange(Exchange& x) {
    // Once over is set, WatchExchange stops reading further lines.
    x.over = true;
    for (const curl_socket_t s : x.sockets) {
        ::shutdown(s, SHUT_RDWR);
    }
}

// Keeps the server's last reply and ends the exchange once the message is taken or refused. Of what we
// send only the command word is looked at; nothing we send (the credentials among it) is kept.
int WatchExchange(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    if (x.over) {
        return 0;
    }
    // Each command sent resets ehloAsked, so it holds only for the reply to EHLO.
    if (type == CURLINFO_HEADER_OUT) {
        x.over = size >= 4 && qstrnicmp(data, "QUIT", 4) == 0;
        x.ehloAsked = size >= 5 && qstrnicmp(data, "EHLO ", 5) == 0;
        return 0;
    }
    const QString line = type == CURLINFO_HEADER_IN
                             ? QString::fromUtf8(data, static_cast<qsizetype>(size)).trimmed()
                             : QString();
    if (line.isEmpty()) {
        return 0;
    }
    x.lastReply = line;
    // In a multi-line reply such as "250-SIZE 1000", the lines are recorded but only the last one,
    // "250 OK", decides anything.
    if (line.size() > 3 && line[3] == QLatin1Char('-')) {
        return 0; // more lines of the same reply follow
    }
    const QChar kind = line[0];
    if (line.startsWith(QLatin1String("354"))) {
        x.messageUnderWay = true;
    } else if ((kind == QLatin1Char('2') && x.messageUnderWay) ||
               ((kind == QLatin1Char('4') || kind == QLatin1Char('5')) && !x.ehloAsked)) {
        // A 2xx after 354 means the message was accepted. A 4xx or 5xx, for example 550 to RCPT
        // TO, is a refusal. A 250 to MAIL FROM ends nothing, because no 354 has come yet.
        EndExchange(x);
    }
    return 0;
}

// Works like the HTTP client's helper, with the same release-then-reset, but throws ESmtpError.
void Append(std::unique_ptr<curl_slist, CurlDeleter>& list, const QByteArray& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (grown == nullptr) {
        throw ESmtpError(QStringLiteral("Out of memory"), CURLE_OUT_OF_MEMORY);
    }
    list.release();
    list.reset(grown);
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

} // namespace

QList<MailAddress> ParseAddressList(const QString& text) {
    QStringList items;
    QString current;
    bool quoted = false;
    bool inAngle = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            current += c;
            // The escaped character is copied as it is, so \" stays inside the quoted part.
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            }
            continue;
        }
        // Quotes and angle brackets stay in the item for ParseMailbox to read.
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('<')) {
            inAngle = true;
        } else if (c == QLatin1Char('>')) {
            inAngle = false;
        } else if (!inAngle && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            items << current;
            current.clear();
            continue;
        }
        current += c;
    }
    items << current;

    QList<MailAddress> result;
    for (const QString& item : items) {
        MailAddress a = ParseMailbox(item);
        if (!a.address.isEmpty()) {
            result << a;
        }
    }
    return result;
}

QByteArray EncodeHeaderText(const QString& text) {
    // 998 octets is the hard limit of a header line; leave room for the longest header name.
    if (PrintableAscii(text) && text.size() <= 900) {
        return text.toLatin1();
    }
    return EncodedWords(text);
}

QByteArray FormatAddress(const MailAddress& address) {
    CheckAddress(address.address);
    if (address.name.isEmpty()) {
        return address.address.toUtf8();
    }
    QByteArray name;
    if (PrintableAscii(address.name) && address.name.size() <= 200) {
        name = '"' +
               QString(address.name)
                   .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                   .replace(QLatin1Char('"'), QLatin1String("\\\""))
                   .toLatin1() +
               '"';
    } else {
        name = EncodedWords(address.name);
    }
    return name + " <" + address.address.toUtf8() + '>';
}

// Every call makes a new Message-ID and boundary, so two calls never give the same text.
QByteArray MailMessage::Compose() const {
    QByteArray out;
    out += "From: " + FormatAddress(from) + "\r\n";

    QByteArray toLine = "To: ";
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < to.size(); ++i) {
        const QByteArray mailbox = FormatAddress(to[i]);
        if (i > 0) {
            // lineStart marks where the current physical line begins, and the 2 is for ", ". With
            // "To: " and a 70-byte first mailbox, a 10-byte second one gives 74 + 10 + 2 = 86 >
            // 76, so the line folds.
            if (toLine.size() - lineStart + mailbox.size() + 2 > 76) {
                toLine += ",\r\n ";
                lineStart = toLine.size() - 1;
            } else {
                toLine += ", ";
            }
        }
        toLine += mailbox;
    }
    out += toLine + "\r\n";

    out += "Subject: " + EncodeHeaderText(subject) + "\r\n";
    // An invalid date means the current local time.
    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTime();
    out += "Date: " + when.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' +
           MessageIdDomain(from.address) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";

    // "_" is not in the base64 alphabet, so no part line can look like the boundary.
    const QByteArray boundary = "=_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    out += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    // The preamble is for readers that do not understand MIME; MIME-aware readers skip it.
    out += "This is a multi-part message in MIME format.\r\n";
    for (const MailTextPart& part : parts) {
        // A line break in the content type would let it start headers of its own.
        if (HasControl(part.contentType)) {
            throw ESmtpError(QStringLiteral("Invalid content type"), CURLE_BAD_FUNCTION_ARGUMENT);
        }
        out += "\r\n--" + boundary + "\r\n";
        out += "Content-Type: " + part.contentType.toLatin1() + "; charset=\"UTF-8\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "\r\n";
        out += Base64Lines(part.text.toUtf8());
    }
    // The boundary followed by "--" closes the multipart body.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

void SmtpClient::SetPort(int64_t port) {
    // 0 is allowed; Send then sets no port, and the scheme's default applies.
    if (port < 0 || port > 65535) {
        throw rtl::ERangeError(QStringLiteral("Port %1 is out of range (0 to 65535)").arg(port));
    }
    fPort = static_cast<int>(port);
}

void SmtpClient::Send(const QString& sender, const QStringList& recipients, const QByteArray& message) const {
    // All the addresses are checked before any libcurl work starts, and an empty recipient list is
    // refused.
    CheckAddress(sender);
    if (recipients.isEmpty()) {
        throw ESmtpError(QStringLiteral("No recipients"), CURLE_BAD_FUNCTION_ARGUMENT);
    }
    for (const QString& r : recipients) {
        CheckAddress(r);
    }

    CurlGlobalInit();
    // Everything the handle points to outlives it: closing the connection still uses the callbacks.
    Exchange exchange;
    Upload upload{&message};
    std::unique_ptr<curl_slist, CurlDeleter> rcpt;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy || !url) {
        throw ESmtpError(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)), CURLE_FAILED_INIT);
    }
    CURL* h = easy.get();

    // The URL is put together by parts, so that a host name cannot bring in a path, user or port.
    const QByteArray scheme = Security == SmtpSecurity::ImplicitTls ? "smtps" : "smtp";
    const QByteArray host = Host.toUtf8();
    CURLUcode uc = curl_url_set(url.get(), CURLUPART_SCHEME, scheme.constData(), 0);
    if (uc == CURLUE_OK) {
        uc = curl_url_set(url.get(), CURLUPART_HOST, host.constData(), 0);
    }
    // The port goes into the URL only when one has been set.
    if (uc == CURLUE_OK && fPort > 0) {
        uc = curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(fPort).constData(), 0);
    }
    if (uc != CURLUE_OK) {
        throw ESmtpError(QStringLiteral("Invalid SMTP host \"%1\": %2")
                             .arg(Host.simplified(), QString::fromUtf8(curl_url_strerror(uc))),
                         CURLE_URL_MALFORMAT);
    }
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_SMTP | CURLPROTO_SMTPS));
#endif
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(ConnectTimeoutMs > 0 ? ConnectTimeoutMs : kDefaultTimeoutMs));
    // Also bounds the wait for each reply outside the transfer.
    const int responseMs = ResponseTimeoutMs > 0 ? ResponseTimeoutMs : kDefaultTimeoutMs;
    // Rounded up to whole seconds: 1500 ms becomes 2 s, and 1 ms becomes 1 s.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((responseMs + 999) / 1000));

    if (Security != SmtpSecurity::Plain) {
        // TLS 1.2 exactly: neither older nor newer is negotiated.
        curl_easy_setopt(h, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    }
    if (Security == SmtpSecurity::StartTls) {
        // CURLUSESSL_ALL makes STARTTLS required, so the send fails rather than continue in plain
        // text.
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    const QByteArray caFile = CaFile.toLocal8Bit();
    // With no CaFile, libcurl's default CA store is used.
    if (!CaFile.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    }

    const QByteArray user = UserName.toUtf8();
    const QByteArray password = Password.toUtf8();
    // Login happens only when a user name is set, and then only with the LOGIN mechanism.
    if (!UserName.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }

    // The angle brackets are added here; CheckAddress has already made sure none are inside.
    const QByteArray from = '<' + sender.toUtf8() + '>';
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    for (const QString& r : recipients) {
        Append(rcpt, '<' + r.toUtf8() + '>');
    }
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());

    // With UPLOAD set, libcurl sends what ReadUpload returns as the DATA part of the exchange.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, WatchExchange);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &exchange);
    // libcurl calls DEBUGFUNCTION only with VERBOSE on, so WatchExchange depends on this setting.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

    // Only the response time-out applies; no total bound is set.
    const CurlOutcome outcome = CurlPerform(h, responseMs);
    if (outcome.code != CURLE_OK) {
        // libcurl names only the reply code; the server's own words say why.
        const QString& last = exchange.lastReply;
        // Only a 4xx or 5xx last reply is quoted: a lastReply of "550 5.1.1 unknown user" is
        // appended to libcurl's message and is also passed on by itself.
        const bool refused = last.startsWith(QLatin1Char('4')) || last.startsWith(QLatin1Char('5'));
        const QString reply = refused ? last : QString();
        QString text = outcome.message;
        if (refused) {
            text += QStringLiteral("; server replied: ") + reply;
        }
        throw ESmtpError(text, outcome.code, reply);
    }
}

} // namespace net
