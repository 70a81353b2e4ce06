/*
 * Runs an embedded Python SMTP server built on aiosmtpd as a child process and reads back what it
 * recorded. The constructor turns Options into command-line flags, starts python3 with the script
 * and waits for its "listening on <port>" line. The script writes files into the temporary folder
 * fDir: msg-NNNN.eml and msg-NNNN.json for each accepted message, auth-NNNN.json for each login
 * attempt and session-NNNN.json for each closed connection. Messages, AuthAttempts, EndedSessions
 * and RawMessage read these files in name order, which with four-digit numbering is the order of
 * writing. MakeCertificate calls openssl to make the certificate the TLS options need.
 */
#include "tests/support/SmtpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <stdexcept>

namespace vtatest {

namespace {

// The system's interpreter: it is the one that has the aiosmtpd package.
const char* const kPython = "/usr/bin/python3";

// The script writes each JSON file under a .tmp name and then renames it, so a reader sees either
// no file or a complete one. With --refuse, the given reply is returned at the MAIL, RCPT or DATA
// stage chosen by --refuse-at, which defaults to data. A refused DATA records nothing. Setting an
// auth user makes login required without TLS, and each attempt is recorded with its mechanism,
// login and success. Under --silent-quit, the reply to QUIT waits an hour. Each session file
// records whether QUIT arrived. --tls implicit wraps the socket in TLS, while starttls requires
// STARTTLS.
const char* const kServerScript = R"PY(
import argparse, asyncio, email, email.policy, json, logging, os, ssl, sys, warnings
from aiosmtpd.smtp import SMTP, AuthResult

logging.getLogger("mail.log").setLevel(logging.CRITICAL)
warnings.simplefilter("ignore")

ap = argparse.ArgumentParser()
ap.add_argument("--dir", required=True)
ap.add_argument("--refuse", default="")
ap.add_argument("--refuse-at", default="data")
ap.add_argument("--auth-user", default="")
ap.add_argument("--auth-password", default="")
ap.add_argument("--echo-password", action="store_true")
ap.add_argument("--tls", default="")
ap.add_argument("--cert", default="")
ap.add_argument("--key", default="")
ap.add_argument("--silent-quit", action="store_true")
args = ap.parse_args()

def write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f)
    os.replace(tmp, path)

class Recorder:
    def __init__(self):
        self.count = 0
        self.auth_count = 0
        self.session_count = 0

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        ok = login == args.auth_user and password == args.auth_password
        self.auth_count += 1
        write_json(os.path.join(args.dir, "auth-%04d.json" % self.auth_count),
                   {"mechanism": mechanism, "login": login, "success": ok})
        if ok:
            return AuthResult(success=True, auth_data=auth_data)
        text = "535 5.7.8 Authentication credentials invalid"
        if args.echo_password:
            text += " (password tried: %s)" % password
        return AuthResult(success=False, handled=False, message=text)

    async def handle_MAIL(self, server, session, envelope, address, options):
        if args.refuse and args.refuse_at == "mail":
            return args.refuse
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if args.refuse and args.refuse_at == "rcpt":
            return args.refuse
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if args.refuse and args.refuse_at == "data":
            return args.refuse
        self.count += 1
        base = os.path.join(args.dir, "msg-%04d" % self.count)
        raw = envelope.original_content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        parts = []
        for p in (msg.iter_parts() if msg.is_multipart() else [msg]):
            parts.append({"content_type": p.get_content_type(),
                          "charset": p.get_content_charset() or "",
                          "transfer_encoding": p.get("Content-Transfer-Encoding", ""),
                          "text": p.get_content()})
        tls = server.transport.get_extra_info("ssl_object")
        login = ""
        if session.authenticated and session.auth_data is not None:
            login = session.auth_data.login.decode("utf-8", "replace")
        write_json(base + ".json", {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth_login": login,
            "tls_version": tls.version() if tls is not None else "",
            "content_type": msg.get_content_type(),
            "headers": [[k, str(v)] for k, v in msg.items()],
            "parts": parts})
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        session.quit = True
        if args.silent_quit:
            await asyncio.sleep(3600)
        return "221 Bye"

    def session_ended(self, session):
        self.session_count += 1
        write_json(os.path.join(args.dir, "session-%04d.json" % self.session_count),
                   {"quit": getattr(session, "quit", False)})

class RecordingSMTP(SMTP):
    def connection_lost(self, exc):
        recorder.session_ended(self.session)
        super().connection_lost(exc)

recorder = Recorder()
context = None
if args.tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

def factory():
    kw = {"hostname": "localhost"}
    if args.auth_user:
        kw.update(auth_required=True, auth_require_tls=False, authenticator=recorder.authenticate)
    if args.tls == "starttls":
        kw.update(tls_context=context, require_starttls=True)
    return RecordingSMTP(recorder, **kw)

async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0,
                                      ssl=context if args.tls == "implicit" else None)
    print("listening on %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()

asyncio.run(main())
)PY";

// Returns the full paths of matching files, sorted by name.
QStringList Files(const QString& folder, const QString& pattern) {
    QDir dir(folder);
    QStringList files = dir.entryList({pattern}, QDir::Files, QDir::Name);
    for (QString& f : files) {
        f = dir.filePath(f);
    }
    return files;
}

// A file that cannot be opened or parsed gives an empty object.
QJsonObject ReadJson(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

} // namespace

SmtpServer::SmtpServer(const Options& options) {
    // The script is passed with -c, so no script file is needed on disk.
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(kServerScript), QStringLiteral("--dir"),
                     fDir.path()};
    // --refuse-at is sent only together with a reply to refuse.
    if (!options.refuse.isEmpty()) {
        args << QStringLiteral("--refuse") << options.refuse << QStringLiteral("--refuse-at")
             << options.refuseAt;
    }
    if (!options.authUser.isEmpty()) {
        args << QStringLiteral("--auth-user") << options.authUser << QStringLiteral("--auth-password")
             << options.authPassword;
    }
    if (options.echoPasswordOnFailure) {
        args << QStringLiteral("--echo-password");
    }
    // Leaving answerQuit false holds back the reply to QUIT.
    if (!options.answerQuit) {
        args << QStringLiteral("--silent-quit");
    }
    // Certificate and key paths are sent with any TLS mode, even when they are empty.
    if (!options.tls.isEmpty()) {
        args << QStringLiteral("--tls") << options.tls << QStringLiteral("--cert") << options.certFile
             << QStringLiteral("--key") << options.keyFile;
    }
    fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fProcess.start(QString::fromLatin1(kPython), args);
    if (!fProcess.waitForStarted(10000)) {
        throw std::runtime_error("SMTP server did not start: " + fProcess.errorString().toStdString());
    }
    // The port is reported once the socket listens, so nothing can connect too early.
    QDeadlineTimer deadline(15000);
    while (!fProcess.canReadLine()) {
        // The clamp to at least 1 ms keeps waitForReadyRead away from -1, which would wait without
        // limit.
        if (deadline.hasExpired() || fProcess.state() == QProcess::NotRunning ||
            !fProcess.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            // The process may have ended, or the wait may have failed, after a full line was
            // already buffered, so the buffer is checked once more before giving up.
            if (fProcess.canReadLine()) {
                break;
            }
            fProcess.kill();
            fProcess.waitForFinished(5000);
            throw std::runtime_error("SMTP server did not report its port");
        }
    }
    const QString line = QString::fromLatin1(fProcess.readLine()).trimmed();
    bool ok = false;
    // mid(13) skips "listening on ", so "listening on 8025" gives 8025.
    fPort = line.startsWith(QLatin1String("listening on ")) ? line.mid(13).toInt(&ok) : 0;
    if (!ok || fPort <= 0) {
        fProcess.kill();
        fProcess.waitForFinished(5000);
        throw std::runtime_error("unexpected SMTP server output: " + line.toStdString());
    }
}

// Tries terminate first and uses kill only when the process has not ended within 5 s.
SmtpServer::~SmtpServer() {
    if (fProcess.state() == QProcess::NotRunning) {
        return;
    }
    fProcess.terminate();
    if (!fProcess.waitForFinished(5000)) {
        fProcess.kill();
        fProcess.waitForFinished(5000);
    }
}

QList<QJsonObject> SmtpServer::Messages() const {
    QList<QJsonObject> messages;
    for (const QString& f : Files(fDir.path(), QStringLiteral("msg-*.json"))) {
        messages << ReadJson(f);
    }
    return messages;
}

// index counts from 0 while files are numbered from 1, so index 2 reads msg-0003.eml. A missing
// file gives an empty array.
QByteArray SmtpServer::RawMessage(int index) const {
    QFile f(fDir.filePath(QStringLiteral("msg-%1.eml").arg(index + 1, 4, 10, QLatin1Char('0'))));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rescans every 20 ms until count session files exist or the deadline passes, then returns
// whatever is there, which may be fewer than count.
QList<QJsonObject> SmtpServer::EndedSessions(int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    QStringList files = Files(fDir.path(), QStringLiteral("session-*.json"));
    while (files.size() < count && !deadline.hasExpired()) {
        QThread::msleep(20);
        files = Files(fDir.path(), QStringLiteral("session-*.json"));
    }
    QList<QJsonObject> sessions;
    for (const QString& f : files) {
        sessions << ReadJson(f);
    }
    return sessions;
}

QList<QJsonObject> SmtpServer::AuthAttempts() const {
    QList<QJsonObject> attempts;
    for (const QString& f : Files(fDir.path(), QStringLiteral("auth-*.json"))) {
        attempts << ReadJson(f);
    }
    return attempts;
}

// Headers are stored as [name, value] pairs. The first name matching in any letter case wins, and
// an empty string means the header is absent.
QString SmtpServer::Header(const QJsonObject& message, const QString& name) {
    for (const QJsonValue& h : message.value(QLatin1String("headers")).toArray()) {
        const QJsonArray pair = h.toArray();
        if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) {
            return pair.at(1).toString();
        }
    }
    return {};
}

bool SmtpServer::MakeCertificate(const QString& folder, QString* certFile, QString* keyFile) {
    const QString tool = QStringLiteral("/usr/bin/openssl");
    if (!QFileInfo(tool).isExecutable()) {
        return false;
    }
    *certFile = QDir(folder).filePath(QStringLiteral("smtp-cert.pem"));
    *keyFile = QDir(folder).filePath(QStringLiteral("smtp-key.pem"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), *keyFile,
                   QStringLiteral("-out"), *certFile, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(5000);
        throw std::runtime_error("openssl could not make a certificate: " + p.readAll().toStdString());
    }
    return true;
}

} // namespace vtatest
